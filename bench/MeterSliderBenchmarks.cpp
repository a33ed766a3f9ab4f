// Cost of one paint of the level meter and of the output slider at the default window's
// sizes with the software renderer, caches warm as they are from the second frame on.
#include "widgets/MeterComponent.h"
#include "widgets/SliderComponent.h"

#include <benchmark/benchmark.h>

namespace
{
juce::Image canvasFor (const juce::Component& component)
{
    return juce::Image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
}

void MeterPaintBothRowsLit (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    MeterComponent meter (ColourPalette(), makeMeterScale());
    meter.setSize (160, 318);

    for (int row = 0; row < 2; ++row)
    {
        meter.rowLevels[row] = { -6.0f, -9.0f, -3.0f };
        meter.maxPeakDb[row] = -3.0f;
        meter.updateRow (row);
    }

    auto canvas = canvasFor (meter);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        meter.paint (g);
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
}
BENCHMARK (MeterPaintBothRowsLit)->Unit (benchmark::kMicrosecond);

void SliderPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    SliderComponent slider (ColourPalette(), makeOutputSliderSpec());
    slider.setSize (209, 306);
    slider.setValue (3.4, juce::dontSendNotification);

    auto canvas = canvasFor (slider);
    {
        juce::Graphics g (canvas);
        slider.paint (g); // renders the shadow masks once
    }

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        slider.paint (g);
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
}
BENCHMARK (SliderPaint)->Unit (benchmark::kMicrosecond);

// While the value moves the value bar changes its outline, so its shadow is blurred again.
void SliderPaintWhileTheValueMoves (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    SliderComponent slider (ColourPalette(), makeOutputSliderSpec());
    slider.setSize (209, 306);
    auto canvas = canvasFor (slider);
    auto value = -12.0;

    for (auto _ : state)
    {
        value = value >= 12.0 ? -12.0 : value + 0.1;
        slider.setValue (value, juce::dontSendNotification);
        juce::Graphics g (canvas);
        slider.paint (g);
        benchmark::DoNotOptimize (canvas.getPixelData());
    }
}
BENCHMARK (SliderPaintWhileTheValueMoves)->Unit (benchmark::kMicrosecond);
} // namespace
