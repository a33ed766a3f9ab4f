#include "widgets/ImageStretcher.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define NORTAVEL_STRETCH_HAS_SSE2 1
#else
#define NORTAVEL_STRETCH_HAS_SSE2 0
#endif

namespace
{
using juce::uint32;
using juce::uint64;
using juce::uint8;

constexpr uint32 fullAlpha = 256;

uint32 readPixel (const uint8* p) noexcept
{
    uint32 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

// JUCE's PixelARGB::blend (src, extraAlpha) scales the source this way before blending, so a
// pre-scaled pixel blended at full opacity lands on the same value.
uint32 scaled (uint32 pixel, uint32 alpha) noexcept
{
    if (alpha >= fullAlpha)
        return pixel;

    const auto even = ((alpha * (pixel & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    const auto odd = ((alpha * ((pixel >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    return even | (odd << 8);
}

// The four 8-bit channels of a pixel spread into 16-bit lanes, so one multiply weighs them all.
uint64 spread (const uint8* p) noexcept
{
    const auto v = (uint64) readPixel (p);
    return (v & 0xffu) | ((v & 0xff00u) << 8) | ((v & 0xff0000u) << 16) | ((v & 0xff000000u) << 24);
}

// (128 + wa a + wb b) >> 8 per channel, wa + wb being 256: the renderer's average of two pixels.
uint32 averageOfTwo (const uint8* a, const uint8* b, uint32 wa, uint32 wb) noexcept
{
    const auto sum = wa * spread (a) + wb * spread (b) + 0x0080008000800080ull;
    const auto lanes = (sum >> 8) & 0x00ff00ff00ff00ffull;
    return (uint32) ((lanes & 0xffu) | ((lanes >> 8) & 0xff00u) | ((lanes >> 16) & 0xff0000u) | ((lanes >> 24) & 0xff000000u));
}

// The software renderer's fixed-point stepping along a span, exactly as it runs it: where a
// span starts decides the sampling positions along it.
struct SpanStepper
{
    void set (int n1, int n2, int steps, int offset) noexcept
    {
        numSteps = steps;
        step = (n2 - n1) / numSteps;
        remainder = modulo = (n2 - n1) % numSteps;
        n = n1 + offset;

        if (modulo <= 0)
        {
            modulo += numSteps;
            remainder += numSteps;
            --step;
        }

        modulo -= numSteps;
    }

    void next() noexcept
    {
        modulo += remainder;
        n += step;

        if (modulo > 0)
        {
            modulo -= numSteps;
            ++n;
        }
    }

    int n = 0;
    int numSteps = 1, step = 0, modulo = 0, remainder = 0;
};

// Bilinear weights factor into one across the rows and one along them, and the integers
// come out the same whichever is applied first:
//     32768 + sum of w(x) w(y) pixel = 32768 + (256 - fx) V(column) + fx V(column + 1)
// with V = (256 - fy) upper + fy lower per channel, at most 65280. A row of V serves every
// pixel sampled between the same two source rows, each V worked out once, not per pixel.
struct ColumnBlends
{
    void fill (const uint8* upper, const uint8* lower, int stride, uint32 fy, int firstColumn, int lastColumn) noexcept
    {
        auto column = firstColumn;
#if NORTAVEL_STRETCH_HAS_SSE2
        // Two columns at a time; the 16-bit products wrap nowhere since each sum stays below 65536.
        const auto zero = _mm_setzero_si128();
        const auto upperWeight = _mm_set1_epi16 ((short) (256 - fy));
        const auto lowerWeight = _mm_set1_epi16 ((short) fy);

        for (; column + 1 <= lastColumn && stride == 4; column += 2)
        {
            const auto a = _mm_unpacklo_epi8 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (upper + column * 4)), zero);
            const auto c = _mm_unpacklo_epi8 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (lower + column * 4)), zero);
            const auto v = _mm_add_epi16 (_mm_mullo_epi16 (a, upperWeight), _mm_mullo_epi16 (c, lowerWeight));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (blends + column * 4), v);
        }
#endif
        for (; column <= lastColumn; ++column)
            for (int k = 0; k < 4; ++k)
                blends[column * 4 + k] = (juce::uint16) ((256 - fy) * upper[column * stride + k] + fy * lower[column * stride + k]);

#if NORTAVEL_STRETCH_HAS_SSE2
        // Each column next to the one after it, channel by channel and offset into the signed
        // range, so one multiply-add weighs both for a pixel between them.
        const auto offset = _mm_set1_epi16 (-32768);
        for (column = firstColumn; column < lastColumn; ++column)
        {
            const auto both = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (blends + column * 4));
            const auto interleaved = _mm_unpacklo_epi16 (both, _mm_srli_si128 (both, 8));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (neighbours + column * 8), _mm_xor_si128 (interleaved, offset));
        }
#endif
    }

    // The pixels of a run while its columns stay at or before lastColumn, at the positions
    // the stepper gives, scaled by the coverage.
    static int sampleRun (uint32* out, int maxCount, SpanStepper& xs, const juce::uint16* blends, const juce::int16* neighbours, int lastColumn, uint32 alpha) noexcept
    {
        // The stepper's state in registers, not behind a reference the stores might alias.
        auto n = xs.n, modulo = xs.modulo;
        const auto step = xs.step, remainder = xs.remainder, numSteps = xs.numSteps;
        int i = 0;

        for (; i < maxCount && (n >> 8) <= lastColumn; ++i)
        {
            out[i] = scaled (sample (blends, neighbours, n >> 8, (uint32) (n & 255)), alpha);

            modulo += remainder;
            n += step;
            if (modulo > 0)
            {
                modulo -= numSteps;
                ++n;
            }
        }

        xs.n = n;
        xs.modulo = modulo;
        return i;
    }

    static uint32 sample ([[maybe_unused]] const juce::uint16* blends, [[maybe_unused]] const juce::int16* neighbours, int column, uint32 fx) noexcept
    {
#if NORTAVEL_STRETCH_HAS_SSE2
        // (256 - fx) (V - 32768) + fx (V' - 32768) per channel, in one multiply-add; the offset
        // comes back with the rounding.
        const auto pair = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (neighbours + column * 8));
        auto sum = _mm_madd_epi16 (pair, _mm_load_si128 (&weightPairs()[fx]));
        sum = _mm_srli_epi32 (_mm_add_epi32 (sum, _mm_set1_epi32 (256 * 32768 + 32768)), 16);
        const auto bytes = _mm_packus_epi16 (_mm_packs_epi32 (sum, sum), sum);
        return (uint32) _mm_cvtsi128_si32 (bytes);
#else
        const auto* v = blends + column * 4;
        uint32 result = 0;
        for (int k = 0; k < 4; ++k)
            result |= (((256 - fx) * v[k] + fx * v[k + 4] + 32768) >> 16) << (8 * k);
        return result;
#endif
    }

#if NORTAVEL_STRETCH_HAS_SSE2
    // For each fraction fx: 256 - fx and fx, four times over.
    static const __m128i* weightPairs() noexcept
    {
        struct Table
        {
            Table()
            {
                for (int fx = 0; fx < 256; ++fx)
                    pairs[fx] = _mm_set_epi16 ((short) fx, (short) (256 - fx), (short) fx, (short) (256 - fx), (short) fx, (short) (256 - fx), (short) fx, (short) (256 - fx));
            }

            __m128i pairs[256];
        };

        static const Table table;
        return table.pairs;
    }
#endif

    juce::uint16* blends = nullptr;    // four channels per source column
    juce::int16* neighbours = nullptr; // eight values per source column: it and the next, interleaved
    // The source rows and weight the blends were made for.
    int row = -1;
    uint32 weight = 0;
};

// The renderer's medium-quality sampling on one source row position (in 1/256ths of a
// pixel): bilinear inside, linear along the edges, the nearest pixel beyond the corners. The
// rows, their weight and the columns where they hold anything are worked out once per row.
class RowSampler
{
public:
    RowSampler (const juce::Image::BitmapData& source, const std::vector<std::pair<int, int>>& rowSpans, ColumnBlends& columnBlends, int hiResY) noexcept
        : stride (source.pixelStride),
          maxX (source.width - 1),
          blends (columnBlends)
    {
        const auto maxY = source.height - 1;
        const auto loResY = hiResY >> 8;
        twoRows = loResY >= 0 && loResY < maxY;
        const auto top = twoRows ? loResY : juce::jlimit (0, maxY, loResY);
        const auto bottom = twoRows ? loResY + 1 : top;

        upper = source.getLinePointer (top);
        lower = source.getLinePointer (bottom);
        fy = twoRows ? (uint32) (hiResY & 255) : 0;

        firstColumn = std::min (rowSpans[(size_t) top].first, rowSpans[(size_t) bottom].first);
        lastColumn = std::max (rowSpans[(size_t) top].second, rowSpans[(size_t) bottom].second);

        if (twoRows && firstColumn <= lastColumn && (blends.row != top || blends.weight != fy))
        {
            blends.fill (upper, lower, stride, fy, std::max (0, firstColumn - 1), std::min (maxX, lastColumn + 1));
            blends.row = top;
            blends.weight = fy;
        }
    }

