// The update check against servers on 127.0.0.1 started by the tests themselves:
// what it reports, when it gives up, and that destroying it is prompt and silent.
#include "update/UpdateCheckThread.h"

#include "LocalHttpServer.h"
#include "MessageLoop.h"
#include "OsThreadNames.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
using test_support::LocalHttpServer;
using Update::UpdateCheckThread;

constexpr auto currentVersion = "1.0.7";

struct Report
{
    bool isNewer;
    juce::String version;
    bool onMessageThread;
};

// Shared with the callback, so a report arriving after a failed test has nothing to dangle on.
struct ReportLog
{
    std::mutex lock;
    std::vector<Report> reports;

    std::vector<Report> get()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return reports;
    }

    size_t size() { return get().size(); }
};

class UpdateCheckThreadTest : public ::testing::Test
{
protected:
    std::unique_ptr<UpdateCheckThread> startCheck (const juce::String& url,
                                                   int timeLimitMs = UpdateCheckThread::defaultTimeLimitMs)
    {
        auto callback = [log = log] (bool isNewer, juce::String version)
        {
            const auto onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            const std::lock_guard<std::mutex> guard (log->lock);
            log->reports.push_back ({ isNewer, version, onMessageThread });
        };

        return std::make_unique<UpdateCheckThread> (url, currentVersion, callback, timeLimitMs);
    }

    bool waitForFirstReport (int timeoutMs)
    {
        return test_support::dispatchMessagesUntil ([this] { return log->size() > 0; }, timeoutMs);
    }

    // Once the thread has ended, everything it posted is queued: delivering the
    // queue shows whether there was exactly one report.
    void expectSingleReport (UpdateCheckThread& check, int timeoutMs, bool isNewer, const juce::String& version)
    {
        ASSERT_TRUE (waitForFirstReport (timeoutMs)) << "no report";
        ASSERT_TRUE (check.waitForThreadToExit (2000));
        test_support::dispatchPendingMessages();

        const auto reports = log->get();
        ASSERT_EQ (reports.size(), 1u);
        EXPECT_EQ (reports[0].isNewer, isNewer);
        EXPECT_EQ (reports[0].version, version);
        EXPECT_TRUE (reports[0].onMessageThread);
    }

    std::shared_ptr<ReportLog> log = std::make_shared<ReportLog>();
};

//==============================================================================
struct BodyCase
{
    int statusCode;
    juce::String body;
    bool isNewer;
    juce::String reported;
};

juce::String padTo (const juce::String& text, int numBytes)
{
    return text + juce::String::repeatedString (" ", numBytes - (int) text.getNumBytesAsUTF8());
}

TEST_F (UpdateCheckThreadTest, ReportsTheTrimmedBodyAndWhetherItIsNewer)
{
    const auto cap = UpdateCheckThread::maxBodyBytes;

    const std::vector<BodyCase> cases {
        { 200, "1.0.8", true, "1.0.8" },
        { 200, "1.0.7", false, "1.0.7" },
        { 200, "1.0.6", false, "1.0.6" },
        { 200, "0.9.9", false, "0.9.9" },
        { 200, " 1.1.0\r\n", true, "1.1.0" },
        { 200, "1.0.10", true, "1.0.10" },
        { 200, "99999999999.0.0", true, "99999999999.0.0" },
        { 200, "v1.0.8", false, "v1.0.8" },
        { 200, "1.0.8-beta", false, "1.0.8-beta" },
        { 200, "", false, "" },
        // The status code is not looked at: only the body decides.
        { 404, "<html>Not found</html>", false, "<html>Not found</html>" },
        { 404, "1.0.8", true, "1.0.8" },
        // Up to the cap the body is read whole; one byte more and it is no version.
        { 200, padTo ("1.0.8", cap), true, "1.0.8" },
        { 200, padTo ("1.0.8", cap + 1), false, "" },
    };

    LocalHttpServer server ([&cases] (LocalHttpServer::Connection& connection, const juce::String& path)
                            {
                                const auto& c = cases[(size_t) path.getTrailingIntValue()];
                                LocalHttpServer::respond (connection, c.statusCode, c.body);
                            });

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE ("case " + std::to_string (i) + ": \"" + cases[i].body.toStdString() + "\"");
        log = std::make_shared<ReportLog>();

        auto check = startCheck (server.urlFor ("/ruvo-latest-version/" + juce::String ((int) i)));
        expectSingleReport (*check, 5000, cases[i].isNewer, cases[i].reported);
    }

    EXPECT_EQ (server.getNumRequests(), (int) cases.size());
}

TEST_F (UpdateCheckThreadTest, SendsOneGetRequest)
{
    LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                            {
                                LocalHttpServer::respond (connection, 200, "1.0.8");
                            });

    auto check = startCheck (server.urlFor ("/ruvo-latest-version"));
    expectSingleReport (*check, 5000, true, "1.0.8");

    EXPECT_EQ (server.getRequestedPaths(), juce::StringArray ("/ruvo-latest-version"));
    EXPECT_EQ (server.getRequestMethods(), juce::StringArray ("GET"));
}

TEST_F (UpdateCheckThreadTest, ClosedPortReportsNothingNewOnce)
{
    const LocalHttpServer::ClosedPort closedPort;
    ASSERT_NE (closedPort.getPort(), 0);

    auto check = startCheck ("http://127.0.0.1:" + juce::String (closedPort.getPort()) + "/ruvo-latest-version");
    expectSingleReport (*check, 8000, false, "");
}

// With the real time-outs: the connection's low-speed limit ends this one.
TEST_F (UpdateCheckThreadTest, ServerThatNeverAnswersEndsWithinTheLimit)
{
    LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                            {
                                connection.stayQuiet();
                            });

    auto check = startCheck (server.urlFor ("/ruvo-latest-version"));
    expectSingleReport (*check, UpdateCheckThread::defaultTimeLimitMs + 2000, false, "");
}

