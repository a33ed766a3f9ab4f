// Harmonic EQ: the fundamental's glide, band and shelf placement, cuts, decay, skips.
#include "dsp/HarmonicEq.h"

#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace dsp_test;

namespace
{
// Builds an EQ and prepares it once with the given rate, block size and channel count; the tests
// then change its public state directly before calling process.
HarmonicEq makeEq (double rate, int blockSize = 512, int numChannels = 2)
{
    HarmonicEq eq;
    eq.prepare (makeSpec (rate, blockSize, numChannels));
    return eq;
}

// One-pole smoothing step per block with a 100 ms time constant, measured in blocks as 0.1 * rate
// / blockSize. At 48 kHz and 512 samples that is 9.375 blocks, so c = 1 - exp (-1 / 9.375), about
// 0.1012.
double glideCoefficient (double rate, int blockSize)
{
    return 1.0 - std::exp (-1.0 / (0.1 * rate / blockSize));
}

double gainCoefficient (double rate, int blockSize)
{
    return 1.0 - std::exp (-1.0 / (0.01 * rate / blockSize));
}

// Magnitude in dB of the audio cookbook's second-order low shelf, worked out in double.
double lowShelfDb (double rate, double corner, double q, double gainDb, double frequency)
{
    // A is the square root of the linear gain, so 10^(dB/40).
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w0 = twoPi * corner / rate;
    const auto cosW0 = std::cos (w0);
    const auto beta = std::sin (w0) * std::sqrt (a) / q; // 2 sqrt (A) alpha, alpha = sin w0 / 2Q
    // z1 is e^(-jw) at the probe frequency, so the polynomials below are evaluated in z^-1. The a0
    // normalisation cancels in the ratio and is left out.
    const std::complex<double> z1 = std::polar (1.0, -twoPi * frequency / rate);
    const auto z2 = z1 * z1;

    const auto numerator = a * ((a + 1.0) - (a - 1.0) * cosW0 + beta)
                           + 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW0) * z1
                           + a * ((a + 1.0) - (a - 1.0) * cosW0 - beta) * z2;
    const auto denominator = ((a + 1.0) + (a - 1.0) * cosW0 + beta)
                             - 2.0 * ((a - 1.0) + (a + 1.0) * cosW0) * z1
                             + ((a + 1.0) + (a - 1.0) * cosW0 - beta) * z2;
    return gainToDb (std::abs (numerator / denominator));
}
} // namespace

// Default construction only: no prepare, so only the table values and the starting fundamental are
// checked.
TEST (HarmonicEq, ConstructionAppliesTheBandTable)
{
    const HarmonicEq eq;
    const float maxCuts[] = { -4.0f, -10.0f, -8.0f, -4.0f };
    const float qs[] = { 2.0f, 3.0f, 3.0f, 3.0f };
    const float thresholds[] = { -10.0f, -16.0f, -16.0f, -16.0f };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (eq.bands[i].enabled);
        EXPECT_EQ (eq.bands[i].maxCutDb, maxCuts[i]);
        EXPECT_EQ (eq.bands[i].q, qs[i]);
        EXPECT_EQ (eq.bands[i].thresholdDb, thresholds[i]);
        EXPECT_EQ (eq.bands[i].ratio, 4.0f);
        EXPECT_EQ (eq.bands[i].attackMs, 1.0f);
        EXPECT_EQ (eq.bands[i].releaseMs, 30.0f);
    }

    EXPECT_FALSE (eq.prepared);
    EXPECT_EQ (eq.fundamentalFrequency, 200.0f);
}

