// The desktop as an X server shows it, read with the X tools (imagemagick's import,
// xwininfo, xdotool, glxinfo), Mesa's environment overrides and the host's own
// glXSwapBuffers.
#include "DesktopProbe.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
std::atomic<int> framesSwapped { 0 };
} // namespace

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
// posix_spawn rather than JUCE's ChildProcess, whose child allocates between fork and exec:
// under AddressSanitizer that child can wait forever on a lock another thread held at the fork.
std::optional<juce::String> run (const juce::StringArray& command)
{
    std::vector<std::string> words;
    for (const auto& word : command)
        words.push_back (word.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    int output[2];
    if (pipe2 (output, O_CLOEXEC) != 0)
        return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    pid_t child = 0;
    const auto spawned = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    close (output[1]);

    std::string printed;
    char buffer[4096];
    for (ssize_t count = 0; spawned && ((count = read (output[0], buffer, sizeof (buffer))) > 0 || (count < 0 && errno == EINTR));)
        if (count > 0)
            printed.append (buffer, (size_t) count);
    close (output[0]);

    int status = 0;
    while (spawned && waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (! spawned || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;
    return juce::String::fromUTF8 (printed.data(), (int) printed.size());
}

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
    const auto printed = run ({ "glxinfo", "-B" });
    if (! printed.has_value())
        return std::nullopt;

    const auto lines = juce::StringArray::fromLines (*printed);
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
    const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                          + juce::String (area.getX()) + "+" + juce::String (area.getY());
    if (! run ({ "import", "-window", "root", "-crop", geometry, "+repage", "png:" + file.getFullPathName() }).has_value())
        return {};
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

    const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
    const auto tree = run ({ "xwininfo", "-tree", "-id", id });
    if (! tree.has_value())
        return -1;

    const auto size = juce::String (window.getWidth()) + "x" + juce::String (window.getHeight()) + "+0+0";
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (*tree))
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

    const auto id = juce::String ((juce::pointer_sized_int) peer->getNativeHandle());
    return run ({ "xdotool", shouldBeShown ? "windowmap" : "windowunmap", "--sync", id }).has_value();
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
