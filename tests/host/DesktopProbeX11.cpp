// The desktop as an X server shows it, read with the X tools (imagemagick's import,
// xwininfo, xdotool, glxinfo), Mesa's environment overrides and the host's own
// glXSwapBuffers.
#include "DesktopProbe.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>

namespace
{
std::atomic<int> framesSwapped { 0 };
}

// Every frame the plug-in presents through OpenGL. The host exports this symbol, so the
// plug-in's calls land here before they reach the driver.
extern "C" __attribute__ ((visibility ("default"))) void glXSwapBuffers (void* display, unsigned long drawable)
{
    using SwapBuffers = void (*) (void*, unsigned long);
    static const auto driverSwapBuffers = reinterpret_cast<SwapBuffers> (dlsym (dlopen ("libGL.so.1", RTLD_NOW | RTLD_NOLOAD), "glXSwapBuffers"));

    ++framesSwapped;
    if (driverSwapBuffers != nullptr)
        driverSwapBuffers (display, drawable);
}

namespace desktop_probe
{
juce::String prepareDesktop()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return "needs a display (xvfb-run)";
    return {};
}

// A process of its own: Mesa reads its overrides once per display connection, and this
// process's connection may have been made under other ones.
std::optional<DriverStrings> queryOpenGLDriver()
{
    juce::ChildProcess glxinfo;
    if (! glxinfo.start (juce::StringArray { "glxinfo", "-B" }))
        return std::nullopt;

    const auto lines = juce::StringArray::fromLines (glxinfo.readAllProcessOutput());
    const auto value = [&lines] (const juce::String& key)
    {
        for (const auto& line : lines)
            if (line.startsWith ("OpenGL " + key + " string: "))
                return line.fromFirstOccurrenceOf (": ", false, false);
        return juce::String();
    };

    if (value ("renderer").isEmpty())
        return std::nullopt;
    return DriverStrings { value ("vendor"), value ("renderer"), value ("version") };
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

juce::String whyOpenGLIsNotOnScreen()
{
    return {};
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

// Unmaps or maps the top-level window on the X server; the plug-in's own window stays
// mapped inside it.
bool showHostWindow (juce::Component& window, bool shouldBeShown)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;

    juce::ChildProcess xdotool;
    const auto id = juce::String ((juce::pointer_sized_int) peer->getNativeHandle());
    return xdotool.start (juce::StringArray { "xdotool", shouldBeShown ? "windowmap" : "windowunmap", "--sync", id })
           && xdotool.waitForProcessToFinish (10000) && xdotool.getExitCode() == 0;
}

// JUCE's own painting on X11 goes through the plug-in's copy of it, out of reach.
int framesPresented (bool throughOpenGL)
{
    return throughOpenGL ? framesSwapped.load() : -1;
}

double processCpuSeconds()
{
    timespec time {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &time);
    return (double) time.tv_sec + 1.0e-9 * (double) time.tv_nsec;
}

// Mesa reads this when it makes a context.
juce::String nameTheRenderer (const juce::String& name)
{
    setenv ("force_gl_renderer", name.toRawUTF8(), 1);
    return {};
}

void stopNamingTheRenderer()
{
    unsetenv ("force_gl_renderer");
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
