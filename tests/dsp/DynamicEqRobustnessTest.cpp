// Low cut, dynamic band and harmonic EQ together: unusable sample rates and the
// allocation-free audio path.
#include "dsp/DynamicBand.h"
#include "dsp/HarmonicEq.h"
#include "dsp/LowCutFilter.h"

#include "AllocationCounter.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dsp_test;

namespace
{
// Rejects NaN and infinities. A buffer with no samples passes.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

struct Chain
{
    LowCutFilter lowCut;
    DynamicBand dynamicBand;
    HarmonicEq harmonicEq;

    // Each module's parameters are set before its prepare call, so prepare works from the chain's
    // settings.
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        lowCut.frequency = 60.0f;
        lowCut.slopeDbPerOctave = 24;
        lowCut.prepare (spec);
        dynamicBand.enabled = true;
        dynamicBand.frequency = 5500.0f;
        dynamicBand.q = 0.5f;
        dynamicBand.thresholdDb = -5.0f;
        dynamicBand.attackMs = 1.0f;
        dynamicBand.releaseMs = 10.0f;
        dynamicBand.prepare (spec);
        harmonicEq.prepare (spec);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        lowCut.process (buffer);
        dynamicBand.process (buffer);
        harmonicEq.process (buffer);
    }
};
} // namespace

TEST (DynamicEqModules, UnusableSampleRateLeavesEveryModuleUnpreparedAndAudioUnchanged)
{
    // The rates are zero, negative, vanishingly small, enormous, NaN and infinity. Each module
    // must refuse them and pass audio through bit for bit.
    const double rates[] = { 0.0, -48000.0, 1.0e-300, 1.0e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
    juce::Random random (1);

    for (const auto rate : rates)
    {
        Chain chain;
        chain.prepare (makeSpec (rate, 512, 2));
        EXPECT_FALSE (chain.lowCut.prepared) << rate;
        EXPECT_FALSE (chain.dynamicBand.prepared) << rate;
        EXPECT_FALSE (chain.harmonicEq.prepared) << rate;

        for (int block = 0; block < 3; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            fillNoise (buffer, random, 0.5f);
            const juce::AudioBuffer<float> input (buffer);
            chain.process (buffer);
            EXPECT_TRUE (bitIdentical (buffer, input)) << rate;
        }

        // Fields the processor sets directly must not bring the modules back to life
        // at that rate either.
        chain.lowCut.prepared = true;
        chain.dynamicBand.prepared = true;
        chain.harmonicEq.prepared = true;
        // This round starts from fresh noise so that it cannot match only because the previous
        // output did.
        juce::AudioBuffer<float> buffer (2, 512);
        fillNoise (buffer, random, 0.5f);
        const juce::AudioBuffer<float> input (buffer);
        chain.process (buffer);
        EXPECT_TRUE (bitIdentical (buffer, input)) << rate;

        // A unity band section written at that rate stays finite.
        chain.harmonicEq.updateBandFilter (0);
        // The magnitude is evaluated at 48 kHz, not at the unusable rate. A non-finite coefficient
        // would make it NaN, which fails the comparison.
        EXPECT_NEAR (chain.harmonicEq.bands[0].filter.state->getMagnitudeForFrequency (100.0, 48000.0), 1.0, 1.0e-9);
    }
}

// The second prepare must clear the failed state from the first. The output must differ from the
// input, proving at least one stage is really filtering again.
TEST (DynamicEqModules, PreparingAgainAtAUsableRateRecovers)
{
    Chain chain;
    chain.prepare (makeSpec (0.0, 512, 2));
    chain.prepare (makeSpec (48000.0, 512, 2));
    EXPECT_TRUE (chain.lowCut.prepared && chain.dynamicBand.prepared && chain.harmonicEq.prepared);

    juce::Random random (2);
    juce::AudioBuffer<float> buffer (2, 512);
    fillNoise (buffer, random, 0.5f);
    const juce::AudioBuffer<float> input (buffer);
    chain.process (buffer);
    EXPECT_TRUE (allFinite (buffer));
    EXPECT_FALSE (bitIdentical (buffer, input));
}

TEST (DynamicEqModules, VeryLowRatesStayFinite)
{
    // 0.45 x rate below 20 Hz: the dynamic band counts as disabled, the shelf is skipped
    // and the bands carry unity sections.
    for (const auto rate : { 40.0, 43.0 })
    {
        // 0.45 x 40 = 18 Hz and 0.45 x 43 = 19.35 Hz, both below 20 Hz.
        Chain chain;
        chain.prepare (makeSpec (rate, 64, 2));
        juce::Random random (9);
        juce::AudioBuffer<float> buffer (2, 64);
        fillNoise (buffer, random, 0.5f);
        chain.process (buffer);
        EXPECT_TRUE (allFinite (buffer)) << rate;
    }
}

TEST (DynamicEqModules, ProcessDoesNotAllocateForBlocksUpToThePreparedSize)
{
    for (const auto numChannels : { 1, 2 })
    {
        Chain chain;
        chain.prepare (makeSpec (48000.0, 512, numChannels));
        chain.harmonicEq.pitchConfidence = 0.9f;
        chain.harmonicEq.detectedPitch = 220.0f;

        juce::Random random (4);
        // All buffers are allocated and filled before the counter exists, so only processing is
        // counted. Their sizes, including 0 and 333, are all within the prepared 512.
        juce::AudioBuffer<float> buffers[] = { juce::AudioBuffer<float> (numChannels, 512),
                                               juce::AudioBuffer<float> (numChannels, 64),
                                               juce::AudioBuffer<float> (numChannels, 1),
                                               juce::AudioBuffer<float> (numChannels, 0),
                                               juce::AudioBuffer<float> (numChannels, 333) };

        for (auto& buffer : buffers)
            fillNoise (buffer, random, 0.5f);

        // Disabled stages and switched slopes take other paths through the same code.
        // The counter sees malloc too: JUCE's filters reallocate their state with it.
        const testing_support::ScopedAllocationCounter counter;

        // Round 0 runs with everything enabled. Round 1 disables the dynamic band, round 2
        // disables harmonic band 2, and round 3 switches the slope to 12 with both stages back on.
        for (int round = 0; round < 4; ++round)
        {
            chain.dynamicBand.enabled = round != 1;
            chain.harmonicEq.bands[2].enabled = round != 2;
            chain.lowCut.slopeDbPerOctave = round == 3 ? 12 : 24;

            for (auto& buffer : buffers)
                chain.process (buffer);
        }

        EXPECT_EQ (counter.getCount(), 0u) << numChannels << " channels";
    }
}