// Each block size gets its own prepared EQ, because both coefficients and the side-chain size come
// from the maximum block passed to prepare.
TEST (HarmonicEq, PrepareComputesPerBlockCoefficientsFromTheMaximumBlock)
{
    for (const auto blockSize : { 64, 512, 1024 })
    {
        const auto eq = makeEq (48000.0, blockSize);
        EXPECT_NEAR (eq.pitchCoef, glideCoefficient (48000.0, blockSize), 1.0e-6) << blockSize;
        EXPECT_NEAR (eq.gainCoef, gainCoefficient (48000.0, blockSize), 1.0e-6) << blockSize;
        EXPECT_EQ (eq.sideChain.size(), static_cast<size_t> (blockSize));
    }
}

// A cleared buffer reports no pitch, so the glide target is the 150 Hz rest value.
TEST (HarmonicEq, WithoutPitchTheFundamentalGlidesFrom200TowardsRest150)
{
    auto eq = makeEq (48000.0);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    struct Step
    {
        int blocks;
        float expectedHz;
    };

    // 150 + 50 (1 - c)^k with c = 1 - exp (-1 / 9.375), worked out separately.
    const Step steps[] = { { 1, 194.94f }, { 5, 179.33f }, { 10, 167.21f } };
    // Counts blocks already processed, so each step continues the same glide instead of restarting
    // it.
    int done = 0;

    for (const auto& step : steps)
    {
        for (; done < step.blocks; ++done)
            eq.process (buffer);

        // With one block: 150 + 50 * 0.8988 = 194.94 Hz.
        EXPECT_NEAR (eq.fundamentalFrequency, step.expectedHz, 0.01f) << step.blocks;

        // Band i sits on harmonic i + 1, and the tolerance grows with the harmonic number.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (eq.bands[i].frequency, step.expectedHz * static_cast<float> (i + 1), 0.01f * static_cast<float> (i + 1));
    }

    // After 310 blocks the remaining 50 * 0.8988^310 Hz is negligible.
    for (int block = 0; block < 300; ++block)
        eq.process (buffer);

    EXPECT_NEAR (eq.fundamentalFrequency, 150.0f, 1.0e-3f);
    EXPECT_NEAR (eq.bands[3].frequency, 600.0f, 4.0e-3f);
}

TEST (HarmonicEq, ConfidenceAndPitchLimitsDecideWhetherAPitchCounts)
{
    struct Case
    {
        float confidence, pitchHz, targetHz;
    };

    // A pitch counts only if confidence is above 0.5 and the pitch is above 20 Hz, both strictly.
    // Otherwise the target stays at 150 Hz.
    const Case cases[] = {
        { 0.0f, 220.0f, 150.0f },
        { 0.5f, 220.0f, 150.0f }, // exactly 0.5: no pitch
        { 0.51f, 20.0f, 150.0f }, // exactly 20 Hz: no pitch
        { 0.51f, 220.0f, 220.0f },
        { 1.0f, 20.01f, 20.01f },
    };

    const auto c = glideCoefficient (48000.0, 512);

    for (const auto& testCase : cases)
    {
        // A fresh EQ per case, so each glide starts from 200 Hz.
        auto eq = makeEq (48000.0);
        eq.pitchConfidence = testCase.confidence;
        eq.detectedPitch = testCase.pitchHz;
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        eq.process (buffer);
        // One block moves the fundamental by c of the way: a 220 Hz target gives 200 + 20 *
        // 0.1012, about 202.02 Hz.
        EXPECT_NEAR (eq.fundamentalFrequency, 200.0 + (testCase.targetHz - 200.0) * c, 1.0e-3)
            << testCase.confidence << ", " << testCase.pitchHz;
    }
}

