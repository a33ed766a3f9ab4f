/*
 * Draws a stack of translucent blobs, each a closed cubic outline that is scaled, rotated and
 * morphed about a shared centre, then filled and stroked in one averaged colour. The blobs are
 * rendered into a cached off-screen image at reduced scale. That image is redrawn only when the
 * fields it was drawn from differ from the drawnFrom snapshot; otherwise the cached pixels are
 * reused. The image is then stretched back onto the component, through ImageStretcher where it can
 * stretch, else through Graphics::drawImage. requestRepaint joins old and new render bounds so
 * moves leave no trails, and defers itself while updateBatchDepth is above zero.
 */
#include "widgets/WaveComponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
// The three blob outlines as designed, in units of each blob's base radius.
const BlobOutline& layerOutline (size_t index)
{
    // Each outline is a start point followed by cubic segments of two control points and an end
    // point; in every entry the last segment ends back on the start point, so closeSubPath adds no
    // visible edge.
    static const BlobOutline outlines[] {
        // layer 0
        { { 1.09954f, 0.02987f },
          {
              { { 1.01195f, 0.09995f }, { 0.84009f, 0.40516f }, { 0.91052f, 0.60823f } },
              { { 0.98095f, 0.81129f }, { 0.75741f, 0.68181f }, { 0.72217f, 0.71982f } },
              { { 0.68693f, 0.75782f }, { 0.70614f, 0.82007f }, { 0.59598f, 0.90603f } },
              { { 0.48582f, 0.99198f }, { 0.22296f, 0.94613f }, { 0.06024f, 0.94613f } },
              { { -0.10248f, 0.94613f }, { -0.13849f, 1.05288f }, { -0.20542f, 1.03666f } },
              { { -0.31402f, 1.01033f }, { -0.34241f, 0.8406f }, { -0.45847f, 0.78007f } },
              { { -0.57453f, 0.71955f }, { -0.72433f, 0.75043f }, { -0.79016f, 0.71312f } },
              { { -0.85598f, 0.67581f }, { -0.72329f, 0.5133f }, { -0.77235f, 0.43262f } },
              { { -0.8214f, 0.35194f }, { -1.01708f, 0.29383f }, { -1.02914f, 0.19841f } },
              { { -1.04177f, 0.09844f }, { -0.85359f, -0.0226f }, { -0.84028f, -0.09683f } },
              { { -0.82868f, -0.16152f }, { -0.78314f, -0.27565f }, { -0.77192f, -0.37089f } },
              { { -0.7607f, -0.46613f }, { -0.83158f, -0.69158f }, { -0.77964f, -0.75339f } },
              { { -0.73365f, -0.80812f }, { -0.59087f, -0.78064f }, { -0.52447f, -0.81937f } },
              { { -0.35676f, -0.91718f }, { -0.24409f, -0.97331f }, { -0.15763f, -1.00312f } },
              { { -0.07117f, -1.03294f }, { -0.0254f, -0.88425f }, { 0.03591f, -0.88425f } },
              { { 0.09723f, -0.88425f }, { 0.23288f, -0.99375f }, { 0.32957f, -0.98044f } },
              { { 0.42625f, -0.96712f }, { 0.49599f, -0.85367f }, { 0.59595f, -0.79166f } },
              { { 0.66466f, -0.74904f }, { 0.94234f, -0.5373f }, { 0.97462f, -0.47715f } },
              { { 1.01726f, -0.39768f }, { 0.98604f, -0.27684f }, { 1.00497f, -0.19386f } },
              { { 1.02389f, -0.11088f }, { 1.18714f, -0.04021f }, { 1.09954f, 0.02987f } },
          } },
        // layer 1
        { { 1.13526f, -0.0145f },
          {
              { { 1.13526f, 0.06589f }, { 0.93f, 0.14427f }, { 0.90622f, 0.24856f } },
              { { 0.88243f, 0.35285f }, { 0.9986f, 0.51096f }, { 0.94679f, 0.58505f } },
              { { 0.89498f, 0.65914f }, { 0.79245f, 0.65923f }, { 0.75693f, 0.69754f } },
              { { 0.72141f, 0.73585f }, { 0.74077f, 0.79859f }, { 0.62973f, 0.88524f } },
              { { 0.51868f, 0.97188f }, { 0.25372f, 0.92566f }, { 0.0897f, 0.92566f } },
              { { -0.07432f, 0.92566f }, { -0.11062f, 1.03327f }, { -0.17808f, 1.01691f } },
              { { -0.24555f, 1.00056f }, { -0.25916f, 0.9151f }, { -0.29776f, 0.89873f } },
              { { -0.33636f, 0.88236f }, { -0.39636f, 0.92884f }, { -0.43689f, 0.90771f } },
              { { -0.47742f, 0.88657f }, { -0.46404f, 0.7993f }, { -0.52066f, 0.75511f } },
              { { -0.57729f, 0.71094f }, { -0.72762f, 0.74013f }, { -0.7675f, 0.69079f } },
              { { -0.80738f, 0.64145f }, { -0.7001f, 0.48937f }, { -0.74955f, 0.40805f } },
              { { -0.799f, 0.32672f }, { -0.8825f, 0.2944f }, { -0.89466f, 0.19822f } },
              { { -0.90681f, 0.10203f }, { -0.89466f, 0.01646f }, { -0.89466f, -0.03776f } },
              { { -0.89466f, -0.09198f }, { -0.99461f, -0.19396f }, { -0.98292f, -0.25917f } },
              { { -0.97123f, -0.32437f }, { -0.83861f, -0.32433f }, { -0.80489f, -0.40877f } },
              { { -0.77118f, -0.4932f }, { -0.89166f, -0.69802f }, { -0.8393f, -0.76032f } },
              { { -0.78694f, -0.82263f }, { -0.59408f, -0.76245f }, { -0.54908f, -0.80221f } },
              { { -0.50407f, -0.84197f }, { -0.40611f, -0.72283f }, { -0.32917f, -0.7678f } },
              { { -0.25222f, -0.81278f }, { -0.22044f, -1.02005f }, { -0.12991f, -1.0392f } },
              { { -0.03938f, -1.05834f }, { 0.00337f, -0.91937f }, { 0.06518f, -0.91937f } },
              { { 0.12699f, -0.91937f }, { 0.26373f, -1.02975f }, { 0.36118f, -1.01633f } },
              { { 0.45864f, -1.0029f }, { 0.52894f, -0.88854f }, { 0.6297f, -0.82604f } },
              { { 0.73046f, -0.76354f }, { 0.72921f, -0.69053f }, { 0.80096f, -0.63363f } },
              { { 0.87271f, -0.57675f }, { 0.96842f, -0.58911f }, { 1.0114f, -0.50901f } },
              { { 1.05439f, -0.42891f }, { 1.02292f, -0.3071f }, { 1.04199f, -0.22346f } },
              { { 1.06107f, -0.13981f }, { 1.13526f, -0.09489f }, { 1.13526f, -0.0145f } },
          } },
        // layer 2
        { { 1.15793f, -0.0142f },
          {
              { { 1.15793f, 0.06453f }, { 0.94857f, 0.14129f }, { 0.92431f, 0.24342f } },
              { { 0.90005f, 0.34556f }, { 1.01854f, 0.50041f }, { 0.96569f, 0.57297f } },
              { { 0.91285f, 0.64552f }, { 0.80828f, 0.64561f }, { 0.77204f, 0.68312f } },
              { { 0.73581f, 0.72065f }, { 0.75556f, 0.78209f }, { 0.6423f, 0.86695f } },
              { { 0.52904f, 0.9518f }, { 0.25879f, 0.90653f }, { 0.09149f, 0.90653f } },
              { { -0.07581f, 0.90653f }, { -0.11283f, 1.01192f }, { -0.18164f, 0.9959f } },
              { { -0.25045f, 0.97989f }, { -0.26433f, 0.8962f }, { -0.30371f, 0.88016f } },
              { { -0.34308f, 0.86413f }, { -0.40428f, 0.90965f }, { -0.44561f, 0.88895f } },
              { { -0.48695f, 0.86825f }, { -0.47331f, 0.78278f }, { -0.53106f, 0.73951f } },
              { { -0.58881f, 0.69625f }, { -0.74215f, 0.72483f }, { -0.78283f, 0.67651f } },
              { { -0.8235f, 0.6282f }, { -0.71408f, 0.47926f }, { -0.76452f, 0.39961f } },
              { { -0.81496f, 0.31997f }, { -0.90012f, 0.28831f }, { -0.91252f, 0.19412f } },
              { { -0.92492f, 0.09992f }, { -0.91252f, 0.01612f }, { -0.91252f, -0.03698f } },
              { { -0.91252f, -0.09008f }, { -1.01447f, -0.18995f }, { -1.00255f, -0.25381f } },
              { { -0.99062f, -0.31767f }, { -0.85535f, -0.31763f }, { -0.82097f, -0.40032f } },
              { { -0.78658f, -0.48301f }, { -0.90946f, -0.6836f }, { -0.85606f, -0.74461f } },
              { { -0.80266f, -0.80563f }, { -0.60595f, -0.7467f }, { -0.56004f, -0.78564f } },
              { { -0.51414f, -0.82457f }, { -0.41422f, -0.70789f }, { -0.33574f, -0.75194f } },
              { { -0.25726f, -0.79599f }, { -0.22485f, -0.99897f }, { -0.13251f, -1.01772f } },
              { { -0.04017f, -1.03648f }, { 0.00344f, -0.90037f }, { 0.06648f, -0.90037f } },
              { { 0.12952f, -0.90037f }, { 0.26899f, -1.00847f }, { 0.36839f, -0.99533f } },
              { { 0.46779f, -0.98218f }, { 0.53949f, -0.87018f }, { 0.64227f, -0.80897f } },
              { { 0.74505f, -0.74776f }, { 0.74377f, -0.67626f }, { 0.81695f, -0.62054f } },
              { { 0.89014f, -0.56483f }, { 0.98775f, -0.57694f }, { 1.0316f, -0.49849f } },
              { { 1.07544f, -0.42004f }, { 1.04334f, -0.30076f }, { 1.0628f, -0.21884f } },
              { { 1.08225f, -0.13692f }, { 1.15793f, -0.09293f }, { 1.15793f, -0.0142f } },
          } },
    };

    // index must be below 3; the constructor asks only for indices below std::size (layerDesigns),
    // which also has three entries.
    return outlines[index];
}

