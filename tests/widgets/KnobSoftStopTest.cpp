// The soft stop at 100: what drags, wheel steps, releases and timer ticks make of the
// value and the state, as the knob's observers hear it. The timing runs on an injected
// clock with the timer callback driven by hand; one test uses the real timer.
#include "KnobTestSupport.h"
#include "WidgetTestSupport.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using knob_test::KnobRecorder;
using test_support::makeMouseEvent;
using State = KnobComponent::SoftStopState;

// Drags go straight up from y = 250 in a 300 x 300 knob. The framework maps the range
// (125) onto 250 pixels of drag, so every pixel up adds 0.5.
constexpr float pointerX = 150.0f;
constexpr float pressY = 250.0f;

class KnobSoftStop : public ::testing::Test
{
protected:
    KnobSoftStop()
    {
        knob.setBounds (0, 0, 300, 300);
        knob.softStopClock = [this]
        { return clockMs; };
    }

    void press (double value, float y = pressY, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        knob.setValue (value, juce::dontSendNotification);
        knob.mouseDown (makeMouseEvent (knob, { pointerX, y }, mods));
    }

    void dragTo (float y) { knob.mouseDrag (makeMouseEvent (knob, { pointerX, y })); }
    void release (float y) { knob.mouseUp (makeMouseEvent (knob, { pointerX, y }, {})); }

    void wheelStepUp()
    {
        const juce::MouseWheelDetails oneStep { 0.0f, 0.01f, false, false, false };
        knob.mouseWheelMove (makeMouseEvent (knob, { pointerX, pressY }, {}, 1, { -1.0f, -1.0f }, juce::Time ((juce::int64) clockMs)), oneStep);
    }

    // The timer's tick at `ms` after the hold began.
    void tickAt (double ms)
    {
        clockMs = holdStartMs + ms;
        knob.timerCallback();
    }

    // Ticks every 16 ms while they come before 230 ms; the value must stay held at 100.
    void tickThroughTheHold()
    {
        for (double t = 16.0; t < 230.0; t += 16.0)
        {
            tickAt (t);
            ASSERT_EQ (knob.getSoftStopState(), State::holding) << t;
            ASSERT_EQ (knob.getValue(), 100.0) << t;
        }
    }

    double clockMs = 10000.0;
    double holdStartMs = 10000.0; // the clock stands still until a tick moves it
    KnobComponent knob { ColourPalette {} };
    KnobRecorder recorder { knob };
};

TEST_F (KnobSoftStop, ADragFrom90IsHeldAt100ThenReleasedTo101AndContinuesFromThere)
{
    press (90.0);
    dragTo (230.0); // 100: not above it
    EXPECT_TRUE (recorder.states.empty());
    dragTo (228.0); // 101: held
    EXPECT_EQ (recorder.states, std::vector<State> { State::holding });
    EXPECT_TRUE (knob.isTimerRunning());
    dragTo (210.0); // 110: still held
    EXPECT_EQ (knob.getValue(), 100.0);

    tickThroughTheHold();
    tickAt (229.9);
    EXPECT_EQ (knob.getValue(), 100.0);

    // The first tick at 230 ms lets go, though the pointer has not moved since.
    tickAt (230.0);
    EXPECT_EQ (knob.getValue(), 101.0);
    EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, State::released }));
    EXPECT_FALSE (knob.isTimerRunning());

    // Every value the drag proposed above 100 reached the observers as 100.
    const std::vector<double> heard { 100.0, 100.0, 100.0, 101.0 };
    EXPECT_EQ (recorder.hostValues, heard);
    EXPECT_EQ (recorder.listenerValues, heard);

    // The drag goes on from 101 where the pointer is (y = 206), not from the press: 6
    // pixels further up is 104 rather than the 115 the whole gesture would give.
    dragTo (206.0);
    EXPECT_EQ (knob.getValue(), 101.0);
    dragTo (200.0);
    EXPECT_EQ (knob.getValue(), 104.0);
    release (200.0);
    EXPECT_EQ (knob.getSoftStopState(), State::released);
    EXPECT_EQ (recorder.hostValues.back(), 104.0);
}

