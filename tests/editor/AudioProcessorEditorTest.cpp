// The editor window without a display: the size it opens at, the renderer fall-back,
// the open-editor count, the values it sends to the host, the frame update against the
// numbers its formulas give, and the band analysis of the processor's sample stream
// against reference filters written out here.
#include "editor/AudioProcessorEditor.h"
#include "editor/SettingsFile.h"

#include "MessageLoop.h"
#include "TemporaryHome.h"
#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A biquad in double precision with the bilinear transform prewarped at f0: the
// textbook low-pass and constant-peak band-pass.
struct ReferenceBiquad
{
    // The coefficients are already divided by a0, so process needs no division. The defaults (b0 =
    // 1, the rest 0) pass the input through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // w0 = 2 pi f0 / rate and alpha = sin w0 / 2Q. The numerator is (1 - cos w0)/2, 1 - cos w0, (1
    // - cos w0)/2 over a0 = 1 + alpha, which gives unity gain at DC. The tests pass Q = 1/sqrt 2,
    // the Butterworth case.
    static ReferenceBiquad lowPass (double rate, double f0, double q)
    {
        const auto w0 = 2.0 * pi * f0 / rate, alpha = std::sin (w0) / (2.0 * q), cosW = std::cos (w0), a0 = 1.0 + alpha;
        return { (1.0 - cosW) / 2.0 / a0, (1.0 - cosW) / a0, (1.0 - cosW) / 2.0 / a0, -2.0 * cosW / a0, (1.0 - alpha) / a0 };
    }

    // The numerator alpha, 0, -alpha over a0 gives a gain of exactly 1 at f0 and zero at DC and
    // Nyquist. A larger Q narrows the peak.
    static ReferenceBiquad bandPass (double rate, double f0, double q)
    {
        const auto w0 = 2.0 * pi * f0 / rate, alpha = std::sin (w0) / (2.0 * q), cosW = std::cos (w0), a0 = 1.0 + alpha;
        return { alpha / a0, 0.0, -alpha / a0, -2.0 * cosW / a0, (1.0 - alpha) / a0 };
    }

    // Computes y from the current input and the stored history first, then shifts the history, so
    // the next call sees this sample as x1 and y1.
    double process (double x)
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Mean power in dB, 10 log10 of the mean square. A full-scale sine of amplitude 0.5 gives 10 log10
// (0.125), about -9 dB.
double rmsDb (const std::vector<double>& v)
{
    double sum = 0.0;
    for (auto x : v)
        sum += x * x;
    return 10.0 * std::log10 (sum / (double) v.size());
}

// The reference's level relative to the broadband level, over the whole signal.
double referenceRelativeDb (ReferenceBiquad filter, const std::vector<float>& signal)
{
    // The filter is taken by value, so each call starts from the state it was given and leaves the
    // caller's filter untouched. Subtracting the input level turns the result into a gain: a
    // filter passing half the power reads about -3 dB.
    std::vector<double> in, out;
    for (auto x : signal)
    {
        in.push_back (x);
        out.push_back (filter.process (x));
    }
    return rmsDb (out) - rmsDb (in);
}

std::vector<float> whiteNoise (size_t count, unsigned seed)
{
    // A fixed seed makes the noise, and so every reference level built from it, the same on every
    // run.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> v (count);
    for (auto& x : v)
        x = distribution (generator);
    return v;
}

std::vector<float> sine (size_t count, float frequency, float rate, float amplitude = 0.5f)
{
    std::vector<float> v (count);
    for (size_t i = 0; i < count; ++i)
        v[i] = amplitude * (float) std::sin (2.0 * pi * frequency * (double) i / rate);
    return v;
}

// Each test gets a fresh processor, a temporary home for the settings file, and a clock that
// starts at 1000 s and only moves forward.
class EditorTest : public ::testing::Test
{
protected:
    // The home must be usable before any editor reads or writes its settings file.
    void SetUp() override { ASSERT_TRUE (home.isValid()); }

    std::unique_ptr<AudioProcessorEditor> makeEditor()
    {
        return std::make_unique<AudioProcessorEditor> (processor, juce::String());
    }

    void setParameter (const char* id, float value)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        // The parameter takes normalised 0..1 values, so the plain value is converted first.
        // setValueNotifyingHost also reaches host listeners, as host automation would.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float parameterValue (const char* id) const
    {
        // Reads the raw atomic in plain units: what the processor uses, not what a widget shows.
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }

    // What the audio thread does with a block's mono mix while an editor is open.
    void pushWaveform (const std::vector<float>& samples)
    {
        // The FIFO can hand out two regions. The first runs up to the end of the buffer, the
        // second continues from index 0 when the write wraps.
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        processor.waveformFifo.prepareToWrite ((int) samples.size(), start1, size1, start2, size2);
        // If the FIFO lacks room, the two sizes sum to less than the request. The test stops here
        // instead of silently dropping samples.
        ASSERT_EQ (size1 + size2, (int) samples.size()) << "the FIFO is full";
        std::copy (samples.begin(), samples.begin() + size1, processor.waveformBuffer.begin() + start1);
        std::copy (samples.begin() + size1, samples.end(), processor.waveformBuffer.begin() + start2);
        // Samples are marked ready only after both copies, so a reader never sees positions whose
        // data has not landed.
        processor.waveformFifo.finishedWrite (size1 + size2);
    }

    void setBands (float shelfHz, std::array<float, 4> bandHz, float q)
    {
        // Stores straight into the processor's atomics, as the audio thread would publish them,
        // without going through parameters.
        processor.shelfFrequency.store (shelfHz);
        for (size_t i = 0; i < 4; ++i)
        {
            processor.bandFrequency[i].store (bandHz[i]);
            processor.bandQ[i].store (q);
        }
    }

    // Frames at 60 Hz from now on, for the given number of seconds.
    void runFrames (AudioProcessorEditor& editor, double seconds)
    {
        // Each step adds 1/60 s before the frame, and the loop ends at the first frame at or past
        // the end. So `now` can overshoot by less than a frame, and tests measure elapsed time
        // from `now` itself.
        for (const auto end = now + seconds; now < end;)
        {
            now += 1.0 / 60.0;
            editor.updateFrame (now);
        }
    }

