// Plain POSIX sockets with short polls, so every wait notices the server stopping.
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support
{
namespace
{
// Bounds how long any wait runs without looking at the stopping flag, and the longest single sleep
// in pause.
constexpr int pollIntervalMs = 20;

sockaddr_in loopbackAddress (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one it
// chose. Returns the socket, or -1 with portOut untouched when any step fails.
int bindToFreeLoopbackPort (int& portOut)
{
    const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return -1;

    auto address = loopbackAddress (0);
    socklen_t length = sizeof (address);

    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (fd);
        return -1;
    }

    portOut = ntohs (address.sin_port);
    return fd;
}

// True when the socket is ready for the given events; false on a timeout or stop.
bool waitFor (int socket, short events, const std::atomic<bool>& stopping)
{
    while (! stopping.load())
    {
        // Each poll lasts at most pollIntervalMs, so a stop is seen within about that time. A
        // timed-out poll (result 0) or EINTR loops again, and any other error returns false.
        pollfd pfd { socket, events, 0 };
        const auto result = ::poll (&pfd, 1, pollIntervalMs);

        if (result > 0)
            return true;

        if (result < 0 && errno != EINTR)
            return false;
    }

    return false;
}
} // namespace

//==============================================================================
LocalHttpServer::Connection::Connection (int socketToUse, const std::atomic<bool>& serverStopping)
    : socket (socketToUse),
      stopping (serverStopping)
{
}

LocalHttpServer::Connection::~Connection()
{
    ::shutdown (socket, SHUT_RDWR);
    ::close (socket);
}

bool LocalHttpServer::Connection::send (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        // Waiting for POLLOUT first keeps this loop from spinning while the buffer is full, and
        // MSG_DONTWAIT keeps the send itself from blocking past a stop.
        if (! waitFor (socket, POLLOUT, stopping))
            return false;

        // MSG_NOSIGNAL makes a closed peer come back as an error return rather than a SIGPIPE that
        // would end the test process.
        const auto sent = ::send (socket, bytes, numBytes, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (sent < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;

            return false;
        }

        // A partial send advances past the bytes written and waits again for the rest.
        bytes += sent;
        numBytes -= (size_t) sent;
    }

    return true;
}

bool LocalHttpServer::Connection::send (const juce::String& text)
{
    return send (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool LocalHttpServer::Connection::pause (int milliseconds) const
{
    // Sleeps in steps of the shorter of pollIntervalMs and the whole pause, checking stopping
    // between steps.
    const auto endTime = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < endTime)
    {
        if (stopping.load())
            return false;

        juce::Thread::sleep (juce::jmin (pollIntervalMs, milliseconds));
    }

    return ! stopping.load();
}

void LocalHttpServer::Connection::stayQuiet() const
{
    // pause returns false only once stopping is set, so this keeps the socket open in 20 ms steps
    // until the server's destructor begins.
    while (pause (pollIntervalMs))
    {
    }
}

juce::String LocalHttpServer::Connection::readRequestLine()
{
    juce::MemoryBlock head;

    // The head is capped at 16384 bytes, so a client that never sends the blank line ending the
    // head gets an empty result.
    while (head.getSize() < 16384)
    {
        if (! waitFor (socket, POLLIN, stopping))
            return {};

        char buffer[1024];
        const auto received = ::recv (socket, buffer, sizeof (buffer), MSG_DONTWAIT);

        // A return of 0 means the peer closed. EAGAIN after poll reported readiness just retries.
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR))
            return {};

        if (received > 0)
            head.append (buffer, (size_t) received);

        // The whole buffer is searched again after each read, since the blank line may be split
        // across two reads.
        const auto text = head.toString();

        if (text.contains ("\r\n\r\n"))
            return text.upToFirstOccurrenceOf ("\r\n", false, false);
    }

    return {};
}

//==============================================================================
LocalHttpServer::LocalHttpServer (Handler handlerToUse)
    : handler (std::move (handlerToUse))
{
    // If binding or listen fails, no accept thread starts and no request is ever served.
    listener = bindToFreeLoopbackPort (port);

    if (listener >= 0 && ::listen (listener, 16) == 0)
        acceptThread = std::thread ([this]
                                    { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // Setting stopping first makes every waitFor, pause and send in the accept and connection
    // threads give up within one poll interval, so the joins below end.
    stopping = true;

    if (acceptThread.joinable())
        acceptThread.join();

    // No new connection threads can appear once the accept loop has ended.
    for (auto& thread : connectionThreads)
        thread.join();

    // Closed only after the accept loop, the one user of the listener, has been joined.
    if (listener >= 0)
        ::close (listener);
}

juce::String LocalHttpServer::urlFor (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

juce::StringArray LocalHttpServer::getRequestedPaths() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Returns a copy taken under the lock, because connection threads append to the list
    // concurrently.
    return requestedPaths;
}

juce::StringArray LocalHttpServer::getRequestMethods() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return requestMethods;
}

bool LocalHttpServer::waitForRequests (int count, int timeoutMs) const
{
    const auto endTime = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Requests are counted when their request line is parsed, before the handler runs, so this can
    // return true while a response is still being written.
    while (getNumRequests() < count)
    {
        if (juce::Time::getMillisecondCounter() >= endTime)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

bool LocalHttpServer::respond (Connection& connection, int statusCode, const juce::String& body, const juce::String& extraHeaders)
{
    // Content-Length counts UTF-8 bytes, which matches what send writes. The reason phrase is the
    // fixed word Status whatever the code.
    return connection.send ("HTTP/1.1 " + juce::String (statusCode) + " Status\r\n"
                            + "Content-Type: text/plain\r\n"
                            + "Content-Length: " + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n"
                            + extraHeaders
                            + "Connection: close\r\n\r\n"
                            + body);
}

LocalHttpServer::ClosedPort::ClosedPort()
{
    // Linux answers a connection to a bound socket that does not listen with a reset.
    socket = bindToFreeLoopbackPort (port);
}

LocalHttpServer::ClosedPort::~ClosedPort()
{
    if (socket >= 0)
        ::close (socket);
}

void LocalHttpServer::acceptLoop()
{
    // Ends when stopping is set or poll fails. A failed accept is skipped and the loop polls
    // again.
    while (waitFor (listener, POLLIN, stopping))
    {
        const auto socket = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (socket < 0)
            continue;

        // The lock serialises the list with other users of the lock. The destructor walks
        // connectionThreads only after this thread has been joined.
        const std::lock_guard<std::mutex> guard (lock);
        connectionThreads.emplace_back ([this, socket]
                                        { serve (socket); });
    }
}

void LocalHttpServer::serve (int socket)
{
    // The Connection destructor shuts down and closes the socket on every return path, including
    // the early return below.
    Connection connection (socket, stopping);
    // "GET /path HTTP/1.1"
    const auto words = juce::StringArray::fromTokens (connection.readRequestLine(), " ", "");

    // Anything other than three space-separated words, including the empty line returned by a
    // failed read, is dropped without being recorded or handed to the handler.
    if (words.size() != 3)
        return;

    const auto path = words[1];

    {
        // Method and path are appended together, so the two lists stay index-aligned.
        const std::lock_guard<std::mutex> guard (lock);
        requestMethods.add (words[0]);
        requestedPaths.add (path);
    }

    handler (connection, path);
}
} // namespace test_support
