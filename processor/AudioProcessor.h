// The plug-in's processor: parameters, buses, state, lifecycle and the audio chain.
#pragma once

#include "dsp/DynamicBand.h"
#include "dsp/HarmonicEq.h"
#include "dsp/LoudnessCompensation.h"
#include "dsp/LowCutFilter.h"
#include "dsp/PitchAnalysisWorker.h"
#include "dsp/ResonanceSuppressor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class AudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr double maxAnalysisSampleRate = 48000.0;
    static constexpr int waveformFifoCapacity = 96000;

    AudioProcessor();
    ~AudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    void reset() override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Mono mix of the block into the editor's sample stream (audio thread only).
    void pushWaveformSamples (const juce::AudioBuffer<float>& buffer);

    // The five published cuts in the editor's band order: 0 the shelf, 1 to 4 the harmonic bands.
    float getCutGainDb (int index) const noexcept;

    juce::AudioProcessorValueTreeState valueTreeState;

    // Published for the editor. Written by the audio thread and read by the message
    // thread, each value on its own with relaxed atomic stores and loads.
    std::atomic<float> inputLevelDb[2] { -100.0f, -100.0f };
    std::atomic<float> outputLevelDb[2] { -100.0f, -100.0f };
    std::atomic<float> shelfGainDb { 0.0f };
    std::atomic<float> bandGainDb[4] { 0.0f, 0.0f, 0.0f, 0.0f };
    std::atomic<float> shelfFrequency { 0.0f };
    std::atomic<float> shelfQ { 1.0f };
    std::atomic<float> bandFrequency[4] { 0.0f, 0.0f, 0.0f, 0.0f };
    std::atomic<float> bandQ[4] { 0.0f, 0.0f, 0.0f, 0.0f };
    std::atomic<float> fundamentalFrequency { 0.0f };
    std::atomic<bool> bypassed { false };
    std::atomic<bool> playing { false };

    std::unique_ptr<PitchAnalysisWorker> pitchWorker;

    LowCutFilter lowCut;
    DynamicBand dynamicBand;
    HarmonicEq harmonicEq;
    ResonanceSuppressor resonanceSuppressor;

    float makeupGainDb = 0.0f;
    float makeupGain = 1.0f;
    float loudnessCompensationDb = 0.0f;
    float bandCutOffsetDb = 0.0f;
    bool wasPlaying = false;

    int decimationFactor = 1;
    int decimationCount = 0;
    float decimationSum = 0.0f;
    std::vector<float> decimatedBuffer;

    juce::AudioBuffer<float> dryBuffer;

    // Waveform hand-over: the audio thread writes, the editor (message thread) reads.
    std::vector<float> waveformScratch;
    juce::AbstractFifo waveformFifo { waveformFifoCapacity };
    std::vector<float> waveformBuffer = std::vector<float> ((size_t) waveformFifoCapacity, 0.0f);
    std::atomic<int> openEditorCount { 0 };
    std::atomic<float> waveformSampleRate { 44100.0f };

    float inputPeakEnvelope[2] {};
    float outputPeakEnvelope[2] {};
    float meterAttackCoef = 0.0f;
    float meterReleaseCoef = 0.0f;

private:
    // The parameters' raw values, looked up once; the framework keeps them for the tree's life.
    std::atomic<float>* bypassValue;
    std::atomic<float>* mixValue;
    std::atomic<float>* outputGainValue;

    // The loudness compensation's evaluation points for the current rate, kept from block
    // to block.
    LoudnessCompensation::FrequencyGrid compensationGrid;

    void publishZeroGainsAndFundamental() noexcept;
    void updatePeakMeter (const juce::AudioBuffer<float>& buffer, float* envelopes, std::atomic<float>* levelsDb) noexcept;
    void feedPitchWorker (const juce::AudioBuffer<float>& buffer) noexcept;
    void readPitchResult() noexcept;
    // Not noexcept: a block longer than prepared may grow the modules' scratch buffers.
    void runChain (juce::AudioBuffer<float>& buffer, float mix);
    void publishChainValues() noexcept;
    void applyMakeupAndMix (juce::AudioBuffer<float>& buffer, float mix) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessor)
};
