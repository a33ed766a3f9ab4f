// Resonance suppressor: band layout, chunk coefficients, the cut rule, detection of a
// resonance against its neighbours, chunking and the allocation-free audio path.
#include "dsp/ResonanceSuppressor.h"

#include "AllocationCounter.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace dsp_test;

namespace
{
// Each call builds and prepares a fresh suppressor, so no test shares filter, envelope or gain
// state with another; the defaults are 48 kHz, 512-sample blocks and two channels.
ResonanceSuppressor makeSuppressor (double rate = 48000.0, int maxBlock = 512, int numChannels = 2)
{
    ResonanceSuppressor suppressor;
    suppressor.prepare (makeSpec (rate, maxBlock, numChannels));
    return suppressor;
}

// A tone plus quiet white noise (about -60 dB), continuing from `firstSample`.
void fillToneOverNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, double frequency, double amplitude, long long firstSample)
{
    // Noise is written first and the tone added on top. The same juce::Random is passed on each
    // call, so consecutive blocks get fresh noise rather than a repeat.
    fillNoise (buffer, random, 0.001f);

    // The phase uses the absolute sample index firstSample + i at a fixed 48000 Hz. Consecutive
    // blocks therefore join without a phase jump, and the frequency is only right for 48 kHz
    // suppressors.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.addSample (channel, i, static_cast<float> (amplitude * std::sin (twoPi * frequency * static_cast<double> (firstSample + i) / 48000.0)));
}

// Runs a block through the suppressor as the processor does: consecutive chunks of at
// most maxChunkSize from sample 0. Returns the number of chunks.
int processInChunks (ResonanceSuppressor& suppressor, juce::AudioBuffer<float>& buffer)
{
    int chunks = 0;

    // The chunks <= numSamples bound stops the loop if a chunk length ever failed to advance
    // start. Example: 1000 samples with maxChunkSize 512 give lengths 512 and 488, so 2 chunks.
    for (int start = 0; start < buffer.getNumSamples() && chunks <= buffer.getNumSamples();)
    {
        const auto length = std::min (suppressor.maxChunkSize, buffer.getNumSamples() - start);
        suppressor.process (buffer, start, length);
        start += length;
        ++chunks;
    }

    return chunks;
}
} // namespace

TEST (ResonanceSuppressor, PrepareLaysOutSixBandsFourTenthsOfAnOctaveApart)
{
    const auto suppressor = makeSuppressor();
    ASSERT_EQ (suppressor.bands.size(), 6u);

    // Each centre is 3000 x 2^(0.4 k) for k = 0..5, so five steps of 0.4 octave reach exactly two
    // octaves, 12000 Hz.
    const float centres[] = { 3000.0f, 3958.5f, 5223.3f, 6892.2f, 9094.3f, 12000.0f };

    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (suppressor.bands[i].frequency, centres[i], 0.06f) << i;
        EXPECT_EQ (suppressor.bands[i].gainDb, 0.0f);
        EXPECT_EQ (suppressor.bands[i].levelDb, -100.0f);
        EXPECT_EQ (suppressor.bandLevelsDb[i], -100.0f);
        EXPECT_EQ (suppressor.targetGainsDb[i], 0.0f);
    }

    EXPECT_TRUE (suppressor.active);
    EXPECT_TRUE (suppressor.enabled);
    EXPECT_EQ (suppressor.q, 10.0f);
    EXPECT_EQ (suppressor.thresholdDb, 8.0f);
    EXPECT_EQ (suppressor.maxChunkSize, 512);
    EXPECT_EQ (suppressor.sideChain.size(), 512u);

    // At 22.05 kHz the top band is held at 0.45 x rate; the others fit.
    const auto low = makeSuppressor (22050.0);

    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (low.bands[i].frequency, centres[i], 0.06f) << i;

    // 0.45 x 22050 = 9922.5 Hz, which is below 12000, so the top band is held there. Band 4 at
    // 9094.3 Hz is already below that limit and keeps its place.
    EXPECT_FLOAT_EQ (low.bands[5].frequency, 9922.5f);
}

TEST (ResonanceSuppressor, ChunkCoefficientsFollowThePreparedChunkSize)
{
    const auto suppressor = makeSuppressor (48000.0, 512);
    // 93.75 chunks per second: 1 - exp (-1 / 0.09375) and 1 - exp (-1 / 28.125).
    EXPECT_NEAR (suppressor.attackCoef, 0.999977f, 1.0e-6f);
    EXPECT_NEAR (suppressor.releaseCoef, 0.03493f, 5.0e-6f);

    const auto small = makeSuppressor (48000.0, 64);
    // 48000 / 64 = 750 chunks per second, so the same 0.3 s release spans 225 chunks. The
    // coefficient tracks the chunk size, not the sample rate alone.
    EXPECT_NEAR (small.releaseCoef, 1.0 - std::exp (-1.0 / (0.3 * 750.0)), 1.0e-6);
}

