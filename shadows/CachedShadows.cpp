// Soft shadows of one vector shape, cached as blurred masks and one composite.
#include "shadows/CachedShadows.h"

#include "shadows/StackBlur.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace shade
{
namespace
{
// Scale comparison: equal within the smallest normal float absolutely or one float
// epsilon relative to the larger magnitude.
bool nearlyEqual (float a, float b) noexcept
{
    if (a == b)
        return true;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

juce::Point<int> truncatedTimes (juce::Point<int> point, float factor) noexcept
{
    return { static_cast<int> (static_cast<float> (point.x) * factor),
             static_cast<int> (static_cast<float> (point.y) * factor) };
}
} // namespace

namespace internal
{
//==============================================================================
void CachedShadows::RenderedShadow::render (const juce::Path& path, float s)
{
    const auto pathBounds = path.getBounds();
    scaledPathBounds = juce::Rectangle<float> (pathBounds.getX() * s,
                                               pathBounds.getY() * s,
                                               pathBounds.getWidth() * s,
                                               pathBounds.getHeight() * s)
                           .getSmallestIntegerContainer();

    updateScaledBounds (s);

    // A shadow that covers nothing keeps no mask rather than a zero-size image.
    if (scaledShadowBounds.isEmpty())
    {
        mask = {};
        return;
    }

    auto shape = path;

    if (spec.spread != 0)
    {
        // Spread in unscaled path units; x and y stretch independently.
        const auto o = static_cast<float> (spec.inner ? -spec.spread : spec.spread);
        const auto b = shape.getBounds();
        const auto newWidth = std::max (b.getWidth() + 2.0f * o, 0.0f);
        const auto newHeight = std::max (b.getHeight() + 2.0f * o, 0.0f);
        const auto sx = b.getWidth() > 0.0f ? newWidth / b.getWidth() : 1.0f;
        const auto sy = b.getHeight() > 0.0f ? newHeight / b.getHeight() : 1.0f;

        shape.applyTransform (juce::AffineTransform (sx, 0.0f, b.getX() - o - b.getX() * sx,
                                                     0.0f, sy, b.getY() - o - b.getY() * sy));
    }

    if (spec.inner)
    {
        // Even-odd with a surrounding rectangle fills everything outside the shape, so the
        // blur darkens the inside along its edges.
        shape.setUsingNonZeroWinding (false);
        const auto b = shape.getBounds();
        const auto grow = static_cast<float> (scaledRadius);
        shape.addRectangle (b.getX() - grow,
                            b.getY() - grow,
                            std::max (b.getWidth() + 2.0f * grow, 0.0f),
                            std::max (b.getHeight() + 2.0f * grow, 0.0f));
    }

    juce::Image image (juce::Image::SingleChannel, scaledShadowBounds.getWidth(), scaledShadowBounds.getHeight(), true);

    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (s));
        g.setColour (juce::Colour (0xffffffff));
        g.fillPath (shape,
                    juce::AffineTransform::translation (static_cast<float> (-scaledShadowBounds.getX()) / s,
                                                        static_cast<float> (-scaledShadowBounds.getY()) / s));
    }

    blurSingleChannel (image, static_cast<size_t> (std::max (scaledRadius, 0)));
    mask = image;
}

void CachedShadows::RenderedShadow::updateScaledBounds (float s)
{
    scaledSpread = juce::roundToInt (static_cast<float> (spec.spread) * s);
    scaledRadius = juce::roundToInt (static_cast<float> (spec.radius) * s);
    scaledOffset = truncatedTimes (spec.offset, s);

    const auto grow = spec.inner ? scaledRadius - scaledSpread : scaledRadius + scaledSpread;
    const auto& p = scaledPathBounds;

    scaledShadowBounds = { p.getX() - grow,
                           p.getY() - grow,
                           std::max (p.getWidth() + 2 * grow, 0),
                           std::max (p.getHeight() + 2 * grow, 0) };

    // At a fractional scale the shape's edges fall between pixels: one more pixel each side.
    // An empty area stays empty.
    if (! scaledShadowBounds.isEmpty() && ! nearlyEqual (s - std::floor (s), 0.0f))
        scaledShadowBounds = scaledShadowBounds.expanded (1);
}

//==============================================================================
CachedShadows::CachedShadows() = default;
CachedShadows::~CachedShadows() = default;
CachedShadows::CachedShadows (CachedShadows&&) = default;
CachedShadows& CachedShadows::operator= (CachedShadows&&) = default;

ShadowSpec CachedShadows::defaultShadowSpec() const
{
    return { juce::Colour (0xff000000), 1, { 0, 0 }, 0, false };
}

void CachedShadows::appendShadow (const ShadowSpec& spec)
{
    RenderedShadow shadow;
    shadow.spec = spec;
    shadows.push_back (std::move (shadow));
    needsRedraw = true;
}

CachedShadows::RenderedShadow& CachedShadows::firstShadow()
{
    if (shadows.empty())
        appendShadow (defaultShadowSpec());

    return shadows.front();
}

CachedShadows& CachedShadows::setColour (juce::Colour newColour)
{
    auto& shadow = firstShadow();

    if (shadow.spec.colour != newColour)
    {
        shadow.spec.colour = newColour;
        needsRecomposite = true;
    }

    return *this;
}

CachedShadows& CachedShadows::setRadius (size_t newRadius)
{
    auto& shadow = firstShadow();
    const auto radius = static_cast<int> (newRadius);

    if (shadow.spec.radius != radius)
    {
        shadow.spec.radius = radius;
        needsRedraw = true;
    }

    return *this;
}

CachedShadows& CachedShadows::setOffset (juce::Point<int> newOffset)
{
    auto& shadow = firstShadow();

    if (shadow.spec.offset != newOffset)
    {
        shadow.spec.offset = newOffset;
        shadow.scaledOffset = truncatedTimes (newOffset, scale);
        needsRecomposite = true;
    }

    return *this;
}

//==============================================================================
void CachedShadows::render (juce::Graphics& g, const juce::Path& shape)
{
    if (shadows.empty())
        return;

    const auto bounds = shape.getBounds();

    if (! (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f))
        return;

    if (! updateScale (g))
        return;

    updatePath (shape);
    drawShadows (g);
}

bool CachedShadows::updateScale (juce::Graphics& g)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();

    // A degenerate transform has no pixels to draw into, and the composite is placed by 1 / s.
    if (! std::isfinite (s) || s <= 0.0f)
        return false;

    if (! nearlyEqual (s, scale))
    {
        scale = s;
        needsRedraw = true;
    }

    return true;
}

