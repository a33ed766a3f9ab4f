// Pitch-following dynamic bands and low shelf.
#include "dsp/HarmonicEq.h"

#include "dsp/DynamicBand.h"

#include <algorithm>
#include <cmath>

using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;

namespace
{
// Gives a follower its rate and times. Band and broadband followers are set up through this one
// path, so equal times yield equal attack and release coefficients, which is what
// Measurement::addDetector compares when it looks for duplicate followers.
void configureFollower (EnvelopeFollower& follower, double sampleRate, float attackMs, float releaseMs) noexcept
{
    follower.setSampleRate (sampleRate);
    follower.setAttackMs (attackMs);
    follower.setReleaseMs (releaseMs);
}

void prepareStage (FilterStage& stage, const juce::dsp::ProcessSpec& spec)
{
    // A default stage holds all-zero coefficients (silence); every stage gets a
    // second-order unity design before its channel filters exist.
    FilterStages::designIdentity (stage);
    // Preparing after the identity design sizes the channel states for a second-order filter.
    // Every later design here (peak, band-pass, low-pass, low shelf) is second order too, so the
    // audio path does not need to grow the states.
    stage.prepare (spec);
}
} // namespace

// Per-band defaults indexed by band, where band i sits on harmonic i + 1. The fundamental band
// gets a wider Q (2) and a shallower cut, and every band gets a 1 ms attack instead of the
// struct's 30 ms.
HarmonicEq::HarmonicEq()
{
    struct BandSettings
    {
        float maxCutDb, q, thresholdDb;
    };

    // Holds numBands rows, while the loop below runs over bands.size(); the two counts must stay
    // equal.
    constexpr BandSettings table[numBands] = { { -4.0f, 2.0f, -10.0f },
                                               { -10.0f, 3.0f, -16.0f },
                                               { -8.0f, 3.0f, -16.0f },
                                               { -4.0f, 3.0f, -16.0f } };

    for (std::size_t i = 0; i < bands.size(); ++i)
    {
        auto& band = bands[i];
        band.enabled = true;
        band.maxCutDb = table[i].maxCutDb;
        band.q = table[i].q;
        band.thresholdDb = table[i].thresholdDb;
        band.ratio = 4.0f;
        band.attackMs = 1.0f;
        band.releaseMs = 30.0f;
    }
}

// Stores the rate and maximum block size first and clears prepared. An unusable rate therefore
// returns with prepared false, and process then does nothing until a later prepare succeeds.
void HarmonicEq::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    blockSize = static_cast<int> (spec.maximumBlockSize);
    prepared = false;

    if (! FilterStages::isUsableSampleRate (sampleRate))
        return;

    for (auto& band : bands)
    {
        prepareStage (band.filter, spec);
        prepareStage (band.detectorFilter, spec);
        configureFollower (band.bandFollower, sampleRate, band.attackMs, band.releaseMs);
        configureFollower (band.inputFollower, sampleRate, band.attackMs, band.releaseMs);
    }

    prepareStage (shelfFilter, spec);
    prepareStage (shelfDetectorFilter, spec);
    configureFollower (shelfBandFollower, sampleRate, shelfAttackMs, shelfReleaseMs);
    configureFollower (shelfInputFollower, sampleRate, shelfAttackMs, shelfReleaseMs);

    // Scratch is sized to the maximum block, so process only reallocates when a host sends a
    // larger block.
    sideChain.resize (static_cast<std::size_t> (blockSize));
    detectorBuffer.resize (static_cast<std::size_t> (blockSize));

    for (auto& scratch : bandDetectorBuffers)
        scratch.resize (static_cast<std::size_t> (blockSize));

    // Per-block coefficients at the prepared maximum block size, as the processor
    // recomputes them before every block.
    const auto blockRate = static_cast<float> (sampleRate) / static_cast<float> (blockSize);
    // A one-pole coefficient applied once per block. For example, at 48 kHz with 512-sample
    // blocks, blockRate is 93.75 blocks per second; a 50 ms time spans 4.6875 blocks, giving 1 -
    // exp(-0.2133), about 0.192 per block.
    pitchCoef = 1.0f - std::exp (-1.0f / (pitchGlideMs * 0.001f * blockRate));
    gainCoef = 1.0f - std::exp (-1.0f / (gainSmoothingMs * 0.001f * blockRate));

    prepared = true;
    // reset runs only after prepared is set, and it starts the glide from 200 Hz with all gains at
    // 0 dB.
    reset();
}

