// Cached drop and inner shadows: what is rendered again when, where the result lands,
// and what degenerate input draws.
#include "shadows/DropShadow.h"
#include "shadows/InnerShadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// The colours are fully opaque, so drawn pixels can be compared exactly against them.
const juce::Colour black (0xff000000);
const juce::Colour red (0xffff0000);

// Creates a software ARGB image cleared to transparent, so blank checks and alpha reads start from
// zero, and getPixelAt reads the memory the renderer wrote.
juce::Image makeCanvas (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

juce::Path rectangle (float x, float y, float width, float height)
{
    juce::Path path;
    path.addRectangle (x, y, width, height);
    return path;
}

// A scale other than 1 is applied as a transform on the Graphics, which is how the shadows see a
// physical pixel scale.
void renderOnto (juce::Image& canvas, shade::internal::CachedShadows& shadows, const juce::Path& shape, float scale = 1.0f)
{
    juce::Graphics g (canvas);

    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));

    shadows.render (g, shape);
}

// A canvas counts as blank only if every pixel's ARGB is exactly 0.
bool isBlank (const juce::Image& canvas)
{
    for (int y = 0; y < canvas.getHeight(); ++y)
        for (int x = 0; x < canvas.getWidth(); ++x)
            if (canvas.getPixelAt (x, y).getARGB() != 0)
                return false;

    return true;
}

int alphaAt (const juce::Image& canvas, int x, int y)
{
    return canvas.getPixelAt (x, y).getAlpha();
}

// A rendered mask or composite is always a new image, so the pixel storage tells whether
// one was rendered since the last look.
struct CacheIdentity
{
    // Records the pixel storage pointer of the composite and of each mask, in list order. Two
    // records are compared to tell whether images were replaced between them; an invalid image
    // records null.
    explicit CacheIdentity (const shade::internal::CachedShadows& shadows)
        : composite (shadows.getComposite().getPixelData())
    {
        for (const auto& shadow : shadows.getShadows())
            masks.push_back (shadow.mask.getPixelData());
    }

    const juce::ImagePixelData* composite;
    std::vector<const juce::ImagePixelData*> masks;
};

// Reports a chosen physical pixel scale, and counts the images drawn through it.
class ScaleReportingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // Draws into the canvas like the normal software renderer, but reports whatever scale it is
    // given, so cases can supply scales that are near 1, zero, negative or non-finite without
    // building a transform.
    ScaleReportingContext (const juce::Image& canvas, float scaleToReport)
        : juce::LowLevelGraphicsSoftwareRenderer (canvas)
        , reportedScale (scaleToReport)
    {
    }

    float getPhysicalPixelScaleFactor() override { return reportedScale; }

    // Counts each image drawn, then forwards it so the pixels still land on the canvas.
    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override
    {
        ++imagesDrawn;
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
    }

    const float reportedScale;
    int imagesDrawn = 0;
};

//==============================================================================
TEST (CachedShadows, SettersOnAnEmptyListAppendTheClassDefault)
{
    // A setter called on an empty list appends one default spec and then applies the change. A
    // drop shadow's default is radius 1, zero offset and spread 0; an inner shadow's default
    // colour is black.
    shade::DropShadow drop;
    EXPECT_TRUE (drop.getShadows().empty());
    drop.setColour (red);

    ASSERT_EQ (drop.getShadows().size(), 1u);
    const auto& dropSpec = drop.getShadows()[0].spec;
    EXPECT_EQ (dropSpec.colour, red);
    EXPECT_EQ (dropSpec.radius, 1);
    EXPECT_EQ (dropSpec.offset, juce::Point<int>());
    EXPECT_EQ (dropSpec.spread, 0);
    EXPECT_FALSE (dropSpec.inner);

    shade::InnerShadow inner;
    inner.setRadius (3);

    ASSERT_EQ (inner.getShadows().size(), 1u);
    const auto& innerSpec = inner.getShadows()[0].spec;
    EXPECT_EQ (innerSpec.colour, black);
    EXPECT_EQ (innerSpec.radius, 3);
    EXPECT_TRUE (innerSpec.inner);

    // Building an inner shadow from a list marks every entry as inner, even one whose spec says
    // false.
    const shade::InnerShadow fromList { { red, 2, { 1, 0 }, 0, false }, { black, 3, { 0, 1 }, 1, true } };
    ASSERT_EQ (fromList.getShadows().size(), 2u);
    EXPECT_TRUE (fromList.getShadows()[0].spec.inner);
    EXPECT_EQ (fromList.getShadows()[0].spec.colour, red);
    EXPECT_EQ (fromList.getShadows()[1].spec.spread, 1);
}