TEST (ResonanceSuppressor, CutRule)
{
    auto suppressor = makeSuppressor();

    struct Case
    {
        float excessDb, expectedDb;
    };

    // With the 8 dB threshold, an excess at or below 8 gives no cut. Above it the cut falls 6 dB
    // per dB of excess and stops at -6. Example: 8.75 is 0.75 over, giving -4.5.
    const Case cases[] = { { -3.0f, 0.0f }, { 7.9f, 0.0f }, { 8.0f, 0.0f }, { 8.5f, -3.0f }, { 8.75f, -4.5f }, { 9.0f, -6.0f }, { 30.0f, -6.0f } };

    for (const auto& c : cases)
        EXPECT_NEAR (suppressor.targetGainDbForExcess (c.excessDb), c.expectedDb, 1.0e-5f) << c.excessDb;

    suppressor.enabled = false;
    // Disabling forces a target of 0 whatever the excess.
    EXPECT_EQ (suppressor.targetGainDbForExcess (20.0f), 0.0f);
}

TEST (ResonanceSuppressor, ToneAtAMiddleBandIsCutBySixDbWithinTheFirstBlock)
{
    // Bands 2 and 3 have neighbours on both sides, so their excess is measured against bands above
    // and below.
    for (const size_t index : { 2u, 3u })
    {
        auto suppressor = makeSuppressor();
        const auto centre = static_cast<double> (suppressor.bands[index].frequency);
        juce::Random random (13);
        juce::AudioBuffer<float> buffer (2, 512);

        fillToneOverNoise (buffer, random, centre, 0.3, 0);
        suppressor.process (buffer, 0, 512);

        // An excess above 9 dB is past the point where the cut rule reaches its -6 cap. With an
        // attack coefficient of about 0.999977, the gain lands on that target within one chunk.
        EXPECT_GT (suppressor.bandLevelsDb[index] - suppressor.neighbourAveragesDb[index], 9.0f) << index;
        EXPECT_NEAR (suppressor.bands[index].gainDb, -6.0f, 0.001f) << index;

        for (size_t other = 0; other < 6; ++other)
        {
            if (other != index)
            {
                // Exact zero: the tone must not spill enough into any other band to push it over
                // the threshold.
                EXPECT_EQ (suppressor.bands[other].gainDb, 0.0f) << index << ", " << other;
            }
        }

        // The tone comes out 6 dB down once the cut is in place.
        for (int block = 1; block < 4; ++block)
        {
            // Offsets of block x 512 keep the tone phase-continuous with the earlier blocks.
            fillToneOverNoise (buffer, random, centre, 0.3, block * 512LL);
            suppressor.process (buffer, 0, 512);
        }

        const auto out = toneAmplitude (buffer.getReadPointer (0), 0, 512, centre, 48000.0);
        // Only the last block is measured, after the cut has settled. The 0.1 dB tolerance leaves
        // little room for other bands to colour the tone.
        EXPECT_NEAR (gainToDb (out / 0.3), -6.0, 0.1) << index;
    }
}

TEST (ResonanceSuppressor, WhiteNoiseIsNotCut)
{
    auto suppressor = makeSuppressor();
    juce::Random random (17);
    juce::AudioBuffer<float> buffer (2, 512);

    // ASSERT stops at the first block and band that cuts, naming both in the message.
    for (int block = 0; block < 200; ++block)
    {
        fillNoise (buffer, random, 0.5f);
        suppressor.process (buffer, 0, 512);

        for (size_t k = 0; k < 6; ++k)
            ASSERT_EQ (suppressor.bands[k].gainDb, 0.0f) << "block " << block << ", band " << k;
    }

    // Every band must still register the noise, so the missing cuts come from the comparison and
    // not from silent detectors.
    for (size_t k = 0; k < 6; ++k)
        EXPECT_GT (suppressor.bandLevelsDb[k], -50.0f);
}

