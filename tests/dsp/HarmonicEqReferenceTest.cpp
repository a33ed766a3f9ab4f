// The harmonic EQ against a plain band-by-band model of its measuring and cutting,
// compared bit for bit: the EQ measures all bands and the shelf before cutting and shares
// identical broadband followers, which must not change a single sample or gain.
#include "dsp/DynamicBand.h"
#include "dsp/HarmonicEq.h"

#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dsp_test;

namespace
{
using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;

// One band measured and applied at a time, each follower run on its own.
struct ReferenceBands
{
    // A peak filter, its band-pass detector, two followers and a smoothed gain, all held
    // separately for every band.
    struct Band
    {
        FilterStage filter, detector;
        EnvelopeFollower bandFollower, inputFollower;
        float gainDb = 0.0f;
    };

    Band bands[4];
    Band shelf;
    // Sized to maximumBlockSize, so n in runDetector must not exceed it.
    std::vector<float> detectorBuffer;
    double rate;

    // Every filter is designed before prepare and redesigned on every process call. The followers
    // take the EQ's own attack and release times so their envelopes can match.
    ReferenceBands (const HarmonicEq& eq, const juce::dsp::ProcessSpec& spec)
        : detectorBuffer (spec.maximumBlockSize)
        , rate (spec.sampleRate)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            auto& band = bands[i];
            *band.filter.state = ArrayCoefficients::makePeakFilter (rate, 1000.0f, 1.0f, 1.0f);
            *band.detector.state = ArrayCoefficients::makeBandPass (rate, 1000.0f, 1.0f);
            band.filter.prepare (spec);
            band.detector.prepare (spec);

            for (auto* follower : { &band.bandFollower, &band.inputFollower })
            {
                follower->setSampleRate (rate);
                follower->setAttackMs (eq.bands[i].attackMs);
                follower->setReleaseMs (eq.bands[i].releaseMs);
            }
        }

        *shelf.filter.state = ArrayCoefficients::makeLowShelf (rate, 1000.0f, 1.0f, 1.0f);
        *shelf.detector.state = ArrayCoefficients::makeLowPass (rate, 1000.0f);
        shelf.filter.prepare (spec);
        shelf.detector.prepare (spec);

        for (auto* follower : { &shelf.bandFollower, &shelf.inputFollower })
        {
            follower->setSampleRate (rate);
            follower->setAttackMs (eq.shelfAttackMs);
            follower->setReleaseMs (eq.shelfReleaseMs);
        }
    }

    // Filters a copy, so the side chain stays unfiltered for this band's input follower and for
    // the next band.
    void runDetector (Band& band, const std::vector<float>& sideChain, int n)
    {
        std::memcpy (detectorBuffer.data(), sideChain.data(), sizeof (float) * static_cast<size_t> (n));
        float* channels[] = { detectorBuffer.data() };
        juce::dsp::AudioBlock<float> detectorBlock (channels, 1, static_cast<size_t> (n));
        band.detector.process (juce::dsp::ProcessContextReplacing<float> (detectorBlock));
    }

    // Filters the whole buffer in place, so each band cuts what the bands before it left.
    static void runFilter (Band& band, juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        band.filter.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // Bands 0 to 3 run in order, then the shelf. Each measures the same unfiltered side chain but
    // filters the already-cut buffer.
    void process (juce::AudioBuffer<float>& buffer, const std::vector<float>& sideChain, const HarmonicEq& eq)
    {
        const auto n = buffer.getNumSamples();

        for (size_t i = 0; i < 4; ++i)
        {
            auto& band = bands[i];
            const auto& settings = eq.bands[i];
            const auto frequency = settings.frequency; // placement is checked elsewhere

            // A disabled band runs neither its followers nor its filter, so its input envelope
            // falls behind the others.
            if (! settings.enabled)
            {
                // The gain relaxes toward 0: with a gainCoef of 0.1, -6 becomes -5.4.
                band.gainDb *= (1.0f - eq.gainCoef);
                continue;
            }

            *band.detector.state = ArrayCoefficients::makeBandPass (rate, frequency, settings.q);
            runDetector (band, sideChain, n);

            // The band level is taken relative to the broadband level below, so the target depends
            // on the ratio between them.
            const auto level = band.bandFollower.process (detectorBuffer.data(), n);
            const auto broadband = band.inputFollower.process (sideChain.data(), n);

            // Below -60 the gain relaxes toward 0 instead of following the target.
            if (broadband >= -60.0f)
            {
                const auto target = DynamicBand::targetGainDb (level - broadband, settings.thresholdDb, settings.ratio, settings.maxCutDb);
                // One-pole smoothing: a gain of -2 with a target of -6 and a gainCoef of 0.1
                // becomes -2.4.
                band.gainDb += (target - band.gainDb) * eq.gainCoef;
            }
            else
            {
                band.gainDb *= (1.0f - eq.gainCoef);
            }

            *band.filter.state = ArrayCoefficients::makePeakFilter (rate, frequency, settings.q, juce::Decibels::decibelsToGain (band.gainDb));
            // The cut is applied with the gain just updated, in this block.
            runFilter (band, buffer);
        }

        // The shelf (its frequency stays well inside the limits here).
        const auto corner = 10.0f * eq.fundamentalFrequency;
        *shelf.detector.state = ArrayCoefficients::makeLowPass (rate, corner);
        // The same copy-then-filter path as the bands, with a low-pass at ten times the
        // fundamental.
        runDetector (shelf, sideChain, n);
        const auto low = shelf.bandFollower.process (detectorBuffer.data(), n);
        const auto broadband = shelf.inputFollower.process (sideChain.data(), n);

        // The same -60 gate and smoothing as the bands, using the shelf's own settings.
        if (broadband >= -60.0f)
        {
            const auto target = DynamicBand::targetGainDb (low - broadband, eq.shelfThresholdDb, eq.shelfRatio, eq.shelfMaxCutDb);
            shelf.gainDb += (target - shelf.gainDb) * eq.gainCoef;
        }
        else
        {
            shelf.gainDb *= (1.0f - eq.gainCoef);
        }

        *shelf.filter.state = ArrayCoefficients::makeLowShelf (rate, corner, eq.shelfQ, juce::Decibels::decibelsToGain (shelf.gainDb));
        // The shelf filters last, after all four bands.
        runFilter (shelf, buffer);
    }
};
} // namespace