    test_support::TemporaryHome home;
    AudioProcessor processor;
    double now = 1000.0;
};
} // namespace

//==============================================================================
TEST_F (EditorTest, OpensAtTheRestoredOrDefaultSizeAndSavesIt)
{
    struct Case
    {
        const char* name;
        std::map<juce::String, juce::String> stored;
        int width, height;
    };

    // Sizes that break a limit or the aspect ratio fall back to 800 x 572. 1920 x 1373 becomes
    // 1919 x 1373, the width taken from the height. Scale factor 2 halves 1398 x 1000 to 699 x
    // 500. A factor below 1 divides by 1, so the stored size stays.
    const Case cases[] {
        { "no file", {}, 800, 572 },
        { "1000 x 715", { { "windowWidth", "1000" }, { "windowHeight", "715" } }, 1000, 715 },
        { "off the aspect ratio", { { "windowWidth", "1000" }, { "windowHeight", "600" } }, 800, 572 },
        { "beyond the largest", { { "windowWidth", "2000" }, { "windowHeight", "1431" } }, 800, 572 },
        { "the smallest", { { "windowWidth", "349" }, { "windowHeight", "250" } }, 349, 250 },
        { "a pixel narrower than the smallest", { { "windowWidth", "348" }, { "windowHeight", "250" } }, 800, 572 },
        { "a pixel lower than the smallest", { { "windowWidth", "349" }, { "windowHeight", "249" } }, 800, 572 },
        { "the largest, width from the height", { { "windowWidth", "1920" }, { "windowHeight", "1373" } }, 1919, 1373 },
        { "scale factor 2", { { "windowWidth", "1398" }, { "windowHeight", "1000" }, { "windowScaleFactor", "2.0" } }, 699, 500 },
        { "scale factor below 1 divides by 1", { { "windowWidth", "1000" }, { "windowHeight", "715" }, { "windowScaleFactor", "0.5" } }, 1000, 715 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The file is deleted before each case, so a size saved by the previous case cannot leak
        // into this one.
        home.settingsFile().deleteFile();
        if (! c.stored.empty())
        {
            ASSERT_TRUE (home.writeSettings (c.stored));
        }

        const auto editor = makeEditor();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);

        const auto saved = home.readSettings();
        EXPECT_EQ (saved.at ("windowWidth").getIntValue(), c.width);
        EXPECT_EQ (saved.at ("windowHeight").getIntValue(), c.height);
        // Whatever was stored, opening writes back the size actually used together with a scale
        // factor of 1.
        EXPECT_EQ (saved.at ("windowScaleFactor").getDoubleValue(), 1.0);

        // Every later size change is saved, and the children follow it.
        editor->setSize (1000, 715);
        EXPECT_EQ (home.readSettings().at ("windowHeight"), "715");
        // The full interface and the bypass overlay are resized with the editor to fill it.
        EXPECT_EQ (editor->getFullUi()->getBounds(), juce::Rectangle<int> (0, 0, 1000, 715));
        EXPECT_EQ (editor->getHostBypassOverlay().getBounds(), juce::Rectangle<int> (0, 0, 1000, 715));
    }
}

TEST_F (EditorTest, ResizesOnlyWithinTheLimitsAndTheAspectRatio)
{
    const auto editor = makeEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // The ratio is fixed at 746.5 / 534.0, which the allowed limits share.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 746.5 / 534.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 349);
    EXPECT_EQ (constrainer->getMinimumHeight(), 250);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1920);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1373);
    EXPECT_TRUE (editor->isResizable());

    // 3000 x 900 breaks both the maximum width and the ratio. The constrainer must come back
    // inside the maxima with the ratio within 0.01.
    editor->setBoundsConstrained ({ 0, 0, 3000, 900 });
    EXPECT_LE (editor->getWidth(), 1920);
    EXPECT_LE (editor->getHeight(), 1373);
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 746.5 / 534.0, 0.01);
}

TEST_F (EditorTest, CountsOpenEditorsAndNeverBelowZero)
{
    EXPECT_EQ (processor.openEditorCount.load(), 0);
    auto first = makeEditor();
    auto second = makeEditor();
    EXPECT_EQ (processor.openEditorCount.load(), 2);
    first.reset();
    EXPECT_EQ (processor.openEditorCount.load(), 1);
    second.reset();
    EXPECT_EQ (processor.openEditorCount.load(), 0);

    auto third = makeEditor();
    // Forcing the count to zero while an editor is open checks that closing it afterwards leaves
    // zero, not -1.
    processor.openEditorCount.store (0);
    third.reset();
    EXPECT_EQ (processor.openEditorCount.load(), 0);
}

TEST_F (EditorTest, ABlockedDriverFallsBackOnceFromTheRenderThread)
{
    auto editor = makeEditor();
    ASSERT_TRUE (editor->isUsingOpenGL());

    // An accepted renderer returns false and posts nothing.
    EXPECT_FALSE (editor->checkRenderer ("NVIDIA Corporation", "GeForce RTX 3060/PCIe/SSE2", "4.6.0 NVIDIA 535.54"));

    // Four render threads report a blocked renderer at once. posted counts how many got true, and
    // exactly one may post the fall-back.
    std::atomic<int> posted { 0 };
    std::vector<std::thread> renderThreads;
    for (int i = 0; i < 4; ++i)
        renderThreads.emplace_back ([&]
                                    { posted += editor->checkRenderer ("Microsoft Corporation", "GDI Generic", "1.1.0") ? 1 : 0; });
    for (auto& t : renderThreads)
        t.join();

    EXPECT_EQ (posted.load(), 1);
    // checkRenderer only posts. The switch away from OpenGL happens when the message loop runs the
    // posted call.
    EXPECT_TRUE (editor->isUsingOpenGL()) << "the fall-back runs on the message thread";
    test_support::dispatchPendingMessages();
    EXPECT_FALSE (editor->isUsingOpenGL());
}

