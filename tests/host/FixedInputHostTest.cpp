// Audio through the built bundle at Mix 100: processed unlike at Mix 0, and the same
// numbers from every build (the Windows build under Wine compares with the Linux one).
#include "PluginHostFixture.h"

#include <cmath>

namespace
{
// The same rate goes to prepareToPlay in render and into the tone's phase, so the 110 Hz
// fundamental stays 110 Hz in the rendered signal.
constexpr double renderSampleRate = 48000.0;
constexpr int renderBlockSize = 512;
// 40 blocks of 512 give 20480 samples per channel. render copies whole blocks only, so every
// buffer length must stay an exact multiple of the block size.
constexpr int renderBlocks = 40;

// Normalised values of "Mix", which runs from 0 to 125.
constexpr float mixZero = 0.0f;
// 100 on the 0 to 125 range: 100 / 125 = 0.8.
constexpr float mixHundred = 0.8f;

// Samples of another build may differ by rounding (other maths library, other
// optimisation); anything beyond that is a different computation.
constexpr float renderTolerance = 1.0e-4f;

// A 110 Hz tone with three harmonics under seeded noise, the same on every platform.
juce::AudioBuffer<float> makeFixedInput()
{
    juce::AudioBuffer<float> input (2, renderBlockSize * renderBlocks);
    juce::Random random (1807);

    // The tone is the same on both channels. The noise is drawn once per channel per sample,
    // channel 0 first, so the channels differ, and changing the loop order changes every reference
    // render.
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * 110.0 * i / renderSampleRate;
        double tone = 0.0;
        // Amplitudes 0.3, 0.15, 0.1 and 0.075 sum to 0.625, so with at most 0.1 of noise every
        // sample stays within ±0.725.
        for (int harmonic = 1; harmonic <= 4; ++harmonic)
            tone += 0.3 / harmonic * std::sin (harmonic * phase);

        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            input.setSample (channel, i, (float) tone + 0.1f * (2.0f * random.nextFloat() - 1.0f));
    }
    return input;
}

juce::AudioBuffer<float> makeNoise()
{
    juce::AudioBuffer<float> noise (2, renderBlockSize * renderBlocks);
    // Draws all of channel 0 before channel 1, so each channel gets its own uniform noise in ±0.5.
    juce::Random random (11);
    for (int channel = 0; channel < noise.getNumChannels(); ++channel)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    return noise;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, float normalisedMix)
{
    // Sets each parameter named Mix. If none has that name, nothing is set and the render runs at
    // the plug-in's defaults.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == "Mix")
            parameter->setValueNotifyingHost (normalisedMix);

    // Called on every render, so rendering one instance twice, as the first test does, prepares it
    // again for each pass.
    plugin.prepareToPlay (renderSampleRate, renderBlockSize);

    // output starts as a copy of the input and is overwritten block by block, because processBlock
    // works in place on block.
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block (input.getNumChannels(), renderBlockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += renderBlockSize)
    {
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, output, channel, start, renderBlockSize);
        plugin.processBlock (block, midi);
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            output.copyFrom (channel, start, block, channel, 0, renderBlockSize);
    }

    plugin.releaseResources();
    return output;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;
    return true;
}

double rms (const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += juce::square ((double) buffer.getSample (channel, i));
    // Mean square over both channels together; for example, uniform noise in ±0.5 gives about
    // 0.5/√3 ≈ 0.289.
    return std::sqrt (sum / (buffer.getNumChannels() * buffer.getNumSamples()));
}

juce::AudioBuffer<float> difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> result (a);
    for (int channel = 0; channel < result.getNumChannels(); ++channel)
        result.addFrom (channel, 0, b, channel, 0, result.getNumSamples(), -1.0f);
    return result;
}

// Little-endian 32-bit floats, channel after channel.
bool writeRender (const juce::AudioBuffer<float>& buffer, const juce::File& file)
{
    // FileOutputStream writes after any existing content, so the old file is removed first to keep
    // a rerun from appending a second render.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return false;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! stream.writeFloat (buffer.getSample (channel, i)))
                return false;
    return true;
}

std::vector<float> readRender (const juce::File& file)
{
    std::vector<float> samples;
    juce::FileInputStream stream (file);
    if (stream.openedOk())
        while (stream.getNumBytesRemaining() >= 4)
            samples.push_back (stream.readFloat());
    return samples;
}
} // namespace

TEST_F (PluginHostFixture, MixHundredProcessesWhatMixZeroPassesThrough)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto noise = makeNoise();

    // At Mix 0 with the default Output Gain, every output sample must equal its input to within
    // 1e-6.
    const auto atMixZero = render (*plugin, noise, mixZero);
    EXPECT_LT (difference (atMixZero, noise).getMagnitude (0, noise.getNumSamples()), 1.0e-6f);

    const auto atMixHundred = render (*plugin, noise, mixHundred);
    ASSERT_TRUE (allFinite (atMixHundred));
    // For uniform noise in ±0.5, the threshold is about 0.05 × 0.289 ≈ 0.0144 RMS of processed
    // minus input.
    EXPECT_GT (rms (difference (atMixHundred, noise)), 0.05 * rms (noise));
}

TEST_F (PluginHostFixture, FixedInputGivesTheReferenceBuildsNumbers)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto output = render (*plugin, makeFixedInput(), mixHundred);
    ASSERT_TRUE (allFinite (output));

    if (renderOutputPath.isNotEmpty())
    {
        // Written before any comparison, so a run without a reference still leaves a render that
        // later runs can pass to --expect-render.
        ASSERT_TRUE (writeRender (output, juce::File (renderOutputPath))) << renderOutputPath;
    }

    if (renderReferencePath.isEmpty())
    {
        GTEST_SKIP() << "no reference render to compare with (--expect-render=<file>)";
    }

    const auto reference = readRender (juce::File (renderReferencePath));
    // 2 channels × 20480 samples = 40960 floats.
    ASSERT_EQ (reference.size(), (size_t) (output.getNumChannels() * output.getNumSamples())) << renderReferencePath;

    float largestDifference = 0.0f;
    size_t largestAt = 0;
    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            // Channel-major index, matching the order writeRender used.
            const auto index = (size_t) (channel * output.getNumSamples() + i);
            const auto deviation = std::abs (output.getSample (channel, i) - reference[index]);
            // Written as a negated comparison so that a NaN deviation, for which every comparison
            // is false, is recorded as the largest and then fails the check below.
            if (! (deviation <= largestDifference))
            {
                largestDifference = deviation;
                largestAt = index;
            }
        }
    }
    // Reports the flat index of the worst sample; indices from 20480 on belong to channel 1.
    EXPECT_LE (largestDifference, renderTolerance) << "at sample " << largestAt << " of " << reference.size();
}
