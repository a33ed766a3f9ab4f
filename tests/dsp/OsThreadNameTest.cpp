// The name the operating system keeps for a thread that names itself through the helper.
#include "dsp/OsThreadName.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

#if JUCE_LINUX
namespace
{
// A fresh thread inherits its creator's name, so a name that was not applied shows.
std::string osNameAfterNaming (const juce::String& threadName)
{
    std::string seen;

    const auto nameAndReadBack = [&]
    {
        platform::setCurrentOsThreadName (threadName);
        char name[16] {};

        if (pthread_getname_np (pthread_self(), name, sizeof (name)) == 0)
            seen = name;
    };

    std::thread thread (nameAndReadBack);
    thread.join();
    return seen;
}
} // namespace

TEST (OsThreadName, LinuxKeepsTheWholeCharactersOfTheFirstFifteenBytes)
{
    struct Case
    {
        const char* threadName; // UTF-8
        const char* expected;
    };

    const Case cases[] = {
        { "NortavelRuvo Pitch Analysis", "NortavelRuvo Pi" },
        { "NortavelRuvo Update Check", "NortavelRuvo Up" },
        { "Sixteen bytes!!!", "Sixteen bytes!!" },
        { "Exactly 15 byte", "Exactly 15 byte" },
        { "Worker", "Worker" },
        // A two-byte character in bytes 14 and 15 fits; one in bytes 15 and 16 does not.
        { "Thirteen byte\xc3\xbc", "Thirteen byte\xc3\xbc" },
        { "Fourteen bytes\xc3\xbc", "Fourteen bytes" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (osNameAfterNaming (juce::String::fromUTF8 (c.threadName)), c.expected) << c.threadName;
}
#endif
