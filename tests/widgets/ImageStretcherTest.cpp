// The stretched image against JUCE's own software renderer drawing the same image into the
// same rectangle: every pixel must match, whatever the sizes, fractions, clip, offset on the
// surface and the surface's format.
#include "widgets/ImageStretcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Premultiplied ARGB with a transparent border and soft-edged shapes inside, as the wave's
// low-resolution image has, plus random colours.
juce::Image makeSource (int width, int height, int seed)
{
    // The image starts cleared, so everything not painted stays transparent, and the software
    // image type keeps drawing on JUCE's software renderer.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    // A fixed seed gives the same picture on every run, so a failing seed can be replayed.
    juce::Random random (seed);
    juce::Graphics g (image);

    for (int i = 0; i < 6; ++i)
    {
        // nextInt (216) yields 0..215, so each shape's alpha lies between 40 and 255, never fully
        // transparent.
        g.setColour (juce::Colour ((juce::uint32) random.nextInt()).withAlpha ((juce::uint8) (40 + random.nextInt (216))));
        // Centres fall in the middle 60% of each side; for a 355-pixel source the radius runs from
        // 0.3 * 355 * 0.3 ≈ 32 to 0.3 * 355 * 1.3 ≈ 138, so shapes can still reach the border.
        const auto cx = (float) width * (0.2f + 0.6f * random.nextFloat());
        const auto cy = (float) height * (0.2f + 0.6f * random.nextFloat());
        const auto r = 0.3f * (float) std::min (width, height) * (0.3f + random.nextFloat());
        // The ellipse is 2r wide but 1.7r high, so its soft edges cross rows and columns at
        // different rates.
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 1.7f * r);
    }

    // A few lone pixels, at the corners too, where the renderer samples along the edges.
    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (width - 1, height - 1), juce::Point<int> (width / 3, 0), juce::Point<int> (0, height / 2) })
        image.setPixelAt (p.x, p.y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha ((juce::uint8) (1 + random.nextInt (255))));

    return image;
}

// The image is not cleared because every pixel is written below; RGB surfaces get opaque pixels,
// while ARGB ones get random alpha so blending onto a translucent destination is checked too.
juce::Image makeSurface (juce::Image::PixelFormat format, int width, int height, int seed)
{
    juce::Image image (format, width, height, false, juce::SoftwareImageType());
    juce::Random random (seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha (format == juce::Image::RGB ? (juce::uint8) 255 : (juce::uint8) random.nextInt (256)));
    return image;
}

// Both images must have the same size and format: the loops use a's size, and the byte compare
// uses a's pixel stride.
int countDifferences (const juce::Image& a, const juce::Image& b, juce::String& first)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int differences = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0)
            {
                // The post-increment means only the first differing pixel is described, while
                // every difference is still counted.
                if (differences++ == 0)
                    first = "(" + juce::String (x) + ", " + juce::String (y) + "): " + a.getPixelAt (x, y).toDisplayString (true) + " vs "
                            + b.getPixelAt (x, y).toDisplayString (true);
            }
    return differences;
}

// target and clip are in the coordinates after setOrigin (offset), and the same clip and offset
// are also handed to the stretcher.
struct Case
{
    const char* name;
    int sourceWidth, sourceHeight;
    juce::Rectangle<float> target;
    juce::Rectangle<int> clip;
    juce::Point<int> offset;
    juce::Image::PixelFormat surfaceFormat;
};

