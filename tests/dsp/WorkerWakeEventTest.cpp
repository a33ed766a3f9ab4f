// The worker's wake-up: signals from another thread wake it, and they collapse.
#include "dsp/WorkerWakeEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (WorkerWakeEvent, ASignalFromAnotherThreadWakesTheWaiter)
{
    WorkerWakeEvent event;
    std::atomic<bool> woken { false };

    std::thread waiter ([&]
                        { woken = event.wait (60000); });
    event.signal();
    waiter.join(); // would take a minute if the signal were lost

    EXPECT_TRUE (woken.load());
}

TEST (WorkerWakeEvent, SignalsGivenBeforeAWaitCollapseIntoOneWakeUp)
{
    WorkerWakeEvent event;
    for (int i = 0; i < 5; ++i)
        event.signal();

    EXPECT_TRUE (event.wait (1000));
    EXPECT_FALSE (event.wait (1)) << "the five signals woke the worker once";
}

TEST (WorkerWakeEvent, WaitWithoutASignalTimesOut)
{
    WorkerWakeEvent event;
    EXPECT_FALSE (event.wait (0));
    EXPECT_FALSE (event.wait (5));
}
