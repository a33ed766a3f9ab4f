// Stack blur checked against hand-worked values and a direct triangular-kernel convolution.
#include "shadows/StackBlur.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
using Pixels = std::vector<int>; // row-major, width * height values

// Creates a zero-filled single-channel software image, so every byte, including any row padding
// beyond the width, starts at 0 until a test writes it.
juce::Image makeImage (int width, int height)
{
    return juce::Image (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
}

void writePixels (juce::Image& image, const Pixels& pixels)
{
    // The writeOnly bitmap is enough because every pixel in the width-by-height area is
    // overwritten; `pixels` must hold at least width * height values, and each value is narrowed
    // to `uint8`.
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            *bitmap.getPixelPointer (x, y) = static_cast<juce::uint8> (pixels[static_cast<size_t> (y * image.getWidth() + x)]);
}

Pixels readPixels (const juce::Image& image)
{
    // Reads through `getPixelPointer`, which skips row padding, so the result has exactly width *
    // height values in the same row-major order that `writePixels` takes.
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    Pixels pixels;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            pixels.push_back (*bitmap.getPixelPointer (x, y));

    return pixels;
}

Pixels randomPixels (int width, int height, juce::int64 seed)
{
    // Seeded so a failing case reproduces the same image on every run; `nextInt (256)` yields
    // values from 0 to 255.
    juce::Random random (seed);
    Pixels pixels (static_cast<size_t> (width * height));

    for (auto& p : pixels)
        p = random.nextInt (256);

    return pixels;
}

// Passes `radius` through unchanged, so any clamping of 0 or oversized radii is done by
// `blurSingleChannel` itself.
Pixels blurred (const Pixels& pixels, int width, int height, size_t radius)
{
    auto image = makeImage (width, height);
    writePixels (image, pixels);
    shade::blurSingleChannel (image, radius);
    return readPixels (image);
}

// Direct convolution: along x, then along y, each output the exact integer sum of the
// triangular weights (r + 1 - |d|) over edge-clamped neighbours, times the float
// 1 / (r + 1)^2, truncated.
Pixels referenceBlur (const Pixels& pixels, int width, int height, int radius)
{
    // Computed once in float and multiplied, not divided, because the blur's rounding is modelled
    // this way; for radius 1 it is 1/4.
    const auto divisor = 1.0f / static_cast<float> ((radius + 1) * (radius + 1));

    auto pass = [&] (const Pixels& in, bool alongX)
    {
        Pixels out (in.size());

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                std::int64_t sum = 0;

                for (int d = -radius; d <= radius; ++d)
                {
                    // The weights sum to (r + 1)^2. For r = 1 they are 1, 2, 1, summing to 4,
                    // which matches the divisor, so a flat image stays flat apart from float loss.
                    const auto weight = radius + 1 - std::abs (d);
                    // Clamping repeats the border pixel for offsets past the edge, so a radius
                    // larger than the image still reads valid indices.
                    const auto sx = alongX ? juce::jlimit (0, width - 1, x + d) : x;
                    const auto sy = alongX ? y : juce::jlimit (0, height - 1, y + d);
                    sum += weight * in[static_cast<size_t> (sy * width + sx)];
                }

                // The cast truncates toward zero after each pass, so the x pass must finish before
                // the y pass reads its output.
                out[static_cast<size_t> (y * width + x)] = static_cast<int> (static_cast<float> (sum) * divisor);
            }
        }

        return out;
    };

    // The horizontal pass runs first; swapping the order could change truncated results.
    return pass (pass (pixels, true), false);
}

TEST (StackBlur, SinglePixelWithRadiusOneGivesTheTruncatedBinomialPattern)
{
    Pixels pixels (25, 0);
    // Puts 255 at the centre (2, 2) of a 5 x 5 image.
    pixels[12] = 255;

    // Trace: the x pass turns row 2 into 0, 63, 127, 63, 0 (255 * 1/4 = 63.75, 255 * 2/4 = 127.5).
    // The y pass then gives 127 * 2/4 = 63 at the centre, 63 * 2/4 = 31 beside it and 63 * 1/4 =
    // 15 at the diagonals.
    const Pixels expected {
        0, 0,  0,  0,  0,
        0, 15, 31, 15, 0,
        0, 31, 63, 31, 0,
        0, 15, 31, 15, 0,
        0, 0,  0,  0,  0,
    };

    EXPECT_EQ (blurred (pixels, 5, 5, 1), expected);
}

TEST (StackBlur, UniformImageLosesOnlyWhatTheFloatDivisorLoses)
{
    // 255 * (r + 1)^2 * float (1 / (r + 1)^2) falls just short of 255 for radius 10 and
    // 21, so each pass loses one step there.
    struct Case
    {
        size_t radius;
        int expected;
    };

    // For radius 10 the first pass gives 254 and the second gives 253, one step lost per pass.
    for (const auto& c : { Case { 1, 255 }, Case { 2, 255 }, Case { 4, 255 }, Case { 8, 255 }, Case { 10, 253 }, Case { 21, 253 } })
    {
        // With edge clamping, even border pixels see only 255s, so the only possible loss is in
        // the divisor.
        const Pixels pixels (50 * 30, 255);
        const auto result = blurred (pixels, 50, 30, c.radius);
        EXPECT_EQ (result, Pixels (pixels.size(), c.expected)) << "radius " << c.radius;
    }
}

