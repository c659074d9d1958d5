// The daemon as a program on the simulated board: its request protocol,
// its clients' slots, start-up and configuration, signals and the wake
// button.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support.h"

using simboard::Board;
using kvtest::Client;
using kvtest::device_request;
using kvtest::mode_request;
using kvtest::request;
using kvtest::timeout_request;
using Lines = std::vector<std::string>;

namespace {

// Each test takes a board of its own, because tests rewrite its files and count lines in its log.
// Many also expect the line about restoring the user configuration, which appears only while the
// board has no user file yet.
Board terminal() { return Board(simboard::fixture("platform/boards/terminal")); }

// Plain 32-bit numbers, as the records carry them, so that rows can mix them freely with numbers
// that are no mode, such as 77 or 99.
const uint32_t ON = KVPOWERD_PWR_MODE_ON, LP = KVPOWERD_PWR_MODE_LOW_POWER, SLEEP = KVPOWERD_PWR_MODE_SLEEP,
               OFF = KVPOWERD_PWR_MODE_OFF, SILENT = KVPOWERD_PWR_MODE_SILENT_ON;

// ---------------------------------------------------------------- requests and replies

struct Exchange {
    kvpowerd_msg_t request;
    Lines records;        // what the requester receives before the next answer
    std::string printed;  // what the daemon prints meanwhile
};

// For commands that a client may not send, or that do not exist, such as 22. The time-out layout
// serves because it puts two plain numbers after the command.
kvpowerd_msg_t raw(uint32_t command, uint32_t a, uint32_t b)
{
    return timeout_request(command, a, b);
}

// In order, on one daemon of the terminal board: on, the user file's
// time-outs, devices lcd, touch and can (lcd and touch off in low-power).
std::vector<Exchange> exchanges()
{
    // Fills all 16 bytes of the name field and leaves no room for a closing NUL. It starts with
    // the name of an existing device, so a lookup that looked at the first letters alone would
    // find lcd.
    const char unterminated[16] = {'l', 'c', 'd', 'l', 'c', 'd', 'l', 'c', 'd', 'l', 'c', 'd', 'l', 'c', 'd', 'l'};
    // The length 10 is given so that the NUL and the six letters after it go into the record as
    // well. The name ends at its first NUL, hence the answer for lcd.
    kvpowerd_msg_t garbage_after_name = device_request(KVPOWERD_CMD_GET_DEVICE, std::string("lcd\0zzzzzz", 10), 0);
    kvpowerd_msg_t no_terminator = request(KVPOWERD_CMD_GET_DEVICE);
    // Copied as bytes, since a string copy would need the terminator that this name lacks.
    memcpy(no_terminator.data.device.name, unterminated, 16);
    kvpowerd_msg_t no_terminator_set = no_terminator;
    no_terminator_set.command = KVPOWERD_CMD_SET_DEVICE;
    // A valid state, so the name alone can be the cause of the refusal.
    no_terminator_set.data.device.state = 1;
    // Expected three times, also where the answer is already-set: the value is cut first and
    // compared afterwards. 3000000 becomes 2332800, and the second request for it, like the one
    // for 0xFFFFFFFF, then asks for what is already there.
    const std::string lp_cut = "kvpowerd: silent-on/low-power timeout exceeds maximum of 2332800 s, truncating!\n";
    // The rows share one daemon, so each depends on what those before it have set: lcd answers off
    // until the row that sets it to 1, and on from then. A device list counts from 0 and closes
    // with a record that has an empty name, the next number and a 1. Halt has to stay near the
    // end, because no row after it can leave off again.
    return {
        {timeout_request(KVPOWERD_CMD_GET_TIMEOUT, ON, 0), {"ERROR GET_TIMEOUT not-supported"}, ""},
        {timeout_request(KVPOWERD_CMD_GET_TIMEOUT, OFF, 0), {"ERROR GET_TIMEOUT not-supported"}, ""},
        {timeout_request(KVPOWERD_CMD_GET_TIMEOUT, 77, 0), {"ERROR GET_TIMEOUT not-supported"}, ""},
        {timeout_request(KVPOWERD_CMD_GET_TIMEOUT, SILENT, 0), {"TIMEOUT silent-on 300"}, ""},
        {timeout_request(KVPOWERD_CMD_GET_TIMEOUT, LP, 0), {"TIMEOUT low-power 600"}, ""},
        {timeout_request(KVPOWERD_CMD_GET_TIMEOUT, SLEEP, 0), {"TIMEOUT sleep 86400"}, ""},
        {timeout_request(KVPOWERD_CMD_SET_TIMEOUT, LP, 3000000), {"TIMEOUT low-power 2332800"}, lp_cut},
        {timeout_request(KVPOWERD_CMD_SET_TIMEOUT, LP, 3000000), {"ERROR SET_TIMEOUT already-set"}, lp_cut},
        {timeout_request(KVPOWERD_CMD_SET_TIMEOUT, LP, 0xFFFFFFFFu), {"ERROR SET_TIMEOUT already-set"}, lp_cut},
        {timeout_request(KVPOWERD_CMD_SET_TIMEOUT, SILENT, 60), {"TIMEOUT silent-on 60"}, ""},
        {timeout_request(KVPOWERD_CMD_SET_TIMEOUT, SLEEP, 2332801), {"TIMEOUT sleep 2332800"},
         "kvpowerd: sleep timeout exceeds maximum of 2332800 s, truncating!\n"},
        {timeout_request(KVPOWERD_CMD_SET_TIMEOUT, SLEEP, 3600), {"TIMEOUT sleep 3600"}, ""},
        {timeout_request(KVPOWERD_CMD_SET_TIMEOUT, ON, 5), {"ERROR SET_TIMEOUT not-supported"}, ""},
        {timeout_request(KVPOWERD_CMD_SET_TIMEOUT, 9, 5), {"ERROR SET_TIMEOUT not-supported"}, ""},
        {timeout_request(KVPOWERD_CMD_GET_TIMEOUT, LP, 0), {"TIMEOUT low-power 2332800"}, ""},
        {timeout_request(KVPOWERD_CMD_GET_PROPAGATION_TIME, SLEEP, 0), {"PROPAGATION_TIME sleep 10"}, ""},
        {timeout_request(KVPOWERD_CMD_GET_PROPAGATION_TIME, LP, 0), {"ERROR GET_PROPAGATION_TIME not-supported"}, ""},
        {timeout_request(KVPOWERD_CMD_SET_PROPAGATION_TIME, SLEEP, 40), {"PROPAGATION_TIME sleep 30"},
         "kvpowerd: sleep propagation time exceeds maximum of 30 s, truncating!\n"},
        {timeout_request(KVPOWERD_CMD_SET_PROPAGATION_TIME, SLEEP, 30), {"ERROR SET_PROPAGATION_TIME already-set"}, ""},
        {timeout_request(KVPOWERD_CMD_SET_PROPAGATION_TIME, LP, 5), {"ERROR SET_PROPAGATION_TIME not-supported"}, ""},
        {timeout_request(KVPOWERD_CMD_SET_PROPAGATION_TIME, SLEEP, 0), {"PROPAGATION_TIME sleep 0"}, ""},
        {device_request(KVPOWERD_CMD_GET_DEVICE, "lcd", 0), {"DEVICE lcd off"}, ""},
        {device_request(KVPOWERD_CMD_GET_DEVICE, "can", 0), {"DEVICE can on"}, ""},
        {device_request(KVPOWERD_CMD_GET_DEVICE, "LCD", 0), {"ERROR GET_DEVICE no-device"}, ""},
        {device_request(KVPOWERD_CMD_GET_DEVICE, "", 0), {"ERROR GET_DEVICE no-device"}, ""},
        {device_request(KVPOWERD_CMD_SET_DEVICE, "lcd", 2), {"ERROR SET_DEVICE not-supported"}, ""},
        {device_request(KVPOWERD_CMD_SET_DEVICE, "lcd", 0), {"ERROR SET_DEVICE already-set"}, ""},
        {device_request(KVPOWERD_CMD_SET_DEVICE, "nope", 1), {"ERROR SET_DEVICE no-device"}, ""},
        {device_request(KVPOWERD_CMD_SET_DEVICE, "nope", 2), {"ERROR SET_DEVICE no-device"}, ""},
        {device_request(KVPOWERD_CMD_SET_DEVICE, "lcd", 1), {"DEVICE lcd on"}, ""},
        {garbage_after_name, {"DEVICE lcd on"}, ""},
        {no_terminator, {"ERROR GET_DEVICE no-device"}, ""},
        {no_terminator_set, {"ERROR SET_DEVICE no-device"}, ""},
        {request(KVPOWERD_CMD_GET_DEVICELIST),
         {"DEVICELIST lcd 0 0", "DEVICELIST touch 1 0", "DEVICELIST can 2 0", "DEVICELIST  3 1"}, ""},
        {request(KVPOWERD_CMD_GET_MODE), {"MODE on"}, ""},
        {mode_request(KVPOWERD_CMD_SET_MODE, ON), {"ERROR SET_MODE already-set"}, ""},
        {mode_request(KVPOWERD_CMD_SET_MODE, SLEEP), {"ERROR SET_MODE not-supported"}, ""},
        {mode_request(KVPOWERD_CMD_SET_MODE, OFF), {"ERROR SET_MODE not-supported"}, ""},
        {mode_request(KVPOWERD_CMD_SET_MODE, 99), {"ERROR SET_MODE not-supported"}, ""},
        {timeout_request(KVPOWERD_CMD_RETARD_MODE, LP, 5), {"ERROR RETARD_MODE not-supported"}, ""},
        {timeout_request(KVPOWERD_CMD_RETARD_MODE, SLEEP, 45), {},
         "kvpowerd: sleep retard mode change request exceeds maximum of 30 s, truncating!\n"},
        // Requested low-power: no reply, the change is broadcast first.
        {mode_request(KVPOWERD_CMD_SET_MODE, LP), {"MODE_CHANGE low-power"}, ""},
        {request(KVPOWERD_CMD_GET_MODE), {"MODE low-power"}, ""},
        {mode_request(KVPOWERD_CMD_SET_MODE, LP), {"ERROR SET_MODE already-set"}, ""},
        {mode_request(KVPOWERD_CMD_SET_MODE, ON), {"MODE_CHANGE on"}, ""},
        {raw(KVPOWERD_CMD_TIMEOUT, LP, 1), {"ERROR TIMEOUT not-a-client-command"}, ""},
        {raw(KVPOWERD_CMD_DEVICE, 0, 0), {"ERROR DEVICE not-a-client-command"}, ""},
        {raw(KVPOWERD_CMD_DEVICELIST, 0, 0), {"ERROR DEVICELIST not-a-client-command"}, ""},
        {raw(KVPOWERD_CMD_MODE, LP, 0), {"ERROR MODE not-a-client-command"}, ""},
        {raw(KVPOWERD_CMD_MODE_CHANGE, LP, 0), {"ERROR MODE_CHANGE not-a-client-command"}, ""},
        {raw(KVPOWERD_CMD_PROPAGATION_TIME, SLEEP, 1), {"ERROR PROPAGATION_TIME not-a-client-command"}, ""},
        {raw(KVPOWERD_CMD_MODE_PROPAGATE, SLEEP, 1), {"ERROR MODE_PROPAGATE not-a-client-command"}, ""},
        {raw(KVPOWERD_CMD_API_VERSION, 4, 0), {"ERROR API_VERSION not-a-client-command"}, ""},
        {raw(KVPOWERD_CMD_ERROR, 0, 0), {"ERROR ERROR not-a-client-command"}, ""},
        {raw(22, 0, 0), {"ERROR 22 unknown-command"}, "kvpowerd: unknown API command from client\n"},
        {raw(0xFFFFFFFFu, 0, 0), {"ERROR 4294967295 unknown-command"}, "kvpowerd: unknown API command from client\n"},
        // Halt from on: off, where every request for a change is ignored.
        {request(KVPOWERD_CMD_HALT), {"MODE_CHANGE off"}, ""},
        {request(KVPOWERD_CMD_GET_MODE), {"MODE off"}, ""},
        {mode_request(KVPOWERD_CMD_SET_MODE, LP), {}, ""},
        {mode_request(KVPOWERD_CMD_SET_MODE, ON), {}, ""},
        {request(KVPOWERD_CMD_REBOOT), {}, ""},
        {request(KVPOWERD_CMD_GET_MODE), {"MODE off"}, ""},
    };
}

// Sends the whole table through one client and adds up the expected output as it goes, so the text
// compared at any point is everything since the start of the daemon.
TEST(KvpowerdApi, RequestsAndReplies)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    ASSERT_TRUE(c.connected());
    // The first line comes from start-up: the board has no user file, so the factory copy is put
    // in its place before any request is taken.
    std::string printed = "restoring power management user configuration\n";
    for (const Exchange &e : exchanges()) {
        // Many rows use the same command, so the trace adds the two numbers of the record to tell
        // them apart.
        SCOPED_TRACE(kvtest::describe(e.request) + " (" + std::to_string(e.request.data.timeout.mode) + ", " +
                     std::to_string(e.request.data.timeout.timeout) + ")");
        // An empty list is a real expectation, not a gap: the daemon must stay silent, as for a
        // mode change asked for in off.
        EXPECT_EQ(c.exchange(e.request), e.records);
        printed += e.printed;
        // Compared right after a row that prints, so a wrong line is reported with the request
        // that caused it.
        if (!e.printed.empty()) {
            EXPECT_TRUE(daemon->expect(printed)) << daemon->out();
        }
    }
    // Both requests were sent, but the reboot came when the mode was already off, so no reboot
    // command may have run.
    EXPECT_EQ(kvtest::count_log(b, "cmd: halt"), 1u);
    EXPECT_EQ(kvtest::count_log(b, "cmd: reboot"), 0u);
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
    // The whole output is compared once more at the end. This catches a line printed by a row that
    // expects none, which the check inside the loop passes over.
    EXPECT_EQ(daemon->out(), printed + "kvpowerd: SIGTERM received, terminating app\n");
    EXPECT_EQ(daemon->err(), "");
}

