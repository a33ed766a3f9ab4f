// The whole editor drawn by JUCE's software renderer, frame after frame of a running
// animation, at the default and the largest window: the wave's own stretch gives exactly
// the pixels of JUCE's, which a renderer derived from JUCE's still draws with.
#include "editor/AudioProcessorEditor.h"

#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Draws exactly as JUCE's software renderer, but is not that class, so the wave leaves the
// stretch to JUCE.
struct JuceOnlyRenderer : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
};

juce::Image render (juce::Component& component, bool throughJuceAlone)
{
    juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());

    if (throughJuceAlone)
    {
        JuceOnlyRenderer context (image);
        juce::Graphics g (context);
        component.paintEntireComponent (g, true);
    }
    else
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
    }

    return image;
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
            count += std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0 ? 1 : 0;
    return count;
}

TEST (EditorFramePixels, TheWaveStretchDrawsJucesOwnPixelsOnEveryFrame)
{
    test_support::TemporaryHome home;
    ASSERT_TRUE (home.isValid());
    AudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    auto* mix = processor.valueTreeState.getParameter ("eqMix");
    mix->setValueNotifyingHost (mix->convertTo0to1 (112.5f));

    // What the chain publishes while it cuts and tracks a rising note.
    processor.shelfFrequency.store (90.0f);
    processor.shelfGainDb.store (-7.0f);
    for (size_t i = 0; i < 4; ++i)
    {
        processor.bandFrequency[i].store (220.0f * (float) (i + 1));
        processor.bandQ[i].store (3.0f);
        processor.bandGainDb[i].store (-2.0f * (float) (i + 1));
    }

    AudioProcessorEditor editor (processor, juce::String());
    auto now = 300.0;
    std::vector<float> block (800);
    double phase = 0.0;

    for (const auto& size : { juce::Point<int> (800, 572), juce::Point<int> (1920, 1373) })
    {
        editor.setSize (size.x, size.y);
        SCOPED_TRACE (editor.getBounds().toString());
        juce::Image previous;

        for (int frame = 0; frame < 12; ++frame)
        {
            processor.fundamentalFrequency.store (180.0f + 25.0f * (float) frame);
            for (auto& sample : block)
            {
                phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
                sample = 0.4f * (float) std::sin (phase);
            }
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            processor.waveformFifo.prepareToWrite ((int) block.size(), start1, size1, start2, size2);
            std::copy (block.begin(), block.begin() + size1, processor.waveformBuffer.begin() + start1);
            std::copy (block.begin() + size1, block.end(), processor.waveformBuffer.begin() + start2);
            processor.waveformFifo.finishedWrite (size1 + size2);

            now += 1.0 / 60.0;
            editor.updateFrame (now);

            if (frame % 4 != 3)
                continue;

            SCOPED_TRACE (frame);
            const auto stretched = render (editor, false);
            const auto juceAlone = render (editor, true);
            EXPECT_EQ (countDifferentPixels (stretched, juceAlone), 0);

            // The wave has moved since the last frame compared, so the frames differ.
            if (previous.isValid())
            {
                EXPECT_GT (countDifferentPixels (previous, stretched), 1000);
            }
            previous = stretched;
        }
    }

    processor.releaseResources();
}
} // namespace
