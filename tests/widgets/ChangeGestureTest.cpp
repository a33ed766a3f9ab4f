// What the knob and the fader report around the values they send: every value the user
// makes lies inside one drag start and end (the host's change gestures), and drags never
// nest, for drags, the soft stop, wheel steps, typed values, Shift-clicks and resets.
#include "widgets/KnobComponent.h"
#include "widgets/SliderComponent.h"

#include "GestureLog.h"
#include "MessageLoop.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using test_support::GestureLog;
using test_support::makeMouseEvent;
using Values = std::vector<std::vector<double>>;

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto shiftLeftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

// Wired as the editor wires a control to the host.
void logGestures (juce::Slider& control, GestureLog& log)
{
    control.onDragStart = [&log]
    { log.begin(); };
    control.onDragEnd = [&log]
    { log.end(); };
    control.onValueChange = [&log, &control]
    { log.value (control.getValue()); };
}

// The fader steps by the 32-bit float 0.1, so its values are near whole tenths only.
void expectGestures (const GestureLog& log, const Values& expected)
{
    EXPECT_TRUE (log.hasGestures (expected, 1.0e-5)) << log.describe();
}

juce::TextEditor* findValueEditor (juce::Component& control)
{
    for (auto* child : control.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            return editor;

    return nullptr;
}

// Return commits from a posted message.
void typeAndReturn (juce::Component& control, const juce::String& text)
{
    auto* editor = findValueEditor (control);
    ASSERT_NE (editor, nullptr);
    editor->setText (text);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (test_support::dispatchMessagesUntil ([&control]
                                                      { return findValueEditor (control) == nullptr; },
                                                      5000));
}

// A 300 x 300 knob whose soft stop runs on a clock of the test's, its timer ticked by hand.
// Drags go straight up from y = 250; every pixel up adds 0.5.
class KnobGestures : public ::testing::Test
{
protected:
    KnobGestures()
    {
        knob.setBounds (0, 0, 300, 300);
        knob.softStopClock = [this]
        { return clockMs; };
        logGestures (knob, log);
    }

    void press (double value, juce::ModifierKeys mods = leftButton, int clicks = 1)
    {
        knob.setValue (value, juce::dontSendNotification);
        knob.mouseDown (makeMouseEvent (knob, { x, pressY }, mods, clicks));
    }

    void dragTo (float y) { knob.mouseDrag (makeMouseEvent (knob, { x, y }, leftButton, 1, { x, pressY })); }
    void release (float y, int clicks = 1) { knob.mouseUp (makeMouseEvent (knob, { x, y }, {}, clicks, { x, pressY })); }

    void wheelStepUp()
    {
        clockMs += 50.0; // the slider drops a wheel event with the last one's time
        const juce::MouseWheelDetails oneStep { 0.0f, 0.01f, false, false, false };
        knob.mouseWheelMove (makeMouseEvent (knob, { x, pressY }, {}, 1, { -1.0f, -1.0f }, juce::Time ((juce::int64) clockMs)), oneStep);
    }

    // Timer ticks every 16 ms up to `ms` after now.
    void tickFor (double ms)
    {
        for (const auto end = clockMs + ms; clockMs + 16.0 <= end;)
        {
            clockMs += 16.0;
            knob.timerCallback();
        }
    }

    static constexpr float x = 150.0f;
    static constexpr float pressY = 250.0f;
    double clockMs = 10000.0;
    KnobComponent knob { ColourPalette {} };
    GestureLog log;
};
} // namespace

TEST_F (KnobGestures, ADragIsOneGestureFromPressToRelease)
{
    press (50.0);
    EXPECT_EQ (log.describe(), "[ ") << "begun at the press";
    dragTo (240.0);
    dragTo (200.0);
    release (200.0);
    expectGestures (log, { { 55.0, 75.0 } });
}

TEST_F (KnobGestures, TheSoftStopsHoldAndItsReleaseTo101BelongToTheDragAroundThem)
{
    // Let go during the hold: the value stays at 100 and nothing follows the release.
    press (90.0);
    dragTo (200.0);
    tickFor (100.0);
    release (200.0);
    EXPECT_FALSE (knob.isTimerRunning());
    expectGestures (log, { { 100.0 } });

    log.clear();
    press (90.0);
    dragTo (228.0); // 101 proposed: held at 100
    dragTo (210.0);
    tickFor (250.0); // released to 101 while the button is down
    ASSERT_EQ (knob.getValue(), 101.0);

    dragTo (206.0); // the drag restarts here from 101
    dragTo (200.0);
    release (200.0);
    expectGestures (log, { { 100.0, 100.0, 101.0, 104.0 } });
}

TEST_F (KnobGestures, EachWheelStepIsAGestureAndSoIsTheWheelHoldsReleaseTo101)
{
    knob.setValue (50.0, juce::dontSendNotification);
    wheelStepUp();
    wheelStepUp();
    expectGestures (log, { { 51.0 }, { 52.0 } });

    // From 100 a step is held; the timer lets go 230 ms later, with no button down.
    log.clear();
    knob.setValue (100.0, juce::dontSendNotification);
    wheelStepUp();
    tickFor (250.0);
    ASSERT_EQ (knob.getValue(), 101.0);
    expectGestures (log, { { 100.0 }, { 101.0 } });
}

