// The embedded resource table: names, lookup by name hash, and intact font data.
#include "BinaryData.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// One entry per embedded resource, listed in the order the generated tables are expected to use,
// so the tests can index both side by side.
struct ExpectedResource
{
    const char* resourceName;
    const char* fileName;
    int32_t nameHash; // 31 * hash + signed byte, wrapping in 32 bits
};

const ExpectedResource expectedResources[] {
    { "GloryExtraBold_ttf", "Glory-ExtraBold.ttf", -392386293 },
    { "ProximaNovaRegular_otf", "ProximaNova-Regular.otf", 1222684032 },
    { "RubikMedium_ttf", "Rubik-Medium.ttf", -1047539523 },
    { "RubikRegular_ttf", "Rubik-Regular.ttf", 78455874 },
};

// Accumulates in an unsigned value so that overflow wraps with defined behaviour. Each char goes
// through signed char, so bytes above 127 add negative amounts. The bits are then copied into an
// int32_t. For example, "ab" gives 97 * 31 + 98 = 3105.
int32_t hashOfName (const char* name)
{
    uint32_t hash = 0;

    for (auto* c = name; *c != 0; ++c)
        hash = hash * 31u + (uint32_t) (int32_t) (signed char) *c;

    int32_t result;
    std::memcpy (&result, &hash, sizeof (result));
    return result;
}

// Puts the first byte in the high bits whatever the host byte order is; four readable bytes must
// follow the pointer.
uint32_t readBigEndian32 (const uint8_t* bytes)
{
    return ((uint32_t) bytes[0] << 24) | ((uint32_t) bytes[1] << 16) | ((uint32_t) bytes[2] << 8) | (uint32_t) bytes[3];
}
} // namespace

TEST (EmbeddedResources, TablesListTheFourFontsInOrder)
{
    ASSERT_EQ (BinaryData::namedResourceListSize, 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], expectedResources[i].resourceName);
        EXPECT_STREQ (BinaryData::originalFilenames[i], expectedResources[i].fileName);
    }
}

TEST (EmbeddedResources, EveryResourceIsAnIntactFontFile)
{
    for (const auto& resource : expectedResources)
    {
        SCOPED_TRACE (resource.resourceName);
        int size = -1;
        const auto* data = reinterpret_cast<const uint8_t*> (BinaryData::getNamedResource (resource.resourceName, size));
        ASSERT_NE (data, nullptr);
        // Anything of 12 bytes or less cannot hold a font header, so the later reads would not be
        // meaningful.
        ASSERT_GT (size, 12);

        const auto sfntVersion = readBigEndian32 (data);
        EXPECT_TRUE (sfntVersion == 0x00010000u || sfntVersion == 0x4f54544fu); // TrueType or "OTTO"

        // A complete, unaltered font file sums, as big-endian 32-bit words padded with
        // zeros, to this constant: the head table's checkSumAdjustment makes it so.
        uint32_t sum = 0;

        // The last word may be partial. The copy takes only the remaining bytes into a zeroed
        // word, so a 13-byte file reads 1 byte at offset 12 and pads it with three zeros.
        for (int offset = 0; offset < size; offset += 4)
        {
            uint8_t word[4] {};
            std::memcpy (word, data + offset, (size_t) std::min (4, size - offset));
            sum += readBigEndian32 (word);
        }

        EXPECT_EQ (sum, 0xb1b0afbau);
    }
}

TEST (EmbeddedResources, UnknownNullOrEmptyNamesGiveNothing)
{
    // Size starts at 123 so that the check below proves the lookup wrote 0 rather than leaving it
    // alone.
    for (const char* name : { static_cast<const char*> (nullptr), "", "Rubik-Regular.ttf", "rubikregular_ttf", "RubikRegular_ttf " })
    {
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0);
    }
}

TEST (EmbeddedResources, OnlyTheNameHashIsCompared)
{
    for (const auto& resource : expectedResources)
    {
        SCOPED_TRACE (resource.resourceName);
        ASSERT_EQ (hashOfName (resource.resourceName), resource.nameHash);

        // Raising the first character by 1 and lowering the second by 31 keeps the hash.
        std::string collidingName (resource.resourceName);
        // The hash is the sum of each char times 31 to the power of the chars after it. Adding 1
        // to the first char adds 31^(n-1), and taking 31 from the second removes the same amount.
        // "RubikRegular_ttf" becomes "SVbikRegular_ttf".
        collidingName[0] = (char) (collidingName[0] + 1);
        collidingName[1] = (char) (collidingName[1] - 31);
        ASSERT_EQ (hashOfName (collidingName.c_str()), resource.nameHash);

        int expectedSize = 0;
        const auto* expected = BinaryData::getNamedResource (resource.resourceName, expectedSize);
        int size = 0;
        // The colliding name returns the same pointer and size, so the lookup matches on the hash
        // alone and never compares strings.
        EXPECT_EQ (BinaryData::getNamedResource (collidingName.c_str(), size), expected);
        EXPECT_EQ (size, expectedSize);
    }
}