TEST (ImageStretcher, GivesTheSoftwareRenderersOwnPixels)
{
    const Case cases[] {
        { "the wave at 800 x 572", 355, 355, { 135.25f, 31.37f, 529.5f, 529.5f }, { 0, 0, 800, 572 }, {}, juce::Image::ARGB },
        { "the wave at 1920 x 1373", 480, 480, { 323.65f, 75.4f, 1271.5f, 1271.5f }, { 0, 0, 1919, 1373 }, {}, juce::Image::RGB },
        { "letterboxed, so off the surface's origin", 300, 300, { 40.6f, 10.2f, 447.7f, 447.7f }, { 0, 0, 540, 470 }, { 37, 5 }, juce::Image::RGB },
        { "clipped by the component", 200, 150, { -20.3f, 30.8f, 350.1f, 262.4f }, { 0, 0, 300, 260 }, { 3, 7 }, juce::Image::ARGB },
        { "whole-pixel edges", 100, 80, { 10.0f, 20.0f, 160.0f, 128.0f }, { 0, 0, 200, 200 }, {}, juce::Image::ARGB },
        // Top and bottom rows covered 254/256: a run at that level blends as if full.
        { "edges 1/128 off the pixel grid", 90, 70, { 10.0078125f, 20.0078125f, 150.0f, 120.0f }, { 0, 0, 200, 200 }, {}, juce::Image::ARGB },
        { "shrunk rather than stretched", 240, 200, { 5.5f, 6.5f, 101.3f, 87.9f }, { 0, 0, 120, 110 }, { 1, 2 }, juce::Image::RGB },
        { "a one-pixel source", 1, 1, { 2.5f, 3.5f, 40.0f, 30.0f }, { 0, 0, 50, 50 }, {}, juce::Image::ARGB },
        { "a one-row source", 17, 1, { 0.7f, 1.2f, 60.3f, 9.9f }, { 0, 0, 64, 16 }, {}, juce::Image::ARGB },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The surface reaches the clip's bottom-right corner on the surface plus a 4-pixel margin
        // outside the clip. For example, the letterboxed case gives (540 + 37 + 4) x (470 + 5 + 4)
        // = 581 x 479, and that margin must stay untouched in both results.
        const auto surfaceSize = (c.clip + c.offset).getBottomRight() + juce::Point<int> (4, 4);

        for (int seed = 1; seed <= 3; ++seed)
        {
            const auto source = makeSource (c.sourceWidth, c.sourceHeight, seed);
            // Adding 100 to the seed keeps the surface's random stream different from the
            // source's.
            const auto surface = makeSurface (c.surfaceFormat, surfaceSize.x, surfaceSize.y, seed + 100);

            // Both results start from copies of the same surface, so any byte that differs comes
            // from the drawing alone.
            auto expected = surface.createCopy();
            {
                juce::Graphics g (expected);
                g.setOrigin (c.offset);
                g.reduceClipRegion (c.clip);
                // Medium resampling quality is the rendering that the stretcher must match byte
                // for byte.
                g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
                g.drawImage (source, c.target, juce::RectanglePlacement::stretchToFit);
            }

            auto stretched = surface.createCopy();
            ImageStretcher stretcher;
            {
                juce::Graphics g (stretched);
                g.setOrigin (c.offset);
                g.reduceClipRegion (c.clip);
                // With only a translation and a clip in place, canStretch must accept the context;
                // otherwise comparing the two results would mean nothing.
                ASSERT_TRUE (ImageStretcher::canStretch (g));
                stretcher.draw (g, source, c.target, c.clip, c.offset);
            }

            juce::String first;
            EXPECT_EQ (countDifferences (expected, stretched, first), 0) << "seed " << seed << ", first at " << first;
            // This second check fails if draw does nothing, which the first check alone would miss
            // wherever the clip keeps the image off the surface.
            EXPECT_NE (countDifferences (surface, stretched, first), 0) << "the image was drawn";
        }
    }
}