// Starting values for one layer, copied into a WaveLayer by the constructor; size multiplies the
// component radius and rotation goes through std::sin and std::cos, so it is in radians.
struct LayerDesign
{
    float size;
    float rotation;
    juce::Colour fill[2];
    float fillOpacity;
    juce::Colour outline[2];
    float outlineOpacity;
};

// Entries are painted in this order by paintLayers, so each later blob is drawn over the earlier
// ones.
const LayerDesign layerDesigns[] {
    { 0.92427f,
      0.0868f,
      { juce::Colour::fromFloatRGBA (0.8f, 0.88f, 1.0f, 0.5f), juce::Colour::fromFloatRGBA (0.25f, 0.33f, 0.93f, 0.8f) },
      0.2f,
      { juce::Colour (0xffadd5fe), juce::Colour (0xff97a1da) },
      0.5f },
    { 0.91693f,
      -0.1202f,
      { juce::Colour::fromFloatRGBA (0.53f, 0.7f, 1.0f, 0.8f), juce::Colour::fromFloatRGBA (0.8f, 0.92f, 1.0f, 0.5f) },
      0.2f,
      { juce::Colour::fromFloatRGBA (0.63f, 0.14f, 0.96f, 1.0f), juce::Colour (0xff949ed8) },
      0.2f },
    { 0.81328f,
      0.8159f,
      { juce::Colour::fromFloatRGBA (0.6f, 0.14f, 0.96f, 1.0f), juce::Colour::fromFloatRGBA (0.5f, 0.52f, 0.87f, 1.0f) },
      0.2f,
      { juce::Colour::fromFloatRGBA (0.56f, 0.14f, 0.96f, 1.0f), juce::Colour (0xff94a7d8) },
      0.2f },
};

