// The embedded font set: every font usable with its own height factor, the lookups,
// the building rules, the shared instance and the single-typeface loader.
#include "widgets/EmbeddedFonts.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <thread>

namespace
{
// Pairs a lookup key with the name of the embedded resource that holds its font; the keys are in
// alphabetical order, which the empty-key lookup case relies on when it expects the first one.
struct EmbeddedFont
{
    const char* key;
    const char* fileName;
};

const EmbeddedFont embeddedFonts[] {
    { "Glory-ExtraBold", "Glory-ExtraBold.ttf" },
    { "ProximaNova-Regular", "ProximaNova-Regular.otf" },
    { "Rubik-Medium", "Rubik-Medium.ttf" },
    { "Rubik-Regular", "Rubik-Regular.ttf" },
};

// Scans the resource list linearly and compares original file names exactly, with case. On a match
// it returns a copy of the bytes; otherwise it records a non-fatal gtest failure and returns an
// empty block, so the calling test keeps running.
juce::MemoryBlock embeddedFile (const juce::String& fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (fileName != BinaryData::originalFilenames[i])
            continue;

        // The same index i is used for originalFilenames and namedResourceList, so the two lists
        // are read as parallel arrays; size is filled in by getNamedResource.
        int size = 0;
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        return juce::MemoryBlock (data, (size_t) size);
    }

    ADD_FAILURE() << "no embedded file " << fileName;
    return {};
}

// Maps a key from embeddedFonts to its resource; the comparison is exact and case-sensitive,
// unlike the lookups under test.
juce::MemoryBlock embeddedFileForKey (const juce::String& key)
{
    for (const auto& font : embeddedFonts)
        if (key == font.key)
            return embeddedFile (font.fileName);

    ADD_FAILURE() << "no embedded font " << key;
    return {};
}

// The factor read with JUCE's streams from an intact font: (ascender + |descender|)
// of "hhea" over unitsPerEm of "head".
float factorFromTables (const juce::MemoryBlock& font)
{
    // With false the stream reads the block in place rather than keeping its own copy.
    juce::MemoryInputStream in (font, false);
    // Byte 4 of the font header holds the table count as a big-endian 16-bit value; the cast
    // through uint16_t keeps counts above 32767 from turning negative.
    in.setPosition (4);
    const auto numTables = (int) (uint16_t) in.readShortBigEndian();
    juce::int64 headOffset = -1, hheaOffset = -1;

    for (int i = 0; i < numTables; ++i)
    {
        // Table records start at byte 12 and take 16 bytes each (tag, checksum, offset, length),
        // so record 2 sits at 12 + 32 = 44; the checksum is skipped.
        in.setPosition (12 + 16 * i);
        // Five bytes leave a terminating zero after the four-byte tag, so it can be compared as a
        // string.
        char tag[5] {};
        in.read (tag, 4);
        in.skipNextBytes (4);
        const auto offset = (juce::int64) (uint32_t) in.readIntBigEndian();

        if (juce::String (tag) == "head")
            headOffset = offset;
        else if (juce::String (tag) == "hhea")
            hheaOffset = offset;
    }

    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void.
    EXPECT_GT (headOffset, 0);
    EXPECT_GT (hheaOffset, 0);
    // unitsPerEm sits at byte 18 of "head"; ascender and descender are read one after the other
    // from byte 4 of "hhea", as signed values. For example, ascender 935, descender -265 and
    // unitsPerEm 1000 give (935 + 265) / 1000 = 1.2.
    in.setPosition (headOffset + 18);
    const auto unitsPerEm = (int) (uint16_t) in.readShortBigEndian();
    in.setPosition (hheaOffset + 4);
    const auto ascender = (int) in.readShortBigEndian();
    const auto descender = (int) in.readShortBigEndian();
    return (float) (ascender + std::abs (descender)) / (float) unitsPerEm;
}

// FreeType hands a character the font lacks the missing-glyph outline; U+FFFF is a
// non-character that no font maps, so its outline is that missing glyph.
void expectOwnGlyphs (juce::Typeface& typeface, const juce::String& text)
{
    // Each character below must give a non-empty outline that differs from this one, showing that
    // the font really maps it rather than falling back.
    juce::Path missingGlyph;
    typeface.getOutlineForGlyph (0xffff, missingGlyph);

    for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
    {
        SCOPED_TRACE (juce::String::charToString (*c).toStdString());
        juce::Path outline;
        EXPECT_TRUE (typeface.getOutlineForGlyph ((int) *c, outline));
        EXPECT_FALSE (outline.isEmpty());
        EXPECT_NE (outline, missingGlyph);
    }
}

