// The Mix knob: drawing, typed values and the soft stop at 100.
#include "widgets/KnobComponent.h"

#include <cmath>
#include <optional>

namespace
{
// Angles are radians from 3 o'clock, growing clockwise on screen.
constexpr float arcStartAngle = 1.8319f; // value 0
constexpr float arcSpan = 4.5171f;       // value 0 to 100
constexpr float overRangeStartAngle = 6.5325f;
constexpr float overRangeAnglePerUnit = 4.2384f; // per 100 % above 100, so 100..125 spans 1.0596
constexpr float overRangeSpan = 1.0596f;

// Fractions of the outer radius r.
constexpr float ringRadius = 0.82919f;
constexpr float trackThickness = 0.04289f;
constexpr float valueArcThickness = 0.07148f;
constexpr float outlineThickness = 0.01615f;
constexpr float innerDiscRadius = 0.67195f;
constexpr float dotRadius = 0.06434f;
constexpr float dotDistance = 0.53002f;
constexpr float digitHeight = 0.52f;

float dotAngle (float g) noexcept
{
    return g <= 1.0f ? arcStartAngle + arcSpan * g
                     : overRangeStartAngle + overRangeAnglePerUnit * (g - 1.0f);
}

// How far dot and digits have turned from the accent blue towards navy.
float glowAmount (float g) noexcept
{
    const auto x = juce::jlimit (0.0f, 1.25f, g);
    return juce::jlimit (0.0f, 1.0f, 1.0150166f / (1.0f + std::exp (-12.0f * (x - 0.9f))) - 2.0705427e-5f);
}

void fillCircle (juce::Graphics& g, float cx, float cy, float r, juce::Colour colour)
{
    g.setColour (colour);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
}

// The stroke's outer edge lies on radius r.
void strokeCircle (juce::Graphics& g, float cx, float cy, float r, float thickness, juce::Colour colour)
{
    const auto pathRadius = r - thickness * 0.5f;
    juce::Path path;
    path.addEllipse (cx - pathRadius, cy - pathRadius, 2.0f * pathRadius, 2.0f * pathRadius);
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// The largest whole-pixel square strictly inside the circle, a pixel clear of its edge.
juce::Rectangle<int> squareInsideCircle (float cx, float cy, float r)
{
    const auto half = r * juce::MathConstants<float>::sqrt2 * 0.5f - 1.0f;

    if (! (half > 0.0f))
        return {};

    const auto left = (int) std::ceil (cx - half);
    const auto top = (int) std::ceil (cy - half);
    return { left, top, (int) std::floor (cx + half) - left, (int) std::floor (cy + half) - top };
}

// A drop shadow beneath an opaque disc: the middle of the disc covers it, so it is left
// out of the (costly) blend of the shadow image.
void renderShadowBeneathDisc (juce::Graphics& g, shade::DropShadow& shadow, const juce::Path& disc, float cx, float cy, float r)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.excludeClipRegion (squareInsideCircle (cx, cy, r));
    shadow.render (g, disc);
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float startAngle, float span, float thickness, juce::Colour colour)
{
    if (! (span >= 0.001f))
        return;

    // The framework's arc angles start at 12 o'clock, a quarter turn before ours.
    const auto start = startAngle + juce::MathConstants<float>::halfPi;
    juce::Path path;
    path.addCentredArc (cx, cy, radius, radius, 0.0f, start, start + span, true);
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

//==============================================================================
KnobComponent::KnobComponent (const ColourPalette& colours)
    : palette (colours),
      fonts (getSharedFonts())
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setRange (0.0, 125.0, 1.0);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setValue (0.0, juce::dontSendNotification);
}

KnobComponent::~KnobComponent() = default;

//==============================================================================
void KnobComponent::resized()
{
    juce::Slider::resized();

    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    centreX = width * 0.5f;
    centreY = height * 0.5f;
    radius = juce::jmin (width, height) * 0.47f;

    const auto r = radius;
    const auto discRadius = innerDiscRadius * r;
    outerDiscPath.clear();
    outerDiscPath.addEllipse (centreX - r, centreY - r, 2.0f * r, 2.0f * r);
    innerDiscPath.clear();
    innerDiscPath.addEllipse (centreX - discRadius, centreY - discRadius, 2.0f * discRadius, 2.0f * discRadius);
    dotPath.clear();
    dotPath.addEllipse (-dotRadius * r, -dotRadius * r, 2.0f * dotRadius * r, 2.0f * dotRadius * r);

    shade::configureDropShadow (outerShadow, palette.lightBlue, 0.0646f * r, { 0.0f, 0.0646f * r });
    shade::configureDropShadow (discShadow, palette.mistBlue, 0.0646f * r, { 0.0f, 0.0646f * r });
    shade::configureDropShadow (dotShadow, palette.mistBlue, 0.01615f * r, { 0.0f, 0.01615f * r });
    shade::configureInnerShadow (dotInnerShadow, palette.deepBlue, 0.0143f * r, { 0.0f, 0.0143f * r });
}

void KnobComponent::paint (juce::Graphics& g)
{
    const auto v = getValue();
    const auto normalised = static_cast<float> (v) * 0.01f;
    const auto glow = glowAmount (normalised);
    const auto cx = centreX;
    const auto cy = centreY;
    const auto r = radius;
    const auto holding = softStopState == SoftStopState::holding;

    renderShadowBeneathDisc (g, outerShadow, outerDiscPath, cx, cy, r);
    fillCircle (g, cx, cy, r, palette.offWhite);
    strokeCircle (g, cx, cy, r, outlineThickness * r, palette.lightBlue);

    const auto ring = ringRadius * r;
    strokeArc (g, cx, cy, ring, arcStartAngle, arcSpan, trackThickness * r, palette.lightBlue);
    strokeArc (g, cx, cy, ring, overRangeStartAngle, overRangeSpan, trackThickness * r, palette.slateBlue);

    const auto valueSpan = juce::jmin (normalised, 1.0f) * arcSpan;

    if (valueSpan > 0.01f)
        strokeArc (g, cx, cy, ring, arcStartAngle, valueSpan, valueArcThickness * r, palette.accentBlue);

    if (normalised > 1.0f)
    {
        const auto overSpan = (normalised - 1.0f) * overRangeAnglePerUnit;

        if (overSpan > 0.01f)
            strokeArc (g, cx, cy, ring, overRangeStartAngle, overSpan, valueArcThickness * r, palette.navy);
    }

    renderShadowBeneathDisc (g, discShadow, innerDiscPath, cx, cy, innerDiscRadius * r);
    fillCircle (g, cx, cy, innerDiscRadius * r, palette.nearWhite);
    strokeCircle (g, cx, cy, innerDiscRadius * r, outlineThickness * r, palette.lightBlue);

    const auto glowColour = palette.accentBlue.interpolatedWith (palette.navy, glow);
    auto angle = dotAngle (normalised);

    if (holding)
        angle += jitter * 0.014f * dotJitterIntensity;

    {
        const juce::Graphics::ScopedSaveState state (g);
        const auto distance = dotDistance * r;
        g.addTransform (juce::AffineTransform::translation (cx + distance * std::cos (angle),
                                                            cy + distance * std::sin (angle)));
        dotShadow.render (g, dotPath);
        fillCircle (g, 0.0f, 0.0f, dotRadius * r, glowColour);
        dotInnerShadow.render (g, dotPath);
    }

    if (valueEditor != nullptr)
        return;

    const auto height = digitHeight * r;
    auto box = juce::Rectangle<float> (cx - innerDiscRadius * r, cy - 0.5f * innerDiscRadius * r, 2.0f * innerDiscRadius * r, innerDiscRadius * r);

    if (holding)
    {
        const auto offset = jitter * r * textJitterIntensity * 0.0025f;
        box = box.translated (offset, 0.7f * offset);
    }

    g.setColour (glowColour);
    g.setFont (fonts->getFont ("Glory-ExtraBold", "Glory", height).withHeight (height));
    g.drawText (juce::String (juce::roundToInt (v)), box, juce::Justification::centred, false);
}

//==============================================================================
void KnobComponent::mouseDown (const juce::MouseEvent& e)
{
    // A restart left over from a wheel release would swallow this press's first movement.
    dragRestartPending = false;

    if (valueEditor != nullptr)
    {
        commitValueEditor();
        return;
    }

    if (e.mods.isShiftDown())
    {
        const ScopedDragNotification gesture (*this);
        setValue (0.0, juce::sendNotificationSync);
        return;
    }

    armSoftStop();
    mouseIsDown = true;
    juce::Slider::mouseDown (e);
}

void KnobComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The slider's drag state belongs to the last press it saw; a press that stopped short
    // of it must not move the value.
    if (! mouseIsDown)
        return;

