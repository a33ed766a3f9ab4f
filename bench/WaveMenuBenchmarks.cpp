// Cost of one paint of the wave background (an animated frame) and of the open drop-down
// menu with the software renderer, at the sizes the editor gives them.
#include "widgets/DropdownMenuComponent.h"
#include "widgets/WaveComponent.h"

#include <benchmark/benchmark.h>

namespace
{
// The editor's design area for a window of the given size, and the wave geometry the
// full interface derives from it.
struct DesignArea
{
    explicit DesignArea (float windowWidth, float windowHeight)
        : width (std::min (windowWidth, windowHeight * 746.5f / 534.0f)),
          height (std::min (windowHeight, windowWidth * 534.0f / 746.5f))
    {
    }

    juce::Point<float> waveCentre() const { return { width * 0.5f, height * 276.5f / 534.0f }; }
    float waveRadius() const { return 0.5f * std::min (width * 355.5f / 746.5f, height * 341.0f / 534.0f); }

    float width, height;
};

void WavePaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const DesignArea area ((float) state.range (0), (float) state.range (1));

    WaveComponent wave (ColourPalette {});
    wave.setBounds (0, 0, juce::roundToInt (area.width), juce::roundToInt (area.height));
    wave.geometryFromParent = true;
    wave.centre = area.waveCentre();
    wave.radius = area.waveRadius();

    // Mid-animation values, as the frame update writes them.
    for (auto& layer : wave.layers)
    {
        layer.size = 0.95f;
        layer.scale = 1.04f;
        layer.morph = 1.3f;
        layer.fillOpacity = 0.45f;
        layer.hueShiftDegrees = 6.0f;
    }

    juce::Image canvas (juce::Image::ARGB, wave.getWidth(), wave.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        // Every animated frame turns the blobs a little, so each paint draws them anew.
        for (auto& layer : wave.layers)
            layer.rotation += 0.002f;

        juce::Graphics g (canvas);
        wave.paint (g);
        benchmark::ClobberMemory();
    }

    const auto bounds = wave.getRenderBounds();
    state.counters["renderWidth"] = bounds.getWidth();
    state.counters["imageWidth"] = wave.getCachedImage().getWidth();
}
// Default window 800 x 572; largest 1920 x 1373.
BENCHMARK (WavePaint)->Args ({ 800, 572 })->Args ({ 1920, 1373 })->Unit (benchmark::kMillisecond);

void MenuPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    // Placed as the full interface places it in the default window.
    const auto designHeight = 572.0f;
    DropdownMenuComponent menu (true);
    const DropdownMenuComponent::Placement placement { 1, designHeight * (-6.0f / 534.0f), designHeight * 24.0f / 534.0f, designHeight * 0.001549787f };
    const auto bounds = menu.getBoundsForAnchor ({ 776.5f, 11.8f, 21.4f, 21.4f }, placement);
    menu.setSize (bounds.getWidth(), bounds.getHeight());

    juce::Image canvas (juce::Image::ARGB, menu.getWidth(), menu.getHeight(), true, juce::SoftwareImageType());

    {
        // The first paint renders the shadow, which stays cached afterwards.
        juce::Graphics g (canvas);
        menu.paint (g);
    }

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        menu.paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (MenuPaint)->Unit (benchmark::kMicrosecond);
} // namespace