TEST_F (KnobSoftStop, LettingGoDuringTheHoldLeavesTheValueAt100)
{
    press (90.0);
    dragTo (200.0);
    tickAt (100.0);
    release (200.0);

    EXPECT_EQ (knob.getValue(), 100.0);
    EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, State::idle }));
    EXPECT_FALSE (knob.isTimerRunning());
    EXPECT_EQ (recorder.hostValues, std::vector<double> { 100.0 });

    // No tremor left: it draws exactly as a knob set to 100.
    KnobComponent still { ColourPalette {} };
    still.setBounds (knob.getBounds());
    still.setValue (100.0, juce::dontSendNotification);
    EXPECT_TRUE (test_support::imagesEqual (test_support::renderComponent (knob), test_support::renderComponent (still)));
}

TEST_F (KnobSoftStop, DraggingBackKeepsTheHoldUntilTheGestureProposes99)
{
    press (90.0);
    dragTo (220.0); // 105
    dragTo (226.0); // 102
    dragTo (230.0); // 100
    EXPECT_EQ (knob.getSoftStopState(), State::holding);
    EXPECT_EQ (knob.getValue(), 100.0);

    dragTo (232.0); // 99
    EXPECT_EQ (knob.getValue(), 99.0);
    EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, State::idle }));
    EXPECT_EQ (recorder.hostValues.back(), 99.0);
    EXPECT_FALSE (knob.isTimerRunning());
}

TEST_F (KnobSoftStop, OnlyAGestureStartingAtOrBelow100WithTheFeatureOnIsHeld)
{
    const struct
    {
        const char* name;
        double startValue;
        bool enabled;
        float dragToY;
        double expected;
    } cases[] {
        { "from 101", 101.0, true, 230.0f, 111.0 },
        { "from 90, switched off", 90.0, false, 210.0f, 110.0 },
        { "from exactly 100", 100.0, true, 246.0f, 100.0 },
        { "from 99", 99.0, true, 246.0f, 100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KnobComponent fresh { ColourPalette {} };
        fresh.setBounds (knob.getBounds());
        fresh.softStopClock = [this]
        { return clockMs; };
        fresh.setSoftStopEnabled (c.enabled);
        KnobRecorder heard { fresh };

        fresh.setValue (c.startValue, juce::dontSendNotification);
        fresh.mouseDown (makeMouseEvent (fresh, { pointerX, pressY }));
        fresh.mouseDrag (makeMouseEvent (fresh, { pointerX, c.dragToY }));

        EXPECT_EQ (fresh.getValue(), c.expected);
        EXPECT_EQ (fresh.getSoftStopState(), c.expected == 100.0 ? State::holding : State::idle);
        fresh.mouseUp (makeMouseEvent (fresh, { pointerX, c.dragToY }, {}));
    }
}

TEST_F (KnobSoftStop, ValuesSetWithoutTheUsersGestureAreNeverHeld)
{
    // Armed by a press at 90, so only the source of each change keeps it free.
    press (90.0);
    release (pressY);

    knob.setValue (118.0, juce::dontSendNotification); // the frame update following automation
    EXPECT_EQ (knob.getValue(), 118.0);

    knob.setValue (90.0, juce::dontSendNotification);
    knob.mouseDoubleClick (makeMouseEvent (knob, { pointerX, 150.0f }, {}, 2));
    auto* editor = dynamic_cast<juce::TextEditor*> (knob.getChildComponent (0));
    ASSERT_NE (editor, nullptr);
    editor->setText ("120");
    knob.mouseDown (makeMouseEvent (knob, { pointerX, pressY })); // commits
    knob.mouseUp (makeMouseEvent (knob, { pointerX, pressY }, {}));
    EXPECT_EQ (knob.getValue(), 120.0);

    EXPECT_TRUE (recorder.states.empty());
    EXPECT_FALSE (knob.isTimerRunning());
}

TEST_F (KnobSoftStop, AValueTypedDuringAWheelHoldStaysAndEndsTheHold)
{
    knob.setValue (100.0, juce::dontSendNotification);
    knob.mouseDoubleClick (makeMouseEvent (knob, { pointerX, 150.0f }, {}, 2));
    auto* editor = dynamic_cast<juce::TextEditor*> (knob.getChildComponent (0));
    ASSERT_NE (editor, nullptr);

    wheelStepUp(); // the wheel over the knob while the editor is open: held at 100
    ASSERT_EQ (knob.getSoftStopState(), State::holding);

    editor->setText ("42");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // commits from a posted message
    ASSERT_TRUE (test_support::dispatchMessagesUntil ([this]
                                                      { return knob.getNumChildComponents() == 0; },
                                                      5000));

    // No tick is left to release the hold to 101 over the typed value.
    EXPECT_EQ (knob.getSoftStopState(), State::idle);
    EXPECT_FALSE (knob.isTimerRunning());
    EXPECT_EQ (knob.getValue(), 42.0);
    EXPECT_EQ (recorder.hostValues.back(), 42.0);
}

TEST_F (KnobSoftStop, AReleasedDragIsFreeUntilTheNextPress)
{
    press (90.0);
    dragTo (228.0);
    tickAt (240.0);
    ASSERT_EQ (knob.getValue(), 101.0);

    dragTo (228.0); // restarts here at 101
    dragTo (236.0); // 97
    EXPECT_EQ (knob.getSoftStopState(), State::idle);
    dragTo (220.0); // 105, freely
    EXPECT_EQ (knob.getValue(), 105.0);
    dragTo (236.0);
    release (236.0);
    EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, State::released, State::idle }));

    press (97.0);
    dragTo (240.0); // 102
    EXPECT_EQ (knob.getValue(), 100.0);
    EXPECT_EQ (knob.getSoftStopState(), State::holding);
}