TEST (HarmonicEq, ToneAtABandCentreDrivesThatBandToItsMaximumCut)
{
    const float maxCuts[] = { -4.0f, -10.0f, -8.0f, -4.0f };

    for (size_t index = 0; index < 4; ++index)
    {
        auto eq = makeEq (48000.0);
        eq.fundamentalFrequency = 150.0f; // the rest value: with no pitch it stays put
        const auto centre = 150.0 * static_cast<double> (index + 1);
        juce::AudioBuffer<float> buffer (2, 512);

        // Forty blocks, about 0.43 s, let detection and the 10 ms gain smoothing settle. The start
        // sample block * 512 keeps the sine continuous across blocks.
        for (int block = 0; block < 40; ++block)
        {
            fillSine (buffer, centre, 48000.0, 0.5, static_cast<long long> (block) * 512);
            eq.process (buffer);
        }

        EXPECT_FLOAT_EQ (eq.bands[index].frequency, static_cast<float> (centre));
        // A tone right on the band centre measures about 0 dB in relativeLevelDb, and the gain is
        // pinned at the band's maximum cut.
        EXPECT_NEAR (eq.bands[index].relativeLevelDb, 0.0f, 0.5f) << index;
        EXPECT_NEAR (eq.bands[index].gainDb, maxCuts[index], 0.01f) << index;
        // The peaking section's response at its centre is the band's gain.
        const auto magnitude = eq.bands[index].filter.state->getMagnitudeForFrequency (centre, 48000.0);
        EXPECT_NEAR (gainToDb (magnitude), maxCuts[index], 0.01) << index;
    }
}

TEST (HarmonicEq, ShelfSitsAtTheTenthHarmonic)
{
    // A low tone stands as loud in the low-passed side chain as in the broadband one:
    // detection 0 dB against -10 dB at ratio 3 asks for -6.67 dB.
    auto eq = makeEq (48000.0);
    // With the fundamental at 150 Hz the shelf corner is ten times it, 1500 Hz.
    eq.fundamentalFrequency = 150.0f;
    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 40; ++block)
    {
        // 100 Hz lies well below the 1500 Hz corner.
        fillSine (buffer, 100.0, 48000.0, 0.5, static_cast<long long> (block) * 512);
        eq.process (buffer);
    }

    // 10 dB over the threshold at ratio 3 leaves 10 / 3 dB above it, so the cut is 10 - 3.33 =
    // 6.67 dB.
    EXPECT_NEAR (eq.shelfGainDb, -6.6667f, 0.02f);

    // A second-order low shelf passes half its gain (in dB) at its corner and all of it
    // far below, so the corner is located by the response.
    const auto& coefficients = *eq.shelfFilter.state;
    EXPECT_NEAR (gainToDb (coefficients.getMagnitudeForFrequency (1500.0, 48000.0)), eq.shelfGainDb / 2.0, 0.01);
    EXPECT_NEAR (gainToDb (coefficients.getMagnitudeForFrequency (5.0, 48000.0)), eq.shelfGainDb, 0.02);
    // Far above the corner a low shelf is flat, so about 0 dB.
    EXPECT_NEAR (gainToDb (coefficients.getMagnitudeForFrequency (20000.0, 48000.0)), 0.0, 0.05);

    // The shelf's Q of 0.45 sets how gradually it turns between the two: a Q off by 0.01
    // moves these points by 0.05 dB.
    for (const auto frequency : { 375.0, 750.0, 3000.0, 6000.0 })
        EXPECT_NEAR (gainToDb (coefficients.getMagnitudeForFrequency (frequency, 48000.0)),
                     lowShelfDb (48000.0, 1500.0, 0.45, eq.shelfGainDb, frequency),
                     0.005)
            << frequency << " Hz";
}

