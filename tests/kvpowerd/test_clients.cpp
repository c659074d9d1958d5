// The daemon's clients pwrapiprobe and pwrlister on the simulated board,
// against the daemon itself and against a scripted server that sends what
// the daemon never would.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support.h"

using simboard::Board;
using kvtest::Client;
using Lines = std::vector<std::string>;

namespace {

// Hands out a new Board by value, so each pass of a table-driven test gets its own object and its
// own daemon or scripted server on it.
Board terminal() { return Board(simboard::fixture("platform/boards/terminal")); }

std::string probe() { return kvtest::program("PWRAPIPROBE"); }
std::string lister() { return kvtest::program("PWRLISTER"); }

// What the probe prints before it acts on its sub-command. The rows "--help more", "nonsense" and
// "device lcd" expect exactly this text and status 0, which shows that the probe connects first
// even when its arguments lead to nothing.
const std::string kConnected =
    "creating UNIX domain socket for IPC ... ok\n"
    "Connect to Power Management API socket ... ok\n";

// The name is the full program path, since the tests pass probe() both as argv[0] and here. It
// heads the text and is repeated in each line after three spaces, so a line reads "   PATH list
// ...".
std::string usage(const std::string &name)
{
    std::string u = name + " usage:\n";
    const char *const lines[] = {
        " reboot                    test API reboot command\n",
        " halt                      test API halt command\n",
        " modes                     test API on and low-power commands\n",
        " lp-close                  test API socket close at low-power mode\n",
        " lp-crash                  test API socket crash at low-power mode\n",
        " timeout                   test API timeout commands\n",
        " propagation-time          test API propagation-time commands\n",
        " retard                    test API mode change retard commands\n",
        " device <name> <on|off>    test API device state commands\n",
        " list                      test API device list commands\n",
        " events                    test API events\n",
    };
    for (const char *l : lines)
        u += "   " + name + l;
    return u;
}

// A server at the daemon's socket that serves one client with a script.
class ScriptedServer {
public:
    using Script = std::function<void(int client)>;
    ScriptedServer(const Board &board, Script script)
    {
        // Listening starts here, before the thread exists. A program started after the constructor
        // can therefore connect at once and wait in the backlog until the thread accepts it, and
        // the thread sees a finished listener_.
        listener_ = kvtest::listen_path(board.host("/run/kvpowerd_api"));
        EXPECT_GE(listener_, 0) << strerror(errno);
        thread_ = std::thread([this, script] {
            // accept4() alone would block for good if the program under test never connected, and
            // the destructor's join() with it. The poll bounds that wait. If listening failed,
            // listener_ is -1, which poll() ignores, so the thread just runs into the limit.
            pollfd p = {listener_, POLLIN, 0};
            if (poll(&p, 1, simboard::wait_limit_ms()) <= 0)
                return;
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            // A script hangs up by returning: the close that follows is what the program sees as
            // the daemon going away. Tests that want a vanished daemon simply let the script end
            // early.
            script(client);
            close(client);
        });
    }
    ~ScriptedServer()
    {
        // The thread still uses listener_ until it ends, so the close has to come after the join.
        // Destroying a std::thread that was not joined would also terminate the test program.
        // Whatever a script captures by reference must be declared before the server, so that it
        // outlives this join.
        thread_.join();
        close(listener_);
    }