TEST_F (KnobSoftStop, AWheelStepFrom100IsHeldAndReleasedAfter230Ms)
{
    const struct
    {
        const char* name;
        std::vector<double> laterStepsMs;
    } cases[] {
        { "one step", {} },
        { "steps during the hold", { 100.0, 200.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        knob.setValue (100.0, juce::dontSendNotification);
        recorder.clear();
        holdStartMs = clockMs += 1000.0; // the slider drops a wheel event with the last one's time
        wheelStepUp();
        EXPECT_EQ (knob.getValue(), 100.0);
        EXPECT_EQ (recorder.states, std::vector<State> { State::holding });

        double nextTickMs = 16.0;

        for (const auto stepMs : c.laterStepsMs)
        {
            for (; nextTickMs < stepMs; nextTickMs += 16.0)
                tickAt (nextTickMs);

            clockMs = holdStartMs + stepMs;
            wheelStepUp();
            EXPECT_EQ (knob.getValue(), 100.0);
        }

        for (; nextTickMs < 230.0; nextTickMs += 16.0)
            tickAt (nextTickMs);

        EXPECT_EQ (knob.getValue(), 100.0);
        tickAt (nextTickMs);
        EXPECT_EQ (knob.getValue(), 101.0);
        EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, State::released }));
        EXPECT_LE (*std::max_element (recorder.hostValues.begin(), recorder.hostValues.end() - 1), 100.0);

        knob.setValue (100.0, juce::sendNotificationSync); // back to idle for the next case
    }
}

TEST_F (KnobSoftStop, AHoldWithoutAPressEndsOnceTheWheelHasRestedMoreThan400Ms)
{
    // A late first tick: the release falls due at 230 ms, the wheel pause only after 400.
    const struct
    {
        double firstTickMs;
        double expected;
        State endState;
    } cases[] {
        { 400.0, 101.0, State::released },
        { 400.5, 100.0, State::idle },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.firstTickMs);
        knob.setValue (100.0, juce::sendNotificationSync);
        recorder.clear();
        holdStartMs = clockMs += 1000.0;
        wheelStepUp();
        tickAt (c.firstTickMs);
        EXPECT_EQ (knob.getValue(), c.expected);
        EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, c.endState }));
        EXPECT_FALSE (knob.isTimerRunning());
    }

    // A hold from neither a press nor a recent wheel step ends at the first tick.
    press (90.0);
    release (pressY);
    recorder.clear();
    holdStartMs = clockMs += 1000.0;
    knob.setValue (110.0, juce::sendNotificationSync);
    EXPECT_EQ (knob.getValue(), 100.0);
    tickAt (16.0);
    EXPECT_EQ (knob.getValue(), 100.0);
    EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, State::idle }));
}