TEST (HarmonicEq, ShelfAboveTheLimitIsSkippedWithItsGainFrozen)
{
    // At 44.1 kHz a pitch of 2000 Hz puts the shelf at 20 kHz, above 19845 Hz. Bands feed
    // on the unfiltered input and run before the shelf, so once the shelf is skipped the
    // output equals that of an EQ without a shelf.
    const double rate = 44100.0;
    // Both EQs get the same pitch and input each block, so their fundamentals glide identically.
    auto withShelf = makeEq (rate);
    auto withoutShelf = makeEq (rate);
    withoutShelf.shelfEnabled = false;

    // A fixed seed makes the run repeatable. b is always a copy of a, so both EQs see identical
    // samples.
    juce::Random random (11);
    juce::AudioBuffer<float> a (2, 512), b (2, 512);
    int skippedBlocks = 0;
    float frozenGain = 0.0f;

    for (int block = 0; block < 120; ++block)
    {
        for (auto* eq : { &withShelf, &withoutShelf })
        {
            eq->pitchConfidence = 0.9f;
            eq->detectedPitch = 2000.0f;
        }

        fillNoise (a, random, 0.3f);
        // Plus a low tone, so the shelf has something to cut before it is skipped.
        for (int i = 0; i < 512; ++i)
            for (int channel = 0; channel < 2; ++channel)
                a.addSample (channel, i, static_cast<float> (0.5 * std::sin (twoPi * 120.0 * (block * 512 + i) / rate)));

        b.makeCopyOf (a);
        const auto gainBefore = withShelf.shelfGainDb;
        withShelf.process (a);
        withoutShelf.process (b);

        // Mirrors the 0.45 * rate limit. At 44.1 kHz the glide takes 8.61 blocks per time
        // constant, so the fundamental passes 1984.5 Hz after about 41 blocks.
        if (10.0f * withShelf.fundamentalFrequency > 0.45f * static_cast<float> (rate))
        {
            ++skippedBlocks;
            EXPECT_EQ (withShelf.shelfGainDb, gainBefore);
            EXPECT_TRUE (bitIdentical (a, b)) << "block " << block;
            frozenGain = withShelf.shelfGainDb;
        }
        else
        {
            // Before the crossing the shelf still shapes the output, so the two results must
            // differ.
            EXPECT_FALSE (bitIdentical (a, b)) << "block " << block;
        }
    }

    EXPECT_GT (skippedBlocks, 30);
    // The frozen value still holds a cut built up from the 120 Hz tone.
    EXPECT_LT (frozenGain, -1.0f);
    // The bands keep tracking, because four times about 2000 Hz is still below the limit.
    EXPECT_NEAR (withShelf.bands[3].frequency, 4.0f * withShelf.fundamentalFrequency, 0.01f);
}

// With the fundamental at 8 Hz the harmonics are 8, 16, 24 and 32 Hz. The first two are raised to
// 20 Hz.
TEST (HarmonicEq, HarmonicsBelow20HzSitAt20HzAndTheShelfIsSkipped)
{
    auto eq = makeEq (48000.0);
    eq.fundamentalFrequency = 8.0f;
    eq.pitchCoef = 0.0f; // hold f0 below reach of the glide's targets
    eq.shelfGainDb = -3.0f;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    eq.process (buffer);

    const float expected[] = { 20.0f, 20.0f, 24.0f, 32.0f };

    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (eq.bands[i].frequency, expected[i]) << i;

    // The shelf gain is left exactly at -3 dB instead of decaying as silence would otherwise make
    // it, which shows that the shelf step did not run.
    EXPECT_EQ (eq.shelfGainDb, -3.0f);
}

TEST (HarmonicEq, BandAboveTheLimitSitsAtTheLimit)
{
    // Harmonic 4 of 6000 Hz is 24 kHz, clamped to 0.45 * 44100 = 19845 Hz. Band 0 is below the
    // limit and is untouched.
    auto eq = makeEq (44100.0);
    eq.fundamentalFrequency = 6000.0f;
    eq.pitchCoef = 0.0f;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    eq.process (buffer);
    EXPECT_FLOAT_EQ (eq.bands[0].frequency, 6000.0f);
    EXPECT_FLOAT_EQ (eq.bands[3].frequency, 19845.0f);
}

