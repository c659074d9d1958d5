// The daemon's request server in-process on the board, against real Unix
// sockets: a client on descriptor 0, and receives and sends that fail for a
// moment. The server's receive and send are linked with --wrap, so that a
// case can make the next one fail with the error a signal or an empty
// socket gives.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "api.h"
#include "board.h"
#include "config.h"
#include "kvpowerd_api.h"

extern "C" ssize_t __real_recv(int, void *, size_t, int);
extern "C" ssize_t __real_send(int, const void *, size_t, int);

namespace {

// The error the server's next receive or send fails with (0: none), and how
// many failed so.
int g_recv_error = 0;
int g_send_error = 0;
int g_recv_failures = 0;
int g_send_failures = 0;

}  // namespace

extern "C" ssize_t __wrap_recv(int fd, void *buf, size_t n, int flags)
{
    if (g_recv_error != 0) {
        errno = g_recv_error;
        g_recv_error = 0;
        ++g_recv_failures;
        return -1;
    }
    return __real_recv(fd, buf, n, flags);
}

extern "C" ssize_t __wrap_send(int fd, const void *buf, size_t n, int flags)
{
    if (g_send_error != 0) {
        errno = g_send_error;
        g_send_error = 0;
        ++g_send_failures;
        return -1;
    }
    return __real_send(fd, buf, n, flags);
}

namespace {

using Clock = std::chrono::steady_clock;

kvpowerd_msg_t version_request()
{
    kvpowerd_msg_t m;
    memset(&m, 0, sizeof m);
    m.command = KVPOWERD_CMD_GET_API_VERSION;
    return m;
}

// The clients talk with read and write: recv and send are the server's.
class KvpowerdServer : public testing::Test {
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        memset(&config_, 0, sizeof config_);
        g_recv_error = g_send_error = 0;
        g_recv_failures = g_send_failures = 0;
        ASSERT_EQ(InitializeApi(), 0);
    }
    void TearDown() override { ReleaseApi(); }

    // A client socket, not yet connected.
    static int new_client() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

    // Connects the client and lets the server take the connection.
    void connect_client(int fd)
    {
        sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, KVPOWERD_API_SOCKET);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << strerror(errno);
        CheckApi(&config_, static_cast<unsigned>(simboard::wait_limit_ms()));
    }

    // Sends the request and serves the socket until a whole record reaches
    // the client: "API_VERSION 4", "(closed)" when the server closed the
    // connection instead, "(nothing)" at the limit.
    std::string ask(int fd)
    {
        kvpowerd_msg_t request = version_request();
        if (write(fd, &request, sizeof request) != static_cast<ssize_t>(sizeof request))
            return "(write failed)";
        return answer(fd);
    }

    std::string answer(int fd)
    {
        const auto limit = Clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
        while (Clock::now() < limit) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                kvpowerd_msg_t m;
                ssize_t n = read(fd, &m, sizeof m);
                if (n <= 0)
                    return "(closed)";
                if (n != static_cast<ssize_t>(sizeof m))
                    return "(a piece of a record)";
                if (m.command != KVPOWERD_CMD_API_VERSION)
                    return "command " + std::to_string(m.command);
                return "API_VERSION " + std::to_string(m.data.apiVersion);
            }
            CheckApi(&config_, 50);
        }
        return "(nothing)";
    }

    AppConfig_t config_;
};

TEST_F(KvpowerdServer, ClientOnDescriptorZeroIsServedAndClosedAtTheEnd)
{
    // With standard input closed, the server's next accept gives 0.
    int saved_input = dup(0);
    ASSERT_GE(saved_input, 0);
    int first = new_client();
    ASSERT_GE(first, 0);
    close(0);
    connect_client(first);
    struct stat st;
    ASSERT_EQ(fstat(0, &st), 0) << "the connection was not accepted";
    ASSERT_TRUE(S_ISSOCK(st.st_mode)) << "descriptor 0 is not the accepted connection";

    EXPECT_EQ(ask(first), "API_VERSION 4");
    // A second client takes another slot; both are served.
    int second = new_client();
    connect_client(second);
    EXPECT_EQ(ask(second), "API_VERSION 4");
    EXPECT_EQ(ask(first), "API_VERSION 4");

    // Releasing the server closes descriptor 0 with the other clients.
    ReleaseApi();
    EXPECT_EQ(answer(first), "(closed)");
    EXPECT_EQ(answer(second), "(closed)");
    EXPECT_EQ(dup2(saved_input, 0), 0);
    close(saved_input);
    close(first);
    close(second);
}

TEST_F(KvpowerdServer, ReceiveThatFindsNothingOrIsInterruptedKeepsTheClient)
{
    for (int error : {EAGAIN, EINTR}) {
        SCOPED_TRACE(strerror(error));
        int fd = new_client();
        connect_client(fd);
        g_recv_failures = 0;
        g_recv_error = error;
        EXPECT_EQ(ask(fd), "API_VERSION 4");
        EXPECT_EQ(g_recv_failures, 1);
        // Still a client.
        EXPECT_EQ(ask(fd), "API_VERSION 4");
        close(fd);
    }
}

TEST_F(KvpowerdServer, SendInterruptedBySignalIsRetried)
{
    int fd = new_client();
    connect_client(fd);
    g_send_error = EINTR;
    EXPECT_EQ(ask(fd), "API_VERSION 4");
    EXPECT_EQ(g_send_failures, 1);
    EXPECT_EQ(ask(fd), "API_VERSION 4");
    close(fd);
}

}  // namespace
