// The wave background: its three designed layers, where and how large it renders, the
// colours of a layer, the morph and rotation of the outlines, what it draws, and how a
// batch of field changes collapses into one repaint.
#include "widgets/WaveComponent.h"

#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
const juce::Colour white (0xffffffff);
const juce::Colour black (0xff000000);

std::vector<juce::Point<float>> pathPoints (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });
        else if (it.elementType == juce::Path::Iterator::cubicTo)
            points.insert (points.end(), { { it.x1, it.y1 }, { it.x2, it.y2 }, { it.x3, it.y3 } });
    }

    return points;
}

// A thin spike along +x out to 1.8 base radii, round on the other side: shows where a
// rotation sends the stored direction (1, 0).
BlobOutline spikeOutline()
{
    BlobOutline outline;
    outline.start = { 1.8f, 0.0f };
    outline.segments = {
        { { 1.2f, 0.3f }, { 0.5f, 0.5f }, { 0.0f, 0.5f } },
        { { -0.6f, 0.5f }, { -0.6f, -0.5f }, { 0.0f, -0.5f } },
        { { 0.5f, -0.5f }, { 1.2f, -0.3f }, { 1.8f, 0.0f } },
    };
    return outline;
}

WaveLayer opaqueLayer (juce::Colour fill)
{
    WaveLayer layer;
    layer.fillColours = { { fill }, 1.0f };
    return layer;
}

// RGB to HSV and back in double precision, written out from the textbook definition.
juce::Colour rotateHue (juce::Colour colour, double turns)
{
    const auto r = colour.getRed() / 255.0, g = colour.getGreen() / 255.0, b = colour.getBlue() / 255.0;
    const auto maximum = std::max ({ r, g, b }), minimum = std::min ({ r, g, b }), range = maximum - minimum;
    auto hue = 0.0;

    if (range > 0.0)
    {
        if (maximum == r)
            hue = std::fmod ((g - b) / range + 6.0, 6.0);
        else if (maximum == g)
            hue = (b - r) / range + 2.0;
        else
            hue = (r - g) / range + 4.0;
    }

    const auto saturation = maximum > 0.0 ? range / maximum : 0.0, value = maximum;
    auto sector = std::fmod (hue + turns * 6.0, 6.0);

    if (sector < 0.0)
        sector += 6.0;

    const auto i = (int) std::floor (sector);
    const auto f = sector - std::floor (sector);
    const auto p = value * (1.0 - saturation), q = value * (1.0 - saturation * f), t = value * (1.0 - saturation * (1.0 - f));
    const double rgb[6][3] { { value, t, p }, { q, value, p }, { p, value, t }, { p, q, value }, { t, p, value }, { value, p, q } };
    const auto* out = rgb[i % 6];
    return juce::Colour ((juce::uint8) std::lround (out[0] * 255.0), (juce::uint8) std::lround (out[1] * 255.0), (juce::uint8) std::lround (out[2] * 255.0), colour.getAlpha());
}

juce::Colour averageOf (const std::vector<juce::Colour>& colours)
{
    double r = 0, g = 0, b = 0, a = 0;

    for (auto c : colours)
    {
        r += c.getRed();
        g += c.getGreen();
        b += c.getBlue();
        a += c.getAlpha();
    }

    const auto n = (double) colours.size();
    return juce::Colour ((juce::uint8) std::lround (r / n), (juce::uint8) std::lround (g / n), (juce::uint8) std::lround (b / n), (juce::uint8) std::lround (a / n));
}

// The colour c drawn at its own alpha over opaque white.
juce::Colour overWhite (juce::Colour c)
{
    const auto alpha = c.getFloatAlpha();
    const auto mix = [alpha] (juce::uint8 v)
    { return (juce::uint8) std::lround (255.0 * (1.0 - alpha) + v * alpha); };
    return juce::Colour (mix (c.getRed()), mix (c.getGreen()), mix (c.getBlue()));
}

bool isBackground (juce::Colour c)
{
    return test_support::colourDistance (c, white) <= 2;
}
} // namespace

