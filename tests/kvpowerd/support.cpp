/*
 * Drives the daemon from outside over its Unix socket and plays the hardware around it through
 * files in the board's folder. Requests are built as zeroed messages of fixed size and sent by a
 * Client; what comes back is turned by describe into one line of text that tests can compare.
 * Client::sync finds the end of the replies by asking for the API version last, which relies on
 * the daemon answering in order. Effects on the board are read from its log, where inotify wakes
 * the waiting test.
 */
#include "support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvtest {

namespace {

using Clock = std::chrono::steady_clock;

// Indexed by the command number on the wire, so the order is fixed: 0 is GET_TIMEOUT, 2 is
// TIMEOUT, 21 is ERROR.
const char *const kCommands[] = {
    "GET_TIMEOUT", "SET_TIMEOUT",  "TIMEOUT",     "GET_DEVICE",           "SET_DEVICE",
    "DEVICE",      "GET_DEVICELIST", "DEVICELIST", "GET_MODE",            "SET_MODE",
    "MODE",        "MODE_CHANGE",  "REBOOT",      "HALT",                 "GET_PROPAGATION_TIME",
    "SET_PROPAGATION_TIME", "PROPAGATION_TIME", "MODE_PROPAGATE", "RETARD_MODE", "GET_API_VERSION",
    "API_VERSION", "ERROR"};
const char *const kModes[] = {"on", "low-power", "sleep", "off", "silent-on"};
const char *const kErrors[] = {"unknown-command", "not-a-client-command", "already-set", "not-supported",
                               "no-device"};

// Numbers past the table come out as digits, so 22 gives "22" and an unexpected message can still
// be read in a failure. The bound must grow with the table.
std::string command_name(uint32_t c) { return c < 22 ? kCommands[c] : std::to_string(c); }
std::string mode_name(uint32_t m) { return m < 5 ? kModes[m] : std::to_string(m); }

std::string name_of(const char *bytes)
{
    // A name that fills the whole field has no terminating zero, so the search must stop at the
    // field's size.
    size_t n = strnlen(bytes, KVPOWERD_NAME_SIZE);
    return std::string(bytes, n);
}

// A sockaddr for the path; a path too long for one goes through the
// folder's descriptor.
struct Address {
    // On Linux sun_path holds 108 bytes. A longer path is reached through its open folder: with
    // descriptor 7, a long ".../run/kvpowerd_api" becomes "/proc/self/fd/7/kvpowerd_api".
    explicit Address(const std::string &path)
    {
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        std::string p = path;
        // Equal length counts as too long, because the terminating zero needs a byte as well.
        if (p.size() >= sizeof addr.sun_path) {
            size_t slash = p.rfind('/');
            dir = open(p.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            p = "/proc/self/fd/" + std::to_string(dir) + p.substr(slash);
        }
        // Copies at most one byte less than the field, whose last byte is still zero from the
        // memset.
        strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
    }
    // The folder must stay open until connect or bind has resolved the path, so the Address has to
    // outlive that call.
    ~Address()
    {
        if (dir >= 0)
            ::close(dir);
    }
    sockaddr *get() { return reinterpret_cast<sockaddr *>(&addr); }
    sockaddr_un addr;
    int dir = -1;
};

// A file that can't be opened reads as an empty string, which move_rtc uses to tell that no clock
// is set yet.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for a change in the folder, at most the time given.
void wait_change(const std::string &dir, int limit_ms)
{
    // A change made before the watch is in place goes unseen, so callers must look again after the
    // limit and not take silence for no change.
    int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(in, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE);
    pollfd p = {in, POLLIN, 0};
    poll(&p, 1, limit_ms);
    ::close(in);
}

}  // namespace

std::string program(const char *name)
{
    const std::string n = name;
    if (n == "KVPOWERD")
        return KVPOWERD_PROGRAM;
    if (n == "PWRAPIPROBE")
        return PWRAPIPROBE_PROGRAM;
    if (n == "PWRLISTER")
        return PWRLISTER_PROGRAM;
    throw std::invalid_argument("no program " + n);
}

int connect_path(const std::string &path)
{
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Address a(path);
    if (connect(s, a.get(), sizeof a.addr) != 0) {
        // Closing the socket may change errno, and the Client's constructor chooses its waiting
        // time by it.
        int e = errno;
        ::close(s);
        errno = e;
        return -1;
    }
    return s;
}

int listen_path(const std::string &path)
{
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket file left from an earlier listener would make bind fail with "address in use".
    unlink(path.c_str());
    Address a(path);
    if (bind(s, a.get(), sizeof a.addr) != 0 || listen(s, 10) != 0) {
        int e = errno;
        ::close(s);
        errno = e;
        return -1;
    }
    return s;
}

kvpowerd_msg_t request(uint32_t command)
{
    kvpowerd_msg_t m;
    // Clears the whole message, so fields that a command does not use go out as zeros and not as
    // leftovers of the stack.
    memset(&m, 0, sizeof m);
    m.command = command;
    return m;
}

kvpowerd_msg_t timeout_request(uint32_t command, uint32_t mode, uint32_t seconds)
{
    kvpowerd_msg_t m = request(command);
    m.data.timeout.mode = mode;
    m.data.timeout.timeout = seconds;
    return m;
}

kvpowerd_msg_t device_request(uint32_t command, const std::string &name, uint32_t state)
{
    kvpowerd_msg_t m = request(command);
    // A name as long as the field or longer is sent without a terminating zero, and what does not
    // fit is cut off.
    memcpy(m.data.device.name, name.data(), std::min(name.size(), sizeof m.data.device.name));
    m.data.device.state = state;
    return m;
}

kvpowerd_msg_t mode_request(uint32_t command, uint32_t mode)
{
    kvpowerd_msg_t m = request(command);
    m.data.power.mode = mode;
    return m;
}

// Adds to the command's name only the fields that belong to it: mode 1 with 600 seconds gives
// "TIMEOUT low-power 600". Commands without a case, such as the requests, give their name alone.
std::string describe(const kvpowerd_msg_t &m)
{
    std::ostringstream s;
    s << command_name(m.command);
    switch (m.command) {
    case KVPOWERD_CMD_TIMEOUT:
    case KVPOWERD_CMD_PROPAGATION_TIME:
    case KVPOWERD_CMD_MODE_PROPAGATE:
        s << " " << mode_name(m.data.timeout.mode) << " " << m.data.timeout.timeout;
        break;
    case KVPOWERD_CMD_DEVICE:
        s << " " << name_of(m.data.device.name) << " "
          << (m.data.device.state == 0 ? "off" : m.data.device.state == 1 ? "on" : std::to_string(m.data.device.state));
        break;
    case KVPOWERD_CMD_DEVICELIST:
        s << " " << name_of(m.data.list.name) << " " << m.data.list.sequence << " " << m.data.list.end;
        break;
    case KVPOWERD_CMD_MODE:
    case KVPOWERD_CMD_MODE_CHANGE:
        s << " " << mode_name(m.data.power.mode);
        break;
    case KVPOWERD_CMD_API_VERSION:
        s << " " << m.data.apiVersion;
        break;
    case KVPOWERD_CMD_ERROR:
        // Names the command complained about and then the reason: command 9 with error type 2
        // gives "ERROR SET_MODE already-set".
        s << " " << command_name(m.data.error.command) << " "
          << (m.data.error.errorType < 5 ? kErrors[m.data.error.errorType] : std::to_string(m.data.error.errorType));
        break;
    default:
        break;
    }
    return s.str();
}

// ---------------------------------------------------------------- Client

Client::Client(const simboard::Board &board)
{
    const std::string path = board.host("/run/kvpowerd_api");
    auto deadline = Clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
    // Retries because the daemon may still be starting. If time runs out, fd_ stays -1 and no
    // error is raised here; the first send then fails and sync reports "(closed)".
    while (Clock::now() < deadline) {
        fd_ = connect_path(path);
        if (fd_ >= 0)
            return;
        // Not there yet, or bound but not yet listening.
        wait_change(board.host("/run"), errno == ECONNREFUSED ? 10 : 200);
    }
}

Client::~Client() { close(); }

void Client::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second close harmless, since the destructor closes again after an explicit call.
    fd_ = -1;
}