// Radius and offset are truncated toward zero, and a negative radius clamps to 0. Values outside
// int's range become the nearer end of the range, and NaN becomes 0.
TEST (CachedShadows, ConfigureDropShadowClampsAndTruncatesTowardZero)
{
    struct Case
    {
        float radius;
        juce::Point<float> offset;
        int expectedRadius;
        juce::Point<int> expectedOffset;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto intMax = std::numeric_limits<int>::max();
    const auto intMin = std::numeric_limits<int>::min();
    // This is the largest float below 2^31; it converts to int exactly.
    const auto largestFloatBelow2To31 = std::nextafter (2147483648.0f, 0.0f); // 2^31 - 128

    // For example, radius -3.7 gives 0, offset (2.9, -2.9) gives (2, -2), and radius 0.99 gives 0.
    for (const auto& c : { Case { -3.7f, { 2.9f, -2.9f }, 0, { 2, -2 } },
                           Case { 2.9f, { -0.5f, 7.99f }, 2, { 0, 7 } },
                           Case { 0.99f, { -1.0f, 0.0f }, 0, { -1, 0 } },
                           Case { 12.5f, { 3.5f, -3.5f }, 12, { 3, -3 } },
                           // Values no int holds: NaN gives 0, the rest the nearest end of the range.
                           Case { nan, { nan, -nan }, 0, { 0, 0 } },
                           Case { inf, { inf, -inf }, intMax, { intMax, intMin } },
                           Case { -inf, { 1.0e20f, -1.0e20f }, 0, { intMax, intMin } },
                           Case { 3.0e9f, { 2147483648.0f, -2147483648.0f }, intMax, { intMax, intMin } },
                           Case { largestFloatBelow2To31, { -largestFloatBelow2To31, largestFloatBelow2To31 },
                                  2147483520, { -2147483520, 2147483520 } } })
    {
        shade::DropShadow shadow;
        shade::configureDropShadow (shadow, red, c.radius, c.offset);

        ASSERT_EQ (shadow.getShadows().size(), 1u);
        const auto& spec = shadow.getShadows()[0].spec;
        EXPECT_EQ (spec.colour, red);
        EXPECT_EQ (spec.radius, c.expectedRadius) << "radius " << c.radius;
        EXPECT_EQ (spec.offset, c.expectedOffset) << "offset " << c.offset.toString();
        // Configuring a drop shadow always sets the spread to 0.
        EXPECT_EQ (spec.spread, 0);
    }
}

// Masks depend only on the outline's size, the radius, the spread and the scale. Colour and offset
// only rebuild the composite, and moving the shape rebuilds nothing.
TEST (CachedShadows, OnlyOutlineRadiusSpreadAndScaleRenderMasksAgain)
{
    struct Step
    {
        const char* what;
        std::function<void (shade::InnerShadow&)> change;
        juce::Path shape;
        float scale;
        bool masksRendered, recomposited;
    };

    const auto shape = rectangle (10.0f, 10.0f, 20.0f, 14.0f);
    // Same size as shape but at a fractional position; otherOutline is one pixel wider.
    const auto moved = rectangle (33.0f, 41.5f, 20.0f, 14.0f);
    const auto otherOutline = rectangle (10.0f, 10.0f, 21.0f, 14.0f);
    auto nothing = [] (shade::InnerShadow&) {};

    // An inner shadow with a spread, so every way of re-rendering is reachable.
    shade::InnerShadow shadows { { black, 3, { 1, 2 }, 1, true } };

    // All steps run in order on one object, so each row's expectation depends on the state the
    // previous row left. In the inner configuration row, 5.4 and (-2.2, 0.7) truncate to the
    // current radius 5 and offset (-2, 0), and the spread of 1 survives; configureDropShadow then
    // clears the spread, which forces new masks.
    const std::vector<Step> steps {
        { "first render", nothing, shape, 1.0f, true, true },
        { "same shape again", nothing, shape, 1.0f, false, false },
        { "same outline elsewhere", nothing, moved, 1.0f, false, false },
        { "same colour", [] (auto& s) { s.setColour (black); }, moved, 1.0f, false, false },
        { "new colour", [] (auto& s) { s.setColour (red); }, moved, 1.0f, false, true },
        { "new offset", [] (auto& s) { s.setOffset ({ -2, 0 }); }, shape, 1.0f, false, true },
        { "same offset", [] (auto& s) { s.setOffset ({ -2, 0 }); }, shape, 1.0f, false, false },
        { "new radius", [] (auto& s) { s.setRadius (5); }, shape, 1.0f, true, true },
        { "same radius", [] (auto& s) { s.setRadius (5); }, shape, 1.0f, false, false },
        { "inner configuration keeps the spread", [] (auto& s) { shade::configureInnerShadow (s, red, 5.4f, { -2.2f, 0.7f }); }, shape, 1.0f, false, false },
        { "spread removed", [] (auto& s) { shade::configureDropShadow (s, red, 5.0f, { -2.0f, 0.0f }); }, shape, 1.0f, true, true },
        { "spread already zero", [] (auto& s) { shade::configureDropShadow (s, red, 5.0f, { -2.0f, 0.0f }); }, shape, 1.0f, false, false },
        { "changed outline", nothing, otherOutline, 1.0f, true, true },
        { "new scale", nothing, otherOutline, 2.0f, true, true },
        { "same scale, moved", nothing, rectangle (0.0f, 0.0f, 21.0f, 14.0f), 2.0f, false, false },
        { "back to scale 1", nothing, otherOutline, 1.0f, true, true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // The snapshot is taken before the change, so setters that rebuild images at once are
        // counted too.
        const CacheIdentity before (shadows);

        step.change (shadows);
        auto canvas = makeCanvas (120, 140);
        renderOnto (canvas, shadows, step.shape, step.scale);

        const CacheIdentity after (shadows);
        ASSERT_EQ (after.masks.size(), 1u);
        EXPECT_NE (after.masks[0], nullptr);
        EXPECT_NE (after.composite, nullptr);
        EXPECT_EQ (after.masks != before.masks, step.masksRendered);
        EXPECT_EQ (after.composite != before.composite, step.recomposited);
        EXPECT_FALSE (isBlank (canvas));
    }

    // The spread was reset to 0 by the configureDropShadow rows.
    EXPECT_EQ (shadows.getShadows()[0].spec.spread, 0);
}

// A scale within one float epsilon of the cached one keeps the masks. 1 plus one ulp (1 + 2^-23)
// matches the cached 1, but 1 plus two ulps does not and forces new masks.
TEST (CachedShadows, ScaleWithinOneFloatEpsilonKeepsTheMasks)
{
    shade::DropShadow shadows;
    shade::configureDropShadow (shadows, black, 3.0f, {});
    const auto shape = rectangle (5.0f, 5.0f, 10.0f, 10.0f);

    auto canvas = makeCanvas (30, 30);
    renderOnto (canvas, shadows, shape);

    struct Case
    {
        float scale;
        bool masksRendered;
    };

    const auto oneUlpAbove = std::nextafter (1.0f, 2.0f);
    const auto twoUlpsAbove = std::nextafter (oneUlpAbove, 2.0f);

    for (const auto& c : { Case { oneUlpAbove, false }, Case { 1.0f, false }, Case { twoUlpsAbove, true } })
    {
        const CacheIdentity before (shadows);
        // The scale reaches the shadows only through the context's reported physical scale.
        ScaleReportingContext context (canvas, c.scale);
        juce::Graphics g (context);
        shadows.render (g, shape);

        EXPECT_EQ (CacheIdentity (shadows).masks != before.masks, c.masksRendered) << "scale " << c.scale;
        // Every render, cached or not, draws exactly one image: the composite.
        EXPECT_EQ (context.imagesDrawn, 1);
    }
}

TEST (CachedShadows, DropShadowLandsAroundTheShapeAndFollowsIt)
{
    // Radius 2 at scale 1: each pass weighs 1 2 3 2 1 / 9, so across the left edge of a
    // filled rectangle the first pass gives 255 * {1, 3, 6, 8, 9} / 9 truncated, which the
    // second pass keeps in the middle rows.
    const auto divisor = 1.0f / 9.0f;
    // Emulates two box-blur passes, each multiplying by 1/9 in float and truncating. For example,
    // edge(1) gives 255 / 9 → 28 and then 252 / 9 → about 28; edge(8) gives 2040 / 9 → 226 and
    // then 2034 / 9 → 226. The tolerance of 1 absorbs float rounding at whole results.
    auto edge = [divisor] (int weightSum)
    {
        const auto firstPass = static_cast<int> (static_cast<float> (255 * weightSum) * divisor);
        return static_cast<int> (static_cast<float> (firstPass * 9) * divisor);
    };

    shade::DropShadow shadows;
    shade::configureDropShadow (shadows, black, 2.0f, {});

    auto first = makeCanvas (80, 80);
    renderOnto (first, shadows, rectangle (10.0f, 10.0f, 20.0f, 20.0f));
    const CacheIdentity cachesAfterFirst (shadows);

    // With the rectangle's edge at 10, x = 7 is three pixels outside and gets nothing, and x = 12
    // is inside and fully opaque. Row 20 is mid-height, so the vertical pass sees full columns.
    const std::vector<int> expected { 0, edge (1), edge (3), edge (6), edge (8), 255 };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (alphaAt (first, 7 + i, 20), expected[static_cast<size_t> (i)], 1) << "left, x " << 7 + i;
        EXPECT_NEAR (alphaAt (first, 32 - i, 20), expected[static_cast<size_t> (i)], 1) << "right, x " << 32 - i;
        EXPECT_NEAR (alphaAt (first, 20, 7 + i), expected[static_cast<size_t> (i)], 1) << "top, y " << 7 + i;
    }

    auto second = makeCanvas (80, 80);
    // Same size at another position, so the caches must be reused and the picture shifted by
    // exactly (30, 20).
    renderOnto (second, shadows, rectangle (40.0f, 30.0f, 20.0f, 20.0f));

    const CacheIdentity cachesAfterSecond (shadows);
    EXPECT_EQ (cachesAfterSecond.masks, cachesAfterFirst.masks);
    EXPECT_EQ (cachesAfterSecond.composite, cachesAfterFirst.composite);

    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ (first.getPixelAt (x, y), second.getPixelAt (x + 30, y + 20)) << x << ", " << y;

    EXPECT_EQ (alphaAt (second, 20, 20), 0);
}

TEST (CachedShadows, CompositeIsPlacedOnTheNearestWholePixel)
{
    // The composite has physical resolution; a shape between pixels gets the same picture,
    // copied to the nearest pixel rather than resampled.
    shade::DropShadow shadows;
    shade::configureDropShadow (shadows, black, 2.0f, {});

    struct Case
    {
        float position;
        int pixelPosition;
    };

    // 10.4 rounds to pixel 10, 10.6 to 11, and 9.75 to 10.
    for (const auto& c : { Case { 10.4f, 10 }, Case { 10.6f, 11 }, Case { 9.75f, 10 } })
    {
        auto between = makeCanvas (50, 50);
        renderOnto (between, shadows, rectangle (c.position, c.position, 20.0f, 20.0f));

        const auto whole = static_cast<float> (c.pixelPosition);
        auto onPixel = makeCanvas (50, 50);
        renderOnto (onPixel, shadows, rectangle (whole, whole, 20.0f, 20.0f));

        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                ASSERT_EQ (between.getPixelAt (x, y), onPixel.getPixelAt (x, y)) << c.position << " at " << x << ", " << y;
    }
}

TEST (CachedShadows, OffsetMovesTheShadowByWholePhysicalPixels)
{
    shade::DropShadow shadows;
    shade::configureDropShadow (shadows, black, 2.0f, { 3.0f, -3.0f });

    auto canvas = makeCanvas (60, 60);
    renderOnto (canvas, shadows, rectangle (20.0f, 20.0f, 20.0f, 20.0f), 1.5f);

    // 3 * 1.5 = 4.5 truncates to 4; -4.5 to -4.
    EXPECT_EQ (shadows.getShadows()[0].scaledOffset, juce::Point<int> (4, -4));

    // setOffset rescales immediately with the stored scale of 1.5: (1, -5) becomes (1.5, -7.5),
    // which truncates to (1, -7), without any render.
    shadows.setOffset ({ 1, -5 });
    EXPECT_EQ (shadows.getShadows()[0].scaledOffset, juce::Point<int> (1, -7));
}

TEST (CachedShadows, OffsetDropShadowIsTheCentredOneMovedWholeAndUnclipped)
{
    // The reference is the same shadow without an offset, moved by the physical offset:
    // every pixel must match, including the blurred fringe that the offset pushes beyond
    // the unmoved shadow's area on one side.
    struct Case
    {
        float scale;
        juce::Point<float> offset;
        juce::Point<int> physicalShift;
    };

    const auto shape = rectangle (30.0f, 30.0f, 20.0f, 14.0f);

    for (const auto& c : { Case { 1.0f, { 9.0f, 5.0f }, { 9, 5 } },
                           Case { 1.0f, { -7.0f, 0.0f }, { -7, 0 } },
                           Case { 2.0f, { 0.0f, -6.0f }, { 0, -12 } },
                           Case { 1.5f, { 3.0f, -3.0f }, { 4, -4 } } })
    {
        SCOPED_TRACE (testing::Message() << "scale " << c.scale << ", offset " << c.offset.toString());
        // Canvas sides are 80, 80, 160 and 120 pixels for the four cases.
        const auto size = static_cast<int> (80.0f * c.scale);

        shade::DropShadow centred;
        shade::configureDropShadow (centred, red, 4.0f, {});
        auto reference = makeCanvas (size, size);
        renderOnto (reference, centred, shape, c.scale);

        shade::DropShadow offset;
        shade::configureDropShadow (offset, red, 4.0f, c.offset);
        auto canvas = makeCanvas (size, size);
        renderOnto (canvas, offset, shape, c.scale);

        int shadowPixels = 0;

        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                // Each pixel is looked up at its position minus the shift; a source outside the
                // reference image counts as transparent.
                const auto source = juce::Point<int> (x, y) - c.physicalShift;
                const auto expected = reference.getBounds().contains (source) ? reference.getPixelAt (source.x, source.y)
                                                                              : juce::Colour();
                ASSERT_EQ (canvas.getPixelAt (x, y).getARGB(), expected.getARGB()) << x << ", " << y;
                shadowPixels += expected.getAlpha() > 0 ? 1 : 0;
            }
        }

        // This guards against the comparison passing with no shadow drawn at all.
        EXPECT_GT (shadowPixels, 0);
    }
}

