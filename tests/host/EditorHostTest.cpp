// The plug-in's editor opened through the VST3 interface as a DAW opens it, on a real
// (virtual) display: it follows audio processed on another thread, shows the bypass
// overlay, resizes through its constrainer, closes and reopens, keeps OpenGL unless the
// driver is blocked, and stops drawing while the host hides it. Screenshots of the window
// show the widgets where they belong. Under X11 it needs DISPLAY (xvfb-run); under Wine,
// its X11 graphics driver on such a display.
#include "PluginHostFixture.h"

#include "DesktopProbe.h"
#include "TemporaryHome.h"
#include "editor/RendererCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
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

// The three strings the display's OpenGL driver reports, read through a small context of
// the test's own, as the editor reads them through its own.
struct DriverStrings
{
    juce::String vendor, renderer, version;
};

class DriverQuery : public juce::Component,
                    private juce::OpenGLRenderer
{
public:
    DriverQuery()
    {
        setBounds (1000, 900, 64, 64);
        addToDesktop (0);
        setVisible (true);
        context.setRenderer (this);
        context.setComponentPaintingEnabled (false);
        context.attachTo (*this);
    }

    ~DriverQuery() override { context.detach(); }

    // Null when the driver did not answer in time.
    std::optional<DriverStrings> wait()
    {
        if (! pumpUntil ([this]
                         { return answered.load(); }))
            return std::nullopt;
        const std::scoped_lock lock (mutex);
        return strings;
    }

private:
    void newOpenGLContextCreated() override
    {
        const auto read = [] (GLenum name)
        {
            const auto* text = juce::gl::glGetString (name);
            return text != nullptr ? juce::String (reinterpret_cast<const char*> (text)) : juce::String();
        };
        {
            const std::scoped_lock lock (mutex);
            strings = { read (juce::gl::GL_VENDOR), read (juce::gl::GL_RENDERER), read (juce::gl::GL_VERSION) };
        }
        answered = true;
    }

    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    juce::OpenGLContext context;
    std::mutex mutex;
    DriverStrings strings;
    std::atomic<bool> answered { false };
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
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = findParameter (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 572);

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
    std::optional<DriverStrings> driver;
    {
        DriverQuery query;
        driver = query.wait();
    }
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

    // The fallback detaches the context a little after it was made: wait for the window's
    // own renderer to have drawn, then for the count to settle.
    const auto expectedWindows = blocked ? 2 : 3;
    screenshotWhen (*editor, "editor-renderer", showsTheMenu);
    pumpUntil ([&]
               { return desktop_probe::countWindowsCovering (*editor) == expectedWindows; },
               5000);
    const auto windows = desktop_probe::countWindowsCovering (*editor);
    std::cout << "The editor " << (windows == 3 ? "kept OpenGL" : windows == 2 ? "fell back to its window's own renderer" : "has an unexpected window tree")
              << " (" << windows << " windows cover it)" << std::endl;
    EXPECT_EQ (windows, expectedWindows) << (blocked ? "the OpenGL context's window should be gone" : "drawn through OpenGL: this driver is not blocked");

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
    if (const auto why = desktop_probe::forceBlockedDriverVendor(); why.isNotEmpty())
        GTEST_SKIP() << why;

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
    desktop_probe::stopForcingDriverVendor();
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (desktop_probe::countWindowsCovering (*editor), 2) << "the OpenGL context's window is gone";

    // The interface is still all there, painted without OpenGL.
    EXPECT_TRUE (near (shot.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30)) << shot.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);
    EXPECT_GT (countNear (shot, { 300, 12, 200, 48 }, accentBlue, 40), 200);
    EXPECT_TRUE (showsTheMenu (shot));

    editor.reset();
    pumpMessages (100);
}

TEST_F (EditorHostTest, HiddenByTheHostItStopsDrawingAndResumesWhenShown)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = findParameter (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.8f); // 100: the wave moves all the time

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);
    AudioThread audio (*plugin);
    const auto shown = screenshotWhen (*editor, "editor-before-hiding", [&] (const juce::Image& shot)
                                       { return near (shot.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30); });
    ASSERT_TRUE (near (shown.getPixelAt (ringTop.x, ringTop.y), accentBlue, 30)) << "the editor never drew";

    const auto shownShare = cpuShareWhilePumping (1500);

    // As a host hides its plug-in window: its own top-level window, with ours inside.
    editor->setVisible (false);
    pumpMessages (300);
    const auto hiddenShare = cpuShareWhilePumping (1500);

    // Set while nothing draws: the knob shows it once the window is back.
    mix->setValueNotifyingHost (0.0f);
    pumpMessages (200);
    editor->setVisible (true);
    const auto back = screenshotWhen (*editor, "editor-shown-again", [&] (const juce::Image& shot)
                                      { return near (shot.getPixelAt (ringTop.x, ringTop.y), lightBlue, 30); });

    std::cout << "CPU while shown: " << juce::roundToInt (100.0 * shownShare) << "% of a core; while hidden: "
              << juce::roundToInt (100.0 * hiddenShare) << "%" << std::endl;
    // The audio thread and the host's own loop go on either way; the editor's frames,
    // tens of percent of a core, stop.
    EXPECT_LT (hiddenShare, 0.3 * shownShare);
    EXPECT_TRUE (near (back.getPixelAt (ringTop.x, ringTop.y), lightBlue, 30)) << back.getPixelAt (ringTop.x, ringTop.y).toDisplayString (true);
    EXPECT_GT (audio.getBlocks(), 100);

    editor.reset();
    pumpMessages (100);
}