// Its point is what AddressSanitizer sees when the posted call runs after the editor is gone.
TEST_F (EditorTest, AFallBackPostedForAClosedEditorDoesNothing)
{
    auto editor = makeEditor();
    // This returns true and posts a fall-back, which is still pending when the editor is destroyed
    // below.
    std::thread ([&]
                 { EXPECT_TRUE (editor->checkRenderer ("Oracle Corporation", "", "")); })
        .join();
    editor.reset();
    test_support::dispatchPendingMessages(); // under AddressSanitizer a stale editor would show here
    EXPECT_EQ (processor.openEditorCount.load(), 0);
}

TEST_F (EditorTest, SendsKnobAndFaderValuesToTheHostSnappedToTheirSteps)
{
    // Both values lie between steps: 37.5 shows as 38 on the whole-number knob, while -3.2 fits
    // the fader.
    setParameter ("eqMix", 37.5f);
    setParameter ("outputGain", -3.2f);
    const auto editor = makeEditor();
    auto& ui = *editor->getFullUi();

    EXPECT_EQ (ui.knob.getValue(), 38.0) << "the knob shows whole numbers";
    EXPECT_NEAR (ui.outputSlider.getValue(), -3.2, 1.0e-6);
    // Showing a rounded value must not write it back to the parameter.
    EXPECT_EQ (parameterValue ("eqMix"), 37.5f) << "opening sent nothing";

    // What the host hears of values set by code: one change per value and no gesture, which
    // only the user's presses, wheel steps and typed values make.
    struct HostListener : juce::AudioProcessorListener
    {
        // Records each parameter index in the order the host hears it. Gesture begins and ends
        // both add to one counter.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
        std::vector<int> changes;
        int gestures = 0;
    } host;
    processor.addListener (&host);

    // sendNotificationSync makes the parameter update before the next line reads it.
    ui.knob.setValue (112.0, juce::sendNotificationSync);
    EXPECT_EQ (parameterValue ("eqMix"), 112.0f);

    ui.outputSlider.setValue (4.56, juce::sendNotificationSync);
    // 4.56 reaches the host snapped to the fader's step, as 4.6.
    EXPECT_NEAR (parameterValue ("outputGain"), 4.6f, 1.0e-5f);

    const auto mixIndex = processor.valueTreeState.getParameter ("eqMix")->getParameterIndex();
    const auto gainIndex = processor.valueTreeState.getParameter ("outputGain")->getParameterIndex();
    // One change per value, in the order set: eqMix first, then outputGain.
    EXPECT_EQ (host.changes, (std::vector<int> { mixIndex, gainIndex }));
    EXPECT_EQ (host.gestures, 0);
    processor.removeListener (&host);

    // The frame update follows the host without sending anything back.
    setParameter ("eqMix", 64.5f);
    // The frame picks up 64.5 from the host. The value read back afterwards shows it did not send
    // a snapped 65 in return.
    editor->updateFrame (now);
    EXPECT_EQ (parameterValue ("eqMix"), 64.5f);
}

