// Four dynamic peaking bands on the first four harmonics of a smoothed fundamental and
// a dynamic low shelf at a higher harmonic. The fundamental glides towards a confidently
// tracked pitch, otherwise towards 150 Hz.
#pragma once

#include "dsp/EnvelopeFollower.h"
#include "dsp/FilterStage.h"
#include "dsp/HarmonicBand.h"

#include <array>
#include <vector>

class HarmonicEq
{
public:
    static constexpr int numBands = 4;

    // Applies the band table: maximum cuts -4, -10, -8, -4 dB, Q 2, 3, 3, 3, thresholds
    // -10, -16, -16, -16 dB, ratio 4, attack 1 ms, release 30 ms.
    HarmonicEq();

    // Sizes and configures everything for a rate and maximum block size, then resets.
    // A rate that is not positive and finite leaves the EQ unprepared (audio unchanged).
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears filter states, envelopes and gains, and puts the fundamental back to 200 Hz.
    void reset() noexcept;

    // Builds the side chain, glides the fundamental, then runs the bands and the shelf
    // in place. Only a block longer than the prepared maximum allocates.
    void process (juce::AudioBuffer<float>& buffer);

    // The four bands in index order; each detects on the unfiltered side chain (which must
    // hold the buffer's length) and cuts the buffer in series.
    void processBands (juce::AudioBuffer<float>& buffer, const std::vector<float>& sideChainToUse);

    // The low shelf at shelfHarmonic x f0; skipped (gain frozen, audio untouched) while
    // that frequency is above 0.45 x rate or f0 is below 20 Hz.
    void processShelf (juce::AudioBuffer<float>& buffer, const std::vector<float>& sideChainToUse);

    // Writes one band's peaking design from its current frequency and gain; a disabled or
    // out-of-range band gets a unity section.
    void updateBandFilter (int index) noexcept;

    std::array<HarmonicBand, numBands> bands;
    FilterStage shelfFilter;
    FilterStage shelfDetectorFilter;
    EnvelopeFollower shelfBandFollower;
    EnvelopeFollower shelfInputFollower;
    std::vector<float> sideChain;
    std::vector<float> detectorBuffer;
    bool shelfEnabled = true;
    int shelfHarmonic = 10;
    float shelfMaxCutDb = -8.0f;
    float shelfQ = 0.45f;
    float shelfThresholdDb = -10.0f;
    float shelfRatio = 3.0f;
    float shelfAttackMs = 1.0f;
    float shelfReleaseMs = 30.0f;
    float shelfGainDb = 0.0f;
    float fundamentalFrequency = 200.0f;
    float detectedPitch = 0.0f;   // Hz, 0 when unvoiced
    float pitchConfidence = 0.0f; // 0..1
    float pitchGlideMs = 100.0f;
    float relativeDetection = 1.0f; // judged against the broadband level while non-zero
    float gainSmoothingMs = 10.0f;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    float pitchCoef = 0.9f; // per block, at the prepared maximum block size
    float gainCoef = 0.1f;  // per block, at the prepared maximum block size
    float extendedMaxCutDb = -24.0f;
    float extendedThresholdDb = -24.0f;

private:
    // The detectors of one block with the followers that measure them, all run together in
    // one pass: detector k filters its input into its own output while its level follower
    // measures the output and its broadband follower the input.
    struct Measurement
    {
        static constexpr int maxDetectors = numBands + 1;

        FilterStage* detectors[maxDetectors];
        const float* detectorInputs[maxDetectors];
        float* detectorOutputs[maxDetectors];
        EnvelopeFollower* levelFollowers[maxDetectors];
        EnvelopeFollower* broadbandFollowers[maxDetectors]; // null where another computes the same
        int numDetectors = 0;

        EnvelopeFollower* duplicates[maxDetectors];
        const EnvelopeFollower* originals[maxDetectors];
        int numDuplicates = 0;

        float shelfCornerHz = 0.0f;

        void addDetector (FilterStage& stage, const float* input, float* output, EnvelopeFollower& levelFollower, EnvelopeFollower& broadbandFollower) noexcept;
        void run (int numSamples) noexcept;
    };

    // The stages that cut the audio this block, in the order they run.
    struct Cuts
    {
        FilterStage* stages[numBands + 1];
        int count = 0;

        void add (FilterStage& stage) noexcept { stages[count++] = &stage; }
        void run (juce::AudioBuffer<float>& buffer) noexcept;
    };

    // Each band's detector filters its own copy of the side chain; the shelf uses
    // detectorBuffer.
    std::array<std::vector<float>, numBands> bandDetectorBuffers;

    // Grows the detector buffers to a block longer than prepared (never shrinks them).
    void ensureScratch (int numSamples);

    void measureBands (Measurement& measurement, const std::vector<float>& sideChainToUse) noexcept;
    void applyBands (Cuts& cuts) noexcept;

    // Returns false when the shelf is skipped this block.
    bool measureShelf (Measurement& measurement, const std::vector<float>& sideChainToUse) noexcept;
    void applyShelf (const Measurement& measurement, Cuts& cuts) noexcept;
};