TEST (HarmonicEq, BandsMatchABandByBandModelBitForBit)
{
    const auto spec = makeSpec (48000.0, 256, 2);
    HarmonicEq eq;
    eq.prepare (spec);
    // Built after eq.prepare so that it reads the EQ's prepared attack and release times.
    ReferenceBands reference (eq, spec);

    juce::Random random (21);
    juce::AudioBuffer<float> buffer (2, 256);

    for (int block = 0; block < 60; ++block)
    {
        // Pitch, band switches and the signal change as they would in use; a disabled
        // band's broadband envelope falls behind, so the followers stop being shared.
        eq.pitchConfidence = block < 30 ? 0.9f : 0.0f;
        // The pitch rises 2 per block from 180, and confidence drops to 0 from block 30.
        eq.detectedPitch = 180.0f + 2.0f * static_cast<float> (block);
        // Band 1 is disabled in blocks 10 to 20.
        eq.bands[1].enabled = block < 10 || block > 20;
        // Band 3 is disabled in blocks 3, 10, 17 and every seventh block after.
        eq.bands[3].enabled = block % 7 != 3;

        // Every fifth block has no noise, leaving only the tone.
        fillNoise (buffer, random, block % 5 == 0 ? 0.0f : 0.1f);
        // The sample index runs on across blocks, so the 360 Hz tone keeps its phase.
        for (int i = 0; i < 256; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.addSample (channel, i, 0.4f * std::sin (static_cast<float> (twoPi * 360.0 * (block * 256 + i) / 48000.0)));

        // Copied before eq.process, so the model filters the same input.
        juce::AudioBuffer<float> expected (buffer);
        eq.process (buffer);

        // The model is fed the average of the two unprocessed channels; the bits match only if the
        // EQ derives the same side chain.
        std::vector<float> sideChain (256);
        for (int i = 0; i < 256; ++i)
            sideChain[static_cast<size_t> (i)] = (expected.getSample (0, i) + expected.getSample (1, i)) * 0.5f;

        // Runs after eq.process and reads the EQ's updated state, such as fundamentalFrequency and
        // the band frequencies.
        reference.process (expected, sideChain, eq);

        ASSERT_TRUE (bitIdentical (buffer, expected)) << "block " << block;

        for (size_t i = 0; i < 4; ++i)
        {
            // Gains and broadband envelopes must match exactly, including for a band that was
            // disabled.
            ASSERT_EQ (eq.bands[i].gainDb, reference.bands[i].gainDb) << "block " << block << ", band " << i;
            ASSERT_EQ (eq.bands[i].inputFollower.envelope, reference.bands[i].inputFollower.envelope) << "block " << block << ", band " << i;
        }

        ASSERT_EQ (eq.shelfGainDb, reference.shelf.gainDb) << "block " << block;
        ASSERT_EQ (eq.shelfInputFollower.envelope, reference.shelf.inputFollower.envelope) << "block " << block;
    }

    EXPECT_LT (eq.bands[1].gainDb, -1.0f); // the tone sits on band 1 while the pitch is 180 Hz
    // The shelf must also be cutting by the end.
    EXPECT_LT (eq.shelfGainDb, -1.0f);
}

TEST (HarmonicEq, BandsThenShelfCalledSeparatelyMatchProcess)
{
    const auto spec = makeSpec (48000.0, 512, 2);
    HarmonicEq whole, parts;
    whole.prepare (spec);
    parts.prepare (spec);

    juce::Random random (33);
    juce::AudioBuffer<float> a (2, 512);
    std::vector<float> sideChain (512);

    for (int block = 0; block < 20; ++block)
    {
        fillNoise (a, random, 0.3f);
        // The 100 Hz tone goes on channel 0 only.
        for (int i = 0; i < 512; ++i)
            a.addSample (0, i, 0.5f * std::sin (static_cast<float> (twoPi * 100.0 * (block * 512 + i) / 48000.0)));

        // Copied before whole.process, so parts starts from the same input.
        juce::AudioBuffer<float> b (a);
        whole.process (a);

        // The side chain is built from b before parts cuts it.
        for (int i = 0; i < 512; ++i)
            sideChain[static_cast<size_t> (i)] = (b.getSample (0, i) + b.getSample (1, i)) * 0.5f;

        // Moves the fundamental toward 150 by pitchCoef, for example from 100 to 110 with a
        // pitchCoef of 0.2. The bits match only if process takes this same step itself.
        parts.fundamentalFrequency += (150.0f - parts.fundamentalFrequency) * parts.pitchCoef;
        // Bands first, then the shelf, the order process must also use.
        parts.processBands (b, sideChain);
        parts.processShelf (b, sideChain);

        ASSERT_TRUE (bitIdentical (a, b)) << "block " << block;
        // The shelf gains must match exactly, not only the samples.
        ASSERT_EQ (whole.shelfGainDb, parts.shelfGainDb) << "block " << block;
    }

    EXPECT_LT (whole.shelfGainDb, -1.0f);
}
