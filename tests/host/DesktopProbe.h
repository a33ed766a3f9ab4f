// What the editor tests see of the host's window from outside the plug-in: its pixels on
// the screen, the native windows its area is made of, and what the process spends. One
// source per windowing system: DesktopProbeX11.cpp, DesktopProbeWindows.cpp.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace desktop_probe
{
// Readies the desktop for the editor's windows once, making up for what the platform
// stand-in lacks (under Wine: vertical blanks); empty when windows can be shown and
// photographed here, else why not.
juce::String prepareDesktop();

// The window's pixels as the screen shows them, also written to <name>.png in the
// working folder; invalid when none could be taken.
juce::Image screenshot (juce::Component& window, const juce::String& name);

// How many native windows below the component's own cover all of its area: the host's
// embedding window and the plug-in's own, plus the one an attached OpenGL context draws
// into. -1 when the component has no window.
int countWindowsCovering (juce::Component& window);

// CPU time used by all the process's threads so far, in seconds.
double processCpuSeconds();

// Makes the OpenGL driver report a vendor on the editor's block list for contexts made
// from now on; empty when done, else why it cannot be done in this process.
juce::String forceBlockedDriverVendor();
void stopForcingDriverVendor();

// Keeps the OpenGL driver's library loaded for the rest of the process, so a leak checker
// can still name its allocations after the last context has gone.
void keepTheOpenGLDriverLoaded();
} // namespace desktop_probe
