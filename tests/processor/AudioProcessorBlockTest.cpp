// Lifecycle and block processing of the processor, driven in-process.
#include "ProcessorTestSupport.h"

#include "AllocationCounter.h"
#include "dsp/LoudnessCompensation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace processor_test;

namespace
{
// Reads a meter or parameter atomic without ordering. The tests read these on the same thread that
// just ran processBlock.
float relaxed (const std::atomic<float>& value) { return value.load (std::memory_order_relaxed); }

// Every follower envelope and smoothed gain of the chain: what decays towards zero in silence.
std::vector<float> decayingChainValues (const AudioProcessor& processor)
{
    // The order fixes the index printed on failure below: six dynamic-band and shelf values first,
    // then three per harmonic band, then two per suppressor band.
    std::vector<float> values { processor.dynamicBand.bandFollower.envelope,
                                processor.dynamicBand.inputFollower.envelope,
                                processor.dynamicBand.gainDb,
                                processor.harmonicEq.shelfBandFollower.envelope,
                                processor.harmonicEq.shelfInputFollower.envelope,
                                processor.harmonicEq.shelfGainDb };

    for (const auto& band : processor.harmonicEq.bands)
        values.insert (values.end(), { band.bandFollower.envelope, band.inputFollower.envelope, band.gainDb });

    for (const auto& band : processor.resonanceSuppressor.bands)
        values.insert (values.end(), { band.bandFollower.envelope, band.gainDb });

    return values;
}

// This is one step of a one-pole glide with a 100 ms time constant, advanced once per block. At 48
// kHz and 512 samples, the block rate is 93.75 Hz and the coefficient is 1 − exp(−1 / 9.375) ≈
// 0.1012, so a glide from 200 towards 150 lands near 194.94 Hz.
float expectedGlideStep (float from, float towards, double sampleRate, int blockSize)
{
    const auto blockRate = sampleRate / blockSize;
    const auto coefficient = 1.0 - std::exp (-1.0 / (100.0 * 0.001 * blockRate));
    return (float) (from + (towards - from) * coefficient);
}
} // namespace

TEST (AudioProcessorLifecycle, DecimationAndAnalysisRateFollowTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        int factor;
    };

    // The expected factor is the smallest power of two that brings the rate to at most 48 kHz. For
    // example, 48 001 needs 2, 176 400 / 2 = 88 200 still needs 4, and 384 000 / 8 = 48 000
    // exactly.
    const Case cases[] = {
        { 44100.0, 1 },
        { 48000.0, 1 },
        { 48001.0, 2 },
        { 50000.0, 2 },
        { 64000.0, 2 },
        { 88200.0, 2 },
        { 96000.0, 2 },
        { 176400.0, 4 },
        { 192000.0, 4 },
        { 384000.0, 8 },
    };

    AudioProcessor processor;
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.sampleRate);
        prepare (processor, testCase.sampleRate, 512);
        EXPECT_EQ (processor.decimationFactor, testCase.factor);
        // The size is ceil(512 / factor) + 1. At factor 2 that is 257, and at factor 8 it is 65.
        EXPECT_EQ (processor.decimatedBuffer.size(), (size_t) ((512 + testCase.factor - 1) / testCase.factor + 1));
    }
}

TEST (AudioProcessorLifecycle, MeterBallisticsAndStartValuesAfterPrepare)
{
    AudioProcessor processor;
    prepare (processor, 48000.0, 480);

    // At 48 kHz with 480-sample blocks, the attack coefficient is exp(−200 × 480 / 48000) =
    // exp(−2). The release coefficient is exp(−1.25 × 480 / 48000), the same constants used by the
    // meter tests below.
    EXPECT_NEAR (processor.meterAttackCoef, std::exp (-2.0), 1.0e-6);
    EXPECT_NEAR (processor.meterReleaseCoef, std::exp (-0.0125), 1.0e-6);
    EXPECT_EQ (processor.makeupGain, 1.0f);
    EXPECT_EQ (processor.harmonicEq.fundamentalFrequency, 200.0f);
    EXPECT_EQ (relaxed (processor.shelfQ), 1.0f);
    EXPECT_EQ (processor.waveformSampleRate.load(), 48000.0f);
    ASSERT_NE (processor.pitchWorker, nullptr);

    auto* worker = processor.pitchWorker.get();
    prepare (processor, 96000.0, 256);
    // Comparing the raw pointer shows that a second prepare at another rate reuses the worker
    // object.
    EXPECT_EQ (processor.pitchWorker.get(), worker) << "the worker is created once and restarted";
}