    // One request from the client, or false at its end.
    static bool read_request(int client, kvpowerd_msg_t *m)
    {
        // A stream socket keeps no record borders, so one request may arrive in pieces; they are
        // gathered until the record is whole. The limit applies to each piece, not to the whole
        // record. On false, *m may be partly overwritten and must not be used.
        size_t have = 0;
        while (have < sizeof *m) {
            pollfd p = {client, POLLIN, 0};
            if (poll(&p, 1, simboard::wait_limit_ms()) <= 0)
                return false;
            ssize_t n = recv(client, reinterpret_cast<char *>(m) + have, sizeof *m - have, 0);
            if (n <= 0)
                return false;
            have += static_cast<size_t>(n);
        }
        return true;
    }
    // MSG_NOSIGNAL turns a send to a program that has already gone into an error return, where
    // SIGPIPE would kill the whole test program.
    static void send_record(int client, const kvpowerd_msg_t &m) { send(client, &m, sizeof m, MSG_NOSIGNAL); }

private:
    int listener_ = -1;
    std::thread thread_;
};

// Stands between a program on the board and the daemon: the program
// connects to the daemon's socket as ever and reaches a listener of the
// test, which passes every byte on both ways over a connection of its own
// to the daemon. So the test sees when the daemon has answered the program,
// and when it has closed the connection after the program's end, that is
// when it has taken every request the program sent.
class Relay {
public:
    // The daemon must be up (a client connected): its socket is moved
    // aside and the relay listens in its place.
    explicit Relay(const Board &board)
        : path_(board.host("/run/kvpowerd_api")), aside_(board.host("/run/kvpowerd_api.daemon"))
    {
        // A bound Unix socket stays reachable through its file after a rename, and connections
        // already made are not touched. The old path is then free for the relay. A watcher must
        // connect before this point: a later one would reach the relay, which takes a single
        // connection.
        EXPECT_EQ(rename(path_.c_str(), aside_.c_str()), 0) << strerror(errno);
        listener_ = kvtest::listen_path(path_);
        EXPECT_GE(listener_, 0) << strerror(errno);
    }
    ~Relay()
    {
        // pass() closes listener_ and program_ itself once the daemon has ended and sets them to
        // -1, so this loop skips them and does not close a number that may have been given to
        // something else since.
        for (int fd : {listener_, program_, daemon_})
            if (fd >= 0)
                close(fd);
    }
    // The relay owns bare descriptors; a copy would close them a second time.
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // Passes bytes until the daemon has sent that many records to the
    // program; false at the limit.
    bool until_answered(size_t records)
    {
        // Bytes are compared, so a record that arrived by half does not count yet. answered_ runs
        // from the start of the connection, which makes the argument a total over all calls: after
        // until_answered(1), two more records mean until_answered(3). Broadcasts sent to the
        // program count like answers.
        return pass([&] { return answered_ >= records * sizeof(kvpowerd_msg_t); });
    }
    // Passes bytes until the daemon has closed its end of the program's
    // connection (and then closes the program's); false at the limit.
    bool until_daemon_closed()
    {
        // Returns true at once if an earlier call has already seen the daemon's end, because
        // pass() checks the condition before anything else.
        return pass([&] { return daemon_ended_; });
    }

private:
    // The relay has no thread: bytes move between program and daemon just while the test is inside
    // this function. In between they lie in the socket buffers, so a test that waits for the
    // program's end without calling in here first can wait for something that cannot happen.
    bool pass(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // The condition was checked before this line, so a goal reached in the last round
            // still wins over the deadline. Once the daemon has ended nothing more can come, and a
            // caller that waits for records gets false now instead of at the limit.
            if (left <= 0 || daemon_ended_)
                return false;
            if (program_ < 0) {
                // No program has been accepted yet. The connection to the daemon is made after the
                // program's own, so the daemon meets one new client when the program comes and
                // none before.
                pollfd p = {listener_, POLLIN, 0};
                if (poll(&p, 1, static_cast<int>(left)) <= 0)
                    return false;
                program_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                daemon_ = kvtest::connect_path(aside_);
                if (program_ < 0 || daemon_ < 0)
                    return false;
                continue;
            }
            // The program's end, once seen, is not watched again.
            pollfd p[2] = {{daemon_, POLLIN, 0}, {program_ended_ ? -1 : program_, POLLIN, 0}};
            // poll() skips a negative descriptor. Without the -1 for an ended program, its closed
            // connection would be reported as ready in each round and the loop would spin until
            // the daemon closed.
            if (poll(p, 2, static_cast<int>(left)) <= 0)
                return false;
            char buf[4096];
            // Any event counts, not just POLLIN: a hangup or an error is reported unasked, and the
            // recv() below then tells it apart from data by returning 0 or less.
            if (p[0].revents != 0) {
                ssize_t n = recv(daemon_, buf, sizeof buf, 0);
                if (n <= 0) {
                    daemon_ended_ = true;
                    // Closing the program's side passes the daemon's end on. This is what releases
                    // a probe that is still waiting for an answer and makes it print "failed".
                    close(program_);
                    program_ = -1;
                    // No further program is taken.
                    close(listener_);
                    listener_ = -1;
                    // p[1] was filled in for the descriptor just closed, so its result must not be
                    // looked at any more. The next round either meets the caller's condition or
                    // stops because daemon_ended_ is set.
                    continue;
                }
                answered_ += static_cast<size_t>(n);
                // After the program's end the daemon's records are still read and counted, but
                // dropped, as nobody is left to take them.
                if (!program_ended_)
                    send_all(program_, buf, static_cast<size_t>(n));
            }
            if (p[1].revents != 0) {
                ssize_t n = recv(program_, buf, sizeof buf, 0);
                if (n <= 0) {
                    program_ended_ = true;
                    // Just the sending half is closed. The receiving half has to stay open, since
                    // the daemon's own close arrives there and is what sets daemon_ended_.
                    shutdown(daemon_, SHUT_WR);  // the daemon sees the end after the last request
                } else {
                    send_all(daemon_, buf, static_cast<size_t>(n));
                }
            }
        }
        return true;
    }

