// Audio-thread cost of handing one 512-sample block to the pitch worker.
#include "dsp/PitchAnalysisWorker.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
PitchAnalysisConfig makeConfig48k()
{
    PitchAnalysisConfig config;
    config.sampleRate = 48000.0f;
    config.blockSize = 512;
    config.minConfidence = 0.45f;
    return config;
}

std::vector<float> makeBlock()
{
    std::vector<float> block (512);

    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.5f * std::sin (0.0432f * (float) i);

    return block;
}

// A block that fits: copied into the FIFO and the worker woken. The worker's thread is
// stopped so the FIFO's state is known; when it is nearly full, a fresh FIFO is made outside
// the timed region.
void pushSamplesWithRoom (benchmark::State& state)
{
    const auto block = makeBlock();
    PitchAnalysisWorker worker;
    const auto config = makeConfig48k();
    const int blocksPerFifo = 24000 / 512;
    int blocksPushed = 0;

    worker.restart (config);
    worker.stopThread (-1);

    for (auto _ : state)
    {
        if (blocksPushed == blocksPerFifo - 1)
        {
            state.PauseTiming();
            worker.restart (config);
            worker.stopThread (-1);
            blocksPushed = 0;
            state.ResumeTiming();
        }

        worker.pushSamples (block.data(), 512);
        ++blocksPushed;
    }
}

// A block that finds the FIFO full: nothing written, nobody woken.
void pushSamplesWhenFull (benchmark::State& state)
{
    const auto block = makeBlock();
    PitchAnalysisWorker worker;
    worker.restart (makeConfig48k());
    worker.stopThread (-1);

    for (int i = 0; i < 24000 / 512 + 1; ++i)
        worker.pushSamples (block.data(), 512);

    for (auto _ : state)
        worker.pushSamples (block.data(), 512);
}

} // namespace

BENCHMARK (pushSamplesWithRoom);
BENCHMARK (pushSamplesWhenFull);
