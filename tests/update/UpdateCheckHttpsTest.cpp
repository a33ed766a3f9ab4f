// HTTPS with peer verification: a local TLS server whose self-signed certificate
// is otherwise valid (it names 127.0.0.1) is refused, so no version is read.
// Needs the openssl command (to make the certificate) and python3 (the server).
#include "update/UpdateCheckThread.h"

#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
using Update::UpdateCheckThread;

// Serves "1.0.8" over TLS. Before announcing its port it fetches that version
// itself through a client that trusts the certificate, so a refusal seen by the
// test can only be the client's verification. Every later connection is logged,
// and whether an HTTP request came through it.
constexpr auto tlsServerScript = R"PY(
import os, signal, socket, ssl, sys, threading

folder = sys.argv[1]
signal.alarm(60)  # never outlive a test run that failed to stop it

certificate = os.path.join(folder, "cert.pem")
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, os.path.join(folder, "key.pem"))

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
port = listener.getsockname()[1]

def log(line):
    with open(os.path.join(folder, "events"), "a") as events:
        events.write(line + "\n")

def serve_one(logging):
    connection, _ = listener.accept()
    connection.settimeout(10)
    report = log if logging else (lambda line: None)
    report("connection")
    try:
        tls = context.wrap_socket(connection, server_side=True)
    except (ssl.SSLError, OSError) as error:
        # A TLS client that rejects the certificate says so with an alert.
        report("handshake failed: " + str(getattr(error, "reason", error)))
        return
    with tls:
        report("handshake done")
        request = b""
        while b"\r\n\r\n" not in request:
            try:
                chunk = tls.recv(1024)
            except (ssl.SSLError, OSError):
                chunk = b""
            if not chunk:
                report("closed before a request")
                return
            request += chunk
        report("request")
        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n1.0.8")

control = threading.Thread(target=serve_one, args=(False,))
control.start()
trusting = ssl.create_default_context(cafile=certificate)
with trusting.wrap_socket(socket.create_connection(("127.0.0.1", port)), server_hostname="127.0.0.1") as client:
    client.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    reply = b""
    while True:
        chunk = client.recv(1024)
        if not chunk:
            break
        reply += chunk
control.join()
if not reply.endswith(b"\r\n\r\n1.0.8"):
    sys.exit("control request failed")

with open(os.path.join(folder, "port.tmp"), "w") as portFile:
    portFile.write(str(port))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))

while True:
    serve_one(True)
)PY";

// True only if the process starts, exits within `timeoutMs` and returns exit code 0; a process
// that is still running at the deadline counts as failure.
bool runToCompletion (const juce::StringArray& command, int timeoutMs)
{
    juce::ChildProcess process;
    return process.start (command, 0)
           && process.waitForProcessToFinish (timeoutMs)
           && process.getExitCode() == 0;
}

class LocalTlsServer
{
public:
    // Each step runs only if the previous one succeeded. A failure records `problem` and returns,
    // leaving `port` at 0.
    LocalTlsServer()
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("server.py");

        if (! runToCompletion ({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                 "-keyout", folder.getChildFile ("key.pem").getFullPathName(),
                                 "-out", folder.getChildFile ("cert.pem").getFullPathName() },
                               20000))
        {
            problem = "openssl could not make a certificate";
            return;
        }

        // `||` short-circuits, so python3 is never started if the script could not be written; the
        // script receives the folder as its only argument.
        if (! script.replaceWithText (tlsServerScript)
            || ! process.start (juce::StringArray { "python3", script.getFullPathName(), folder.getFullPathName() }, 0))
        {
            problem = "python3 could not be started";
            return;
        }

        const auto portFile = folder.getChildFile ("port");
        // Polls every 10 ms for up to 20 s, and stops early if python exits, for example when its
        // own control request fails.
        const auto endTime = juce::Time::getMillisecondCounter() + 20000;

        // The script writes `port.tmp` and renames it, so once `port` exists its content is
        // complete.
        while (! portFile.existsAsFile() && process.isRunning() && juce::Time::getMillisecondCounter() < endTime)
            juce::Thread::sleep (10);

        // A missing or non-numeric port file yields 0, which is treated as a startup failure
        // below.
        port = portFile.loadFileAsString().getIntValue();

        if (port == 0)
            problem = "the TLS server did not start";
    }

    ~LocalTlsServer()
    {
        // Kills the server only if it is still running, since the script may already have exited.
        if (process.isRunning())
            process.kill();

        process.waitForProcessToFinish (5000);
        // Removes the certificate, key, script, port file and events log.
        folder.deleteRecursively();
    }

    const juce::String& getProblem() const { return problem; }
    int getPort() const { return port; }
    // Re-reads the log on every call; `trim` drops the final newline so no empty last entry
    // appears.
    juce::StringArray getEvents() const { return juce::StringArray::fromLines (folder.getChildFile ("events").loadFileAsString().trim()); }

private:
    // A fresh, not-yet-existing folder under the temp directory, so parallel or earlier runs
    // cannot share files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("NortavelRuvoTlsTest", "", false);
    juce::ChildProcess process;
    juce::String problem;
    int port = 0;
};

TEST (UpdateCheckHttps, SelfSignedCertificateIsRefused)
{
    LocalTlsServer server;
    ASSERT_TRUE (server.getProblem().isEmpty()) << server.getProblem();

    struct Report
    {
        std::atomic<int> count { 0 };
        // Starts as the opposite of the expected values, so passing checks prove the callback
        // really set `isNewer` and `version`.
        std::atomic<bool> isNewer { true };
        juce::String version { "unset" };
    };

    // Shared and captured by value, so the callback writes to storage that stays alive while it
    // holds a copy.
    auto report = std::make_shared<Report>();

    // The server would answer "1.0.8", which is newer than "1.0.7". A successful fetch would
    // therefore report `isNewer` as true, unlike the expected result.
    UpdateCheckThread check ("https://127.0.0.1:" + juce::String (server.getPort()) + "/ruvo-latest-version",
                             "1.0.7",
                             [report] (bool isNewer, juce::String version)
                             {
                                 report->isNewer = isNewer;
                                 report->version = version;
                                 ++report->count;
                             });

    // Pumps messages for up to 8 s until the callback has run at least once.
    ASSERT_TRUE (test_support::dispatchMessagesUntil ([&] { return report->count > 0; }, 8000));
    ASSERT_TRUE (check.waitForThreadToExit (2000));
    // After the thread exits, any further queued callback is delivered, so the count check below
    // would catch a second report.
    test_support::dispatchPendingMessages();

    EXPECT_EQ (report->count.load(), 1);
    EXPECT_FALSE (report->isNewer.load());
    EXPECT_EQ (report->version, "");

    // The client did speak TLS to the server (a client that verifies after the
    // handshake completes it, one that verifies during it sends an alert), so it
    // was the certificate that stopped it, not a missing HTTPS implementation.
    const auto events = server.getEvents();
    // A handshake failure logs its reason, which contains "ALERT" when the client rejected the
    // certificate with a TLS alert.
    const auto spokeTls = events.contains ("handshake done") || events.joinIntoString ("\n").contains ("ALERT");
    EXPECT_TRUE (spokeTls) << events.joinIntoString (" | ");
    // No "request" entry means the client never sent an HTTP request over the untrusted
    // connection.
    EXPECT_FALSE (events.contains ("request")) << events.joinIntoString (" | ");
}
} // namespace
