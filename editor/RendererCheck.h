// Graphics drivers the editor does not trust with OpenGL: virtual machines' and
// software renderers, on which the window's default renderer does better.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Mesa's llvmpipe and softpipe rasterise OpenGL on the CPU at several times the cost of
// the window's own renderer for the same pixels.
inline constexpr std::array<const char*, 9> blockedRendererNames {
    "virtualbox", "chromium", "humper", "oracle corporation", "gdi generic", "microsoft basic render driver", "software rasterizer",
    "llvmpipe", "softpipe"
};

// The three driver strings are joined with spaces and lower-cased, so a name may sit
// anywhere in them, even across the join.
bool isBlockedRenderer (const juce::String& vendor, const juce::String& renderer, const juce::String& version);