void CachedShadows::updatePath (juce::Path path)
{
    // The cache key is the outline alone, wherever the shape sits.
    const auto bounds = path.getBounds();
    path.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()));
    lastPosition = bounds.getPosition();

    if (! needsRedraw && path == cachedPath)
        return;

    cachedPath = std::move (path);
    scaledPath = cachedPath;
    scaledPath.applyTransform (juce::AffineTransform::scale (scale));
    needsRedraw = true;
}

void CachedShadows::drawShadows (juce::Graphics& g)
{
    if (needsRedraw)
    {
        for (auto& shadow : shadows)
            shadow.render (cachedPath, scale);

        needsRedraw = false;
        needsRecomposite = true;
    }

    if (needsRecomposite)
        recomposite();

    if (! composite.isValid())
        return;

    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);

    // The composite is already at physical resolution, so the draw is a pixel copy: without
    // resampling a software renderer blits it (to the nearest pixel) instead of filtering
    // every pixel for a sub-pixel shift nobody can see in a soft shadow.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    if (g.isClipEmpty())
        return;

    // Composite pixel (px, py) lands at lastPosition + (compositeOrigin + (px, py)) / scale.
    const auto s = scale;
    g.drawImageTransformed (composite,
                            juce::AffineTransform (1.0f / s, 0.0f, (s * lastPosition.x + compositeOrigin.x) / s,
                                                   0.0f, 1.0f / s, (s * lastPosition.y + compositeOrigin.y) / s),
                            false);
}

void CachedShadows::recomposite()
{
    juce::Rectangle<int> area;

    for (const auto& shadow : shadows)
        if (! shadow.scaledShadowBounds.isEmpty())
            area = area.getUnion (shadow.spec.inner ? shadow.scaledPathBounds
                                                    : shadow.scaledShadowBounds + shadow.scaledOffset);

    compositeOrigin = area.getPosition().toFloat();

    // Nothing to draw: drop the old composite rather than show it for the new masks.
    if (area.isEmpty())
    {
        composite = {};
        needsRecomposite = false;
        return;
    }

    composite = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (composite);
    const auto toComposite = -area.getPosition();

    for (const auto& shadow : shadows)
    {
        if (shadow.scaledShadowBounds.isEmpty())
            continue;

        const juce::Graphics::ScopedSaveState state (g);
        g.setColour (shadow.spec.colour);

        const auto movedMask = shadow.scaledShadowBounds + shadow.scaledOffset;

        if (shadow.spec.inner)
        {
            g.reduceClipRegion (scaledPath, juce::AffineTransform::translation (toComposite.toFloat()));

            // Inside the shape but outside the moved mask counts as fully shadowed; the
            // uncovered parts are filled once each, so a translucent colour stays even.
            juce::RectangleList<int> uncovered (shadow.scaledPathBounds);
            uncovered.subtract (movedMask);
            uncovered.offsetAll (toComposite);
            g.fillRectList (uncovered);
        }

        if (shadow.mask.isValid())
            g.drawImageAt (shadow.mask, movedMask.getX() + toComposite.x, movedMask.getY() + toComposite.y, true);
    }

    needsRecomposite = false;
}
} // namespace internal

//==============================================================================
namespace
{
// Converting a float that no int holds is undefined: NaN becomes 0, anything beyond
// the range (infinities too) its nearest end. Every int is exact as a double.
int truncateToInt (float value) noexcept
{
    if (std::isnan (value))
        return 0;

    return static_cast<int> (std::clamp (static_cast<double> (value),
                                         static_cast<double> (std::numeric_limits<int>::min()),
                                         static_cast<double> (std::numeric_limits<int>::max())));
}

void setColourRadiusAndOffset (internal::CachedShadows& shadows, juce::Colour colour, float radius, juce::Point<float> offset)
{
    shadows.setColour (colour);
    shadows.setRadius (static_cast<size_t> (std::max (truncateToInt (radius), 0)));
    shadows.setOffset ({ truncateToInt (offset.x), truncateToInt (offset.y) });
}
} // namespace

void configureDropShadow (internal::CachedShadows& shadows, juce::Colour colour, float radius, juce::Point<float> offset)
{
    setColourRadiusAndOffset (shadows, colour, radius, offset);

    auto& first = shadows.firstShadow();

    if (first.spec.spread != 0)
    {
        first.spec.spread = 0;
        shadows.needsRedraw = true;
    }
}

void configureInnerShadow (internal::CachedShadows& shadows, juce::Colour colour, float radius, juce::Point<float> offset)
{
    setColourRadiusAndOffset (shadows, colour, radius, offset);
}
} // namespace shade