TEST (AudioProcessorLifecycle, UnusableSampleRatesKeepAudioFlowing)
{
    // The rates cover zero, negative, vanishingly small, huge, NaN and infinite values, and every
    // one must leave finite coefficients.
    for (const auto rate : { 0.0, -48000.0, 1.0e-300, 1.0e300, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        AudioProcessor processor;
        setParameter (processor, "eqMix", 100.0f);
        prepare (processor, rate, 512);

        EXPECT_TRUE (std::isfinite (processor.meterAttackCoef));
        EXPECT_TRUE (std::isfinite (processor.meterReleaseCoef));
        ASSERT_NE (processor.pitchWorker, nullptr);
        EXPECT_FALSE (processor.pitchWorker->isThreadRunning()) << "no tracking at an unusable rate";
        // At an unusable rate the waveform view reports 44.1 kHz, the same as before any prepare.
        EXPECT_EQ (processor.waveformSampleRate.load(), 44100.0f);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (3);
        for (int block = 0; block < 5; ++block)
        {
            fillWithNoise (buffer, random, 0.5f);
            processor.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
        }
        // The input is noise of amplitude 0.5, so a peak above 0.1 shows the signal is neither
        // muted nor zeroed.
        EXPECT_GT (buffer.getMagnitude (0, 512), 0.1f) << "audio keeps flowing";
        // Then a usable rate brings the chain back.
        prepare (processor, 48000.0, 512);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 512)));
    }
}

TEST (AudioProcessorLifecycle, ZeroMaximumBlockThenRealBlocksDoesNotHang)
{
    AudioProcessor processor;
    setParameter (processor, "eqMix", 100.0f);
    // Preparing with a maximum block of zero and then sending 256-sample blocks feeds blocks
    // larger than the prepared maximum.
    prepare (processor, 48000.0, 0);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (5);
    for (int block = 0; block < 4; ++block)
    {
        fillWithNoise (buffer, random, 0.3f);
        processor.processBlock (buffer, midi);
    }
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 256)));
}

TEST (AudioProcessorLifecycle, StartValuesBeforeTheFirstPrepare)
{
    AudioProcessor processor;
    EXPECT_EQ (processor.pitchWorker, nullptr) << "no thread before the first prepare";
    EXPECT_EQ (processor.decimationFactor, 1);
    EXPECT_EQ (processor.makeupGain, 1.0f);
    EXPECT_EQ (processor.waveformSampleRate.load(), 44100.0f);
    // The waveform buffer and its FIFO both hold 96 000 samples from construction, before any
    // prepare.
    EXPECT_EQ (processor.waveformBuffer.size(), 96000u);
    EXPECT_EQ (processor.waveformFifo.getTotalSize(), 96000);
    EXPECT_EQ (relaxed (processor.shelfQ), 1.0f);
    EXPECT_EQ (relaxed (processor.inputLevelDb[1]), -100.0f);

    EXPECT_TRUE (processor.lowCut.enabled);
    EXPECT_EQ (processor.lowCut.slopeDbPerOctave, 12);
    EXPECT_FALSE (processor.dynamicBand.enabled);
    EXPECT_EQ (processor.dynamicBand.frequency, 6000.0f);
    EXPECT_EQ (processor.harmonicEq.fundamentalFrequency, 200.0f);

    // The construction-time depths and Qs of the four harmonic bands are checked in index order.
    const float maxCuts[] = { -4.0f, -10.0f, -8.0f, -4.0f };
    const float qs[] = { 2.0f, 3.0f, 3.0f, 3.0f };
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ (processor.harmonicEq.bands[k].maxCutDb, maxCuts[k]);
        EXPECT_EQ (processor.harmonicEq.bands[k].q, qs[k]);
    }
}

TEST (AudioProcessorLifecycle, PreparedModuleSettings)
{
    AudioProcessor processor;
    prepare (processor, 48000.0, 512);
    // Prepare changes the constructor's settings: the low cut goes from 12 to 24 dB per octave,
    // and the dynamic band is enabled and moved from 6000 to 5500 Hz.
    EXPECT_EQ (processor.lowCut.slopeDbPerOctave, 24);
    EXPECT_EQ (processor.lowCut.frequency, 60.0f);
    EXPECT_TRUE (processor.dynamicBand.enabled);
    EXPECT_EQ (processor.dynamicBand.frequency, 5500.0f);
    EXPECT_EQ (processor.dynamicBand.q, 0.5f);
    EXPECT_EQ (processor.dynamicBand.thresholdDb, -5.0f);
    EXPECT_EQ (processor.dynamicBand.attackMs, 1.0f);
    EXPECT_EQ (processor.dynamicBand.releaseMs, 10.0f);
    EXPECT_EQ (processor.resonanceSuppressor.bands.size(), 6u);
    // The dry buffer and the waveform scratch are sized to the prepared block of 512.
    EXPECT_EQ (processor.dryBuffer.getNumSamples(), 512);
    EXPECT_EQ (processor.waveformScratch.size(), 512u);
}

