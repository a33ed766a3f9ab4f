// The plug-in's editor opened through the VST3 interface as a DAW opens it, on a real
// (virtual) display: it follows audio processed on another thread, shows the bypass
// overlay, resizes through its constrainer, closes and reopens, keeps OpenGL unless the
// driver is on the block list, draws nothing while its host hides the window, and a
// screenshot of the window shows the widgets where they belong. Under X11 it needs
// DISPLAY (xvfb-run); under Wine, its X11 graphics driver on such a display.
#include "PluginHostFixture.h"

#include "DesktopProbe.h"
#include "TemporaryHome.h"
#include "editor/RendererCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <thread>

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

// Runs the message loop until the condition holds or the time is up (slow under the
// sanitizers); the condition's last answer.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        pumpMessages (50);
    }
    return true;
}

// The driver reports this renderer name instead of its own to the contexts made while it
// lives, where that can be arranged. Mesa's llvmpipe is on the editor's block list; under
// another name the editor keeps OpenGL on it, as it would on a hardware driver.
class ScopedRendererName
{
public:
    explicit ScopedRendererName (const juce::String& name)
        : whyNot (desktop_probe::nameTheRenderer (name))
    {
    }

    ~ScopedRendererName() { desktop_probe::stopNamingTheRenderer(); }

    bool isNamed() const { return whyNot.isEmpty(); }

    const juce::String whyNot;
};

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

// Knob: 319 pixels square at (240, 137); the top of its ring carries the value arc once
// Mix passes 50, the bare track below that. The meter is 160 x 318 at (0, 137).
const juce::Point<int> ringTop (400, 137 + 160 - juce::roundToInt (0.82919f * 149.93f));
const juce::Rectangle<int> meterArea (0, 137, 160, 318);

// The menu dots at the top right: drawn once the interface is on screen.
bool showsTheMenu (const juce::Image& shot)
{
    return countNear (shot, { 782, 8, 12, 20 }, deepPurple, 60) > 4;
}

class EditorHostTest : public PluginHostFixture
{
protected:
    void SetUp() override
    {
        desktop_probe::keepTheOpenGLDriverLoaded();
        if (const auto why = desktop_probe::prepareDesktop(); why.isNotEmpty())
            GTEST_SKIP() << why;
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

    // Screenshots while the message loop runs, until one shows what is expected or the time
    // is up (slow under the sanitizers); the last one either way.
    static juce::Image screenshotWhen (juce::Component& window, const juce::String& name, const std::function<bool (const juce::Image&)>& shows, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        juce::Image shot;

        do
        {
            pumpMessages (150);
            shot = desktop_probe::screenshot (window, name);
        } while (! (shot.isValid() && shows (shot)) && juce::Time::getMillisecondCounter() < end);

        return shot;
    }

    // Whether an editor opened now keeps OpenGL, by the block list and the driver's strings.
    static bool editorKeepsOpenGL()
    {
        const auto driver = desktop_probe::queryOpenGLDriver();
        return driver.has_value() && ! isBlockedRenderer (driver->vendor, driver->renderer, driver->version);
    }

    // Empty when screenshots show an editor opened now, else why they do not.
    static juce::String whyTheEditorIsNotOnScreen()
    {
        return editorKeepsOpenGL() ? desktop_probe::whyOpenGLIsNotOnScreen() : juce::String();
    }

    // The share of one core the process used while the message loop ran this long.
    static double cpuShareWhilePumping (int milliseconds)
    {
        const auto cpuBefore = desktop_probe::processCpuSeconds();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        pumpMessages (milliseconds);
        const auto seconds = 0.001 * (juce::Time::getMillisecondCounterHiRes() - start);
        return (desktop_probe::processCpuSeconds() - cpuBefore) / seconds;
    }

    test_support::TemporaryHome home;
};
} // namespace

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
    if (renderer.isNamed())
    {
        EXPECT_EQ (desktop_probe::countWindowsCovering (*editor), 3) << "drawn through OpenGL: this driver is not blocked";
    }
    else
    {
        std::cout << "Drawn by whichever renderer the driver gets: " << renderer.whyNot << std::endl;
    }

    if (const auto why = whyTheEditorIsNotOnScreen(); why.isNotEmpty())
        GTEST_SKIP() << "no screenshot can show the widgets: " << why;

    const auto silent = screenshotWhen (*editor, "editor-silent", showsTheMenu);

    AudioThread audio (*plugin);
    mix->setValueNotifyingHost (0.0f);
    const auto atZero = screenshotWhen (*editor, "editor-mix-0", [&] (const juce::Image& shot)
                                        { return showsTheMenu (shot) && countNear (shot, meterArea, violet, 40) > 500; });

    mix->setValueNotifyingHost (0.8f); // 100
    const auto atHundred = screenshotWhen (*editor, "editor-mix-100", [&] (const juce::Image& shot)
                                           { return near (shot.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30); });
    EXPECT_GT (audio.getBlocks(), 20);

    ASSERT_TRUE (silent.isValid() && atZero.isValid() && atHundred.isValid()) << "no screenshot";
    ASSERT_EQ (atHundred.getBounds(), juce::Rectangle<int> (0, 0, 800, 572));

    EXPECT_TRUE (near (atZero.getPixelAt (ringTop.x, ringTop.y), lightBlue, 30)) << atZero.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);
    EXPECT_TRUE (near (atHundred.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30)) << atHundred.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);

    // The menu dots at the top right and the title at the top centre.
    EXPECT_TRUE (showsTheMenu (atHundred));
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