TEST (CachedShadows, ShadowBoundsAtPhysicalScaleFollowTheWorkedExample)
{
    struct Case
    {
        float scale;
        int radius, spread;
        bool inner;
        int expectedRadius;
        juce::Rectangle<int> expectedPathBounds, expectedShadowBounds;
    };

    // A 20 x 20 shape: scale 1.5 gives scaled bounds (0, 0, 30, 30), radius 4 becomes 6 and
    // the fractional scale adds one more pixel each side. An inner spread of 1 becomes 2 at
    // 1.5 and takes back as much of the growth.
    for (const auto& c : { Case { 1.5f, 4, 0, false, 6, { 0, 0, 30, 30 }, { -7, -7, 44, 44 } },
                           Case { 2.0f, 4, 0, false, 8, { 0, 0, 40, 40 }, { -8, -8, 56, 56 } },
                           Case { 1.0f, 4, 0, false, 4, { 0, 0, 20, 20 }, { -4, -4, 28, 28 } },
                           Case { 1.0f, 4, 1, true, 4, { 0, 0, 20, 20 }, { -3, -3, 26, 26 } },
                           Case { 1.5f, 4, 1, true, 6, { 0, 0, 30, 30 }, { -5, -5, 40, 40 } },
                           // 3 x 1.25 = 3.75 rounds up to 4.
                           Case { 1.25f, 3, 0, false, 4, { 0, 0, 25, 25 }, { -5, -5, 35, 35 } } })
    {
        SCOPED_TRACE (testing::Message() << "scale " << c.scale << (c.inner ? ", inner" : ", drop"));

        // A base-class pointer lets both kinds go through the same setRadius and render calls.
        std::unique_ptr<shade::internal::CachedShadows> shadows;

        if (c.inner)
            shadows = std::make_unique<shade::InnerShadow> (shade::InnerShadow { { black, c.radius, {}, c.spread, true } });
        else
            shadows = std::make_unique<shade::DropShadow>();

        // On the empty drop shadow this appends a default spec; on the inner shadow it sets the
        // radius it already has.
        shadows->setRadius (static_cast<size_t> (c.radius));

        auto canvas = makeCanvas (100, 100);
        renderOnto (canvas, *shadows, rectangle (10.0f, 10.0f, 20.0f, 20.0f), c.scale);

        const auto& shadow = shadows->getShadows()[0];
        EXPECT_FLOAT_EQ (shadows->getScale(), c.scale);
        EXPECT_EQ (shadow.scaledRadius, c.expectedRadius);
        EXPECT_EQ (shadow.scaledPathBounds, c.expectedPathBounds);
        EXPECT_EQ (shadow.scaledShadowBounds, c.expectedShadowBounds);
        ASSERT_TRUE (shadow.mask.isValid());
        // The mask is exactly the size of the shadow bounds and holds a single channel.
        EXPECT_EQ (shadow.mask.getBounds(), c.expectedShadowBounds.withZeroOrigin());
        EXPECT_EQ (shadow.mask.getFormat(), juce::Image::SingleChannel);
    }
}