TEST (WaveComponentTest, BuildsTheThreeDesignedLayers)
{
    struct Expected
    {
        float size, rotation;
        juce::uint32 fill[2];
        juce::uint32 outline[2];
        float outlineOpacity;
        size_t segments;
        juce::Point<float> start;
        CubicSegment firstSegment;
    };

    const Expected expected[] {
        { 0.92427f, 0.0868f, { 0x80cce0ff, 0xcc4054ed }, { 0xffadd5fe, 0xff97a1da }, 0.5f, 20, { 1.09954f, 0.02987f }, { { 1.01195f, 0.09995f }, { 0.84009f, 0.40516f }, { 0.91052f, 0.60823f } } },
        { 0.91693f, -0.1202f, { 0xcc87b2ff, 0x80ccebff }, { 0xffa124f5, 0xff949ed8 }, 0.2f, 26, { 1.13526f, -0.0145f }, { { 1.13526f, 0.06589f }, { 0.93f, 0.14427f }, { 0.90622f, 0.24856f } } },
        { 0.81328f, 0.8159f, { 0xff9924f5, 0xff8085de }, { 0xff8f24f5, 0xff94a7d8 }, 0.2f, 26, { 1.15793f, -0.0142f }, { { 1.15793f, 0.06453f }, { 0.94857f, 0.14129f }, { 0.92431f, 0.24342f } } },
    };

    const WaveComponent wave (ColourPalette {});
    ASSERT_EQ (wave.layers.size(), std::size (expected));
    EXPECT_EQ (wave.morphGain, 1.0f);

    for (size_t i = 0; i < wave.layers.size(); ++i)
    {
        SCOPED_TRACE ("layer " + std::to_string (i));
        const auto& layer = wave.layers[i];
        const auto& e = expected[i];

        EXPECT_EQ (layer.size, e.size);
        EXPECT_EQ (layer.rotation, e.rotation);
        ASSERT_EQ (layer.fillColours.colours.size(), 2u);
        ASSERT_EQ (layer.outlineColours.colours.size(), 2u);

        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ (layer.fillColours.colours[c].getARGB(), e.fill[c]);
            EXPECT_EQ (layer.outlineColours.colours[c].getARGB(), e.outline[c]);
        }

        EXPECT_EQ (layer.fillColours.opacity, 0.2f);
        EXPECT_EQ (layer.outlineColours.opacity, e.outlineOpacity);
        EXPECT_EQ (layer.outlineWidth, 2.0f);

        // Animated fields wait at their defaults for the first frame.
        EXPECT_EQ (layer.morph, 1.0f);
        EXPECT_EQ (layer.scale, 1.0f);
        EXPECT_EQ (layer.fillOpacity, -1.0f);
        EXPECT_EQ (layer.hueShiftDegrees, 0.0f);

        ASSERT_EQ (layer.outline.segments.size(), e.segments);
        EXPECT_EQ (layer.outline.start, e.start);
        EXPECT_EQ (layer.outline.segments.front().control1, e.firstSegment.control1);
        EXPECT_EQ (layer.outline.segments.front().control2, e.firstSegment.control2);
        EXPECT_EQ (layer.outline.segments.front().end, e.firstSegment.end);
        EXPECT_EQ (layer.outline.segments.back().end, e.start) << "every outline closes on its start";
    }
}

