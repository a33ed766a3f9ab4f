// The parameters of one soft shadow, as widgets configure them.
#pragma once

#include <juce_graphics/juce_graphics.h>

struct ShadowSpec
{
    juce::Colour colour;     // its alpha scales the whole shadow
    int radius = 0;          // blur radius, logical pixels
    juce::Point<int> offset; // displacement from the shape, logical pixels
    int spread = 0;          // logical pixels the shape grows (drop) or shrinks (inner) by before blurring
    bool inner = false;      // true: drawn inside the shape
};
