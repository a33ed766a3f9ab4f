// Soft shadows of one vector shape, cached at three levels: a blurred mask per shadow at
// the display's physical pixel scale, one composite of all masks in their colours and
// offsets, and the position the composite is drawn at.
#pragma once

#include "shadows/ShadowSpec.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace shade
{
namespace internal
{
class CachedShadows;
}

// Sets colour, radius (negative becomes 0, truncated) and offset (truncated) of the first
// shadow and removes its spread. NaN counts as 0; values beyond int's range become its
// nearest end.
void configureDropShadow (internal::CachedShadows& shadows, juce::Colour colour, float radius, juce::Point<float> offset);

// Sets colour, radius and offset of the first shadow as configureDropShadow does; the spread stays.
void configureInnerShadow (internal::CachedShadows& shadows, juce::Colour colour, float radius, juce::Point<float> offset);

namespace internal
{
class CachedShadows
{
public:
    // One shadow of the list with its rendered mask. Bounds are physical pixels relative
    // to the shape's top-left corner.
    struct RenderedShadow
    {
        ShadowSpec spec;
        juce::Image mask;                        // single channel; null until rendered, or when the shadow covers nothing
        juce::Rectangle<int> scaledShadowBounds; // area the mask covers
        juce::Rectangle<int> scaledPathBounds;   // smallest integer rectangle around the scaled shape
        int scaledRadius = 0;
        int scaledSpread = 0;
        juce::Point<int> scaledOffset;

        void render (const juce::Path& path, float scale);
        void updateScaledBounds (float scale);
    };

    CachedShadows();
    virtual ~CachedShadows();

    CachedShadows (CachedShadows&&);
    CachedShadows& operator= (CachedShadows&&);

    // The shadow a setter appends to an empty list.
    virtual ShadowSpec defaultShadowSpec() const;

    // Draws every shadow of shape at the shape's position in g. Drop shadows go before the
    // shape is filled, inner shadows after.
    void render (juce::Graphics& g, const juce::Path& shape);

    // Each works on the first shadow, appending defaultShadowSpec() to an empty list.
    CachedShadows& setColour (juce::Colour newColour);
    CachedShadows& setRadius (size_t newRadius);
    CachedShadows& setOffset (juce::Point<int> newOffset);

    // Read-only views of the caches. Every rendered mask or composite is a new image, so its
    // pixel data shows whether it was rendered again.
    const std::vector<RenderedShadow>& getShadows() const noexcept { return shadows; }
    const juce::Image& getComposite() const noexcept { return composite; }
    juce::Point<float> getCompositeOrigin() const noexcept { return compositeOrigin; }
    float getScale() const noexcept { return scale; }

protected:
    void appendShadow (const ShadowSpec& spec);

private:
    friend void shade::configureDropShadow (CachedShadows&, juce::Colour, float, juce::Point<float>);

    RenderedShadow& firstShadow();
    bool updateScale (juce::Graphics& g);
    void updatePath (juce::Path path);
    void drawShadows (juce::Graphics& g);
    void recomposite();

    juce::Path cachedPath; // the last shape, moved so its bounds start at (0, 0)
    juce::Path scaledPath; // cachedPath at the physical scale
    juce::Point<float> lastPosition;
    juce::Image composite;              // ARGB, physical pixels
    juce::Point<float> compositeOrigin; // of composite pixel (0, 0), relative to scaledPath's origin
    std::vector<RenderedShadow> shadows;
    bool needsRedraw = true;
    bool needsRecomposite = true;
    float scale = 1.0f;
};
} // namespace internal
} // namespace shade
