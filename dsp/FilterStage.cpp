// Shared design and run rules of the chain's filter stages.
#include "dsp/FilterStage.h"

#include <algorithm>
#include <cmath>

namespace FilterStages
{
bool isUsableSampleRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate >= 1.0 && sampleRate <= 1.0e7;
}

float clampFrequency (float frequency, double sampleRate) noexcept
{
    if (frequency < 20.0f || std::isnan (frequency))
        return 20.0f;

    return std::min (frequency, 0.45f * static_cast<float> (sampleRate));
}

float decibelsToGain (float gainDb) noexcept
{
    return juce::Decibels::decibelsToGain (gainDb);
}

void designIdentity (FilterStage& stage) noexcept
{
    design (stage, std::array<float, 6>{ 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });
}

void process (FilterStage& stage, juce::AudioBuffer<float>& buffer) noexcept
{
    // JUCE's filters assert on empty blocks (and the assertion allocates in debug).
    if (buffer.getNumSamples() == 0)
        return;

    juce::dsp::AudioBlock<float> block (buffer);
    stage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void process (FilterStage& stage, juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    auto block = juce::dsp::AudioBlock<float> (buffer).getSubBlock (static_cast<std::size_t> (startSample),
                                                                    static_cast<std::size_t> (numSamples));
    stage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void processMono (FilterStage& stage, float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    float* channels[] = { samples };
    juce::dsp::AudioBlock<float> block (channels, 1, static_cast<std::size_t> (numSamples));
    stage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void mixToMono (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, std::vector<float>& sideChain) noexcept
{
    if (numSamples <= 0)
        return;

    auto* mono = sideChain.data();
    std::fill (mono, mono + numSamples, 0.0f);

    const auto numChannels = buffer.getNumChannels();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* input = buffer.getReadPointer (channel, startSample);

        for (int i = 0; i < numSamples; ++i)
            mono[i] += input[i];
    }

    const auto scale = 1.0f / static_cast<float> (std::max (1, numChannels));

    for (int i = 0; i < numSamples; ++i)
        mono[i] *= scale;
}
} // namespace FilterStages
