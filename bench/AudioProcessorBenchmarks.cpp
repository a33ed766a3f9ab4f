// The whole plug-in's processBlock at 48 kHz stereo on a music-like signal, as a
// real-time factor and a share of one core, and the audio thread's hand-overs.
#include "processor/AudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;

class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        return info;
    }
};

// Ten seconds of a sawtooth-like tone stepping through a melody, with a little noise.
juce::AudioBuffer<float> makeMusicLikeSignal()
{
    const int length = (int) sampleRate * 10;
    juce::AudioBuffer<float> signal (numChannels, length);
    const double notes[] = { 110.0, 146.8, 164.8, 220.0, 196.0, 130.8, 261.6, 98.0 };
    juce::Random random (42);
    double phase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto frequency = notes[(i / 24000) % 8];
        auto sample = 0.0;
        for (int harmonic = 1; harmonic <= 8; ++harmonic)
            sample += 0.25 / harmonic * std::sin (harmonic * phase);
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;

        for (int channel = 0; channel < numChannels; ++channel)
            signal.setSample (channel, i, (float) sample + 0.02f * (2.0f * random.nextFloat() - 1.0f));
    }
    return signal;
}

const juce::AudioBuffer<float>& musicLikeSignal()
{
    static const auto signal = makeMusicLikeSignal();
    return signal;
}

void BM_ProcessBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    PlayingHead playHead;
    AudioProcessor processor;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    auto* mix = processor.valueTreeState.getParameter ("eqMix");
    mix->setValueNotifyingHost (mix->convertTo0to1 (100.0f));

    const auto& signal = musicLikeSignal();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    std::int64_t frames = 0;

    for (auto _ : state)
    {
        // The copy of the next input block is timed too: pausing the timer each block
        // would cost more than the copy.
        if (position + blockSize > signal.getNumSamples())
            position = 0;
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.copyFrom (channel, 0, signal, channel, position, blockSize);
        position += blockSize;

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        frames += blockSize;
    }

    const auto audioSeconds = (double) frames / sampleRate;
    // Seconds of audio per second of processing, and its inverse as a share of one core.
    state.counters["realtime_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["core_share_pct"] = benchmark::Counter (audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_frame"] = benchmark::Counter ((double) frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_ProcessBlock)->Arg (512)->Arg (64)->Unit (benchmark::kMicrosecond)->MinTime (3.0);

void BM_PushWaveformSamples (benchmark::State& state)
{
    AudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);

    juce::AudioBuffer<float> buffer (numChannels, 512);
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.copyFrom (channel, 0, musicLikeSignal(), channel, 0, 512);

    for (auto _ : state)
    {
        processor.pushWaveformSamples (buffer);
        // The editor's side: keep room so every call writes the whole block.
        processor.waveformFifo.finishedRead (processor.waveformFifo.getNumReady());
    }
}
BENCHMARK (BM_PushWaveformSamples)->Unit (benchmark::kNanosecond);
} // namespace
