// Test signals with exactly known pitch and a processor-like tracker configuration, shared by
// the pitch tracker and pitch worker tests.
#pragma once

#include "dsp/PitchAnalysisConfig.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace pitch_test
{
constexpr double twoPi = 6.283185307179586476925286766559;

// The configuration the processor passes, at the given analysis rate.
inline PitchAnalysisConfig makeProcessorConfig (float sampleRate, int blockSize = 512)
{
    PitchAnalysisConfig config;
    config.sampleRate = sampleRate;
    config.blockSize = blockSize;
    config.minFrequency = 50.0f;
    config.maxFrequency = 2000.0f;
    config.thresholdPriorMean = 0.1f;
    config.checkSubharmonics = true;
    config.hopMs = 10.0f;
    config.transitionSemitones = 2.5f;
    config.voicedStayProbability = 0.99f;
    config.unvoicedStayProbability = 0.99f;
    config.minConfidence = 0.45f;
    config.minRms = 0.01f;
    return config;
}

// Instantaneous frequency in Hz as a function of time in seconds.
using FrequencyCurve = std::function<double (double)>;

enum class Waveform
{
    sine,
    sawtooth
};

// Phase-accumulating oscillator; the sawtooth is built from its harmonics below Nyquist, so
// every sample is free of aliasing and the pitch is exactly the curve's value.
inline std::vector<float> makeTone (Waveform waveform, const FrequencyCurve& frequencyAt, double sampleRate, int numSamples, double amplitude)
{
    std::vector<float> samples ((size_t) numSamples);
    double phase = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto frequency = frequencyAt ((double) i / sampleRate);
        double value = 0.0;

        if (waveform == Waveform::sine)
        {
            value = std::sin (phase);
        }
        else
        {
            // sin (k phase) by the Chebyshev recurrence, harmonics strictly below Nyquist.
            const auto numHarmonics = (int) std::ceil (0.5 * sampleRate / frequency) - 1;
            const auto twoCos = 2.0 * std::cos (phase);
            double previous = 0.0;
            double current = std::sin (phase);

            for (int k = 1; k <= numHarmonics; ++k)
            {
                value += current / k;
                const auto nextValue = twoCos * current - previous;
                previous = current;
                current = nextValue;
            }

            value *= 2.0 / 3.141592653589793;
        }

        samples[(size_t) i] = (float) (amplitude * value);
        phase = std::fmod (phase + twoPi * frequency / sampleRate, twoPi);
    }

    return samples;
}

inline std::vector<float> makeSine (double frequency, double sampleRate, int numSamples, double amplitude = 0.5)
{
    return makeTone (
        Waveform::sine, [frequency] (double)
        { return frequency; },
        sampleRate,
        numSamples,
        amplitude);
}

inline double rmsOf (const std::vector<float>& samples)
{
    double sum = 0.0;

    for (auto x : samples)
        sum += (double) x * x;

    return samples.empty() ? 0.0 : std::sqrt (sum / (double) samples.size());
}

inline std::vector<float> makeWhiteNoise (int numSamples, double rms, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<double> gaussian (0.0, rms);
    std::vector<float> samples ((size_t) numSamples);

    for (auto& x : samples)
        x = (float) gaussian (generator);

    return samples;
}

// White noise through Paul Kellet's pink filter, scaled to the requested level.
inline std::vector<float> makePinkNoise (int numSamples, double rms, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<double> gaussian (0.0, 1.0);
    std::vector<double> filtered ((size_t) numSamples);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

    for (auto& y : filtered)
    {
        const auto white = gaussian (generator);
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        y = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
    }

    double sum = 0.0;

    for (auto y : filtered)
        sum += y * y;

    const auto scale = rms / std::sqrt (sum / (double) numSamples);
    std::vector<float> samples ((size_t) numSamples);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) (filtered[i] * scale);

    return samples;
}

inline double centsBetween (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}
} // namespace pitch_test
