// What the editor tests see of the host's window from outside the plug-in: its pixels on
// the screen, the native windows its area is made of, the frames the plug-in presents
// and what the process spends. One source per windowing system: DesktopProbeX11.cpp,
// DesktopProbeWindows.cpp.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace desktop_probe
{
struct DriverStrings
{
    juce::String vendor, renderer, version;
};

// What the display's OpenGL driver reports to a context made now, in a connection of its
// own; nothing when no context can be made.
std::optional<DriverStrings> queryOpenGLDriver();

// Readies the desktop for the editor's windows once, making up for what the platform
// stand-in lacks (under Wine: vertical blanks); empty when windows can be shown and
// photographed here, else why not.
juce::String prepareDesktop();

// The window's pixels as the screen shows them, also written to <name>.png in the
// working folder; invalid when none could be taken.
juce::Image screenshot (juce::Component& window, const juce::String& name);

// Empty when what the plug-in draws through OpenGL reaches the screen (and screenshots),
// else why not.
juce::String whyOpenGLIsNotOnScreen();

// How many native windows below the component's own cover all of its area: the host's
// embedding window and the plug-in's own, plus the one an attached OpenGL context draws
// into. -1 when the component has no window.
int countWindowsCovering (juce::Component& window);

// Hides or shows the host's top-level window at once, behind JUCE's back, as a host does
// when it closes or reopens a plug-in window it keeps alive.
bool showHostWindow (juce::Component& window, bool shouldBeShown);

// Frames the loaded plug-in has presented through OpenGL, or else the invalidations of its
// window that begin the frames it paints itself (one or more a frame), since counting
// began (the first call); -1 where they cannot be counted.
int framesPresented (bool throughOpenGL);

// CPU time used by all the process's threads so far, in seconds.
double processCpuSeconds();

// Makes the OpenGL driver report this renderer name for contexts made from now on, until
// stopNamingTheRenderer; empty when done, else why it cannot be done in this process.
juce::String nameTheRenderer (const juce::String& name);
void stopNamingTheRenderer();

// Keeps the OpenGL driver's library loaded for the rest of the process, so a leak checker
// can still name its allocations after the last context has gone.
void keepTheOpenGLDriverLoaded();

#if ! JUCE_WINDOWS
// Runs a command of the desktop's own (xdotool, say) to its end; what it printed, or
// nothing when it could not run or failed.
std::optional<juce::String> run (const juce::StringArray& command);
#endif
} // namespace desktop_probe