TEST (CachedShadows, HighDensityShadowIsCentredOnTheShapeInPhysicalPixels)
{
    shade::DropShadow shadows;
    shade::configureDropShadow (shadows, black, 4.0f, {});

    // At 1.5 the shape covers physical pixels 15 ... 44; the mask starts 7 pixels earlier.
    auto canvas = makeCanvas (90, 90);
    // 10 to 30 at scale 1.5 covers pixels 15 to 44. The mask reaches 7 pixels beyond each side, so
    // x = 7 and x = 52 stay empty.
    renderOnto (canvas, shadows, rectangle (10.0f, 10.0f, 20.0f, 20.0f), 1.5f);

    EXPECT_EQ (alphaAt (canvas, 30, 30), 255);
    EXPECT_EQ (alphaAt (canvas, 7, 30), 0);
    EXPECT_EQ (alphaAt (canvas, 52, 30), 0);
    EXPECT_GT (alphaAt (canvas, 9, 30), 0);
    EXPECT_LT (alphaAt (canvas, 15, 30), 255);

    for (int k = 0; k <= 7; ++k)
    {
        // The fringe on the right mirrors the fringe on the left pixel for pixel, within one
        // level.
        EXPECT_NEAR (alphaAt (canvas, 15 - k, 30), alphaAt (canvas, 44 + k, 30), 1) << k;
        EXPECT_NEAR (alphaAt (canvas, 30, 15 - k), alphaAt (canvas, 30, 44 + k), 1) << k;
    }
}

