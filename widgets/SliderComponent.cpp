/*
 * Makes juce::Slider a vertical dB fader that draws its own track, value bar, thumb, tick labels,
 * whole-dB readout and title. Every length scales from the track's pixel length, measured in
 * resized(); painting and hit tests do nothing until it is positive. Presses reach juce::Slider
 * only left of the readout, and pressReachedSlider pairs their drags and releases with them.
 * Double-clicking the readout opens a text editor that commits on Return or focus loss and
 * dismisses on Escape; either way the editor is hidden and freed later from the message loop.
 * Value changes outside a drag go through sendValueInGesture, which wraps them in a gesture of
 * their own.
 */
#include "widgets/SliderComponent.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace
{
// Every length of the drawing is a multiple of g = trackLength / 480.
constexpr float unitPerTrackLength = 0.0020833334f;
constexpr float majorLabelHeight = 0.074375f; // of the track length; also the title font
constexpr float minorLabelHeight = 0.06125f;
// Height of the readout and of the value editor's font, as a fraction of the track length.
constexpr float readoutHeight = 0.06325f;

juce::Font regularFont (const ntui::EmbeddedFonts& fonts, float height)
{
    return fonts.getFont ("Rubik-Regular", "Rubik", height);
}

juce::Font mediumFont (const ntui::EmbeddedFonts& fonts, float height)
{
    return fonts.getFont ("Rubik-Medium", "Rubik", height);
}

// The value as a whole number of dB, signed when above 0: "+3 dB", "0 dB", "-6 dB".
juce::String readoutText (double value)
{
    // Rounded to whole dB: 2.6 gives "+3 dB", -0.4 gives "0 dB" with no sign.
    const auto decibels = juce::roundToInt ((float) value);
    return (decibels > 0 ? "+" : "") + juce::String (decibels) + " dB";
}
} // namespace

SliderScaleSpec makeOutputSliderSpec()
{
    // A -12 to +12 dB range with a tick every 6 dB; the ends and 0 are major.
    return { -12.0f,
             12.0f,
             0.0f,
             0.1f,
             "Output",
             { { 12.0f, "+12", true },
               { 6.0f, "+6", false },
               { 0.0f, "0", true },
               { -6.0f, "-6", false },
               { -12.0f, "-12", true } } };
}

juce::Slider::SliderLayout SliderComponent::SliderLAF::getSliderLayout (juce::Slider& slider)
{
    const auto height = slider.getHeight();
    // Margins scale with the height: at 289 px the top rounds to 8 and the bottom to 41, so values
    // map to y 8 to 248 and the title fits below.
    const auto top = juce::roundToInt ((float) height * 0.027681662f);
    const auto rest = std::max (height - top, 0);
    const auto bottom = juce::roundToInt ((float) height * 0.14186852f);

    juce::Slider::SliderLayout layout;
    // Clamped so a very short component gets an empty track area, never a negative one.
    layout.sliderBounds = { 0, top, slider.getWidth(), std::max (rest - bottom, 0) };
    return layout;
}

SliderComponent::SliderComponent (const ColourPalette& colours, const SliderScaleSpec& scaleSpec)
    : palette (colours),
      spec (scaleSpec)
{
    // laf supplies getSliderLayout, whose margins decide what getPositionOfValue returns.
    setLookAndFeel (&laf);
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange ((double) spec.minValue, (double) spec.maxValue, (double) spec.interval);
    setValue ((double) spec.defaultValue, juce::dontSendNotification);
}

SliderComponent::~SliderComponent()
{
    // Detaches laf before the member is destroyed, while the slider still refers to it.
    setLookAndFeel (nullptr);
}

float SliderComponent::getLayoutUnit() const noexcept
{
    // g, one 480th of the track: 1 px for a 480 px track.
    return trackLength * unitPerTrackLength;
}

