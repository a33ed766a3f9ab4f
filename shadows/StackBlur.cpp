// Stack blur that moves the stack along one axis while every running quantity holds
// a whole line of the image, so each step is a handful of vector operations.
#include "shadows/StackBlur.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

namespace shade
{
namespace
{
using Vectors = juce::FloatVectorOperations;

constexpr size_t minRadius = 1;
constexpr size_t maxRadius = 254;

// Working vectors of one call: the stack's ring of lines followed by the three sums and a
// scratch line. Each vector is vectorLength long; a pass uses the first lineLength elements.
struct BlurStorage
{
    BlurStorage (int radiusToUse, int vectorLengthToUse)
        : stackSize (2 * radiusToUse + 1)
        , vectorLength (static_cast<size_t> (vectorLengthToUse))
        , floats (static_cast<size_t> (stackSize + 4) * vectorLength, 0.0f)
    {
    }

    float* queue (int index) noexcept { return floats.data() + static_cast<size_t> (index) * vectorLength; }
    float* stackSum() noexcept { return queue (stackSize); }
    float* sumIn() noexcept { return queue (stackSize + 1); }
    float* sumOut() noexcept { return queue (stackSize + 2); }
    float* temp() noexcept { return queue (stackSize + 3); }

    const int stackSize;
    const size_t vectorLength;
    std::vector<float> floats;
};

// One pass over numPositions lines of lineLength pixels. loadLine (i, dest) converts input
// line i to floats; exchangeLines (k, output, i, dest) writes output line k back, truncating,
// and then loads input line i into dest. The pair is one call so a strided column pass can
// do both in one walk down the image.
template <typename LoadLine, typename ExchangeLines>
void blurPass (BlurStorage& storage, int radius, int numPositions, int lineLength, LoadLine&& loadLine, ExchangeLines&& exchangeLines)
{
    const auto stackSize = storage.stackSize;
    const auto lastPosition = numPositions - 1;
    const auto divisor = 1.0f / static_cast<float> ((radius + 1) * (radius + 1));

    auto* stackSum = storage.stackSum();
    auto* sumIn = storage.sumIn();
    auto* sumOut = storage.sumOut();
    auto* temp = storage.temp();

    Vectors::clear (stackSum, lineLength);
    Vectors::clear (sumIn, lineLength);
    Vectors::clear (sumOut, lineLength);

    // Before position 0 the stack holds radius + 1 copies of the first line.
    loadLine (0, temp);

    for (int i = 0; i <= radius; ++i)
    {
        Vectors::copy (storage.queue (i), temp, lineLength);
        Vectors::add (sumOut, temp, lineLength);
        Vectors::addWithMultiply (stackSum, temp, static_cast<float> (i + 1), lineLength);
    }

    for (int i = 1; i <= radius; ++i)
    {
        auto* entry = storage.queue (radius + i);
        loadLine (std::min (i, lastPosition), entry);
        Vectors::add (sumIn, entry, lineLength);
        Vectors::addWithMultiply (stackSum, entry, static_cast<float> (radius + 1 - i), lineLength);
    }

    int stackIndex = 0;

    for (int k = 0; k < numPositions; ++k)
    {
        Vectors::multiply (temp, stackSum, divisor, lineLength);
        Vectors::subtract (stackSum, sumOut, lineLength);

        // The oldest entry leaves the stack and its slot takes the next input line. Only
        // lines ahead of k are read, except at the very end where no output needs it; the
        // output is stored first, so that last read sees the stored line either way.
        auto* oldest = storage.queue (stackIndex);
        Vectors::subtract (sumOut, oldest, lineLength);
        exchangeLines (k, temp, std::min (k + radius + 1, lastPosition), oldest);
        Vectors::add (sumIn, oldest, lineLength);

        if (++stackIndex == stackSize)
            stackIndex = 0;

        Vectors::add (stackSum, sumIn, lineLength);

        // The new centre moves from the incoming half to the outgoing one.
        const auto* centre = storage.queue ((stackIndex + radius) % stackSize);
        Vectors::add (sumOut, centre, lineLength);
        Vectors::subtract (sumIn, centre, lineLength);
    }
}
} // namespace

void blurSingleChannel (juce::Image& image, size_t radius)
{
    if (! image.isValid() || image.getFormat() != juce::Image::SingleChannel)
        return;

    const auto width = image.getWidth();
    const auto height = image.getHeight();

    if (width <= 0 || height <= 0)
        return;

    const auto r = static_cast<int> (juce::jlimit (minRadius, maxRadius, radius));

    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readWrite);
    jassert (bitmap.pixelStride == 1);
    auto* const pixels = bitmap.data;
    const auto lineStride = static_cast<size_t> (bitmap.lineStride);
    const auto rows = static_cast<size_t> (height);
    const auto columns = static_cast<size_t> (width);

    // One byte per pixel: pixel (x, y) is at y * lineStride + x.
    auto row = [=] (int y) noexcept { return pixels + static_cast<size_t> (y) * lineStride; };

    // Sums stay exact integers below 2^24, so truncating the scaled sum is exact too.
    auto toByte = [] (float value) noexcept { return static_cast<juce::uint8> (value); };

    BlurStorage storage (r, std::max (width, height));

    // Along x: a line is one column, indexed by y.
    blurPass (
        storage,
        r,
        width,
        height,
        [&] (int x, float* dest)
        {
            const auto* p = pixels + x;

            for (size_t y = 0; y < rows; ++y, p += lineStride)
                dest[y] = static_cast<float> (*p);
        },
        [&] (int storeX, const float* source, int loadX, float* dest)
        {
            auto* p = pixels;

            for (size_t y = 0; y < rows; ++y, p += lineStride)
            {
                p[storeX] = toByte (source[y]);
                dest[y] = static_cast<float> (p[loadX]);
            }
        });

    // Along y: a line is one row, indexed by x.
    auto loadRow = [&] (int y, float* dest)
    {
        const auto* p = row (y);

        for (size_t x = 0; x < columns; ++x)
            dest[x] = static_cast<float> (p[x]);
    };

    blurPass (storage, r, height, width, loadRow, [&] (int storeY, const float* source, int loadY, float* dest)
              {
                  auto* p = row (storeY);

                  for (size_t x = 0; x < columns; ++x)
                      p[x] = toByte (source[x]);

                  loadRow (loadY, dest);
              });
}
} // namespace shade
