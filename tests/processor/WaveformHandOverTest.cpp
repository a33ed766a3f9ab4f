// The processor's mono sample stream to the editor.
#include "ProcessorTestSupport.h"

#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Reads everything ready, as the editor does, appending to `out`.
int drainInto (AudioProcessor& processor, std::vector<float>& out)
{
    int start1, size1, start2, size2;
    processor.waveformFifo.prepareToRead (processor.waveformFifo.getNumReady(), start1, size1, start2, size2);
    out.insert (out.end(), processor.waveformBuffer.begin() + start1, processor.waveformBuffer.begin() + start1 + size1);
    out.insert (out.end(), processor.waveformBuffer.begin() + start2, processor.waveformBuffer.begin() + start2 + size2);
    processor.waveformFifo.finishedRead (size1 + size2);
    return size1 + size2;
}

juce::AudioBuffer<float> makeRamp (int numChannels, int numSamples, float start)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, start + (float) i * 0.001f + (float) channel * 0.25f);
    return buffer;
}
} // namespace

TEST (WaveformHandOver, StereoPushesTheMeanAndMonoItsChannel)
{
    AudioProcessor processor;

    const auto stereo = makeRamp (2, 300, 0.1f);
    processor.pushWaveformSamples (stereo);
    const auto mono = makeRamp (1, 200, -0.3f);
    processor.pushWaveformSamples (mono);

    std::vector<float> received;
    ASSERT_EQ (drainInto (processor, received), 500);
    for (int i = 0; i < 300; ++i)
        ASSERT_FLOAT_EQ (received[(size_t) i], (stereo.getSample (0, i) + stereo.getSample (1, i)) / 2.0f);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (received[(size_t) (300 + i)], mono.getSample (0, i));
}

TEST (WaveformHandOver, AReaderThatNeverReadsFillsTheFifoToCapacityMinusOne)
{
    AudioProcessor processor;
    const auto block = makeRamp (2, 512, 0.0f);

    for (int i = 0; i < 200; ++i)
        processor.pushWaveformSamples (block);
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 95999);

    // Freeing 100 slots lets the next block write only its first 100 samples.
    processor.waveformFifo.finishedRead (100);
    processor.pushWaveformSamples (block);
    EXPECT_EQ (processor.waveformFifo.getNumReady(), 95999);

    std::vector<float> received;
    drainInto (processor, received);
    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ (received[received.size() - 100 + (size_t) i], (block.getSample (0, i) + block.getSample (1, i)) / 2.0f);
}

TEST (WaveformHandOver, AWrappingStreamReachesAConcurrentReaderInOrder)
{
    AudioProcessor processor;
    constexpr int blockSize = 441;  // does not divide the capacity, so writes split at the wrap
    constexpr int numBlocks = 1300; // about six trips round the storage
    std::vector<float> received;
    received.reserve ((size_t) (blockSize * numBlocks));
    std::atomic<bool> producerDone { false };

    std::thread reader ([&]
                        {
        while (! producerDone.load() || processor.waveformFifo.getNumReady() > 0)
            if (drainInto (processor, received) == 0)
                std::this_thread::yield(); });

    juce::AudioBuffer<float> block (1, blockSize);
    int nextValue = 0;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            block.setSample (0, i, (float) (nextValue + i));

        // Wait for room so that no sample is dropped and the order can be checked.
        while (processor.waveformFifo.getFreeSpace() < blockSize)
            std::this_thread::yield();

        processor.pushWaveformSamples (block);
        nextValue += blockSize;
    }
    producerDone = true;
    reader.join();

    ASSERT_EQ (received.size(), (size_t) (blockSize * numBlocks));
    for (size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ (received[i], (float) i) << "at " << i;
}

TEST (WaveformHandOver, TheStreamCarriesTheChainSignalBeforeTheMakeupGain)
{
    // A 30 Hz tone at Mix 100: the stream shows the low cut's loss (four first-order sections
    // at 60 Hz take 27.96 dB off 30 Hz) and the low shelf's cut, whose full depth applies that
    // far below its corner; each output sample is the streamed one times that block's make-up
    // ramp (nothing after the stream acts at 30 Hz).
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    AudioProcessor processor;
    processor_test::prepare (processor, rate, blockSize);
    processor_test::setParameter (processor, "eqMix", 100.0f);
    processor.openEditorCount = 1;

    const auto numBlocks = 200;
    std::vector<float> input, streamed;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < numBlocks; ++block)
    {
        dsp_test::fillSine (buffer, 30.0, rate, 0.5, (long long) block * blockSize);
        input.insert (input.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);

        const auto gainBefore = processor.makeupGain;
        processor.processBlock (buffer, midi);
        const auto gainAfter = processor.makeupGain;

        std::vector<float> blockStream;
        ASSERT_EQ (drainInto (processor, blockStream), blockSize);
        streamed.insert (streamed.end(), blockStream.begin(), blockStream.end());

        for (int i = 0; i < blockSize; ++i)
        {
            const auto ramp = gainBefore + (float) i * (gainAfter - gainBefore) / (float) blockSize;
            ASSERT_NEAR (buffer.getSample (0, i), blockStream[(size_t) i] * ramp, 1.0e-5f) << "block " << block << ", " << i;
        }
    }

    // The last second: 30 whole periods.
    const auto start = (numBlocks * blockSize) - (int) rate;
    const auto inputAmplitude = dsp_test::toneAmplitude (input.data(), start, (int) rate, 30.0, rate);
    const auto streamAmplitude = dsp_test::toneAmplitude (streamed.data(), start, (int) rate, 30.0, rate);
    const auto lossDb = dsp_test::gainToDb (streamAmplitude / inputAmplitude);
    ASSERT_LT (processor.harmonicEq.shelfGainDb, -1.0f);
    EXPECT_NEAR (lossDb, -27.96 + processor.harmonicEq.shelfGainDb, 0.1);
}
