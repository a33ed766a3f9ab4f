// Cost of one paint of the Mix knob at the default window's size (319 x 319) with the
// software renderer: with every shadow cached, and the first paint after a resize.
#include "widgets/KnobComponent.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int knobSize = 319;

void paintInto (juce::Image& canvas, KnobComponent& knob)
{
    juce::Graphics g (canvas);
    knob.paintEntireComponent (g, false);
    benchmark::ClobberMemory();
}

void KnobPaintCached (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::Image canvas (juce::Image::ARGB, knobSize, knobSize, true, juce::SoftwareImageType());
    KnobComponent knob { ColourPalette {} };
    knob.setBounds (0, 0, knobSize, knobSize);
    knob.setValue ((double) state.range (0), juce::dontSendNotification);
    paintInto (canvas, knob);

    for (auto _ : state)
        paintInto (canvas, knob);
}
BENCHMARK (KnobPaintCached)->Arg (0)->Arg (87)->Arg (125)->Unit (benchmark::kMicrosecond);

// Every iteration changes the size by a pixel, so the paths and all four shadows are
// rebuilt before the paint.
void KnobFirstPaintAfterResize (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::Image canvas (juce::Image::ARGB, knobSize, knobSize, true, juce::SoftwareImageType());
    KnobComponent knob { ColourPalette {} };
    knob.setValue (87.0, juce::dontSendNotification);
    int frame = 0;

    for (auto _ : state)
    {
        const auto size = knobSize - (frame++ & 1);
        knob.setBounds (0, 0, size, size);
        paintInto (canvas, knob);
    }
}
BENCHMARK (KnobFirstPaintAfterResize)->Unit (benchmark::kMicrosecond);
} // namespace
