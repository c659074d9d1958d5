// simboard-relay: serves a TCP port of a program that runs on a board with
// a network namespace of its own (simboard --netns) on the host's loopback
// interface, and nowhere else.
//
//   simboard-relay listen (--port N | --from N --to M) --fd FD [--port-env NAME]
//                         -- COMMAND [ARGS...]
//   simboard-relay forward --fd FD --to PORT
//
// listen (on the host): opens a listening TCP socket on 127.0.0.1, at port
// N or at the first free port from N to M, makes it descriptor FD, puts
// the port number in the environment variable NAME and runs COMMAND in its
// place; the socket goes with it into the board.
//
// forward (inside the board): takes the connections of the listening
// socket FD and joins each, both ways, to 127.0.0.1:PORT of the board's own
// network namespace, until either side closes. A program that listens on
// every interface of that namespace is then reachable only through the
// host's loopback port.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: simboard-relay listen (--port N | --from N --to M) --fd FD [--port-env NAME] -- COMMAND [ARGS...]\n"
    "       simboard-relay forward --fd FD --to PORT\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

bool number(const char *text, long lo, long hi, long *value)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

sockaddr_in loopback(long port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Why binding a port up to `last` was refused: the ports below the first
// unprivileged one need privilege (CAP_NET_BIND_SERVICE); past them the
// refusal is not the port's.
std::string whyRefused(long last)
{
    long first = -1;
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/ip_unprivileged_port_start", "re")) {
        if (std::fscanf(f, "%ld", &first) != 1)
            first = -1;
        std::fclose(f);
    }
    if (first > last)
        return "binding a port below " + std::to_string(first) + " needs privilege";
    return std::strerror(EACCES);
}

int listen_cmd(int argc, char **argv)
{
    long from = -1, to = -1, fd = -1;
    bool one_port = false;
    std::string port_env;
    int i = 0;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--")
            break;
        if (i + 1 >= argc)
            return usage();
        const char *v = argv[++i];
        if (a == "--port" && number(v, 1, 65535, &from)) {
            to = from;
            one_port = true;
        } else if (a == "--from" && number(v, 1, 65535, &from)) {
        } else if (a == "--to" && number(v, 1, 65535, &to)) {
        } else if (a == "--fd" && number(v, 3, 1023, &fd)) {
        } else if (a == "--port-env" && *v != '\0' && std::strchr(v, '=') == nullptr) {
            port_env = v;
        } else {
            return usage();
        }
    }
    if (i + 1 >= argc || from < 0 || to < from || fd < 0)
        return usage();

    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        std::perror("simboard-relay: socket");
        return 1;
    }
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A port another program holds is taken (EADDRINUSE); one this user may
    // not bind (EACCES: below the first unprivileged port, as a rule 1024)
    // is refused. A range goes on past both.
    long port = from;
    long refused = 0;
    for (; port <= to; ++port) {
        sockaddr_in a = loopback(port);
        if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            break;
        if (errno == EACCES) {
            ++refused;
        } else if (errno != EADDRINUSE) {
            std::fprintf(stderr, "simboard-relay: 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
            return 1;
        }
    }
    if (port > to) {
        if (refused == to - from + 1) {
            const std::string which = one_port ? "port " + std::to_string(from)
                                               : "ports " + std::to_string(from) + " to " + std::to_string(to);
            std::fprintf(stderr, "simboard-relay: %s of 127.0.0.1 may not be used by this user: %s\n",
                         which.c_str(), whyRefused(to).c_str());
        } else if (one_port) {
            std::fprintf(stderr, "simboard-relay: port %ld of 127.0.0.1 is taken\n", from);
        } else {
            std::fprintf(stderr, "simboard-relay: no free port of 127.0.0.1 from %ld to %ld\n", from, to);
        }
        return 1;
    }
    if (listen(s, 8) < 0) {
        std::perror("simboard-relay: listen");
        return 1;
    }
    if (s != fd) {
        if (dup2(s, static_cast<int>(fd)) < 0) {
            std::perror("simboard-relay: dup2");
            return 1;
        }
        close(s);
    }
    if (!port_env.empty() && setenv(port_env.c_str(), std::to_string(port).c_str(), 1) != 0) {
        std::perror("simboard-relay: setenv");
        return 1;
    }
    execvp(argv[i + 1], argv + i + 1);
    std::fprintf(stderr, "simboard-relay: cannot run %s: %s\n", argv[i + 1], std::strerror(errno));
    return 127;
}

// Copies one direction until end of input or an error, then passes the
// end on.
void pump(int from, int to)
{
    char buf[16384];
    for (;;) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                shutdown(from, SHUT_RD);
                shutdown(to, SHUT_WR);
                return;
            }
            done += w;
        }
    }
    shutdown(to, SHUT_WR);
}

// The program inside may still be starting: its port is tried for a while.
int connect_inside(long port)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        sockaddr_in a = loopback(port);
        if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return s;
        const int err = errno;
        close(s);
        if (err != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int forward_cmd(int argc, char **argv)
{
    long fd = -1, port = -1;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char *v = argv[++i];
        if (!((a == "--fd" && number(v, 0, 1023, &fd)) || (a == "--to" && number(v, 1, 65535, &port))))
            return usage();
    }
    if (fd < 0 || port < 0)
        return usage();
    std::signal(SIGPIPE, SIG_IGN);
    for (;;) {
        int client = accept4(static_cast<int>(fd), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            std::perror("simboard-relay: accept");
            return 1;
        }
        std::thread([client, port] {
            int inside = connect_inside(port);
            if (inside < 0) {
                std::fprintf(stderr, "simboard-relay: nothing answers on port %ld inside the board\n", port);
                close(client);
                return;
            }
            std::thread back(pump, inside, client);
            pump(client, inside);
            back.join();
            close(inside);
            close(client);
        }).detach();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "listen") == 0)
        return listen_cmd(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "forward") == 0)
        return forward_cmd(argc - 2, argv + 2);
    return usage();
}