void SliderComponent::resized()
{
    // Runs first so getPositionOfValue below uses the new slider bounds.
    juce::Slider::resized();

    // The maximum is at the top of a vertical slider, so this is the track's length in pixels.
    trackLength = getPositionOfValue (spec.minValue) - getPositionOfValue (spec.maxValue);

    // Zero, negative or NaN lengths leave paths and shadows as they were; paint and the hit tests
    // check the same condition.
    if (! (trackLength > 0.0f))
        return;

    const auto g = getLayoutUnit();
    // Centres a drawing 170g wide and places the track 119g into it.
    trackCentreX = ((float) getWidth() - 170.0f * g) * 0.5f + 119.0f * g;

    // The thumb is 32g across and its grip 12g by 4g with fully rounded ends, both around the
    // origin; paint translates them to the value.
    const auto thumbDiameter = trackLength * 0.06666667f;
    thumbPath.clear();
    thumbPath.addEllipse (-0.5f * thumbDiameter, -0.5f * thumbDiameter, thumbDiameter, thumbDiameter);

    const auto gripWidth = trackLength * 0.025f;
    const auto gripHeight = trackLength * 0.008333334f;
    thumbGripPath.clear();
    thumbGripPath.addRoundedRectangle (-0.5f * gripWidth, -0.5f * gripHeight, gripWidth, gripHeight, 0.5f * gripHeight, 0.5f * gripHeight, true, true, true, true);

    shade::configureDropShadow (valueBarShadow, palette.lightBlue, 4.0f * g, { 0.0f, 4.0f * g });

    // One shadow along each inner edge of the thumb.
    const juce::Point<float> thumbShadowOffsets[] { { 2.0f * g, 0.0f }, { 0.0f, -2.0f * g }, { -2.0f * g, 0.0f }, { 0.0f, 2.0f * g } };

    for (size_t i = 0; i < std::size (thumbInnerShadows); ++i)
        shade::configureInnerShadow (thumbInnerShadows[i], palette.purple, 2.0f * g, thumbShadowOffsets[i]);

    shade::configureInnerShadow (thumbGripShadow, palette.mistBlue, g, { 0.0f, -g });
}

void SliderComponent::paint (juce::Graphics& g)
{
    if (! (trackLength > 0.0f))
        return;

    const auto unit = getLayoutUnit();
    const auto width = (float) getWidth();
    const auto yTop = getPositionOfValue (spec.maxValue);
    const auto yBottom = getPositionOfValue (spec.minValue);
    const auto yValue = getPositionOfValue (getValue());
    const auto barLeft = trackCentreX - 2.0f * unit;

    juce::Path track;
    // The track runs 8g past both ends of the range, 4g wide with 2g corners.
    track.addRoundedRectangle (barLeft, yTop - 8.0f * unit, 4.0f * unit, yBottom - yTop + 16.0f * unit, 2.0f * unit);
    g.setColour (palette.mistBlue);
    g.fillPath (track);

    // At the minimum the bar is still the track's rounded bottom end.
    if (const auto barHeight = yBottom + 8.0f * unit - yValue; barHeight > 0.0f)
    {
        juce::Path bar;
        bar.addRoundedRectangle (barLeft, yValue, 4.0f * unit, barHeight, 2.0f * unit);
        valueBarShadow.render (g, bar);
        g.setColour (palette.violet);
        g.fillPath (bar);
    }

    {
        const juce::Graphics::ScopedSaveState savedState (g);
        // Moves the origin to the track centre at the value's height, where the thumb paths
        // belong.
        g.addTransform (juce::AffineTransform::translation (trackCentreX, yValue));
        g.setColour (palette.violet);
        g.fillPath (thumbPath);

        for (auto& shadow : thumbInnerShadows)
            shadow.render (g, thumbPath);

        g.setColour (palette.nearWhite);
        g.fillPath (thumbGripPath);
        thumbGripShadow.render (g, thumbGripPath);
    }

    // Tick lines start 73g into the 170g drawing and run 22g; labels end 4g left of them.
    const auto tickX0 = (width - 170.0f * unit) * 0.5f + 73.0f * unit;
    const auto labelRight = tickX0 - 4.0f * unit;
    // About 2.1g, never under half a pixel.
    const auto lineThickness = std::max (0.004375f * trackLength, 0.5f);
    const auto majorFont = regularFont (*fonts, majorLabelHeight * trackLength);
    const auto minorFont = regularFont (*fonts, minorLabelHeight * trackLength);

    for (const auto& tick : spec.ticks)
    {
        const auto y = getPositionOfValue (tick.value);
        const auto labelHeight = (tick.major ? majorLabelHeight : minorLabelHeight) * trackLength;
        drawTextWithFont (g,
                          tick.label,
                          0.0f,
                          y - 0.6f * labelHeight,
                          labelRight,
                          1.2f * labelHeight,
                          tick.major ? majorFont : minorFont,
                          tick.major ? palette.slateBlue : palette.softBlue,
                          juce::Justification::centredRight);
        g.setColour (palette.slateBlue);
        g.fillRect (juce::Rectangle<float> (tickX0, y - 0.5f * lineThickness, 22.0f * unit, lineThickness));
    }

    // The open editor takes the readout's place, so the readout is skipped.
    if (valueEditor == nullptr)
    {
        const auto height = readoutHeight * trackLength;
        const auto x = trackCentreX + 24.0f * unit;
        drawTextWithFont (g, readoutText (getValue()), x, yValue - 0.6f * height, width - x, 1.2f * height, mediumFont (*fonts, height), palette.accentBlue, juce::Justification::centredLeft);
    }

    // The title sits 40g below the minimum's position.
    drawTextWithFont (g, spec.title, trackCentreX - 60.0f * unit, yBottom + 40.0f * unit, 120.0f * unit, 42.0f * unit, majorFont, palette.slateBlue, juce::Justification::centred);
}

