/*
 * Matching is in effect case-insensitive, because every listed name is already lower-case.
 */
#include "editor/RendererCheck.h"

bool isBlockedRenderer (const juce::String& vendor, const juce::String& renderer, const juce::String& version)
{
    const auto text = (vendor + " " + renderer + " " + version).toLowerCase();

    for (const auto* name : blockedRendererNames)
        if (text.contains (name))
            return true;

    return false;
}
