// Names the calling thread for the operating system, where tools such as top, debuggers and
// profilers read it.
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
// Call from inside the thread's run. On Linux the OS keeps at most 15 bytes of a name, and
// JUCE hands it the whole juce::Thread name, which it refuses; this gives it the first 15
// bytes, cut before a character that would not fit whole. Elsewhere JUCE's naming stands.
void setCurrentOsThreadName (const juce::String& threadName);
} // namespace platform
