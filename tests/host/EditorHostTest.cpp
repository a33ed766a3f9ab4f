// The plug-in's editor opened through the VST3 interface as a DAW opens it, on a real
// (virtual) display: it follows audio processed on another thread, shows the bypass
// overlay, resizes through its constrainer, closes and reopens, falls back from the
// display's software OpenGL driver, draws nothing while its host hides the window, and a
// screenshot of the window shows the widgets where they belong. Needs DISPLAY; run under Xvfb.
#include "PluginHostFixture.h"

#include "TemporaryHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include <dlfcn.h>

namespace
{
// Blocks of noise at roughly real time, as an audio thread would deliver them.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p)
        : plugin (p)
    {
        plugin.prepareToPlay (48000.0, 512);
        thread = std::thread ([this]
                              { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
        plugin.releaseResources();
    }

    int getBlocks() const { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (11);

        while (! stop)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

            plugin.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Mesa reports the renderer this names instead of its own, for the editors opened while it
// lives. Its llvmpipe is on the editor's block list; under another name the editor keeps
// OpenGL on it, as it would on a hardware driver.
class ScopedRendererName
{
public:
    explicit ScopedRendererName (const char* name) { setenv ("force_gl_renderer", name, 1); }
    ~ScopedRendererName() { unsetenv ("force_gl_renderer"); }
};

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

class EditorHostTest : public PluginHostFixture
{
protected:
    void SetUp() override
    {
        keepTheOpenGLDriverLoaded();
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (xvfb-run)";
        ASSERT_TRUE (home.isValid());
    }

    // Opens the plug-in's editor in a window of its own on the desktop.
    static std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& plugin)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
            return nullptr;

        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        pumpMessages (300);
        return editor;
    }

    // The window's pixels as the X server shows them.
    static juce::Image screenshot (juce::Component& window, const juce::String& name)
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

    // Screenshots while the message loop runs, until one shows what is expected or the time
    // is up (slow under the sanitizers); the last one either way.
    static juce::Image screenshotWhen (juce::Component& window, const juce::String& name, const std::function<bool (const juce::Image&)>& shows, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        juce::Image shot;

        do
        {
            pumpMessages (150);
            shot = screenshot (window, name);
        } while (! (shot.isValid() && shows (shot)) && juce::Time::getMillisecondCounter() < end);

        return shot;
    }

    test_support::TemporaryHome home;
};

// How many windows the editor's area is made of, as the X server keeps them: the host's
// embedding window and the plug-in's own, plus the one JUCE's OpenGL context draws into
// while it is attached.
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

// Unmaps or maps the host's top-level window on the X server at once, as a host does
// when it closes or reopens a plug-in window it keeps alive.
bool mapHostWindow (juce::Component& window, bool shouldBeMapped)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;

    juce::ChildProcess xdotool;
    const auto id = juce::String ((juce::pointer_sized_int) peer->getNativeHandle());
    return xdotool.start (juce::StringArray { "xdotool", shouldBeMapped ? "windowmap" : "windowunmap", "--sync", id })
           && xdotool.waitForProcessToFinish (10000) && xdotool.getExitCode() == 0;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return count;
}

const juce::Colour accentBlue (0xff598bff);
const juce::Colour violet (0xffbd39ed);
const juce::Colour lightBlue (0xffc8d8f0);
const juce::Colour deepPurple (0xff660099);

std::atomic<int> framesPresented { 0 };
} // namespace

// Every frame the plug-in presents through OpenGL. The host exports this symbol, so the
// plug-in's calls land here before they reach the driver.
extern "C" __attribute__ ((visibility ("default"))) void glXSwapBuffers (void* display, unsigned long drawable)
{
    using SwapBuffers = void (*) (void*, unsigned long);
    static const auto driverSwapBuffers = reinterpret_cast<SwapBuffers> (dlsym (dlopen ("libGL.so.1", RTLD_NOW | RTLD_NOLOAD), "glXSwapBuffers"));

    ++framesPresented;
    if (driverSwapBuffers != nullptr)
        driverSwapBuffers (display, drawable);
}