TEST (ResonanceSuppressor, LoneBandAboveSilentNeighboursIsCutFully)
{
    // A quiet tone: its band reads about -40 dB, its neighbours' envelopes stay below
    // 1e-5 and read -100 dB, so the excess is huge.
    auto suppressor = makeSuppressor();
    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 3; ++block)
    {
        fillSine (buffer, suppressor.bands[3].frequency, 48000.0, 0.01, block * 512LL);
        suppressor.process (buffer, 0, 512);
    }

    EXPECT_EQ (suppressor.bandLevelsDb[2], -100.0f);
    EXPECT_EQ (suppressor.bandLevelsDb[4], -100.0f);
    EXPECT_GT (suppressor.bandLevelsDb[3], -50.0f);
    // The huge excess still maps to the -6 dB cap, never deeper.
    EXPECT_NEAR (suppressor.bands[3].gainDb, -6.0f, 0.001f);
}

TEST (ResonanceSuppressor, DisabledWithoutCutsPassesAudioBitIdentical)
{
    auto suppressor = makeSuppressor();
    suppressor.enabled = false;
    juce::Random random (19);
    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 4; ++block)
    {
        fillToneOverNoise (buffer, random, suppressor.bands[3].frequency, 0.3, block * 512LL);
        const juce::AudioBuffer<float> input (buffer);
        suppressor.process (buffer, 0, 512);
        // A fresh copy of the input is taken each block, so every block is checked for exact
        // pass-through.
        EXPECT_TRUE (bitIdentical (buffer, input)) << block;
    }

    // Detection keeps running while disabled; only the target gain is held at 0.
    EXPECT_GT (suppressor.bandLevelsDb[3], -20.0f); // still measuring
    EXPECT_EQ (suppressor.targetGainsDb[3], 0.0f);
}