TEST (WaveComponentTest, RenderBoundsCacheScaleAndImageSize)
{
    // The editor's default window: the design area fills 800 x 572 and supplies the geometry.
    const auto editorCentre = juce::Point<float> (400.0f, 572.0f * 276.5f / 534.0f);
    const auto editorRadius = 0.5f * std::min (800.0f * 355.5f / 746.5f, 572.0f * 341.0f / 534.0f);
    const auto editorHalf = editorRadius * 1.45f;

    struct Case
    {
        const char* name;
        int width, height;
        bool fromParent;
        juce::Point<float> centre;
        float radius;
        juce::Rectangle<float> bounds;
        float scale;
        int imageWidth, imageHeight; // 0: nothing is painted
    };

    const Case cases[] {
        { "600 square, own geometry", 600, 600, false, {}, 0, { 0, 0, 600, 600 }, 0.67f, 402, 402 },
        { "1000 square", 1000, 1000, false, {}, 0, { 0, 0, 1000, 1000 }, 0.48f, 480, 480 },
        { "2000 square", 2000, 2000, false, {}, 0, { 0, 0, 2000, 2000 }, 0.25f, 500, 500 },
        { "wide, own geometry", 900, 300, false, {}, 0, { 232.5f, 0, 435, 300 }, 0.67f, 291, 201 },
        { "default editor", 800, 572, true, editorCentre, editorRadius, { 400 - editorHalf, editorCentre.y - editorHalf, 2 * editorHalf, 2 * editorHalf }, 0.67f, 355, 355 },
        { "radius 0", 600, 600, true, { 300, 300 }, 0, { 299, 299, 2, 2 }, 0.67f, 1, 1 },
        { "centre far outside", 600, 600, true, { -500, -500 }, 100, {}, 0.67f, 0, 0 },
        { "empty component", 0, 0, false, {}, 0, {}, 0.67f, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WaveComponent wave (ColourPalette {});
        wave.geometryFromParent = c.fromParent;
        wave.centre = c.centre;
        wave.radius = c.radius;
        wave.setSize (c.width, c.height);

        if (! c.fromParent)
        {
            EXPECT_EQ (wave.centre, juce::Point<float> (c.width * 0.5f, c.height * 0.5f));
            EXPECT_EQ (wave.radius, std::min (c.width, c.height) * 0.5f);
        }
        else
        {
            EXPECT_EQ (wave.centre, c.centre) << "the parent's geometry stays";
            EXPECT_EQ (wave.radius, c.radius);
        }

        const auto bounds = wave.getRenderBounds();

        if (c.bounds.isEmpty())
        {
            EXPECT_TRUE (bounds.isEmpty());
        }
        else
        {
            EXPECT_NEAR (bounds.getX(), c.bounds.getX(), 1e-3f);
            EXPECT_NEAR (bounds.getY(), c.bounds.getY(), 1e-3f);
            EXPECT_NEAR (bounds.getWidth(), c.bounds.getWidth(), 1e-3f);
            EXPECT_NEAR (bounds.getHeight(), c.bounds.getHeight(), 1e-3f);
        }

        EXPECT_NEAR (wave.getCacheScale(), c.scale, 1e-6f);

        juce::Image canvas (juce::Image::ARGB, std::max (c.width, 1), std::max (c.height, 1), true);
        juce::Graphics g (canvas);
        wave.paint (g);

        const auto& image = wave.getCachedImage();

        if (c.imageWidth == 0)
        {
            EXPECT_TRUE (image.isNull());
        }
        else
        {
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), c.imageWidth);
            EXPECT_EQ (image.getHeight(), c.imageHeight);
        }
    }
}

TEST (WaveComponentTest, AverageLayerColourOfTheFirstLayer)
{
    const WaveComponent wave (ColourPalette {});
    const auto& layer = wave.layers[0];

    EXPECT_EQ (WaveComponent::averageLayerColour (layer.fillColours.colours, 0.2f, 0.0f).getARGB(), 0x21869af6u);
    EXPECT_EQ (WaveComponent::averageLayerColour (layer.outlineColours.colours, 0.5f, 0.0f).getARGB(), 0x80a2bbecu);
    EXPECT_EQ (WaveComponent::averageLayerColour ({}, 1.0f, 0.0f).getARGB(), 0x00000000u);

    // The alpha is the averaged alpha (166) times the opacity, kept within a byte.
    struct AlphaCase
    {
        float opacity;
        int alpha;
    };

    const AlphaCase alphaCases[] { { 0.0f, 0 }, { 1.0f, 166 }, { 3.0f, 255 }, { 1.0e9f, 255 }, { -0.5f, 0 }, { -1.0e9f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 } };

    for (const auto& c : alphaCases)
    {
        const auto colour = WaveComponent::averageLayerColour (layer.fillColours.colours, c.opacity, 0.0f);
        EXPECT_EQ ((int) colour.getAlpha(), c.alpha) << "opacity " << c.opacity;
        EXPECT_EQ (colour.getRed(), 0x86) << "opacity " << c.opacity;
    }
}

