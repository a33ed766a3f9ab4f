/*
 * Turns the font files compiled into the binary's resources into typefaces keyed by file name
 * without extension, each with a height factor read from the font's own tables. On Linux and BSD
 * each file is first opened with FreeType and dropped if that fails. getSharedFonts hands out one
 * set shared by all current users and builds a new one on the next request after every user has
 * let go. loadTypefaceFromBinaryData makes a single typeface on each call without the set.
 * drawTextWithFont sets colour and font and draws text in one call.
 */
#include "widgets/EmbeddedFonts.h"

#include "BinaryData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace
{
// Big-endian reads of font data that refuse anything outside it. Offsets are 64-bit:
// a 32-bit table offset plus a field position cannot wrap around.
class BigEndianReader
{
public:
    // A null pointer gives size 0, so every read then fails instead of touching memory.
    BigEndianReader (const void* data, size_t sizeInBytes) noexcept
        : bytes (static_cast<const uint8_t*> (data))
        , size (bytes != nullptr ? (uint64_t) sizeInBytes : 0)
    {
    }

    uint64_t getSize() const noexcept { return size; }

    bool contains (uint64_t offset, uint64_t length) const noexcept
    {
        // Written as a subtraction so offset + length is never formed; with offset ≤ size, size −
        // offset can't wrap.
        return offset <= size && length <= size - offset;
    }

    bool readUInt16 (uint64_t offset, uint16_t& result) const noexcept
    {
        if (! contains (offset, 2))
            return false;

        // Most significant byte first: the bytes 0x01 0x02 read as 258.
        result = (uint16_t) ((bytes[offset] << 8) | bytes[offset + 1]);
        return true;
    }

    bool readUInt32 (uint64_t offset, uint32_t& result) const noexcept
    {
        if (! contains (offset, 4))
            return false;

        result = ((uint32_t) bytes[offset] << 24) | ((uint32_t) bytes[offset + 1] << 16)
                 | ((uint32_t) bytes[offset + 2] << 8) | (uint32_t) bytes[offset + 3];
        return true;
    }

    bool hasTag (uint64_t offset, const char* tag) const noexcept
    {
        // Compares the four raw bytes, so tag must point at four readable characters.
        return contains (offset, 4) && std::memcmp (bytes + offset, tag, 4) == 0;
    }

private:
    const uint8_t* bytes;
    uint64_t size;
};

struct TableLocation
{
    uint64_t offset = 0;
    uint64_t length = 0;

    bool isUsable (uint64_t minimumLength, uint64_t dataSize) const noexcept
    {
        // An offset of 0 marks a table that was not found, since 0 is the default and the sfnt
        // header fills the first 12 bytes. Only the first minimumLength bytes are checked, and
        // because both values came from 32-bit fields their sum fits in 64 bits.
        return offset != 0 && length >= minimumLength && offset + minimumLength <= dataSize;
    }
};

// JUCE's FreeType typeface (Linux, BSD) uses the face and its first character map
// without checking that FreeType could open the data, so data without them crashes
// there and must not reach it. Elsewhere the system's own font API copes.
bool isSafeForJuceTypeface (const void* data, size_t sizeInBytes)
{
   #if JUCE_LINUX || JUCE_BSD
    FT_Library library = nullptr;

    // Each check uses its own FreeType library, released before returning.
    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    const auto opened = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) sizeInBytes, 0, &face) == 0;
    // num_charmaps is read only when opening succeeded, because face is unset otherwise.
    const auto usable = opened && face->num_charmaps > 0;

    if (opened)
        FT_Done_Face (face);

    FT_Done_FreeType (library);
    return usable;
   #else
    juce::ignoreUnused (data, sizeInBytes);
    return true;
   #endif
}

std::vector<ntui::EmbeddedFonts::FontFile> getEmbeddedFontFiles()
{
    std::vector<ntui::EmbeddedFonts::FontFile> files;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        int sizeInBytes = 0;
        ntui::EmbeddedFonts::FontFile file;
        // Every resource is listed, font or not, and the constructor filters by extension. A size
        // that isn't positive becomes 0, which the constructor also skips.
        file.fileName = BinaryData::originalFilenames[i];
        file.data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], sizeInBytes);
        file.sizeInBytes = sizeInBytes > 0 ? (size_t) sizeInBytes : 0;
        files.push_back (file);
    }

    return files;
}

// Hands out the one live set; holds it only weakly, so the set dies with its last user.
class SharedFontsHolder
{
public:
    std::shared_ptr<ntui::EmbeddedFonts> acquire()
    {
        // The test of the weak reference and the building of a new set are one step,
        // so callers arriving together share one set; the later ones spin, then yield.
        const juce::SpinLock::ScopedLockType scopedLock (lock);

        // A set still held elsewhere is returned; otherwise the weak reference has expired and a
        // new set is built.
        if (auto live = instance.lock())
            return live;

        auto fresh = std::make_shared<ntui::EmbeddedFonts>();
        instance = fresh;
        return fresh;
    }

private:
    juce::SpinLock lock;
    std::weak_ptr<ntui::EmbeddedFonts> instance;
};
} // namespace

