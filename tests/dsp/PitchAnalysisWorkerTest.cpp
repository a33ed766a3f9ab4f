// The pitch worker across threads: results of pushed tones within a bounded wait, resets that
// read zero at once and never let an older pitch back, a full FIFO, restart and destruction.
#include "dsp/PitchAnalysisWorker.h"

#include "AllocationCounter.h"
#include "OsThreadNames.h"
#include "PitchTrackerTestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using pitch_test::centsBetween;
using pitch_test::makeProcessorConfig;
using pitch_test::makeSine;

// Generous: the tests also run under ThreadSanitizer, many times slower than a release build.
constexpr auto deadline = 20s;

bool near (float reported, double expected)
{
    return reported > 0.0f && std::abs (centsBetween (reported, expected) + 5.0) <= 50.0;
}

// Polls the condition until it holds or the deadline passes.
bool pollUntil (const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + deadline;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (1ms);
    }

    return true;
}

// Pushes a continuous sine in blocks of `blockSize` from its own thread, at about the real-time
// rate, until destroyed.
class TonePusher
{
public:
    TonePusher (PitchAnalysisWorker& worker, double frequency, double sampleRate, int blockSize)
        : thread (&TonePusher::push, this, std::ref (worker), frequency, sampleRate, blockSize)
    {
    }