class AudioProcessorBlock : public testing::Test
{
protected:
    void SetUp() override
    {
        // The play head is attached before prepare. Tests drive transport starts by flipping
        // playHead.isPlaying between blocks.
        processor.setPlayHead (&playHead);
        prepare (processor, sampleRate, blockSize);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        processor.processBlock (buffer, midi);
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    TestPlayHead playHead;
    AudioProcessor processor;
    juce::MidiBuffer midi;
    juce::Random random { 11 };
};

TEST_F (AudioProcessorBlock, BypassPassesInputUnchangedAndFreezesMeters)
{
    setParameter (processor, "eqMix", 100.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillWithNoise (buffer, random, 0.5f);
    process (buffer);
    // The meter readings are captured after one ordinary block, so the bypassed block can be shown
    // to leave them untouched.
    const float inputLevel = relaxed (processor.inputLevelDb[0]);
    const float outputLevel = relaxed (processor.outputLevelDb[1]);

    // setParameter takes plain values here: 1 for bypass, 100 for eqMix, dB for outputGain.
    setParameter (processor, "bypass", 1.0f);
    playHead.isPlaying = true;
    fillWithNoise (buffer, random, 0.9f);
    // A copy of the input is kept so the bypassed output can be compared sample for sample with
    // exact equality.
    juce::AudioBuffer<float> input (buffer);
    process (buffer);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), input.getSample (channel, i));

    EXPECT_EQ (relaxed (processor.inputLevelDb[0]), inputLevel);
    EXPECT_EQ (relaxed (processor.outputLevelDb[1]), outputLevel);
    EXPECT_TRUE (processor.bypassed.load());
    EXPECT_TRUE (processor.playing.load());
    // While bypassed, the reported fundamental is 0 and all five cut gains read 0 dB.
    EXPECT_EQ (relaxed (processor.fundamentalFrequency), 0.0f);
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ (processor.getCutGainDb (index), 0.0f);
}

TEST_F (AudioProcessorBlock, MixZeroAppliesOnlyTheOutputGainAndFreezesTheChain)
{
    struct Case
    {
        float outputGainDb;
        double expectedFactor;
    };

    // Each factor is 10^(dB / 20): −12 dB gives 0.251189 and +12 dB gives 3.98107. This test sets
    // no eqMix, so it runs at the processor's default mix.
    for (const auto& testCase : { Case { -12.0f, 0.251189 }, Case { 0.0f, 1.0 }, Case { 12.0f, 3.98107 } })
    {
        SCOPED_TRACE (testCase.outputGainDb);
        setParameter (processor, "outputGain", testCase.outputGainDb);
        const auto fundamentalBefore = processor.harmonicEq.fundamentalFrequency;

        juce::AudioBuffer<float> buffer (2, blockSize);
        fillWithNoise (buffer, random, 0.2f);
        juce::AudioBuffer<float> input (buffer);
        process (buffer);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR (buffer.getSample (channel, i), input.getSample (channel, i) * testCase.expectedFactor, 2.0e-6);

        // The harmonic EQ's fundamental does not move, which shows the chain did not run this
        // block.
        EXPECT_EQ (processor.harmonicEq.fundamentalFrequency, fundamentalBefore);
        EXPECT_EQ (relaxed (processor.fundamentalFrequency), 0.0f);
        // The output meter still updates at this mix.
        EXPECT_GT (relaxed (processor.outputLevelDb[0]), -100.0f);
    }
}

TEST_F (AudioProcessorBlock, MixFiftyIsHalfDryHalfProcessed)
{
    // Quiet white noise sits under every detector's gate and has no resonance,
    // so no stage cuts and the make-up gain stays 1 at any mix: the wet signal of
    // a processor at Mix 100 is then exactly the wet half of one at Mix 50.
    AudioProcessor fullyWet;
    fullyWet.setPlayHead (&playHead);
    prepare (fullyWet, sampleRate, blockSize);
    setParameter (fullyWet, "eqMix", 100.0f);
    setParameter (processor, "eqMix", 50.0f);

    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> dry (2, blockSize);
        // An amplitude of 3e-4 is about −70 dBFS, the level the comment above relies on to stay
        // under every gate.
        fillWithNoise (dry, random, 3.0e-4f);
        juce::AudioBuffer<float> half (dry), wet (dry);
        process (half);
        fullyWet.processBlock (wet, midi);

        ASSERT_NEAR (processor.makeupGain, 1.0f, 1.0e-6f);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR (half.getSample (channel, i), 0.5f * dry.getSample (channel, i) + 0.5f * wet.getSample (channel, i), 1.0e-7f);
    }
}

