// The big Mix knob: a rotary slider that paints itself, takes typed values in a small
// text editor and holds a gesture at 100 for a moment before letting it go above.
#pragma once

#include "shadows/DropShadow.h"
#include "shadows/InnerShadow.h"
#include "widgets/ColourPalette.h"
#include "widgets/EmbeddedFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KnobComponent : public juce::Slider,
                      public juce::Timer
{
public:
    enum class SoftStopState
    {
        idle = 0,
        holding = 1, // the value is held at 100 while the tremor runs
        released = 2 // pushed through; stays until the value is back at or below 100
    };

    struct Listener
    {
        virtual ~Listener() = default;

        /** Called after every change of the soft-stop state, with the new state. */
        virtual void softStopStateChanged (KnobComponent& knob, SoftStopState newState) = 0;
    };

    explicit KnobComponent (const ColourPalette& colours);
    ~KnobComponent() override;

    void setSoftStopEnabled (bool enabled);
    bool isSoftStopEnabled() const noexcept { return softStopEnabled; }
    SoftStopState getSoftStopState() const noexcept { return softStopState; }

    void addSoftStopListener (Listener* listener) { listeners.add (listener); }
    void removeSoftStopListener (Listener* listener) { listeners.remove (listener); }

    /** Milliseconds for the soft stop's timing; the high-resolution counter unless a test
        puts its own clock here. */
    std::function<double()> softStopClock = []
    { return juce::Time::getMillisecondCounterHiRes(); };

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueChanged() override;
    void timerCallback() override;

    static constexpr double softStopValue = 100.0;
    static constexpr double softStopReleaseValue = 101.0;
    static constexpr int softStopTimerIntervalMs = 16;
    static constexpr float softStopTimingMs = 230.0f;
    static constexpr float wheelIdleMs = 400.0f;
    static constexpr float dotJitterIntensity = 1.0f;
    static constexpr float textJitterIntensity = 1.0f;

private:
    void showValueEditor();
    void commitValueEditor();
    void dismissValueEditor();
    void retireValueEditor();

    void armSoftStop();
    void setSoftStopState (SoftStopState newState);
    void notifyListeners (SoftStopState state);
    void endHold(); // back to idle at 100, the tremor stopped
    void setValueInternally (double newValue, juce::NotificationType notification);
    void sendValueInGesture (double newValue);
    double now() const;

    ColourPalette palette;
    shade::DropShadow outerShadow;
    shade::DropShadow discShadow;
    shade::DropShadow dotShadow;
    shade::InnerShadow dotInnerShadow;
    juce::Path outerDiscPath;
    juce::Path innerDiscPath;
    juce::Path dotPath; // around the origin: drawn translated to the value's angle
    float centreX = 0.0f;
    float centreY = 0.0f;
    float radius = 0.0f;
    std::unique_ptr<juce::TextEditor> valueEditor;
    // An editor taken off screen from inside one of its own callbacks; freed once that
    // callback has returned, never while it runs.
    std::unique_ptr<juce::TextEditor> retiredValueEditor;
    bool softStopEnabled = true;
    SoftStopState softStopState = SoftStopState::idle;
    double softStopStartMs = 0.0;
    float jitter = 0.0f; // in [-1, 1]; 0 whenever the state is not holding
    bool settingValueInternally = false;
    bool dragRestartPending = false;
    bool softStopArmed = false;
    bool mouseIsDown = false; // a press that reached juce::Slider::mouseDown is in progress
    double lastWheelMs = 0.0;
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<ntui::EmbeddedFonts> fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobComponent)
};
