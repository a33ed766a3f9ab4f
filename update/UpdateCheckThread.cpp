// The request runs on its own thread; only the posted result reaches the message thread.
#include "update/UpdateCheckThread.h"

#include "dsp/OsThreadName.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace Update
{
namespace
{
juce::StringArray splitVersion (const juce::String& text)
{
    // Consecutive, leading and trailing dots give empty groups, which are invalid.
    return juce::StringArray::fromTokens (text.trim(), ".", "");
}

bool isDigitGroup (const juce::String& group)
{
    return group.isNotEmpty() && group.containsOnly ("0123456789");
}

// Both are digit strings: without leading zeros the longer one is the larger
// number, and among equal lengths character order is numeric order.
int compareDigitGroups (const juce::String& a, const juce::String& b)
{
    const auto significantA = a.trimCharactersAtStart ("0");
    const auto significantB = b.trimCharactersAtStart ("0");

    if (significantA.length() != significantB.length())
        return significantA.length() < significantB.length() ? -1 : 1;

    return significantA.compare (significantB);
}
} // namespace

bool isValidVersion (const juce::String& text)
{
    const auto groups = splitVersion (text);

    if (groups.size() != 3)
        return false;

    for (const auto& group : groups)
        if (! isDigitGroup (group))
            return false;

    return true;
}

bool isNewerVersion (const juce::String& remote, const juce::String& current)
{
    if (! isValidVersion (remote) || ! isValidVersion (current))
        return false;

    const auto remoteGroups = splitVersion (remote);
    const auto currentGroups = splitVersion (current);

    for (int i = 0; i < 3; ++i)
    {
        const auto order = compareDigitGroups (remoteGroups[i], currentGroups[i]);

        if (order != 0)
            return order > 0;
    }

    return false;
}

//==============================================================================
// Cancels the stream if the request outlives its time limit. A blocked connect or
// read cannot watch the clock itself, so a second thread does.
class UpdateCheckThread::Deadline final : private juce::Thread
{
public:
    Deadline (juce::WebInputStream& streamToCancel, int limitMs)
        : juce::Thread ("NortavelRuvo Deadline")
        , stream (streamToCancel)
        , timeLimitMs (limitMs)
    {
        startThread();
    }

    ~Deadline() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (-1);
    }

    bool hasPassed() const noexcept { return passed.load(); }

private:
    void run() override
    {
        platform::setCurrentOsThreadName (getThreadName());

        if (wait (timeLimitMs) || threadShouldExit())
            return;

        passed = true;
        stream.cancel();
    }

    juce::WebInputStream& stream;
    const int timeLimitMs;
    std::atomic<bool> passed { false };
};

//==============================================================================
UpdateCheckThread::UpdateCheckThread (const juce::String& url,
                                      const juce::String& currentVersionToCompare,
                                      ResultCallback onResultToCall,
                                      int timeLimitMsToUse)
    : juce::Thread ("NortavelRuvo Update Check")
    , stream (juce::URL (url), false)
    , currentVersion (currentVersionToCompare)
    , onResult (std::move (onResultToCall))
    , timeLimitMs (timeLimitMsToUse)
{
    stream.withConnectionTimeout (connectionTimeoutMs)
        .withNumRedirectsToFollow (maxRedirects);

    startThread();
}

UpdateCheckThread::~UpdateCheckThread()
{
    signalThreadShouldExit();

    {
        const juce::ScopedLock lock (streamStateLock);
        stream.cancel();
    }

    stopThread (-1);
}

void UpdateCheckThread::run()
{
    platform::setCurrentOsThreadName (getThreadName());

    const auto body = readTrimmedBody();

    if (threadShouldExit() || onResult == nullptr)
        return;

    const auto isNewer = isNewerVersion (body, currentVersion);

    juce::MessageManager::callAsync ([callback = onResult, isNewer, body]
                                     {
                                         callback (isNewer, body);
                                     });
}

juce::String UpdateCheckThread::readTrimmedBody()
{
    juce::MemoryOutputStream received (maxBodyBytes + 1);
    bool connected = false;
    bool timedOut = false;

    {
        const Deadline deadline (stream, timeLimitMs);
        connected = stream.connect (nullptr);

        if (connected)
        {
            // Small pieces, so a body that never ends is abandoned as soon as it
            // is longer than any version.
            char piece[64];

            while (! threadShouldExit() && ! deadline.hasPassed()
                   && received.getDataSize() <= (size_t) maxBodyBytes)
            {
                const auto numRead = stream.read (piece, (int) sizeof (piece));

                if (numRead <= 0)
                    break;

                received.write (piece, (size_t) numRead);
            }
        }

        timedOut = deadline.hasPassed();
    }

    // The deadline's thread has ended here, and the destructor cancels only under the lock,
    // so no cancel runs while the stream's state is read. Cancelling, timing out or a
    // broken transfer all leave the stream in error; what arrived before that may be a
    // cut-off version.
    const juce::ScopedLock lock (streamStateLock);

    if (threadShouldExit())
        return {};

    const auto complete = connected && stream.isExhausted() && ! stream.isError() && ! timedOut
                          && received.getDataSize() <= (size_t) maxBodyBytes;

    // Closes the connection now rather than when the thread object goes.
    stream.cancel();

    return complete ? received.toString().trim() : juce::String();
}
} // namespace Update