    if (dragRestartPending)
    {
        // Restart from the pointer with the released value, instead of jumping to where
        // the whole gesture would put it. For the drag's observers it is the same drag, so
        // the end and start of the slider's drag that the restart makes are not passed on.
        dragRestartPending = false;
        const juce::ScopedValueSetter<std::function<void()>> quietStart (onDragStart, nullptr);
        const juce::ScopedValueSetter<std::function<void()>> quietEnd (onDragEnd, nullptr);
        juce::Slider::mouseDown (e);
    }

    juce::Slider::mouseDrag (e);
}

void KnobComponent::mouseUp (const juce::MouseEvent& e)
{
    if (softStopState == SoftStopState::holding)
        endHold();

    dragRestartPending = false;
    const auto pressReachedSlider = mouseIsDown;
    mouseIsDown = false;

    if (pressReachedSlider)
        juce::Slider::mouseUp (e);
}

void KnobComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    showValueEditor();
}

void KnobComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    armSoftStop();
    lastWheelMs = now();
    juce::Slider::mouseWheelMove (e, wheel);
}

//==============================================================================
void KnobComponent::setSoftStopEnabled (bool enabled)
{
    if (enabled == softStopEnabled)
        return;

    softStopEnabled = enabled;

    if (! enabled && softStopState == SoftStopState::holding)
        endHold();
}

