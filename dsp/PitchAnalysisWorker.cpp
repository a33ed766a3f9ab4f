#include "dsp/PitchAnalysisWorker.h"

#include "dsp/OsThreadName.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int minFifoCapacity = 4096;
// Half a second at 8 MHz; keeps absurd rates from asking for absurd buffers.
constexpr int maxFifoCapacity = 1 << 22;
constexpr int wakeIntervalMs = 10;

int fifoCapacityFor (float sampleRate)
{
    const auto halfSecond = std::ceil ((double) sampleRate * 0.5);

    if (! (halfSecond > (double) minFifoCapacity))
        return minFifoCapacity;

    return (int) std::min (halfSecond, (double) maxFifoCapacity);
}
} // namespace

PitchAnalysisWorker::PitchAnalysisWorker()
    : juce::Thread ("NortavelRuvo Pitch Analysis")
{
}

PitchAnalysisWorker::~PitchAnalysisWorker()
{
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread (-1);
}

void PitchAnalysisWorker::restart (const PitchAnalysisConfig& newConfig)
{
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread (-1);

    config = newConfig;
    tracker = std::make_unique<PitchTracker> (config);

    const auto capacity = fifoCapacityFor (config.sampleRate);
    fifo = std::make_unique<juce::AbstractFifo> (capacity);
    fifoBuffer.assign ((size_t) capacity, 0.0f);
    maxChunkSize = (int) std::clamp<std::int64_t> (4 * (std::int64_t) config.blockSize, 1, capacity);

    latestPitchHz = 0.0f;
    latestConfidence = 0.0f;
    resetServedCount = resetRequestCount.load();

    startThread();
}

void PitchAnalysisWorker::pushSamples (const float* samples, int numSamples) noexcept
{
    if (fifo == nullptr || samples == nullptr || numSamples <= 0)
        return;

    const auto numToWrite = std::min (fifo->getFreeSpace(), numSamples);

    if (numToWrite <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo->prepareToWrite (numToWrite, start1, size1, start2, size2);

    std::copy (samples, samples + size1, fifoBuffer.begin() + start1);
    std::copy (samples + size1, samples + size1 + size2, fifoBuffer.begin() + start2);
    fifo->finishedWrite (size1 + size2);

    wakeEvent.signal();
}

void PitchAnalysisWorker::requestReset() noexcept
{
    resetRequestCount.fetch_add (1, std::memory_order_acq_rel);
    latestPitchHz.store (0.0f);
    latestConfidence.store (0.0f);
}

PitchResult PitchAnalysisWorker::getLatestResult() const noexcept
{
    // Equal counts mean every request this thread has made was served; the worker stored the
    // zeros and reset the tracker before it published the served count, so nothing older
    // than the reset can be read after it.
    const auto requested = resetRequestCount.load (std::memory_order_acquire);
    const auto served = resetServedCount.load (std::memory_order_acquire);

    if (requested != served)
        return {};

    const auto pitch = latestPitchHz.load (std::memory_order_acquire);
    const auto confidence = latestConfidence.load (std::memory_order_acquire);
    return { pitch, confidence };
}

void PitchAnalysisWorker::run()
{
    platform::setCurrentOsThreadName (getThreadName());

    while (! threadShouldExit())
    {
        wakeEvent.wait (wakeIntervalMs);
        serveResetRequest();
        drainFifo();
    }
}

bool PitchAnalysisWorker::isResetPending() const noexcept
{
    return resetRequestCount.load (std::memory_order_acquire) != resetServedCount.load (std::memory_order_relaxed);
}

void PitchAnalysisWorker::serveResetRequest()
{
    const auto requested = resetRequestCount.load (std::memory_order_acquire);

    if (requested == resetServedCount.load (std::memory_order_relaxed))
        return;

    // Discarded from the consumer's side only, by reading past everything ready now: moving
    // the write position as well would race a push in progress. Every sample pushed before
    // the request is among them.
    if (fifo != nullptr)
        fifo->finishedRead (fifo->getNumReady());

    if (tracker != nullptr)
        tracker->reset();

    latestConfidence.store (0.0f, std::memory_order_release);
    latestPitchHz.store (0.0f, std::memory_order_release);
    resetServedCount.store (requested, std::memory_order_release);
}

void PitchAnalysisWorker::publishLatestResult()
{
    // A request that arrived during this drain is served before anything is published again.
    if (isResetPending())
        return;

    const auto latest = tracker->getLatestResult();
    latestConfidence.store (latest.confidence, std::memory_order_release);
    latestPitchHz.store (latest.frequency, std::memory_order_release);
}

void PitchAnalysisWorker::drainFifo()
{
    if (fifo == nullptr || tracker == nullptr)
        return;

    // One pass takes only what was ready when it began and stops at a reset request, so a
    // producer that outpaces the analysis cannot keep the worker from serving it.
    auto remaining = fifo->getNumReady();

    while (remaining > 0 && ! threadShouldExit() && ! isResetPending())
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo->prepareToRead (std::min (maxChunkSize, remaining), start1, size1, start2, size2);

        if (size1 + size2 <= 0)
            break;

        if (size1 > 0)
        {
            tracker->processSamples (fifoBuffer.data() + start1, size1);
            publishLatestResult();
        }

        if (size2 > 0)
        {
            tracker->processSamples (fifoBuffer.data() + start2, size2);
            publishLatestResult();
        }

        fifo->finishedRead (size1 + size2);
        remaining -= size1 + size2;
    }
}