TEST_F (AudioProcessorBlock, ShelfDepthFollowsMixAboveOneHundred)
{
    struct Case
    {
        float mix, maxCutDb, thresholdDb;
    };

    // Above a mix of 100, the shelf depth goes linearly from −8 dB at 100 to −24 dB at 125, which
    // is −0.64 dB per point, so 112.5 gives −16. The threshold goes from −10 to −24, −0.56 per
    // point, so 112.5 gives −17. A mix of 50 keeps the values at 100.
    for (const auto& testCase : { Case { 100.0f, -8.0f, -10.0f }, Case { 112.5f, -16.0f, -17.0f }, Case { 125.0f, -24.0f, -24.0f }, Case { 50.0f, -8.0f, -10.0f } })
    {
        SCOPED_TRACE (testCase.mix);
        setParameter (processor, "eqMix", testCase.mix);
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillWithNoise (buffer, random, 0.1f);
        process (buffer);
        EXPECT_NEAR (processor.harmonicEq.shelfMaxCutDb, testCase.maxCutDb, 1.0e-4f);
        EXPECT_NEAR (processor.harmonicEq.shelfThresholdDb, testCase.thresholdDb, 1.0e-4f);
    }
}

TEST_F (AudioProcessorBlock, TransportStartResetsTheChain)
{
    setParameter (processor, "eqMix", 100.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int block = 0; block < 60; ++block)
    {
        fillWithNoise (buffer, random, 0.3f);
        process (buffer);
    }
    // After 60 blocks with the transport stopped, the fundamental has glided from 200 to below
    // 160, on its way to 150.
    EXPECT_LT (processor.harmonicEq.fundamentalFrequency, 160.0f) << "the fundamental has glided towards its rest";

    playHead.isPlaying = true;
    fillWithNoise (buffer, random, 0.3f);
    process (buffer);

    // The start block began from 200 Hz and took one glide step towards 150 Hz.
    EXPECT_NEAR (processor.harmonicEq.fundamentalFrequency, expectedGlideStep (200.0f, 150.0f, sampleRate, blockSize), 0.01f);
    EXPECT_TRUE (processor.wasPlaying);

    // A second playing block does not reset again.
    const auto afterFirst = processor.harmonicEq.fundamentalFrequency;
    process (buffer);
    // The second playing block continues from the first block's value, so this checks that no
    // second reset occurs.
    EXPECT_NEAR (processor.harmonicEq.fundamentalFrequency, expectedGlideStep (afterFirst, 150.0f, sampleRate, blockSize), 0.01f);
}

TEST_F (AudioProcessorBlock, DecimatedFeedCarriesAPartialSumAcrossBlocks)
{
    // Re-preparing at 96 kHz sets the decimation factor to 2.
    prepare (processor, 96000.0, 512);
    setParameter (processor, "eqMix", 100.0f);
    playHead.isPlaying = true;

    // An odd length of 511 leaves 255 complete pairs. The last sample, index 510, is carried over
    // in decimationSum with a count of 1.
    juce::AudioBuffer<float> first (2, 511);
    fillWithNoise (first, random, 0.5f);
    juce::AudioBuffer<float> input (first);
    process (first);

    // The decimated feed averages the two channels before averaging each pair of samples.
    auto mono = [&input] (int i)
    { return (input.getSample (0, i) + input.getSample (1, i)) * 0.5f; };

    for (int k = 0; k < 255; ++k)
        ASSERT_NEAR (processor.decimatedBuffer[(size_t) k], (mono (2 * k) + mono (2 * k + 1)) * 0.5f, 1.0e-6f);
    EXPECT_EQ (processor.decimationCount, 1);
    EXPECT_NEAR (processor.decimationSum, mono (510), 1.0e-6f);

    juce::AudioBuffer<float> second (2, 512);
    fillWithNoise (second, random, 0.5f);
    const auto firstOfSecond = (second.getSample (0, 0) + second.getSample (1, 0)) * 0.5f;
    process (second);
    // The first decimated sample of the next block pairs the carried sample 510 with sample 0 of
    // the new block.
    EXPECT_NEAR (processor.decimatedBuffer[0], (mono (510) + firstOfSecond) * 0.5f, 1.0e-6f);
}

TEST_F (AudioProcessorBlock, MonoInputFillsBothMeterSlots)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout change must be accepted before the re-prepare, so the processor sees one channel
    // from the start.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    prepare (processor, sampleRate, blockSize);
    setParameter (processor, "eqMix", 100.0f);

    juce::AudioBuffer<float> buffer (1, blockSize);
    for (int block = 0; block < 3; ++block)
    {
        fillWithNoise (buffer, random, 0.4f);
        process (buffer);
        // With one channel, the second meter slot mirrors the first exactly.
        EXPECT_EQ (relaxed (processor.inputLevelDb[0]), relaxed (processor.inputLevelDb[1]));
        EXPECT_EQ (relaxed (processor.outputLevelDb[0]), relaxed (processor.outputLevelDb[1]));
        // Noise at 0.4 sits near −8 dBFS at its peak, so −20 dB shows the meter really rose.
        EXPECT_GT (relaxed (processor.inputLevelDb[0]), -20.0f);
    }
}

