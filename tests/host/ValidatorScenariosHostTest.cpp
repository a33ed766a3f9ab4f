// The scenarios a plug-in validator replays, through the built VST3 bundle.
#include "PluginHostFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0 };
constexpr int blockSizes[] = { 64, 128, 256, 512, 1024 };

// Each sample is amplitude × (2 × nextFloat − 1), which lies in [−amplitude, amplitude). Every
// test seeds its own juce::Random, so the same run feeds the same noise each time.
void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// True when every sample is finite and no sample is subnormal.
bool isCleanOutput (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto sample = buffer.getSample (channel, i);
            // Zero is FP_ZERO, not FP_SUBNORMAL, so true silence passes. A denormal tail fails
            // just as a NaN or an infinity does.
            if (! std::isfinite (sample) || std::fpclassify (sample) == FP_SUBNORMAL)
                return false;
        }
    return true;
}

// The host's transport, playing, so the plug-in feeds its pitch worker.
class PlayingTransport : public juce::AudioPlayHead
{
public:
    // Only the playing flag is set. Every other field stays as a default-constructed PositionInfo
    // leaves it.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        return info;
    }
};

// The value is normalised to 0..1, not a percentage. When findParameter finds no "Mix", the call
// does nothing and the plug-in keeps its current mix.
void setProcessingMix (juce::AudioPluginInstance& plugin, float normalisedMix)
{
    if (auto* mix = findParameter (plugin, "Mix"))
        mix->setValueNotifyingHost (normalisedMix);
}
} // namespace

TEST_F (PluginHostFixture, PrepareProcessReleaseCyclesAtEveryRateAndBlockSize)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    PlayingTransport transport;
    plugin->setPlayHead (&transport);
    setProcessingMix (*plugin, 0.8f);
    juce::Random random (1);
    juce::MidiBuffer midi;

    // Three rates crossed with five block sizes make 15 prepare passes on one instance, each
    // running 10 blocks of noise.
    for (const auto rate : sampleRates)
    {
        for (const auto blockSize : blockSizes)
        {
            // The trace reads, for example, "44100 Hz / 64", so a failing assertion names its
            // pass.
            SCOPED_TRACE (juce::String (rate) + " Hz / " + juce::String (blockSize));
            // A host only ever grows the block size through prepareToPlay.
            plugin->prepareToPlay (rate, blockSize);

            // The buffer is exactly the prepared size, and it is stereo whatever layout the bundle
            // loads with.
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int block = 0; block < 10; ++block)
            {
                fillWithNoise (buffer, random, 0.7f);
                plugin->processBlock (buffer, midi);
                ASSERT_TRUE (isCleanOutput (buffer));
            }

            // Every other pass changes the rate without a release in between.
            if (blockSize % 256 == 0)
                plugin->releaseResources();
        }
    }
    // The last pass (1024) has already released, so the plug-in sees two releases in a row here.
    plugin->releaseResources();
}

TEST_F (PluginHostFixture, ParameterChangesEveryThirtyTwoSamples)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    PlayingTransport transport;
    plugin->setPlayHead (&transport);
    // The plug-in is prepared for 512 samples but fed 32-sample blocks, always under the maximum.
    plugin->prepareToPlay (48000.0, 512);
    juce::Random random (2);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 32);

    // 600 blocks of 32 samples are 19 200 samples, 0.4 s at 48 kHz, with new parameter values
    // before every block.
    for (int block = 0; block < 600; ++block)
    {
        // Each parameter gets a random normalised value. Bypass is the exception: it changes only
        // on blocks 0, 50, …, 550 (12 times), so most blocks run the chain rather than the bypass
        // path.
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (64) != "Bypass" || block % 50 == 0)
                parameter->setValueNotifyingHost (random.nextFloat());

        fillWithNoise (buffer, random, 0.5f);
        plugin->processBlock (buffer, midi);
        ASSERT_TRUE (isCleanOutput (buffer));
    }
}

TEST_F (PluginHostFixture, VariableBlockSizesIncludingZeroAndOne)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    setProcessingMix (*plugin, 1.0f);
    plugin->prepareToPlay (44100.0, 1024);
    juce::Random random (3);
    juce::MidiBuffer midi;

    // The sizes include zero, one, odd lengths and the prepared maximum of 1024. No size exceeds
    // the prepared maximum.
    const int sizes[] = { 0, 1, 1024, 17, 0, 333, 1, 64, 1000, 2, 511, 0, 1024 };
    for (int repeat = 0; repeat < 20; ++repeat)
    {
        for (const auto size : sizes)
        {
            // A zero-length buffer makes both helper loops empty, so only processBlock itself is
            // tested on it.
            juce::AudioBuffer<float> buffer (2, size);
            fillWithNoise (buffer, random, 0.5f);
            plugin->processBlock (buffer, midi);
            ASSERT_TRUE (isCleanOutput (buffer)) << "block of " << size;
        }
    }
}

