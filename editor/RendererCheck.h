// Graphics drivers the editor does not trust with OpenGL: virtual machines' and
// software renderers, on which the window's default renderer does better.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

inline constexpr std::array<const char*, 7> blockedRendererNames {
    "virtualbox", "chromium", "humper", "oracle corporation", "gdi generic", "microsoft basic render driver", "software rasterizer"
};

// The three driver strings are joined with spaces and lower-cased, so a name may sit
// anywhere in them, even across the join.
bool isBlockedRenderer (const juce::String& vendor, const juce::String& renderer, const juce::String& version);