TEST (WaveComponentTest, HueShiftRotatesEachColourBeforeAveraging)
{
    const auto shiftedReference = [] (const std::vector<juce::Colour>& colours, double degrees)
    {
        std::vector<juce::Colour> rotated;

        for (auto c : colours)
            rotated.push_back (rotateHue (c, degrees / 360.0));

        return averageOf (rotated);
    };

    // Below 1/1000 of the circle (0.36 degrees) the colours stay as they are. Pure reds
    // show even a fraction of a degree, so applying it would be seen.
    const std::vector<juce::Colour> reds { juce::Colour (0xffff0000), juce::Colour (0x80ff0000) };
    const auto unshiftedReds = WaveComponent::averageLayerColour (reds, 1.0f, 0.0f);

    for (const auto degrees : { 0.3f, -0.3f })
    {
        ASSERT_GT (test_support::colourDistance (shiftedReference (reds, degrees), unshiftedReds), 0) << degrees;
        EXPECT_EQ (WaveComponent::averageLayerColour (reds, 1.0f, degrees), unshiftedReds) << degrees;
    }

    // Above it every colour turns on the hue circle, wrapping around, before the average.
    const WaveComponent wave (ColourPalette {});
    const std::vector<juce::Colour> colours { juce::Colour (0xffff0000), juce::Colour (0x80ff8000), juce::Colour (0xcc4054ed) };
    const auto unshifted = WaveComponent::averageLayerColour (colours, 1.0f, 0.0f);
    EXPECT_EQ (test_support::colourDistance (unshifted, averageOf (colours)), 0);

    for (const auto degrees : { 0.4f, 10.0f, -10.0f, 370.0f, 200.0f })
        EXPECT_LE (test_support::colourDistance (WaveComponent::averageLayerColour (colours, 1.0f, degrees), shiftedReference (colours, degrees)), 1) << degrees;

    EXPECT_GT (test_support::colourDistance (shiftedReference (colours, 10.0), unshifted), 5);

    const auto& layerFill = wave.layers[0].fillColours.colours;
    EXPECT_LE (test_support::colourDistance (WaveComponent::averageLayerColour (layerFill, 1.0f, 10.0f), shiftedReference (layerFill, 10.0)), 1);

    // The shift keeps each colour's alpha; the opacity still scales the average.
    EXPECT_EQ (WaveComponent::averageLayerColour (colours, 0.5f, 10.0f).getAlpha(), (juce::uint8) std::lround (averageOf (colours).getAlpha() * 0.5));
}

