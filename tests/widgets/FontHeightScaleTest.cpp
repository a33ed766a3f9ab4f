// The height factor read from a font's "head" and "hhea" tables, on well-formed,
// truncated and hostile data. Every buffer is allocated at exactly its size, so an
// address-sanitizer build catches any read past the end.
#include "widgets/EmbeddedFonts.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// The buffer is at least one byte, so an empty input still gives a non-null pointer, but the
// length passed is 0.
float factorOf (const Bytes& bytes)
{
    // Exactly sized heap copy: no spare capacity behind the data.
    const auto exact = std::make_unique<uint8_t[]> (std::max<size_t> (bytes.size(), 1));
    if (! bytes.empty())
        std::memcpy (exact.get(), bytes.data(), bytes.size());

    return ntui::EmbeddedFonts::computeHeightScale (exact.get(), bytes.size());
}

// Writes big-endian. The vector must already reach offset + 1, because operator[] does not grow
// it.
void put16 (Bytes& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = (uint8_t) (value >> 8);
    bytes[offset + 1] = (uint8_t) value;
}

void put32 (Bytes& bytes, size_t offset, uint32_t value)
{
    put16 (bytes, offset, (uint16_t) (value >> 16));
    put16 (bytes, offset + 2, (uint16_t) value);
}

uint16_t get16 (const uint8_t* bytes)
{
    return (uint16_t) ((bytes[0] << 8) | bytes[1]);
}

uint32_t get32 (const uint8_t* bytes)
{
    return ((uint32_t) get16 (bytes) << 16) | get16 (bytes + 2);
}

// A minimal font: a directory of two records, "head" at 64 (54 bytes) and "hhea" at
// 128 (36 bytes), 164 bytes in all.
struct SyntheticFont
{
    // The directory header is 12 bytes and each record is 16. Record n starts at 12 + 16n, with
    // its tag at +0, offset at +8 and length at +12. The head table spans 64 to 118, and hhea
    // spans 128 to 164, the end of the data.
    static constexpr size_t headRecord = 12, hheaRecord = 28, headOffset = 64, hheaOffset = 128, size = 164;

    Bytes bytes = Bytes (size, 0);

    // The fields are written where findTables reads them: unitsPerEm at head + 18, ascender at
    // hhea + 4 and descender at hhea + 6. The signed values are stored as their 16-bit
    // two's-complement bits.
    SyntheticFont (uint16_t unitsPerEm, int16_t ascender, int16_t descender)
    {
        put32 (bytes, 0, 0x00010000);
        put16 (bytes, 4, 2);
        setRecord (headRecord, "head", headOffset, 54);
        setRecord (hheaRecord, "hhea", hheaOffset, 36);
        put16 (bytes, headOffset + 18, unitsPerEm);
        put16 (bytes, hheaOffset + 4, (uint16_t) ascender);
        put16 (bytes, hheaOffset + 6, (uint16_t) descender);
    }

    void setRecord (size_t record, const char* tag, uint32_t offset, uint32_t length)
    {
        std::memcpy (bytes.data() + record, tag, 4);
        put32 (bytes, record + 8, offset);
        put32 (bytes, record + 12, length);
    }
};

// Where the real font's tables lie, found apart from the code under test.
struct TableExtent
{
    size_t directoryEnd = 0, headOffset = 0, hheaOffset = 0;
    float factor = 0.0f;
};

// Reads the directory without bounds checks, so it relies on getting a complete font. When a tag
// appears twice, the later record wins. The factor is (ascender + |descender|) / unitsPerEm, so
// 1854, -434 and 2048 give 2288 / 2048 = 1.1171875.
TableExtent findTables (const Bytes& font)
{
    TableExtent extent;
    const auto numTables = get16 (font.data() + 4);
    extent.directoryEnd = 12 + 16 * (size_t) numTables;

    for (size_t record = 12; record < extent.directoryEnd; record += 16)
    {
        if (std::memcmp (font.data() + record, "head", 4) == 0)
            extent.headOffset = get32 (font.data() + record + 8);
        if (std::memcmp (font.data() + record, "hhea", 4) == 0)
            extent.hheaOffset = get32 (font.data() + record + 8);
    }

    const auto unitsPerEm = get16 (font.data() + extent.headOffset + 18);
    const auto ascender = (int16_t) get16 (font.data() + extent.hheaOffset + 4);
    const auto descender = (int16_t) get16 (font.data() + extent.hheaOffset + 6);
    extent.factor = (float) (ascender + std::abs ((int) descender)) / (float) unitsPerEm;
    return extent;
}
} // namespace

