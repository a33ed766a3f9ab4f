// Reference signals and measurements shared by the DSP module tests.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>

namespace dsp_test
{
constexpr double twoPi = 6.283185307179586;

inline juce::dsp::ProcessSpec makeSpec (double sampleRate, int maximumBlockSize, int numChannels)
{
    return { sampleRate, static_cast<juce::uint32> (maximumBlockSize), static_cast<juce::uint32> (numChannels) };
}

// Writes amplitude x sin (2 pi f (firstSample + i) / rate) into every channel.
inline void fillSine (juce::AudioBuffer<float>& buffer, double frequency, double sampleRate, double amplitude, long long firstSample = 0)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto phase = twoPi * frequency * static_cast<double> (firstSample + i) / sampleRate;
        const auto value = static_cast<float> (amplitude * std::sin (phase));

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, i, value);
    }
}

// Uniform white noise in [-amplitude, amplitude), independent per channel.
inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// Amplitude of the component at `frequency` in samples [start, start + count), by
// correlation with sine and cosine; exact for a steady sine over whole periods.
inline double toneAmplitude (const float* samples, int start, int count, double frequency, double sampleRate)
{
    double sinSum = 0.0, cosSum = 0.0;

    for (int i = start; i < start + count; ++i)
    {
        const auto phase = twoPi * frequency * static_cast<double> (i) / sampleRate;
        sinSum += samples[i] * std::sin (phase);
        cosSum += samples[i] * std::cos (phase);
    }

    return 2.0 / count * std::sqrt (sinSum * sinSum + cosSum * cosSum);
}

inline double gainToDb (double gain) { return 20.0 * std::log10 (gain); }

inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;

    return true;
}
} // namespace dsp_test
