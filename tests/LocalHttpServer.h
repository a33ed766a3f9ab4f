// A small HTTP/1.1 server on 127.0.0.1 for the tests of the update check and its notice: it listens on a
// free port, serves each connection on its own thread and hands every request to
// the test's handler, which decides what (if anything) to send.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace test_support
{
class LocalHttpServer
{
public:
    // One accepted connection. Every blocking call gives up once the server stops.
    class Connection
    {
    public:
        Connection (int socketToUse, const std::atomic<bool>& serverStopping);
        ~Connection();

        // False once the peer has gone or the server is stopping.
        bool send (const void* data, size_t numBytes);
        bool send (const juce::String& text);

        // Sleeps for the given time, or less if the server stops; false if it stopped.
        bool pause (int milliseconds) const;

        // Keeps the connection open without a word until the server stops.
        void stayQuiet() const;

        // Reads up to the end of the request head; its first line, or empty on failure.
        juce::String readRequestLine();

    private:
        int socket;
        const std::atomic<bool>& stopping;
    };

    using Handler = std::function<void (Connection&, const juce::String& path)>;

    explicit LocalHttpServer (Handler handlerToUse);
    ~LocalHttpServer();

    int getPort() const { return port; }
    juce::String urlFor (const juce::String& path) const;

    juce::StringArray getRequestedPaths() const;
    juce::StringArray getRequestMethods() const;
    int getNumRequests() const { return getRequestedPaths().size(); }

    // Waits up to timeoutMs for at least this many requests.
    bool waitForRequests (int count, int timeoutMs) const;

    // Writes a complete response that closes the connection afterwards.
    static bool respond (Connection& connection, int statusCode, const juce::String& body, const juce::String& extraHeaders = {});

    // A port on 127.0.0.1 that refuses connections for as long as this object lives:
    // its socket stays bound without listening, so nothing else can take the port.
    class ClosedPort
    {
    public:
        ClosedPort();
        ~ClosedPort();

        // 0 when no port could be bound.
        int getPort() const { return port; }

    private:
        int socket = -1;
        int port = 0;

        JUCE_DECLARE_NON_COPYABLE (ClosedPort)
    };

private:
    void acceptLoop();
    void serve (int socket);

    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };

    mutable std::mutex lock;
    juce::StringArray requestedPaths, requestMethods;
    std::vector<std::thread> connectionThreads;
    std::thread acceptThread;
};
} // namespace test_support