TEST (FontHeightScale, TablesOfASyntheticFont)
{
    struct Case
    {
        const char* name;
        std::function<void (SyntheticFont&)> change;
        float expected;
    };

    using F = SyntheticFont;
    // Every case starts from the 2048 / 1854 / -434 font, and every malformed case expects 1.0.
    // Head needs 20 bytes because unitsPerEm lies at 18 and 19. Hhea needs 8 because the descender
    // lies at 6 and 7.
    const Case cases[] {
        { "well formed", [] (F&) {}, (1854.0f + 434.0f) / 2048.0f },
        { "later head record counts", [] (F& f)
          {
              // A third record fits at 44 = 12 + 2 * 16, in the zeroed gap before head's data at
              // 64.
              put16 (f.bytes, 4, 3);
              f.setRecord (44, "head", 92, 24); // inside unused bytes of the first head
              // Writes to 110, which lies inside the first head's span but away from its own
              // unitsPerEm at 82. The expected value of 1000 can therefore only come from the
              // later record.
              put16 (f.bytes, 92 + 18, 1000);
          }, (1854.0f + 434.0f) / 1000.0f },
        { "head length 20 is enough", [] (F& f) { f.setRecord (F::headRecord, "head", F::headOffset, 20); }, (1854.0f + 434.0f) / 2048.0f },
        { "directory longer than the data", [] (F& f) { put16 (f.bytes, 4, 10); }, 1.0f },
        { "units per em 0", [] (F& f) { put16 (f.bytes, F::headOffset + 18, 0); }, 1.0f },
        { "head shorter than 20 bytes", [] (F& f) { f.setRecord (F::headRecord, "head", F::headOffset, 19); }, 1.0f },
        { "hhea shorter than 8 bytes", [] (F& f) { f.setRecord (F::hheaRecord, "hhea", F::hheaOffset, 7); }, 1.0f },
        { "head at offset 0", [] (F& f) { f.setRecord (F::headRecord, "head", 0, 54); }, 1.0f },
        { "head ends past the data", [] (F& f) { f.setRecord (F::headRecord, "head", F::size - 19, 54); }, 1.0f },
        { "hhea ends past the data", [] (F& f) { f.setRecord (F::hheaRecord, "hhea", F::size - 7, 36); }, 1.0f },
        // In 32-bit arithmetic these offsets plus the field sizes wrap to small numbers.
        { "head offset wraps around", [] (F& f) { f.setRecord (F::headRecord, "head", 0xfffffff0u, 54); }, 1.0f },
        { "hhea offset wraps around", [] (F& f) { f.setRecord (F::hheaRecord, "hhea", 0xfffffffcu, 36); }, 1.0f },
        { "huge lengths", [] (F& f) { f.setRecord (F::headRecord, "head", 0x80000000u, 0xffffffffu); }, 1.0f },
        { "no hhea table", [] (F& f) { std::memcpy (f.bytes.data() + F::hheaRecord, "hheA", 4); }, 1.0f },
        { "no tables", [] (F& f) { put16 (f.bytes, 4, 0); }, 1.0f },
        { "ascender and descender zero", [] (F& f)
          {
              // A zero sum would give a factor of 0, and the expected value here is 1.0.
              put16 (f.bytes, F::hheaOffset + 4, 0);
              put16 (f.bytes, F::hheaOffset + 6, 0);
          }, 1.0f },
        { "negative sum", [] (F& f)
          {
              // -500 + |-100| = -400, a negative height, and this case expects 1.0.
              put16 (f.bytes, F::hheaOffset + 4, (uint16_t) -500);
              put16 (f.bytes, F::hheaOffset + 6, (uint16_t) -100);
          }, 1.0f },
    };

    // Each case builds a fresh font, so one case's change never carries into the next.
    for (const auto& c : cases)
    {
        SyntheticFont font (2048, 1854, -434);
        c.change (font);
        EXPECT_FLOAT_EQ (factorOf (font.bytes), c.expected) << c.name;
    }

    // A null pointer with a non-zero length must also give 1.0.
    EXPECT_FLOAT_EQ (ntui::EmbeddedFonts::computeHeightScale (nullptr, 164), 1.0f);
}

TEST (FontHeightScale, TruncatedFontsGiveOne)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        SCOPED_TRACE (BinaryData::originalFilenames[i]);
        int size = 0;
        const auto* data = reinterpret_cast<const uint8_t*> (BinaryData::getNamedResource (BinaryData::namedResourceList[i], size));
        const Bytes font (data, data + size);
        const auto tables = findTables (font);
        // The furthest byte the code must read. Cuts shorter than this expect 1.0, and longer ones
        // expect the real factor.
        const auto needed = std::max ({ tables.directoryEnd, tables.headOffset + 20, tables.hheaOffset + 8 });
        ASSERT_LE (needed, font.size());

        std::vector<size_t> cuts;

        // Every cut from empty up to one record past the directory, plus three bytes either side
        // of each boundary, where an off-by-one would show.
        for (size_t cut = 0; cut <= tables.directoryEnd + 16; ++cut)
            cuts.push_back (cut);

        for (auto end : { tables.directoryEnd, tables.headOffset + 20, tables.hheaOffset + 8, needed })
            for (size_t cut = end - 3; cut <= end + 3; ++cut)
                cuts.push_back (cut);

        for (auto cut : cuts)
        {
            // Cuts near a boundary can lie past the end of the file; those are skipped.
            if (cut > font.size())
                continue;

            const Bytes truncated (font.begin(), font.begin() + (std::ptrdiff_t) cut);
            EXPECT_FLOAT_EQ (factorOf (truncated), cut < needed ? 1.0f : tables.factor) << "cut at " << cut;
        }

        EXPECT_FLOAT_EQ (factorOf (font), tables.factor);
    }
}

TEST (FontHeightScale, GarbageGivesOne)
{
    // The fixed seed makes the same 500 buffers each run, so a failing trial number can be
    // reproduced.
    juce::Random random (0x5eed);

    for (int trial = 0; trial < 500; ++trial)
    {
        Bytes garbage ((size_t) random.nextInt (600));

        for (auto& byte : garbage)
            byte = (uint8_t) random.nextInt (256);

        // Half the trials carry a plausible directory header over the garbage.
        if (trial % 2 == 1 && garbage.size() >= 12)
        {
            put32 (garbage, 0, 0x00010000);
            // The count is bounded so the directory fits the buffer. For a 100-byte buffer,
            // nextInt (88 / 16 + 1) gives 0 to 5 records, ending at most at 92.
            put16 (garbage, 4, (uint16_t) random.nextInt ((int) (garbage.size() - 12) / 16 + 1));
        }

        // Every trial, with or without the header, must give 1.0.
        EXPECT_FLOAT_EQ (factorOf (garbage), 1.0f) << "trial " << trial;
    }
}
