// The editor's look-and-feel: the framework's own, except that the resize corner draws
// nothing, so the window stays resizable from its corner without a visible grip.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Styles : public juce::LookAndFeel_V4
{
public:
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
};