void SliderComponent::valueChanged()
{
    repaint();
}

void SliderComponent::mouseDown (const juce::MouseEvent& e)
{
    // Reset on every press so drags and releases of a press juce::Slider never saw are not
    // forwarded.
    pressReachedSlider = false;

    if (valueEditor != nullptr)
    {
        // A press while editing only commits the text; nothing else happens.
        commitValueEditor();
        return;
    }

    if (e.mods.isShiftDown())
    {
        // Shift-click returns to the default without a drag.
        sendValueInGesture (spec.defaultValue);
        return;
    }

    // Presses on and right of the readout start no drag; the tick labels on the left do.
    if (trackLength > 0.0f && e.position.x <= trackCentreX + 16.0f * getLayoutUnit() + 4.0f)
    {
        // With g = 1 the limit is 20 px right of the track centre, short of the readout at 24g.
        pressReachedSlider = true;
        juce::Slider::mouseDown (e);
    }
}

// juce::Slider keeps the drag state of the last press it saw until that press's release
// arrives; a drag of a press it never saw would move the value from that old press.
void SliderComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (pressReachedSlider && trackLength > 0.0f)
        juce::Slider::mouseDrag (e);
}

void SliderComponent::mouseUp (const juce::MouseEvent& e)
{
    // Cleared while tested, so each press's release is forwarded at most once.
    if (std::exchange (pressReachedSlider, false))
        juce::Slider::mouseUp (e);
}

bool SliderComponent::isOnReadout (juce::Point<float> position) const
{
    if (! (trackLength > 0.0f))
        return false;

    const auto unit = getLayoutUnit();
    // The hit box is taller than the readout text (0.0759 against 0.06325 of the track), grows by
    // 4g above and below, and runs from 20g right of the track centre to the right edge.
    const auto boxHalfHeight = 0.5f * 0.0759f * trackLength;
    const auto yValue = getPositionOfValue (getValue());

    return trackCentreX + 20.0f * unit <= position.x && position.x < (float) getWidth()
           && yValue - boxHalfHeight - 4.0f * unit <= position.y && position.y < yValue + boxHalfHeight + 4.0f * unit;
}

void SliderComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The readout box is tested at the whole-pixel position, as its layout is.
    if (isOnReadout (e.getPosition().toFloat()))
        showValueEditor();
    else
        sendValueInGesture (spec.defaultValue);
}