void HarmonicEq::reset() noexcept
{
    for (auto& band : bands)
    {
        band.filter.reset();
        band.detectorFilter.reset();
        band.bandFollower.reset();
        band.inputFollower.reset();
        // Gains return to 0 dB and levels to the -100 dB floor, so the next block's smoothing
        // starts from no cut.
        band.gainDb = 0.0f;
        band.bandLevelDb = -100.0f;
        band.relativeLevelDb = -100.0f;
    }

    shelfFilter.reset();
    shelfDetectorFilter.reset();
    shelfBandFollower.reset();
    shelfInputFollower.reset();
    shelfGainDb = 0.0f;
    fundamentalFrequency = 200.0f;
}

void HarmonicEq::process (juce::AudioBuffer<float>& buffer)
{
    if (! prepared || ! FilterStages::isUsableSampleRate (sampleRate))
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto needed = static_cast<std::size_t> (std::max (0, numSamples));

    // Grows the mono side chain when a block exceeds the prepared size; this allocates.
    if (sideChain.size() < needed)
        sideChain.resize (needed);

    ensureScratch (numSamples);
    FilterStages::mixToMono (buffer, 0, numSamples, sideChain);

    // Without a confident pitch above 20 Hz, the fundamental glides toward 150 Hz. For example,
    // from 200 Hz with pitchCoef 0.2 it moves to 190 Hz after one block.
    const auto hasPitch = pitchConfidence > 0.5f && detectedPitch > 20.0f;
    const auto glideTarget = hasPitch ? detectedPitch : 150.0f;
    fundamentalFrequency += (glideTarget - fundamentalFrequency) * pitchCoef;

    // The bands and then the shelf, as processBands and processShelf would run them, but
    // with all their detectors, followers and cuts run together. Both detect on the input
    // to this stage: the shelf does not hear the bands' cuts.
    Measurement measurement;
    // Both measure calls only register detectors. measurement.run must finish before applyBands
    // and applyShelf, because those read the followers' envelopes.
    measureBands (measurement, sideChain);
    const auto shelfRuns = measureShelf (measurement, sideChain);
    measurement.run (numSamples);

    Cuts cuts;
    // Bands are added before the shelf, so the series pass cuts with the bands first and the shelf
    // last.
    applyBands (cuts);

    if (shelfRuns)
        applyShelf (measurement, cuts);

    cuts.run (buffer);
}

// Uses the caller's side chain and the current fundamental without advancing the glide.
void HarmonicEq::processBands (juce::AudioBuffer<float>& buffer, const std::vector<float>& sideChainToUse)
{
    const auto numSamples = buffer.getNumSamples();
    ensureScratch (numSamples);

    Measurement measurement;
    measureBands (measurement, sideChainToUse);
    measurement.run (numSamples);

    Cuts cuts;
    applyBands (cuts);
    cuts.run (buffer);
}

void HarmonicEq::processShelf (juce::AudioBuffer<float>& buffer, const std::vector<float>& sideChainToUse)
{
    const auto numSamples = buffer.getNumSamples();
    ensureScratch (numSamples);

    Measurement measurement;

    // A skipped shelf returns before measuring, so its gain and filter stay as they were.
    if (! measureShelf (measurement, sideChainToUse))
        return;

    measurement.run (numSamples);

    Cuts cuts;
    applyShelf (measurement, cuts);
    cuts.run (buffer);
}

