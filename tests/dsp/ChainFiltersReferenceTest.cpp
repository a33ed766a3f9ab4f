// The low cut, the dynamic band and the resonance suppressor run their sections, bands,
// detectors and followers together in one pass; driven side by side with JUCE's
// per-channel filters and plain followers run one after another, from the settings and
// gains the modules report, every sample and every level must come out bit for bit the same.
#include "dsp/DynamicBand.h"
#include "dsp/LowCutFilter.h"
#include "dsp/ResonanceSuppressor.h"

#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace dsp_test;

namespace
{
using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;
using JuceStage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

// Filters only samples [start, start + length) in place. Successive calls carry the stage's state
// across uneven chunks, just as the module carries its own state.
void runJuceStage (JuceStage& stage, juce::AudioBuffer<float>& buffer, int start, int length)
{
    auto block = juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, (size_t) length);
    stage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// The fixed seed makes the input the same on every run. The first tone's phase is offset by the
// channel index, so stereo channels differ.
juce::AudioBuffer<float> makeInput (int numChannels, int length)
{
    // Noise with loud tones at the suppressor's second and fifth bands, so two cuts engage
    // and the order in which they run shows.
    juce::AudioBuffer<float> input (numChannels, length);
    juce::Random random (17);
    fillNoise (input, random, 0.05f);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < length; ++i)
            input.addSample (channel, i, static_cast<float> (0.5 * std::sin (twoPi * 9094.3 * i / 48000.0 + channel) + 0.4 * std::sin (twoPi * 3958.5 * i / 48000.0)));

    return input;
}
} // namespace

// The reference holds one first-order 60 Hz high-pass per possible section. In each block only the
// first getNumSections (slope) of them run, and the idle ones keep their state until they run
// again. A match therefore also pins down how the module treats sections that drop out.
TEST (ChainFiltersReference, LowCutMatchesJuceSectionsRunOneAfterAnother)
{
    // The slope changes between blocks, so sections drop out and come back in.
    const int slopes[] = { 24, 24, 12, 30, 6, 24, 40, 18 };
    // The lengths add up to 1977 of the 4096 samples made. The unprocessed tail is the same input
    // in both buffers, so comparing whole buffers still works.
    const int lengths[] = { 512, 100, 3, 512, 1, 77, 512, 260 };

    for (const auto numChannels : { 1, 2 })
    {
        SCOPED_TRACE (std::to_string (numChannels) + " channels");
        LowCutFilter lowCut;
        lowCut.frequency = 60.0f;
        lowCut.prepare (makeSpec (48000.0, 512, numChannels));

        JuceStage sections[LowCutFilter::maxSections];

        for (auto& section : sections)
        {
            *section.state = ArrayCoefficients::makeFirstOrderHighPass (48000.0, 60.0f);
            section.prepare (makeSpec (48000.0, 512, numChannels));
        }

        auto input = makeInput (numChannels, 512 * 8);
        auto expected = input;
        auto actual = input;

        // The comma expression adds lengths[block] to start before block is incremented, so each
        // block begins where the previous one ended.
        for (int block = 0, start = 0; block < 8; start += lengths[block], ++block)
        {
            lowCut.slopeDbPerOctave = slopes[block];
            // The view wraps actual's own channel pointers from start, so the module writes into
            // actual in place.
            juce::AudioBuffer<float> view (actual.getArrayOfWritePointers(), numChannels, start, lengths[block]);
            lowCut.process (view);

            // The section count comes from the same static function, so the reference follows
            // every slope change, for example 24 then 12 then 30 dB per octave.
            for (int k = 0; k < LowCutFilter::getNumSections (slopes[block]); ++k)
                runJuceStage (sections[k], expected, start, lengths[block]);
        }

        EXPECT_TRUE (bitIdentical (expected, actual));
    }
}