bool Client::send(const kvpowerd_msg_t &m) { return send_bytes(&m, sizeof m); }

bool Client::send_bytes(const void *bytes, size_t n)
{
    // MSG_NOSIGNAL turns a connection closed by the daemon into a false result; without it SIGPIPE
    // would end the test program.
    return ::send(fd_, bytes, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

// Collects exactly one message, since a stream socket may deliver it in pieces. The limit holds
// for the whole message and not for each piece.
bool Client::receive(kvpowerd_msg_t *m, int limit_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    size_t have = 0;
    char *bytes = reinterpret_cast<char *>(m);
    while (have < sizeof *m) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd p = {fd_, POLLIN, 0};
        // The check for zero or less must come first, because poll takes a negative time as "wait
        // forever".
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return false;
        ssize_t r = recv(fd_, bytes + have, sizeof *m - have, 0);
        if (r <= 0)
            return false;
        have += static_cast<size_t>(r);
    }
    return true;
}

// Returns whatever arrived before the answer to its own version request, which is itself left out.
// An empty list therefore means that the daemon had sent nothing else.
std::vector<std::string> Client::sync()
{
    std::vector<std::string> before;
    if (!send(request(KVPOWERD_CMD_GET_API_VERSION))) {
        before.push_back("(closed)");
        return before;
    }
    kvpowerd_msg_t m;
    for (;;) {
        if (!receive(&m)) {
            // Stands for a timeout as well as for a closed connection, as receive does not tell
            // them apart.
            before.push_back("(closed)");
            return before;
        }
        if (m.command == KVPOWERD_CMD_API_VERSION)
            return before;
        before.push_back(describe(m));
    }
}

std::vector<std::string> Client::exchange(const kvpowerd_msg_t &m)
{
    if (!send(m))
        return {"(closed)"};
    return sync();
}

bool Client::closed_by_daemon(int limit_ms)
{
    // Messages still under way are read and dropped, for the end of the stream shows only after
    // them. Each poll may take a second, so the limit can be overrun by about that much.
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    char buf[256];
    while (Clock::now() < deadline) {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        ssize_t r = recv(fd_, buf, sizeof buf, 0);
        // Zero is an orderly end and a negative result an error such as a reset; both count as
        // closed.
        if (r <= 0)
            return true;
    }
    return false;
}

// Drops the messages that do not match, so a test waiting for two of them must ask in the order in
// which they arrive.
bool Client::wait_for(const std::string &description, int limit_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    kvpowerd_msg_t m;
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || !receive(&m, left))
            return false;
        if (describe(m) == description)
            return true;
    }
}

