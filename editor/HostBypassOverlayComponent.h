// Greys the whole window while the host bypasses the plug-in. Clicks pass through it,
// so the controls below stay usable.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class HostBypassOverlayComponent : public juce::Component
{
public:
    HostBypassOverlayComponent();

    void paint (juce::Graphics& g) override;
};