// The reference has, for each suppressor band, a band-pass detector, an envelope follower and a
// peak cut that starts at unity gain (1.0). All are built from the band frequencies, q and times
// that the suppressor reports after prepare.
TEST (ChainFiltersReference, SuppressorBandLevelsAndCutsMatchJuceFiltersRunBandByBand)
{
    // The lengths add up to 3058 of the 5120 samples, with 512 as the largest chunk, which matches
    // the side-chain size below.
    const int lengths[] = { 512, 64, 1, 300, 512, 5, 512, 128, 512, 512 };

    for (const auto numChannels : { 1, 2 })
    {
        SCOPED_TRACE (std::to_string (numChannels) + " channels");
        const auto spec = makeSpec (48000.0, 512, numChannels);
        ResonanceSuppressor suppressor;
        suppressor.prepare (spec);

        const auto numBands = suppressor.bands.size();
        std::vector<JuceStage> detectors (numBands), cuts (numBands);
        std::vector<EnvelopeFollower> followers (numBands);

        for (size_t k = 0; k < numBands; ++k)
        {
            *detectors[k].state = ArrayCoefficients::makeBandPass (48000.0, suppressor.bands[k].frequency, suppressor.q);
            *cuts[k].state = ArrayCoefficients::makePeakFilter (48000.0, suppressor.bands[k].frequency, suppressor.q, 1.0f);
            detectors[k].prepare (spec);
            cuts[k].prepare (spec);
            followers[k].setSampleRate (48000.0);
            followers[k].setAttackMs (suppressor.attackMs);
            followers[k].setReleaseMs (suppressor.releaseMs);
        }

        auto input = makeInput (numChannels, 512 * 10);
        auto expected = input;
        auto actual = input;
        std::vector<float> sideChain (512), copy (512);
        int cutBands = 0;

        for (int chunk = 0, start = 0; chunk < 10; start += lengths[chunk], ++chunk)
        {
            const auto length = lengths[chunk];
            // The side chain is mixed from expected before this chunk's cuts are applied. The
            // assertion at the end of each chunk keeps expected equal to actual, so this is the
            // same mono input the suppressor detects from.
            FilterStages::mixToMono (expected, start, length, sideChain);
            suppressor.process (actual, start, length);

            for (size_t k = 0; k < numBands; ++k)
            {
                // Each detector filters in place, so every band gets a fresh copy. Reusing
                // sideChain would feed band k the output of band k-1's detector.
                std::memcpy (copy.data(), sideChain.data(), sizeof (float) * (size_t) length);
                float* channels[] = { copy.data() };
                juce::dsp::AudioBlock<float> mono (channels, 1, (size_t) length);
                detectors[k].process (juce::dsp::ProcessContextReplacing<float> (mono));
                // Exact equality, not a tolerance: the combined pass must reproduce the follower's
                // level bit for bit.
                EXPECT_EQ (followers[k].process (copy.data(), length), suppressor.bands[k].levelDb) << "chunk " << chunk << ", band " << k;

                // The gain the suppressor settled on for this chunk, applied band by band.
                *cuts[k].state = ArrayCoefficients::makePeakFilter (48000.0, suppressor.bands[k].frequency, suppressor.q, juce::Decibels::decibelsToGain (suppressor.bands[k].gainDb));
                // The cut's coefficients are rebuilt every chunk, but its filter state carries on,
                // as the suppressor's does.
                runJuceStage (cuts[k], expected, start, length);
                // Counts only bands cut by more than 5 dB in the last chunk.
                cutBands += chunk == 9 && suppressor.bands[k].gainDb < -5.0f ? 1 : 0;
            }

            // The test stops at the first mismatching chunk, because every later side chain relies
            // on the two buffers being equal.
            ASSERT_TRUE (bitIdentical (expected, actual)) << "chunk " << chunk;
        }

        EXPECT_EQ (cutBands, 2); // both tones' bands were really cut
    }
}

// The reference is one band-pass detector and one peak cut at the band's frequency and q. It also
// uses two followers with the band's 1 ms and 10 ms times: one on the broadband mono mix and one
// on the detector output.
TEST (ChainFiltersReference, DynamicBandLevelsAndCutMatchJuceFilterAndPlainFollowers)
{
    const int lengths[] = { 512, 64, 1, 300, 512, 5, 512, 128 };

    for (const auto numChannels : { 1, 2 })
    {
        SCOPED_TRACE (std::to_string (numChannels) + " channels");
        const auto spec = makeSpec (48000.0, 512, numChannels);
        DynamicBand band;
        band.enabled = true;
        band.frequency = 5500.0f;
        band.q = 0.5f;
        band.thresholdDb = -5.0f;
        band.attackMs = 1.0f;
        band.releaseMs = 10.0f;
        band.prepare (spec);

        JuceStage detector, cut;
        *detector.state = ArrayCoefficients::makeBandPass (48000.0, 5500.0f, 0.5f);
        *cut.state = ArrayCoefficients::makePeakFilter (48000.0, 5500.0f, 0.5f, 1.0f);
        detector.prepare (spec);
        cut.prepare (spec);

        EnvelopeFollower bandFollower, inputFollower;

        for (auto* follower : { &bandFollower, &inputFollower })
        {
            follower->setSampleRate (48000.0);
            follower->setAttackMs (1.0f);
            follower->setReleaseMs (10.0f);
        }

        // A quiet band against loud low tones, then the band alone: the relative level moves
        // a long way both sides of the threshold.
        auto input = makeInput (numChannels, 512 * 8);
        // The 300 Hz tone at 0.8 is added to the first 2048 samples of each channel, on top of the
        // noise and high tones.
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < 512 * 4; ++i)
                input.addSample (channel, i, static_cast<float> (0.8 * std::sin (twoPi * 300.0 * i / 48000.0)));

        auto expected = input;
        auto actual = input;
        std::vector<float> sideChain (512);

        for (int block = 0, start = 0; block < 8; start += lengths[block], ++block)
        {
            const auto length = lengths[block];
            // A fixed coefficient of 0.3 is set before every block, so the gain makes a large step
            // each block.
            band.smoothingCoef = 0.3f;
            FilterStages::mixToMono (expected, start, length, sideChain);
            juce::AudioBuffer<float> view (actual.getArrayOfWritePointers(), numChannels, start, length);
            band.process (view);

            // The broadband follower must read the mix before the detector overwrites it in place.
            const auto broadband = inputFollower.process (sideChain.data(), length);
            float* channels[] = { sideChain.data() };
            juce::dsp::AudioBlock<float> mono (channels, 1, (size_t) length);
            detector.process (juce::dsp::ProcessContextReplacing<float> (mono));
            const auto level = bandFollower.process (sideChain.data(), length);

            EXPECT_EQ (band.bandLevelDb, level) << "block " << block;
            // The relative level is the band level minus the broadband level, both in dB.
            EXPECT_EQ (band.relativeLevelDb, level - broadband) << "block " << block;

            *cut.state = ArrayCoefficients::makePeakFilter (48000.0, 5500.0f, 0.5f, juce::Decibels::decibelsToGain (band.gainDb));
            runJuceStage (cut, expected, start, length);
            ASSERT_TRUE (bitIdentical (expected, actual)) << "block " << block;
        }
    }
}
