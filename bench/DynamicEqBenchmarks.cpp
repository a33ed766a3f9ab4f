// Cost of the low cut, the dynamic band and the harmonic EQ per stereo sample frame at
// 48 kHz, alone and in series, on white noise in 512- and 64-sample blocks.
#include "dsp/DynamicBand.h"
#include "dsp/HarmonicEq.h"
#include "dsp/LowCutFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{
// The benchmarks in this file share one second of noise at 48 kHz; blocks are taken from it in
// turn and wrap back to the start.
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int noiseLength = 48000;

// Each benchmark builds its own set, so filter and envelope state never carries over from one
// benchmark to another.
struct Modules
{
    LowCutFilter lowCut;
    DynamicBand dynamicBand;
    HarmonicEq harmonicEq;

    explicit Modules (int blockSize)
    {
        // The benchmark's block size goes in as the largest block, which matches the blocks
        // runBlocks hands over.
        const juce::dsp::ProcessSpec spec{ sampleRate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) };
        lowCut.frequency = 60.0f;
        lowCut.slopeDbPerOctave = 24;
        lowCut.prepare (spec);

        dynamicBand.enabled = true;
        dynamicBand.frequency = 5500.0f;
        dynamicBand.maxCutDb = -6.0f;
        dynamicBand.q = 0.5f;
        dynamicBand.thresholdDb = -5.0f;
        dynamicBand.ratio = 4.0f;
        dynamicBand.attackMs = 1.0f;
        dynamicBand.releaseMs = 10.0f;
        dynamicBand.prepare (spec);
        // sampleRate / blockSize is blocks per second, and 0.01 of that is the number of blocks in
        // 10 ms. At 512 that is 0.9375, giving 1 - exp(-1.0667) ≈ 0.656. At 64 it is 7.5, giving 1
        // - exp(-0.133) ≈ 0.125. The result is a per-block one-pole coefficient with a 10 ms time
        // constant.
        dynamicBand.smoothingCoef = 1.0f - std::exp (-1.0f / (static_cast<float> (sampleRate) / static_cast<float> (blockSize) * 0.01f));

        harmonicEq.prepare (spec);
        // Pitch and confidence are written directly, so the harmonic EQ works from a fixed 220 Hz
        // without any pitch analysis running.
        harmonicEq.detectedPitch = 220.0f;
        harmonicEq.pitchConfidence = 0.9f;
    }
};

// nextFloat is in [0, 1), so each sample lies in [-0.5, 0.5). The fixed seed gives the same noise
// on every run.
juce::AudioBuffer<float> makeNoise()
{
    juce::AudioBuffer<float> noise (numChannels, noiseLength);
    juce::Random random (42);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < noiseLength; ++i)
            noise.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    return noise;
}

// Runs `process` on consecutive blocks of the noise (copied in, so every block is fresh
// input) and reports the time per stereo frame.
template <typename Process>
void runBlocks (benchmark::State& state, Process&& process)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const auto noise = makeNoise();
    juce::AudioBuffer<float> block (numChannels, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        // At 512 the 94th block would end at sample 48128, past 48000, so reading restarts at 0
        // and the last 384 samples are never used. At 64 the blocks divide the noise exactly.
        if (position + blockSize > noiseLength)
            position = 0;

        for (int channel = 0; channel < numChannels; ++channel)
            std::memcpy (block.getWritePointer (channel), noise.getReadPointer (channel, position), sizeof (float) * static_cast<size_t> (blockSize));

        process (block);
        // Marks memory as read, so the processing of a block that is never read afterwards is not
        // optimised away.
        benchmark::ClobberMemory();
        position += blockSize;
    }

    const auto frames = static_cast<double> (state.iterations()) * blockSize;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    // An inverted rate over the frame count gives seconds per stereo frame.
    state.counters["perFrame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void copyOnly (benchmark::State& state)
{
    // Times only the copy and loop overhead, to subtract from the module timings.
    runBlocks (state, [] (juce::AudioBuffer<float>&) {});
}

void lowCut (benchmark::State& state)
{
    Modules modules (static_cast<int> (state.range (0)));
    runBlocks (state, [&] (juce::AudioBuffer<float>& block)
               { modules.lowCut.process (block); });
}

void dynamicBand (benchmark::State& state)
{
    Modules modules (static_cast<int> (state.range (0)));
    runBlocks (state, [&] (juce::AudioBuffer<float>& block)
               { modules.dynamicBand.process (block); });
}

void harmonicEq (benchmark::State& state)
{
    Modules modules (static_cast<int> (state.range (0)));
    runBlocks (state, [&] (juce::AudioBuffer<float>& block)
               { modules.harmonicEq.process (block); });
}

// The three run in series on the same block, each taking the previous one's output.
void dynamicEqChain (benchmark::State& state)
{
    Modules modules (static_cast<int> (state.range (0)));
    runBlocks (state, [&] (juce::AudioBuffer<float>& block)
               {
                   modules.lowCut.process (block);
                   modules.dynamicBand.process (block);
                   modules.harmonicEq.process (block); });
}
} // namespace

// The argument is the block size, read back through state.range (0).
BENCHMARK (copyOnly)->Arg (512)->Arg (64);
BENCHMARK (lowCut)->Arg (512)->Arg (64);
BENCHMARK (dynamicBand)->Arg (512)->Arg (64);
BENCHMARK (harmonicEq)->Arg (512)->Arg (64);
BENCHMARK (dynamicEqChain)->Arg (512)->Arg (64);