TEST (CachedShadows, InnerShadowFillsTheStripItsOffsetUncovers)
{
    // Radius 2 with offset (10, 0): the mask covers x >= 8 of the 40-wide shape, so the
    // strip x < 8 is fully shadowed and the right edge casts nothing.
    shade::InnerShadow shadows;
    shade::configureInnerShadow (shadows, red, 2.0f, { 10.0f, 0.0f });

    auto canvas = makeCanvas (60, 60);
    renderOnto (canvas, shadows, rectangle (10.0f, 10.0f, 40.0f, 40.0f));

    // Rows at the top, the middle and the bottom edge of the shape all show the full-colour strip.
    for (int y : { 10, 30, 49 })
        for (int x = 10; x < 18; ++x)
            EXPECT_EQ (canvas.getPixelAt (x, y), red) << x << ", " << y;

    for (int y : { 20, 30, 40 })
    {
        // The offset moves the shadow's edge away from the right side, so the right side casts
        // nothing.
        EXPECT_EQ (alphaAt (canvas, 35, y), 0) << y;
        EXPECT_EQ (alphaAt (canvas, 49, y), 0) << y;
    }

    // Nothing outside the shape.
    EXPECT_EQ (alphaAt (canvas, 9, 30), 0);
    EXPECT_EQ (alphaAt (canvas, 5, 30), 0);
    EXPECT_EQ (alphaAt (canvas, 30, 9), 0);

    // The top edge still shadows the top rows next to the strip.
    EXPECT_GT (alphaAt (canvas, 30, 10), 0);
    EXPECT_EQ (alphaAt (canvas, 30, 30), 0);
}