//==============================================================================
TEST_F (EditorTest, ShowsTheBypassOverlayWithinAFrame)
{
    const auto editor = makeEditor();
    const auto& overlay = editor->getHostBypassOverlay();
    EXPECT_FALSE (overlay.isVisible());

    // Raising the interface above the overlay first proves that updateFrame puts the overlay back
    // on top.
    editor->getFullUi()->toFront (false); // the overlay must come back above it
    processor.bypassed.store (true);
    editor->updateFrame (now);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_GT (editor->getIndexOfChildComponent (&overlay), editor->getIndexOfChildComponent (editor->getFullUi())) << "over the interface";
    bool clicksSelf = true, clicksChildren = true;
    overlay.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    // The overlay takes no clicks for itself or its children, so the controls beneath still
    // respond while bypassed.
    EXPECT_FALSE (clicksSelf || clicksChildren) << "the controls below stay usable";

    processor.bypassed.store (false);
    // One frame later, at 16 ms, clearing the bypass hides the overlay again.
    editor->updateFrame (now + 0.016);
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (EditorTest, HoldsTheOutputPeakAndResetsTheMeterWhenTheTransportStarts)
{
    const auto editor = makeEditor();
    auto& meter = editor->getFullUi()->meter;

    // Left at -10 dB and right at -20 dB, so the output row must show -10, the louder channel.
    processor.outputLevelDb[0].store (-10.0f);
    processor.outputLevelDb[1].store (-20.0f);
    editor->updateFrame (now);
    const auto peakTime = now;

    EXPECT_FALSE (meter.showInputRow) << "only the output row after the first frame";
    EXPECT_EQ (meter.rowLevels[1].levelDb, -10.0f) << "the louder channel";
    EXPECT_EQ (meter.rowLevels[1].peakHoldDb, -10.0f);
    EXPECT_EQ (meter.maxPeakDb[1], -10.0f);

    processor.outputLevelDb[0].store (-100.0f);
    processor.outputLevelDb[1].store (-100.0f);
    // 1.9 s of silence is still inside the 2 s hold, so the peak stays at -10.
    runFrames (*editor, 1.9);
    EXPECT_EQ (meter.rowLevels[1].peakHoldDb, -10.0f);
    runFrames (*editor, 1.1);
    // Held for 2 s, then 15 dB per second; the first falling frame counts whole.
    EXPECT_NEAR (meter.rowLevels[1].peakHoldDb, -10.0f - 15.0f * (float) (now - peakTime - 2.0), 15.0f / 60.0f + 0.01f);
    EXPECT_EQ (meter.maxPeakDb[1], -10.0f) << "the readout keeps the highest level";

    // Starting the transport drops both the maximum readout and the peak hold to the -100 floor.
    processor.playing.store (true);
    runFrames (*editor, 0.1);
    EXPECT_EQ (meter.maxPeakDb[1], -100.0f);
    EXPECT_EQ (meter.rowLevels[1].peakHoldDb, -100.0f);

    processor.outputLevelDb[0].store (-6.0f);
    runFrames (*editor, 0.1);
    // Only the start resets, so the new -6 dB maximum survives further frames while playing.
    EXPECT_EQ (meter.maxPeakDb[1], -6.0f) << "no further resets while playing";
}

TEST_F (EditorTest, MetersTheLouderOfTheTwoOutputChannels)
{
    struct Case
    {
        const char* name;
        float left, right;
    };

    const Case cases[] {
        { "left louder", -8.0f, -20.0f },
        { "right louder", -20.0f, -8.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto editor = makeEditor();
        auto& meter = editor->getFullUi()->meter;

        processor.outputLevelDb[0].store (c.left);
        processor.outputLevelDb[1].store (c.right);
        editor->updateFrame (now);

        EXPECT_EQ (meter.rowLevels[1].levelDb, -8.0f);
        EXPECT_EQ (meter.rowLevels[1].peakHoldDb, -8.0f);
        EXPECT_EQ (meter.maxPeakDb[1], -8.0f);
        // At -8 dB, segment 8 of the output row shows the peak hold and segment 9 is lit.
        EXPECT_EQ (meter.getSegmentState (1, 8), MeterSegmentState::peakHold);
        EXPECT_EQ (meter.getSegmentState (1, 9), MeterSegmentState::on);

        // The louder channel falls silent: the other one is metered, the peak and the
        // maximum stay where the louder one put them.
        processor.outputLevelDb[c.left > c.right ? 0 : 1].store (-100.0f);
        // 0.5 s is inside the 2 s hold, so the peak and the maximum stay at -8 while the level
        // drops to the quieter channel's -20.
        runFrames (*editor, 0.5);

        EXPECT_EQ (meter.rowLevels[1].levelDb, -20.0f);
        EXPECT_EQ (meter.rowLevels[1].peakHoldDb, -8.0f);
        EXPECT_EQ (meter.maxPeakDb[1], -8.0f);
        EXPECT_EQ (meter.getSegmentState (1, 8), MeterSegmentState::peakHold);
        EXPECT_EQ (meter.getSegmentState (1, 19), MeterSegmentState::off);
        EXPECT_EQ (meter.getSegmentState (1, 20), MeterSegmentState::on);
    }
}

TEST_F (EditorTest, ATransportAlreadyPlayingResetsTheMeterOnTheFirstFrame)
{
    const auto editor = makeEditor();
    auto& meter = editor->getFullUi()->meter;
    // Set by hand, so the test can see whether the first frame clears it.
    meter.maxPeakDb[1] = -3.0f;

    processor.playing.store (true);
    editor->updateFrame (now);
    EXPECT_EQ (meter.maxPeakDb[1], -100.0f);

    // Still playing with no new start, so a value written by hand now survives later frames.
    meter.maxPeakDb[1] = -3.0f;
    runFrames (*editor, 0.1);
    EXPECT_EQ (meter.maxPeakDb[1], -3.0f);
}

TEST_F (EditorTest, TheKnobAndTheFaderFollowTheHostsAutomationWithinAFrame)
{
    const auto editor = makeEditor();
    auto& ui = *editor->getFullUi();
    editor->updateFrame (now);

    // As a host's automation arrives: the parameters change, the widgets wait for a frame.
    setParameter ("eqMix", 90.0f);
    setParameter ("outputGain", 6.0f);
    // The knob still shows its old 0 until a frame reads the parameter.
    EXPECT_EQ (ui.knob.getValue(), 0.0);
    editor->updateFrame (now + 1.0 / 60.0);

    EXPECT_EQ (ui.knob.getValue(), 90.0);
    EXPECT_NEAR (ui.outputSlider.getValue(), 6.0, 1.0e-6);
    EXPECT_EQ (parameterValue ("eqMix"), 90.0f) << "nothing sent back";

    // The knob's value arc runs on its ring (0.82919 r, r = 0.47 of the smaller side) from
    // 1.8319 rad for 4.5171 rad per 100: at 90 it ends at 5.8973 rad.
    const ColourPalette palette;
    const auto knobImage = test_support::renderComponent (ui.knob);
    // r is 0.47 of the knob's smaller side. Points on the ring lie 0.82919 r from the centre along
    // the given angle.
    const auto r = 0.47f * (float) std::min (ui.knob.getWidth(), ui.knob.getHeight());
    const auto onRing = [&] (double angle)
    {
        return test_support::pixelAt (knobImage,
                                      0.5f * (float) ui.knob.getWidth() + 0.82919f * r * (float) std::cos (angle),
                                      0.5f * (float) ui.knob.getHeight() + 0.82919f * r * (float) std::sin (angle));
    };
    // 1.8319 + 4.5171 * 0.9 = 5.8973 rad. 0.1 rad before that end the arc colour must show, 0.1
    // rad after it the track colour.
    const auto arcEnd = 1.8319 + 4.5171 * 0.9;
    EXPECT_LE (test_support::colourDistance (onRing (arcEnd - 0.1), palette.accentBlue), 3);
    EXPECT_LE (test_support::colourDistance (onRing (arcEnd + 0.1), palette.lightBlue), 3);

    // The fader's violet thumb, 32 g across (g = track length / 480), sits at +6 dB.
    const auto& fader = ui.outputSlider;
    const auto faderImage = test_support::renderComponent (ui.outputSlider);
    // 10 g right of the track centre lies within the thumb's 32 g width, so the sampled pixel
    // falls on the thumb.
    const auto thumbX = fader.getTrackCentreX() + 10.0f * fader.getTrackLength() / 480.0f;
    // Violet at the +6 dB position but not at 0 dB shows that the thumb itself moved.
    EXPECT_LE (test_support::colourDistance (test_support::pixelAt (faderImage, thumbX, (float) fader.getPositionOfValue (6.0)), palette.violet), 40);
    EXPECT_GT (test_support::colourDistance (test_support::pixelAt (faderImage, thumbX, (float) fader.getPositionOfValue (0.0)), palette.violet), 40);
}

TEST_F (EditorTest, AMixMovedByTheHostMovesTheGlow)
{
    const auto editor = makeEditor();
    auto& ui = *editor->getFullUi();
    editor->updateFrame (now);
    // Painting once at Mix 0 first means the later paint must notice the change, not start clean.
    test_support::renderComponent (ui); // painted at Mix 0 first, as a window on screen is

    setParameter ("eqMix", 120.0f);
    editor->updateFrame (now + 1.0 / 60.0);

    // Above 115: t = (120 - 115) / 10, blend 1, blue 0.4 + t^2 (0.45 - 0.3 t), violet
    // 0.13 + t^2 (0.21 - 0.14 t).
    EXPECT_NEAR (ui.getGlowBlend(), 1.0f, 1.0e-5f);
    // t = 0.5: blue is 0.4 + 0.25 * (0.45 - 0.15) = 0.475, violet is 0.13 + 0.25 * (0.21 - 0.07) =
    // 0.165.
    EXPECT_NEAR (ui.getBlueGlowOpacity(), 0.475f, 1.0e-5f);
    EXPECT_NEAR (ui.getVioletGlowOpacity(), 0.165f, 1.0e-5f);

    // What the window draws stretched: the over layer at the blend, then the blue and
    // violet glow layers at their opacities, composed here in premultiplied floats.
    test_support::renderComponent (ui);
    const auto& composite = ui.getBackgroundComposite();
    ASSERT_TRUE (composite.isValid());
    // One weight per layer, in layer order: 0 for layer 0, then the blend of 1, then the blue and
    // violet opacities.
    const float weights[] { 0.0f, 1.0f, 0.475f, 0.165f };

    // The pixels are read as PixelARGB straight from BitmapData, which holds only for ARGB images.
    ASSERT_EQ (composite.getFormat(), juce::Image::ARGB);
    const juce::Image::BitmapData compositePixels (composite, juce::Image::BitmapData::readOnly);
    std::vector<std::unique_ptr<juce::Image::BitmapData>> layerPixels;
    for (int layer = 0; layer < 4; ++layer)
    {
        ASSERT_EQ (ui.getBackgroundLayer (layer).getFormat(), juce::Image::ARGB);
        layerPixels.push_back (std::make_unique<juce::Image::BitmapData> (ui.getBackgroundLayer (layer), juce::Image::BitmapData::readOnly));
    }

    // The stored, premultiplied channels.
    const auto channels = [] (const juce::Image::BitmapData& data, int x, int y)
    {
        const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
        // These are the stored premultiplied values, not unpremultiplied, to match the
        // premultiplied compositing below.
        return std::array<float, 4> { (float) p->getRed(), (float) p->getGreen(), (float) p->getBlue(), (float) p->getAlpha() };
    };

    auto worst = 0.0f, largestGlow = 0.0f;

    for (int y = 0; y < composite.getHeight(); ++y)
    {
        for (int x = 0; x < composite.getWidth(); ++x)
        {
            std::array<float, 4> expected {};

            // Source-over in premultiplied form: out = src + dst * (1 - srcAlpha / 255), with all
            // four channels of each layer scaled by its weight first.
            for (size_t layer = 0; layer < 4; ++layer)
            {
                auto source = channels (*layerPixels[layer], x, y);
                for (auto& channel : source)
                    channel *= weights[layer];
                for (size_t i = 0; i < 4; ++i)
                    expected[i] = source[i] + expected[i] * (1.0f - source[3] / 255.0f);
            }

            const auto actual = channels (compositePixels, x, y);
            const auto plain = channels (*layerPixels[0], x, y);

            for (size_t i = 0; i < 4; ++i)
            {
                worst = std::max (worst, std::abs (actual[i] - expected[i]));
                // largestGlow measures how far the expected image departs from layer 0 alone. A
                // composite that matched only the plain background would fail here even with a
                // small worst.
                largestGlow = std::max (largestGlow, std::abs (plain[i] - expected[i]));
            }
        }
    }

    // JUCE blends in 8 bits and truncates at each of the three layers it draws.
    EXPECT_LE (worst, 4.0f);
    EXPECT_GT (largestGlow, 20.0f) << "the glow differs from the plain background";
}

TEST_F (EditorTest, LayerSizesAndHuesFollowMix)
{
    struct Case
    {
        float mix;
        float sizes[3];
        float hues[3];
    };

    // size = zero-mix size + (full-mix size - zero-mix size) * min (mix / 100, 1);
    // hue = smoothstep ((mix - 100) / 25) * the layer's shift at 125.
    const Case cases[] {
        { 0.0f, { 0.68f, 0.72f, 0.74f }, { 0.0f, 0.0f, 0.0f } },
        { 50.0f, { 0.91f, 0.94f, 0.96f }, { 0.0f, 0.0f, 0.0f } },
        { 100.0f, { 1.14f, 1.16f, 1.18f }, { 0.0f, 0.0f, 0.0f } },
        { 112.5f, { 1.14f, 1.16f, 1.18f }, { 5.0f, 11.0f, 16.0f } },
        { 125.0f, { 1.14f, 1.16f, 1.18f }, { 10.0f, 22.0f, 32.0f } },
    };

    const auto editor = makeEditor();
    const auto& layers = editor->getFullUi()->wave.layers;
    ASSERT_EQ (layers.size(), 3u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mix);
        setParameter ("eqMix", c.mix);
        // A few frames so the new Mix reaches every layer.
        runFrames (*editor, 0.05);

        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_NEAR (layers[i].size, c.sizes[i], 0.0006f);
            EXPECT_NEAR (layers[i].hueShiftDegrees, c.hues[i], 0.11f);
        }
    }
}

