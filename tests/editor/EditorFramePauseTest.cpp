// The frame loop while no part of the window can be seen: how often the window system is
// asked, that a hidden editor updates and repaints nothing, and that it picks up again on
// the first frame after being shown, without analysing the audio queued meanwhile.
#include "editor/AudioProcessorEditor.h"

#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double frameSeconds = 1.0 / 60.0;

TEST (WindowVisibilityWatch, AsksFourTimesASecondWhileSeenAndEveryFrameWhileHidden)
{
    const juce::Component component;
    WindowVisibilityWatch watch (component);

    auto shown = true;
    auto questions = 0;
    watch.askWindowSystem = [&]
    {
        ++questions;
        return shown;
    };

    // One second of frames at 60 Hz in view: asked at 0, 0.25, 0.5 and 0.75 s.
    auto now = 50.0;
    for (int frame = 0; frame < 60; ++frame, now += frameSeconds)
        EXPECT_TRUE (watch.isViewable (now));
    EXPECT_EQ (questions, 4);

    // Hidden: noticed at the next question, a quarter of a second at most.
    shown = false;
    auto framesUntilNoticed = 0;
    while (watch.isViewable (now))
    {
        ++framesUntilNoticed;
        now += frameSeconds;
    }
    EXPECT_LE (framesUntilNoticed, 16);

    // While hidden every frame asks, so showing the window again counts on the next frame.
    questions = 0;
    for (int frame = 0; frame < 30; ++frame, now += frameSeconds)
        EXPECT_FALSE (watch.isViewable (now));
    EXPECT_EQ (questions, 30);

    shown = true;
    EXPECT_TRUE (watch.isViewable (now));
}

TEST (WindowVisibilityWatch, AComponentWithoutAWindowCountsAsSeen)
{
    const juce::Component component;
    EXPECT_TRUE (WindowVisibilityWatch::isNativeWindowViewable (component));
}

class EditorFramePause : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (home.isValid());
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<AudioProcessorEditor> (processor, juce::String());
        editor->getWindowVisibility().askWindowSystem = [this]
        { return shown; };
    }

    void TearDown() override
    {
        editor.reset();
        processor.releaseResources();
    }

    void setMix (float value)
    {
        auto* parameter = processor.valueTreeState.getParameter ("eqMix");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // A tone at the first harmonic band's frequency, as the audio thread queues it.
    void queueTone (int count)
    {
        std::vector<float> samples ((size_t) count);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * (double) (toneSamples++) / 48000.0);

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        processor.waveformFifo.prepareToWrite (count, start1, size1, start2, size2);
        ASSERT_EQ (size1 + size2, count);
        std::copy (samples.begin(), samples.begin() + size1, processor.waveformBuffer.begin() + start1);
        std::copy (samples.begin() + size1, samples.end(), processor.waveformBuffer.begin() + start2);
        processor.waveformFifo.finishedWrite (count);
    }

    void frames (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            now += frameSeconds;
            editor->displayFrame (now);
        }
    }

    test_support::TemporaryHome home;
    AudioProcessor processor;
    std::unique_ptr<AudioProcessorEditor> editor;
    bool shown = true;
    double now = 200.0;
    juce::int64 toneSamples = 0;
};

TEST_F (EditorFramePause, AHiddenWindowUpdatesNothingAndResumesOnTheFirstFrameShown)
{
    processor.shelfFrequency.store (100.0f);
    for (size_t i = 0; i < 4; ++i)
    {
        processor.bandFrequency[i].store (300.0f * (float) (i + 1));
        processor.bandQ[i].store (4.0f);
    }
    processor.fundamentalFrequency.store (320.0f);
    setMix (50.0f);
    frames (30);

    auto& fullUi = *editor->getFullUi();
    ASSERT_EQ (fullUi.knob.getValue(), 50.0);
    const auto phasesBefore = editor->getWavePhases();
    ASSERT_NE (phasesBefore[0], 0.0f) << "the wave turns while the window is seen";

    // Hidden by the host: within a quarter of a second nothing follows the host any more.
    shown = false;
    frames (16);
    const auto phasesHidden = editor->getWavePhases();
    const auto layerSizeHidden = fullUi.wave.layers[0].size;

    setMix (100.0f);
    queueTone (30000);
    frames (120);

    EXPECT_EQ (fullUi.knob.getValue(), 50.0) << "the knob stays as it was drawn";
    EXPECT_EQ (editor->getWavePhases(), phasesHidden);
    EXPECT_EQ (fullUi.wave.layers[0].size, layerSizeHidden);
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 30000) << "the queue is left alone while hidden";

    // Shown again: the first frame follows the host, and the two seconds of queued audio
    // are dropped unanalysed. That frame only takes the time, as after any long gap.
    shown = true;
    frames (1);
    EXPECT_EQ (fullUi.knob.getValue(), 100.0);
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 0);
    EXPECT_EQ (editor->getWavePhases(), phasesHidden);
    EXPECT_EQ (editor->getBandLevelsDb()[1], -100.0f) << "the tone queued while hidden was never analysed";

    // The next frame animates again, on fresh audio only.
    queueTone (800);
    frames (1);
    EXPECT_NE (editor->getWavePhases(), phasesHidden);
    EXPECT_GT (editor->getBandLevelsDb()[1], -6.0f) << "the fresh tone sits in the first harmonic band";
    EXPECT_NEAR (fullUi.wave.layers[0].size, 1.14f, 0.001f) << "Mix 100 reaches the wave";
}
} // namespace