    uint32 sample (int hiResX) const noexcept
    {
        const auto loResX = hiResX >> 8;
        const auto insideX = loResX >= 0 && loResX < maxX;
        const auto left = insideX ? loResX : juce::jlimit (0, maxX, loResX);
        const auto right = insideX ? loResX + 1 : left;

        // Every pixel it would read is transparent black.
        if (right < firstColumn || left > lastColumn)
            return 0;

        if (insideX)
        {
            const auto fx = (uint32) (hiResX & 255);

            if (twoRows)
                return ColumnBlends::sample (blends.blends, blends.neighbours, left, fx);

            return averageOfTwo (upper + left * stride, upper + right * stride, 256 - fx, fx);
        }

        if (twoRows)
            return averageOfTwo (upper + left * stride, lower + left * stride, 256 - fy, fy);

        return readPixel (upper + left * stride);
    }

    // A run of pixels along this row at the stepper's positions, at the coverage given;
    // firstPainted and lastPainted widen to the run's pixels that are not transparent.
    void sampleRun (uint32* out, int width, SpanStepper xs, uint32 alpha, int& firstPainted, int& lastPainted) const noexcept
    {
        int i = 0;

        const auto sampleAnyPixel = [&]
        {
            const auto pixel = scaled (sample (xs.n), alpha);
            xs.next();
            out[i] = pixel;

            if (pixel != 0)
            {
                firstPainted = firstPainted < 0 ? i : firstPainted;
                lastPainted = i;
            }
        };

        // Along the source's top and bottom edges, pixel by pixel.
        if (! twoRows)
        {
            for (; i < width; ++i)
                sampleAnyPixel();
            return;
        }

        // Between two rows the columns only grow along a span: left of the source, the clear
        // columns before its content, the content (where the blended values serve directly),
        // the clear columns after it and right of the source.
        const auto contentStart = std::max (0, firstColumn - 1);
        const auto contentEnd = std::min (maxX - 1, lastColumn);

        for (; i < width && (xs.n >> 8) < 0; ++i)
            sampleAnyPixel();

        for (; i < width && (xs.n >> 8) < contentStart; ++i)
        {
            out[i] = 0;
            xs.next();
        }

        const auto contentBegins = i;
        i += ColumnBlends::sampleRun (out + i, width - i, xs, blends.blends, blends.neighbours, contentEnd, alpha);

        // The content counts as painted as a whole; a transparent pixel drawn changes nothing.
        if (i > contentBegins)
        {
            firstPainted = firstPainted < 0 ? contentBegins : firstPainted;
            lastPainted = i - 1;
        }

        for (; i < width && (xs.n >> 8) < maxX; ++i)
        {
            out[i] = 0;
            xs.next();
        }

        for (; i < width; ++i)
            sampleAnyPixel();
    }

private:
    const uint8* upper = nullptr;
    const uint8* lower = nullptr;
    int stride = 4, maxX = 0;
    ColumnBlends& blends;
    uint32 fy = 0;
    bool twoRows = false;
    int firstColumn = 0, lastColumn = -1;
};

// Receives the coverage of the stretched rectangle from juce::EdgeTable::iterate, pixel by
// pixel and run by run as the renderer's image filler does, and writes what that filler
// would blend onto the surface.
class StretchWriter
{
public:
    // Only the pixels inside area (device coordinates) are worked out; the rest of each span
    // is stepped over, so its sampling positions stay where the whole span puts them.
    StretchWriter (const juce::Image::BitmapData& sourceData, juce::Image::BitmapData& outData, juce::Point<int> outOrigin, juce::Rectangle<int> areaToWrite, const juce::AffineTransform& deviceToSource, const std::vector<std::pair<int, int>>& spans, ColumnBlends& columnBlends)
        : source (sourceData),
          out (outData),
          origin (outOrigin),
          area (areaToWrite),
          inverse (deviceToSource),
          rowSpans (spans),
          blends (columnBlends)
    {
    }