TEST_F (EditorTest, CutsDriveMorphFillAndMorphGain)
{
    const auto editor = makeEditor();
    const auto& wave = editor->getFullUi()->wave;

    // No cuts: every layer at its base, the layer whose limit lies below its base at the limit.
    runFrames (*editor, 0.1);
    // Morph and fill base values with no cut, one per layer.
    const float noCutMorph[] { 1.06f, 0.65f, 0.46f };
    const float noCutFill[] { 0.33f, 0.16f, 0.09f };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (wave.layers[i].morph, noCutMorph[i], 0.0006f) << i;
        EXPECT_NEAR (wave.layers[i].fillOpacity, noCutFill[i], 0.0011f) << i;
    }
    EXPECT_NEAR (wave.morphGain, 1.0f, 0.0006f);

    // An 8 dB shelf cut, settled: energy 1 - e^-1.
    processor.shelfGainDb.store (-8.0f);
    runFrames (*editor, 6.0);
    // An 8 dB cut settled over 6 s gives energy 1 - e^-1, about 0.632.
    const auto energy = 1.0f - std::exp (-1.0f);
    EXPECT_NEAR (wave.layers[0].morph, 1.06f + 0.4f * energy, 0.002f);
    // 0.33 + 0.31 * sqrt (0.632) is about 0.576, above the layer's limit, so the fill stops at
    // 0.51.
    EXPECT_NEAR (wave.layers[0].fillOpacity, 0.51f, 0.0011f) << "0.33 + 0.31 * sqrt (energy) = 0.576, limited";
    EXPECT_NEAR (wave.layers[1].morph, 0.65f, 0.0006f) << "other layers' bands did not cut";
    // Morph gain rises by 0.632 / 3 * 0.21, about 0.044.
    EXPECT_NEAR (wave.morphGain, 1.0f + energy / 3.0f * 0.21f, 0.001f);

    // A harmonic band cut reaches the layer its band belongs to (band 3: layer 2).
    processor.bandGainDb[2].store (-8.0f);
    runFrames (*editor, 6.0);
    EXPECT_NEAR (wave.layers[2].morph, 0.46f + 0.49f * energy, 0.002f);
    EXPECT_NEAR (wave.layers[2].fillOpacity, 0.09f + 0.22f * std::sqrt (energy), 0.002f);
}

