// A peaking band whose cut follows how far the band-passed mono mix stands out from
// the broadband mono mix: a compressor-like ratio down to a maximum cut, moved once
// per block.
#pragma once

#include "dsp/EnvelopeFollower.h"
#include "dsp/FilterStage.h"

#include <vector>

class DynamicBand
{
public:
    // Takes rate and maximum block size from the process settings, prepares both stages
    // and both followers, sizes the vectors and resets. A rate that is not positive and
    // finite leaves the band unprepared, so it passes audio unchanged.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears filter states and envelopes; gain 0 dB, levels -100 dB.
    void reset() noexcept;

    // Measures the block, moves the gain once and filters the whole buffer in place.
    // Only a block longer than the prepared maximum allocates (the vectors grow).
    void process (juce::AudioBuffer<float>& buffer);

    // Target gain in dB for a detection level: 0 up to the threshold (inclusive), above
    // it over - over / ratio of cut, never deeper than maxCutDb (which is <= 0).
    static float targetGainDb (float detectionDb, float thresholdDb, float ratio, float maxCutDb) noexcept;

    FilterStage filter;
    FilterStage detectorFilter;
    EnvelopeFollower bandFollower;
    EnvelopeFollower inputFollower;
    std::vector<float> sideChain;
    std::vector<float> detectorBuffer;
    bool enabled = false;
    float frequency = 6000.0f;
    float maxCutDb = -6.0f;
    float q = 4.0f;
    float thresholdDb = -20.0f;
    float ratio = 4.0f;
    float attackMs = 5.0f;
    float releaseMs = 30.0f;
    float gainDb = 0.0f;
    float bandLevelDb = -100.0f;
    float relativeLevelDb = -100.0f;
    bool relativeDetection = true;
    float smoothingCoef = 0.1f;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;

private:
    void applyFilter (juce::AudioBuffer<float>& buffer, float centreHz) noexcept;
};