// A copy of an intact font with tables renamed away. FreeType still opens it: without
// "name" it finds no family name, without "cmap" and "post" no character map at all.
juce::MemoryBlock withTablesHidden (juce::MemoryBlock font, std::initializer_list<const char*> tags)
{
    // font is taken by value, so only the copy is edited and the caller's block stays intact.
    auto* bytes = static_cast<char*> (font.getData());
    const auto numTables = ((size_t) (uint8_t) bytes[4] << 8) | (size_t) (uint8_t) bytes[5];

    for (const auto* tag : tags)
    {
        auto hidden = 0;

        // Every record is visited instead of stopping at the first match, so the count below also
        // catches a tag listed twice.
        for (size_t record = 12; record < 12 + 16 * numTables; record += 16)
        {
            if (std::memcmp (bytes + record, tag, 4) == 0)
            {
                // Only the first byte changes, e.g. "name" becomes "Xame", so offsets and lengths
                // in the record stay untouched.
                bytes[record] = 'X';
                ++hidden;
            }
        }

        // Each tag must be renamed exactly once; zero means the font never had that table.
        EXPECT_EQ (hidden, 1) << tag;
    }

    return font;
}

// The fallback keeps the requested height unscaled: no height factor is applied to the default
// typeface.
void expectDefaultFont (const juce::Font& font, float height)
{
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (font.getHeight(), height);
}
} // namespace

TEST (EmbeddedFonts, EveryEmbeddedFontLoadsWithItsGlyphsAndItsOwnFactor)
{
    const ntui::EmbeddedFonts fonts;

    for (const auto& font : embeddedFonts)
    {
        SCOPED_TRACE (font.key);
        // An empty family leaves the key as the only thing that can match.
        const auto* entry = fonts.findEntry (font.key, {});
        ASSERT_NE (entry, nullptr);
        ASSERT_NE (entry->typeface, nullptr);

        // An empty name means FreeType could not open the data.
        EXPECT_TRUE (entry->typeface->getName().isNotEmpty());
        expectOwnGlyphs (*entry->typeface, "0123456789NORTAVELMix");

        // The expected factor comes from the raw tables, independently of the code under test.
        const auto expectedFactor = factorFromTables (embeddedFile (font.fileName));
        EXPECT_FLOAT_EQ (entry->heightScale, expectedFactor);

        // The requested height is multiplied by the entry's factor, e.g. 20 at factor 1.2 gives
        // 24, and the entry's typeface is reused rather than loaded again.
        const auto sized = fonts.getFont (font.key, {}, 20.0f);
        EXPECT_EQ (sized.getTypefacePtr(), entry->typeface);
        EXPECT_NEAR (sized.getHeight(), 20.0f * expectedFactor, 1.0e-4f);
    }
}

// The order checked: the key ignoring case, then the first key containing the family ignoring
// case, then the default typeface.
TEST (EmbeddedFonts, LookupByKeyThenFamilyFragmentThenDefault)
{
    const ntui::EmbeddedFonts fonts;

    struct Case
    {
        const char* fileName;
        const char* family;
        const char* expectedKey; // null: the default typeface
    };

    // The field fileName is passed as the key argument of getFont and findEntry.
    const Case cases[] {
        { "rubik-regular", "", "Rubik-Regular" },         // key ignoring case
        { "RUBIK-MEDIUM", "Glory", "Rubik-Medium" },      // the key wins over the family
        { "", "", "Glory-ExtraBold" },                    // first key in key order
        { "Rubik", "", "Glory-ExtraBold" },               // no key equals "Rubik"
        { "NoSuchFont", "Rubik", "Rubik-Medium" },        // first key containing it
        { "NoSuchFont", "rUBIK", "Rubik-Medium" },        // fragment ignoring case
        { "", "proximanova", "ProximaNova-Regular" },
        { "NoSuchFont", "Proxima Nova", nullptr },        // the key has no blank
        { "NoSuchFont", "Helvetica", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.fileName) + " / " + c.family);
        const auto font = fonts.getFont (c.fileName, c.family, 30.0f);

        // findEntry must also give null here, so the default comes from a failed lookup and not
        // from an entry.
        if (c.expectedKey == nullptr)
        {
            EXPECT_EQ (fonts.findEntry (c.fileName, c.family), nullptr);
            expectDefaultFont (font, 30.0f);
            continue;
        }

        // Matching typeface pointers against the exact-key lookup show that the same entry was
        // chosen; the height is checked against that key's own factor.
        const auto exact = fonts.getFont (c.expectedKey, {}, 30.0f);
        EXPECT_EQ (font.getTypefacePtr(), exact.getTypefacePtr());
        EXPECT_NEAR (font.getHeight(), 30.0f * factorFromTables (embeddedFileForKey (c.expectedKey)), 1.0e-4f);
    }
}