TEST (CachedShadows, TranslucentInnerShadowFillsUncoveredCornersOnce)
{
    // A diagonal offset uncovers a left and a top strip that meet in a corner.
    const auto halfRed = red.withAlpha (static_cast<juce::uint8> (128));
    shade::InnerShadow shadows;
    shade::configureInnerShadow (shadows, halfRed, 1.0f, { 6.0f, 6.0f });

    auto canvas = makeCanvas (40, 40);
    renderOnto (canvas, shadows, rectangle (5.0f, 5.0f, 30.0f, 30.0f));

    // The corner where the two strips meet has the same alpha as each strip, so the translucent
    // colour is applied once rather than twice.
    EXPECT_EQ (alphaAt (canvas, 6, 20), 128);
    EXPECT_EQ (alphaAt (canvas, 20, 6), 128);
    EXPECT_EQ (alphaAt (canvas, 6, 6), 128);
}

TEST (CachedShadows, DegenerateScaleDrawsNothingAndKeepsTheCaches)
{
    shade::DropShadow shadows;
    shade::configureDropShadow (shadows, black, 3.0f, {});
    const auto shape = rectangle (5.0f, 5.0f, 10.0f, 10.0f);

    // For zero, negative, NaN or infinite scales, nothing is drawn, no mask or composite is built,
    // and the stored scale stays at its initial 1.
    for (auto scale : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto canvas = makeCanvas (30, 30);
        ScaleReportingContext context (canvas, scale);
        juce::Graphics g (context);
        shadows.render (g, shape);

        EXPECT_EQ (context.imagesDrawn, 0) << "scale " << scale;
        EXPECT_TRUE (isBlank (canvas));
        EXPECT_FALSE (shadows.getComposite().isValid());
        EXPECT_FALSE (shadows.getShadows()[0].mask.isValid());
        EXPECT_EQ (shadows.getScale(), 1.0f);
    }

    // A transform that collapses everything, through the ordinary renderer.
    auto collapsed = makeCanvas (30, 30);
    // A transform that scales by 0 reaches the same state through the ordinary renderer.
    renderOnto (collapsed, shadows, shape, 0.0f);
    EXPECT_FALSE (shadows.getComposite().isValid());

    auto canvas = makeCanvas (30, 30);
    renderOnto (canvas, shadows, shape);
    // A later render at scale 1 works normally: a pixel inside the shape is fully opaque.
    EXPECT_EQ (alphaAt (canvas, 10, 10), 255);
}

