// Stack blur of single-channel (8-bit alpha) images: the soft edge of every shadow mask.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace shade
{
// Blurs a single-channel image in place: a horizontal then a vertical pass, each a
// triangular kernel of weights r + 1 down to 1 divided by (r + 1)^2, edges repeated,
// results truncated. The radius is clamped to 1 ... 254. Other formats are left alone.
void blurSingleChannel (juce::Image& image, size_t radius);
} // namespace shade
