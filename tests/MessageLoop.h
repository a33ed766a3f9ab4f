// Delivers messages posted to the message thread while a test waits, since the
// test build has no modal loops (MessageManager::runDispatchLoopUntil).
#pragma once

#include <functional>

namespace test_support
{
// Dispatches messages until done() is true or timeoutMs has passed; returns done().
bool dispatchMessagesUntil (const std::function<bool()>& done, int timeoutMs);

// Dispatches every message already posted, without waiting for more.
void dispatchPendingMessages();
} // namespace test_support
