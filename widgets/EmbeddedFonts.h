// The plug-in's embedded typefaces, keyed by file name without extension, each with the
// height factor its own tables give; one set is shared by every widget that holds it.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <vector>

namespace ntui
{
class EmbeddedFonts
{
public:
    struct Entry
    {
        juce::Typeface::Ptr typeface;
        float heightScale = 1.0f; // every requested height is multiplied by this
    };

    struct FontFile
    {
        juce::String fileName;
        const void* data = nullptr;
        size_t sizeInBytes = 0;
    };

    /** Builds the set from every embedded .ttf and .otf resource. */
    EmbeddedFonts();

    /** Builds the set from the given files, in order; a later file replaces an earlier
        one with the same key. Files that are not .ttf or .otf, or have no data, or do
        not give a typeface with a name and a character map are left out. */
    explicit EmbeddedFonts (const std::vector<FontFile>& files);

    /** The entry whose key equals fileName ignoring case or, failing that, the first
        key in key order containing family ignoring case; null when neither exists. */
    const Entry* findEntry (const juce::String& fileName, const juce::String& family) const;

    /** The entry's typeface at height times its factor, or the default typeface at the
        plain height when no entry fits, so the result is always usable. */
    juce::Font getFont (const juce::String& fileName, const juce::String& family, float height) const;

    /** (ascender + |descender|) / unitsPerEm from the "hhea" and "head" tables, or 1 when
        the data holds no usable tables. Never reads outside [data, data + sizeInBytes). */
    static float computeHeightScale (const void* data, size_t sizeInBytes);

    /** The file name up to its last ".", or all of it when it has none. */
    static juce::String fontKeyForFileName (const juce::String& fileName);

private:
    // Ordered by juce::String's case-sensitive operator<, which decides the fragment match.
    std::map<juce::String, Entry> typefaces;
};
} // namespace ntui

/** The live font set, or a new one when nobody holds the last one. Any thread. */
std::shared_ptr<ntui::EmbeddedFonts> getSharedFonts();

/** A typeface made straight from the resource whose key equals fileName ignoring case,
    without the shared set or a height factor; null when no resource fits. */
juce::Typeface::Ptr loadTypefaceFromBinaryData (const juce::String& fileName);

void drawTextWithFont (juce::Graphics& g,
                       const juce::String& text,
                       float x,
                       float y,
                       float width,
                       float height,
                       const juce::Font& font,
                       juce::Colour colour,
                       juce::Justification justification);