namespace ntui
{
EmbeddedFonts::EmbeddedFonts()
    : EmbeddedFonts (getEmbeddedFontFiles())
{
}

EmbeddedFonts::EmbeddedFonts (const std::vector<FontFile>& files)
{
    for (const auto& file : files)
    {
        // Only .ttf and .otf names are considered, ignoring case.
        if (! (file.fileName.endsWithIgnoreCase (".ttf") || file.fileName.endsWithIgnoreCase (".otf")))
            continue;

        if (file.data == nullptr || file.sizeInBytes == 0 || ! isSafeForJuceTypeface (file.data, file.sizeInBytes))
            continue;

        auto typeface = juce::Typeface::createSystemTypefaceFor (file.data, file.sizeInBytes);

        // JUCE on Linux never returns null; a face without a family name comes back
        // nameless, and it is skipped so that the lookup falls back to the default.
        if (typeface == nullptr || typeface->getName().isEmpty())
            continue;

        // Keyed by file name without extension, so a later file with the same key replaces an
        // earlier one.
        typefaces[fontKeyForFileName (file.fileName)] = Entry { typeface, computeHeightScale (file.data, file.sizeInBytes) };
    }
}

const EmbeddedFonts::Entry* EmbeddedFonts::findEntry (const juce::String& fileName, const juce::String& family) const
{
    // An exact key match, ignoring case, wins. Only then does family pick the first key that
    // contains it, in the container's order; an empty family picks the first entry of all.
    if (fileName.isNotEmpty())
        for (const auto& [key, entry] : typefaces)
            if (key.equalsIgnoreCase (fileName))
                return &entry;

    for (const auto& [key, entry] : typefaces)
        if (family.isEmpty() || key.containsIgnoreCase (family))
            return &entry;

    return nullptr;
}

juce::Font EmbeddedFonts::getFont (const juce::String& fileName, const juce::String& family, float height) const
{
    if (const auto* entry = findEntry (fileName, family))
        return juce::Font (entry->typeface).withHeight (height * entry->heightScale);

    // Without an embedded face the result is a default plain font at the requested height,
    // unscaled.
    return juce::Font (height, juce::Font::plain);
}

float EmbeddedFonts::computeHeightScale (const void* data, size_t sizeInBytes)
{
    const BigEndianReader reader (data, sizeInBytes);
    const auto size = reader.getSize();

    // Every failure returns 1, so the font keeps the requested height.
    if (size < 12)
        return 1.0f;

    uint16_t numTables = 0;

    // numTables sits at byte 4 of the sfnt header, and 16-byte table records follow from byte 12;
    // all of them must fit. Even 65535 tables need only about 1 MB, so the 64-bit sum can't
    // overflow.
    if (! reader.readUInt16 (4, numTables) || 12 + 16 * (uint64_t) numTables > size)
        return 1.0f;

    TableLocation head, hhea;

    for (uint64_t record = 12; record < 12 + 16 * (uint64_t) numTables; record += 16)
    {
        uint32_t offset = 0, length = 0;

        // Each record holds a tag, a checksum, the offset at +8 and the length at +12.
        if (! reader.readUInt32 (record + 8, offset) || ! reader.readUInt32 (record + 12, length))
            return 1.0f;

        // A tag that occurs twice: the later record counts.
        if (reader.hasTag (record, "head"))
            head = { offset, length };
        else if (reader.hasTag (record, "hhea"))
            hhea = { offset, length };
    }

    if (! head.isUsable (20, size) || ! hhea.isUsable (8, size))
        return 1.0f;

    uint16_t unitsPerEm = 0, ascenderBits = 0, descenderBits = 0;

    // unitsPerEm is at byte 18 of head; ascender and descender are at bytes 4 and 6 of hhea, read
    // unsigned here and reinterpreted as signed below.
    if (! reader.readUInt16 (head.offset + 18, unitsPerEm)
        || ! reader.readUInt16 (hhea.offset + 4, ascenderBits)
        || ! reader.readUInt16 (hhea.offset + 6, descenderBits))
        return 1.0f;

    const auto ascender = (int) (int16_t) ascenderBits;
    const auto descender = (int) (int16_t) descenderBits;
    const auto sum = (float) std::abs (descender) + (float) ascender;

    if (unitsPerEm == 0 || sum < 0.001f)
        return 1.0f;

    // Example: unitsPerEm 1000, ascender 900 and descender −300 give 1.2, so getFont turns a
    // requested height of 20 into 24.
    return sum / (float) unitsPerEm;
}

juce::String EmbeddedFonts::fontKeyForFileName (const juce::String& fileName)
{
    // "a.b.ttf" gives "a.b": only the last extension goes, and a name without a dot comes back
    // whole.
    return fileName.upToLastOccurrenceOf (".", false, false);
}
} // namespace ntui

std::shared_ptr<ntui::EmbeddedFonts> getSharedFonts()
{
    // The holder is built once, on the first call, under the language's guarantee for
    // function-local statics; each call then returns the live set or a new one.
    static SharedFontsHolder holder;
    return holder.acquire();
}

juce::Typeface::Ptr loadTypefaceFromBinaryData (const juce::String& fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // Compares the resource's name without extension to fileName, ignoring case, so callers
        // pass a name with no extension.
        if (! ntui::EmbeddedFonts::fontKeyForFileName (BinaryData::originalFilenames[i]).equalsIgnoreCase (fileName))
            continue;

        int sizeInBytes = 0;

        // The first match with data wins, and a new typeface is made on every call; an empty Ptr
        // means no match had data.
        if (const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], sizeInBytes);
            data != nullptr && sizeInBytes > 0)
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) sizeInBytes);
    }

    return {};
}

void drawTextWithFont (juce::Graphics& g,
                       const juce::String& text,
                       float x,
                       float y,
                       float width,
                       float height,
                       const juce::Font& font,
                       juce::Colour colour,
                       juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    // Text that doesn't fit is cut rather than ellipsised.
    g.drawText (text, juce::Rectangle<float> (x, y, width, height), justification, false);
}