TEST_F (AudioProcessorBlock, EachMeterSlotShowsItsOwnChannel)
{
    // One loud channel and one silent one, on both paths: the silent slot stays at the
    // floor and the loud one rises by one attack step from rest, to
    // peak x (1 - exp (-200 x 512 / 48000)).
    struct Case
    {
        float mix;
        int loudChannel;
    };

    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.0f, 1 }, Case { 100.0f, 0 }, Case { 100.0f, 1 } })
    {
        SCOPED_TRACE (testing::Message() << "Mix " << c.mix << ", loud channel " << c.loudChannel);
        AudioProcessor fresh;
        prepare (fresh, sampleRate, blockSize);
        setParameter (fresh, "eqMix", c.mix);

        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        // A sine at 0.05 rad per sample is about 382 Hz at 48 kHz. It goes only into the loud
        // channel, and the other channel stays exactly zero.
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c.loudChannel, i, 0.8f * std::sin (0.05f * (float) i));
        const auto inputPeak = buffer.getMagnitude (c.loudChannel, 0, blockSize);

        fresh.processBlock (buffer, midi);

        const auto silent = 1 - c.loudChannel;
        // The attack step is 1 − exp(−200 × 512 / 48000) ≈ 0.8816, so a fresh meter reads about
        // 1.1 dB below the block peak.
        const auto attackStep = 1.0 - std::exp (-200.0 * blockSize / sampleRate);
        EXPECT_NEAR (relaxed (fresh.inputLevelDb[c.loudChannel]), 20.0 * std::log10 (inputPeak * attackStep), 1.0e-3);
        // The silent slot sits exactly at the −100 dB floor.
        EXPECT_EQ (relaxed (fresh.inputLevelDb[silent]), -100.0f);
        EXPECT_NEAR (relaxed (fresh.outputLevelDb[c.loudChannel]), 20.0 * std::log10 (buffer.getMagnitude (c.loudChannel, 0, blockSize) * attackStep), 1.0e-3);
        EXPECT_GT (relaxed (fresh.outputLevelDb[c.loudChannel]), -30.0f);
        EXPECT_EQ (relaxed (fresh.outputLevelDb[silent]), -100.0f);
    }
}

TEST_F (AudioProcessorBlock, SilenceAfterLoudNoiseLeavesNoSubnormalStateInTheChain)
{
    // Envelopes and gains decay geometrically in silence; without flushing they would sink
    // into subnormal numbers and stick there, slowing every sample's arithmetic.
    setParameter (processor, "eqMix", 100.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int block = 0; block < 100; ++block)
    {
        fillWithNoise (buffer, random, 1.0f);
        process (buffer);
    }

    // This precondition checks that the noise charged the follower well above any subnormal range
    // before the silence starts.
    ASSERT_GT (processor.harmonicEq.bands[0].inputFollower.envelope, 0.01f);
    // 5 × 48000 / 512 = 468.75, which truncates to 468 blocks.
    const auto fiveSeconds = (int) (5.0 * sampleRate / blockSize);

    for (int block = 0; block < fiveSeconds; ++block)
    {
        buffer.clear();
        process (buffer);

        const auto values = decayingChainValues (processor);
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_NE (std::fpclassify (values[i]), FP_SUBNORMAL) << "value " << i << " after " << block << " blocks of silence";
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NE (std::fpclassify (buffer.getSample (channel, i)), FP_SUBNORMAL);
    }

    // Flushing stops a follower once its decrement underflows, at a normal value far below
    // anything it reports (-100 dB from 1e-5 down).
    EXPECT_LT (processor.harmonicEq.bands[0].inputFollower.envelope, 1.0e-30f);
    // The dynamic band's follower must also have reached the same flushed floor.
    EXPECT_LT (processor.dynamicBand.inputFollower.envelope, 1.0e-30f);
}

TEST_F (AudioProcessorBlock, NonFiniteMeterEnvelopesRecoverAtTheNextFiniteBlock)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    // An infinity on the left channel and a NaN on the right, both at sample 10, can poison the
    // peak envelopes.
    buffer.setSample (0, 10, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 10, std::numeric_limits<float>::quiet_NaN());
    process (buffer);

    fillWithNoise (buffer, random, 0.5f);
    // One block of finite noise at 0.5 must be enough for the envelopes to recover.
    process (buffer);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_TRUE (std::isfinite (processor.inputPeakEnvelope[channel]));
        EXPECT_GT (relaxed (processor.inputLevelDb[channel]), -10.0f);
        // Noise at 0.5 peaks near −6 dBFS, and one attack step lowers that slightly, so the
        // reading falls between −10 and 0 dB.
        EXPECT_LT (relaxed (processor.inputLevelDb[channel]), 0.0f);
    }
}