TEST (CachedShadows, ShadowThatCoversNothingDrawsNothing)
{
    // Spread 10 shrinks a 10 x 10 shape by more than the radius grows it back.
    shade::InnerShadow empty { { red, 1, {}, 10, true } };

    auto canvas = makeCanvas (30, 30);
    renderOnto (canvas, empty, rectangle (5.0f, 5.0f, 10.0f, 10.0f), 1.5f);

    // The shadow bounds are empty, so no mask is built and no composite either.
    EXPECT_TRUE (empty.getShadows()[0].scaledShadowBounds.isEmpty());
    EXPECT_FALSE (empty.getShadows()[0].mask.isValid());
    EXPECT_FALSE (empty.getComposite().isValid());
    EXPECT_TRUE (isBlank (canvas));

    // Next to a shadow that does cover something, only that one is drawn.
    shade::InnerShadow mixed { { red, 1, {}, 10, true }, { black, 2, { 4, 0 }, 0, true } };
    auto mixedCanvas = makeCanvas (30, 30);
    renderOnto (mixedCanvas, mixed, rectangle (5.0f, 5.0f, 10.0f, 10.0f));

    EXPECT_FALSE (mixed.getShadows()[0].mask.isValid());
    EXPECT_TRUE (mixed.getShadows()[1].mask.isValid());
    // The second shadow's offset of 4 uncovers the shape's left columns, so this pixel is solid
    // black, while the empty first shadow adds nothing.
    EXPECT_EQ (mixedCanvas.getPixelAt (6, 10), black);

    // A shape that shrinks until the shadow covers nothing drops the old composite.
    shade::InnerShadow shrinking { { red, 1, {}, 10, true } };
    // Rendered first at 25 x 25, the shadow covers something and a composite is built; rendering
    // at 10 x 10 then drops it.
    renderOnto (canvas, shrinking, rectangle (5.0f, 5.0f, 25.0f, 25.0f));
    ASSERT_TRUE (shrinking.getComposite().isValid());

    auto afterShrinking = makeCanvas (30, 30);
    renderOnto (afterShrinking, shrinking, rectangle (5.0f, 5.0f, 10.0f, 10.0f));
    EXPECT_FALSE (shrinking.getComposite().isValid());
    EXPECT_TRUE (isBlank (afterShrinking));
}