TEST (WaveComponentTest, MorphAndRotationMapTheOutline)
{
    WaveComponent wave (ColourPalette {});
    wave.setSize (600, 400);
    wave.geometryFromParent = true;
    wave.centre = { 310.0f, 190.0f };
    wave.radius = 150.0f;

    // Without morph every point, control points included, lies on the circle of radius
    // scale * radius * size, whichever factor of the product is zero.
    for (const auto& [morph, gain] : { std::pair { 0.0f, 1.0f }, std::pair { 1.0f, 0.0f } })
    {
        wave.morphGain = gain;

        for (auto layer : wave.layers)
        {
            layer.morph = morph;
            layer.scale = 1.3f;
            const auto expectedDistance = 1.3f * 150.0f * layer.size;
            const auto points = pathPoints (wave.buildLayerPath (layer));
            ASSERT_EQ (points.size(), 1 + 3 * layer.outline.segments.size());

            for (const auto& p : points)
                EXPECT_NEAR (p.getDistanceFrom (wave.centre), expectedDistance, 1e-3f);
        }
    }

    // Stored points through morph, rotation, scale and centre, against the mapping written
    // out: p moves along its direction to 1 + (|p| - 1) f, then turns by the rotation.
    struct Case
    {
        juce::Point<float> stored;
        float morph, rotation;
        juce::Point<float> expectedInBlobRadii; // relative to the centre
    };

    const auto quarter = juce::MathConstants<float>::halfPi;
    const Case cases[] {
        { { 1.0f, 0.0f }, 1.0f, quarter, { 0.0f, 1.0f } }, // below the centre on screen
        { { 1.0f, 0.0f }, 1.0f, -quarter, { 0.0f, -1.0f } },
        { { 2.0f, 0.0f }, 0.5f, quarter, { 0.0f, 1.5f } },
        { { 0.0f, -2.0f }, -1.0f, 0.0f, { 0.0f, 0.0f } }, // a bump turned inwards
        { { 3.0f, 4.0f }, 2.0f, juce::MathConstants<float>::pi, { -5.4f, -7.2f } },
        { { 0.0005f, 0.0f }, 0.0f, 0.0f, { 0.0005f, 0.0f } }, // too close to the origin to move
    };

    wave.morphGain = 1.0f;
    const auto blobRadius = 150.0f * 0.5f;

    for (const auto& c : cases)
    {
        WaveLayer layer;
        layer.size = 0.5f;
        layer.morph = c.morph;
        layer.rotation = c.rotation;
        layer.outline.start = c.stored;
        layer.outline.segments = { { c.stored, c.stored, c.stored } };

        const auto points = pathPoints (wave.buildLayerPath (layer));
        ASSERT_FALSE (points.empty());
        EXPECT_NEAR (points[0].x, wave.centre.x + c.expectedInBlobRadii.x * blobRadius, 1e-3f) << c.stored.toString();
        EXPECT_NEAR (points[0].y, wave.centre.y + c.expectedInBlobRadii.y * blobRadius, 1e-3f) << c.stored.toString();
    }

    WaveLayer withoutSegments;
    EXPECT_TRUE (wave.buildLayerPath (withoutSegments).isEmpty());
}

TEST (WaveComponentTest, DrawsTheLayerFillAtItsAveragedColour)
{
    WaveComponent wave (ColourPalette {});
    wave.setSize (600, 600);
    wave.layers.resize (1);
    wave.layers[0].fillOpacity = 0.2f;

    const auto image = test_support::renderOver (wave, white);
    test_support::saveForInspection (image, "wave-layer0");

    // Inside the blob, away from the outline: the layer's fill over white.
    const auto expected = overWhite (juce::Colour (0x21869af6));
    EXPECT_LE (test_support::colourDistance (image.getPixelAt (300, 300), expected), 2);
    EXPECT_LE (test_support::colourDistance (image.getPixelAt (200, 350), expected), 2);
    EXPECT_TRUE (isBackground (image.getPixelAt (5, 5)));

    // Without colours a layer leaves the image untouched.
    wave.layers[0].fillColours.colours.clear();
    wave.layers[0].outlineColours.colours.clear();
    const auto blank = test_support::renderOver (wave, white);

    for (const auto& p : { juce::Point<int> (300, 300), juce::Point<int> (300, 40), juce::Point<int> (30, 300) })
        EXPECT_EQ (blank.getPixelAt (p.x, p.y), white);
}

