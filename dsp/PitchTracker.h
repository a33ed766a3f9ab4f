// Pitch tracking of the decimated mono input: a probabilistic YIN front end followed by a
// max-product forward tracker over 10-cent pitch bins and their unvoiced copies.
// Runs on the pitch worker's thread only; every array is allocated at construction.
#pragma once

#include "dsp/PitchAnalysisConfig.h"
#include "dsp/PitchResult.h"
#include "dsp/YinDifference.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class PitchTracker
{
public:
    static constexpr int binsPerOctave = 120;
    static constexpr int numThresholds = 100;
    static constexpr int fallbackNumBins = 480;

    // The frame-analysis settings handed to findCandidates.
    struct YinSettings
    {
        float sampleRate = 44100.0f;
        float minFrequency = 50.0f;
        float maxFrequency = 2000.0f;
        float thresholdPriorMean = 0.1f;
        bool checkSubharmonics = true;
    };

    // One frame's probability per pitch bin and the total placed into bins.
    struct CandidateSet
    {
        std::vector<float> binProbabilities;
        float voicedProbability = 0.0f;
    };

    explicit PitchTracker (const PitchAnalysisConfig& configToUse);
    ~PitchTracker();

    static int numBinsFor (float minFrequency, float maxFrequency);
    static void makeThresholdPrior (float mean, std::array<float, numThresholds>& weights);
    static float computeRms (const float* samples, int count);

    // Analyses one frame on its own; allocates its result and working arrays.
    static CandidateSet findCandidates (const float* frame, int length, const YinSettings& settings);

    // Appends a run of samples and analyses every frame that has become due, oldest first.
    void processSamples (const float* samples, int numSamples);
    void analyseFrame();
    void updateHmm (const float* observationProbabilities, float voicedProbability);
    void reset();
    PitchResult getLatestResult() const;

    // Frames analysed since construction or the last reset (diagnostics and tests).
    std::int64_t getNumFramesAnalysed() const noexcept { return framesAnalysed; }

private:
    // The most recent input samples, oldest overwritten first.
    struct SampleRing
    {
        explicit SampleRing (int capacityToUse);

        void append (const float* samples, int numSamples) noexcept;
        // Copies `length` samples starting `samplesBack` samples before the write position.
        void copyOut (int samplesBack, float* destination, int length) const noexcept;
        void clear() noexcept;

        std::vector<float> data;
        int capacity = 0;
        int writePosition = 0;
        int count = 0;
    };

    // Working arrays of one frame analysis, sized for the largest lag.
    struct FrameScratch
    {
        explicit FrameScratch (int maxLagToHold);

        std::vector<float> difference;
        std::vector<float> normalisedDifference;
        std::vector<float> lagProbability;
        std::vector<int> dipLags;
        std::array<int, numThresholds> thresholdLag {};
    };

    static bool computeLagRange (const YinSettings& settings, int& minLagOut, int& maxLagOut);
    static void findCandidatesInto (const float* frame,
                                    int length,
                                    const YinSettings& settings,
                                    const std::array<float, numThresholds>& prior,
                                    YinDifference::Kernel kernel,
                                    FrameScratch& scratch,
                                    CandidateSet& candidates);

    PitchAnalysisConfig config;
    juce::CriticalSection analysisLock;
    int frameLength = 0;
    int hopSize = 1;
    int minLag = 1;
    int maxLag = 0;
    std::unique_ptr<SampleRing> sampleRing;
    std::vector<float> frameBuffer;
    YinSettings yinSettings;
    int pendingSamples = 0;
    std::vector<float> stateScores;
    std::vector<float> nextScores;
    int numBins = 0;
    int transitionWidth = 0;
    bool hmmInitialised = false;
    float logVoicedStay = 0.0f;
    float logVoicedLeave = 0.0f;
    float logUnvoicedStay = 0.0f;
    float logUnvoicedLeave = 0.0f;
    float logNumBins = 0.0f;
    std::vector<float> transitionLogTable;
    std::vector<float> observation;
    PitchResult result;
    juce::CriticalSection resultLock;

    // False when the configuration gives no usable lag range or sizes: every frame then reports {0, 0}.
    bool configurationValid = false;
    std::array<float, numThresholds> thresholdPrior {};
    YinDifference::Kernel differenceKernel = YinDifference::Kernel::scalar;
    std::unique_ptr<FrameScratch> frameScratch;
    CandidateSet candidates;
    std::int64_t framesAnalysed = 0;

    JUCE_DECLARE_NON_COPYABLE (PitchTracker)
};