void KnobComponent::valueChanged()
{
    if (settingValueInternally)
        return;

    const auto v = getValue();

    switch (softStopState)
    {
        case SoftStopState::idle:
            if (v > softStopValue && softStopArmed && softStopEnabled)
            {
                setSoftStopState (SoftStopState::holding);
                softStopStartMs = now();
                jitter = 0.0f;
                startTimer (softStopTimerIntervalMs);
                // Silently, so the listeners that juce::Slider calls next read 100.
                setValueInternally (softStopValue, juce::dontSendNotification);
            }
            break;

        case SoftStopState::holding:
            if (v > softStopValue)
            {
                setValueInternally (softStopValue, juce::dontSendNotification);
            }
            else if (v <= softStopValue - 1.0)
            {
                setSoftStopState (SoftStopState::idle);
                jitter = 0.0f;
                stopTimer();
            }
            break;

        case SoftStopState::released:
            if (v <= softStopValue)
                setSoftStopState (SoftStopState::idle);
            break;
    }
}

void KnobComponent::timerCallback()
{
    const auto nowMs = now();

    if (! mouseIsDown && nowMs - lastWheelMs > wheelIdleMs)
    {
        if (softStopState != SoftStopState::idle)
            setSoftStopState (SoftStopState::idle);

        jitter = 0.0f;
        stopTimer();
        repaint();
        return;
    }

    const auto t = nowMs - softStopStartMs;

    if (t >= softStopTimingMs)
    {
        if (softStopState != SoftStopState::released)
            setSoftStopState (SoftStopState::released);

        dragRestartPending = true;
        softStopArmed = false;
        jitter = 0.0f;
        stopTimer();
        sendValueInGesture (softStopReleaseValue);
        repaint();
        return;
    }

    // 10 Hz rising towards 15 Hz, amplitude from 0.3 to 1 over the hold.
    const auto f = static_cast<float> (t / softStopTimingMs);
    const auto phase = static_cast<float> (static_cast<double> (10.0f + 5.0f * f) * t * 0.006283185307179587);
    jitter = std::sin (phase) * (0.3f + 0.7f * f);
    repaint();
}

//==============================================================================
void KnobComponent::armSoftStop()
{
    softStopArmed = getValue() <= softStopValue;
}

