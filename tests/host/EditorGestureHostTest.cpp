// The change gestures a host receives through the VST3 interface while a user works the
// editor with a real pointer and keyboard (xdotool on a virtual display): drags, a drag
// through the soft stop at 100, wheel steps, a typed value and Shift-clicks. Every value
// must arrive inside one begin/end pair of its parameter, pairs never nested, and the
// editor following the host must send nothing. Needs DISPLAY and xdotool; run under Xvfb.
#include "DesktopProbe.h"
#include "PluginHostFixture.h"

#include "GestureLog.h"
#include "TemporaryHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>


namespace
{
using test_support::GestureLog;
using test_support::ParameterGestureLog;
using Values = std::vector<std::vector<double>>;

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Real pointer and keyboard input through the X server.
bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    return desktop_probe::run (command).has_value();
}

bool hasXdotool()
{
    return xdotool ({ "version" });
}

// Runs the message loop until done() or the time is up (slow under the sanitizers). Under
// load the plug-in sometimes leaves an X event unhandled until the next one arrives, so
// every quarter second of waiting moves the pointer a pixel right and down and back.
// During a knob drag that is no change: the knob adds right and subtracts down.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (int round = 1; ! done(); ++round)
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        pumpMessages (20);

        if (round % 12 == 0)
            xdotool ({ "mousemove_relative", "1", "1", "mousemove_relative", "--", "-1", "-1" });
    }

    return true;
}

bool endsWithClosedGesture (const GestureLog& log, size_t count)
{
    const auto gestures = log.gestures();
    return gestures.fault.empty() && gestures.values.size() >= count;
}

class EditorGestureHostTest : public PluginHostFixture
{
protected:
    void SetUp() override
    {
        desktop_probe::keepTheOpenGLDriverLoaded();
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (xvfb-run)";
        if (! hasXdotool())
            GTEST_SKIP() << "needs xdotool for real pointer input";
        ASSERT_TRUE (home.isValid());

        // These scenarios time the knob's own timer (the soft stop's 230 ms hold, ended at
        // 100 by a tick more than 400 ms late). Mesa's software rasteriser, blocked by the
        // editor, is renamed to keep the painting on OpenGL's own thread, off the message
        // thread that runs that timer.
        ASSERT_EQ (desktop_probe::nameTheRenderer ("Nortavel Test GPU"), juce::String());

        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        auto* mixParameter = findParameter (*plugin, "Mix");
        auto* gainParameter = findParameter (*plugin, "Output Gain");
        ASSERT_TRUE (mixParameter != nullptr && gainParameter != nullptr);
        mix = std::make_unique<ParameterGestureLog> (*mixParameter, 0.0f, 125.0f);
        outputGain = std::make_unique<ParameterGestureLog> (*gainParameter, -12.0f, 12.0f);

        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        pumpMessages (500);
        ASSERT_EQ (editor->getBounds().getWidth(), 800);
    }

    void TearDown() override
    {
        editor.reset();
        pumpMessages (100);
        outputGain.reset();
        mix.reset();
        plugin.reset();
        desktop_probe::stopNamingTheRenderer();
    }

    // A pointer move to a point of the 746.5 x 534 design canvas, which fills the editor's
    // 800 x 572 window as 799.62 x 572 pixels, centred; dy moves it by pixels downwards.
    juce::StringArray moveTo (juce::Point<float> design, float dy = 0.0f) const
    {
        const auto scale = 572.0f / 534.0f;
        const auto screen = editor->getScreenPosition() + juce::Point<int> (juce::roundToInt (design.x * scale), juce::roundToInt (design.y * scale + dy));
        return { "mousemove", juce::String (screen.x), juce::String (screen.y) };
    }

    // The knob's centre; the fader's thumb at 0 dB, on its track 114.4 units right of the
    // fader's left edge (551) and 126.5 below its top (134).
    juce::StringArray moveToKnob (float dy = 0.0f) const { return moveTo ({ 373.25f, 276.5f }, dy); }
    juce::StringArray moveToFaderThumb (float dy = 0.0f) const { return moveTo ({ 551.0f + 114.4f, 134.0f + 126.5f }, dy); }

    // Sets a value as the host's automation does and lets the editor's frame loop show it.
    // (A plain setValue: the host's own listeners hear nothing of it.)
    void setFromHost (ParameterGestureLog& parameter, float value)
    {
        parameter.parameter.setValue (parameter.range.convertTo0to1 (value));
        pumpMessages (300);
        ASSERT_TRUE (parameter.log.isEmpty()) << "the frame loop sent back " << parameter.log.describe();
    }

    void expectGestures (const ParameterGestureLog& parameter, const Values& expected)
    {
        EXPECT_TRUE (parameter.log.hasGestures (expected, 1.0e-3)) << parameter.log.describe();
    }

    test_support::TemporaryHome home;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<ParameterGestureLog> mix, outputGain;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_F (EditorGestureHostTest, DraggingTheKnobIsOneGestureFromPressToRelease)
{
    setFromHost (*mix, 50.0f);

    // 250 pixels of drag span the whole range of 125: 50 pixels up is +25.
    ASSERT_TRUE (xdotool (moveToKnob()));
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return mix->log.describe() == "[ "; }))
        << "begun at the press: " << mix->log.describe();
    ASSERT_TRUE (xdotool (moveToKnob (-20.0f)));
    pumpMessages (100);
    ASSERT_TRUE (xdotool (moveToKnob (-50.0f)));
    pumpMessages (100);
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return endsWithClosedGesture (mix->log, 1); }));

    expectGestures (*mix, { { 60.0, 75.0 } });
    EXPECT_TRUE (outputGain->log.isEmpty()) << outputGain->log.describe();
    EXPECT_NEAR (findParameter (*plugin, "Mix")->getValue() * 125.0f, 75.0f, 0.01f);
}