// Clamped on both sides: a negative, huge or NaN opacity must not wrap the byte around.
juce::uint8 scaledAlpha (juce::uint8 alpha, float opacity)
{
    // Example: alpha 204 at opacity 0.2 gives 40.8, returned as 41.
    const auto scaled = (float) alpha * opacity;

    // Written as a negated test so that NaN, for which every comparison is false, also ends up as
    // 0.
    if (! (scaled > 0.0f))
        return 0;

    // Large products are capped before rounding, e.g. 200 at opacity 1.5 gives 300, returned as
    // 255.
    return (juce::uint8) juce::roundToInt (std::min (scaled, 255.0f));
}
} // namespace

WaveComponent::WaveComponent (const ColourPalette& paletteToUse)
    : palette (paletteToUse)
{
    // One layer per design, three in all, so layerOutline (i) below stays in range.
    layers.resize (std::size (layerDesigns));

    for (size_t i = 0; i < layers.size(); ++i)
    {
        const auto& design = layerDesigns[i];
        auto& layer = layers[i];
        layer.size = design.size;
        layer.rotation = design.rotation;
        layer.fillColours = { { design.fill[0], design.fill[1] }, design.fillOpacity };
        layer.outlineColours = { { design.outline[0], design.outline[1] }, design.outlineOpacity };
        layer.outline = layerOutline (i);
    }
}