void HarmonicEq::updateBandFilter (int index) noexcept
{
    auto& band = bands[static_cast<std::size_t> (index)];
    const auto rate = static_cast<float> (sampleRate);

    // A frequency inside 20 Hz to 0.45 x rate gets the peak at the smoothed gain. Otherwise the
    // band gets a unity-gain peak, which has a flat response, designed at 1 kHz only when the rate
    // exceeds 2 kHz.
    if (band.enabled && band.frequency >= 20.0f && band.frequency <= 0.45f * rate)
        FilterStages::design (band.filter, ArrayCoefficients::makePeakFilter (sampleRate, band.frequency, band.q, FilterStages::decibelsToGain (band.gainDb)));
    else if (FilterStages::isUsableSampleRate (sampleRate) && 1000.0f < 0.5f * rate)
        FilterStages::design (band.filter, ArrayCoefficients::makePeakFilter (sampleRate, 1000.0f, 1.0f, 1.0f));
    else
        FilterStages::designIdentity (band.filter); // the same unity response where 1 kHz cannot be designed
}

//==============================================================================
void HarmonicEq::Measurement::addDetector (FilterStage& stage,
                                           const float* input,
                                           float* output,
                                           EnvelopeFollower& levelFollower,
                                           EnvelopeFollower& broadbandFollower) noexcept
{
    // Each call fills the next slot of the parallel arrays that are handed to
    // processFirstChannels, with level followers reading detector outputs and broadband followers
    // reading detector inputs.
    detectors[numDetectors] = &stage;
    detectorInputs[numDetectors] = input;
    detectorOutputs[numDetectors] = output;
    levelFollowers[numDetectors] = &levelFollower;
    broadbandFollowers[numDetectors] = &broadbandFollower;

    // A broadband follower on the same input with the same coefficients and envelope would
    // compute exactly what a registered one computes, so it takes that one's result instead.
    for (int k = 0; k < numDetectors; ++k)
    {
        const auto* other = broadbandFollowers[k];

        // Requiring equal envelopes as well as equal coefficients means a copy is taken only when
        // both states already agree, so copying gives exactly what the follower's own run would. A
        // follower left stale by a disabled band therefore keeps its own run.
        if (other != nullptr && detectorInputs[k] == input && other->envelope == broadbandFollower.envelope
            && other->attackCoef == broadbandFollower.attackCoef && other->releaseCoef == broadbandFollower.releaseCoef)
        {
            duplicates[numDuplicates] = &broadbandFollower;
            originals[numDuplicates++] = other;
            broadbandFollowers[numDetectors] = nullptr;
            break;
        }
    }

    ++numDetectors;
}

void HarmonicEq::Measurement::run (int numSamples) noexcept
{
    // With no samples nothing is filtered, and the copies below are then no-ops because duplicates
    // already match their originals.
    if (numSamples > 0)
        FilterStage::processFirstChannels (detectors, detectorInputs, detectorOutputs, levelFollowers, broadbandFollowers, numDetectors, numSamples);

    // Duplicates are filled only after the shared pass has advanced their originals.
    for (int i = 0; i < numDuplicates; ++i)
        duplicates[i]->envelope = originals[i]->envelope;
}

void HarmonicEq::Cuts::run (juce::AudioBuffer<float>& buffer) noexcept
{
    // Filters every channel in place through the stages in the order they were added.
    FilterStages::processInSeries (stages, count, buffer, 0, buffer.getNumSamples());
}

void HarmonicEq::ensureScratch (int numSamples)
{
    // Only grows the buffers, never shrinks them.
    const auto needed = static_cast<std::size_t> (std::max (0, numSamples));

    if (detectorBuffer.size() < needed)
        detectorBuffer.resize (needed);

    for (auto& scratch : bandDetectorBuffers)
        if (scratch.size() < needed)
            scratch.resize (needed);
}

void HarmonicEq::measureBands (Measurement& measurement, const std::vector<float>& sideChainToUse) noexcept
{
    // Each band's detector filters the side chain into its own copy, so that the detectors
    // and the followers of all bands can run together afterwards; detection never hears
    // another band's cut, so this is the same as measuring band by band.
    for (int i = 0; i < numBands; ++i)
    {
        auto& band = bands[static_cast<std::size_t> (i)];
        const auto harmonicHz = static_cast<float> (i + 1) * fundamentalFrequency;
        // The frequency is updated even for disabled bands, so that updateBandFilter checks the
        // current harmonic.
        band.frequency = FilterStages::clampFrequency (harmonicHz, sampleRate);

        if (! band.enabled)
            continue;

        auto* scratch = bandDetectorBuffers[static_cast<std::size_t> (i)].data();
        // The band-pass detector is redesigned every block because the fundamental moves.
        FilterStages::design (band.detectorFilter, ArrayCoefficients::makeBandPass (sampleRate, band.frequency, band.q));
        measurement.addDetector (band.detectorFilter, sideChainToUse.data(), scratch, band.bandFollower, band.inputFollower);
    }
}