TEST_F (EditorGestureHostTest, ADragThroughTheSoftStopIsOneGestureWithTheHoldAnd101)
{
    setFromHost (*mix, 90.0f);

    ASSERT_TRUE (xdotool (moveToKnob()));
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    pumpMessages (100);
    ASSERT_TRUE (xdotool (moveToKnob (-40.0f))); // 110 proposed: held at 100
    ASSERT_TRUE (pumpUntil ([&]
                            { return mix->log.describe() == "[ 100 "; }))
        << mix->log.describe();

    // Let go after about 230 ms, while the button is still down; the drag goes on from 101.
    ASSERT_TRUE (pumpUntil ([&]
                            { return mix->log.describe() == "[ 100 101 "; }))
        << mix->log.describe();
    ASSERT_TRUE (xdotool (moveToKnob (-50.0f)));
    pumpMessages (100);
    ASSERT_TRUE (xdotool (moveToKnob (-60.0f)));
    pumpMessages (100);
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return endsWithClosedGesture (mix->log, 1); }));

    expectGestures (*mix, { { 100.0, 101.0, 106.0 } });
}

TEST_F (EditorGestureHostTest, EachWheelStepIsAGestureAndSoIsTheReleaseOfAWheelHold)
{
    setFromHost (*mix, 50.0f);
    ASSERT_TRUE (xdotool (moveToKnob()));

    // One notch is 0.15 of 50/256 of the range: +3.66, to the next whole number.
    ASSERT_TRUE (xdotool ({ "click", "4" }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return endsWithClosedGesture (mix->log, 1); }));
    ASSERT_TRUE (xdotool ({ "click", "4" }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return endsWithClosedGesture (mix->log, 2); }));
    expectGestures (*mix, { { 54.0 }, { 58.0 } });

    // From 99 a notch is held at 100 and let go to 101 some 230 ms later. A timer tick that
    // comes more than 400 ms after the notch ends the hold at 100 instead, so a slow run
    // tries again.
    auto releasedTo101 = false;

    for (int attempt = 0; attempt < 3 && ! releasedTo101; ++attempt)
    {
        mix->log.clear();
        setFromHost (*mix, 99.0f);
        ASSERT_TRUE (xdotool ({ "click", "4" }));
        ASSERT_TRUE (pumpUntil ([&]
                                { return endsWithClosedGesture (mix->log, 1); }));
        pumpMessages (800);

        const auto gestures = mix->log.gestures();
        EXPECT_EQ (gestures.fault, "") << mix->log.describe();
        releasedTo101 = mix->log.hasGestures ({ { 100.0 }, { 101.0 } }, 1.0e-3);

        if (! releasedTo101)
        {
            EXPECT_TRUE (mix->log.hasGestures ({ { 100.0 } }, 1.0e-3)) << mix->log.describe();
        }
    }

    EXPECT_TRUE (releasedTo101) << "the release to 101 comes in a gesture of its own";
}

TEST_F (EditorGestureHostTest, ATypedValueAndShiftClicksAreAGestureEach)
{
    setFromHost (*mix, 60.0f);

    // The double-click's two presses are empty gestures; the typed value comes in its own.
    ASSERT_TRUE (xdotool (moveToKnob()));
    ASSERT_TRUE (xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" }));
    pumpMessages (300);
    ASSERT_TRUE (xdotool ({ "type", "--delay", "50", "64" }));
    pumpMessages (200);
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return endsWithClosedGesture (mix->log, 3); }))
        << mix->log.describe();
    expectGestures (*mix, { {}, {}, { 64.0 } });

    mix->log.clear();
    ASSERT_TRUE (xdotool ({ "keydown", "shift", "click", "1", "keyup", "shift" }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return endsWithClosedGesture (mix->log, 1); }))
        << mix->log.describe();
    expectGestures (*mix, { { 0.0 } });

    setFromHost (*outputGain, 6.0f);
    ASSERT_TRUE (xdotool (moveToFaderThumb()));
    ASSERT_TRUE (xdotool ({ "keydown", "shift", "click", "1", "keyup", "shift" }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return endsWithClosedGesture (outputGain->log, 1); }))
        << outputGain->log.describe();
    expectGestures (*outputGain, { { 0.0 } });
}

TEST_F (EditorGestureHostTest, DraggingTheFaderIsOneGestureOfOutputGainAlone)
{
    setFromHost (*outputGain, 0.0f);

    ASSERT_TRUE (xdotool (moveToFaderThumb()));
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    pumpMessages (100);
    ASSERT_TRUE (xdotool (moveToFaderThumb (-30.0f)));
    pumpMessages (100);
    ASSERT_TRUE (xdotool (moveToFaderThumb (-60.0f)));
    pumpMessages (100);
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return endsWithClosedGesture (outputGain->log, 1); }))
        << outputGain->log.describe();

    // 60 pixels of a 255-pixel track spanning 24 dB: about +5.6 dB.
    const auto gestures = outputGain->log.gestures();
    EXPECT_EQ (gestures.fault, "") << outputGain->log.describe();
    ASSERT_EQ (gestures.values.size(), 1u) << outputGain->log.describe();
    ASSERT_FALSE (gestures.values[0].empty());
    EXPECT_NEAR (gestures.values[0].back(), 60.0 * 24.0 / 255.0, 0.3) << outputGain->log.describe();
    EXPECT_TRUE (mix->log.isEmpty()) << mix->log.describe();

    // The host's own automation moves the fader and the knob without a word back.
    outputGain->log.clear();
    for (const auto value : { -4.0f, 3.0f, 11.5f })
    {
        setFromHost (*outputGain, value);
        setFromHost (*mix, value * 10.0f);
    }
}
