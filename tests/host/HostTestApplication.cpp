// Runs the host scenarios inside a JUCE application (its message loop and X
// error handling), then quits with GoogleTest's result.
#include "PluginHostFixture.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Definitions of the fixture's static options, filled in before RUN_ALL_TESTS and read by the
// tests.
juce::String PluginHostFixture::bundlePath;
juce::String PluginHostFixture::renderOutputPath;
juce::String PluginHostFixture::renderReferencePath;

class HostTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "NortavelRuvoHostTest"; }
    const juce::String getApplicationVersion() override { return "1.0.7"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
        // The strings live in storage so the char pointers in argv stay valid. The first entry
        // stands as argv[0], ahead of the command-line arguments.
        std::vector<std::string> storage { "NortavelRuvoHostTest" };
        for (const auto& argument : arguments)
            storage.push_back (argument.toStdString());

        std::vector<char*> argv;
        for (auto& argument : storage)
            argv.push_back (argument.data());

        // GoogleTest moves the list's end marker along when it takes its own flags out.
        auto argc = (int) argv.size();
        // The trailing null lets InitGoogleTest shift the remaining entries down as it removes its
        // own flags, which lowers argc.
        argv.push_back (nullptr);
        testing::InitGoogleTest (&argc, argv.data());

        auto optionsValid = true;
        // Starts after the program name and the bundle path. parseOption runs before the &&, so
        // one bad option doesn't stop later ones being read.
        for (int i = 2; i < argc; ++i)
            optionsValid = PluginHostFixture::parseOption (argv[(size_t) i]) && optionsValid;

        // Exit code 2 for a missing bundle path or any argument left unrecognised.
        if (argc < 2 || ! optionsValid)
        {
            std::fprintf (stderr, "usage: NortavelRuvoHostTest <path to NortavelRuvo.vst3> [--save-render=<file>] [--expect-render=<file>] [gtest options]\n");
            setApplicationReturnValue (2);
        }
        else
        {
            PluginHostFixture::bundlePath = argv[1];
            setApplicationReturnValue (RUN_ALL_TESTS());
        }

        // All the work happens inside initialise, so the application quits right after, with the
        // test result as its return value.
        quit();
    }

    void shutdown() override {}
    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}
};

START_JUCE_APPLICATION (HostTestApplication)