    void setEdgeTableYPos (int newY) noexcept
    {
        y = newY;
        line = y >= area.getY() && y < area.getBottom() && juce::isPositiveAndBelow (y - origin.y, out.height) ? out.getLinePointer (y - origin.y) : nullptr;
    }

    void handleEdgeTablePixel (int x, int level) noexcept { write (x, 1, (uint32) level); }
    void handleEdgeTablePixelFull (int x) noexcept { write (x, 1, fullAlpha); }
    // A run at 254 or more blends at full opacity in the renderer, a single pixel does not.
    void handleEdgeTableLine (int x, int width, int level) noexcept { write (x, width, level < 0xfe ? (uint32) level : fullAlpha); }
    void handleEdgeTableLineFull (int x, int width) noexcept { write (x, width, fullAlpha); }

    // Device pixels that received anything but transparency.
    juce::Rectangle<int> getPaintedArea() const noexcept { return painted; }

private:
    void write (int x, int width, uint32 alpha) noexcept
    {
        if (line == nullptr)
            return;

        // The output covers the stretched rectangle with a margin, so this never happens.
        if (x < origin.x || x + width > origin.x + out.width)
        {
            jassertfalse;
            return;
        }

        const auto skipped = std::max (0, area.getX() - x);
        const auto end = std::min (width, area.getRight() - x);

        if (end <= skipped)
            return;

        // The renderer's start of a span: pixel centres mapped back into the source in 1/256ths.
        auto endX = (float) x + 0.5f, endY = (float) y + 0.5f;
        auto startX = endX, startY = endY;
        endX += (float) width;
        inverse.transformPoints (startX, startY, endX, endY);

        SpanStepper xs;
        xs.set ((int) (startX * 256.0f), (int) (endX * 256.0f), width, -128);
        const auto hiResY = (int) (startY * 256.0f) - 128;

        for (int i = 0; i < skipped; ++i)
            xs.next();

        auto* dest = reinterpret_cast<uint32*> (line) + (x + skipped - origin.x);
        int firstWritten = -1, lastWritten = -1;

        // A stretch keeps every span on one source row position: only a rotation would not.
        jassert ((int) (startY * 256.0f) == (int) (endY * 256.0f));
        RowSampler (source, rowSpans, blends, hiResY).sampleRun (dest, end - skipped, xs, alpha, firstWritten, lastWritten);

        if (firstWritten >= 0)
            painted = painted.getUnion ({ x + skipped + firstWritten, y, lastWritten - firstWritten + 1, 1 });
    }