TEST_F (PluginHostFixture, ParametersFromTheMessageThreadWhileAnotherThreadProcesses)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    // These atomics are the only state the two threads share besides the plug-in. clean is cleared
    // by the audio thread, and blocksDone tells the main thread when to stop.
    std::atomic<bool> clean { true };
    std::atomic<int> blocksDone { 0 };
    std::thread audioThread ([&]
                             {
        juce::Random random (4);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 256);
        for (int block = 0; block < 500; ++block)
        {
            fillWithNoise (buffer, random, 0.5f);
            plugin->processBlock (buffer, midi);
            if (! isCleanOutput (buffer))
                clean = false;
            ++blocksDone;
        } });

    juce::Random random (5);
    // The main thread writes parameters for as long as the audio thread is still processing. The
    // yield keeps it from starving the audio thread on a busy core.
    while (blocksDone.load() < 500)
    {
        for (auto* parameter : plugin->getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        std::this_thread::yield();
    }

    // The join comes before reading clean, so every block's result is counted.
    audioThread.join();
    EXPECT_TRUE (clean.load());
}

TEST_F (PluginHostFixture, StateFromABackgroundThreadWhileProcessing)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    setProcessingMix (*plugin, 0.6f);

    // The snapshot is taken after the mix was set to 0.6. Each restore puts the mix back to that
    // value, which the last check relies on.
    juce::MemoryBlock savedState;
    plugin->getStateInformation (savedState);

    std::atomic<bool> audioDone { false }, clean { true };
    std::atomic<int> restores { 0 };

    std::thread audioThread ([&]
                             {
        juce::Random random (6);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 512);
        for (int block = 0; block < 300; ++block)
        {
            fillWithNoise (buffer, random, 0.5f);
            plugin->processBlock (buffer, midi);
            if (! isCleanOutput (buffer))
                clean = false;
        }
        audioDone = true; });

    // JUCE's VST3 host takes the message-manager lock to set state, so this (the
    // message) thread keeps dispatching while the other two run.
    std::thread stateThread ([&]
                             {
        // The state thread alternates restore and read until the audio thread signals it is done.
        // restores counts the full cycles.
        while (! audioDone.load())
        {
            plugin->setStateInformation (savedState.getData(), (int) savedState.getSize());
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            ++restores;
        } });

    // Dispatching stops after 60 s even if processing has not finished. The audioDone expectation
    // then reports the stall.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! audioDone.load() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    audioThread.join();
    // The state thread may be waiting for the message lock: keep dispatching until it ends.
    std::atomic<bool> stateThreadDone { false };
    // Joining the state thread here on the message thread could wait forever if that thread needs
    // the message lock. A helper thread does the join while this loop keeps dispatching.
    std::thread joiner ([&]
                        { stateThread.join(); stateThreadDone = true; });
    while (! stateThreadDone.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    joiner.join();

    EXPECT_TRUE (audioDone.load()) << "processing did not finish in time";
    EXPECT_TRUE (clean.load());
    // At least one full restore must have overlapped the processing.
    EXPECT_GT (restores.load(), 0);
    EXPECT_NEAR (findParameter (*plugin, "Mix")->getValue(), 0.6f, 1.0e-4f);
}

TEST_F (PluginHostFixture, SilenceAfterLoudNoiseStaysSilent)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    setProcessingMix (*plugin, 1.0f);

    for (const auto rate : sampleRates)
    {
        SCOPED_TRACE (rate);
        // Each rate is prepared without a release in between, with the filter state carried from
        // the previous rate's run.
        plugin->prepareToPlay (rate, 512);
        // The generator is reseeded per rate, so every rate gets the same 50 blocks of full-scale
        // noise.
        juce::Random random (7);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 512);

        for (int block = 0; block < 50; ++block)
        {
            fillWithNoise (buffer, random, 1.0f);
            plugin->processBlock (buffer, midi);
        }

        float loudestTail = 0.0f;
        // The 400 silent blocks are 204 800 samples. Only blocks 200 onward count, which start 102
        // 400 samples later: about 2.3 s at 44.1 kHz and 1.07 s at 96 kHz.
        for (int block = 0; block < 400; ++block)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            ASSERT_TRUE (isCleanOutput (buffer)) << "block " << block;
            if (block >= 200)
                loudestTail = std::max (loudestTail, buffer.getMagnitude (0, 512));
        }
        // A second of silence later the filters have rung out.
        EXPECT_LT (loudestTail, 1.0e-6f);
    }
}