void KnobComponent::endHold()
{
    setSoftStopState (SoftStopState::idle);
    jitter = 0.0f;
    stopTimer();
    repaint();
}

void KnobComponent::setSoftStopState (SoftStopState newState)
{
    softStopState = newState;
    notifyListeners (newState);
}

// GCC 12 for Windows, inlining juce::ListenerList::call, takes the iterator it registers
// on the list for one that outlives the call; the list removes it before returning.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void KnobComponent::notifyListeners (SoftStopState state)
{
    listeners.call ([this, state] (Listener& l)
                    { l.softStopStateChanged (*this, state); });
}
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic pop
#endif

void KnobComponent::setValueInternally (double newValue, juce::NotificationType notification)
{
    const juce::ScopedValueSetter<bool> guard (settingValueInternally, true);
    setValue (newValue, notification);
}

// Observers of the slider's drag start and end (the host's change gestures) hear this value
// inside a drag: the press's own while it lasts, otherwise one around this change alone.
void KnobComponent::sendValueInGesture (double newValue)
{
    std::optional<ScopedDragNotification> gesture;

    if (! mouseIsDown)
        gesture.emplace (*this);

    setValueInternally (newValue, juce::sendNotificationSync);
}

double KnobComponent::now() const
{
    return softStopClock != nullptr ? softStopClock() : juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
void KnobComponent::showValueEditor()
{
    if (valueEditor != nullptr)
        retireValueEditor();

    const auto r = radius;
    const auto height = digitHeight * r;
    const juce::Colour transparent (0x00000000);

    valueEditor = std::make_unique<juce::TextEditor> (juce::String(), static_cast<juce::juce_wchar> (0));
    auto* editor = valueEditor.get();
    editor->setJustification (juce::Justification::centred);
    editor->setInputRestrictions (4, "0123456789");
    editor->setFont (fonts->getFont ("Glory-ExtraBold", "Glory", height).withHeight (height));
    editor->setColour (juce::TextEditor::textColourId, palette.accentBlue);
    editor->setColour (juce::TextEditor::backgroundColourId, transparent);
    editor->setColour (juce::TextEditor::outlineColourId, transparent);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    editor->setColour (juce::TextEditor::highlightColourId, palette.accentBlue.withAlpha (static_cast<juce::uint8> (51)));
    editor->setColour (juce::TextEditor::highlightedTextColourId, palette.accentBlue);
    editor->setBorder (juce::BorderSize<int> (0));
    editor->setText (juce::String (juce::roundToInt (getValue())), false);
    editor->selectAll();
    editor->setBounds (juce::roundToInt (centreX - 0.470365f * r),
                       juce::roundToInt (centreY - 0.39f * r),
                       juce::roundToInt (0.94073f * r),
                       juce::roundToInt (0.78f * r));
    addAndMakeVisible (editor);

    if (isShowing())
        editor->grabKeyboardFocus();

    // A retired editor may still deliver a posted callback; only the current one acts.
    editor->onReturnKey = [this, editor]
    {
        if (valueEditor.get() == editor)
            commitValueEditor();
    };
    editor->onFocusLost = editor->onReturnKey;
    editor->onEscapeKey = [this, editor]
    {
        if (valueEditor.get() == editor)
            dismissValueEditor();
    };
}

void KnobComponent::commitValueEditor()
{
    if (valueEditor == nullptr)
        return;

    const auto text = valueEditor->getText();
    retireValueEditor();

    // A wheel hold may be running under the editor; the typed value must not be released
    // to 101 by its next tick.
    if (softStopState == SoftStopState::holding)
        endHold();

    auto x = text.getDoubleValue();

    if (! (x >= 0.0)) // below 0 or not a number
        x = 0.0;

    sendValueInGesture (juce::jmin (x, 125.0));
    repaint();
}

void KnobComponent::dismissValueEditor()
{
    if (valueEditor != nullptr)
        retireValueEditor();

    repaint();
}

void KnobComponent::retireValueEditor()
{
    // Any earlier retired editor's callback has long returned: this replaces (frees) it.
    retiredValueEditor = std::move (valueEditor);
    removeChildComponent (retiredValueEditor.get());

    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<KnobComponent> (this)]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->retiredValueEditor.reset(); });
}