TEST_F (EditorHostTest, KeepsOpenGLUnlessTheDriverIsOnTheBlockList)
{
    const auto driver = desktop_probe::queryOpenGLDriver();
    ASSERT_TRUE (driver.has_value()) << "no OpenGL context could be made";
    const auto blocked = isBlockedRenderer (driver->vendor, driver->renderer, driver->version);
    std::cout << "OpenGL driver: vendor \"" << driver->vendor << "\", renderer \"" << driver->renderer
              << "\", version \"" << driver->version << "\"; "
              << (blocked ? "on the block list: the editor should fall back to its window's own renderer"
                          : "not on the block list: the editor should keep OpenGL")
              << std::endl;

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    AudioThread audio (*plugin);

    // The fallback detaches the context a little after it was made.
    const auto expectedWindows = blocked ? 2 : 3;
    pumpUntil ([&]
               { return desktop_probe::countWindowsCovering (*editor) == expectedWindows; },
               5000);
    pumpMessages (500);
    const auto windows = desktop_probe::countWindowsCovering (*editor);
    std::cout << "The editor " << (windows == 3 ? "kept OpenGL" : windows == 2 ? "fell back to its window's own renderer"
                                                                               : "has an unexpected window tree")
              << " (" << windows << " windows cover it)" << std::endl;
    EXPECT_EQ (windows, expectedWindows) << (blocked ? "the OpenGL context's window should be gone" : "drawn through OpenGL: this driver is not blocked");

    editor.reset();
    pumpMessages (100);
}

TEST_F (EditorHostTest, TheBypassOverlayGreysTheWindowWithinAFrame)
{
    if (const auto why = whyTheEditorIsNotOnScreen(); why.isNotEmpty())
        GTEST_SKIP() << "no screenshot can show the overlay: " << why;

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* bypass = findParameter (*plugin, "Bypass");
    ASSERT_NE (bypass, nullptr);

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    AudioThread audio (*plugin);
    const auto plain = screenshotWhen (*editor, "editor-active", showsTheMenu);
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
            // nearest one the editor accepts, and the plug-in's own window follows.
            editor->setSize (2400, 900);
            pumpMessages (300);
            EXPECT_LE (editor->getWidth(), 1920);
            EXPECT_LE (editor->getHeight(), 1373);
            EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 746.5 / 534.0, 0.01);
            EXPECT_TRUE (pumpUntil ([&]
                                    { return desktop_probe::countWindowsCovering (*editor) >= 2; },
                                    5000))
                << "the embedded windows do not cover " << editor->getBounds().toString();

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
    const auto driver = desktop_probe::queryOpenGLDriver();
    ASSERT_TRUE (driver.has_value()) << "no OpenGL context could be made";
    if (! isBlockedRenderer (driver->vendor, driver->renderer, driver->version))
        GTEST_SKIP() << "this driver is not on the block list: " << driver->vendor << ", " << driver->renderer;

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = findParameter (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.8f);

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    AudioThread audio (*plugin);
    const auto shot = screenshotWhen (*editor, "editor-blocked-driver", [&] (const juce::Image& image)
                                      { return desktop_probe::countWindowsCovering (*editor) == 2 && near (image.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30); });
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (desktop_probe::countWindowsCovering (*editor), 2) << "the OpenGL context's window is gone";

    // The interface is still all there, painted without OpenGL.
    EXPECT_TRUE (near (shot.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30)) << shot.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);
    EXPECT_GT (countNear (shot, { 300, 12, 200, 48 }, accentBlue, 40), 200);
    EXPECT_TRUE (showsTheMenu (shot));

    editor.reset();
    pumpMessages (100);
}

