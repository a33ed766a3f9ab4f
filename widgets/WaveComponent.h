// The animated background behind the knob: three soft blobs of cubic outlines around one
// centre. The frame update writes the layers' animated fields; this component turns them
// into paths and paints them through a low-resolution image scaled up to the screen.
#pragma once

#include "widgets/ColourPalette.h"
#include "widgets/ImageStretcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// One cubic Bézier segment, continuing from the previous end point.
struct CubicSegment
{
    juce::Point<float> control1;
    juce::Point<float> control2;
    juce::Point<float> end;
};

// A closed outline in units of the blob's base radius around the origin.
struct BlobOutline
{
    juce::Point<float> start { 1.0f, 0.0f };
    std::vector<CubicSegment> segments;
};

// Painted as the average of the colours, its alpha scaled by an opacity.
struct LayerColours
{
    std::vector<juce::Colour> colours;
    float opacity = 1.0f;
};

struct WaveLayer
{
    float size = 0.45f; // blob radius relative to the component's radius
    LayerColours fillColours;
    LayerColours outlineColours;
    float outlineWidth = 2.0f; // in units of radius / 355
    BlobOutline outline;
    float morph = 1.0f;           // 0: every point on the unit circle; 1: the outline as stored
    float rotation = 0.0f;        // radians
    float scale = 1.0f;           // pulse factor on top of size
    float fillOpacity = -1.0f;    // negative: fillColours.opacity
    float hueShiftDegrees = 0.0f; // applied to every colour before averaging
};

class WaveComponent : public juce::Component
{
public:
    explicit WaveComponent (const ColourPalette& palette);
    ~WaveComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Repaints at once, or only marks the repaint while updateBatchDepth > 0; the frame
    // update calls it again when its batch closes.
    void requestRepaint();

    // The square of half-size 1.45 radius around the centre, clipped to the component.
    juce::Rectangle<float> getRenderBounds() const;

    // Pixels of the low-resolution image per component pixel.
    float getCacheScale() const;

    juce::Path buildLayerPath (const WaveLayer& layer) const;

    static juce::Colour averageLayerColour (const std::vector<juce::Colour>& colours, float opacity, float hueShiftDegrees);

    // The low-resolution rendering of the last paint; null before the first.
    const juce::Image& getCachedImage() const noexcept { return cachedImage; }

    std::vector<WaveLayer> layers;
    float morphGain = 1.0f;
    juce::Point<float> centre;
    float radius = 0.0f;             // base radius in pixels
    bool geometryFromParent = false; // the owner supplies centre and radius; resized() leaves them
    int updateBatchDepth = 0;        // > 0 while the frame update writes fields: repaints wait
    bool repaintPending = false;     // a repaint was asked for inside the batch

private:
    // The fields the low-resolution image was last drawn from.
    struct DrawnFrom
    {
        std::vector<WaveLayer> layers;
        float morphGain = 0.0f;
        juce::Point<float> centre;
        float radius = 0.0f;
    };

    bool isDrawnFromCurrentFields() const;
    void paintCached (juce::Graphics& g);
    void paintLayers (juce::Graphics& g);
    void buildLayerPath (const WaveLayer& layer, juce::Path& path) const;

    ColourPalette palette; // kept like every widget's; the blob colours are the layers' own
    juce::Image cachedImage;
    juce::Rectangle<int> cachedImageBounds;
    juce::Rectangle<float> cachedRenderBounds;
    juce::Path layerPath; // reused by every paint, so its storage is allocated once
    DrawnFrom drawnFrom;
    ImageStretcher stretcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveComponent)
};
