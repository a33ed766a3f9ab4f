// Loads the built NortavelRuvo.vst3 through JUCE's VST3 hosting, as a DAW does.
#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class PluginHostFixture : public testing::Test
{
public:
    static juce::String bundlePath;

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