// Two clients on one daemon: the first asks, the second only listens. What the second finds in its
// queue afterwards shows which answers were meant for everybody.
TEST(KvpowerdApi, RepliesGoToTheRequesterAndBroadcastsToEveryClient)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    Client a(b), other(b);
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(other.connected());
    EXPECT_EQ(other.sync(), Lines());  // both have a slot now
    // An answer to a question goes to the asker alone, as does the refusal further down; neither
    // is in the other client's list. A setting that took effect is broadcast, and the asker gets
    // that broadcast as its reply.
    EXPECT_EQ(a.exchange(request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE on"}));
    EXPECT_EQ(a.exchange(timeout_request(KVPOWERD_CMD_SET_TIMEOUT, LP, 42)), Lines({"TIMEOUT low-power 42"}));
    EXPECT_EQ(a.exchange(device_request(KVPOWERD_CMD_SET_DEVICE, "can", 0)), Lines({"DEVICE can off"}));
    EXPECT_EQ(a.exchange(device_request(KVPOWERD_CMD_SET_DEVICE, "can", 0)), Lines({"ERROR SET_DEVICE already-set"}));
    EXPECT_EQ(a.exchange(mode_request(KVPOWERD_CMD_SET_MODE, LP)), Lines({"MODE_CHANGE low-power"}));
    // The other client saw the broadcasts only, in order.
    EXPECT_EQ(other.sync(), Lines({"TIMEOUT low-power 42", "DEVICE can off", "MODE_CHANGE low-power"}));

    // A client that has gone is dropped; broadcasts reach the others.
    a.close();
    // The first client may still have a slot when this change is broadcast. Its closed connection
    // must not keep the record from the client that remains, nor end the daemon.
    EXPECT_EQ(other.exchange(mode_request(KVPOWERD_CMD_SET_MODE, ON)), Lines({"MODE_CHANGE on"}));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

// The connection is a stream without record borders, so the daemon has to put records together
// itself: from two pieces, from one piece holding two, and from a piece that is never completed.
TEST(KvpowerdApi, RecordInTwoPiecesIsOneRequest)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    // The second client is the clock of this test. An answer to it proves that the daemon's loop
    // has turned, without sending anything on the first connection.
    Client c(b), pace(b);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(pace.sync(), Lines());
    EXPECT_EQ(c.sync(), Lines());
    kvpowerd_msg_t m = device_request(KVPOWERD_CMD_GET_DEVICE, "touch", 0);
    const char *bytes = reinterpret_cast<const char *>(&m);
    // Too few bytes for a record, so they must be kept for this client until the others arrive. In
    // the meantime requests from the second client are answered as usual.
    ASSERT_TRUE(c.send_bytes(bytes, 10));
    // Two passes of the daemon's loop later the first piece has been read.
    EXPECT_EQ(pace.sync(), Lines());
    EXPECT_EQ(pace.sync(), Lines());
    // Sends from byte 10 to the end of the record. If the first piece had been dropped, these
    // bytes would be taken for the start of a record and the answer would not be about touch.
    ASSERT_TRUE(c.send_bytes(bytes + 10, sizeof m - 10));
    EXPECT_EQ(c.sync(), Lines({"DEVICE touch off"}));

    // Two records in one piece are two requests.
    kvpowerd_msg_t two[2] = {request(KVPOWERD_CMD_GET_MODE), device_request(KVPOWERD_CMD_GET_DEVICE, "can", 0)};
    // Both are handled although they may come in with a single read, and the answers keep the
    // order of the requests.
    ASSERT_TRUE(c.send_bytes(two, sizeof two));
    EXPECT_EQ(c.sync(), Lines({"MODE on", "DEVICE can on"}));

    // A piece and then the end of the connection: nothing is handled. The
    // daemon closes its end once it has taken the end of the client's, so
    // whatever it did on that end has been done when the client sees it.
    Client gone(b);
    // Makes sure that the client has its slot, so the piece that follows is read as part of an
    // accepted connection.
    EXPECT_EQ(gone.sync(), Lines());
    kvpowerd_msg_t halt = request(KVPOWERD_CMD_HALT);
    // These 27 bytes do not complete the record, so the halt must not run, however much of it has
    // arrived.
    ASSERT_TRUE(gone.send_bytes(&halt, 27));
    // Closes the sending direction alone. The client can still read, which it needs to see the
    // daemon close its end.
    ASSERT_EQ(shutdown(gone.fd(), SHUT_WR), 0);
    EXPECT_TRUE(gone.closed_by_daemon());
    EXPECT_EQ(pace.sync(), Lines());
    // A halt would have led to off, so the answer on shows from a second side, besides the log,
    // that the piece was dropped.
    EXPECT_EQ(pace.exchange(request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE on"}));
    EXPECT_EQ(kvtest::count_log(b, "cmd: halt"), 0u);
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

// The daemon has ten slots for clients. One more is accepted and hung up on, and a slot becomes
// usable again once its client has left.
TEST(KvpowerdApi, EleventhClientIsConnectedAndClosedAtOnce)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.emplace_back(new Client(b));
        ASSERT_TRUE(clients.back()->connected());
        // The answer shows that this client holds a slot before the next one connects, so the
        // slots fill one after the other.
        EXPECT_EQ(clients.back()->sync(), Lines()) << "client " << i;
    }
    Client eleventh(b);
    // Connecting succeeds even with all slots taken. What a surplus client sees is the end of the
    // connection, not a connect error.
    ASSERT_TRUE(eleventh.connected());
    EXPECT_TRUE(eleventh.closed_by_daemon());
    // Turning the eleventh away must not disturb those that have a slot, so all ten are asked
    // again.
    for (auto &c : clients)
        EXPECT_EQ(c->exchange(request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE on"}));
    // A slot freed is taken by the next client.
    clients.front()->close();
    // Gives the daemon a pass of its loop in which it can notice the closed connection. Without it
    // the next client could arrive while the slot still counts as taken, and be turned away.
    EXPECT_EQ(clients.back()->sync(), Lines());
    Client next(b);
    EXPECT_EQ(next.exchange(request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE on"}));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

// A client that asks and does not read fills its socket with answers. The daemon has to give that
// client up rather than wait for it, and must not leave half a record in the queue.
TEST(KvpowerdApi, ClientThatNeverReadsIsClosedWithWholeRecordsOnly)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    Client slow(b), other(b);
    EXPECT_EQ(slow.sync(), Lines());
    EXPECT_EQ(other.sync(), Lines());
    // Far more answers than the socket holds; the client does not read.
    std::vector<kvpowerd_msg_t> requests(4000, request(KVPOWERD_CMD_GET_DEVICELIST));
    size_t sent = 0;
    const char *bytes = reinterpret_cast<const char *>(requests.data());
    // Counts bytes and not records, because the socket may take part of what is offered and the
    // next call has to go on from there.
    while (sent < requests.size() * sizeof(kvpowerd_msg_t)) {
        // MSG_DONTWAIT turns a full buffer into an error return instead of a wait, and
        // MSG_NOSIGNAL does the same for a closed connection, which would otherwise raise SIGPIPE
        // and end the test program.
        ssize_t n = send(slow.fd(), bytes + sent, requests.size() * sizeof(kvpowerd_msg_t) - sent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;  // the daemon stopped reading: it closed the client
        sent += static_cast<size_t>(n);
    }
    // Nothing is read before the daemon has hung up: a client that reads
    // while the daemon still answers may keep pace with it, and is then
    // rightly never closed. Only the hang-up ends this wait, not the
    // answers queued meanwhile.
    pollfd hangup = {slow.fd(), POLLRDHUP, 0};
    // Asks for POLLRDHUP and not for POLLIN, which waiting answers would satisfy at once. Errors
    // and a full hang-up are reported by poll unasked, so a reset connection ends the wait as
    // well.
    ASSERT_EQ(poll(&hangup, 1, simboard::wait_limit_ms()), 1) << "the daemon never closed the client";
    // Whatever was queued for it is whole records, and then the end.
    size_t received = 0;
    bool ended = false;
    char buf[4096];
    for (;;) {
        // Does not wait, as everything that will ever come is already queued. If the connection
        // were still open, the call would fail with EAGAIN once the queue is empty, and ended
        // would stay false.
        ssize_t n = recv(slow.fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            // The daemon closed it with requests unread: a reset after the data.
            ended = n == 0 || errno == ECONNRESET;
            break;
        }
        received += static_cast<size_t>(n);
    }
    EXPECT_TRUE(ended);
    EXPECT_GT(received, 0u);
    // No remainder means that the last record is complete. The client may therefore go by the
    // record length up to the very end.
    EXPECT_EQ(received % sizeof(kvpowerd_msg_t), 0u);
    // Each request asks for a list of four records, three devices and the closing one, so complete
    // answers would come to 16000 records. Fewer show that the daemon stopped before it had
    // answered everything.
    EXPECT_LT(received, 4000u * 4 * sizeof(kvpowerd_msg_t));
    // The daemon and its other clients go on.
    EXPECT_EQ(other.exchange(request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE on"}));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

// On Linux a client needs write permission on the socket file to connect, so these bits decide who
// can send requests to the daemon.
TEST(KvpowerdApi, SocketIsForOwnerAndGroupOnly)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    ASSERT_TRUE(c.connected());
    struct stat st;
    // The path is the daemon's view of it; host() gives the place where the board keeps that file.
    ASSERT_EQ(stat(b.host("/run/kvpowerd_api").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask removes the bits for the kind of file, which the line above has looked at. What
    // remains must be read and write for owner and group, and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

// ---------------------------------------------------------------- start-up, configuration and end

TEST(Kvpowerd, VersionNeedsNoFiles)
{
    // A board made without the fixture has no configuration, with which a normal start would end
    // with status 1. Status 0 so shows that the option is handled before any file is read.
    Board empty;
    simboard::RunOptions o;
    o.pidns = true;
    auto r = empty.run({kvtest::program("KVPOWERD"), "--version", "ignored"}, "", o);
    EXPECT_EQ(r.status, 0);
    // "kvpowerd 1907.0, compiled on Mar 25 2021 15:08:41 \n": the build's date and time.
    const std::string head = "kvpowerd 1907.0, compiled on ";
    // Date and time take 20 characters, as in "Mar 25 2021 15:08:41", and a blank and the line's
    // end make 22. The test stops here on another length, since the loop below reads the pattern
    // by the same index.
    ASSERT_EQ(r.out.size(), head.size() + 22) << r.out;
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    std::string stamp = r.out.substr(head.size());
    for (size_t i = 0; i < stamp.size(); ++i) {
        // The pattern says what each place may hold: A a capital, a a small letter, # a digit;
        // anything else stands for itself.
        const char shape[] = "Aaa ## #### ##:##:## \n";
        char c = stamp[i], want = shape[i];
        // Place 4 is the first digit of the day. The compiler's date puts a blank there for days
        // below 10, as in "Mar  5 2021", so a blank is accepted at that place alone.
        bool ok = want == 'A'   ? (c >= 'A' && c <= 'Z')
                  : want == 'a' ? (c >= 'a' && c <= 'z')
                  : want == '#' ? ((c >= '0' && c <= '9') || (i == 4 && c == ' '))
                                : c == want;
        EXPECT_TRUE(ok) << "at " << i << ": " << r.out;
    }
    EXPECT_EQ(empty.log(), "");
}

TEST(Kvpowerd, MandatorySettingsAreCheckedInOrder)
{
    // A file with every mandatory setting. The row that uses it adds a line that empties halt
    // again, so the check must look at the final values and not at whether a key was seen.
    const std::string full =
        "[ignition]\nregulator = ignition\n"
        "[suspend]\nattr = /sys/power/state\ncommand = mem\nrtc = /dev/rtc0\n"
        "reboot = reboot\nshutdown = poweroff\nhalt = halt\n";
    // From the second row on, each of the first rows adds one setting to the file before it, so
    // the daemon gets one check further each time and names the next one missing. The last row's
    // halt command has 16 characters, one more than fits; it is refused and so counts as not set.
    struct Case {
        const char *what;
        std::string system_file;
        const char *line;
    } cases[] = {
        {"regulator and attr missing: only the first", "[suspend]\ncommand = mem\n",
         "kvpowerd: Ignition input power regulator not set\n"},
        {"attr", "[ignition]\nregulator = ignition\n", "kvpowerd: Suspend attribute not set\n"},
        {"command", "[ignition]\nregulator = i\n[suspend]\nattr = /a\n", "kvpowerd: Suspend command not set\n"},
        {"rtc", "[ignition]\nregulator = i\n[suspend]\nattr = /a\ncommand = mem\n", "kvpowerd: Rtc device not set\n"},
        {"reboot", "[ignition]\nregulator = i\n[suspend]\nattr = /a\ncommand = mem\nrtc = /dev/rtc0\n",
         "kvpowerd: reboot command not set\n"},
        {"shutdown", "[ignition]\nregulator = i\n[suspend]\nattr = /a\ncommand = mem\nrtc = /dev/rtc0\nreboot = r\n",
         "kvpowerd: shutdown command not set\n"},
        {"halt",
         "[ignition]\nregulator = i\n[suspend]\nattr = /a\ncommand = mem\nrtc = /dev/rtc0\nreboot = r\nshutdown = s\n",
         "kvpowerd: halt command not set\n"},
        {"emptied again", full + "[suspend]\nhalt =\n", "kvpowerd: halt command not set\n"},
        {"refused as too long",
         "[ignition]\nregulator = i\n[suspend]\nattr = /a\ncommand = mem\nrtc = /dev/rtc0\nreboot = r\nshutdown = s\n"
         "halt = /sbin/halt -f -p\n",
         "kvpowerd: value for halt exceeds 15 characters, ignoring!\nkvpowerd: halt command not set\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board b = terminal();
        // Replaces the fixture's system file, so the settings in the row are all that the daemon
        // finds there.
        b.write_file("/etc/pm_devices.conf", c.system_file);
        simboard::RunOptions o;
        o.pidns = true;
        auto r = b.run({kvtest::program("KVPOWERD")}, "", o);
        EXPECT_EQ(r.status, 1);
        // The whole output is compared. It must name the first missing setting only, and the line
        // about restoring the user file must not appear, as that step comes after these checks.
        EXPECT_EQ(r.out, c.line);
        EXPECT_FALSE(b.exists("/opt/etc/pm_state.conf"));  // the user file is not touched
    }
}

TEST(Kvpowerd, UserFileIsRestoredFromTheFactoryCopyWhenMissingOrEmpty)
{
    // An empty user file counts as missing. Both passes of the loop have to end in the same way.
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "missing");
        Board b = terminal();
        if (empty)
            b.write_file("/opt/etc/pm_state.conf", "");
        // A value that differs from the 600 of the fixture, so the answer 77 can only come from
        // this copy.
        b.write_file("/etc/pm_state.conf", "[low-power]\ntimeout = 77\n");
        auto daemon = kvtest::start_daemon(b);
        Client c(b);
        EXPECT_EQ(c.exchange(timeout_request(KVPOWERD_CMD_GET_TIMEOUT, LP, 0)), Lines({"TIMEOUT low-power 77"}));
        // The user file must afterwards hold the same text as the factory copy, since later starts
        // read it instead of the copy.
        EXPECT_EQ(b.read_file("/opt/etc/pm_state.conf"), "[low-power]\ntimeout = 77\n");
        EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
        EXPECT_EQ(daemon->out(), "restoring power management user configuration\n"
                                 "kvpowerd: SIGTERM received, terminating app\n");
    }
}

TEST(Kvpowerd, UserFileOverridesTheSystemFileAndIsNotRestoredWhenPresent)
{
    Board b = terminal();
    // Changes a time-out and a device state that are already set elsewhere and adds a device, so
    // the test sees both what overriding does and where new devices go.
    b.write_file("/opt/etc/pm_state.conf",
                 "[low-power]\ntimeout = 5\nlcd = on\n[device]\nname = usb\nattr = /sys/class/pm/usb.0/state\n");
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    EXPECT_EQ(c.exchange(timeout_request(KVPOWERD_CMD_GET_TIMEOUT, LP, 0)), Lines({"TIMEOUT low-power 5"}));
    EXPECT_EQ(c.exchange(device_request(KVPOWERD_CMD_GET_DEVICE, "lcd", 0)), Lines({"DEVICE lcd on"}));
    // The device of the user file comes after the three of the system file and gets number 3. The
    // closing record moves on to 4.
    EXPECT_EQ(c.exchange(request(KVPOWERD_CMD_GET_DEVICELIST)),
              Lines({"DEVICELIST lcd 0 0", "DEVICELIST touch 1 0", "DEVICELIST can 2 0", "DEVICELIST usb 3 0",
                     "DEVICELIST  4 1"}));
    // Nothing is ever written back.
    EXPECT_EQ(c.exchange(timeout_request(KVPOWERD_CMD_SET_TIMEOUT, LP, 9)), Lines({"TIMEOUT low-power 9"}));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
    // No line about restoring: a user file that has content is taken as it is.
    EXPECT_EQ(daemon->out(), "kvpowerd: SIGTERM received, terminating app\n");
    // The request above set the time-out to 9, yet the file still says 5. Settings made by clients
    // live only as long as the daemon does.
    EXPECT_EQ(b.read_file("/opt/etc/pm_state.conf"),
              "[low-power]\ntimeout = 5\nlcd = on\n[device]\nname = usb\nattr = /sys/class/pm/usb.0/state\n");
}

TEST(Kvpowerd, UserFileMayEmptyAMandatorySetting)
{
    // The user file is not checked: an emptied reboot command starts, and a
    // reboot request then fails instead of running an empty command.
    Board b = terminal();
    b.write_file("/opt/etc/pm_state.conf", "[suspend]\nreboot =\n");
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    // No broadcast of off comes back, and the next answer is still on: a reboot that cannot be
    // started leaves the mode as it was.
    EXPECT_EQ(c.exchange(request(KVPOWERD_CMD_REBOOT)), Lines());
    EXPECT_EQ(c.exchange(request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE on"}));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
    EXPECT_EQ(daemon->out(), "kvpowerd: could not reboot the system\n"
                             "kvpowerd: SIGTERM received, terminating app\n");
}

TEST(Kvpowerd, UnusableUserFileFallsBackToTheFactoryCopy)
{
    // The end of the output is the same in both rows: the user file is given up, the factory copy
    // is read directly, and the daemon runs until it is told to stop.
    const std::string fallback = "Failed to use user power management configuration /opt/etc/pm_state.conf. "
                                 "Trying original version /etc/pm_state.conf...\n"
                                 "\t...OK\n"
                                 "kvpowerd: SIGTERM received, terminating app\n";
    // The function prepare puts the obstacle in place before the start, and check looks at it
    // after the end, because the daemon must neither remove nor overwrite what it found there.
    struct Case {
        const char *what;
        std::function<void(const Board &)> prepare;
        std::string out;
        std::function<void(const Board &)> check;  // what the user had stays
    } cases[] = {
        {"a file where the user folder goes",
         [](const Board &b) { b.write_file("/opt/etc", "not a folder"); },
         "restoring power management user configuration\n"
         "kvpowerd: couldn't restore power management user configuration - Not a directory\n"
         "kvpowerd: Couldn't open configuration file '/opt/etc/pm_state.conf'\n" +
             fallback,
         [](const Board &b) { EXPECT_EQ(b.read_file("/opt/etc"), "not a folder"); }},
        // A folder has a size, and opens; its reads fail.
        {"a folder at the user file",
         [](const Board &b) { b.write_file("/opt/etc/pm_state.conf/pm_state.conf", "[low-power]\ntimeout = 5\n"); },
         "restoring power management user configuration\n"
         "kvpowerd: couldn't restore power management user configuration - Is a directory\n"
         "kvpowerd: Couldn't read configuration file '/opt/etc/pm_state.conf'\n" +
             fallback,
         [](const Board &b) {
             // The file within the folder has the name of the factory copy. It must keep its own
             // text, so nothing may be copied into the folder under that name.
             EXPECT_EQ(b.read_file("/opt/etc/pm_state.conf/pm_state.conf"), "[low-power]\ntimeout = 5\n");
             // Lists the names in the user folder, so that a half-finished copy left behind by the
             // failed restore would show as an extra entry.
             std::vector<std::string> left;
             for (const auto &e : std::filesystem::directory_iterator(b.host("/opt/etc")))
                 left.push_back(e.path().filename());
             EXPECT_EQ(left, std::vector<std::string>({"pm_state.conf"})) << "no copy is left beside it";
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board b = terminal();
        c.prepare(b);
        // The number 33 tells the sources apart: the file inside the folder says 5, so only the
        // factory copy can give this answer.
        b.write_file("/etc/pm_state.conf", "[low-power]\ntimeout = 33\n");
        auto daemon = kvtest::start_daemon(b);
        Client cl(b);
        EXPECT_EQ(cl.exchange(timeout_request(KVPOWERD_CMD_GET_TIMEOUT, LP, 0)), Lines({"TIMEOUT low-power 33"}));
        EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
        EXPECT_EQ(daemon->out(), c.out);
        c.check(b);
    }
}

TEST(Kvpowerd, StartFailuresEndWithStatusOne)
{
    // Output and errors are kept apart because the rows differ in this: the missing regulator is
    // reported on the error output, the other failures on the normal one.
    struct Case {
        const char *what;
        std::function<void(const Board &)> prepare;
        std::string out;
        std::string err;
    } cases[] = {
        {"no system file", [](const Board &b) { unlink(b.host("/etc/pm_devices.conf").c_str()); },
         "kvpowerd: Couldn't open configuration file '/etc/pm_devices.conf'\n", ""},
        {"no user file and no factory copy", [](const Board &b) { unlink(b.host("/etc/pm_state.conf").c_str()); },
         "restoring power management user configuration\n"
         "kvpowerd: couldn't restore power management user configuration - No such file or directory\n"
         "kvpowerd: Couldn't open configuration file '/opt/etc/pm_state.conf'\n"
         "Failed to use user power management configuration /opt/etc/pm_state.conf. "
         "Trying original version /etc/pm_state.conf...\n"
         "kvpowerd: Couldn't open configuration file '/etc/pm_state.conf'\n",
         ""},
        {"a folder at the system file",
         [](const Board &b) {
             // A folder in place of the file can be opened but not read, which leads to another
             // message than a file that is missing.
             unlink(b.host("/etc/pm_devices.conf").c_str());
             mkdir(b.host("/etc/pm_devices.conf").c_str(), 0755);
         },
         "kvpowerd: Couldn't read configuration file '/etc/pm_devices.conf'\n", ""},
        {"no user file and a folder at the factory copy",
         [](const Board &b) {
             unlink(b.host("/etc/pm_state.conf").c_str());
             mkdir(b.host("/etc/pm_state.conf").c_str(), 0755);
         },
         "restoring power management user configuration\n"
         "kvpowerd: couldn't restore power management user configuration - Is a directory\n"
         "kvpowerd: Couldn't open configuration file '/opt/etc/pm_state.conf'\n"
         "Failed to use user power management configuration /opt/etc/pm_state.conf. "
         "Trying original version /etc/pm_state.conf...\n"
         "kvpowerd: Couldn't read configuration file '/etc/pm_state.conf'\n",
         ""},
        {"no ignition regulator", [](const Board &b) { kvtest::set_regulator(b, "ignition", ""); },
         "restoring power management user configuration\n",
         "kvpowerd: failed to get event id for ignition input regulator ignition\n"},
        {"the socket's place is taken",
         [](const Board &b) { b.write_file("/run/kvpowerd_api/in-the-way", ""); },
         "restoring power management user configuration\nkvpowerd: couldn't bind API socket\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board b = terminal();
        c.prepare(b);
        simboard::RunOptions o;
        o.pidns = true;
        auto r = b.run({kvtest::program("KVPOWERD")}, "", o);
        // Each failure ends the program by itself, so run() comes back without a signal. Rows that
        // fail before the event source is opened have no open and no close in the log, which the
        // count of both at the end accepts as equal.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // What was set up is released again.
        EXPECT_EQ(kvtest::count_log(b, "halvorix: notifier open"), kvtest::count_log(b, "halvorix: notifier close"));
    }
}

TEST(Kvpowerd, SigtermEndsTheLoopRemovesTheSocketAndReleasesEverything)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    EXPECT_EQ(c.sync(), Lines());
    // Waits until the button thread has its device open. Before that there might be nothing to
    // close, and the count of one close further down would depend on timing.
    ASSERT_TRUE(kvtest::wait_log_count(b, "input: open /dev/input/wakebutton0", 1));
    daemon->signal(SIGTERM);
    // The daemon's end of the connection is closed on the way out, and the client sees this as the
    // end of its stream.
    EXPECT_TRUE(c.closed_by_daemon());
    EXPECT_EQ(daemon->wait(), 0);
    EXPECT_FALSE(b.exists("/run/kvpowerd_api"));
    EXPECT_EQ(kvtest::count_log(b, "halvorix: notifier close"), 1u);
    EXPECT_EQ(kvtest::count_log(b, "input: close /dev/input/wakebutton0"), 1u);  // the button thread ended
    EXPECT_EQ(daemon->out(), "restoring power management user configuration\n"
                             "kvpowerd: SIGTERM received, terminating app\n");
}

// An alarm that was set for the wake-up from sleep must not stay armed when the daemon goes, so
// the end has to include a second call on the clock.
TEST(Kvpowerd, SigtermWithTheWakeAlarmSetDisablesIt)
{
    Board b = terminal();
    // A fixed clock makes the alarm time exact: 08:00:00 and a sleep time-out of 60 s give
    // 08:01:00.
    kvtest::set_rtc(b, kvtest::utc(2022, 3, 1, 8, 0, 0));
    // The other two times are 0, so the way from on to sleep involves no waiting, and the sleep
    // time-out alone decides when the alarm is due.
    b.write_file("/opt/etc/pm_state.conf", "[low-power]\ntimeout = 0\n[sleep]\ntimeout = 60\npropagation-time = 0\n");
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    EXPECT_EQ(c.sync(), Lines());
    // The loss of the ignition supply starts the way down; no client asks for it.
    ASSERT_TRUE(kvtest::regulator_event(b, "ignition", "disable"));
    EXPECT_TRUE(c.wait_for("MODE_CHANGE sleep"));
    // The configured suspend command has been written to the configured attribute, so the board
    // went through its suspend and the alarm was set for it.
    EXPECT_EQ(b.read_file("/sys/power/state"), "mem");
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
    EXPECT_EQ(kvtest::count_log(b, "rtc: RTC_WKALM_SET enabled=1 2022-03-01 08:01:00"), 1u);
    // The alarm is switched off with a record that keeps month, day and time but has the year
    // 2000. The year belongs to the expected line.
    EXPECT_EQ(kvtest::count_log(b, "rtc: RTC_WKALM_SET enabled=0 2000-03-01 08:01:00"), 1u);
}

// ---------------------------------------------------------------- the wake button

TEST(Kvpowerd, WakeButtonPressSwitchesOn)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    // The press has to find the daemon in low-power; in on there would be no change to observe.
    EXPECT_EQ(c.exchange(mode_request(KVPOWERD_CMD_SET_MODE, LP)), Lines({"MODE_CHANGE low-power"}));
    ASSERT_TRUE(kvtest::wait_log_count(b, "input: open /dev/input/wakebutton0", 1));
    // Releases and other events are not presses; every event reopens the device.
    const struct {
        // In Linux input events type 1 is a key, with value 1 for the press, 0 for the release and
        // 2 for a repeat. The first two rows are a key without a press, the others are no key at
        // all.
        int type, code, value;
    } ignored[] = {{1, 116, 0}, {1, 116, 2}, {0, 0, 0}, {2, 0, 1}};
    // Starts at 1 for the open that was waited for above; each event adds one.
    size_t opened = 1;
    for (const auto &e : ignored) {
        ASSERT_TRUE(kvtest::input_event(b, "wakebutton0", e.type, e.code, e.value));
        // The new open proves that the thread has read this event and is done with it. Without the
        // wait, the question about the mode could be answered before the event had any effect.
        ASSERT_TRUE(kvtest::wait_log_count(b, "input: open /dev/input/wakebutton0", ++opened));
    }
    EXPECT_EQ(c.exchange(request(KVPOWERD_CMD_GET_MODE)), Lines({"MODE low-power"}));
    ASSERT_TRUE(kvtest::input_event(b, "wakebutton0", 1, 143, 1));  // any key
    EXPECT_TRUE(c.wait_for("MODE_CHANGE on"));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

// A SIGTERM that reaches the button thread (the kernel may hand a process's
// signal to any thread, and one may be aimed at that thread alone) ends the
// daemon as one sent to the process does: the loop ends, everything is
// released, and the button thread's read is cancelled, not broken.
TEST(Kvpowerd, ASigtermReachingTheButtonThreadEndsTheDaemonCleanly)
{
    Board b = terminal();
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    EXPECT_EQ(c.sync(), Lines());
    // The thread has to exist and to have its device open before a signal can be aimed at it.
    ASSERT_TRUE(kvtest::wait_log_count(b, "input: open /dev/input/wakebutton0", 1));
    const std::vector<pid_t> threads = daemon->threads();
    ASSERT_EQ(threads.size(), 2u);  // the main loop and the button thread
    // The first number names the process and the second the thread in it. This works because the
    // first entry of the list is the main thread, whose number is also that of the process.
    ASSERT_EQ(syscall(SYS_tgkill, threads[0], threads[1], SIGTERM), 0);
    EXPECT_TRUE(c.closed_by_daemon());
    EXPECT_EQ(daemon->wait(), 0);
    EXPECT_FALSE(b.exists("/run/kvpowerd_api"));
    EXPECT_EQ(kvtest::count_log(b, "halvorix: notifier close"), 1u);
    // One close for the one open: the cancelled thread has still given its device back.
    EXPECT_EQ(kvtest::count_log(b, "input: close /dev/input/wakebutton0"), 1u);
    EXPECT_EQ(daemon->out(), "restoring power management user configuration\n"
                             "kvpowerd: SIGTERM received, terminating app\n");
}

// Wake-button events flowing as fast as the button thread takes them, one
// waiting each time the thread opens the device. The test holds the
// device's FIFO open for reading and writing, so an event written while the
// thread has the device closed waits for its next open; the FIFO's close by
// the thread (inotify), which follows each event it read, is the cue for
// the next event.
class ButtonEvents {
public:
    // Sets up everything before the first event: the watch must exist by then, or the close that
    // answers this event could be missed and nothing would ever send the next one. If a step
    // fails, flowing() stays false and no thread is started.
    explicit ButtonEvents(const std::string &fifo)
    {
        // Opening a FIFO for reading and writing does not wait for another process, and O_NONBLOCK
        // keeps a write to a full FIFO from hanging.
        fifo_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        notify_ = inotify_init1(IN_CLOEXEC);
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (fifo_ < 0 || notify_ < 0 || stop_ < 0 || inotify_add_watch(notify_, fifo.c_str(), IN_CLOSE_WRITE) < 0)
            return;
        // The first event is sent from here, while there is no second thread yet. From then on
        // run() is the only one to send, so sent_ needs no lock.
        flowing_ = send();
        if (flowing_)
            thread_ = std::thread([this] { run(); });
    }
    ~ButtonEvents()
    {
        // An eventfd takes writes of exactly eight bytes. Any number above 0 makes it readable and
        // so wakes the poll in run().
        const uint64_t one = 1;
        if (thread_.joinable()) {
            (void)!write(stop_, &one, sizeof one);
            // Must come before the descriptors are closed: the thread polls them, and a closed
            // number could by then belong to another file.
            thread_.join();
        }
        for (int fd : {fifo_, notify_, stop_}) {
            if (fd >= 0)
                close(fd);
        }
    }
    // The object owns three descriptors, and its thread holds a pointer to it, so it can be
    // neither copied nor assigned.
    ButtonEvents(const ButtonEvents &) = delete;
    ButtonEvents &operator=(const ButtonEvents &) = delete;

    bool flowing() const { return flowing_; }
    // Waits until the thread has closed the device that often after an event.
    bool wait_closes(unsigned count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count is tested before the first wait as well, so closes that happened before the
        // call are not missed. The result is false if the limit passes first.
        return changed_.wait_for(lock, std::chrono::milliseconds(simboard::wait_limit_ms()),
                                 [&] { return closes_ >= count; });
    }

private:
    // A press, then a release, and so on.
    bool send()
    {
        // Even counts send a press and odd ones a release, starting with a press. The count goes
        // up even when the write fails.
        const char *line = sent_++ % 2 == 0 ? "1 116 1\n" : "1 116 0\n";
        // Eight bytes are far below the size up to which a pipe write is indivisible, so the
        // reader never finds half a line. A full FIFO gives false.
        return write(fifo_, line, strlen(line)) == static_cast<ssize_t>(strlen(line));
    }

    // Runs in the thread: waits for the device to be closed, sends the next event, counts the
    // close. It ends when the destructor makes stop_ readable, or when poll fails for a reason
    // other than a signal.
    void run()
    {
        // Aligned because the bytes are read as inotify_event records in place. One read may
        // deliver several of them.
        alignas(inotify_event) char buf[4096];
        for (;;) {
            pollfd p[2] = {{notify_, POLLIN, 0}, {stop_, POLLIN, 0}};
            // Waits without limit, as the stop descriptor is among those polled. After an
            // interruption both results are still 0, so the loop simply starts again.
            if (poll(p, 2, -1) < 0 && errno != EINTR)
                return;
            // Looked at before the notifications, so a steady flow of closes cannot put off the
            // end.
            if (p[1].revents != 0)
                return;
            if ((p[0].revents & POLLIN) == 0)
                continue;
            ssize_t n = read(notify_, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                // Records differ in length: the fixed part is followed by len bytes of name. The
                // sum leads to the next one.
                at += static_cast<ssize_t>(sizeof *e + e->len);
                // An overflow means that notifications were lost, the awaited close perhaps among
                // them, so it counts as a close and the flow does not dry up. The test of the mask
                // comes first: for other notifications send() is not even called.
                if ((e->mask & (IN_CLOSE_WRITE | IN_Q_OVERFLOW)) == 0 || !send())
                    continue;
                // The next event is written before the close is counted. When wait_closes()
                // returns, another event is therefore already on its way to the daemon. The lock
                // lasts for the count and the wake-up only.
                std::lock_guard<std::mutex> lock(mutex_);
                ++closes_;
                changed_.notify_all();
            }
        }
    }

    // The value -1 marks what has not been opened, and the destructor passes over it. This lets
    // the constructor give up at any point.
    int fifo_ = -1, notify_ = -1, stop_ = -1;
    bool flowing_ = false;
    unsigned sent_ = 0;
    // Started in the constructor's body, when the mutex, the condition and the count declared
    // after it already exist, and joined in the destructor's body, while they still do.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Shared between the two threads; read and written under mutex_ alone.
    unsigned closes_ = 0;
};

// SIGTERM while wake-button events flow: the loop cancels the button thread
// wherever it is in opening the device, reading an event and closing the
// device again. Each time the daemon ends with status 0, its socket
// removed, and the device closed as often as it was opened.
TEST(Kvpowerd, SigtermWhileButtonEventsFlowEndsCleanlyEveryTime)
{
    // Where the signal finds the button thread differs from run to run, so one run would cover
    // just one of the possible places.
    const int kRuns = 40;
    const std::string open_line = "input: open /dev/input/wakebutton0";
    const std::string close_line = "input: close /dev/input/wakebutton0";
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Board b = terminal();
        auto daemon = kvtest::start_daemon(b);
        ASSERT_TRUE(kvtest::wait_log_count(b, open_line, 1));  // the FIFO exists
        {
            // Lives in a block of its own that also contains the wait for the daemon's end. Events
            // so keep coming during the whole shutdown, and the daemon is gone before they stop.
            ButtonEvents events(b.dir() + "/input/wakebutton0");
            ASSERT_TRUE(events.flowing());
            // After 20 closes the thread has been round its loop many times, so the signal arrives
            // in the middle of the traffic and not at start-up.
            ASSERT_TRUE(events.wait_closes(20));
            daemon->signal(SIGTERM);
            EXPECT_EQ(daemon->wait(), 0) << daemon->err();
        }
        EXPECT_FALSE(b.exists("/run/kvpowerd_api"));
        const size_t opened = kvtest::count_log(b, open_line);
        EXPECT_GE(opened, 20u);  // each close came after an open
        // Each run may have a different number of opens, so the closes are compared with that
        // number and not with a fixed one. One close fewer means that a cancelled thread has left
        // its device open.
        EXPECT_EQ(kvtest::count_log(b, close_line), opened);
        EXPECT_EQ(daemon->out(), "restoring power management user configuration\n"
                                 "kvpowerd: SIGTERM received, terminating app\n");
    }
}

TEST(Kvpowerd, MissingWakeButtonEndsOnlyTheButtonThread)
{
    Board b = terminal();
    // Removed before the start, so the very first open of the button thread fails.
    unlink(b.host("/dev/input/wakebutton0").c_str());
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    // Changes in both directions still work for a client, and the end is still status 0, although
    // the thread that is to be stopped has long since ended by itself.
    EXPECT_EQ(c.exchange(mode_request(KVPOWERD_CMD_SET_MODE, LP)), Lines({"MODE_CHANGE low-power"}));
    EXPECT_EQ(c.exchange(mode_request(KVPOWERD_CMD_SET_MODE, ON)), Lines({"MODE_CHANGE on"}));
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

// ---------------------------------------------------------------- commands

TEST(Kvpowerd, ConfiguredCommandsInheritNoDescriptorOfTheDaemon)
{
    Board b = terminal();
    // The reboot command lists where its descriptors lead.
    b.add_command("reboot",
                  "#!/bin/sh\nfor f in /proc/$$/fd/*; do echo \"fd: $(readlink $f)\" >> \"$SIMBOARD_DIR/board.log\"; done\n");
    // The command above writes one line for each entry in its own descriptor folder to the board's
    // log, so what the daemon passes on to its commands can be read there.
    auto daemon = kvtest::start_daemon(b);
    Client c(b);
    // Let the daemon hold what it can: the touchscreen grabbed, a client.
    EXPECT_EQ(c.exchange(mode_request(KVPOWERD_CMD_SET_MODE, LP)), Lines({"MODE_CHANGE low-power"}));
    // The log is read straight after this exchange, so the test relies on the command having
    // finished by the time the daemon answers again.
    EXPECT_EQ(c.exchange(request(KVPOWERD_CMD_REBOOT)), Lines({"MODE_CHANGE off"}));
    std::string log = b.log();
    // Without this check the three below would also hold if the command had not run at all, as
    // they look only for lines that must be absent.
    EXPECT_NE(log.find("fd: "), std::string::npos) << log;
    // The daemon holds its listening socket and this client's connection; either would appear here
    // as a socket. The next two lines do the same for the event source and for the input devices,
    // the wake button and the touchscreen among them.
    EXPECT_EQ(log.find("fd: socket:"), std::string::npos) << log;
    EXPECT_EQ(log.find("fd: " + b.dir() + "/halvorix/events"), std::string::npos) << log;
    EXPECT_EQ(log.find("fd: " + b.dir() + "/input/"), std::string::npos) << log;
    EXPECT_EQ(kvtest::stop_daemon(*daemon), 0);
}

}  // namespace
