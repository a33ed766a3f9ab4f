// The test server's closed port: refused while held, and no other socket can take it
// meanwhile, so a test that counts on it failing to connect cannot reach something else.
#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
sockaddr_in loopback (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

enum class Attempt
{
    bind,
    connect
};

// The errno of a bind or a connect to 127.0.0.1:port from a new socket; 0 on success.
int errorOf (Attempt attempt, int port)
{
    const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return -1;

    // As a listener would set it: even then a port held by another socket stays taken.
    const int yes = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    const auto address = loopback (port);
    const auto* raw = reinterpret_cast<const sockaddr*> (&address);
    const auto result = attempt == Attempt::connect ? ::connect (fd, raw, sizeof (address))
                                                    : ::bind (fd, raw, sizeof (address));
    const auto error = result == 0 ? 0 : errno;
    ::close (fd);
    return error;
}
} // namespace

TEST (LocalHttpServer, ClosedPortRefusesConnectionsAndStaysTakenWhileHeld)
{
    int port = 0;

    {
        const test_support::LocalHttpServer::ClosedPort closedPort;
        port = closedPort.getPort();
        ASSERT_NE (port, 0);

        EXPECT_EQ (errorOf (Attempt::connect, port), ECONNREFUSED);
        EXPECT_EQ (errorOf (Attempt::bind, port), EADDRINUSE);
    }

    EXPECT_EQ (errorOf (Attempt::bind, port), 0) << "released once the object is gone";
}