    static void send_all(int fd, const char *bytes, size_t n)
    {
        // send() may take fewer bytes than offered, so the rest is offered again. An error ends
        // the loop silently; pass() notices a lost peer at its next recv().
        while (n > 0) {
            ssize_t sent = send(fd, bytes, n, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes += sent;
            n -= static_cast<size_t>(sent);
        }
    }

    std::string path_, aside_;
    // A negative program_ tells pass() to accept a program instead of passing bytes.
    int listener_ = -1, program_ = -1, daemon_ = -1;
    bool program_ended_ = false, daemon_ended_ = false;
    size_t answered_ = 0;  // bytes from the daemon
};

// Copies exactly name_len bytes and adds no terminator, so list_record(sixteen, 16, 0, 0) carries
// sixteen letters with no zero byte after them. A length of 0 copies nothing, as the end records
// use it.
kvpowerd_msg_t list_record(const char *name, size_t name_len, int32_t sequence, int32_t end)
{
    kvpowerd_msg_t m = kvtest::request(KVPOWERD_CMD_DEVICELIST);
    memcpy(m.data.list.name, name, name_len);
    m.data.list.sequence = sequence;
    m.data.list.end = end;
    return m;
}

// Answers pwrlister's questions, the device list with the records given
// (goes away instead when there are none), and each device with the name
// asked for (a name of 15 characters without its terminator).
ScriptedServer::Script lister_script(std::vector<kvpowerd_msg_t> list)
{
    // The list is captured by value because the script runs in the server's thread, long after
    // this function has returned.
    return [list](int client) {
        kvpowerd_msg_t m;
        while (ScriptedServer::read_request(client, &m)) {
            switch (m.command) {
            case KVPOWERD_CMD_GET_MODE:
                ScriptedServer::send_record(client, kvtest::mode_request(KVPOWERD_CMD_MODE, KVPOWERD_PWR_MODE_ON));
                break;
            case KVPOWERD_CMD_GET_TIMEOUT:
                // The mode asked for is sent back, and the seconds differ by question: 1 for a
                // timeout, 2 for a propagation time. A lister that mixed up the two would
                // therefore not print kListerHead.
                ScriptedServer::send_record(client,
                                            kvtest::timeout_request(KVPOWERD_CMD_TIMEOUT, m.data.timeout.mode, 1));
                break;
            case KVPOWERD_CMD_GET_PROPAGATION_TIME:
                ScriptedServer::send_record(client, kvtest::timeout_request(KVPOWERD_CMD_PROPAGATION_TIME,
                                                                            m.data.timeout.mode, 2));
                break;
            case KVPOWERD_CMD_GET_DEVICELIST:
                if (list.empty())
                    return;  // gone instead of answering
                for (const auto &r : list)
                    ScriptedServer::send_record(client, r);
                break;
            case KVPOWERD_CMD_GET_DEVICE: {
                // The name comes back as asked, without a terminator.
                kvpowerd_msg_t d = m;
                d.command = KVPOWERD_CMD_DEVICE;
                // Puts a letter where the terminator would stand: "abcdefghijklmno" comes back as
                // those 15 letters and a "Z", 16 bytes without a zero. The lister must still take
                // it as the name it asked for. Shorter names return unchanged.
                if (strnlen(d.data.device.name, 16) == 15)
                    d.data.device.name[15] = 'Z';
                // Neither 0 nor 1. The expected listings show "on" for these devices, so any
                // program reading the state as exactly 1 would fail here.
                d.data.device.state = 7;
                ScriptedServer::send_record(client, d);
                break;
            }
            default:
                return;
            }
        }
    };
}

// The answers of lister_script() as pwrlister prints them, in the order of its output. All of this
// comes before the device list, so it also appears when the list is bad or never arrives.
const std::string kListerHead =
    "Current power mode: on\n"
    "Timeout for power mode low-power: 1 s\n"
    "Propagation time for power mode sleep: 2 s\n"
    "Timeout for power mode sleep: 1 s\n";

// ---------------------------------------------------------------- pwrapiprobe

TEST(Pwrapiprobe, UsageWithoutArgumentOrWithOnlyHelp)
{
    // No daemon runs here, yet no connect error is expected: the usage text has to come before any
    // attempt to connect.
    Board b;
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
        std::vector<std::string> argv = {probe()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = b.run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, usage(probe()));
    }
}

