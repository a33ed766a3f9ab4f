// Cost of the resonance suppressor per stereo sample frame at 48 kHz (chunks of 512 and
// 64 samples) and of one loudness compensation with every section cutting.
#include "dsp/LoudnessCompensation.h"
#include "dsp/ResonanceSuppressor.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int noiseLength = 48000;

// The chunk size is also the largest block given to prepare, so every process call stays within
// what the suppressor was prepared for.
void resonanceSuppressor (benchmark::State& state)
{
    const auto chunkSize = static_cast<int> (state.range (0));
    ResonanceSuppressor suppressor;
    suppressor.prepare ({ sampleRate, static_cast<juce::uint32> (chunkSize), static_cast<juce::uint32> (numChannels) });

    // The noise is made before the timed loop, so building it is not measured.
    juce::AudioBuffer<float> noise (numChannels, noiseLength);
    juce::Random random (42);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < noiseLength; ++i)
            noise.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> block (numChannels, chunkSize);
    int position = 0;

    for (auto _ : state)
    {
        // 48000 is not a multiple of 512, so the final partial chunk is skipped and reading wraps
        // to 0. With 64 the chunks divide the noise exactly.
        if (position + chunkSize > noiseLength)
            position = 0;

        for (int channel = 0; channel < numChannels; ++channel)
            std::memcpy (block.getWritePointer (channel), noise.getReadPointer (channel, position), sizeof (float) * static_cast<size_t> (chunkSize));

        suppressor.process (block, 0, chunkSize);
        benchmark::ClobberMemory();
        position += chunkSize;
    }

    // Items processed and the inverted rate both count stereo frames, so perFrame is seconds per
    // frame.
    const auto frames = static_cast<double> (state.iterations()) * chunkSize;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    state.counters["perFrame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Both modules are set so every section has a cut, giving the gain computation its most work.
struct CuttingModules
{
    HarmonicEq harmonicEq;
    ResonanceSuppressor suppressor;

    // Every section cutting: four harmonic bands, the shelf and six suppressor bands.
    CuttingModules()
    {
        // The bands sit at multiples of 150 Hz: 150, 300, 450 and 600 Hz, with gains of -4, -10,
        // -8 and -4 dB.
        harmonicEq.fundamentalFrequency = 150.0f;
        const float bandGains[] = { -4.0f, -10.0f, -8.0f, -4.0f };

        for (size_t i = 0; i < 4; ++i)
        {
            harmonicEq.bands[i].frequency = 150.0f * static_cast<float> (i + 1);
            harmonicEq.bands[i].gainDb = bandGains[i];
        }

        harmonicEq.shelfGainDb = -6.67f;
        // Only the suppressor is prepared here; the harmonic EQ's fields are set directly.
        suppressor.prepare ({ sampleRate, 512, numChannels });

        // Each of the suppressor's bands gets a 3 dB cut, so none of them is skipped as flat.
        for (auto& band : suppressor.bands)
            band.gainDb = -3.0f;
    }
};

// Evaluation points worked out in the call, from the rate.
void loudnessCompensation (benchmark::State& state)
{
    const CuttingModules modules;

    for (auto _ : state)
    {
        auto gain = LoudnessCompensation::computeGainDb (modules.harmonicEq, modules.suppressor, sampleRate, 0.8f);
        benchmark::DoNotOptimize (gain);
    }
}

// Evaluation points kept from block to block, as the processor does.
void loudnessCompensationOnKeptPoints (benchmark::State& state)
{
    const CuttingModules modules;
    // The grid is built once, outside the timed loop. The gap between this benchmark and
    // loudnessCompensation is therefore the cost of building the points on each call.
    const auto grid = LoudnessCompensation::makeFrequencyGrid (sampleRate);

    for (auto _ : state)
    {
        auto gain = LoudnessCompensation::computeGainDb (modules.harmonicEq, modules.suppressor, grid, 0.8f);
        benchmark::DoNotOptimize (gain);
    }
}
} // namespace

// The argument is the chunk size, at 512 and 64.
BENCHMARK (resonanceSuppressor)->Arg (512)->Arg (64);
BENCHMARK (loudnessCompensation);
BENCHMARK (loudnessCompensationOnKeptPoints);