// Both keep the transfer fast enough that the connection's own low-speed limit
// would not end it for a long time; only the check's time limit does.
TEST_F (UpdateCheckThreadTest, TrickledHeadersEndAtTheTimeLimit)
{
    LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                            {
                                if (! connection.send ("HTTP/1.1 200 OK\r\n"))
                                    return;

                                while (connection.pause (50) && connection.send ("X-Padding: 0123456789abcdef\r\n"))
                                {
                                }
                            });

    auto check = startCheck (server.urlFor ("/ruvo-latest-version"), 1500);
    expectSingleReport (*check, 4000, false, "");
}

TEST_F (UpdateCheckThreadTest, VersionFollowedByATrickleEndsAtTheTimeLimitWithoutAVersion)
{
    LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                            {
                                if (! connection.send ("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n1.0.8"))
                                    return;

                                while (connection.pause (20) && connection.send (" "))
                                {
                                }
                            });

    auto check = startCheck (server.urlFor ("/ruvo-latest-version"), 1500);
    expectSingleReport (*check, 4000, false, "");
}

TEST_F (UpdateCheckThreadTest, EndlessBodyIsAbandonedAfterAFewBytes)
{
    std::atomic<bool> peerClosed { false };
    std::atomic<size_t> bytesSent { 0 };

    LocalHttpServer server ([&] (LocalHttpServer::Connection& connection, const juce::String&)
                            {
                                if (! connection.send ("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n1.0.8"))
                                    return;

                                const juce::String block = juce::String::repeatedString (" ", 4096);

                                while (connection.send (block))
                                    bytesSent += 4096;

                                peerClosed = true;
                            });

    // Well inside the default time limit, so the size cap is what ends it.
    auto check = startCheck (server.urlFor ("/ruvo-latest-version"));
    expectSingleReport (*check, 3000, false, "");

    // Closing the connection is what stops memory from growing in the stream's buffer.
    EXPECT_TRUE (test_support::dispatchMessagesUntil ([&] { return peerClosed.load(); }, 3000));
    EXPECT_LT (bytesSent.load(), (size_t) 64 * 1024 * 1024);
}

TEST_F (UpdateCheckThreadTest, FollowsFiveRedirectsButNotSix)
{
    // "/hop/N" sends the client on to "/hop/N-1"; "/hop/0" has the version.
    LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String& path)
                            {
                                const auto hopsLeft = path.getTrailingIntValue();

                                if (hopsLeft == 0)
                                    LocalHttpServer::respond (connection, 200, "1.0.8");
                                else
                                    LocalHttpServer::respond (connection, 302, "1.0.9",
                                                              "Location: /hop/" + juce::String (hopsLeft - 1) + "\r\n");
                            });

    {
        auto check = startCheck (server.urlFor ("/hop/5"));
        expectSingleReport (*check, 5000, true, "1.0.8");
        EXPECT_EQ (server.getNumRequests(), 6);
    }

    log = std::make_shared<ReportLog>();

    {
        auto check = startCheck (server.urlFor ("/hop/6"));
        expectSingleReport (*check, 5000, false, "");
        EXPECT_EQ (server.getNumRequests(), 6 + 6);
        EXPECT_EQ (server.getRequestedPaths().indexOf ("/hop/0", false, 6), -1);
    }
}

TEST_F (UpdateCheckThreadTest, WhileWaitingTheOsSeesTheFirstFifteenBytesOfItsName)
{
    LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                            {
                                connection.stayQuiet();
                            });

    auto check = startCheck (server.urlFor ("/ruvo-latest-version"));
    ASSERT_TRUE (server.waitForRequests (1, 5000));

    // The request was sent from inside run, so the thread has named itself, and it waits
    // for the answer until it is destroyed or its connection time-out passes.
    EXPECT_EQ (test_support::osThreadNameOf (*check), "NortavelRuvo Up");
    EXPECT_EQ (check->getThreadName(), juce::String ("NortavelRuvo Update Check"));

    // Beside it the thread that watches the request's time limit, under a name of its own
    // within those bytes. It names itself once it runs, which may come after the request.
    const auto countNamed = [] (const std::string& name)
    {
        const auto names = test_support::osThreadNamesOfThisProcess();
        return std::count (names.begin(), names.end(), name);
    };

    test_support::dispatchMessagesUntil ([&]
                                         { return countNamed ("NortavelRuvo De") > 0; },
                                         5000);
    EXPECT_EQ (countNamed ("NortavelRuvo De"), 1);
    EXPECT_EQ (countNamed ("NortavelRuvo Up"), 1);
}

TEST_F (UpdateCheckThreadTest, DestroyingWhileTheRequestHangsIsPromptAndSilent)
{
    LocalHttpServer server ([] (LocalHttpServer::Connection& connection, const juce::String&)
                            {
                                connection.stayQuiet();
                            });

    auto check = startCheck (server.urlFor ("/ruvo-latest-version"));
    ASSERT_TRUE (server.waitForRequests (1, 5000));

    // Off the test thread, so that a destructor that hangs is caught at the limit. The
    // future's destructor would wait for it all the same, so the process ends there
    // instead; _Exit flushes nothing, hence the explicit flush of the report.
    auto destroyed = std::async (std::launch::async, [&check] { check.reset(); });

    if (destroyed.wait_for (std::chrono::milliseconds (2500)) != std::future_status::ready)
    {
        ADD_FAILURE() << "destroying the check during a hanging request did not return";
        std::fflush (stdout);
        std::_Exit (1);
    }

    test_support::dispatchPendingMessages();
    EXPECT_EQ (log->size(), 0u);
}
} // namespace
