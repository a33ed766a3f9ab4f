// Cost of the stack blur and of a knob's drop shadow: rendered fresh, redrawn from cache,
// the cache check alone, and the plain image draw that a cached redraw comes down to.
#include "shadows/DropShadow.h"
#include "shadows/StackBlur.h"

#include <benchmark/benchmark.h>

namespace
{
void StackBlur512 (benchmark::State& state)
{
    const auto radius = static_cast<size_t> (state.range (0));
    juce::Image image (juce::Image::SingleChannel, 512, 512, true, juce::SoftwareImageType());

    {
        juce::Random random (1);
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                *bitmap.getPixelPointer (x, y) = static_cast<juce::uint8> (random.nextInt (256));
    }

    for (auto _ : state)
    {
        shade::blurSingleChannel (image, radius);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * 512 * 512);
}
BENCHMARK (StackBlur512)->Arg (4)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);

//==============================================================================
// The knob's outer disc in a 220 x 220 component: radius r = 0.47 * 220, shadow radius and
// downward offset 0.0646 r. The benchmark argument is the display scale in percent.
constexpr float componentSize = 220.0f;
constexpr float knobRadius = 0.47f * componentSize;
constexpr float shadowRadius = 0.0646f * knobRadius;
const juce::Colour shadowColour (0xffc8d8f0);

juce::Path knobDisc (float nudge = 0.0f)
{
    juce::Path path;
    const auto centre = componentSize * 0.5f + nudge;
    path.addEllipse (centre - knobRadius, centre - knobRadius, 2.0f * knobRadius, 2.0f * knobRadius);
    return path;
}

float scaleOf (const benchmark::State& state)
{
    return static_cast<float> (state.range (0)) / 100.0f;
}

juce::Image canvasFor (float scale)
{
    const auto size = juce::roundToInt (componentSize * scale);
    return juce::Image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
}

void configure (shade::DropShadow& shadow)
{
    shade::configureDropShadow (shadow, shadowColour, shadowRadius, { 0.0f, shadowRadius });
}

void KnobShadowFirstRender (benchmark::State& state)
{
    const auto scale = scaleOf (state);
    auto canvas = canvasFor (scale);
    const auto disc = knobDisc();

    for (auto _ : state)
    {
        shade::DropShadow shadow;
        configure (shadow);

        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        shadow.render (g, disc);
        benchmark::DoNotOptimize (shadow.getComposite().getPixelData());
    }
}
BENCHMARK (KnobShadowFirstRender)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);

void KnobShadowCachedRedraw (benchmark::State& state)
{
    const auto scale = scaleOf (state);
    auto canvas = canvasFor (scale);
    shade::DropShadow shadow;
    configure (shadow);

    // Alternating positions: a moved shape redraws the same composite.
    const juce::Path discs[] { knobDisc(), knobDisc (1.0f) };
    size_t frame = 0;

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        shadow.render (g, discs[frame++ & 1]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (KnobShadowCachedRedraw)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);

// Everything a cached redraw does apart from the image draw (the clip is empty).
void KnobShadowCacheCheck (benchmark::State& state)
{
    const auto scale = scaleOf (state);
    auto canvas = canvasFor (scale);
    shade::DropShadow shadow;
    configure (shadow);
    const auto disc = knobDisc();

    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        shadow.render (g, disc);
    }

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.excludeClipRegion (canvas.getBounds());
        shadow.render (g, disc);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (KnobShadowCacheCheck)->Arg (100)->Unit (benchmark::kMicrosecond);

// The framework's own cost of drawing an image the size of the composite: the floor of a redraw.
void KnobShadowCompositeImageDraw (benchmark::State& state)
{
    const auto scale = scaleOf (state);
    auto canvas = canvasFor (scale);
    shade::DropShadow shadow;
    configure (shadow);

    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        shadow.render (g, knobDisc());
    }

    const auto composite = shadow.getComposite().createCopy();
    state.counters["compositePixels"] = static_cast<double> (composite.getWidth() * composite.getHeight());

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.drawImageAt (composite, 0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (KnobShadowCompositeImageDraw)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
} // namespace
