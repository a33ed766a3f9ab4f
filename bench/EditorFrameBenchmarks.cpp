// One display frame of the open editor: the frame update with audio-like published
// values and a paint with the software renderer, animation on, at the default and the
// largest window size. EditorFrame paints the whole window; EditorFrameRepaint only what the
// frame update asked to repaint, as the window's own renderer does.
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

// Collects what the editor asks to repaint, as a window would, without a window.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& c) : component (c) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        region.add (component.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        region.add (area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& component;
    juce::RectangleList<int> region;
};

void runEditorFrames (benchmark::State& state, bool repaintedAreaOnly)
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

    // The editor owns the recorder; every repaint of it or its children ends there, as it
    // would reach the window of an editor on screen.
    editor.setVisible (true);
    auto* recorder = new RepaintRecorder (editor);
    editor.setCachedComponentImage (recorder);
    {
        juce::Graphics g (frame);
        editor.paintEntireComponent (g, true);
    }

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

        recorder->region.clear();
        editor.updateFrame (now);
        juce::Graphics g (frame);
        if (repaintedAreaOnly)
            g.reduceClipRegion (recorder->region);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (width / 2, height / 2));
    }

    processor.releaseResources();
}

void EditorFrame (benchmark::State& state)
{
    runEditorFrames (state, false);
}

void EditorFrameRepaint (benchmark::State& state)
{
    runEditorFrames (state, true);
}

BENCHMARK (EditorFrame)->Args ({ 800, 572 })->Args ({ 1920, 1373 })->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (EditorFrameRepaint)->Args ({ 800, 572 })->Args ({ 1920, 1373 })->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
