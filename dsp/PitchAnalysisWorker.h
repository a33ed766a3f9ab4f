// Keeps pitch analysis off the audio thread: the audio thread pushes decimated mono samples
// into a lock-free single-producer/single-consumer FIFO, this thread drains them into a
// PitchTracker and hands the latest pitch and confidence back through atomics.
#pragma once

#include "dsp/PitchAnalysisConfig.h"
#include "dsp/PitchResult.h"
#include "dsp/PitchTracker.h"
#include "dsp/WorkerWakeEvent.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class PitchAnalysisWorker : public juce::Thread
{
public:
    PitchAnalysisWorker();
    ~PitchAnalysisWorker() override;

    // Stops the thread, builds a new tracker and FIFO for the configuration and starts again.
    // Must not overlap pushSamples (the processor calls it from prepareToPlay only).
    void restart (const PitchAnalysisConfig& newConfig);

    // Audio thread only (the single producer): never blocks on the consumer and never
    // allocates. Samples that do not fit are dropped.
    void pushSamples (const float* samples, int numSamples) noexcept;

    // Any thread. Results read 0 from now on until the worker has reset the tracker and
    // discarded every sample pushed before the request.
    void requestReset() noexcept;

    // The latest pitch (Hz, 0 when none) and confidence; both 0 while a reset request is
    // pending. The audio thread reads results through this rather than the atomics below,
    // which a drain that was already under way may still overwrite for a moment.
    PitchResult getLatestResult() const noexcept;

    void run() override;

    // Worker thread only (the single consumer).
    void drainFifo();

    std::atomic<float> latestPitchHz { 0.0f };
    std::atomic<float> latestConfidence { 0.0f };

private:
    bool isResetPending() const noexcept;
    void serveResetRequest();
    void publishLatestResult();

    PitchAnalysisConfig config;
    std::unique_ptr<PitchTracker> tracker;
    std::unique_ptr<juce::AbstractFifo> fifo;
    std::vector<float> fifoBuffer;
    int maxChunkSize = 1;
    WorkerWakeEvent wakeEvent;

    // Requests made and requests served; a request is pending while they differ. Counting
    // (rather than a flag) keeps a request made while another is being served from being lost.
    std::atomic<std::uint32_t> resetRequestCount { 0 };
    std::atomic<std::uint32_t> resetServedCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (PitchAnalysisWorker)
};
