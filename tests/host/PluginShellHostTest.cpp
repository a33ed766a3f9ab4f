// What a host sees of the plug-in: identity, buses, parameters, state, audio.
#include "PluginHostFixture.h"

#include <cmath>

namespace
{
// Uniform noise in ±amplitude. The caller's Random carries on between calls, so each call gives
// new samples.
void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}
} // namespace

TEST_F (PluginHostFixture, IdentityAndDescription)
{
    // Reads only the bundle's description; no instance is created.
    const auto description = describePlugin();
    EXPECT_EQ (description.name, "Nortavel Ruvo");
    EXPECT_EQ (description.manufacturerName, "Nortavel");
    EXPECT_EQ (description.version, "1.0.7");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    // Only requires Fx somewhere in the category string, which may hold other words too.
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (PluginHostFixture, BusesMidiLatencyAndTail)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Nortavel Ruvo");
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

TEST_F (PluginHostFixture, MonoAcceptedMonoToStereoRefused)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;

    // A mono input with stereo output must be refused. Mono in and mono out must be accepted and
    // take effect on the main output bus.
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (Set::mono());
    monoToStereo.outputBuses.add (Set::stereo());
    EXPECT_FALSE (plugin->setBusesLayout (monoToStereo));

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    EXPECT_TRUE (plugin->setBusesLayout (mono));
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 1);
}

TEST_F (PluginHostFixture, ParametersDefaultsAndText)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    auto* mix = findParameter (*plugin, "Mix");
    auto* gain = findParameter (*plugin, "Output Gain");
    auto* bypass = findParameter (*plugin, "Bypass");
    ASSERT_NE (mix, nullptr);
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (bypass, nullptr);

    // Mix defaults to 0, the dry setting, and Output Gain to the middle of its range.
    EXPECT_NEAR (mix->getDefaultValue(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (gain->getDefaultValue(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (bypass->getDefaultValue(), 0.0f, 1.0e-6f);
    EXPECT_EQ (mix->getLabel(), "");
    EXPECT_EQ (gain->getLabel(), "");
    // The host's bypass parameter must be the very object named Bypass.
    EXPECT_EQ (plugin->getBypassParameter(), bypass);

    // getFloatValue reads the leading number of the text. 0.8 of Mix shows 100; Output Gain shows
    // -12 at 0 and +6 at 0.75, which fits a linear -12 to +12 dB range with 0 dB at its 0.5
    // default.
    EXPECT_EQ (mix->getText (0.8f, 64).getFloatValue(), 100.0f);
    EXPECT_NEAR (gain->getText (0.75f, 64).getFloatValue(), 6.0f, 1.0e-4f);
    EXPECT_NEAR (gain->getText (0.0f, 64).getFloatValue(), -12.0f, 1.0e-4f);
}

TEST_F (PluginHostFixture, StateRoundTripThroughTheVst3Interface)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = findParameter (*plugin, "Mix");
    auto* gain = findParameter (*plugin, "Output Gain");
    ASSERT_NE (mix, nullptr);
    ASSERT_NE (gain, nullptr);

    mix->setValueNotifyingHost (0.5f);   // 62.5
    gain->setValueNotifyingHost (0.25f); // -6 dB

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 9u);

    // Changed after saving, so the saved block must already hold the earlier values.
    mix->setValueNotifyingHost (1.0f);
    gain->setValueNotifyingHost (1.0f);

    // A fresh instance starts at 0 for Mix and 0.5 for Output Gain, so only the restored state can
    // give 0.5 and 0.25.
    auto reloaded = loadPlugin();
    ASSERT_NE (reloaded, nullptr);
    reloaded->setStateInformation (state.getData(), (int) state.getSize());

    auto* reloadedMix = findParameter (*reloaded, "Mix");
    auto* reloadedGain = findParameter (*reloaded, "Output Gain");
    EXPECT_NEAR (reloadedMix->getValue(), 0.5f, 1.0e-4f);
    EXPECT_NEAR (reloadedGain->getValue(), 0.25f, 1.0e-4f);
}

TEST_F (PluginHostFixture, NoiseBlocksGiveFiniteOutput)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mix = findParameter (*plugin, "Mix");
    auto* gain = findParameter (*plugin, "Output Gain");
    ASSERT_NE (mix, nullptr);
    ASSERT_NE (gain, nullptr);
    // Prepared once for both passes, so the Mix 100 pass continues from whatever state the Mix 0
    // pass left.
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);

    // -6 dB of output gain. Mix 0 passes the input scaled by it alone; Mix 100 runs the chain,
    // whose low cut alone makes the output differ from that.
    gain->setValueNotifyingHost (0.25f);
    // 10^(-6/20) ≈ 0.501187, the linear factor of -6 dB.
    const auto gainFactor = 0.501187f;

    // Mix 0 runs first. The Random is not reseeded, so the Mix 100 pass sees different noise
    // blocks.
    for (const auto normalisedMix : { 0.0f, 0.8f })
    {
        SCOPED_TRACE (normalisedMix);
        mix->setValueNotifyingHost (normalisedMix);
        double differenceFromDry = 0.0;

        for (int block = 0; block < 20; ++block)
        {
            fillWithNoise (buffer, random, 0.5f);
            // The input is copied before processBlock overwrites the buffer in place.
            const juce::AudioBuffer<float> input (buffer);
            plugin->processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto sample = buffer.getSample (channel, i);
                    const auto scaledInput = input.getSample (channel, i) * gainFactor;
                    ASSERT_TRUE (std::isfinite (sample));

                    if (normalisedMix == 0.0f)
                    {
                        // Checked from the first block on, so at Mix 0 the gain may not move
                        // gradually from its default towards -6 dB.
                        ASSERT_NEAR (sample, scaledInput, 1.0e-6f) << "block " << block << ", " << channel << ", " << i;
                    }

                    differenceFromDry += std::abs (sample - scaledInput);
                }
            }
        }

        if (normalisedMix > 0.0f)
        {
            // Mean absolute difference per sample over 20 × 2 × 512 = 20480 samples. For scale,
            // the input's mean absolute value is 0.25 before gain and about 0.125 after it.
            EXPECT_GT (differenceFromDry / (20 * 2 * 512), 0.005) << "the chain runs at Mix 100";
        }
    }

    plugin->releaseResources();
}