void HarmonicEq::applyBands (Cuts& cuts) noexcept
{
    for (int i = 0; i < numBands; ++i)
    {
        auto& band = bands[static_cast<std::size_t> (i)];

        if (! band.enabled)
        {
            // A disabled band's gain decays toward 0 dB and its filter is still redesigned, but
            // the band is not added to the cuts.
            band.gainDb *= (1.0f - gainCoef);
            updateBandFilter (i);
            continue; // a disabled band does not filter the audio
        }

        const auto bandLevel = EnvelopeFollower::levelDbForEnvelope (band.bandFollower.envelope);
        const auto broadband = EnvelopeFollower::levelDbForEnvelope (band.inputFollower.envelope);
        band.bandLevelDb = bandLevel;

        // Below -60 dB broadband, the gain decays toward 0 dB instead of cutting near-silence.
        if (broadband >= -60.0f)
        {
            band.relativeLevelDb = bandLevel - broadband;
            // In relative mode the band level is measured against the broadband level. For
            // example, a band at -20 dB over a -10 dB input is detected at -10 dB.
            const auto detection = relativeDetection != 0.0f ? band.relativeLevelDb : bandLevel;
            const auto target = DynamicBand::targetGainDb (detection, band.thresholdDb, band.ratio, band.maxCutDb);
            band.gainDb += (target - band.gainDb) * gainCoef;
        }
        else
        {
            band.gainDb *= (1.0f - gainCoef);
        }

        updateBandFilter (i);
        cuts.add (band.filter);
    }
}

bool HarmonicEq::measureShelf (Measurement& measurement, const std::vector<float>& sideChainToUse) noexcept
{
    // Skipped shelves neither measure, nor move their gain, nor filter.
    if (! shelfEnabled || ! (fundamentalFrequency >= 20.0f))
        return false;

    const auto shelfHz = static_cast<float> (shelfHarmonic) * fundamentalFrequency;

    // An out-of-range corner skips the shelf instead of clamping it down, so the clamp below only
    // guards the low end.
    if (shelfHz > 0.45f * static_cast<float> (sampleRate))
        return false;

    measurement.shelfCornerHz = FilterStages::clampFrequency (shelfHz, sampleRate);
    FilterStages::design (shelfDetectorFilter, ArrayCoefficients::makeLowPass (sampleRate, measurement.shelfCornerHz));
    measurement.addDetector (shelfDetectorFilter, sideChainToUse.data(), detectorBuffer.data(), shelfBandFollower, shelfInputFollower);
    return true;
}

void HarmonicEq::applyShelf (const Measurement& measurement, Cuts& cuts) noexcept
{
    const auto lowLevel = EnvelopeFollower::levelDbForEnvelope (shelfBandFollower.envelope);
    const auto broadband = EnvelopeFollower::levelDbForEnvelope (shelfInputFollower.envelope);

    if (broadband >= -60.0f)
    {
        const auto detection = relativeDetection != 0.0f ? lowLevel - broadband : lowLevel;
        const auto target = DynamicBand::targetGainDb (detection, shelfThresholdDb, shelfRatio, shelfMaxCutDb);
        shelfGainDb += (target - shelfGainDb) * gainCoef;
    }
    else
    {
        shelfGainDb *= (1.0f - gainCoef);
    }

    // The cut uses the corner stored at measurement time, so it always matches the detector's
    // corner for this block.
    FilterStages::design (shelfFilter, ArrayCoefficients::makeLowShelf (sampleRate, measurement.shelfCornerHz, shelfQ, FilterStages::decibelsToGain (shelfGainDb)));
    cuts.add (shelfFilter);
}
