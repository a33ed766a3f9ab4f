// Dynamic peaking band: detection against the broadband level, per-block gain.
#include "dsp/DynamicBand.h"

#include <algorithm>

using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;

void DynamicBand::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    blockSize = static_cast<int> (spec.maximumBlockSize);
    prepared = false;

    if (! FilterStages::isUsableSampleRate (sampleRate))
        return;

    // Both stages get a real design before their channel filters exist: a default stage
    // holds all-zero coefficients and would output silence.
    const auto centre = FilterStages::clampFrequency (frequency, sampleRate);
    FilterStages::design (filter, ArrayCoefficients::makePeakFilter (sampleRate, centre, q, 1.0f));
    FilterStages::design (detectorFilter, ArrayCoefficients::makeBandPass (sampleRate, centre, q));
    filter.prepare (spec);
    detectorFilter.prepare (spec);

    for (auto* follower : { &bandFollower, &inputFollower })
    {
        follower->setSampleRate (sampleRate);
        follower->setAttackMs (attackMs);
        follower->setReleaseMs (releaseMs);
    }

    sideChain.resize (static_cast<std::size_t> (blockSize));
    detectorBuffer.resize (static_cast<std::size_t> (blockSize));

    prepared = true;
    reset();
}

void DynamicBand::reset() noexcept
{
    filter.reset();
    detectorFilter.reset();
    bandFollower.reset();
    inputFollower.reset();
    gainDb = 0.0f;
    bandLevelDb = -100.0f;
    relativeLevelDb = -100.0f;
}

float DynamicBand::targetGainDb (float detectionDb, float threshold, float ratioToUse, float maxCut) noexcept
{
    if (detectionDb > threshold)
    {
        const auto over = detectionDb - threshold;
        const auto reduction = over - over / ratioToUse;
        return -std::min (reduction, -maxCut);
    }

    return 0.0f;
}

void DynamicBand::process (juce::AudioBuffer<float>& buffer)
{
    if (! prepared || ! FilterStages::isUsableSampleRate (sampleRate))
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto needed = static_cast<std::size_t> (std::max (0, numSamples));

    if (sideChain.size() < needed)
        sideChain.resize (needed);

    if (detectorBuffer.size() < needed)
        detectorBuffer.resize (needed);

    FilterStages::mixToMono (buffer, 0, numSamples, sideChain);

    const auto centre = FilterStages::clampFrequency (frequency, sampleRate);
    const auto rate = static_cast<float> (sampleRate);

    // A centre above 0.45 x rate only happens when that limit is below 20 Hz.
    if (! enabled || centre > 0.45f * rate)
    {
        gainDb = gainDb * (1.0f - smoothingCoef);
        applyFilter (buffer, centre);
        return;
    }

    FilterStages::design (detectorFilter, ArrayCoefficients::makeBandPass (sampleRate, centre, q));

    // The detector filters the side chain into its buffer while the band follower measures
    // what it writes and the input follower the side chain, in one pass: the same results as
    // a detector run and two process() calls.
    if (numSamples > 0)
    {
        auto* detector = &detectorFilter;
        const float* input = sideChain.data();
        float* output = detectorBuffer.data();
        auto* bandLevelFollower = &bandFollower;
        auto* broadbandFollower = &inputFollower;
        FilterStage::processFirstChannels (&detector, &input, &output, &bandLevelFollower, &broadbandFollower, 1, numSamples);
    }

    const auto band = EnvelopeFollower::levelDbForEnvelope (bandFollower.envelope);
    const auto broadband = EnvelopeFollower::levelDbForEnvelope (inputFollower.envelope);
    bandLevelDb = band;

    // The follower reports -50 dB or more, or -100 dB, so the gate is open exactly while
    // the broadband envelope is at least 1e-5.
    if (broadband >= -60.0f)
    {
        relativeLevelDb = band - broadband;
        const auto detection = relativeDetection ? relativeLevelDb : band;
        const auto target = targetGainDb (detection, thresholdDb, ratio, maxCutDb);
        gainDb = gainDb + (target - gainDb) * smoothingCoef;
    }
    else
    {
        gainDb = gainDb * (1.0f - smoothingCoef);
    }

    applyFilter (buffer, centre);
}

void DynamicBand::applyFilter (juce::AudioBuffer<float>& buffer, float centreHz) noexcept
{
    FilterStages::design (filter, ArrayCoefficients::makePeakFilter (sampleRate, centreHz, q, FilterStages::decibelsToGain (gainDb)));
    FilterStages::process (filter, buffer);
}
