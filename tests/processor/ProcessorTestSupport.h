// Helpers for driving the processor in-process as a host would.
#pragma once

#include "processor/AudioProcessor.h"

#include <cmath>

namespace processor_test
{
// A play head whose transport is playing or stopped, as the test says.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (isPlaying);
        return info;
    }

    bool isPlaying = false;
};

inline void setParameter (AudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline void prepare (AudioProcessor& processor, double sampleRate, int maximumBlock)
{
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor.prepareToPlay (sampleRate, maximumBlock);
}

inline void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// Harmonic tones with a little noise: something the pitch tracker and the
// harmonic bands have to work on.
inline void fillWithHarmonicTone (juce::AudioBuffer<float>& buffer, double& phase, double frequency, double sampleRate, juce::Random& random, float noiseAmplitude = 0.01f)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        auto sample = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            sample += 0.3 / harmonic * std::sin (harmonic * phase);
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, i, (float) sample + noiseAmplitude * (2.0f * random.nextFloat() - 1.0f));
    }
}
} // namespace processor_test