// Defaulted here, where the full types of the members are known.
WaveComponent::~WaveComponent() = default;

void WaveComponent::paint (juce::Graphics& g)
{
    // All drawing goes through the cached image.
    paintCached (g);
}

void WaveComponent::resized()
{
    // With geometryFromParent set, centre and radius are kept as they are and are not taken from
    // this component's size.
    if (geometryFromParent)
        return;

    centre = { (float) getWidth() * 0.5f, (float) getHeight() * 0.5f };
    // Example: a 300 x 200 component gets centre (150, 100) and radius 100.
    radius = (float) std::min (getWidth(), getHeight()) * 0.5f;
}

void WaveComponent::requestRepaint()
{
    // While a batch is open, the request is only recorded in repaintPending; otherwise the flag is
    // cleared and the repaint is issued at once.
    repaintPending = true;

    if (updateBatchDepth > 0)
        return;

    repaintPending = false;

    // Nothing is drawn outside the render bounds; outlines are kept in them too, and the
    // margin covers their width should that ever change. The bounds of the last paint join
    // in, so a moved picture leaves nothing behind.
    auto outlineWidth = 0.0f;
    // Uses the same scaling as the stroke thickness in paintLayers, so the margin matches the
    // widest stroke.
    for (const auto& layer : layers)
        outlineWidth = std::max (outlineWidth, layer.outlineWidth * radius * 0.0028169013f);

    const auto area = getRenderBounds().getUnion (cachedRenderBounds).expanded (outlineWidth);
    // Clipped to local bounds, because the expanded area can reach past the component's edges.
    repaint (area.getSmallestIntegerContainer().getIntersection (getLocalBounds()));
}

juce::Rectangle<float> WaveComponent::getRenderBounds() const
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return {};

    // Example: radius 100 gives a 290-pixel square on the centre, cut down to the local bounds;
    // the floor of 1 keeps the square from vanishing at radius 0.
    const auto halfSize = std::max (radius * 1.45f, 1.0f);
    const juce::Rectangle<float> square (centre.x - halfSize, centre.y - halfSize, 2.0f * halfSize, 2.0f * halfSize);
    return square.getIntersection (getLocalBounds().toFloat());
}

float WaveComponent::getCacheScale() const
{
    const auto bounds = getRenderBounds();

    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        // Examples: a render width of 290 gives 1.66, capped to 0.67; 1000 gives 0.48; 2400 gives
        // 0.2, raised to 0.25.
        const auto scale = 480.0f / bounds.getWidth();
        return scale < 0.25f ? 0.25f : std::min (scale, 0.67f);
    }

    return 0.67f;
}

