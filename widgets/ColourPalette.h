// The interface's thirteen colours, from the lightest blue to the deepest purple. The
// editor builds one and every widget keeps its own copy.
#pragma once

#include <juce_graphics/juce_graphics.h>

struct ColourPalette
{
    juce::Colour nearWhite { 0xfffafcfe };
    juce::Colour offWhite { 0xfff6f9fe };
    juce::Colour paleBlue { 0xffeef3fc };
    juce::Colour mistBlue { 0xffdae4f3 };
    juce::Colour lightBlue { 0xffc8d8f0 };
    juce::Colour softBlue { 0xff8dafe3 };
    juce::Colour slateBlue { 0xff91a8ca };
    juce::Colour accentBlue { 0xff598bff };
    juce::Colour deepBlue { 0xff2e538a };
    juce::Colour navy { 0xff19407b };
    juce::Colour violet { 0xffbd39ed };
    juce::Colour purple { 0xff9c00eb };
    juce::Colour deepPurple { 0xff660099 };
};
