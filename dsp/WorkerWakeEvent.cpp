/*
 * Implements the wake event with a POSIX counting semaphore on Linux and with juce::WaitableEvent
 * elsewhere. On Linux, wait sets an absolute deadline on the monotonic clock, waits again when a
 * signal handler interrupts it, and after a successful take drains the count, so several signals
 * produce one wake-up.
 */
#include "dsp/WorkerWakeEvent.h"

#include <cerrno>
#include <ctime>

#if JUCE_LINUX

WorkerWakeEvent::WorkerWakeEvent()
{
    sem_init (&semaphore, 0, 0);
}

WorkerWakeEvent::~WorkerWakeEvent()
{
    sem_destroy (&semaphore);
}

void WorkerWakeEvent::signal() noexcept
{
    // An atomic increment, plus a futex wake only when the worker is waiting.
    sem_post (&semaphore);
}

bool WorkerWakeEvent::wait (int timeoutMilliseconds) noexcept
{
    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMilliseconds / 1000;
    // The nanoseconds are carried into seconds below: 1500 ms on a clock reading 0.6 s past a
    // second gives tv_nsec 1,100,000,000, which becomes one more second and 100,000,000.
    deadline.tv_nsec += (long) (timeoutMilliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    int result;
    do
        result = sem_clockwait (&semaphore, CLOCK_MONOTONIC, &deadline);
    while (result != 0 && errno == EINTR);

    if (result != 0)
        return false;

    // Collapse the signals that piled up meanwhile into this one wake-up.
    while (sem_trywait (&semaphore) == 0)
    {
    }

    return true;
}

#else

WorkerWakeEvent::WorkerWakeEvent() = default;
WorkerWakeEvent::~WorkerWakeEvent() = default;

void WorkerWakeEvent::signal() noexcept
{
    event.signal();
}

bool WorkerWakeEvent::wait (int timeoutMilliseconds) noexcept
{
    return event.wait (timeoutMilliseconds);
}

#endif