TEST_F (EditorHostTest, AWindowHiddenByTheHostDrawsNothingUntilItIsShownAgain)
{
    const ScopedRendererName renderer ("Nortavel Test GPU");
    const auto keepsOpenGL = editorKeepsOpenGL();
    const auto whyNotOnScreen = keepsOpenGL ? desktop_probe::whyOpenGLIsNotOnScreen() : juce::String();
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = findParameter (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.8f); // 100: the wave turns and pulses with the noise

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    if (renderer.isNamed())
    {
        ASSERT_EQ (desktop_probe::countWindowsCovering (*editor), 3) << "drawn through OpenGL, whose frames are counted";
    }
    const auto framesPresented = [keepsOpenGL]
    { return desktop_probe::framesPresented (keepsOpenGL); };
    const auto countsFrames = framesPresented() >= 0;
    AudioThread audio (*plugin);
    pumpMessages (1000);

    const auto framesWithin = [&framesPresented] (int milliseconds)
    {
        const auto before = framesPresented();
        pumpMessages (milliseconds);
        return framesPresented() - before;
    };

    // Frames keep coming while the editor is seen: the wave turns and the meter follows the
    // noise. Mapping a window or changing a value draws a frame or two at most, so five show
    // the frame loop running. Slow renderers (the sanitizer runs) get time.
    const auto framesFlow = [&framesPresented]
    {
        const auto target = framesPresented() + 5;
        return pumpUntil ([&framesPresented, target]
                          { return framesPresented() >= target; },
                          60000);
    };
    const auto knobShows = [] (juce::Colour arc)
    {
        return [arc] (const juce::Image& shot)
        { return near (shot.getPixelAt (ringTop.x, ringTop.y), arc, 30); };
    };

    if (countsFrames)
    {
        EXPECT_TRUE (framesFlow()) << "the open editor animates";
    }
    else if (whyNotOnScreen.isEmpty())
    {
        EXPECT_TRUE (knobShows (accentBlue) (screenshotWhen (*editor, "editor-before-hiding", knobShows (accentBlue)))) << "the open editor shows Mix 100";
    }
    const auto framesBeforeShown = framesPresented();
    const auto shownShare = cpuShareWhilePumping (1500);
    const auto framesWhileShown = framesPresented() - framesBeforeShown;

    // The host hides its top-level window and keeps the editor; the plug-in's own window
    // stays inside it. Within a quarter of a second the editor stops drawing; a frame
    // still being rendered (slowly, under the sanitizers) may land after that.
    ASSERT_TRUE (desktop_probe::showHostWindow (*editor, false));
    pumpMessages (1000);
    for (const auto end = juce::Time::getMillisecondCounter() + 20000; countsFrames && framesWithin (1000) != 0 && juce::Time::getMillisecondCounter() < end;)
    {
    }
    const auto framesBefore = framesPresented();
    const auto hiddenShare = cpuShareWhilePumping (1500);
    const auto framesWhileHidden = framesPresented() - framesBefore;
    std::cout << "CPU while shown: " << juce::roundToInt (100.0 * shownShare) << "% of a core; hidden: "
              << juce::roundToInt (100.0 * hiddenShare) << "%; "
              << (countsFrames ? "frames counted " + juce::String (framesWhileShown) + " shown, " + juce::String (framesWhileHidden) + " hidden" : juce::String ("frames are not counted"))
              << std::endl;
    if (countsFrames)
    {
        EXPECT_EQ (framesWhileHidden, 0) << "frames drawn for a window no one can see";
    }
    else
    {
        // The audio thread and the host's own loop go on; the editor's tens of percent of
        // a core stop.
        EXPECT_LT (hiddenShare, 0.3 * shownShare) << "the editor's work goes on while hidden";
    }

    // A Mix the host sets meanwhile shows as soon as the window is back: 30, below the
    // top of the knob's ring, yet enough for the wave to keep moving (at 0 it comes to
    // rest, and a slow renderer may draw few frames before it does).
    mix->setValueNotifyingHost (0.24f);
    ASSERT_TRUE (desktop_probe::showHostWindow (*editor, true));
    if (countsFrames)
    {
        EXPECT_TRUE (framesFlow()) << "the animation resumes";
    }

    if (whyNotOnScreen.isNotEmpty())
    {
        std::cout << "The knob is not looked at: " << whyNotOnScreen << std::endl;
    }
    else
    {
        const auto shot = screenshotWhen (*editor, "editor-shown-again", knobShows (lightBlue));
        ASSERT_TRUE (shot.isValid());
        EXPECT_TRUE (knobShows (lightBlue) (shot)) << "the knob follows Mix 30: " << shot.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);
    }
    EXPECT_GT (audio.getBlocks(), 100);

    editor.reset();
    pumpMessages (100);
}