TEST_F (EditorTest, PitchTurnsTheLayersAndThePhasesWrap)
{
    struct Case
    {
        float pitchHz;
        float speed; // clamp (log2 (pitch / 80) / 3, -1, 1) * 0.58
    };

    // At 160 Hz: log2 (2) / 3 * 0.58 = 0.58 / 3. At 640 Hz: log2 (8) / 3 = 1, so 0.58. 5000 Hz
    // clamps to 0.58. At 10 Hz there is no pitch, so the speed is 0 rather than a negative one.
    const Case cases[] {
        { 10.0f, 0.0f }, // no pitch
        { 80.0f, 0.0f },
        { 160.0f, 0.58f / 3.0f },
        { 40.0f, -0.58f / 3.0f },
        { 640.0f, 0.58f },
        { 5000.0f, 0.58f },
    };
    const float layerFactors[] { -0.55f, -0.76f, 0.98f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pitchHz);
        const auto editor = makeEditor();
        processor.fundamentalFrequency.store (c.pitchHz);
        runFrames (*editor, 5.0); // the pitch smoother settles

        const auto before = editor->getWavePhases();
        const auto start = now;
        runFrames (*editor, 1.0);
        const auto elapsed = (float) (now - start);

        for (size_t i = 0; i < 3; ++i)
        {
            const auto expected = c.speed * layerFactors[i] * elapsed;
            auto moved = editor->getWavePhases()[i] - before[i];
            // Subtracts the whole turns nearest to (moved - expected) / 2 pi, so a wrap during the
            // measured second does not count as motion.
            moved -= juce::MathConstants<float>::twoPi * std::round ((moved - expected) / juce::MathConstants<float>::twoPi);
            EXPECT_NEAR (moved, expected, 0.002f) << "layer " << i;
            EXPECT_LE (std::abs (editor->getWavePhases()[i]), juce::MathConstants<float>::twoPi);
            // The rotation each layer draws with follows its phase.
            EXPECT_NEAR (editor->getFullUi()->wave.layers[i].rotation, editor->getWavePhases()[i], 0.0006f);
        }
    }
}

TEST_F (EditorTest, PhasesWrapWithinOneTurnEitherWay)
{
    const auto editor = makeEditor();
    processor.fundamentalFrequency.store (1000.0f); // full speed: 0.58 rad/s times each layer's factor
    runFrames (*editor, 1.0);

    // Long enough for every layer to pass a full turn in its own direction.
    auto previous = editor->getWavePhases();
    bool wrapped[3] {};
    // 25 s is 1500 frames. The slowest layer, at 0.58 * 0.55, about 0.32 rad/s, covers about 8
    // rad, more than one turn.
    for (int frame = 0; frame < 60 * 25; ++frame)
    {
        now += 1.0 / 60.0;
        editor->updateFrame (now);
        const auto phases = editor->getWavePhases();

        // The wrap keeps each phase on its own side of zero: layers 0 and 1 turn backwards.
        EXPECT_LE (phases[0], 0.0f);
        EXPECT_LE (phases[1], 0.0f);
        EXPECT_GE (phases[2], 0.0f);

        for (size_t i = 0; i < 3; ++i)
        {
            ASSERT_LE (std::abs (phases[i]), juce::MathConstants<float>::twoPi);
            const auto step = phases[i] - previous[i];
            // A normal frame moves at most 0.58 * 0.98 / 60, about 0.0095 rad, so any step above 1
            // rad must be a wrap.
            if (std::abs (step) > 1.0f)
            {
                wrapped[i] = true;
                EXPECT_NEAR (std::abs (step), juce::MathConstants<float>::twoPi, 0.05f) << "a wrap moves by one turn";
            }
        }
        previous = phases;
    }

    EXPECT_TRUE (wrapped[0] && wrapped[1] && wrapped[2]);
}

TEST_F (EditorTest, SkipsTheAnimationAfterAGapAndContinuesWithTheNextFrame)
{
    const auto editor = makeEditor();
    processor.fundamentalFrequency.store (640.0f);
    runFrames (*editor, 3.0);

    const auto before = editor->getWavePhases();
    // A 0.6 s gap between frames animates nothing.
    now += 0.6;
    editor->updateFrame (now);
    EXPECT_EQ (editor->getWavePhases(), before) << "a gap of 0.6 s animates nothing";

    now += 1.0 / 60.0;
    editor->updateFrame (now);
    // The first frame after the gap advances by one frame's worth, 0.58 * 0.98 / 60. The gap is
    // not made up.
    EXPECT_NEAR (editor->getWavePhases()[2] - before[2], 0.58f * 0.98f / 60.0f, 1.0e-4f);

    const auto same = editor->getWavePhases();
    // A zero time step animates nothing either.
    editor->updateFrame (now); // no time passed
    EXPECT_EQ (editor->getWavePhases(), same);

    // Skipped frames leave the samples for the next animated one.
    processor.waveformSampleRate.store (48000.0f);
    pushWaveform (std::vector<float> (800, 0.1f));
    now += 0.6;
    editor->updateFrame (now);
    // The skipped frame leaves the pushed samples ready for the next animated frame.
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 800);
    now += 1.0 / 60.0;
    editor->updateFrame (now);
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 0);
}