    const juce::Image::BitmapData& source;
    juce::Image::BitmapData& out;
    const juce::Point<int> origin;
    const juce::Rectangle<int> area;
    const juce::AffineTransform inverse;
    const std::vector<std::pair<int, int>>& rowSpans;
    ColumnBlends& blends;
    int y = 0;
    uint8* line = nullptr;
    juce::Rectangle<int> painted;
};
} // namespace

bool ImageStretcher::canStretch (juce::Graphics& g)
{
    // JUCE's own renderer only: one derived from it may draw images its own way.
    auto& context = g.getInternalContext();
    return typeid (context) == typeid (juce::LowLevelGraphicsSoftwareRenderer) && context.getPhysicalPixelScaleFactor() == 1.0f;
}

void ImageStretcher::findOpaqueSpans (const juce::Image& source)
{
    const juce::Image::BitmapData data (source, juce::Image::BitmapData::readOnly);
    sourceRowSpans.assign ((size_t) data.height, { data.width, -1 });

    for (int row = 0; row < data.height; ++row)
    {
        const auto* line = data.getLinePointer (row);
        const auto isClear = [&] (int column)
        { return readPixel (line + column * data.pixelStride) == 0; };

        int first = 0;
        while (first < data.width && isClear (first))
            ++first;

        if (first == data.width)
            continue;

        int last = data.width - 1;
        while (isClear (last))
            --last;

        sourceRowSpans[(size_t) row] = { first, last };
    }
}