TEST_F (EditorHostTest, OpensAtTheDefaultSizeFollowsTheAudioAndDrawsItsWidgets)
{
    const ScopedRendererName renderer ("Nortavel Test GPU");
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = findParameter (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 572);
    EXPECT_EQ (countWindowsCovering (*editor), 3) << "drawn through OpenGL: this driver is not blocked";

    // Knob: 319 pixels square at (240, 137); the top of its ring carries the value arc
    // once Mix passes 50, the bare track below that. The meter is 160 x 318 at (0, 137).
    const auto ringTop = juce::Point<int> (400, 137 + 160 - juce::roundToInt (0.82919f * 149.93f));
    const juce::Rectangle<int> meterArea (0, 137, 160, 318);
    const auto drawn = [] (const juce::Image& shot)
    { return countNear (shot, { 782, 8, 12, 20 }, deepPurple, 60) > 4; };
    const auto silent = screenshotWhen (*editor, "editor-silent", drawn);

    AudioThread audio (*plugin);
    mix->setValueNotifyingHost (0.0f);
    const auto atZero = screenshotWhen (*editor, "editor-mix-0", [&] (const juce::Image& shot)
                                        { return drawn (shot) && countNear (shot, meterArea, violet, 40) > 500; });

    mix->setValueNotifyingHost (0.8f); // 100
    const auto atHundred = screenshotWhen (*editor, "editor-mix-100", [&] (const juce::Image& shot)
                                           { return near (shot.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30); });
    EXPECT_GT (audio.getBlocks(), 20);

    ASSERT_TRUE (silent.isValid() && atZero.isValid() && atHundred.isValid()) << "no screenshot (imagemagick's import)";
    ASSERT_EQ (atHundred.getBounds(), juce::Rectangle<int> (0, 0, 800, 572));

    EXPECT_TRUE (near (atZero.getPixelAt (ringTop.x, ringTop.y), lightBlue, 30)) << atZero.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);
    EXPECT_TRUE (near (atHundred.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30)) << atHundred.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);

    // The menu dots at the top right and the title at the top centre.
    EXPECT_GT (countNear (atHundred, { 782, 8, 12, 20 }, deepPurple, 60), 4);
    EXPECT_GT (countNear (atHundred, { 300, 12, 200, 48 }, accentBlue, 40), 200);

    // The meter lights its violet segments for loud noise only.
    EXPECT_EQ (countNear (silent, meterArea, violet, 40), 0);
    EXPECT_GT (countNear (atHundred, meterArea, violet, 40), 500);

    // The fader (183 x 306 at (590, 143)) has its violet thumb at 0 dB, halfway down its
    // scale, and bare track above it.
    const auto thumbRow = countNear (atHundred, { 690, 270, 40, 18 }, violet, 50);
    const auto trackAbove = countNear (atHundred, { 690, 200, 40, 40 }, violet, 50);
    EXPECT_GT (thumbRow, 40);
    EXPECT_EQ (trackAbove, 0);

    editor.reset();
    pumpMessages (100);
}

TEST_F (EditorHostTest, TheBypassOverlayGreysTheWindowWithinAFrame)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* bypass = findParameter (*plugin, "Bypass");
    ASSERT_NE (bypass, nullptr);

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    AudioThread audio (*plugin);
    const auto plain = screenshotWhen (*editor, "editor-active", [] (const juce::Image& shot)
                                       { return countNear (shot, { 782, 8, 12, 20 }, deepPurple, 60) > 4; });
    ASSERT_TRUE (plain.isValid());

    // A light corner of the canvas: black at 0.2, then grey at 0.45 over it.
    const auto before = plain.getPixelAt (20, 550);
    const auto grey = [] (juce::uint8 c)
    { return (juce::uint8) juce::roundToInt (0.55f * (0.8f * c) + 0.45f * 128.0f); };
    const juce::Colour expected (grey (before.getRed()), grey (before.getGreen()), grey (before.getBlue()));

    bypass->setValueNotifyingHost (1.0f);
    const auto bypassed = screenshotWhen (*editor, "editor-bypassed", [&] (const juce::Image& shot)
                                          { return near (shot.getPixelAt (20, 550), expected, 6); });
    EXPECT_TRUE (near (bypassed.getPixelAt (20, 550), expected, 6)) << bypassed.getPixelAt (20, 550).toDisplayString (false) << " for " << expected.toDisplayString (false);

    bypass->setValueNotifyingHost (0.0f);
    const auto restored = screenshotWhen (*editor, "editor-restored", [&] (const juce::Image& shot)
                                          { return near (shot.getPixelAt (20, 550), before, 4); });
    EXPECT_TRUE (near (restored.getPixelAt (20, 550), before, 4));
}

