// Draws an ARGB image stretched into a rectangle at medium resampling quality with exactly
// the pixels JUCE's software renderer gives, for a fraction of the cost. It walks JUCE's own
// edge table for the stretched rectangle and repeats the renderer's fixed-point sampling in a
// tight loop, skips the parts where the source is transparent, and blends the result as one
// unstretched image.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ImageStretcher
{
public:
    // True where draw() gives the renderer's own pixels: JUCE's software renderer at one
    // device pixel per unit. Elsewhere (OpenGL, scaled displays, renderers derived from
    // JUCE's) draw with Graphics::drawImage.
    static bool canStretch (juce::Graphics& g);

    // Draws source (ARGB, premultiplied) stretched to fit target, as
    // g.drawImage (source, target, juce::RectanglePlacement::stretchToFit) does at medium
    // quality and full opacity, clipped to clipBounds. Both rectangles are in g's coordinates;
    // deviceOffset is where g's origin lies on the surface being painted, which JUCE's
    // sampling positions depend on. Only the part inside g's clip is worked out, and with
    // sourceChanged false (the same image, pixel for pixel, as last time) what was worked
    // out before is drawn again.
    void draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<float> target, juce::Rectangle<int> clipBounds, juce::Point<int> deviceOffset, bool sourceChanged = true);

private:
    struct Layout
    {
        juce::Rectangle<float> target;
        juce::Rectangle<int> clip;
        juce::Point<int> offset;
        juce::Rectangle<int> sourceBounds;

        bool operator== (const Layout& other) const noexcept
        {
            return target == other.target && clip == other.clip && offset == other.offset && sourceBounds == other.sourceBounds;
        }
    };

    void findOpaqueSpans (const juce::Image& source);

    juce::Image stretched;
    juce::Rectangle<int> stretchedArea;
    juce::Rectangle<int> computedArea; // what of stretched holds the current source, device coordinates
    juce::Rectangle<int> paintedArea;  // its pixels that are not transparent
    std::optional<Layout> layout; // what the coverage and the stretched image were made for
    std::unique_ptr<juce::EdgeTable> coverage;
    std::vector<std::pair<int, int>> sourceRowSpans; // per source row, the first and last non-empty columns
    std::vector<juce::uint16> columnBlends;          // one source row pair blended, reused from draw to draw
    std::vector<juce::int16> columnNeighbours;       // the same, each column beside the next
};