TEST_F (AudioProcessorBlock, MeterDecaysDuringSilence)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillWithNoise (buffer, random, 0.5f);
    process (buffer);
    const auto envelope = processor.inputPeakEnvelope[0];

    buffer.clear();
    process (buffer);
    // In silence, one block multiplies the envelope by exp(−1.25 × 512 / 48000) ≈ 0.98676.
    EXPECT_NEAR (processor.inputPeakEnvelope[0], envelope * std::exp (-1.25 * blockSize / sampleRate), 1.0e-6);
}

TEST_F (AudioProcessorBlock, WaveformSamplesOnlyWhileAnEditorIsOpen)
{
    setParameter (processor, "eqMix", 100.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillWithNoise (buffer, random, 0.3f);
    process (buffer);
    // With no editor open, the FIFO stays empty.
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 0);

    // Setting the count directly stands in for an open editor, with no editor object created.
    processor.openEditorCount = 1;
    process (buffer);
    // One block with an editor open pushes exactly blockSize samples.
    EXPECT_EQ (processor.waveformFifo.getNumReady(), blockSize);

    setParameter (processor, "eqMix", 0.0f);
    process (buffer);
    // The count stays at 512 because a mix of 0 adds none.
    EXPECT_EQ (processor.waveformFifo.getNumReady(), blockSize) << "Mix 0 pushes nothing";
}

TEST_F (AudioProcessorBlock, NoAllocationOnTheAudioThread)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto editors : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, editors " + juce::String (editors));
            prepare (processor, rate, blockSize);
            processor.openEditorCount = editors;
            // A mix of 110 is above 100, so the shelf-depth scaling path also runs.
            setParameter (processor, "eqMix", 110.0f);

            juce::AudioBuffer<float> buffer (2, blockSize);
            double phase = 0.0;
            std::size_t allocations = 0;

            for (int block = 0; block < 1000; ++block)
            {
                // The transport is stopped for the first six blocks of every 300. This puts
                // transport starts at blocks 6, 306, 606 and 906 inside the counted calls.
                playHead.isPlaying = (block % 300) > 5;
                fillWithHarmonicTone (buffer, phase, 220.0, rate, random);
                // The counter covers only the process call. Filling the buffer happens before it
                // and is not counted.
                const testing_support::ScopedAllocationCounter counter;
                process (buffer);
                allocations += counter.getCount();
            }

            EXPECT_EQ (allocations, 0u);
            // With an editor, 1000 blocks push far more than the 96 000-sample FIFO holds.
            // Draining it lets the next pass start empty.
            while (processor.waveformFifo.getNumReady() > 0)
                processor.waveformFifo.finishedRead (processor.waveformFifo.getNumReady());
        }
    }
}