TEST (ResonanceSuppressor, DisabledCutsReleaseAndKeepFilteringUntilGone)
{
    auto suppressor = makeSuppressor();
    suppressor.enabled = false;
    // A cut is planted by hand so the release path can be watched without first building one from
    // audio.
    suppressor.bands[1].gainDb = -6.0f;
    juce::Random random (23);
    juce::AudioBuffer<float> buffer (2, 512);

    fillNoise (buffer, random, 0.2f);
    juce::AudioBuffer<float> input (buffer);
    suppressor.process (buffer, 0, 512);
    // One chunk moves the gain toward 0 by the fraction releaseCoef of the remaining distance.
    EXPECT_NEAR (suppressor.bands[1].gainDb, -6.0 * (1.0 - suppressor.releaseCoef), 1.0e-5);
    // The filter keeps running while any cut remains, so the output differs from the input.
    EXPECT_FALSE (bitIdentical (buffer, input));

    // chunks starts at 1 to count the call already made, so after the loop it holds the total
    // number of chunks processed.
    int chunks = 1;

    while (std::abs (suppressor.bands[1].gainDb) > 0.01f && chunks < 1000)
    {
        fillNoise (buffer, random, 0.2f);
        suppressor.process (buffer, 0, 512);
        ++chunks;
    }

    // -6 (1 - c)^k first reaches 0.01 dB after ln (600) / -ln (1 - c) chunks.
    EXPECT_EQ (chunks, static_cast<int> (std::ceil (std::log (600.0) / -std::log (1.0 - suppressor.releaseCoef))));

    fillNoise (buffer, random, 0.2f);
    input.makeCopyOf (buffer);
    suppressor.process (buffer, 0, 512);
    // Once the release has taken the gain under 0.01 dB, the next chunk passes audio through
    // unchanged.
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST (ResonanceSuppressor, ABlockOf1000RunsAsChunksOf512And488)
{
    juce::Random random (29);
    juce::AudioBuffer<float> block (2, 1000);
    fillToneOverNoise (block, random, 6892.2, 0.3, 0);

    // The processor's loop: two chunks.
    auto chunked = makeSuppressor();
    juce::AudioBuffer<float> a (block);
    // Comparing against two separate buffers shows that state carries across process calls and
    // that chunk results do not depend on the buffer they arrive in.
    EXPECT_EQ (processInChunks (chunked, a), 2);

    // The same audio as two separate buffers of 512 and 488 samples.
    auto separate = makeSuppressor();
    juce::AudioBuffer<float> first (2, 512), second (2, 488);

    for (int channel = 0; channel < 2; ++channel)
    {
        first.copyFrom (channel, 0, block, channel, 0, 512);
        second.copyFrom (channel, 0, block, channel, 512, 488);
    }

    separate.process (first, 0, 512);
    separate.process (second, 0, 488);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (std::memcmp (a.getReadPointer (channel), first.getReadPointer (channel), 512 * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (a.getReadPointer (channel, 512), second.getReadPointer (channel), 488 * sizeof (float)), 0);
    }

    // A range longer than a chunk passed in one call goes through as the same chunks.
    auto whole = makeSuppressor();
    juce::AudioBuffer<float> b (block);
    // One call over 1000 samples must split internally into the same 512 + 488 chunks to match the
    // chunked result bit for bit.
    whole.process (b, 0, 1000);
    EXPECT_TRUE (bitIdentical (a, b));

    // A chunk touches only its own range.
    auto offset = makeSuppressor();
    juce::AudioBuffer<float> c (block);
    offset.process (c, 512, 488);
    // Only the first 512 samples are compared, since the call covered samples 512 to 999.
    EXPECT_EQ (std::memcmp (c.getReadPointer (1), block.getReadPointer (1), 512 * sizeof (float)), 0);
}

TEST (ResonanceSuppressor, MaximumBlockOfZeroStillGivesChunksOfOneSample)
{
    auto suppressor = makeSuppressor (48000.0, 0);
    // A prepared maximum block of 0 is raised to a chunk size of 1, keeping buffers non-empty and
    // the coefficients finite.
    EXPECT_EQ (suppressor.maxChunkSize, 1);
    EXPECT_GE (suppressor.sideChain.size(), 1u);
    EXPECT_GE (suppressor.detectorBuffer.size(), 1u);
    EXPECT_TRUE (std::isfinite (suppressor.attackCoef) && std::isfinite (suppressor.releaseCoef));

    juce::AudioBuffer<float> buffer (2, 64);
    fillSine (buffer, suppressor.bands[3].frequency, 48000.0, 0.3);
    // With chunks of one sample, 64 samples take 64 calls. The loop bound chunks <= 64 still
    // permits this.
    EXPECT_EQ (processInChunks (suppressor, buffer), 64);
    EXPECT_GT (suppressor.bandLevelsDb[3], -50.0f);
}

TEST (ResonanceSuppressor, UnusableSampleRateLeavesItInactiveAndAudioUnchanged)
{
    // Zero, negative, NaN and infinite rates each count as unusable.
    for (const auto rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        auto suppressor = makeSuppressor (rate);
        EXPECT_FALSE (suppressor.active) << rate;

        juce::Random random (31);
        juce::AudioBuffer<float> buffer (2, 512);
        fillNoise (buffer, random, 0.5f);
        const juce::AudioBuffer<float> input (buffer);
        suppressor.process (buffer, 0, 512);
        EXPECT_TRUE (bitIdentical (buffer, input)) << rate;
    }

    // Preparing a running suppressor at such a rate switches it off and clears its cuts.
    auto running = makeSuppressor();
    running.bands[2].gainDb = -4.0f;
    // Re-preparing at an unusable rate must also drop cuts left from the earlier running state.
    running.prepare (makeSpec (0.0, 512, 2));
    EXPECT_FALSE (running.active);
    EXPECT_EQ (running.bands[2].gainDb, 0.0f);
}

TEST (ResonanceSuppressor, MonoBuffersUseTheSingleChannel)
{
    auto suppressor = makeSuppressor (48000.0, 512, 2);
    juce::AudioBuffer<float> buffer (1, 512);
    fillSine (buffer, suppressor.bands[2].frequency, 48000.0, 0.3);
    // The suppressor is prepared for two channels, but a mono buffer must still drive detection
    // and reach the full cut.
    suppressor.process (buffer, 0, 512);
    EXPECT_NEAR (suppressor.bands[2].gainDb, -6.0f, 0.001f);
}

TEST (ResonanceSuppressor, ProcessDoesNotAllocate)
{
    auto suppressor = makeSuppressor();
    juce::Random random (37);
    juce::AudioBuffer<float> buffer (2, 1000);
    fillToneOverNoise (buffer, random, 5223.3, 0.3, 0);

    // The counter is created after the buffer is filled, so only allocations inside process are
    // counted.
    const testing_support::ScopedAllocationCounter counter;

    for (int round = 0; round < 3; ++round)
    {
        // The rounds run enabled, disabled, enabled. This covers the cutting path, the release
        // path and the return to cutting.
        suppressor.enabled = round != 1;
        processInChunks (suppressor, buffer);
        // The single-sample call and the 64-sample call at offset 100 exercise short chunks and
        // offsets that are not at the buffer start.
        suppressor.process (buffer, 0, 1);
        suppressor.process (buffer, 100, 64);
    }

    EXPECT_EQ (counter.getCount(), 0u);
}