void ImageStretcher::draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<float> target, juce::Rectangle<int> clipBounds, juce::Point<int> deviceOffset, bool sourceChanged)
{
    if (! source.isValid() || source.getFormat() != juce::Image::ARGB || target.isEmpty())
        return;

    // The transform and the coverage the renderer makes for g.drawImage (source, target,
    // stretchToFit): the image's rectangle stretched, in device coordinates, within the clip.
    const auto toDevice = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                              .getTransformToFit (source.getBounds().toFloat(), target)
                              .translated (deviceOffset);

    if (toDevice.isSingularity())
        return;

    const Layout wanted { target, clipBounds, deviceOffset, source.getBounds() };

    if (! layout.has_value() || ! (*layout == wanted))
    {
        layout = wanted;
        sourceChanged = true;

        juce::Path imageOutline;
        imageOutline.addRectangle (source.getBounds());

        coverage = std::make_unique<juce::EdgeTable> (juce::RectangleList<int> (clipBounds + deviceOffset));
        coverage->clipToEdgeTable (juce::EdgeTable (coverage->getMaximumBounds(), imageOutline, toDevice));

        // Every pixel the coverage reaches is written when worked out; the rest stays clear.
        stretchedArea = coverage->getMaximumBounds().getIntersection (target.translated ((float) deviceOffset.x, (float) deviceOffset.y)
                                                                          .getSmallestIntegerContainer()
                                                                          .expanded (1));
        stretched = stretchedArea.isEmpty() ? juce::Image()
                                            : juce::Image (juce::Image::ARGB, stretchedArea.getWidth(), stretchedArea.getHeight(), true, juce::SoftwareImageType());
    }

    if (stretched.isNull() || coverage->isEmpty())
        return;

    // Only what this paint shows is worked out; an unchanged source keeps what was.
    const auto needed = (g.getClipBounds() + deviceOffset).getIntersection (stretchedArea);

    if (needed.isEmpty())
        return;

    if (sourceChanged || ! computedArea.contains (needed))
    {
        computedArea = sourceChanged ? needed : needed.getUnion (computedArea);

        findOpaqueSpans (source);

        const juce::Image::BitmapData sourceData (source, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData outData (stretched, juce::Image::BitmapData::writeOnly);
        columnBlends.resize (4 * (size_t) sourceData.width);
        columnNeighbours.resize (8 * (size_t) sourceData.width);
        ColumnBlends blends;
        blends.blends = columnBlends.data();
        blends.neighbours = columnNeighbours.data();
        StretchWriter writer (sourceData, outData, stretchedArea.getPosition(), computedArea, toDevice.inverted(), sourceRowSpans, blends);
        coverage->iterate (writer);
        paintedArea = writer.getPaintedArea();
    }

    if (paintedArea.isEmpty())
        return;

    // Unstretched, the image lands pixel for pixel, and blending what is transparent would
    // change nothing, so only the painted part is drawn.
    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);

    if (g.reduceClipRegion (paintedArea - deviceOffset))
        g.drawImageAt (stretched, stretchedArea.getX() - deviceOffset.x, stretchedArea.getY() - deviceOffset.y);
}