// A wheel release leaves the drag restart for a press that is still down; a new press
// must not inherit it.
TEST_F (KnobSoftStop, AfterAWheelReleaseTheNextPressesMoveFromTheirOwnStart)
{
    const auto releaseByWheel = [this]
    {
        knob.setValue (100.0, juce::dontSendNotification);
        holdStartMs = clockMs += 1000.0;
        wheelStepUp();
        tickAt (240.0);
        ASSERT_EQ (knob.getValue(), 101.0);
    };

    releaseByWheel();
    knob.mouseDown (makeMouseEvent (knob, { pointerX, pressY }));
    dragTo (240.0);
    EXPECT_EQ (knob.getValue(), 106.0); // the 10 pixels between press and first drag count
    release (240.0);

    releaseByWheel();
    recorder.clear();
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    knob.mouseDown (makeMouseEvent (knob, { pointerX, pressY }, shift));
    dragTo (200.0);
    release (200.0);
    EXPECT_EQ (knob.getValue(), 0.0); // a Shift-click starts no drag
    EXPECT_EQ (recorder.hostValues, std::vector<double> { 0.0 });
}

TEST_F (KnobSoftStop, SwitchingTheFeatureOffEndsAHoldAtOnce)
{
    press (90.0);
    dragTo (200.0);
    knob.setSoftStopEnabled (false);
    EXPECT_EQ (knob.getValue(), 100.0);
    EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, State::idle }));
    EXPECT_FALSE (knob.isTimerRunning());
    EXPECT_FALSE (knob.isSoftStopEnabled());

    knob.setSoftStopEnabled (false);
    EXPECT_EQ (recorder.states.size(), 2u);

    dragTo (190.0); // now free: 90 + 30
    EXPECT_EQ (knob.getValue(), 120.0);
    release (190.0);

    // A released stop stays released when switched off, until the value is back at 100.
    knob.setSoftStopEnabled (true);
    recorder.clear();
    press (90.0);
    dragTo (200.0);
    tickAt (240.0);
    knob.setSoftStopEnabled (false);
    EXPECT_EQ (knob.getSoftStopState(), State::released);
    dragTo (240.0); // restarts here at 101
    dragTo (250.0); // 96
    EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, State::released, State::idle }));
}

//==============================================================================
TEST (KnobSoftStopTimer, TheRealTimerReleasesTheHoldAfter230Ms)
{
    KnobComponent knob { ColourPalette {} };
    knob.setBounds (0, 0, 300, 300);
    KnobRecorder recorder { knob };

    knob.setValue (90.0, juce::dontSendNotification);
    knob.mouseDown (makeMouseEvent (knob, { pointerX, pressY }));
    const auto beforeHoldMs = juce::Time::getMillisecondCounterHiRes();
    knob.mouseDrag (makeMouseEvent (knob, { pointerX, 200.0f }));
    ASSERT_EQ (knob.getValue(), 100.0);

    ASSERT_TRUE (test_support::dispatchMessagesUntil ([&knob]
                                                      { return knob.getValue() == 101.0; },
                                                      10000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - beforeHoldMs, 230.0);
    EXPECT_EQ (recorder.states, (std::vector<State> { State::holding, State::released }));
    EXPECT_EQ (recorder.hostValues.back(), 101.0);
    EXPECT_FALSE (knob.isTimerRunning());
    knob.mouseUp (makeMouseEvent (knob, { pointerX, 200.0f }, {}));
}
} // namespace
