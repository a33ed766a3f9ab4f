// Reads what the operating system calls a running juce::Thread, the name that top, debuggers
// and profilers show.
#pragma once

#include <juce_core/juce_core.h>

#include <pthread.h>

#include <string>
#include <vector>

namespace test_support
{
// Empty when the thread has no handle or its name cannot be read. The thread must be running.
inline std::string osThreadNameOf (const juce::Thread& thread)
{
    const auto id = thread.getThreadId();

    if (id == nullptr)
        return {};

    char name[16] {};

    if (pthread_getname_np (reinterpret_cast<pthread_t> (id), name, sizeof (name)) != 0)
        return {};

    return name;
}

// What the operating system calls every thread of this process, in no particular order.
inline std::vector<std::string> osThreadNamesOfThisProcess()
{
    std::vector<std::string> names;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.push_back (task.getChildFile ("comm").loadFileAsString().trimEnd().toStdString());

    return names;
}

// A thread names itself only once it runs, so this waits up to timeoutMs for the expected
// name; returns the last name read.
inline std::string waitForOsThreadName (const juce::Thread& thread, const std::string& expected, int timeoutMs)
{
    const auto endTime = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        const auto name = osThreadNameOf (thread);

        if (name == expected || juce::Time::getMillisecondCounter() >= endTime)
            return name;

        juce::Thread::sleep (1);
    }
}
} // namespace test_support
