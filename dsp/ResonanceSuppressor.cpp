// Resonance suppressor: per-chunk band levels against their neighbours, fast cuts,
// slow release.
#include "dsp/ResonanceSuppressor.h"

#include <algorithm>
#include <cmath>

using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;

void ResonanceSuppressor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // At least one sample, so that a caller's chunk loop always advances.
    maxChunkSize = std::max (1, static_cast<int> (spec.maximumBlockSize));

    if (! FilterStages::isUsableSampleRate (sampleRate))
    {
        active = false;
        reset();
        return;
    }

    enabled = true;
    thresholdDb = 8.0f;
    maxCutDb = 6.0f;
    cutPerDb = 6.0f;
    bandCount = 6;
    minFrequency = 3000.0f;
    maxFrequency = 12000.0f;
    q = 10.0f;
    attackMs = 1.0f;
    releaseMs = 300.0f;

    const auto numBands = static_cast<std::size_t> (bandCount);
    const auto chunk = static_cast<std::size_t> (maxChunkSize);
    sideChain.resize (chunk);
    detectorBuffer.resize (chunk * numBands);
    bandLevelsDb.resize (numBands);
    neighbourAveragesDb.resize (numBands);
    targetGainsDb.resize (numBands);
    bands.resize (numBands);

    const auto logMin = std::log (minFrequency);
    const auto logStep = std::log (maxFrequency / minFrequency) / static_cast<float> (bandCount - 1);

    for (std::size_t i = 0; i < numBands; ++i)
    {
        auto& band = bands[i];
        band.frequency = FilterStages::clampFrequency (std::exp (logMin + static_cast<float> (i) * logStep), sampleRate);
        band.gainDb = 0.0f;
        band.levelDb = -100.0f;
        band.neighbourAverageDb = -100.0f;

        // Designed before the channel filters exist, so no stage ever runs all-zero
        // coefficients; the detector design is fixed from here on.
        FilterStages::design (band.detectorFilter, ArrayCoefficients::makeBandPass (sampleRate, band.frequency, q));
        FilterStages::design (band.filter, ArrayCoefficients::makePeakFilter (sampleRate, band.frequency, q, 1.0f));
        band.filter.prepare (spec);
        band.detectorFilter.prepare (spec);

        band.bandFollower.setSampleRate (sampleRate);
        band.bandFollower.setAttackMs (attackMs);
        band.bandFollower.setReleaseMs (releaseMs);
    }

    // Coefficients per chunk, for chunks of the full prepared size.
    const auto chunkRate = static_cast<float> (sampleRate) / static_cast<float> (maxChunkSize);
    attackCoef = 1.0f - std::exp (-1.0f / (attackMs * 0.001f * chunkRate));
    releaseCoef = 1.0f - std::exp (-1.0f / (releaseMs * 0.001f * chunkRate));

    active = true;
    reset();
}

void ResonanceSuppressor::reset() noexcept
{
    for (auto& band : bands)
    {
        band.filter.reset();
        band.detectorFilter.reset();
        band.bandFollower.reset();
        band.gainDb = 0.0f;
        band.levelDb = -100.0f;
        band.neighbourAverageDb = -100.0f;
    }

    std::fill (bandLevelsDb.begin(), bandLevelsDb.end(), -100.0f);
    std::fill (neighbourAveragesDb.begin(), neighbourAveragesDb.end(), -100.0f);
    std::fill (targetGainsDb.begin(), targetGainsDb.end(), 0.0f);
}

float ResonanceSuppressor::targetGainDbForExcess (float excessDb) const noexcept
{
    if (enabled && excessDb > thresholdDb)
        return -std::min ((excessDb - thresholdDb) * cutPerDb, maxCutDb);

    return 0.0f;
}

void ResonanceSuppressor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (! active || bands.empty())
        return;

    // The scratch vectors hold one chunk, so a longer range goes through as several.
    for (int done = 0; done < numSamples; done += maxChunkSize)
        processChunk (buffer, startSample + done, std::min (maxChunkSize, numSamples - done));
}

void ResonanceSuppressor::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const auto numBands = bands.size();
    const auto stride = static_cast<std::size_t> (maxChunkSize);

    FilterStages::mixToMono (buffer, startSample, numSamples, sideChain);

    // Levels: every band's detector filters the side chain into its own copy while the
    // band's follower measures that copy, all bands together in one pass (the same
    // arithmetic as one detector run and one process() call per band).
    constexpr std::size_t maxGroup = 16;
    FilterStage* detectors[maxGroup];
    const float* detectorInputs[maxGroup];
    float* copies[maxGroup];
    EnvelopeFollower* followers[maxGroup];

    for (std::size_t first = 0; first < numBands; first += maxGroup)
    {
        const auto groupSize = std::min (maxGroup, numBands - first);

        for (std::size_t k = 0; k < groupSize; ++k)
        {
            auto& band = bands[first + k];
            detectors[k] = &band.detectorFilter;
            detectorInputs[k] = sideChain.data();
            copies[k] = detectorBuffer.data() + (first + k) * stride;
            followers[k] = &band.bandFollower;
        }

        FilterStage::processFirstChannels (detectors, detectorInputs, copies, followers, nullptr, static_cast<int> (groupSize), numSamples);

        for (std::size_t k = 0; k < groupSize; ++k)
            bandLevelsDb[first + k] = bands[first + k].levelDb = EnvelopeFollower::levelDbForEnvelope (followers[k]->envelope);
    }

    // Averages of each band with its neighbours (its own level included), targets and
    // per-chunk smoothing.
    for (std::size_t k = 0; k < numBands; ++k)
    {
        const auto lo = k == 0 ? 0 : k - 1;
        const auto hi = std::min (k + 1, numBands - 1);
        float sum = 0.0f;

        for (auto j = lo; j <= hi; ++j)
            sum += bandLevelsDb[j];

        neighbourAveragesDb[k] = bands[k].neighbourAverageDb = sum / static_cast<float> (hi - lo + 1);
    }

    auto anyCut = false;

    for (std::size_t k = 0; k < numBands; ++k)
    {
        auto& band = bands[k];
        const auto target = targetGainDbForExcess (bandLevelsDb[k] - neighbourAveragesDb[k]);
        targetGainsDb[k] = target;
        band.gainDb += (target - band.gainDb) * (band.gainDb > target ? attackCoef : releaseCoef);
        anyCut = anyCut || std::abs (band.gainDb) > 0.01f;
    }

    // Disabled and fully released: the chunk passes unfiltered.
    if (! enabled && ! anyCut)
        return;

    FilterStage* cuts[maxGroup];

    for (std::size_t first = 0; first < numBands; first += maxGroup)
    {
        const auto groupSize = std::min (maxGroup, numBands - first);

        for (std::size_t k = 0; k < groupSize; ++k)
        {
            auto& band = bands[first + k];
            FilterStages::design (band.filter, ArrayCoefficients::makePeakFilter (sampleRate, band.frequency, q, FilterStages::decibelsToGain (band.gainDb)));
            cuts[k] = &band.filter;
        }

        // The bands cut in order, band after band, all in one pass over the chunk.
        FilterStages::processInSeries (cuts, static_cast<int> (groupSize), buffer, startSample, numSamples);
    }
}
