// Loads the built NortavelRuvo.vst3 through JUCE's VST3 hosting, as a DAW does.
#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The loaded plug-in's parameter of this name, or null.
inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

class PluginHostFixture : public testing::Test
{
public:
    static juce::String bundlePath;

    // The fixed input's output is written to renderOutputPath and compared with the
    // render in renderReferencePath, when given.
    static juce::String renderOutputPath;
    static juce::String renderReferencePath;

    // Takes "--save-render=<file>" or "--expect-render=<file>"; false for anything else.
    static bool parseOption (const juce::String& argument)
    {
        if (argument.startsWith ("--save-render="))
            renderOutputPath = argument.fromFirstOccurrenceOf ("=", false, false);
        else if (argument.startsWith ("--expect-render="))
            renderReferencePath = argument.fromFirstOccurrenceOf ("=", false, false);
        else
            return false;
        return true;
    }

protected:
    juce::PluginDescription describePlugin()
    {
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, bundlePath);
        if (descriptions.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in in " << bundlePath << ", found " << descriptions.size();
            return {};
        }
        return *descriptions[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (describePlugin(), 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::VST3PluginFormat format;
};