TEST (CachedShadows, ZeroSizeShapeDrawsNothingAndLeavesTheCaches)
{
    juce::Path vertical;
    vertical.startNewSubPath (10.0f, 5.0f);
    vertical.lineTo (10.0f, 25.0f);

    juce::Path horizontal;
    horizontal.startNewSubPath (5.0f, 10.0f);
    horizontal.lineTo (25.0f, 10.0f);

    // The cases are a vertical line, a horizontal line and an empty path, all with zero width or
    // height.
    for (const auto& shape : { vertical, horizontal, juce::Path() })
    {
        shade::DropShadow fresh;
        shade::configureDropShadow (fresh, black, 3.0f, {});
        auto canvas = makeCanvas (30, 30);
        renderOnto (canvas, fresh, shape);

        EXPECT_TRUE (isBlank (canvas));
        EXPECT_FALSE (fresh.getShadows()[0].mask.isValid());
        EXPECT_FALSE (fresh.getComposite().isValid());

        shade::DropShadow used;
        shade::configureDropShadow (used, black, 3.0f, {});
        renderOnto (canvas, used, rectangle (5.0f, 5.0f, 10.0f, 10.0f));
        const CacheIdentity before (used);

        // Unlike the shrinking shape above, a zero-size shape leaves the caches from the earlier
        // rectangle in place.
        auto untouched = makeCanvas (30, 30);
        renderOnto (untouched, used, shape);

        const CacheIdentity after (used);
        EXPECT_TRUE (isBlank (untouched));
        EXPECT_EQ (after.masks, before.masks);
        EXPECT_EQ (after.composite, before.composite);
    }
}

// After move assignment, a render with the same shape at scale 2 reuses the moved masks and
// composite, and the cached scale moves along with them.
TEST (CachedShadows, MoveAssignmentCarriesTheCaches)
{
    shade::InnerShadow original { { black, 2, { 1, 0 }, 0, true } };
    const auto shape = rectangle (5.0f, 5.0f, 20.0f, 20.0f);

    auto canvas = makeCanvas (30, 30);
    renderOnto (canvas, original, shape, 2.0f);
    const CacheIdentity before (original);

    shade::InnerShadow replacement;
    replacement = std::move (original);

    auto again = makeCanvas (30, 30);
    renderOnto (again, replacement, shape, 2.0f);

    const CacheIdentity after (replacement);
    EXPECT_EQ (after.masks, before.masks);
    EXPECT_EQ (after.composite, before.composite);
    EXPECT_FLOAT_EQ (replacement.getScale(), 2.0f);
}
} // namespace