TEST_F (KnobGestures, ShiftClickAndTypedValuesAreAGestureEach)
{
    press (60.0, shiftLeftButton);
    release (pressY);
    expectGestures (log, { { 0.0 } });

    // The double-click's presses are gestures without values; the typed value its own.
    log.clear();
    press (60.0);
    release (pressY);
    press (60.0, leftButton, 2);
    release (pressY, 2);
    knob.mouseDoubleClick (makeMouseEvent (knob, { x, pressY }, {}, 2));
    typeAndReturn (knob, "64");
    expectGestures (log, { {}, {}, { 64.0 } });

    // Committed by the next press, which drags nothing.
    log.clear();
    knob.mouseDoubleClick (makeMouseEvent (knob, { x, pressY }, {}, 2));
    findValueEditor (knob)->setText ("70");
    knob.mouseDown (makeMouseEvent (knob, { x, pressY }, leftButton));
    dragTo (200.0);
    release (200.0);
    expectGestures (log, { { 70.0 } });

    // Typed while a wheel step is held at 100: the hold ends, no 101 follows the value.
    log.clear();
    knob.setValue (100.0, juce::dontSendNotification);
    knob.mouseDoubleClick (makeMouseEvent (knob, { x, pressY }, {}, 2));
    wheelStepUp();
    typeAndReturn (knob, "42");
    EXPECT_FALSE (knob.isTimerRunning());
    expectGestures (log, { { 100.0 }, { 42.0 } });
}

TEST_F (KnobGestures, ValuesSetWithoutNotificationAreNoGesture)
{
    knob.setValue (110.0, juce::dontSendNotification);
    knob.setValue (30.0, juce::dontSendNotification);
    EXPECT_TRUE (log.isEmpty()) << log.describe();
}

TEST (FaderGestures, DragsShiftClicksResetsAndTypedValuesAreAGestureEach)
{
    SliderComponent fader { ColourPalette {}, makeOutputSliderSpec() };
    fader.setSize (209, 306);
    GestureLog log;
    logGestures (fader, log);

    const auto onTrack = [&fader] (double value)
    { return juce::Point<float> (fader.getTrackCentreX(), (float) fader.getPositionOfValue (value)); };
    const auto press = [&fader] (juce::Point<float> at, juce::ModifierKeys mods = leftButton, int clicks = 1)
    { fader.mouseDown (makeMouseEvent (fader, at, mods, clicks)); };
    const auto release = [&fader] (juce::Point<float> at, juce::Point<float> pressedAt, int clicks = 1)
    { fader.mouseUp (makeMouseEvent (fader, at, {}, clicks, pressedAt)); };

    // A drag of the thumb from 0 to +6 dB.
    fader.setValue (0.0, juce::dontSendNotification);
    press (onTrack (0.0));
    fader.mouseDrag (makeMouseEvent (fader, onTrack (6.0), leftButton, 1, onTrack (0.0)));
    release (onTrack (6.0), onTrack (0.0));
    const auto dragged = log.gestures();
    EXPECT_EQ (dragged.fault, "") << log.describe();
    ASSERT_EQ (dragged.values.size(), 1u) << log.describe();
    EXPECT_NEAR (dragged.values[0].back(), 6.0, 0.05);

    // Shift-click back to 0 dB.
    log.clear();
    press (onTrack (6.0), shiftLeftButton);
    release (onTrack (6.0), onTrack (6.0));
    expectGestures (log, { { 0.0 } });

    // A double-click on the track: its presses move the thumb there, then the reset
    // returns it to 0 dB in a gesture of its own.
    log.clear();
    fader.setValue (-6.0, juce::dontSendNotification);
    const auto at = onTrack (-6.0);
    press (at);
    release (at, at);
    press (at, leftButton, 2);
    release (at, at, 2);
    fader.mouseDoubleClick (makeMouseEvent (fader, at, {}, 2));
    const auto reset = log.gestures();
    EXPECT_EQ (reset.fault, "") << log.describe();
    ASSERT_EQ (reset.values.size(), 3u) << log.describe();
    ASSERT_EQ (reset.values[2].size(), 1u) << log.describe();
    EXPECT_NEAR (reset.values[2][0], 0.0, 1.0e-5);

    // A typed value on the readout.
    log.clear();
    const auto readout = juce::Point<float> (fader.getTrackCentreX() + 0.0625f * fader.getTrackLength(), (float) fader.getPositionOfValue (0.0));
    fader.mouseDoubleClick (makeMouseEvent (fader, readout, {}, 2));
    typeAndReturn (fader, "-3");
    expectGestures (log, { { -3.0 } });
    test_support::dispatchPendingMessages();
}