TEST (EmbeddedFonts, AnEmptySetGivesTheDefaultTypefaceAtThePlainHeight)
{
    const ntui::EmbeddedFonts empty (std::vector<ntui::EmbeddedFonts::FontFile> {});

    expectDefaultFont (empty.getFont ("Rubik-Regular", "Rubik", 20.0f), 20.0f);
    expectDefaultFont (empty.getFont ({}, {}, 11.5f), 11.5f);
}

TEST (EmbeddedFonts, BuildsFromFontFilesOnlyAndTheLaterFileOfAKeyWins)
{
    const auto glory = embeddedFile ("Glory-ExtraBold.ttf");
    const auto rubik = embeddedFile ("Rubik-Regular.ttf");
    const auto figtree = embeddedFile ("ProximaNova-Regular.otf");

    // The test expects only .ttf and .otf names to count, with the extension compared ignoring
    // case, and only data that is non-null and non-empty; a later file with the same key replaces
    // the earlier one.
    const ntui::EmbeddedFonts fonts ({
        { "Capitals.TTF", glory.getData(), glory.getSize() },
        { "Web.woff", rubik.getData(), rubik.getSize() },
        { "Empty.otf", nullptr, 0 },
        { "NoData.ttf", rubik.getData(), 0 },
        { "Twice.ttf", rubik.getData(), rubik.getSize() },
        { "Twice.otf", figtree.getData(), figtree.getSize() },
        { "Dotted.name.ttf", rubik.getData(), rubik.getSize() },
    });

    // No key contains this family, so findEntry can succeed only through the key.
    const auto noFamily = "#no family#";

    const auto* capitals = fonts.findEntry ("Capitals", noFamily);
    ASSERT_NE (capitals, nullptr);
    EXPECT_FLOAT_EQ (capitals->heightScale, factorFromTables (glory));

    // Web.woff holds valid font bytes and is still expected to be left out, so its extension alone
    // decides.
    EXPECT_EQ (fonts.findEntry ("Web", noFamily), nullptr);
    EXPECT_EQ (fonts.findEntry ("Empty", noFamily), nullptr);
    EXPECT_EQ (fonts.findEntry ("NoData", noFamily), nullptr);

    // Rubik and Figtree differ in their factors, which shows which file stayed.
    ASSERT_NE (factorFromTables (rubik), factorFromTables (figtree));
    const auto* twice = fonts.findEntry ("Twice", noFamily);
    ASSERT_NE (twice, nullptr);
    // Twice.otf comes after Twice.ttf, so finding its factor shows that the later file won.
    EXPECT_FLOAT_EQ (twice->heightScale, factorFromTables (figtree));

    // Only the last extension is stripped, so the inner dot stays in the key.
    EXPECT_NE (fonts.findEntry ("Dotted.name", noFamily), nullptr);
}

// Data FreeType cannot open, a font without a character map, a font with no family
// name: none of them may give an entry, so the lookup falls back to the default.
TEST (EmbeddedFonts, DataThatIsNoUsableFontIsLeftOut)
{
    const auto rubik = embeddedFile ("Rubik-Regular.ttf");
    const auto nameless = withTablesHidden (rubik, { "name" });
    const auto unmapped = withTablesHidden (rubik, { "cmap", "post" });
    // The 4096 bytes get a fixed pattern, so a failure reproduces on every run.
    juce::MemoryBlock garbage (4096);

    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = static_cast<char> ((i * 37 + 11) & 0xff);

    // The nameless font does give a JUCE typeface, only one without a name.
    const auto namelessTypeface = juce::Typeface::createSystemTypefaceFor (nameless.getData(), nameless.getSize());
    ASSERT_NE (namelessTypeface, nullptr);
    EXPECT_TRUE (namelessTypeface->getName().isEmpty());

    const ntui::EmbeddedFonts fonts ({
        { "Garbage.ttf", garbage.getData(), garbage.getSize() },
        { "Truncated.otf", rubik.getData(), 64 },
        { "Unmapped.ttf", unmapped.getData(), unmapped.getSize() },
        { "Nameless.ttf", nameless.getData(), nameless.getSize() },
        { "Intact.ttf", rubik.getData(), rubik.getSize() },
    });

    // The key doubles as the family, so neither the key nor the fragment lookup may reach an
    // entry; finding "Intact" below shows the set was still built from the remaining file.
    for (const char* key : { "Garbage", "Truncated", "Unmapped", "Nameless" })
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (fonts.findEntry (key, key), nullptr);
        expectDefaultFont (fonts.getFont (key, key, 17.0f), 17.0f);
    }

    EXPECT_NE (fonts.findEntry ("Intact", {}), nullptr);
}

