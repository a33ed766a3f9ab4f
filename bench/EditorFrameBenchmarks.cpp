// One display frame of the open editor: the frame update with audio-like published
// values and a paint of the whole window into an image with the software renderer,
// animation on, at the default and the largest window size.
#include "editor/AudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
// The editor reads and writes the settings file: keep it away from the user's own.
void useScratchHome()
{
    static const bool done = []
    {
        std::string pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/NortavelBench-XXXXXX").toStdString();
        if (mkdtemp (pattern.data()) != nullptr)
            setenv ("HOME", pattern.c_str(), 1);
        return true;
    }();
    juce::ignoreUnused (done);
}

void EditorFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    useScratchHome();

    AudioProcessor processor;
    processor.prepareToPlay (48000.0, 400);
    processor.valueTreeState.getParameter ("eqMix")->setValueNotifyingHost (0.9f); // 112.5

    AudioProcessorEditor editor (processor, {});
    const auto width = (int) state.range (0);
    const auto height = (int) state.range (1);
    editor.setSize (width, height);

    juce::AudioBuffer<float> block (2, 400);
    juce::MidiBuffer midi;
    juce::Random random (3);
    juce::Image frame (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    auto now = 100.0;
    auto phase = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        // Two blocks of a gliding tone with noise: about one 60 Hz frame of audio.
        for (int b = 0; b < 2; ++b)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                phase += 2.0 * juce::MathConstants<double>::pi * (180.0 + 40.0 * std::sin (now)) / 48000.0;
                const auto sample = 0.4f * (float) std::sin (phase) + 0.05f * (random.nextFloat() - 0.5f);
                block.setSample (0, i, sample);
                block.setSample (1, i, sample);
            }
            processor.processBlock (block, midi);
        }
        now += 1.0 / 60.0;
        state.ResumeTiming();

        editor.updateFrame (now);
        juce::Graphics g (frame);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (width / 2, height / 2));
    }

    processor.releaseResources();
}
BENCHMARK (EditorFrame)->Args ({ 800, 572 })->Args ({ 1920, 1373 })->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