TEST (ImageStretcher, RedrawsEveryPixelWhenTheSourceChangesUnderTheSameLayout)
{
    const juce::Rectangle<float> target (12.4f, 8.9f, 301.2f, 301.2f);
    const juce::Rectangle<int> clip (0, 0, 330, 320);
    // One stretcher is kept for every frame, so anything it keeps from an earlier frame must not
    // leak into a later one.
    ImageStretcher stretcher;

    auto stretched = makeSurface (juce::Image::RGB, 330, 320, 5);
    auto expected = stretched.createCopy();

    for (int seed = 11; seed <= 13; ++seed)
    {
        // A new frame: a different picture drawn over the same background.
        const auto background = makeSurface (juce::Image::RGB, 330, 320, seed);
        const auto source = makeSource (200, 200, seed);
        // The background changes each frame as well, so pixels left over from an earlier frame
        // would show up.
        stretched = background.createCopy();
        expected = background.createCopy();

        {
            juce::Graphics g (expected);
            g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
            g.drawImage (source, target, juce::RectanglePlacement::stretchToFit);
        }
        {
            juce::Graphics g (stretched);
            // No clip is set on the context here; the clip argument covers the whole surface and
            // the offset is zero.
            stretcher.draw (g, source, target, clip, {});
        }

        juce::String first;
        EXPECT_EQ (countDifferences (expected, stretched, first), 0) << "frame " << seed << ", first at " << first;
    }

    // An empty picture draws nothing at all.
    const auto background = makeSurface (juce::Image::RGB, 330, 320, 20);
    stretched = background.createCopy();
    {
        juce::Graphics g (stretched);
        // A cleared, fully transparent source must leave every background byte as it was.
        stretcher.draw (g, juce::Image (juce::Image::ARGB, 200, 200, true, juce::SoftwareImageType()), target, clip, {});
    }
    juce::String first;
    EXPECT_EQ (countDifferences (background, stretched, first), 0) << first;
}

// A window repaints only what changed: the part inside the clip is worked out, with the
// sampling positions of the whole stretch, and an unchanged source is drawn from what was
// worked out before, growing it where a later clip reaches further.
TEST (ImageStretcher, WorksOutOnlyTheClippedPartAndReusesItWhileTheSourceStaysTheSame)
{
    const juce::Rectangle<float> target (20.3f, 11.6f, 280.4f, 280.4f);
    const juce::Rectangle<int> bounds (0, 0, 320, 310);
    const auto source = makeSource (190, 190, 31);
    const auto surface = makeSurface (juce::Image::RGB, 320, 310, 32);

    auto whole = surface.createCopy();
    {
        juce::Graphics g (whole);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (source, target, juce::RectanglePlacement::stretchToFit);
    }

    ImageStretcher stretcher;
    // The first clip is worked out from scratch, the second reaches beyond it, the third lies
    // inside what was already worked out, and the last covers the whole surface.
    const juce::Rectangle<int> clips[] { { 0, 0, 160, 100 }, { 100, 80, 150, 150 }, { 120, 90, 40, 40 }, { 0, 0, 320, 310 } };

    for (size_t i = 0; i < std::size (clips); ++i)
    {
        SCOPED_TRACE (clips[i].toString());
        auto clipped = surface.createCopy();
        {
            juce::Graphics g (clipped);
            g.reduceClipRegion (clips[i]);
            // The extra argument is true only on the first draw; the later draws pass false with
            // the same source.
            stretcher.draw (g, source, target, bounds, {}, i == 0);
        }

        for (int y = 0; y < surface.getHeight(); ++y)
            for (int x = 0; x < surface.getWidth(); ++x)
            {
                // Inside the clip, a pixel must equal the full stretch; outside it, the untouched
                // surface.
                const auto expected = clips[i].contains (x, y) ? whole.getPixelAt (x, y) : surface.getPixelAt (x, y);
                ASSERT_EQ (clipped.getPixelAt (x, y), expected) << "(" << x << ", " << y << ")";
            }
    }
}

TEST (ImageStretcher, StretchesOnlyOnJucesOwnSoftwareRendererAtOnePixelPerUnit)
{
    juce::Image surface (juce::Image::ARGB, 10, 10, true, juce::SoftwareImageType());
    {
        juce::Graphics g (surface);
        EXPECT_TRUE (ImageStretcher::canStretch (g));

        // A 2x scale means more than one pixel per unit, so canStretch must refuse.
        g.addTransform (juce::AffineTransform::scale (2.0f));
        EXPECT_FALSE (ImageStretcher::canStretch (g));
    }

    struct DerivedRenderer : juce::LowLevelGraphicsSoftwareRenderer
    {
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    };
    // This renderer behaves exactly like its base, yet canStretch must still refuse it: only the
    // exact software renderer type is accepted, not a type derived from it.
    DerivedRenderer derived (surface);
    juce::Graphics g (derived);
    EXPECT_FALSE (ImageStretcher::canStretch (g));
}
} // namespace