void WaveComponent::paintCached (juce::Graphics& g)
{
    // A component without area has nothing to paint.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto bounds = getRenderBounds();

    // The negated test also stops on NaN sizes.
    if (! (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f))
        return;

    const auto scale = getCacheScale();
    // Example: 290 x 290 bounds at scale 0.67 give a 194 x 194 image; at least one pixel each way.
    const juce::Rectangle<int> imageBounds (0,
                                            0,
                                            std::max (1, juce::roundToInt (bounds.getWidth() * scale)),
                                            std::max (1, juce::roundToInt (bounds.getHeight() * scale)));

    auto pictureChanged = false;

    // A new image is needed when its pixel size or the on-screen area it covers has changed.
    if (cachedImage.isNull() || cachedImageBounds != imageBounds || cachedRenderBounds != bounds)
    {
        cachedImageBounds = imageBounds;
        cachedRenderBounds = bounds;
        // Created cleared; pictureChanged forces the blobs to be drawn into it below.
        cachedImage = juce::Image (juce::Image::ARGB, imageBounds.getWidth(), imageBounds.getHeight(), true, juce::NativeImageType());
        pictureChanged = true;
    }

    // Paints for a widget on top or for the meter beside find the same picture: the blobs are
    // drawn again only when something they are drawn from has changed.
    if (pictureChanged || ! isDrawnFromCurrentFields())
    {
        {
            // Transparent black is all zero bytes; Image::clear would run a whole renderer for it.
            const juce::Image::BitmapData pixels (cachedImage, juce::Image::BitmapData::writeOnly);
            // Cleared row by row via getLinePointer, since rows may be spaced further apart than
            // width times pixelStride.
            for (int y = 0; y < pixels.height; ++y)
                std::memset (pixels.getLinePointer (y), 0, (size_t) (pixels.width * pixels.pixelStride));
        }

        {
            juce::Graphics imageGraphics (cachedImage);
            // Moves the bounds' top-left corner to the image origin and then scales, e.g. with
            // bounds x 5 and scale 0.67 a point at x 105 lands at image x 67.
            imageGraphics.addTransform (juce::AffineTransform (scale, 0.0f, -bounds.getX() * scale, 0.0f, scale, -bounds.getY() * scale));
            paintLayers (imageGraphics);
        }

        // The whole layer vector is copied, so any later edit to a layer makes
        // isDrawnFromCurrentFields return false.
        drawnFrom.layers = layers;
        drawnFrom.morphGain = morphGain;
        drawnFrom.centre = centre;
        drawnFrom.radius = radius;
        // Set whenever the image was reallocated or redrawn, and passed on to stretcher.draw.
        pictureChanged = true;
    }

    // The software renderer's own stretch costs more than the rest of the window together;
    // the stretcher gives its very pixels for less. OpenGL stretches on the GPU.
    if (ImageStretcher::canStretch (g))
    {
        // Also passes this component's offset within the top-level component.
        stretcher.draw (g, cachedImage, bounds, getLocalBounds(), getTopLevelComponent()->getLocalPoint (this, juce::Point<int>()), pictureChanged);
        return;
    }

    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    // Stretches the smaller cached image back over the render bounds.
    g.drawImage (cachedImage, bounds, juce::RectanglePlacement::stretchToFit);
}

namespace
{
bool sameColours (const LayerColours& a, const LayerColours& b)
{
    // Exact float comparison: any change at all counts as different.
    return a.opacity == b.opacity && a.colours == b.colours;
}

bool sameOutline (const BlobOutline& a, const BlobOutline& b)
{
    // The four-iterator std::equal returns false when the segment counts differ.
    return a.start == b.start
           && std::equal (a.segments.begin(), a.segments.end(), b.segments.begin(), b.segments.end(), [] (const CubicSegment& x, const CubicSegment& y)
                          { return x.control1 == y.control1 && x.control2 == y.control2 && x.end == y.end; });
}

bool sameDrawing (const WaveLayer& a, const WaveLayer& b)
{
    // Compares each WaveLayer field that buildLayerPath and paintLayers read.
    return a.size == b.size && a.outlineWidth == b.outlineWidth && a.morph == b.morph && a.rotation == b.rotation && a.scale == b.scale
           && a.fillOpacity == b.fillOpacity && a.hueShiftDegrees == b.hueShiftDegrees && sameColours (a.fillColours, b.fillColours)
           && sameColours (a.outlineColours, b.outlineColours) && sameOutline (a.outline, b.outline);
}
} // namespace

bool WaveComponent::isDrawnFromCurrentFields() const
{
    // A different number of layers also counts as changed.
    return drawnFrom.morphGain == morphGain && drawnFrom.centre == centre && drawnFrom.radius == radius
           && std::equal (layers.begin(), layers.end(), drawnFrom.layers.begin(), drawnFrom.layers.end(), sameDrawing);
}