TEST_F (AudioProcessorBlock, LoudnessCompensationFollowsTheRateOfEachPrepare)
{
    // The processor keeps the compensation's evaluation points between blocks; after a
    // new rate they must be the new rate's, as a fresh evaluation at that rate gives.
    setParameter (processor, "eqMix", 100.0f);
    playHead.isPlaying = true;

    for (const auto rate : { 44100.0, 96000.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        prepare (processor, rate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        double phase = 0.0;

        for (int block = 0; block < 40; ++block)
        {
            fillWithHarmonicTone (buffer, phase, 220.0, rate, random);
            process (buffer);
        }

        // This is a fresh evaluation at the current rate from the chain's current state, to be
        // compared exactly with the value the processor kept.
        const auto expected = LoudnessCompensation::computeGainDb (processor.harmonicEq, processor.resonanceSuppressor, rate, 1.0f);
        EXPECT_GT (std::abs (expected), 0.01f); // the tone is being cut
        // Exact float equality requires the kept value to have been computed with the same rate
        // and the same inputs.
        EXPECT_EQ (processor.loudnessCompensationDb, expected);
    }
}

TEST_F (AudioProcessorBlock, TheFundamentalFollowsAPlayedTone)
{
    // End to end: decimated feed, worker thread, pitch read-back and the glide.
    prepare (processor, 96000.0, blockSize);
    setParameter (processor, "eqMix", 100.0f);
    playHead.isPlaying = true;

    juce::AudioBuffer<float> buffer (2, blockSize);
    double phase = 0.0;
    // The loop gives up after 20 s of wall time, and the final expectation then reports the last
    // fundamental.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    auto settledBlocks = 0;

    while (settledBlocks < 50 && std::chrono::steady_clock::now() < deadline)
    {
        fillWithHarmonicTone (buffer, phase, 220.0, 96000.0, random);
        process (buffer);
        const auto fundamental = relaxed (processor.fundamentalFrequency);
        // The counter resets on any block more than 2 Hz away from 220, so 50 consecutive close
        // blocks are needed.
        settledBlocks = std::abs (fundamental - 220.0f) < 2.0f ? settledBlocks + 1 : 0;
        // Pace the stream at a few times real time so the worker keeps up.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_EQ (settledBlocks, 50) << "fundamental " << relaxed (processor.fundamentalFrequency);
    // Band 1 follows the fundamental at twice its frequency, and the shelf follows at ten times.
    EXPECT_NEAR (relaxed (processor.bandFrequency[1]), 2.0f * relaxed (processor.fundamentalFrequency), 1.0e-3f);
    EXPECT_NEAR (relaxed (processor.shelfFrequency), 10.0f * relaxed (processor.fundamentalFrequency), 1.0e-2f);
}

TEST_F (AudioProcessorBlock, OutputGainScalesTheProcessedSignalExactly)
{
    // Two identical processors but for the output gain: it comes after the chain and
    // feeds nothing back, so the outputs differ by exactly the gain factor.
    AudioProcessor quieter;
    quieter.setPlayHead (&playHead);
    prepare (quieter, sampleRate, blockSize);
    setParameter (quieter, "eqMix", 80.0f);
    setParameter (quieter, "outputGain", -12.0f);
    setParameter (processor, "eqMix", 80.0f);

    for (int block = 0; block < 10; ++block)
    {
        juce::AudioBuffer<float> reference (2, blockSize);
        fillWithNoise (reference, random, 0.4f);
        juce::AudioBuffer<float> scaled (reference);
        process (reference);
        quieter.processBlock (scaled, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR (scaled.getSample (channel, i), reference.getSample (channel, i) * 0.251189f, 1.0e-6f);
    }
}

TEST_F (AudioProcessorBlock, BandCutOffsetLowersTheMakeupGainThatTheBlockRampsTo)
{
    // Worked example: the four harmonic bands at their deepest cuts, -4, -10, -8 and -4 dB,
    // at mix 1 take (0.4 x 4 + 0.3 x 10 + 0.2 x 8 + 0.1 x 4) x 0.2 = 1.32 dB off the loudness
    // compensation. Smoothing times too long to move a float hold the cuts and the fundamental
    // where the test puts them.
    const float deepestCuts[] = { -4.0f, -10.0f, -8.0f, -4.0f };
    const auto bandCutOffsetDb = (0.4f * 4.0f + 0.3f * 10.0f + 0.2f * 8.0f + 0.1f * 4.0f) * 0.2f;
    ASSERT_NEAR (bandCutOffsetDb, 1.32f, 1.0e-6f);

    // Two processors alike but for the make-up gain each block starts from: the wet signal
    // is the same, so their outputs differ by the ratio of the two ramps.
    AudioProcessor other;
    other.setPlayHead (&playHead);
    prepare (other, sampleRate, blockSize);

    for (auto* p : { &processor, &other })
    {
        setParameter (*p, "eqMix", 100.0f);
        // A time constant of 1e30 ms makes each per-block step round to nothing in float, so the
        // cuts and the fundamental stay where they were set.
        p->harmonicEq.gainSmoothingMs = 1.0e30f;
        p->harmonicEq.pitchGlideMs = 1.0e30f;
        for (size_t k = 0; k < 4; ++k)
            p->harmonicEq.bands[k].gainDb = deepestCuts[k];
    }

    const auto startGain = 1.0f;
    const auto otherStartGain = 0.5f;
    ASSERT_EQ (processor.makeupGain, startGain);
    // Only the starting make-up gain differs: 1 here against 0.5 in the other processor.
    other.makeupGain = otherStartGain;

    juce::AudioBuffer<float> buffer (2, blockSize);
    fillWithNoise (buffer, random, 0.3f);
    juce::AudioBuffer<float> otherBuffer (buffer);
    process (buffer);
    other.processBlock (otherBuffer, midi);

    for (size_t k = 0; k < 4; ++k)
        ASSERT_EQ (processor.harmonicEq.bands[k].gainDb, deepestCuts[k]);

    EXPECT_NEAR (processor.bandCutOffsetDb, 1.32f, 1.0e-5f);
    const auto compensationDb = LoudnessCompensation::computeGainDb (processor.harmonicEq, processor.resonanceSuppressor, sampleRate, 1.0f);
    EXPECT_EQ (processor.loudnessCompensationDb, compensationDb);
    // The target is 10^((compensation − 1.32) / 20). Both processors must reach it by the end of
    // the block, whatever gain they started from.
    const auto target = std::pow (10.0, (compensationDb - 1.32) / 20.0);
    EXPECT_NEAR (processor.makeupGain, target, 1.0e-5);
    EXPECT_NEAR (other.makeupGain, target, 1.0e-5);

    // Sample i is scaled by start + i (target - start) / n: the next block begins at the target.
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // At i = 0 the ramp is the start gain. At i = 511 it is 511/512 of the way to the
            // target, and the next block starts at the target itself.
            const auto ramp = startGain + i * (target - startGain) / blockSize;
            const auto otherRamp = otherStartGain + i * (target - otherStartGain) / blockSize;
            // The wet signal is identical in both processors, so scaling one output by the ratio
            // of the two ramps must reproduce the other.
            ASSERT_NEAR (buffer.getSample (channel, i), otherBuffer.getSample (channel, i) * ramp / otherRamp, 2.0e-6) << channel << ", " << i;
        }
    }
}

TEST_F (AudioProcessorBlock, MixZeroWhilePlayingDoesNotRestartTheChain)
{
    setParameter (processor, "eqMix", 100.0f);
    playHead.isPlaying = true;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int block = 0; block < 30; ++block)
    {
        fillWithNoise (buffer, random, 0.3f);
        process (buffer);
    }
    const auto fundamental = processor.harmonicEq.fundamentalFrequency;
    // This precondition checks that the glide has moved well away from the 200 Hz reset value, so
    // a reset would be visible.
    ASSERT_LT (fundamental, 160.0f);

    setParameter (processor, "eqMix", 0.0f);
    process (buffer);
    EXPECT_EQ (processor.harmonicEq.fundamentalFrequency, fundamental) << "Mix 0 freezes the chain";
    EXPECT_EQ (relaxed (processor.fundamentalFrequency), 0.0f);
    // The band frequency keeps the last chain block's value, while the reported fundamental drops
    // to 0.
    EXPECT_NEAR (relaxed (processor.bandFrequency[0]), fundamental, 1.0e-3f) << "frequencies keep the last chain block's";

    setParameter (processor, "eqMix", 100.0f);
    process (buffer);
    // The glide step starts from the frozen value rather than from 200. This shows that the mix-0
    // block did not count as a stop followed by a restart of the transport.
    EXPECT_NEAR (processor.harmonicEq.fundamentalFrequency, expectedGlideStep (fundamental, 150.0f, sampleRate, blockSize), 0.01f)
        << "raising Mix while the transport plays resumes without a reset";
}

TEST_F (AudioProcessorBlock, ReleaseThenProcessStartsFromClearedStates)
{
    // Noise with a resonance on the suppressor's middle band (3 kHz x 4^0.4), so that every
    // module holds state of its own when the host stops.
    setParameter (processor, "eqMix", 100.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int block = 0; block < 30; ++block)
    {
        fillWithNoise (buffer, random, 0.3f);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.addSample (channel, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 5223.3 * (block * blockSize + i) / sampleRate));
        process (buffer);
    }

    // These preconditions check that both the suppressor's middle band and the dynamic band are
    // actively cutting before the release.
    ASSERT_LT (processor.resonanceSuppressor.bands[2].gainDb, -1.0f);
    ASSERT_LT (processor.dynamicBand.gainDb, -0.1f);
    processor.releaseResources();

    // Every module back at its reset state: from here on the processor runs exactly like one
    // just prepared, given the make-up gain that a release keeps.
    AudioProcessor fresh;
    fresh.setPlayHead (&playHead);
    prepare (fresh, sampleRate, blockSize);
    setParameter (fresh, "eqMix", 100.0f);
    // A release keeps the make-up gain, so the fresh processor is given the same value in order to
    // match sample for sample.
    fresh.makeupGain = processor.makeupGain;

    for (int block = 0; block < 5; ++block)
    {
        fillWithNoise (buffer, random, 0.3f);
        juce::AudioBuffer<float> freshBuffer (buffer);
        process (buffer);
        fresh.processBlock (freshBuffer, midi);

        if (block == 0)
        {
            // The fundamental restarts from 200 Hz after the release, just as it does after a
            // fresh prepare.
            EXPECT_NEAR (processor.harmonicEq.fundamentalFrequency, expectedGlideStep (200.0f, 150.0f, sampleRate, blockSize), 0.01f);
        }

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), freshBuffer.getSample (channel, i)) << "block " << block << ", " << channel << ", " << i;
    }

    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, blockSize)));
    // The output is still real audio, not silence that would match trivially.
    EXPECT_GT (buffer.getMagnitude (0, blockSize), 0.05f);
}

TEST_F (AudioProcessorBlock, BypassedEntryPointLeavesAudioAndMetersAlone)
{
    setParameter (processor, "eqMix", 100.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillWithNoise (buffer, random, 0.5f);
    process (buffer);
    const auto outputLevel = relaxed (processor.outputLevelDb[0]);
    // After one ordinary block the fundamental is nonzero, so the zero after the bypassed call
    // shows that the call reset it.
    ASSERT_NE (relaxed (processor.fundamentalFrequency), 0.0f);

    fillWithNoise (buffer, random, 0.5f);
    juce::AudioBuffer<float> input (buffer);
    // This is the entry point a host calls when it bypasses the plug-in itself, as opposed to
    // setting the bypass parameter.
    processor.processBlockBypassed (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), input.getSample (channel, i));
    EXPECT_TRUE (processor.bypassed.load());
    EXPECT_EQ (relaxed (processor.fundamentalFrequency), 0.0f);
    // The output meter keeps its previous value exactly.
    EXPECT_EQ (relaxed (processor.outputLevelDb[0]), outputLevel);
}
