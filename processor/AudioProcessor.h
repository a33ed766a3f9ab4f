// The plug-in's processor: parameters, buses, state and the audio chain.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

class AudioProcessor : public juce::AudioProcessor
{
public:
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

    juce::AudioProcessorValueTreeState valueTreeState;

    // Published for the editor: written by the audio thread, read without locks.
    float inputLevelDb[2] { -100.0f, -100.0f };
    float outputLevelDb[2] { -100.0f, -100.0f };
    float shelfGainDb = 0.0f;
    float bandGainDb[4] {};
    float shelfFrequency = 0.0f;
    float shelfQ = 0.0f;
    float bandFrequency[4] {};
    float bandQ[4] {};
    float fundamentalFrequency = 0.0f;
    bool bypassed = false;
    bool playing = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessor)
};
