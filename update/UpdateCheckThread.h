// One-shot background check of the vendor's published version: a single HTTPS GET
// whose trimmed body is compared with the running version, the answer posted to
// the message thread.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace Update
{
// Exactly three dot-separated groups of the ASCII digits 0-9 once white space is
// trimmed from both ends; no sign, prefix, suffix or empty group.
bool isValidVersion (const juce::String& text);

// True only when both are valid and remote is greater, group by group. Groups are
// compared as unbounded decimal numbers, so no size of number can wrap.
bool isNewerVersion (const juce::String& remote, const juce::String& current);

class UpdateCheckThread final : public juce::Thread
{
public:
    // Runs on the message thread. latestVersion is the trimmed body, empty when
    // nothing usable could be read.
    using ResultCallback = std::function<void (bool isNewer, juce::String latestVersion)>;

    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int maxRedirects = 5;

    // A version is a few bytes; a longer body is not one and is not read further.
    static constexpr int maxBodyBytes = 256;

    // On Linux the connection time-out only limits connecting and very slow
    // transfers, so a server that keeps trickling would hold the check open; this
    // bounds the whole request. Unwinding after it adds up to about a second.
    static constexpr int defaultTimeLimitMs = 8000;

    // Starts the thread before returning.
    UpdateCheckThread (const juce::String& url,
                       const juce::String& currentVersion,
                       ResultCallback onResult,
                       int timeLimitMs = defaultTimeLimitMs);

    // Cancels the request and waits for the thread; nothing is posted once the
    // thread has seen the exit signal.
    ~UpdateCheckThread() override;

    void run() override;

private:
    class Deadline;

    juce::String readTrimmedBody();

    juce::WebInputStream stream;
    // Held by the destructor's cancel and by the thread's last reads of the stream's state,
    // which the stream itself reads without its own lock.
    juce::CriticalSection streamStateLock;
    juce::String currentVersion;
    ResultCallback onResult;
    const int timeLimitMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCheckThread)
};
} // namespace Update
