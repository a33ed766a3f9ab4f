// The desktop as an X server shows it, read with the X tools (imagemagick's import,
// xwininfo) and Mesa's environment overrides.
#include "DesktopProbe.h"

#include <cstdlib>
#include <ctime>

#include <dlfcn.h>

namespace desktop_probe
{
juce::String prepareDesktop()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return "needs a display (xvfb-run)";
    return {};
}

juce::Image screenshot (juce::Component& window, const juce::String& name)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name + ".png");
    file.deleteFile();

    const auto area = window.getScreenBounds();
    juce::ChildProcess grab;
    const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                          + juce::String (area.getX()) + "+" + juce::String (area.getY());
    if (! grab.start (juce::StringArray { "import", "-window", "root", "-crop", geometry, "+repage", "png:" + file.getFullPathName() }))
        return {};
    grab.waitForProcessToFinish (20000);
    return juce::ImageFileFormat::loadFrom (file);
}

int countWindowsCovering (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return -1;

    juce::ChildProcess query;
    const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
    if (! query.start (juce::StringArray { "xwininfo", "-tree", "-id", id }))
        return -1;

    const auto size = juce::String (window.getWidth()) + "x" + juce::String (window.getHeight()) + "+0+0";
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (query.readAllProcessOutput()))
        if (line.trim().startsWith ("0x") && line.contains (size))
            ++count;
    return count;
}

double processCpuSeconds()
{
    timespec time {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &time);
    return (double) time.tv_sec + 1.0e-9 * (double) time.tv_nsec;
}

// Mesa reads this when it makes a context, and the editor's check blocks the vendor.
juce::String forceBlockedDriverVendor()
{
    setenv ("force_gl_vendor", "Oracle Corporation", 1);
    return {};
}

void stopForcingDriverVendor()
{
    unsetenv ("force_gl_vendor");
}

// Mesa unloads its driver when the last OpenGL context goes, after which a leak checker
// can no longer name the driver's own allocations. Held open here, they stay nameable, and
// the leak suppressions of the sanitizer run can tell them from ours.
void keepTheOpenGLDriverLoaded()
{
    static const bool loaded = []
    {
        for (const auto* library : { "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" })
            dlopen (library, RTLD_NOW | RTLD_NODELETE);
        return true;
    }();
    juce::ignoreUnused (loaded);
}
} // namespace desktop_probe
