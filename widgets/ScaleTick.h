// One labelled position of a dB scale; the level meter and the output slider draw theirs
// from lists of these.
#pragma once

#include <juce_core/juce_core.h>

struct ScaleTick
{
    float value = 0.0f; // dB
    juce::String label;
    bool major = false; // larger font and darker colour
};
