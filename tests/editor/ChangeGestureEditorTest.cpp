// The change gestures the editor gives the host around the values of the knob and the
// fader, as the processor's parameters report them to a host: a pair around each user
// action, nothing for the frame update, and no gesture left open when the window closes.
#include "editor/AudioProcessorEditor.h"

#include "GestureLog.h"
#include "TemporaryHome.h"
#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using test_support::makeMouseEvent;
using test_support::ParameterGestureLog;

class EditorGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (home.isValid());
        editor = std::make_unique<AudioProcessorEditor> (processor, juce::String());
    }

    void dragKnob (float fromY, float toY, bool andRelease = true)
    {
        auto& knob = editor->getFullUi()->knob;
        const auto x = (float) knob.getWidth() * 0.5f;
        knob.mouseDown (makeMouseEvent (knob, { x, fromY }));
        knob.mouseDrag (makeMouseEvent (knob, { x, toY }, juce::ModifierKeys::leftButtonModifier, 1, { x, fromY }));

        if (andRelease)
            knob.mouseUp (makeMouseEvent (knob, { x, toY }, {}, 1, { x, fromY }));
    }

    test_support::TemporaryHome home;
    AudioProcessor processor;
    std::unique_ptr<AudioProcessorEditor> editor;
    ParameterGestureLog mix { *processor.valueTreeState.getParameter ("eqMix"), 0.0f, 125.0f };
    ParameterGestureLog outputGain { *processor.valueTreeState.getParameter ("outputGain"), -12.0f, 12.0f };
};
} // namespace

TEST_F (EditorGestures, EachActionOnKnobOrFaderIsOneGestureOfItsParameter)
{
    // The knob maps its range of 125 onto 250 pixels of drag: 20 pixels up is +10.
    dragKnob (200.0f, 180.0f);
    EXPECT_TRUE (mix.log.hasGestures ({ { 10.0 } }, 1.0e-5)) << mix.log.describe();
    EXPECT_TRUE (outputGain.log.isEmpty());

    auto& fader = editor->getFullUi()->outputSlider;
    fader.setValue (6.0, juce::dontSendNotification);
    const juce::Point<float> thumb (fader.getTrackCentreX(), (float) fader.getPositionOfValue (6.0));
    fader.mouseDown (makeMouseEvent (fader, thumb, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    fader.mouseUp (makeMouseEvent (fader, thumb, {}));
    EXPECT_TRUE (outputGain.log.hasGestures ({ { 0.0 } }, 1.0e-5)) << outputGain.log.describe();
}

TEST_F (EditorGestures, TheFrameUpdateFollowingTheHostSendsNothingBack)
{
    for (const auto& [id, value] : { std::pair<const char*, float> { "eqMix", 112.0f }, { "outputGain", -7.5f } })
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    mix.log.clear();
    outputGain.log.clear();

    for (auto now = 1000.0; now < 1001.0; now += 1.0 / 60.0)
        editor->updateFrame (now);

    EXPECT_EQ (editor->getFullUi()->knob.getValue(), 112.0);
    EXPECT_NEAR (editor->getFullUi()->outputSlider.getValue(), -7.5, 1.0e-5);
    EXPECT_TRUE (mix.log.isEmpty()) << mix.log.describe();
    EXPECT_TRUE (outputGain.log.isEmpty()) << outputGain.log.describe();
}

TEST_F (EditorGestures, ClosingTheWindowDuringADragEndsItsGesture)
{
    dragKnob (200.0f, 180.0f, false);
    ASSERT_EQ (mix.log.describe(), "[ 10 ");

    editor.reset();
    EXPECT_TRUE (mix.log.hasGestures ({ { 10.0 } }, 1.0e-5)) << mix.log.describe();
}