TEST (StackBlur, RadiusIsClampedToOneToTwoHundredFiftyFour)
{
    const auto pixels = randomPixels (40, 30, 7);

    // Radius 0 must act as 1 and 1000 as 254. Comparing 254 with the reference shows the upper
    // limit is a real radius, and the inequality shows that radii 1 and 2 differ.
    EXPECT_EQ (blurred (pixels, 40, 30, 0), blurred (pixels, 40, 30, 1));
    EXPECT_EQ (blurred (pixels, 40, 30, 1000), blurred (pixels, 40, 30, 254));
    EXPECT_EQ (blurred (pixels, 40, 30, 254), referenceBlur (pixels, 40, 30, 254));
    EXPECT_NE (blurred (pixels, 40, 30, 1), blurred (pixels, 40, 30, 2));
}

TEST (StackBlur, RandomImagesMatchTheDirectConvolutionWithoutTouchingRowPadding)
{
    // Widths that are not multiples of four leave padding at the end of every row, which
    // is filled with a marker that must survive.
    struct Case
    {
        int width, height, radius;
    };

    // Written into every byte from the width up to `lineStride` on each row before blurring.
    constexpr juce::uint8 marker = 0xa5;

    // These cases cover a single column, a single row, a single pixel, a radius larger than both
    // sides (7 x 5 with radius 20) and widths that do and do not divide by four.
    for (const auto& c : { Case { 1, 17, 3 },
                           Case { 17, 1, 3 },
                           Case { 1, 1, 2 },
                           Case { 5, 7, 1 },
                           Case { 7, 5, 20 },
                           Case { 37, 23, 5 },
                           Case { 64, 48, 16 },
                           Case { 130, 3, 9 } })
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height << ", radius " << c.radius);

        // The seed differs per case; for example, 37 x 23 uses 37023.
        const auto pixels = randomPixels (c.width, c.height, c.width * 1000 + c.height);
        auto image = makeImage (c.width, c.height);
        writePixels (image, pixels);

        // Counts the marker bytes written, so the check further down can confirm that padding
        // actually existed.
        int paddingBytes = 0;

        {
            // Scoped so that this bitmap is released before the blur takes its own access to the
            // image.
            const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readWrite);

            for (int y = 0; y < c.height; ++y)
                for (int x = c.width; x < bitmap.lineStride; ++x, ++paddingBytes)
                    bitmap.getLinePointer (y)[x] = marker;
        }

        // Called directly rather than through `blurred`, so the padding markers written above stay
        // in the image.
        shade::blurSingleChannel (image, static_cast<size_t> (c.radius));

        EXPECT_EQ (readPixels (image), referenceBlur (pixels, c.width, c.height, c.radius));

        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < c.height; ++y)
        {
            for (int x = c.width; x < bitmap.lineStride; ++x)
            {
                // `ASSERT_EQ` returns from the test at the first damaged byte, instead of
                // reporting every byte of a wide row.
                ASSERT_EQ (bitmap.getLinePointer (y)[x], marker) << "padding at row " << y;
            }
        }

        // Only widths that are not multiples of four are required to have padding; 37, 130, 1, 5,
        // 7 and 17 all qualify.
        if (c.width % 4 != 0)
        {
            EXPECT_GT (paddingBytes, 0);
        }
    }
}

TEST (StackBlur, PixelFarDownATallImageSpreadsOnlyAroundItsRow)
{
    // Row 500 of 600 is far below the top, so the vertical pass is exercised well beyond the first
    // rows.
    constexpr int width = 3, height = 600, row = 500, radius = 2;
    Pixels pixels (width * height, 0);
    pixels[row * width + 1] = 255;

    const auto result = blurred (pixels, width, height, radius);

    EXPECT_EQ (result, referenceBlur (pixels, width, height, radius));

    for (int y = 0; y < height; ++y)
    {
        // Trace: the x pass with radius 2 on a 3-wide row gives 56, 85, 56 (weights 2, 3, 2 over
        // 9). Even row 502's weight of 1 still leaves 56 / 9 = 6, so every pixel within 2 rows is
        // non-zero.
        const auto near = std::abs (y - row) <= radius;

        for (int x = 0; x < width; ++x)
        {
            const auto value = result[static_cast<size_t> (y * width + x)];

            if (near)
            {
                EXPECT_GT (value, 0) << x << ", " << y;
            }
            else
            {
                EXPECT_EQ (value, 0) << x << ", " << y;
            }
        }
    }
}

TEST (StackBlur, OtherPixelFormatsAreLeftAlone)
{
    // A transparent ARGB image with one white pixel. The blur must change neither that pixel nor
    // its still-transparent neighbour.
    juce::Image image (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    image.setPixelAt (4, 4, juce::Colours::white);

    shade::blurSingleChannel (image, 2);

    EXPECT_EQ (image.getPixelAt (4, 4), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (3, 4), juce::Colour());
}
} // namespace
