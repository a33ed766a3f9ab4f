// Six narrow bands between 3 and 12 kHz, each cut when its level stands out from the
// average of itself and its neighbours: resonances in the presence region are dipped
// quickly by up to 6 dB and released slowly. Runs on chunks of at most the prepared
// maximum block size.
#pragma once

#include "dsp/ResonanceBand.h"

#include <vector>

class ResonanceSuppressor
{
public:
    // Configures the six bands for the rate, sizes everything for chunks of the maximum
    // block size (at least one sample), works out the per-chunk coefficients, activates
    // and resets. A rate that is not positive and finite leaves the suppressor inactive.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears every band's filter states, envelope and gain and the per-band levels.
    void reset() noexcept;

    // Processes [startSample, startSample + numSamples) of every channel in place as one
    // chunk. Callers pass at most maxChunkSize samples; a longer range is taken as
    // consecutive chunks of maxChunkSize.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    // The cut asked for by an excess over the neighbour average: none up to the threshold
    // (inclusive) or while disabled, then cutPerDb dB per dB, at most maxCutDb.
    float targetGainDbForExcess (float excessDb) const noexcept;

    std::vector<ResonanceBand> bands;
    std::vector<float> sideChain;
    std::vector<float> detectorBuffer; // one run of maxChunkSize per band, filtered by that band's detector
    std::vector<float> bandLevelsDb;
    std::vector<float> neighbourAveragesDb;
    std::vector<float> targetGainsDb;
    double sampleRate = 44100.0;
    int maxChunkSize = 512;
    bool enabled = true;
    bool active = false; // the processor runs the suppressor only while set
    float thresholdDb = 4.0f;
    float maxCutDb = 6.0f; // positive dB
    float cutPerDb = 1.0f;
    float attackCoef = 0.0f;  // per chunk, while a cut deepens
    float releaseCoef = 0.0f; // per chunk, while a cut recovers
    int bandCount = 8;
    float minFrequency = 2000.0f;
    float maxFrequency = 6000.0f;
    float q = 4.0f;
    float attackMs = 10.0f;
    float releaseMs = 80.0f;

private:
    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;
};
