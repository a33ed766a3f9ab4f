// Dynamic band: the gain rule, detection against the broadband level, gate and decay.
#include "dsp/DynamicBand.h"

#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dsp_test;

namespace
{
// These fix the per-block smoothing below. Changing blockSize changes the coefficient.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The processor's configuration of its dynamic band.
DynamicBand makeBand (int numChannels = 2)
{
    DynamicBand band;
    band.enabled = true;
    band.frequency = 5500.0f;
    band.maxCutDb = -6.0f;
    band.q = 0.5f;
    band.thresholdDb = -5.0f;
    band.ratio = 4.0f;
    band.attackMs = 1.0f;
    band.releaseMs = 10.0f;
    band.prepare (makeSpec (rate, blockSize, numChannels));
    // This is a one-pole step per block with a 10 ms time constant measured in blocks: 0.01 x
    // 48000 / 512 = 0.9375 blocks, so coef = 1 - exp (-1 / 0.9375), which is about 0.656.
    band.smoothingCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.01 * rate / blockSize)));
    return band;
}
} // namespace

TEST (DynamicBand, GainRule)
{
    struct Case
    {
        float levelDb, thresholdDb, ratio, maxCutDb, expectedDb;
    };

    // The cases follow cut = -(level - threshold) x (1 - 1 / ratio), bounded by maxCutDb. For
    // example, 0 dB against -5 dB at ratio 4 is -5 x 0.75 = -3.75 dB. At -16 dB the same level
    // would be -12 dB, so it is held at -10 dB.
    const Case cases[] = {
        { -20.0f, -5.0f, 4.0f, -6.0f, 0.0f },
        { -5.0f, -5.0f, 4.0f, -6.0f, 0.0f }, // at the threshold: not above it
        { -1.0f, -5.0f, 4.0f, -6.0f, -3.0f },
        { 0.0f, -5.0f, 4.0f, -6.0f, -3.75f },
        { 3.0f, -5.0f, 4.0f, -6.0f, -6.0f },
        { 20.0f, -5.0f, 4.0f, -6.0f, -6.0f },
        { 0.0f, -16.0f, 4.0f, -10.0f, -10.0f },
        { -12.0f, -16.0f, 4.0f, -10.0f, -3.0f },
        { 0.0f, -10.0f, 3.0f, -8.0f, -6.6666667f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (DynamicBand::targetGainDb (c.levelDb, c.thresholdDb, c.ratio, c.maxCutDb), c.expectedDb, 1.0e-5f)
            << c.levelDb << " dB against " << c.thresholdDb;
}

// The expected coefficients are the 1 ms and 10 ms values at 48 kHz from the follower tests. Both
// levels start at the follower's -100 dB silence reading.
TEST (DynamicBand, PrepareSizesAndResets)
{
    auto band = makeBand();
    EXPECT_TRUE (band.prepared);
    EXPECT_EQ (band.sampleRate, rate);
    EXPECT_EQ (band.blockSize, blockSize);
    EXPECT_EQ (band.sideChain.size(), 512u);
    EXPECT_EQ (band.detectorBuffer.size(), 512u);
    EXPECT_NEAR (band.bandFollower.attackCoef, 0.020618f, 1.0e-6f);
    EXPECT_NEAR (band.inputFollower.releaseCoef, 0.0020812f, 1.0e-7f);
    EXPECT_EQ (band.gainDb, 0.0f);
    EXPECT_EQ (band.bandLevelDb, -100.0f);
    EXPECT_EQ (band.relativeLevelDb, -100.0f);
}

TEST (DynamicBand, SteadySineAtTheCentreApproachesMinus375DbBlockByBlock)
{
    auto band = makeBand();
    // About 0.656 with the settings from makeBand.
    const double coef = band.smoothingCoef;
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int block = 1; block <= 12; ++block)
    {
        // The phase continues from the previous block's last sample, so the tone has no seam.
        // After block 1 the expected gain is -3.75 x 0.656, about -2.46 dB.
        fillSine (buffer, 5500.0, rate, 0.5, static_cast<long long> (block - 1) * blockSize);
        band.process (buffer);

        // Band and broadband levels agree, so the target is the rule's -3.75 dB from the
        // first block on, approached by the smoothing coefficient per block.
        const double expected = -3.75 * (1.0 - std::pow (1.0 - coef, block));
        EXPECT_NEAR (band.gainDb, expected, 0.05) << "block " << block;
        EXPECT_NEAR (band.relativeLevelDb, 0.0, 0.2) << "block " << block;
        // A fast attack rides the squared sine: between its mean (0.125) and peak (0.25) power.
        EXPECT_GT (band.bandLevelDb, 10.0 * std::log10 (0.125)) << "block " << block;
        EXPECT_LT (band.bandLevelDb, 10.0 * std::log10 (0.25)) << "block " << block;
    }

    // The peaking cut at its centre: the output tone is 3.75 dB down.
    const auto out = toneAmplitude (buffer.getReadPointer (1), 256, 256, 5500.0, rate);
    EXPECT_NEAR (gainToDb (out / 0.5), -3.75, 0.05);
}

// With absolute detection the -23 dB band level stays below the threshold, so the target is 0 dB.
// With relative detection the band and broadband levels match, giving 0 dB relative and the rule's
// -3.75 dB.
TEST (DynamicBand, AbsoluteDetectionComparesTheBandLevelWithTheThreshold)
{
    // A quiet tone (-23 dB power) stands out relative to the broadband level but not in
    // absolute terms against a -5 dB threshold.
    for (const auto relative : { true, false })
    {
        auto band = makeBand();
        band.relativeDetection = relative;
        juce::AudioBuffer<float> buffer (2, blockSize);

        // After 20 blocks, (1 - 0.656)^20 is negligible, so the gain has settled on its target.
        for (int block = 0; block < 20; ++block)
        {
            fillSine (buffer, 5500.0, rate, 0.1, static_cast<long long> (block) * blockSize);
            band.process (buffer);
        }

        EXPECT_NEAR (band.gainDb, relative ? -3.75f : 0.0f, 0.05f) << relative;
    }
}

TEST (DynamicBand, SilenceClosesTheGateAndTheCutDecays)
{
    auto band = makeBand();
    band.gainDb = -5.0f;
    band.relativeLevelDb = -2.0f;
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();

    // The target is 0 dB, so the gain shrinks by (1 - coef) per block: -5 dB becomes about -1.72
    // dB after one block.
    for (int block = 1; block <= 5; ++block)
    {
        band.process (buffer);
        EXPECT_NEAR (band.gainDb, -5.0 * std::pow (1.0 - band.smoothingCoef, block), 1.0e-5);
    }

    EXPECT_EQ (band.bandLevelDb, -100.0f);
    EXPECT_EQ (band.relativeLevelDb, -2.0f); // kept while the gate is closed
}

// Channel 1 is the negation of channel 0, so the mono side chain cancels to zero. The level reads
// silence and the gain takes one decay step toward 0 dB.
TEST (DynamicBand, ChannelsThatCancelGiveASilentSideChain)
{
    auto band = makeBand();
    band.gainDb = -4.0f;
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillSine (buffer, 5500.0, rate, 0.5);
    juce::FloatVectorOperations::negate (buffer.getWritePointer (1), buffer.getReadPointer (0), blockSize);

    band.process (buffer);
    EXPECT_EQ (band.bandLevelDb, -100.0f);
    EXPECT_NEAR (band.gainDb, -4.0 * (1.0 - band.smoothingCoef), 1.0e-5);
}

TEST (DynamicBand, DisabledBandDoesNotDetectButStillFiltersWithTheDecayingGain)
{
    auto band = makeBand();
    band.enabled = false;
    band.gainDb = -6.0f;
    // The starting values show that disabled processing leaves both followers and the band level
    // exactly as they were.
    band.smoothingCoef = 0.0f; // hold the gain to measure the filter
    band.bandFollower.envelope = 0.01f;
    band.bandLevelDb = -20.0f;

    juce::AudioBuffer<float> buffer (2, 4800);
    fillSine (buffer, 5500.0, rate, 0.5);
    band.process (buffer);

    EXPECT_EQ (band.bandFollower.envelope, 0.01f);
    EXPECT_EQ (band.inputFollower.envelope, 0.0f);
    EXPECT_EQ (band.bandLevelDb, -20.0f);
    EXPECT_EQ (band.gainDb, -6.0f);
    // The second half of 4800 samples is exactly 275 periods of 5500 Hz, which skips the filter's
    // start-up and makes the measurement exact.
    EXPECT_NEAR (gainToDb (toneAmplitude (buffer.getReadPointer (0), 2400, 2400, 5500.0, rate) / 0.5), -6.0, 0.05);

    // A quarter of the way from -6 dB toward 0 dB gives -6 + 6 x 0.25 = -4.5 dB.
    band.smoothingCoef = 0.25f;
    band.process (buffer);
    EXPECT_NEAR (band.gainDb, -4.5f, 1.0e-6f);
}

// With zero samples, the target still comes from the preset envelopes: equal levels give 0 dB
// relative, so the target is -3.75 dB. One step gives -2 + (-1.75 x 0.656), about -3.15 dB.
TEST (DynamicBand, EmptyBlockStillMovesTheGainOnce)
{
    auto band = makeBand();
    band.gainDb = -2.0f;
    band.inputFollower.envelope = 0.1f; // gate open
    band.bandFollower.envelope = 0.1f;  // relative level 0: target -3.75 dB
    juce::AudioBuffer<float> empty (2, 0);
    band.process (empty);
    EXPECT_NEAR (band.gainDb, -2.0 + (-3.75 + 2.0) * band.smoothingCoef, 1.0e-5);
    EXPECT_NEAR (band.relativeLevelDb, 0.0f, 1.0e-5f);
}

// The 1000-sample block exceeds the 512 prepared. After growth, one block of a centre tone moves
// the gain to about -2.46 dB, past -1 dB.
TEST (DynamicBand, LongerBlockThanPreparedGrowsTheVectors)
{
    auto band = makeBand();
    juce::AudioBuffer<float> buffer (1, 1000);
    fillSine (buffer, 5500.0, rate, 0.5);
    band.process (buffer);
    EXPECT_EQ (band.sideChain.size(), 1000u);
    EXPECT_EQ (band.detectorBuffer.size(), 1000u);
    EXPECT_LT (band.gainDb, -1.0f);
}