TEST_F (EditorTest, BandLevelsPulseTheLayerScale)
{
    const auto editor = makeEditor();
    const auto& wave = editor->getFullUi()->wave;
    setParameter ("eqMix", 100.0f);
    setBands (2000.0f, { 200.0f, 400.0f, 600.0f, 800.0f }, 4.0f);
    processor.waveformSampleRate.store (48000.0f);

    // A 100 Hz tone lies wholly below the shelf: band 0 reads 0 dB against the broadband level.
    const auto tone = sine (48000, 100.0f, 48000.0f);
    for (size_t offset = 0; offset + 800 <= tone.size(); offset += 800)
    {
        // 800 samples per 1/60 s frame is 48 kHz, so 60 chunks play the second of tone as the
        // audio thread would.
        pushWaveform (std::vector<float> (tone.begin() + (long) offset, tone.begin() + (long) offset + 800));
        runFrames (*editor, 1.0 / 60.0);
    }

    EXPECT_NEAR (editor->getBandLevelsDb()[0], 0.0f, 0.1f);
    // x = 1 at 0 dB, and at Mix 100 this gives (3 - 2) * 1 * 0.08 + 1 = 1.08.
    EXPECT_NEAR (wave.layers[0].scale, 1.08f, 0.002f) << "(3 - 2x) x (mix * 0.08 * x) + 1 at x = 1";

    // Layer 1 listens to bands 1 and 2, which lie far above the tone.
    const auto x = juce::jlimit (0.0f, 1.0f, (std::max (editor->getBandLevelsDb()[1], editor->getBandLevelsDb()[2]) + 60.0f) / 60.0f);
    EXPECT_NEAR (wave.layers[1].scale, (3.0f - 2.0f * x) * x * (0.08f * x) + 1.0f, 0.01f);

    // At Mix 0 the pulse is gone whatever the level.
    setParameter ("eqMix", 0.0f);
    runFrames (*editor, 0.1);
    EXPECT_NEAR (wave.layers[0].scale, 1.0f, 0.0006f);
}

//==============================================================================
TEST_F (EditorTest, DrainsTheWholeFifoInChunksOf4096)
{
    setBands (1000.0f, { 200.0f, 400.0f, 600.0f, 800.0f }, 2.0f);
    processor.waveformSampleRate.store (48000.0f);

    // 10 000 samples: 4096 + 4096 + 1808. With the tone ending exactly where the last chunk
    // starts, that chunk is silent; one sample more and it is not.
    for (const size_t toneLength : { (size_t) 8192, (size_t) 8193 })
    {
        SCOPED_TRACE (toneLength);
        const auto editor = makeEditor();
        auto samples = sine (10000, 300.0f, 48000.0f);
        std::fill (samples.begin() + (long) toneLength, samples.end(), 0.0f);
        pushWaveform (samples);

        // One call drains all 10 000 samples, not one chunk of them.
        editor->drainWaveformFifo();
        EXPECT_EQ (processor.waveformFifo.getNumReady(), 0);

        const auto levels = editor->getBandLevelsDb();
        const auto allSilent = std::all_of (levels.begin(), levels.end(), [] (float l)
                                            { return l == -100.0f; });
        // The levels reflect only the last chunk, so they read as silent exactly when that chunk
        // holds no tone.
        EXPECT_EQ (allSilent, toneLength == 8192);
    }
}

TEST_F (EditorTest, ReadsBothPiecesOfAWrappedFifo)
{
    setBands (1000.0f, { 200.0f, 400.0f, 600.0f, 800.0f }, 2.0f);
    processor.waveformSampleRate.store (48000.0f);
    const auto editor = makeEditor();

    // Move both positions near the end of the buffer.
    pushWaveform (std::vector<float> (95000, 0.0f));
    editor->drainWaveformFifo();

    // 1000 samples of a tone far above the low-pass before the end of the buffer, then
    // 2000 of one below it from index 0: the level differs by decibels if either is lost.
    auto samples = sine (3000, 300.0f, 48000.0f);
    const auto high = sine (1000, 5000.0f, 48000.0f);
    // The first 1000 samples become a 5000 Hz tone, the rest stay at 300 Hz.
    std::copy (high.begin(), high.end(), samples.begin());
    pushWaveform (samples);

    editor->drainWaveformFifo();
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 0);

    // The reference runs over all 3000 samples, so losing either piece moves the band level away
    // from it.
    const auto expectedBand0 = referenceRelativeDb (ReferenceBiquad::lowPass (48000.0, 1000.0, 1.0 / std::sqrt (2.0)), samples);
    EXPECT_NEAR (editor->getBandLevelsDb()[0], expectedBand0, 0.05);
}