// In silence the target gain is 0 dB, so each block multiplies every gain by (1 - c), about 0.344.
TEST (HarmonicEq, SilenceLetsEveryGainDecayTowardsZero)
{
    auto eq = makeEq (48000.0);
    const float start[] = { -4.0f, -10.0f, -8.0f, -4.0f };

    for (size_t i = 0; i < 4; ++i)
        eq.bands[i].gainDb = start[i];

    eq.shelfGainDb = -6.0f;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    const auto c = gainCoefficient (48000.0, 512);

    for (int block = 1; block <= 6; ++block)
    {
        eq.process (buffer);
        // After k blocks the factor is (1 - c)^k. By block 6 it is about 0.0017.
        const auto factor = std::pow (1.0 - c, block);

        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (eq.bands[i].gainDb, start[i] * factor, 1.0e-4) << i;

        EXPECT_NEAR (eq.shelfGainDb, -6.0 * factor, 1.0e-4);
    }

    for (int block = 0; block < 40; ++block)
        eq.process (buffer);

    // Forty-six blocks in all leave the gains far below 1e-6 dB.
    for (const auto& band : eq.bands)
        EXPECT_NEAR (band.gainDb, 0.0f, 1.0e-6f);
}

// Disabled bands still smooth their gains but filter nothing, so the output matches the input to
// the bit.
TEST (HarmonicEq, DisabledBandsLeaveTheAudioBitIdenticalWhileTheirGainsDecay)
{
    auto eq = makeEq (48000.0);

    for (auto& band : eq.bands)
    {
        band.enabled = false;
        band.gainDb = -5.0f;
    }

    eq.shelfEnabled = false;
    juce::Random random (5);
    juce::AudioBuffer<float> buffer (2, 512);
    const auto c = gainCoefficient (48000.0, 512);

    for (int block = 1; block <= 4; ++block)
    {
        fillNoise (buffer, random, 0.5f);
        // Copy taken before processing, so the output can be compared with the exact input.
        const juce::AudioBuffer<float> input (buffer);
        eq.process (buffer);
        EXPECT_TRUE (bitIdentical (buffer, input)) << block;

        for (const auto& band : eq.bands)
            EXPECT_NEAR (band.gainDb, -5.0 * std::pow (1.0 - c, block), 1.0e-4);
    }

    // A disabled band carries a unity section.
    EXPECT_NEAR (eq.bands[1].filter.state->getMagnitudeForFrequency (300.0, 48000.0), 1.0, 1.0e-6);
}

// A zero-length buffer still runs one smoothing step. The step uses the coefficient from the
// 512-sample prepare, not one from the empty block.
TEST (HarmonicEq, EmptyBlockStillMovesEveryGainOnce)
{
    auto eq = makeEq (48000.0);
    eq.bands[0].gainDb = -2.0f;
    eq.shelfGainDb = -2.0f;
    juce::AudioBuffer<float> empty (2, 0);
    eq.process (empty);
    const auto c = gainCoefficient (48000.0, 512);
    EXPECT_NEAR (eq.bands[0].gainDb, -2.0 * (1.0 - c), 1.0e-5);
    EXPECT_NEAR (eq.shelfGainDb, -2.0 * (1.0 - c), 1.0e-5);
}

// reset puts the fundamental back to 200 Hz, clears the gains and floors band levels at -100 dB.
// The pitch inputs are left as they were.
TEST (HarmonicEq, ResetReturnsTheFundamentalTo200AndClearsGains)
{
    auto eq = makeEq (48000.0);
    eq.fundamentalFrequency = 320.0f;
    eq.bands[2].gainDb = -3.0f;
    eq.bands[2].bandLevelDb = -12.0f;
    eq.shelfGainDb = -4.0f;
    eq.detectedPitch = 300.0f;
    eq.pitchConfidence = 0.8f;
    eq.reset();
    EXPECT_EQ (eq.fundamentalFrequency, 200.0f);
    EXPECT_EQ (eq.bands[2].gainDb, 0.0f);
    EXPECT_EQ (eq.bands[2].bandLevelDb, -100.0f);
    EXPECT_EQ (eq.shelfGainDb, 0.0f);
    EXPECT_EQ (eq.detectedPitch, 300.0f);
    EXPECT_EQ (eq.pitchConfidence, 0.8f);
}
