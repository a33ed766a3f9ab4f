// JUCE's Linux message loop runs on this internal function; it is not declared in
// any header, but it is what MessageManager::runDispatchLoop calls.
#include "MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace test_support
{
void dispatchPendingMessages()
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

bool dispatchMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto endTime = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        dispatchPendingMessages();

        if (done())
            return true;

        if (juce::Time::getMillisecondCounter() >= endTime)
            return false;

        juce::Thread::sleep (2);
    }
}
} // namespace test_support