TEST_F (EditorTest, BandFiltersMatchReferenceFiltersWithTheQFloor)
{
    const auto editor = makeEditor();
    processor.waveformSampleRate.store (48000.0f);
    const auto noise = whiteNoise (4096, 7);

    struct Case
    {
        const char* name;
        float shelfHz;
        float bandHz;
        float q;
        size_t band;
        double expected;
        // 0.01 dB unless a case sets its own, as the 20.01 Hz case does with 0.2.
        double tolerance = 0.01;
    };

    // Q 0 and Q NaN must both behave as Q 0.1. 20 Hz exactly, and 0.49 * 48000 = 23520 Hz exactly,
    // read as the -100 floor. 20.01 Hz and 23519 Hz are analysed. At 0 Hz the band reads -100.
    const Case cases[] {
        { "low-pass below the shelf", 500.0f, 1000.0f, 2.0f, 0, referenceRelativeDb (ReferenceBiquad::lowPass (48000.0, 500.0, 1.0 / std::sqrt (2.0)), noise) },
        { "band-pass", 500.0f, 1000.0f, 2.0f, 1, referenceRelativeDb (ReferenceBiquad::bandPass (48000.0, 1000.0, 2.0), noise) },
        { "Q 0 floored to 0.1", 500.0f, 1000.0f, 0.0f, 1, referenceRelativeDb (ReferenceBiquad::bandPass (48000.0, 1000.0, 0.1), noise) },
        { "Q NaN floored to 0.1", 500.0f, 1000.0f, std::numeric_limits<float>::quiet_NaN(), 1, referenceRelativeDb (ReferenceBiquad::bandPass (48000.0, 1000.0, 0.1), noise) },
        { "just above 20 Hz", 20.01f, 23519.0f, 2.0f, 0, referenceRelativeDb (ReferenceBiquad::lowPass (48000.0, 20.01, 1.0 / std::sqrt (2.0)), noise), 0.2 },
        { "just below 0.49 of the rate", 20.01f, 23519.0f, 2.0f, 1, referenceRelativeDb (ReferenceBiquad::bandPass (48000.0, 23519.0, 2.0), noise) },
        { "20 Hz exactly", 20.0f, 1000.0f, 2.0f, 0, -100.0 },
        { "0.49 of the rate exactly", 500.0f, 23520.0f, 2.0f, 1, -100.0 },
        { "0 Hz before the first block", 0.0f, 0.0f, 0.0f, 1, -100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh filter state for each case: a rate change resets the filters.
        processor.waveformSampleRate.store (44100.0f);
        editor->drainWaveformFifo();
        processor.waveformSampleRate.store (48000.0f);

        setBands (c.shelfHz, { c.bandHz, c.bandHz, c.bandHz, c.bandHz }, c.q);
        pushWaveform (noise);
        editor->drainWaveformFifo();

        EXPECT_NEAR (editor->getBandLevelsDb()[c.band], c.expected, c.tolerance);
    }
}

TEST_F (EditorTest, ATonePeaksInItsBandAndNeighboursFallAsTheBandPassResponse)
{
    const auto editor = makeEditor();
    processor.waveformSampleRate.store (48000.0f);
    const auto q = 4.0;
    setBands (1000.0f, { 200.0f, 400.0f, 600.0f, 800.0f }, (float) q);

    pushWaveform (sine (48000, 400.0f, 48000.0f));
    editor->drainWaveformFifo();

    // |H (f)| of a band-pass with unity gain at f0: 1 / sqrt (1 + Q^2 (f / f0 - f0 / f)^2),
    // and a second-order Butterworth low-pass: 1 / sqrt (1 + (f / fc)^4).
    const auto bandPassDb = [q] (double f, double f0)
    { return -10.0 * std::log10 (1.0 + q * q * std::pow (f / f0 - f0 / f, 2.0)); };
    const auto levels = editor->getBandLevelsDb();

    // The low-pass sits at the shelf, 1000 Hz. With f / fc = 0.4, 1 + 0.0256 gives about -0.11 dB.
    EXPECT_NEAR (levels[0], -10.0 * std::log10 (1.0 + std::pow (0.4, 4.0)), 0.1);
    // At 400 Hz against 200 Hz, f / f0 - f0 / f = 2 - 0.5 = 1.5. Then 1 + 16 * 2.25 = 37 and -10
    // log10 (37) is -15.7 dB.
    EXPECT_NEAR (levels[1], bandPassDb (400.0, 200.0), 0.2); // -15.7 dB
    // Band 2 is centred on the tone, so its band-pass passes it at 0 dB.
    EXPECT_NEAR (levels[2], 0.0, 0.1);
    EXPECT_NEAR (levels[3], bandPassDb (400.0, 600.0), 0.2); // -10.8 dB
    EXPECT_NEAR (levels[4], bandPassDb (400.0, 800.0), 0.2);
}

TEST_F (EditorTest, ANaNSampleCostsOneChunkNotTheRestOfTheSession)
{
    const auto editor = makeEditor();
    processor.waveformSampleRate.store (48000.0f);
    setBands (1000.0f, { 200.0f, 400.0f, 600.0f, 800.0f }, 4.0f);

    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto spoiled = sine (4096, 400.0f, 48000.0f);
        // One bad sample in the middle of a 4096-sample chunk.
        spoiled[2000] = bad;
        pushWaveform (spoiled);
        editor->drainWaveformFifo();
        // The whole chunk reads as the -100 floor, in every band.
        for (auto level : editor->getBandLevelsDb())
            EXPECT_EQ (level, -100.0f);

        pushWaveform (sine (4096, 400.0f, 48000.0f));
        editor->drainWaveformFifo();
        // The next clean chunk is measured normally, so the bad sample leaves no lasting filter
        // state.
        EXPECT_NEAR (editor->getBandLevelsDb()[2], 0.0f, 0.5f) << "measured again from the next chunk";
    }
}

TEST_F (EditorTest, ResetsTheAnalysisOnlyWhenTheRateChangesByAHertzOrMore)
{
    const auto editor = makeEditor();
    setBands (1000.0f, { 200.0f, 400.0f, 600.0f, 800.0f }, 2.0f);

    // A rate of 0 is unknown: draining analyses nothing, keeps the analysis rate at 0 and leaves
    // all 1000 samples in the FIFO.
    processor.waveformSampleRate.store (0.0f);
    pushWaveform (sine (1000, 400.0f, 48000.0f));
    editor->drainWaveformFifo();
    EXPECT_EQ (editor->getAnalysisSampleRate(), 0.0f);
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 1000) << "an unknown rate leaves the samples";

    processor.waveformSampleRate.store (48000.0f);
    editor->drainWaveformFifo();
    const auto measured = editor->getBandLevelsDb();
    EXPECT_GT (measured[2], -100.0f);

    // A change of half a hertz stays under the 1 Hz threshold: the analysis rate stays 48000 and
    // the levels are untouched.
    processor.waveformSampleRate.store (48000.5f);
    editor->drainWaveformFifo();
    EXPECT_EQ (editor->getAnalysisSampleRate(), 48000.0f);
    EXPECT_EQ (editor->getBandLevelsDb(), measured) << "nothing new to analyse, nothing reset";

    // A 3900 Hz change resets the analysis rate and every band level to -100.
    processor.waveformSampleRate.store (44100.0f);
    editor->drainWaveformFifo();
    EXPECT_EQ (editor->getAnalysisSampleRate(), 44100.0f);
    for (auto level : editor->getBandLevelsDb())
        EXPECT_EQ (level, -100.0f);
}
