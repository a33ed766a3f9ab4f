// Cost of the pitch tracker per analysis frame at a 48 kHz analysis rate (W 1921, lags 24 to
// 960, 640 bins, transition width 25): the frame analysis, the state update and a whole frame.
#include "dsp/PitchTracker.h"
#include "dsp/YinDifference.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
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

// A 220 Hz sawtooth-like tone with a little noise: dips, subharmonic moves and several bins.
std::vector<float> makeSignal (int numSamples)
{
    std::mt19937 generator (1);
    std::normal_distribution<float> noise (0.0f, 0.02f);
    std::vector<float> samples ((size_t) numSamples);
    double phase = 0.0;

    for (auto& x : samples)
    {
        x = (float) (0.5 * (phase / 3.141592653589793 - 1.0)) + noise (generator);
        phase = std::fmod (phase + 2.0 * 3.141592653589793 * 220.0 / 48000.0, 2.0 * 3.141592653589793);
    }

    return samples;
}

// The difference function alone, per kernel (argument: 0 scalar, 1 SSE2, 2 AVX).
void differenceFunction (benchmark::State& state)
{
    const auto kernel = (YinDifference::Kernel) state.range (0);

    if (! YinDifference::isAvailable (kernel))
    {
        state.SkipWithError ("kernel not available on this processor");
        return;
    }

    const auto signal = makeSignal (1921);
    std::vector<float> difference (961);

    for (auto _ : state)
    {
        YinDifference::compute (kernel, signal.data(), 961, 960, difference.data());
        benchmark::DoNotOptimize (difference.data());
        benchmark::ClobberMemory();
    }
}

void findCandidatesPerFrame (benchmark::State& state)
{
    const auto signal = makeSignal (48000);
    const PitchTracker::YinSettings settings { 48000.0f, 50.0f, 2000.0f, 0.1f, true };
    size_t start = 0;

    for (auto _ : state)
    {
        auto set = PitchTracker::findCandidates (signal.data() + start, 1921, settings);
        benchmark::DoNotOptimize (set.voicedProbability);
        start = (start + 480) % (signal.size() - 1921);
    }
}

void updateHmmPerFrame (benchmark::State& state)
{
    const auto signal = makeSignal (48000);
    const PitchTracker::YinSettings settings { 48000.0f, 50.0f, 2000.0f, 0.1f, true };

    // A handful of real observations, cycled.
    std::vector<PitchTracker::CandidateSet> observations;

    for (size_t start = 0; start + 1921 < signal.size() && observations.size() < 16; start += 480)
        observations.push_back (PitchTracker::findCandidates (signal.data() + start, 1921, settings));

    PitchTracker tracker (makeConfig48k());
    size_t index = 0;

    for (auto _ : state)
    {
        const auto& o = observations[index];
        tracker.updateHmm (o.binProbabilities.data(), o.voicedProbability);
        index = (index + 1) % observations.size();
    }

    benchmark::DoNotOptimize (tracker.getLatestResult());
}

// One hop of samples per iteration, so each iteration appends 480 samples and analyses one
// whole frame (frame analysis, state update, level, result).
void wholeFrame (benchmark::State& state)
{
    const auto signal = makeSignal (480 * 400);
    PitchTracker tracker (makeConfig48k());
    tracker.processSamples (signal.data(), 2400);
    size_t start = 0;

    for (auto _ : state)
    {
        tracker.processSamples (signal.data() + start, 480);
        start = (start + 480) % signal.size();
    }

    benchmark::DoNotOptimize (tracker.getLatestResult());

    // Frames one core can analyse per second; the tracker runs 100 per second, so its share of
    // a core is 100 divided by this.
    state.counters["framesPerCoreSecond"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (differenceFunction)->Unit (benchmark::kMicrosecond)->Arg (0)->Arg (1)->Arg (2);
BENCHMARK (findCandidatesPerFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (updateHmmPerFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (wholeFrame)->Unit (benchmark::kMicrosecond);
