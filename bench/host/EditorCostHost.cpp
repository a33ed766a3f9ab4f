// What the editor costs a host, measured from outside: a small DAW-like host loads the
// built NortavelRuvo.vst3, plays a synthesised song through it in real time on its own
// audio thread, and reports the process's CPU time as a share of one core while the
// editor is never opened, open, hidden by the host (its top-level window unmapped while
// the editor lives on) and shown again. Needs a display.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include <sys/resource.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Four bars a loop at 120 bpm: kick on the beats, hats between them, a bass line and a
// triangle lead on a minor pentatonic, so the pitch tracker has a fundamental to follow.
class Song
{
public:
    void render (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = (double) sampleIndex++ / sampleRate;
            const auto beat = t * 2.0;
            const auto beatPhase = beat - std::floor (beat);
            const auto bar = (int) std::floor (beat / 4.0) % 4;

            static constexpr double bassRoots[] { 55.0, 43.65, 65.41, 49.0 };
            static constexpr int leadSteps[] { 0, 3, 5, 7, 10, 7, 5, 3 };
            const auto bassHz = bassRoots[bar];
            const auto leadHz = 220.0 * std::pow (2.0, leadSteps[(int) std::floor (beat * 2.0) % 8] / 12.0);

            const auto kickTime = beatPhase * 0.5;
            kickPhase += juce::MathConstants<double>::twoPi * (50.0 + 70.0 * std::exp (-kickTime * 30.0)) / sampleRate;
            const auto kick = 0.6 * std::sin (kickPhase) * std::exp (-kickTime * 9.0);

            const auto hatTime = std::fmod (beatPhase + 0.5, 1.0) * 0.5;
            const auto hat = 0.08 * (random.nextFloat() * 2.0 - 1.0) * std::exp (-hatTime * 60.0);

            bassPhase += bassHz / sampleRate;
            leadPhase += leadHz / sampleRate;
            const auto bass = 0.25 * (std::sin (juce::MathConstants<double>::twoPi * bassPhase) + 0.3 * std::sin (2.0 * juce::MathConstants<double>::twoPi * bassPhase));
            const auto leadCycle = leadPhase - std::floor (leadPhase);
            const auto lead = 0.18 * (4.0 * std::abs (leadCycle - 0.5) - 1.0);

            buffer.setSample (0, i, (float) (kick + bass + 0.8 * lead + hat));
            buffer.setSample (1, i, (float) (kick + bass + 1.2 * lead + 0.7 * hat));
        }
    }

private:
    juce::int64 sampleIndex = 0;
    double kickPhase = 0.0, bassPhase = 0.0, leadPhase = 0.0;
    juce::Random random { 7 };
};

// Blocks at the pace a sound card asks for them.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p)
        : plugin (p)
    {
        plugin.prepareToPlay (sampleRate, blockSize);
        thread = std::thread ([this]
                              { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
        plugin.releaseResources();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
        auto due = std::chrono::steady_clock::now();

        while (! stop)
        {
            song.render (buffer);
            plugin.processBlock (buffer, midi);
            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    juce::AudioPluginInstance& plugin;
    Song song;
    std::atomic<bool> stop { false };
    std::thread thread;
};

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + 1.0e-6 * (double) usage.ru_utime.tv_usec
           + (double) usage.ru_stime.tv_sec + 1.0e-6 * (double) usage.ru_stime.tv_usec;
}

// The process's CPU time over the next few seconds, in percent of one core, with the
// message loop running as a host's would.
double measureCpuPercent (double seconds)
{
    const auto cpuBefore = processCpuSeconds();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallBefore) * 0.001;
    return 100.0 * (processCpuSeconds() - cpuBefore) / wallSeconds;
}

void settle (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Unmaps or maps the host's top-level window on the X server at once, as a host does
// when it closes or reopens a plug-in window it keeps alive.
void mapHostWindow (juce::Component& window, bool shouldBeMapped)
{
    if (auto* peer = window.getPeer())
    {
        juce::ChildProcess xdotool;
        const auto id = juce::String ((juce::pointer_sized_int) peer->getNativeHandle());
        if (xdotool.start (juce::StringArray { "xdotool", shouldBeMapped ? "windowmap" : "windowunmap", "--sync", id }))
            xdotool.waitForProcessToFinish (10000);
    }
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

int run (const juce::String& bundlePath, double seconds, int width, int height)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundlePath);
    if (descriptions.size() != 1)
    {
        std::fprintf (stderr, "no single plug-in in %s\n", bundlePath.toRawUTF8());
        return 1;
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "could not load the plug-in: %s\n", error.toRawUTF8());
        return 1;
    }

    if (auto* mix = findParameter (*plugin, "Mix"))
        mix->setValueNotifyingHost (0.8f); // 100

    AudioThread audio (*plugin);

    const auto report = [] (const char* situation, double percent)
    {
        std::printf ("%-40s %6.1f %%\n", situation, percent);
        std::fflush (stdout);
    };

    settle (2000);
    report ("editor never opened", measureCpuPercent (seconds));

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::fprintf (stderr, "the plug-in has no editor\n");
        return 1;
    }

    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->setSize (width, height);
    editor->toFront (true);
    settle (2000);
    std::printf ("editor window %d x %d\n", editor->getWidth(), editor->getHeight());
    report ("editor open", measureCpuPercent (seconds));

    // The host unmaps its own top-level window and keeps the editor alive.
    mapHostWindow (*editor, false);
    settle (1000);
    report ("editor hidden by the host", measureCpuPercent (seconds));

    mapHostWindow (*editor, true);
    settle (1000);
    report ("editor shown again", measureCpuPercent (seconds));

    editor.reset();
    settle (500);
    return 0;
}
} // namespace

class EditorCostHost : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "NortavelRuvoEditorCost"; }
    const juce::String getApplicationVersion() override { return "1.0.7"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();
        if (arguments.isEmpty())
        {
            std::fprintf (stderr, "usage: NortavelRuvoEditorCost <path to NortavelRuvo.vst3> [seconds per situation] [width height]\n");
            setApplicationReturnValue (2);
        }
        else
        {
            const auto seconds = arguments.size() > 1 ? arguments[1].getDoubleValue() : 10.0;
            const auto width = arguments.size() > 3 ? arguments[2].getIntValue() : 800;
            const auto height = arguments.size() > 3 ? arguments[3].getIntValue() : 572;
            setApplicationReturnValue (run (arguments[0], seconds > 0.0 ? seconds : 10.0, width, height));
        }
        quit();
    }

    void shutdown() override {}
    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}
};

START_JUCE_APPLICATION (EditorCostHost)
