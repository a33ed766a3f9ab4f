// An automatic-reset wake-up for a worker thread whose signal takes no lock, so the
// audio thread may wake the worker: JUCE's WaitableEvent holds a mutex while signalling.
#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <semaphore.h>
#endif

class WorkerWakeEvent
{
public:
    WorkerWakeEvent();
    ~WorkerWakeEvent();

    // Any thread; lock-free where the platform offers a semaphore.
    void signal() noexcept;

    // One waiting thread. Returns true when woken by a signal, false after the time-out.
    // Every signal given before the wait returns is consumed by it.
    bool wait (int timeoutMilliseconds) noexcept;

private:
#if JUCE_LINUX
    sem_t semaphore;
#else
    juce::WaitableEvent event;
#endif

    JUCE_DECLARE_NON_COPYABLE (WorkerWakeEvent)
};