TEST(Pwrapiprobe, WithoutDaemonTheConnectFails)
{
    Board b;
    auto r = b.run({probe(), "timeout"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "creating UNIX domain socket for IPC ... ok\nConnect to Power Management API socket ... failed\n");
}

TEST(Pwrapiprobe, SubCommandsAgainstTheDaemon)
{
    // Each row gets its own board and daemon, so no setting carries over. As an example,
    // propagation-time asks for 20 s and then 40 s. The daemon keeps 30 s of the latter, so the
    // probe reads back 30s, the second broadcast says 30, and the daemon's output gains its
    // truncating line, which is checked at the end.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        Lines broadcasts;  // what another client of the daemon saw meanwhile
        const char *log;   // a line the board's log gains, if any
    } cases[] = {
        {{"--help", "more"}, kConnected, {}, nullptr},
        {{"nonsense"}, kConnected, {}, nullptr},
        {{"device", "lcd"}, kConnected, {}, nullptr},
        {{"timeout"},
         kConnected + "Changing low-power timeout ... ok\nReading low-power timeout ... ok (10s)\n"
                      "Changing sleep timeout ... ok\nReading sleep timeout ... ok (20s)\n",
         {"TIMEOUT low-power 10", "TIMEOUT sleep 20"}, nullptr},
        {{"propagation-time"},
         kConnected + "Changing propagation time for sleep mode to 20s ... ok\n"
                      "Reading propagation time for sleep mode ... ok (20s)\n"
                      "Changing propagation time for sleep mode to 40s (too big) ... ok\n"
                      "Reading propagation time for sleep mode ... ok (30s)\n",
         {"PROPAGATION_TIME sleep 20", "PROPAGATION_TIME sleep 30"}, nullptr},
        {{"device", "lcd", "on"},
         kConnected + "Reading current suspend state ... ok (lcd, off)\nChanging suspend state ... ok\n"
                      "Reading new suspend state ... ok (lcd, on)\n",
         {"DEVICE lcd on"}, nullptr},
        {{"device", "can", "off"},
         kConnected + "Reading current suspend state ... ok (can, on)\nChanging suspend state ... ok\n"
                      "Reading new suspend state ... ok (can, off)\n",
         {"DEVICE can off"}, nullptr},
        {{"device", "a-name-longer-than-fifteen", "maybe"}, kConnected + "Reading current suspend state ... ", {},
         nullptr},  // the daemon knows no such device: the probe waits
        {{"list"}, kConnected + "Retrieving device list ... \n0: lcd\n1: touch\n2: can\n3 of 3 devices received\n", {},
         nullptr},
        {{"lp-close"}, kConnected + "Switching to low-power mode ... ok\nQuit with closing the socket.\n",
         {"MODE_CHANGE low-power"}, nullptr},
        {{"lp-crash"}, kConnected + "Switching to low-power mode ... ok\nQuit without closing the socket.\n",
         {"MODE_CHANGE low-power"}, nullptr},
        {{"reboot"}, kConnected + "Sending reboot command ... ok\n", {"MODE_CHANGE off"}, "cmd: reboot"},
        {{"halt"}, kConnected + "Sending halt command ... ok\n", {"MODE_CHANGE off"}, "cmd: halt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Board b = terminal();
        auto daemon = kvtest::start_daemon(b);
        // The first sync() gets its answer from the daemon, so from here on the watcher is known
        // to be served and nothing older is waiting in its connection. What the final sync()
        // returns is then caused by the probe.
        Client watcher(b);
        ASSERT_EQ(watcher.sync(), Lines());
        // A probe may end before the daemon has taken its last requests,
        // and the daemon may take them after the watcher's question: the
        // watcher asks only once the daemon has taken them all, which the
        // relay shows.
        Relay relay(b);
        std::vector<std::string> argv = {probe()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto p = b.spawn(argv);
        if (c.args[0] == "device" && c.args[1].size() > 15) {
            // Refused requests get no answer the probe knows: it waits until
            // the daemon goes away. The refusal shows that the daemon has
            // taken the request.
            EXPECT_TRUE(relay.until_answered(1));
            EXPECT_TRUE(p->expect(c.out));
            EXPECT_EQ(watcher.sync(), Lines());
            EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
            // The daemon has ended, but the probe learns of it through the relay alone. This call
            // must stand between stopping the daemon and waiting for the probe, which would
            // otherwise go on waiting for its answer.
            EXPECT_TRUE(relay.until_daemon_closed());
            EXPECT_EQ(p->wait(), 1);
            EXPECT_EQ(p->out(), c.out + "failed\n");
            continue;
        }
        p->close_input();
        // This also carries all the traffic between probe and daemon, so it has to come before the
        // wait for the probe's end.
        EXPECT_TRUE(relay.until_daemon_closed());
        EXPECT_EQ(p->wait(), 0);
        EXPECT_EQ(p->out(), c.out);
        // Every broadcast the probe caused came before the answer, and
        // nothing else.
        EXPECT_EQ(watcher.sync(), c.broadcasts);
        if (c.log != nullptr) {
            EXPECT_EQ(kvtest::count_log(b, c.log), 1u);
        }
        // The daemon is stopped before its output is compared, because the last expected line is
        // the one it prints on SIGTERM.
        EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
        // Nothing unasked-for reached the daemon.
        std::string said = c.args[0] == "propagation-time"
                               ? "kvpowerd: sleep propagation time exceeds maximum of 30 s, truncating!\n"
                               : "";
        EXPECT_EQ(daemon->out(), "restoring power management user configuration\n" + said +
                                     "kvpowerd: SIGTERM received, terminating app\n");
    }
}

TEST(Pwrapiprobe, ListOfADaemonWithoutDevices)
{
    Board b = terminal();
    b.write_file("/etc/pm_devices.conf",
                 "[ignition]\nregulator = ignition\n[suspend]\nattr = /sys/power/state\ncommand = mem\n"
                 "rtc = /dev/rtc0\nreboot = reboot\nshutdown = poweroff\nhalt = halt\n");
    // The low-power timeout is the sole value set. The listing below shows what the daemon uses
    // for the others: 10 s propagation time and a timeout of 0 s for sleep.
    b.write_file("/opt/etc/pm_state.conf", "[low-power]\ntimeout = 60\n");
    auto daemon = kvtest::start_daemon(b);
    // Sends nothing. Its constructor waits until the daemon's socket takes connections; without it
    // the probe could start too early and fail to connect.
    Client c(b);
    ASSERT_TRUE(c.connected());
    auto r = b.run({probe(), "list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kConnected + "Retrieving device list ... \n0 of 0 devices received\n");
    r = b.run({lister()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Current power mode: on\nTimeout for power mode low-power: 60 s\n"
                     "Propagation time for power mode sleep: 10 s\nTimeout for power mode sleep: 0 s\n");
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

TEST(Pwrapiprobe, ModesSwitchesToLowPowerAndBack)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    Client watcher(b);
    ASSERT_EQ(watcher.sync(), Lines());
    // Blocks until the probe has ended; the broadcasts wait in the watcher's connection meanwhile.
    // No relay is needed, since the probe reads the mode after its last switch and so ends after
    // the daemon has handled both.
    auto r = b.run({probe(), "modes"});  // waits 10 s on its own
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kConnected +
                         "Switching to low-power mode ... ok\nReading current power mode ... ok\nWaiting 10 seconds\n"
                         "Switching to on mode ... ok\nReading current power mode ... ok\n");
    EXPECT_EQ(watcher.sync(), Lines({"MODE_CHANGE low-power", "MODE_CHANGE on"}));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

TEST(Pwrapiprobe, RetardWaitsForTheSleepNoticeAndRetardsIt)
{
    Board b = terminal();
    // The stored 25 s differ from the 10 s the probe sets, so a notice with 10 shows that the
    // probe's request took effect.
    b.write_file("/opt/etc/pm_state.conf", "[low-power]\ntimeout = 0\n[sleep]\ntimeout = 600\npropagation-time = 25\n");
    auto daemon = kvtest::start_daemon(b);
    Client watcher(b);
    ASSERT_EQ(watcher.sync(), Lines());
    auto p = b.spawn({probe(), "retard"});
    ASSERT_TRUE(p->expect("Waiting for sleep mode propagation (please release ignition) ... "));
    // The probe's request was handled: it has its slot.
    EXPECT_TRUE(watcher.wait_for("PROPAGATION_TIME sleep 10"));
    // The ignition goes off after the new time has been broadcast. Any earlier, the notice could
    // still carry the stored 25 s.
    ASSERT_TRUE(kvtest::regulator_event(b, "ignition", "disable"));
    EXPECT_TRUE(watcher.wait_for("MODE_PROPAGATE sleep 10"));
    EXPECT_EQ(p->wait(), 0);
    EXPECT_EQ(p->out(), kConnected + "Changing propagation time for sleep mode to 10s ... ok\n"
                                     "Waiting for sleep mode propagation (please release ignition) ... received\n"
                                     "Retard sleep mode to total 20s ... ok\n");
    // Still in propagate-sleep: the ignition brings it back on.
    EXPECT_EQ(watcher.exchange(kvtest::request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE low-power"}));
    ASSERT_TRUE(kvtest::regulator_event(b, "ignition", "enable"));
    EXPECT_TRUE(watcher.wait_for("MODE_CHANGE on"));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

TEST(Pwrapiprobe, EventsPrintsEveryModeChangeAndNotice)
{
    Board b = terminal();
    ScriptedServer server(b, [](int client) {
        kvpowerd_msg_t m;
        // 0 to 3 are the modes the probe has names for; 4 and 7 must be printed as numbers. Each
        // change is followed by a record of another command, which must leave no trace in the
        // output.
        for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 7u}) {
            ScriptedServer::send_record(client, kvtest::mode_request(KVPOWERD_CMD_MODE_CHANGE, mode));
            ScriptedServer::send_record(client, kvtest::mode_request(KVPOWERD_CMD_MODE, mode));  // ignored
        }
        for (uint32_t mode : {0u, 1u, 2u, 3u, 9u})
            ScriptedServer::send_record(client, kvtest::timeout_request(KVPOWERD_CMD_MODE_PROPAGATE, mode, 12));
        ScriptedServer::send_record(client, kvtest::timeout_request(KVPOWERD_CMD_TIMEOUT, 1, 5));  // ignored
        (void)m;
    });
    auto r = b.run({probe(), "events"});
    // The probe listens until the connection ends, here when the script returns. That end is
    // reported as "failed" and status 1, even though all events were printed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kConnected +
                         "Waiting for events ... \n"
                         "power mode change event: on\n"
                         "power mode change event: low-power\n"
                         "power mode change event: sleep\n"
                         "power mode change event: off\n"
                         "unknown power mode change events: 4\n"
                         "unknown power mode change events: 7\n"
                         "power mode change notification: switch to 'on' mode in 12s\n"
                         "power mode change notification: switch to 'low-power' mode in 12s\n"
                         "power mode change notification: switch to 'sleep' mode in 12s\n"
                         "power mode change notification: switch to 'off' mode in 12s\n"
                         "unknown power mode change notification: 9 in 12s\n"
                         "failed\n");
}

TEST(Pwrapiprobe, VanishedDaemonFailsTheStepInsteadOfKillingTheProbe)
{
    Board b = terminal();
    ScriptedServer server(b, [](int client) {
        kvpowerd_msg_t m;
        ScriptedServer::read_request(client, &m);  // the propagation time
        ScriptedServer::send_record(client, kvtest::timeout_request(KVPOWERD_CMD_MODE_PROPAGATE,
                                                                    KVPOWERD_PWR_MODE_SLEEP, 10));
        // and gone, long before the probe sends its retard 5 s later
    });
    auto r = b.run({probe(), "retard"});
    // SIGPIPE is signal 13, so a probe killed by its send would show 141.
    EXPECT_EQ(r.status, 1);  // not 128 + SIGPIPE
    EXPECT_EQ(r.out, kConnected + "Changing propagation time for sleep mode to 10s ... ok\n"
                                  "Waiting for sleep mode propagation (please release ignition) ... received\n"
                                  "Retard sleep mode to total 20s ... failed\n");
}

TEST(Pwrapiprobe, ReceivedNamesAreTerminated)
{
    Board b = terminal();
    // An array of exactly 16 letters, without the zero byte a string literal would add. The probe
    // must print the first 15, up to "o".
    const char sixteen[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
    ScriptedServer server(b, [&](int client) {
        kvpowerd_msg_t m;
        ScriptedServer::read_request(client, &m);
        ScriptedServer::send_record(client, list_record(sixteen, 16, 0, 0));
        // The end record's sequence is the number of devices before it: one device at 0, then the
        // end at 1, gives "1 of 1".
        ScriptedServer::send_record(client, list_record("", 0, 1, 1));
    });
    auto r = b.run({probe(), "list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kConnected + "Retrieving device list ... \n0: abcdefghijklmno\n1 of 1 devices received\n");
}

// ---------------------------------------------------------------- pwrlister

TEST(Pwrlister, PrintsTheDaemonsSettings)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    ASSERT_TRUE(c.connected());
    auto r = b.run({lister()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kvtest::kTerminalListing);
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

TEST(Pwrlister, ModesOtherThanTheFourNamedAreAnError)
{
    const struct {
        const char *wake_on;
        const char *line;
    } cases[] = {
        {"off", "Unknown power mode: 4 (error)\n"},  // ignition on without a wake reason: silent-on
    };
    for (const auto &c : cases) {
        Board b = terminal();
        // Set before the daemon starts, so that it finds the wake reason missing when it chooses
        // its first mode.
        kvtest::set_regulator(b, "wake-on", c.wake_on);
        auto daemon = kvtest::start_daemon(b);
        Client watcher(b);
        ASSERT_TRUE(watcher.connected());
        auto r = b.run({lister()});
        EXPECT_EQ(r.status, 0);
        // Takes the first line with its newline. Without any newline, find() returns npos, adding
        // 1 wraps to 0, and the empty string fails the comparison.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.line);
        EXPECT_NE(r.out.find("Suspend state in low-power for device can: on\n"), std::string::npos) << r.out;
        EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
    }
}

TEST(Pwrlister, DeviceNamedInvalidIsAnErrorInTheList)
{
    Board b = terminal();
    // The device from this file is listed after the board's own, so "can" is still printed before
    // the lister stops. The message is the same as for a gap in the list.
    b.write_file("/opt/etc/pm_state.conf", "[device]\nname = invalid\n");
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    ASSERT_TRUE(c.connected());
    auto r = b.run({lister()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Suspend state in low-power for device can: on\n"
                         "Found error in device list ... quit!\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

TEST(Pwrlister, WithoutDaemon)
{
    Board b;
    auto r = b.run({lister()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't connect to Power Management API socket ... quit!\n");
}

TEST(Pwrlister, DeviceListsFromAServer)
{
    const char sixteen[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
    // Valid sequences run from 0 to 99, so 100 is the first one outside. Such a record, like one
    // at -1, fails the whole list before any device is printed. A gap shows later: with "a" at 0,
    // "c" at 2 and the end at 3, entry 1 was never filled, so "a" is printed and the error
    // follows.
    struct Case {
        const char *what;
        std::vector<kvpowerd_msg_t> list;
        int status;
        std::string tail;  // printed after the head
    } cases[] = {
        {"names without terminator are cut at 15 characters",
         {list_record(sixteen, 16, 0, 0), list_record("", 0, 1, 1)}, 0,
         "Suspend state in low-power for device abcdefghijklmno: on\n"},
        {"a sequence beyond the 100 entries is never stored",
         {list_record("a", 1, 0, 0), list_record("b", 1, 100, 0), list_record("", 0, 2, 1)}, 1,
         "Found error in device list ... quit!\n"},
        {"an end record beyond the 100 entries", {list_record("a", 1, 0, 0), list_record("", 0, 100, 1)}, 1,
         "Found error in device list ... quit!\n"},
        {"a negative sequence is never stored", {list_record("a", 1, -1, 0), list_record("", 0, 0, 1)}, 1,
         "Found error in device list ... quit!\n"},
        {"a gap in the list", {list_record("a", 1, 0, 0), list_record("c", 1, 2, 0), list_record("", 0, 3, 1)}, 1,
         "Suspend state in low-power for device a: on\nFound error in device list ... quit!\n"},
        {"an empty list", {list_record("", 0, 0, 1)}, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board b = terminal();
        // The script loops until the lister closes its connection, so the server's destructor at
        // the end of each pass returns soon after the lister has ended.
        ScriptedServer server(b, lister_script(c.list));
        auto r = b.run({lister()});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, kListerHead + c.tail);
    }
}

TEST(Pwrlister, VanishedServer)
{
    Board b = terminal();
    // No records at all makes the script hang up at the list question. This differs from the empty
    // list above, which consists of one end record and is a success.
    ScriptedServer server(b, lister_script({}));
    auto r = b.run({lister()});
    EXPECT_EQ(r.status, 1);
    // It went away while the list was awaited.
    EXPECT_EQ(r.out, kListerHead + "Can't read from API socket ... quit!\n");
}

}  // namespace