void SliderComponent::showValueEditor()
{
    if (! (trackLength > 0.0f))
        return;

    // Opening again replaces the editor without committing its text.
    if (valueEditor != nullptr)
        retireValueEditor();

    const auto unit = getLayoutUnit();
    const auto height = readoutHeight * trackLength;
    const auto yValue = getPositionOfValue (getValue());

    valueEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *valueEditor;
    editor.setJustification (juce::Justification::centredLeft);
    // Up to six characters of digits, minus and point; commit parses the text.
    editor.setInputRestrictions (6, "-0123456789.");
    editor.setFont (mediumFont (*fonts, height));
    editor.setColour (juce::TextEditor::textColourId, palette.accentBlue);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::highlightColourId, palette.accentBlue.withAlpha ((juce::uint8) 51));
    editor.setColour (juce::TextEditor::highlightedTextColourId, palette.accentBlue);
    editor.setBorder (juce::BorderSize<int> (0));
    // Whole dB, selected so typing replaces it.
    editor.setText (juce::String (juce::roundToInt ((float) getValue())), false);
    editor.selectAll();
    // Starts at the readout's 24g offset, 1.56 readout heights tall and centred on the value's y.
    editor.setBounds (juce::roundToInt (trackCentreX + 24.0f * unit),
                      juce::roundToInt (yValue - 0.78f * height),
                      juce::roundToInt (80.0f * unit),
                      juce::roundToInt (1.56f * height));
    addAndMakeVisible (editor);

    if (isShowing()) // there is no keyboard focus off screen
        editor.grabKeyboardFocus();

    // A retired editor can still deliver a queued callback; only the open one may act.
    editor.onReturnKey = [this, owner = &editor]
    {
        if (valueEditor.get() == owner)
            commitValueEditor();
    };
    // Losing focus commits like Return, so clicking elsewhere keeps the typed value.
    editor.onFocusLost = editor.onReturnKey;
    editor.onEscapeKey = [this, owner = &editor]
    {
        if (valueEditor.get() == owner)
            dismissValueEditor();
    };
}

void SliderComponent::commitValueEditor()
{
    if (valueEditor == nullptr)
        return;

    // Read before retiring.
    const auto text = valueEditor->getText();
    retireValueEditor();

    // juce::String parses text that is not a number as 0.
    auto typed = text.getDoubleValue();
    // NaN and values below the range give the minimum, values above give the maximum: with a -12
    // to 12 range "-40" gives -12 and "15" gives 12.
    typed = (std::isnan (typed) || typed < spec.minValue) ? (double) spec.minValue : std::min (typed, (double) spec.maxValue);
    sendValueInGesture (typed);
    // Brings back the readout even when the value did not change.
    repaint();
}

void SliderComponent::dismissValueEditor()
{
    if (valueEditor == nullptr)
        return;

    retireValueEditor();
    // Redraws the readout the editor covered.
    repaint();
}

// The editor's own Return, Escape or focus-loss callback may be running, so the editor is
// only hidden here and deleted from the message loop once that callback has returned.
void SliderComponent::retireValueEditor()
{
    retiredEditor = std::move (valueEditor);
    // Off screen and out of input at once, while retiredEditor keeps the object alive.
    removeChildComponent (retiredEditor.get());

    // If the slider goes first, SafePointer skips the reset and the member frees the editor.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<SliderComponent> (this)]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->retiredEditor.reset(); });
}

// Observers of the slider's drag start and end (the host's change gestures) hear this value
// inside a drag: the press's own while it lasts, otherwise one around this change alone.
void SliderComponent::sendValueInGesture (double newValue)
{
    std::optional<ScopedDragNotification> gesture;

    // A press that reached juce::Slider already has a drag open, so none is nested in it.
    if (! pressReachedSlider)
        gesture.emplace (*this);

    // Synchronous, so listeners hear the value before the optional closes the gesture.
    setValue (newValue, juce::sendNotificationSync);
}