// ---------------------------------------------------------------- the daemon

std::unique_ptr<simboard::Process> start_daemon(const simboard::Board &board, const std::vector<std::string> &args)
{
    simboard::RunOptions o;
    o.pidns = true;  // it can never signal, reboot or halt anything of the host
    std::vector<std::string> argv = {program("KVPOWERD")};
    argv.insert(argv.end(), args.begin(), args.end());
    return board.spawn(argv, o);
}

int stop_daemon(simboard::Process &daemon)
{
    daemon.signal(SIGTERM);
    return daemon.wait();
}

// ---------------------------------------------------------------- stand-ins

void set_regulator(const simboard::Board &board, const std::string &name, const std::string &state)
{
    std::string dir = board.dir() + "/halvorix/regulators";
    // The results of both mkdir calls are ignored because the folders may exist from an earlier
    // call; the parent has to come first.
    mkdir((board.dir() + "/halvorix").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    if (state.empty())
        unlink((dir + "/" + name).c_str());
    else
        replace_file(dir + "/" + name, state + "\n");
}

bool regulator_event(const simboard::Board &board, const std::string &name, const std::string &type)
{
    // With O_NONBLOCK, opening a FIFO that nobody reads fails at once instead of hanging the test.
    int fd = open((board.dir() + "/halvorix/events").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string line = name + " " + type + "\n";
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

void set_rtc(const simboard::Board &board, long long seconds)
{
    mkdir((board.dir() + "/rtc").c_str(), 0755);
    replace_file(board.dir() + "/rtc/clock", std::to_string(seconds) + "\n");
}

// Moves the clock relative to its present value, back if seconds is negative: 1000 moved by 60
// becomes 1060. Without a clock file it starts from the host's time.
void move_rtc(const simboard::Board &board, long long seconds)
{
    std::string text = slurp(board.dir() + "/rtc/clock");
    long long now = text.empty() ? static_cast<long long>(time(nullptr)) : std::stoll(text);
    set_rtc(board, now + seconds);
}

bool input_event(const simboard::Board &board, const std::string &device, int type, int code, int value)
{
    int fd = open((board.dir() + "/input/" + device).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One event is one line of three numbers, so type 1, code 30, value 1 is written as "1 30 1".
    std::string line = std::to_string(type) + " " + std::to_string(code) + " " + std::to_string(value) + "\n";
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

size_t count_log(const simboard::Board &board, const std::string &text)
{
    std::string log = board.log();
    size_t n = 0;
    // Goes on after the end of each match, so matches do not overlap: "aa" counts twice in "aaaa".
    // The text must not be empty, or the search would never move on.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++n;
    return n;
}

bool wait_log_count(const simboard::Board &board, const std::string &text, size_t count, int limit_ms)
{
    const std::string file = board.dir() + "/board.log";
    // The watch is set before the first count, so a line logged between counting and polling still
    // wakes the poll.
    int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(in, file.c_str(), IN_MODIFY);
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    bool found = false;
    for (;;) {
        if (count_log(board, text) >= count) {
            found = true;
            break;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            break;
        pollfd p = {in, POLLIN, 0};
        if (poll(&p, 1, left) > 0) {
            char buf[4096];
            // Empties the queue, or old events would make the next poll return at once; the
            // descriptor is non-blocking, so the loop ends when nothing is left.
            while (read(in, buf, sizeof buf) > 0) {
            }
        }
    }
    ::close(in);
    return found;
}

const char kTerminalListing[] = "Current power mode: on\n"
                                "Timeout for power mode low-power: 600 s\n"
                                "Propagation time for power mode sleep: 10 s\n"
                                "Timeout for power mode sleep: 86400 s\n"
                                "Suspend state in low-power for device lcd: off\n"
                                "Suspend state in low-power for device touch: off\n"
                                "Suspend state in low-power for device can: on\n";

}  // namespace kvtest