void WaveComponent::paintLayers (juce::Graphics& g)
{
    for (const auto& layer : layers)
    {
        // Reuses the member layerPath across layers and paints instead of building a fresh Path
        // each time.
        buildLayerPath (layer, layerPath);

        // Layers with no outline segments paint nothing.
        if (layerPath.isEmpty())
            continue;

        if (! layer.fillColours.colours.empty())
        {
            // A negative fillOpacity means the opacity stored with fillColours is used.
            const auto opacity = layer.fillOpacity >= 0.0f ? layer.fillOpacity : layer.fillColours.opacity;
            g.setColour (averageLayerColour (layer.fillColours.colours, opacity, layer.hueShiftDegrees));
            g.fillPath (layerPath);
        }

        if (layer.outlineWidth > 0.0f && ! layer.outlineColours.colours.empty())
        {
            // Example: outlineWidth 2 at radius 355 gives a 2-pixel stroke.
            const auto thickness = layer.outlineWidth * radius * 0.0028169013f; // 1 / 355
            g.setColour (averageLayerColour (layer.outlineColours.colours, layer.outlineColours.opacity, layer.hueShiftDegrees));
            g.strokePath (layerPath, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
}

juce::Path WaveComponent::buildLayerPath (const WaveLayer& layer) const
{
    juce::Path path;
    buildLayerPath (layer, path);
    return path;
}

void WaveComponent::buildLayerPath (const WaveLayer& layer, juce::Path& path) const
{
    // Cleared first because the caller's path is reused between layers.
    path.clear();

    // An empty outline leaves the path empty, and paintLayers skips it.
    if (layer.outline.segments.empty())
        return;

    // Example: radius 100, size 0.92427 and scale 1 give a blob radius of about 92.4 pixels.
    const auto blobRadius = layer.scale * (radius * layer.size);
    const auto sine = std::sin (layer.rotation);
    const auto cosine = std::cos (layer.rotation);
    // The component-wide morphGain and the layer's morph multiply; at 0 every point is pulled onto
    // the unit circle, and at 1 the outline keeps its designed shape.
    const auto morphAmount = morphGain * layer.morph;

    // Each point keeps its direction; its distance from the unit circle is scaled by the
    // morph. Points at the origin have no direction and stay.
    const auto map = [&] (juce::Point<float> p)
    {
        const auto distance = p.getDistanceFromOrigin();

        // Example: a point at distance 1.1 with morphAmount 0.5 moves to distance 1 + 0.1 * 0.5 =
        // 1.05, along the same direction.
        if (distance > 0.001f)
            p *= (1.0f + (distance - 1.0f) * morphAmount) / distance;

        // Rotates about the origin, then scales by blobRadius and moves to the centre.
        return juce::Point<float> ((p.x * cosine - p.y * sine) * blobRadius + centre.x,
                                   (p.x * sine + p.y * cosine) * blobRadius + centre.y);
    };

    path.startNewSubPath (map (layer.outline.start));

    for (const auto& segment : layer.outline.segments)
        path.cubicTo (map (segment.control1), map (segment.control2), map (segment.end));

    path.closeSubPath();
}

juce::Colour WaveComponent::averageLayerColour (const std::vector<juce::Colour>& colours, float opacity, float hueShiftDegrees)
{
    // Fully transparent when there is nothing to average.
    if (colours.empty())
        return juce::Colour (0x00000000);

    // Dividing by 360 turns degrees into the 0 to 1 hue range used by juce::Colour.
    const auto shift = hueShiftDegrees * 0.0027777778f; // a fraction of the hue circle
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;

    for (auto colour : colours)
    {
        // Shifts below 0.001 of the hue circle skip the HSB round trip.
        if (std::abs (shift) > 0.001f)
        {
            float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
            colour.getHSB (hue, saturation, brightness);
            colour = juce::Colour (hue + shift, saturation, brightness, colour.getAlpha());
        }

        // Each channel is brought to 0 to 1 by dividing by 255 and summed; the plain mean follows
        // below.
        red += (float) colour.getRed() * 0.003921569f;
        green += (float) colour.getGreen() * 0.003921569f;
        blue += (float) colour.getBlue() * 0.003921569f;
        alpha += (float) colour.getAlpha() * 0.003921569f;
    }

    const auto count = (float) colours.size();
    const auto average = juce::Colour::fromFloatRGBA (red / count, green / count, blue / count, alpha / count);
    // The averaged alpha is scaled again by opacity, e.g. alphas 0.5 and 0.8 average to 0.65,
    // about byte 166, and at opacity 0.2 end near 33.
    return average.withAlpha (scaledAlpha (average.getAlpha(), opacity));
}