TEST (WaveComponentTest, FillsTheShapeAsMorphedAndRotated)
{
    WaveComponent wave (ColourPalette {});
    wave.setSize (600, 600);
    wave.layers = { opaqueLayer (black) };
    auto& layer = wave.layers[0];
    layer.outline = spikeOutline();
    layer.size = 0.4f; // blob radius 120 px

    const auto darkAt = [&wave] (float dx, float dy)
    {
        const auto image = test_support::renderOver (wave, white);
        const auto pixel = image.getPixelAt (juce::roundToInt (300.0f + dx * 120.0f), juce::roundToInt (300.0f + dy * 120.0f));
        return pixel.getBrightness() < 0.5f;
    };

    // Unrotated the spike points right; a quarter turn sends it down on screen.
    EXPECT_TRUE (darkAt (1.5f, 0.0f));
    EXPECT_FALSE (darkAt (0.0f, 1.5f));

    layer.rotation = juce::MathConstants<float>::halfPi;
    EXPECT_TRUE (darkAt (0.0f, 1.5f));
    EXPECT_FALSE (darkAt (1.5f, 0.0f));
    EXPECT_FALSE (darkAt (0.0f, -1.5f));

    // Without morph the spike is pulled onto the circle of one blob radius.
    layer.morph = 0.0f;
    EXPECT_FALSE (darkAt (0.0f, 1.2f));
    EXPECT_TRUE (darkAt (0.0f, 0.9f));
    EXPECT_TRUE (darkAt (-0.9f, 0.0f));

    // The morph gain multiplies the layer's own morph.
    layer.morph = 2.0f;
    wave.morphGain = 0.5f;
    EXPECT_TRUE (darkAt (0.0f, 1.5f));
    wave.morphGain = 0.0f;
    EXPECT_FALSE (darkAt (0.0f, 1.5f));

    const auto image = test_support::renderOver (wave, white);
    test_support::saveForInspection (image, "wave-spike-unmorphed");
}

TEST (WaveComponentTest, StrokesTheOutlineAtItsOwnOpacityAndWidth)
{
    // One layer with an outline and no fill, its fill opacity far from the outline's.
    // Without morph the outline is a circle of 0.5 * 300 = 150 px around (300, 300); the
    // stroke is 40 * 300 / 355 = 33.8 px wide, centred on it.
    WaveComponent wave (ColourPalette {});
    wave.setSize (600, 600);
    wave.layers.resize (1);
    auto& layer = wave.layers[0];
    layer.fillColours = { {}, 1.0f };
    layer.fillOpacity = -1.0f;
    const juce::Colour outlineColour (0xff204080);
    layer.outlineColours = { { outlineColour }, 0.5f };
    layer.outlineWidth = 40.0f;
    layer.size = 0.5f;
    layer.morph = 0.0f;

    const auto image = test_support::renderOver (wave, white);
    test_support::saveForInspection (image, "wave-outline");

    // Alpha roundToInt (255 * 0.5) = 128 over white, along the circle in four directions.
    const auto expected = overWhite (outlineColour.withAlpha ((juce::uint8) 128));
    const auto halfWidth = 0.5f * 40.0f * 300.0f / 355.0f;

    for (const auto angle : { 0.0f, 0.5f * juce::MathConstants<float>::pi, juce::MathConstants<float>::pi, 1.5f * juce::MathConstants<float>::pi })
    {
        SCOPED_TRACE (angle);
        const auto at = [&image, angle] (float distance)
        { return test_support::pixelAt (image, 300.0f + distance * std::cos (angle), 300.0f + distance * std::sin (angle)); };

        EXPECT_LE (test_support::colourDistance (at (150.0f), expected), 2) << at (150.0f).toDisplayString (true);
        EXPECT_LE (test_support::colourDistance (at (150.0f - halfWidth + 4.0f), expected), 2);
        EXPECT_LE (test_support::colourDistance (at (150.0f + halfWidth - 4.0f), expected), 2);

        // No fill inside, nothing outside: the stroke ends within a few pixels of its width.
        EXPECT_TRUE (isBackground (at (150.0f - halfWidth - 4.0f)));
        EXPECT_TRUE (isBackground (at (150.0f + halfWidth + 4.0f)));
    }
}

TEST (WaveComponentTest, ReusesItsImageWhileTheRenderBoundsStay)
{
    WaveComponent wave (ColourPalette {});
    wave.setSize (600, 600);

    const auto defaultLook = test_support::renderOver (wave, white);
    test_support::saveForInspection (defaultLook, "wave-default");
    const auto* firstPixels = wave.getCachedImage().getPixelData();
    const auto firstContent = wave.getCachedImage().createCopy();

    // Changed fields are drawn again into the same image.
    for (auto& layer : wave.layers)
        layer.morph = 0.0f;

    const auto circles = test_support::renderOver (wave, white);
    EXPECT_EQ (wave.getCachedImage().getPixelData(), firstPixels);

    auto changedPixels = 0;

    for (int y = 0; y < firstContent.getHeight(); ++y)
        for (int x = 0; x < firstContent.getWidth(); ++x)
            changedPixels += firstContent.getPixelAt (x, y) != wave.getCachedImage().getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (changedPixels, 100);

    // Another size replaces it.
    wave.setSize (700, 700);
    test_support::renderOver (wave, white);
    EXPECT_NE (wave.getCachedImage().getPixelData(), firstPixels);
    EXPECT_EQ (wave.getCachedImage().getWidth(), juce::roundToInt (700 * 0.67f));
}