TEST (EmbeddedFonts, FontKeyIsTheFileNameUpToItsLastDot)
{
    // The key is everything before the last dot: a name without a dot stays whole, and a leading
    // dot alone gives an empty key.
    const std::pair<const char*, const char*> cases[] {
        { "Rubik-Regular.ttf", "Rubik-Regular" },
        { "Dotted.name.otf", "Dotted.name" },
        { "NoExtension", "NoExtension" },
        { ".ttf", "" },
    };

    for (const auto& [fileName, key] : cases)
        EXPECT_EQ (ntui::EmbeddedFonts::fontKeyForFileName (fileName), juce::String (key)) << fileName;
}

TEST (EmbeddedFonts, SharedSetLivesWhileHeldAndIsRebuiltAfterRelease)
{
    // The test expects one instance shared among holders, held only weakly by the provider, and
    // built anew once the last holder lets go.
    auto first = getSharedFonts();
    auto second = getSharedFonts();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), second.get());

    // A weak_ptr observes the set without extending its lifetime.
    const std::weak_ptr<ntui::EmbeddedFonts> watched = first;
    first.reset();
    EXPECT_FALSE (watched.expired()) << "still held by the second user";
    // While any user still holds the set, a new call returns that same instance instead of
    // building another.
    EXPECT_EQ (getSharedFonts().get(), second.get());

    second.reset();
    EXPECT_TRUE (watched.expired()) << "the holder must not own the set";

    const auto rebuilt = getSharedFonts();
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_NE (rebuilt->findEntry ("Rubik-Regular", {}), nullptr);
}

TEST (EmbeddedFonts, CallersArrivingTogetherShareOneSet)
{
    // Both threads decrement and then spin until the count reaches zero, so their getSharedFonts
    // calls start as close together as possible.
    std::atomic<int> waiting { 2 };
    std::shared_ptr<ntui::EmbeddedFonts> results[2];

    auto fetch = [&] (int index)
    {
        --waiting;
        while (waiting.load() > 0)
            std::this_thread::yield();

        // Each thread writes only its own slot; joining both threads makes the writes visible
        // before they are read.
        results[index] = getSharedFonts();
    };

    std::thread a (fetch, 0), b (fetch, 1);
    a.join();
    b.join();

    ASSERT_NE (results[0], nullptr);
    EXPECT_EQ (results[0].get(), results[1].get());
}

TEST (EmbeddedFonts, LoadsASingleTypefaceByKeyIgnoringCase)
{
    const ntui::EmbeddedFonts fonts;
    // An upper-case key still finds Rubik-Medium.
    const auto medium = loadTypefaceFromBinaryData ("RUBIK-MEDIUM");
    ASSERT_NE (medium, nullptr);

    // A typeface made from the same file has the same advances; Regular's differ.
    const juce::String sample ("NORTAVEL Mix 0123456789");
    EXPECT_FLOAT_EQ (medium->getStringWidth (sample), fonts.findEntry ("Rubik-Medium", {})->typeface->getStringWidth (sample));
    EXPECT_NE (medium->getStringWidth (sample), fonts.findEntry ("Rubik-Regular", {})->typeface->getStringWidth (sample));

    // Partial keys, the empty string, the full file name and a resource-style identifier all miss:
    // only a whole key matches.
    for (const char* miss : { "Rubik", "", "Rubik-Medium.ttf", "RubikMedium_ttf" })
        EXPECT_EQ (loadTypefaceFromBinaryData (miss), nullptr) << miss;
}

TEST (EmbeddedFonts, DrawTextWithFontPaintsInItsColourInsideTheJustifiedBox)
{
    const auto fonts = getSharedFonts();
    // true clears the image, so any pixel with alpha above zero was painted by the draw call.
    juce::Image image (juce::Image::ARGB, 200, 40, true);

    {
        // The Graphics lives in its own scope, so it is destroyed before the pixels are read.
        juce::Graphics g (image);
        const auto font = fonts->getFont ("Rubik-Medium", "Rubik", 24.0f);
        drawTextWithFont (g, "Mix", 0.0f, 0.0f, 200.0f, 40.0f, font, juce::Colour (0xffff0000), juce::Justification::centredRight);
    }

    int painted = 0, leftmost = image.getWidth();

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            // Untouched pixels are skipped; partly covered edge pixels are still checked, and the
            // red bound of 250 rather than 255 leaves room for rounding.
            if (pixel.getAlpha() == 0)
                continue;

            ++painted;
            leftmost = std::min (leftmost, x);
            EXPECT_GE (pixel.getRed(), 250);
            EXPECT_EQ (pixel.getGreen(), 0);
            EXPECT_EQ (pixel.getBlue(), 0);
        }
    }

    // More than 50 painted pixels shows that text was drawn at all; a leftmost pixel beyond 120 of
    // 200 shows right justification.
    EXPECT_GT (painted, 50);
    EXPECT_GT (leftmost, 120) << "right-justified \"Mix\" at 24 px stays in the right part";
}
