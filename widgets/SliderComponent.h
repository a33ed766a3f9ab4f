// The vertical output gain fader: track, value bar, thumb, dB scale, readout and title,
// all painted by the slider itself; a double-click on the readout takes a typed value.
#pragma once

#include "shadows/DropShadow.h"
#include "shadows/InnerShadow.h"
#include "widgets/ColourPalette.h"
#include "widgets/EmbeddedFonts.h"
#include "widgets/ScaleTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

struct SliderScaleSpec
{
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float defaultValue = 0.0f; // at construction, on Shift-click and on a double-click away from the readout
    float interval = 0.0f;
    juce::String title;           // under the track
    std::vector<ScaleTick> ticks; // from top to bottom
};

// -12 to +12 dB in steps of 0.1, default 0, titled "Output".
SliderScaleSpec makeOutputSliderSpec();

class SliderComponent : public juce::Slider
{
public:
    // Draws nothing (the slider paints itself) and keeps the slider area clear of the
    // space above the track's top end and of the title below it.
    class SliderLAF : public juce::LookAndFeel_V4
    {
    public:
        void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle, juce::Slider&) override {}
        juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    };

    SliderComponent (const ColourPalette& colours, const SliderScaleSpec& scaleSpec);
    ~SliderComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void valueChanged() override;

    // Layout of the last resized(), in pixels: the distance between the positions of the
    // lowest and highest values (nothing is drawn or dragged unless it is above 0), and
    // the x of the track's centre line.
    float getTrackLength() const noexcept { return trackLength; }
    float getTrackCentreX() const noexcept { return trackCentreX; }

private:
    float getLayoutUnit() const noexcept;
    bool isOnReadout (juce::Point<float> position) const;
    void showValueEditor();
    void commitValueEditor();
    void dismissValueEditor();
    void retireValueEditor();
    void sendValueInGesture (double newValue);

    SliderLAF laf;
    ColourPalette palette;
    SliderScaleSpec spec;
    shade::DropShadow valueBarShadow;
    shade::InnerShadow thumbInnerShadows[4];
    shade::InnerShadow thumbGripShadow;
    juce::Path thumbPath;     // around the origin
    juce::Path thumbGripPath; // around the origin
    float trackLength = 0.0f;
    float trackCentreX = 0.0f;
    std::unique_ptr<juce::TextEditor> valueEditor;   // while a value is being typed
    std::unique_ptr<juce::TextEditor> retiredEditor; // hidden, deleted once its own callback has returned
    bool pressReachedSlider = false;                 // drags and releases go to juce::Slider only for such presses
    std::shared_ptr<ntui::EmbeddedFonts> fonts = getSharedFonts();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderComponent)
};