TEST (WaveComponentTest, PaintsNothingWithoutRadiusOrArea)
{
    WaveComponent wave (ColourPalette {});
    wave.geometryFromParent = true;
    wave.centre = { 100.0f, 100.0f };
    wave.radius = 0.0f;
    wave.setSize (200, 200);

    const auto image = test_support::renderOver (wave, white);
    ASSERT_TRUE (wave.getCachedImage().isValid());
    EXPECT_EQ (wave.getCachedImage().getBounds(), juce::Rectangle<int> (0, 0, 1, 1));

    // Everything collapses onto the centre: at most the 2 x 2 square there is touched.
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 200; x += 7)
        {
            if (std::abs (x - 100) > 2 || std::abs (y - 100) > 2)
            {
                EXPECT_EQ (image.getPixelAt (x, y), white) << x << ", " << y;
            }
        }
}

TEST (WaveComponentTest, ABatchOfChangesRepaintsOnce)
{
    WaveComponent wave (ColourPalette {});
    wave.setSize (300, 300);
    auto& repaints = test_support::RepaintCounter::attachTo (wave);
    repaints.reset();

    wave.requestRepaint();
    wave.requestRepaint();
    EXPECT_EQ (repaints.getCount(), 2) << "outside a batch every request repaints";
    EXPECT_FALSE (wave.repaintPending);

    repaints.reset();
    wave.updateBatchDepth = 1;

    for (int i = 0; i < 10; ++i)
    {
        wave.layers[(size_t) i % 3].morph += 0.1f;
        wave.requestRepaint();
    }

    EXPECT_EQ (repaints.getCount(), 0);
    EXPECT_TRUE (wave.repaintPending);

    // The frame update's closing step.
    --wave.updateBatchDepth;
    wave.requestRepaint();
    EXPECT_EQ (repaints.getCount(), 1);
    EXPECT_FALSE (wave.repaintPending);
}

// Every frame repaints the wave, and with it all that lies over it: only where the wave
// draws, not the whole design area.
TEST (WaveComponentTest, RepaintsOnlyItsRenderBoundsAndWhereItDrewLast)
{
    WaveComponent wave (ColourPalette {});
    wave.setSize (800, 572);
    wave.geometryFromParent = true;
    wave.centre = { 400.0f, 296.2f };
    wave.radius = 182.6f;
    auto& repaints = test_support::RepaintCounter::attachTo (wave);

    // The square of half-size 1.45 radius, widened by the outline, two design units thick.
    const auto half = 1.45f * 182.6f;
    const auto outline = 2.0f * 182.6f / 355.0f;
    const auto expected = juce::Rectangle<float> (400.0f - half, 296.2f - half, 2.0f * half, 2.0f * half).expanded (outline).getSmallestIntegerContainer();

    repaints.reset();
    wave.requestRepaint();
    EXPECT_EQ (repaints.getArea().getBounds(), expected.getIntersection (wave.getLocalBounds()));

    // Painted there, then shrunk: the repaint still clears what was drawn before.
    juce::Image canvas (juce::Image::ARGB, 800, 572, true, juce::SoftwareImageType());
    {
        juce::Graphics g (canvas);
        wave.paintEntireComponent (g, true);
    }
    wave.radius = 100.0f;
    repaints.reset();
    wave.requestRepaint();
    EXPECT_TRUE (repaints.getArea().containsRectangle (expected.getIntersection (wave.getLocalBounds()).reduced (1)));
    EXPECT_FALSE (repaints.getArea().containsPoint ({ 5, 5 }));
}