    ~TonePusher()
    {
        stop = true;
        thread.join();
    }

private:
    void push (PitchAnalysisWorker& worker, double frequency, double sampleRate, int blockSize)
    {
        const auto tone = makeSine (frequency, sampleRate, (int) sampleRate); // one second, repeated
        const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
        size_t position = 0;

        while (! stop)
        {
            worker.pushSamples (tone.data() + position, blockSize);
            position = (position + (size_t) blockSize) % (tone.size() - (size_t) blockSize);
            std::this_thread::sleep_for (blockDuration);
        }
    }

    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace

TEST (PitchAnalysisWorker, NamedThreadThatIgnoresPushesBeforeItsFirstRestart)
{
    PitchAnalysisWorker worker;
    EXPECT_EQ (worker.getThreadName(), juce::String ("NortavelRuvo Pitch Analysis"));
    EXPECT_FALSE (worker.isThreadRunning());

    const auto tone = makeSine (330.0, 16000.0, 4000);
    worker.pushSamples (tone.data(), 4000);
    worker.requestReset();
    EXPECT_EQ (worker.getLatestResult().frequency, 0.0f);
    EXPECT_EQ (worker.getLatestResult().confidence, 0.0f);
}

TEST (PitchAnalysisWorker, EveryStartedThreadShowsTheOsTheFirstFifteenBytesOfItsName)
{
    PitchAnalysisWorker worker;

    // Each restart runs a new OS thread, which must name itself again.
    for (const auto sampleRate : { 48000.0f, 44100.0f })
    {
        worker.restart (makeProcessorConfig (sampleRate));
        EXPECT_EQ (test_support::waitForOsThreadName (worker, "NortavelRuvo Pi", 20000), "NortavelRuvo Pi");
        EXPECT_EQ (worker.getThreadName(), juce::String ("NortavelRuvo Pitch Analysis"));
    }
}

TEST (PitchAnalysisWorker, TracksASinePushedFromAnotherThread)
{
    PitchAnalysisWorker worker;
    worker.restart (makeProcessorConfig (16000.0f, 256));
    EXPECT_TRUE (worker.isThreadRunning());

    TonePusher pusher (worker, 330.0, 16000.0, 256);
    bool confidenceInRange = true;

    const auto tracked = pollUntil ([&]
                                    {
                                        const auto latest = worker.getLatestResult();
                                        confidenceInRange = confidenceInRange && latest.confidence >= 0.0f && latest.confidence <= 1.0f;
                                        return near (latest.frequency, 330.0); });

    EXPECT_TRUE (tracked);
    EXPECT_TRUE (confidenceInRange);
    EXPECT_GE (worker.getLatestResult().confidence, 0.45f);
}

TEST (PitchAnalysisWorker, ResetReadsZeroAtOnceAndTheOldPitchNeverReturns)
{
    PitchAnalysisWorker worker;
    worker.restart (makeProcessorConfig (48000.0f, 512));

    {
        TonePusher pusher (worker, 330.0, 48000.0, 512);
        ASSERT_TRUE (pollUntil ([&]
                                { return near (worker.getLatestResult().frequency, 330.0); }));
    }

    // Half a second of a tone one semitone up fills the FIFO. Once its pitch shows, the worker
    // is in the middle of draining it, and that is when the reset comes.
    const auto backlog = makeSine (349.23, 48000.0, 23999);
    worker.pushSamples (backlog.data(), 23999);
    ASSERT_TRUE (pollUntil ([&]
                            { return near (worker.getLatestResult().frequency, 349.23); }));

    worker.requestReset();
    EXPECT_EQ (worker.getLatestResult().frequency, 0.0f);
    EXPECT_EQ (worker.getLatestResult().confidence, 0.0f);

    // From here on only a new tone is pushed: every pitch read must be that one.
    const auto newTone = makeSine (523.25, 48000.0, 48000);
    size_t position = 0;
    int oldPitchReadings = 0;

    const auto tracked = pollUntil ([&]
                                    {
                                        worker.pushSamples (newTone.data() + position, 512);
                                        position = (position + 512) % (newTone.size() - 512);

                                        const auto latest = worker.getLatestResult();
                                        oldPitchReadings += (near (latest.frequency, 330.0) || near (latest.frequency, 349.23)) ? 1 : 0;
                                        return near (latest.frequency, 523.25); });

    EXPECT_TRUE (tracked);
    EXPECT_EQ (oldPitchReadings, 0);
}

TEST (PitchAnalysisWorker, AWorkerSlowerThanItsProducerStillServesAReset)
{
    // Frames of 9601 samples (lowest pitch 10 Hz) make the analysis far slower than a producer
    // that pushes without pause, so the FIFO never runs dry: a drain that kept going while
    // samples were ready would never return to serve the request, and the results would read
    // 0 for ever. Any frame analysed after the reset shows a confidence above 0 again.
    auto config = makeProcessorConfig (48000.0f, 512);
    config.minFrequency = 10.0f;
    PitchAnalysisWorker worker;
    worker.restart (config);

    std::atomic<bool> stop { false };
    std::thread producer ([&]
                          {
                              const auto tone = makeSine (330.0, 48000.0, 48000);

                              for (size_t position = 0; ! stop; position = (position + 512) % (tone.size() - 512))
                                  worker.pushSamples (tone.data() + position, 512); });

    EXPECT_TRUE (pollUntil ([&]
                            { return worker.getLatestResult().confidence > 0.0f; }));

    worker.requestReset();
    EXPECT_EQ (worker.getLatestResult().confidence, 0.0f);
    EXPECT_TRUE (pollUntil ([&]
                            { return worker.getLatestResult().confidence > 0.0f; }));

    stop = true;
    producer.join();
}

TEST (PitchAnalysisWorker, AFullFifoDropsTheRestOfAPush)
{
    // 8 kHz: the FIFO holds 4096 - 1 samples and the worker reads 4 x 256 at a time. With the
    // thread stopped, the FIFO is filled with 3095 samples of one tone and the first 1000 of a
    // 3000-sample push of another; a further push finds no room at all.
    const auto config = makeProcessorConfig (8000.0f, 256);
    PitchAnalysisWorker worker;
    worker.restart (config);
    worker.stopThread (-1);

    const auto first = makeSine (210.0, 8000.0, 3095);
    const auto second = makeSine (520.0, 8000.0, 3000);
    const auto dropped = makeSine (210.0, 8000.0, 500);

    worker.pushSamples (first.data(), 3095);
    worker.pushSamples (nullptr, 100);
    worker.pushSamples (first.data(), 0);
    worker.pushSamples (first.data(), -5);
    worker.pushSamples (second.data(), 3000);
    worker.pushSamples (dropped.data(), 500);

    // What the worker should end on: a tracker fed exactly the kept samples, in the runs the
    // worker reads them (1024, 1024, 1024, 1023).
    std::vector<float> kept (first);
    kept.insert (kept.end(), second.begin(), second.begin() + 1000);
    PitchTracker reference (config);

    for (size_t start = 0; start < kept.size(); start += 1024)
        reference.processSamples (kept.data() + start, (int) std::min<size_t> (1024, kept.size() - start));

    const auto expected = reference.getLatestResult();
    ASSERT_GT (expected.confidence, 0.0f);

    worker.startThread();
    EXPECT_TRUE (pollUntil ([&]
                            {
                                const auto latest = worker.getLatestResult();
                                return latest.frequency == expected.frequency && latest.confidence == expected.confidence; }))
        << "expected " << expected.frequency << " Hz at " << expected.confidence;
}

TEST (PitchAnalysisWorker, AReadThatWrapsRoundTheFifoFeedsBothPiecesInOrder)
{
    // 8 kHz: a FIFO of 4096 samples read 1024 at a time. A first push of 3000 samples is read
    // as 1024, 1024 and 952 and leaves both positions at 3000; a second push of 2048 then comes
    // as 1024 (up to 4024) and one read that wraps: 72 samples to the end of the storage and
    // 952 from index 0, the newest. Each push goes in whole, so the worker takes it in one
    // pass. A gliding tone makes the result tell which samples the last frames saw: a tracker
    // fed exactly these runs must end on the worker's result.
    const auto config = makeProcessorConfig (8000.0f, 256);
    const auto glide = pitch_test::makeTone (
        pitch_test::Waveform::sine, [] (double seconds)
        { return 150.0 + 400.0 * seconds; },
        8000.0,
        5048,
        0.5);

    struct Push
    {
        int start, length;
        std::vector<int> runs;
    };

    const Push pushes[] = { { 0, 3000, { 1024, 1024, 952 } }, { 3000, 2048, { 1024, 72, 952 } } };

    PitchAnalysisWorker worker;
    worker.restart (config);
    PitchTracker reference (config);

    for (const auto& push : pushes)
    {
        SCOPED_TRACE (push.start);
        auto position = (size_t) push.start;

        for (const auto run : push.runs)
        {
            reference.processSamples (glide.data() + position, run);
            position += (size_t) run;
        }

        const auto expected = reference.getLatestResult();
        ASSERT_GT (expected.frequency, 0.0f);

        worker.pushSamples (glide.data() + push.start, push.length);
        EXPECT_TRUE (pollUntil ([&]
                                {
                                    const auto latest = worker.getLatestResult();
                                    return latest.frequency == expected.frequency && latest.confidence == expected.confidence; }))
            << "expected " << expected.frequency << " Hz at " << expected.confidence << ", got "
            << worker.getLatestResult().frequency << " Hz at " << worker.getLatestResult().confidence;
    }
}

TEST (PitchAnalysisWorker, RestartWithANewConfigurationDropsTheOldTrackerAndSamples)
{
    PitchAnalysisWorker worker;
    worker.restart (makeProcessorConfig (16000.0f, 256));

    {
        TonePusher pusher (worker, 330.0, 16000.0, 256);
        ASSERT_TRUE (pollUntil ([&]
                                { return near (worker.getLatestResult().frequency, 330.0); }));
    }

    // Leftover samples of the old rate would read as 1.5 x 330 Hz at the new one.
    const auto leftover = makeSine (330.0, 16000.0, 4000);
    worker.pushSamples (leftover.data(), 4000);
    worker.restart (makeProcessorConfig (24000.0f, 384));

    EXPECT_EQ (worker.getLatestResult().frequency, 0.0f);
    EXPECT_EQ (worker.getLatestResult().confidence, 0.0f);
    EXPECT_EQ (worker.latestPitchHz.load(), 0.0f);

    int staleReadings = 0;
    const auto newTone = makeSine (196.0, 24000.0, 24000);
    size_t position = 0;

    const auto tracked = pollUntil ([&]
                                    {
                                        worker.pushSamples (newTone.data() + position, 384);
                                        position = (position + 384) % (newTone.size() - 384);

                                        const auto latest = worker.getLatestResult();
                                        staleReadings += (near (latest.frequency, 330.0) || near (latest.frequency, 495.0)) ? 1 : 0;
                                        return near (latest.frequency, 196.0); });

    EXPECT_TRUE (tracked);
    EXPECT_EQ (staleReadings, 0);
}

TEST (PitchAnalysisWorker, DestructionWithSamplesPendingReturns)
{
    for (int round = 0; round < 3; ++round)
    {
        auto worker = std::make_unique<PitchAnalysisWorker>();
        worker->restart (makeProcessorConfig (48000.0f, 512));

        const auto tone = makeSine (330.0, 48000.0, 23999);
        worker->pushSamples (tone.data(), 23999);
        worker.reset();
    }

    // Never started at all.
    auto idle = std::make_unique<PitchAnalysisWorker>();
    idle.reset();
}

TEST (PitchAnalysisWorker, PushingAndReadingAllocateNothing)
{
    PitchAnalysisWorker worker;
    worker.restart (makeProcessorConfig (48000.0f, 512));
    const auto tone = makeSine (330.0, 48000.0, 512);

    std::size_t allocations = 0;
    auto resultsInRange = true;
    PitchResult afterReset { -1.0f, -1.0f };

    {
        testing_support::ScopedAllocationCounter counter;

        for (int block = 0; block < 100; ++block)
        {
            worker.pushSamples (tone.data(), 512);
            const auto latest = worker.getLatestResult();
            resultsInRange = resultsInRange && latest.frequency >= 0.0f && latest.confidence >= 0.0f && latest.confidence <= 1.0f;
        }

        worker.requestReset();
        afterReset = worker.getLatestResult();
        allocations = counter.getCount();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (resultsInRange);
    EXPECT_EQ (afterReset.frequency, 0.0f);
    EXPECT_EQ (afterReset.confidence, 0.0f);
}