TEST_F (EditorHostTest, ResizesWithinItsLimitsAndReopensAtTheSavedSize)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    AudioThread audio (*plugin);

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        auto editor = openEditor (*plugin);
        ASSERT_NE (editor, nullptr);

        if (round == 0)
        {
            EXPECT_EQ (editor->getWidth(), 800);

            // A host asking for a size off the aspect ratio and beyond the limits gets the
            // nearest one the editor accepts.
            editor->setSize (2400, 900);
            pumpMessages (300);
            EXPECT_LE (editor->getWidth(), 1920);
            EXPECT_LE (editor->getHeight(), 1373);
            EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 746.5 / 534.0, 0.01);

            editor->setSize (1000, 715);
            pumpMessages (300);
        }
        else
        {
            EXPECT_EQ (editor->getWidth(), 1000) << "reopened at the size it was left at";
            EXPECT_EQ (editor->getHeight(), 715);
        }

        pumpMessages (200);
        editor.reset();
        pumpMessages (100);
    }

    const auto settings = juce::XmlDocument::parse (home.settingsFile());
    ASSERT_NE (settings, nullptr);
}

TEST_F (EditorHostTest, ABlockedDriverFallsBackToTheWindowsOwnRenderer)
{
    // The display's own driver, Mesa's llvmpipe, rasterises on the CPU and is blocked.
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = findParameter (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.8f);

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    AudioThread audio (*plugin);
    const auto ringTop = juce::Point<int> (400, 137 + 160 - juce::roundToInt (0.82919f * 149.93f));
    const auto shot = screenshotWhen (*editor, "editor-blocked-driver", [&] (const juce::Image& image)
                                      { return countWindowsCovering (*editor) == 2 && near (image.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30); });
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (countWindowsCovering (*editor), 2) << "the OpenGL context's window is gone";

    // The interface is still all there, painted without OpenGL.
    EXPECT_TRUE (near (shot.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30)) << shot.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);
    EXPECT_GT (countNear (shot, { 300, 12, 200, 48 }, accentBlue, 40), 200);
    EXPECT_GT (countNear (shot, { 782, 8, 12, 20 }, deepPurple, 60), 4);

    editor.reset();
    pumpMessages (100);
}

TEST_F (EditorHostTest, AWindowHiddenByTheHostDrawsNothingUntilItIsShownAgain)
{
    const ScopedRendererName renderer ("Nortavel Test GPU");
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = findParameter (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.8f); // 100: the wave turns and pulses with the noise

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (countWindowsCovering (*editor), 3) << "drawn through OpenGL, whose frames are counted";
    AudioThread audio (*plugin);
    pumpMessages (1000);

    const auto framesWithin = [] (int milliseconds)
    {
        const auto before = framesPresented.load();
        pumpMessages (milliseconds);
        return framesPresented.load() - before;
    };

    // Frames keep coming while the editor is seen: the wave turns and the meter follows the
    // noise. Mapping a window or changing a value draws a frame or two at most, so five show
    // the frame loop running. Slow renderers (the sanitizer runs) get time.
    const auto framesFlow = []
    {
        const auto target = framesPresented.load() + 5;
        for (const auto end = juce::Time::getMillisecondCounter() + 60000; framesPresented.load() < target && juce::Time::getMillisecondCounter() < end;)
            pumpMessages (50);
        return framesPresented.load() >= target;
    };

    EXPECT_TRUE (framesFlow()) << "the open editor animates";

    // The host unmaps its top-level window and keeps the editor; the plug-in's own window
    // stays mapped inside it. Within a quarter of a second the editor stops drawing; a frame
    // still being rendered (slowly, under the sanitizers) may land after the unmap.
    ASSERT_TRUE (mapHostWindow (*editor, false));
    for (const auto end = juce::Time::getMillisecondCounter() + 20000; framesWithin (1000) != 0 && juce::Time::getMillisecondCounter() < end;)
    {
    }
    EXPECT_EQ (framesWithin (1500), 0) << "frames drawn for a window no one can see";

    // A Mix the host sets meanwhile shows as soon as the window is back.
    mix->setValueNotifyingHost (0.0f);
    ASSERT_TRUE (mapHostWindow (*editor, true));
    EXPECT_TRUE (framesFlow()) << "the animation resumes";

    const auto ringTop = juce::Point<int> (400, 137 + 160 - juce::roundToInt (0.82919f * 149.93f));
    const auto shot = screenshotWhen (*editor, "editor-shown-again", [&] (const juce::Image& image)
                                      { return near (image.getPixelAt (ringTop.x, ringTop.y), lightBlue, 30); });
    ASSERT_TRUE (shot.isValid());
    EXPECT_TRUE (near (shot.getPixelAt (ringTop.x, ringTop.y), lightBlue, 30)) << "the knob follows Mix 0: " << shot.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);

    editor.reset();
    pumpMessages (100);
}
