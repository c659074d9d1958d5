// pwrapiprobe: scripted test of the power daemon's request protocol, one
// sub-command per test. Each step prints what it does and then "ok" or
// "failed"; the first failed step ends the program with status 1.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "kvpowerd_api.h"

namespace {

// The one record buffer for both directions: a test fills it, send_msg() sends it and receive()
// overwrites it. A request must therefore be complete before it is sent, and a received field
// holds only until the next clear() or receive(), so what is needed longer is copied out first.
kvpowerd_msg_t msg;
// -1 until main() has created the socket, so that failed() knows whether there is a descriptor to
// close.
int sock = -1;

void usage(const char *p_Name)
{
    printf("%s usage:\n", p_Name);
    printf("   %s reboot                    test API reboot command\n", p_Name);
    printf("   %s halt                      test API halt command\n", p_Name);
    printf("   %s modes                     test API on and low-power commands\n", p_Name);
    printf("   %s lp-close                  test API socket close at low-power mode\n", p_Name);
    printf("   %s lp-crash                  test API socket crash at low-power mode\n", p_Name);
    printf("   %s timeout                   test API timeout commands\n", p_Name);
    printf("   %s propagation-time          test API propagation-time commands\n", p_Name);
    printf("   %s retard                    test API mode change retard commands\n", p_Name);
    printf("   %s device <name> <on|off>    test API device state commands\n", p_Name);
    printf("   %s list                      test API device list commands\n", p_Name);
    printf("   %s events                    test API events\n", p_Name);
}

// Completes the line that step() left open, which is why it prints only the bare word.
[[noreturn]] void failed()
{
    puts("failed");
    if (sock >= 0)
        close(sock);
    exit(1);
}

void ok() { puts("ok"); }

// The step shows while the program waits for the daemon.
void step(const char *p_Text)
{
    // fputs adds no newline, so "ok" or "failed" lands on the same line. With line buffering an
    // unfinished line would stay in the buffer, hence the flush.
    fputs(p_Text, stdout);
    fflush(stdout);
}

// Starts each new request. The zeroes also terminate names: strncpy with a limit of size - 1
// leaves the last byte untouched, and it is 0 from here. The previous answer is lost.
void clear(kvpowerd_cmd_t p_Command)
{
    memset(&msg, 0, sizeof msg);
    msg.command = p_Command;
}

// One whole record; a daemon that has gone away fails the step instead of
// ending the program with SIGPIPE.
bool send_msg()
{
    // A short count is treated like an error; the rest of the record is not sent later.
    return send(sock, &msg, sizeof msg, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof msg);
}

// One whole record; false when the daemon closed the connection or the
// receive failed.
bool receive()
{
    // A stream socket keeps no record boundaries, so one recv may bring only part of a record. If
    // 10 bytes come first, have becomes 10 and the next recv appends at offset 10, asking only for
    // what is still missing.
    size_t have = 0;
    char *bytes = reinterpret_cast<char *>(&msg);
    while (have < sizeof msg) {
        ssize_t n = recv(sock, bytes + have, sizeof msg - have, 0);
        // 0 means that the peer closed the connection, a negative value is an error. In both cases
        // msg may be partly overwritten and must not be used.
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

// Skips every record until the awaited one (command, and mode unless any).
const uint32_t kAnyMode = 0xFFFFFFFFu;
// On true, msg holds the matching record for the caller to read. Skipped records are gone, and
// there is no time limit: it blocks until a match comes or receive() fails.
bool wait_for(kvpowerd_cmd_t p_Command, uint32_t p_Mode = kAnyMode)
{
    while (receive()) {
        if (msg.command != p_Command)
            continue;
        if (p_Mode == kAnyMode)
            return true;
        // Of the records awaited with a mode, only KVPOWERD_CMD_MODE is read through data.power;
        // the time-out, propagation-time and propagate records have it in data.timeout. A new kind
        // of record awaited by mode must fit this choice.
        uint32_t mode = p_Command == KVPOWERD_CMD_MODE ? msg.data.power.mode : msg.data.timeout.mode;
        if (mode == p_Mode)
            return true;
    }
    return false;
}

// Sends msg as the caller has filled it. Here "ok" means only that the record was handed to the
// socket, not that the daemon accepted it.
void send_step(const char *p_Text)
{
    step(p_Text);
    if (!send_msg())
        failed();
    ok();
}

// A change is answered to every client, the requester included, with the
// new value (or with an error when it is refused). Taking that answer here
// keeps it from being read as the reply to the next read-back, which would
// then show a value from before the change.
void send_change(const char *p_Text, kvpowerd_cmd_t p_Answer)
{
    // receive() overwrites msg, so the request is kept here to compare the answers with.
    const kvpowerd_msg_t change = msg;
    send_step(p_Text);
    while (receive()) {
        // A refusal ends the wait without failing the step, since the read-back that follows shows
        // the value in force. An error about another command does not match p_Answer either and is
        // skipped.
        if (msg.command == KVPOWERD_CMD_ERROR && msg.data.error.command == change.command)
            return;
        if (msg.command != p_Answer)
            continue;
        // Device answers are matched by name, the others by mode, so a change to another device or
        // mode is not taken for this one. The new value itself is not compared.
        if (p_Answer == KVPOWERD_CMD_DEVICE
                ? strncmp(msg.data.device.name, change.data.device.name, KVPOWERD_NAME_SIZE) == 0
                : msg.data.timeout.mode == change.data.timeout.mode)
            return;
    }
    // Reached only when receive() fails. send_step() has already ended its line with "ok", so
    // "failed" stands on a line of its own.
    failed();
}

// Waits for no answer; in the modes test the read_mode() that follows does the confirming.
void set_mode(const char *p_Text, kvpowerd_pwr_mode_t p_Mode)
{
    clear(KVPOWERD_CMD_SET_MODE);
    msg.data.power.mode = p_Mode;
    send_step(p_Text);
}

void read_mode(kvpowerd_pwr_mode_t p_Mode)
{
    step("Reading current power mode ... ");
    clear(KVPOWERD_CMD_GET_MODE);
    // A mode record with another value is skipped, not counted as a failure, and the request is
    // sent once. The step succeeds when the daemon reports p_Mode.
    if (!send_msg() || !wait_for(KVPOWERD_CMD_MODE, p_Mode))
        failed();
    ok();
}

// Only fills msg; the caller sends it. Propagation-time and retard requests use the same two
// fields, and read requests pass 0 seconds.
void timeout_request(kvpowerd_cmd_t p_Command, kvpowerd_pwr_mode_t p_Mode, uint32_t p_Seconds)
{
    clear(p_Command);
    msg.data.timeout.mode = p_Mode;
    msg.data.timeout.timeout = p_Seconds;
}

// Sends a read request and prints the seconds of the awaited answer.
void read_seconds(const char *p_Text, kvpowerd_cmd_t p_Request, kvpowerd_cmd_t p_Answer, kvpowerd_pwr_mode_t p_Mode)
{
    step(p_Text);
    timeout_request(p_Request, p_Mode, 0);
    if (!send_msg() || !wait_for(p_Answer, p_Mode))
        failed();
    // msg now holds the answer, so these are the daemon's seconds and not the 0 of the request.
    printf("ok (%ds)\n", static_cast<int>(msg.data.timeout.timeout));
}

// A received name, terminated: at most 15 characters.
void received_name(char *p_To, const char *p_From)
{
    // The copy has a fixed length because the received bytes need not contain a NUL. p_To must
    // have room for KVPOWERD_NAME_SIZE bytes.
    memcpy(p_To, p_From, KVPOWERD_NAME_SIZE - 1);
    p_To[KVPOWERD_NAME_SIZE - 1] = '\0';
}

void read_device(const char *p_Text, const char *p_Name)
{
    step(p_Text);
    clear(KVPOWERD_CMD_GET_DEVICE);
    // A name too long for the field is cut to size - 1 characters.
    strncpy(msg.data.device.name, p_Name, sizeof msg.data.device.name - 1);
    if (!send_msg() || !wait_for(KVPOWERD_CMD_DEVICE))
        failed();
    char name[KVPOWERD_NAME_SIZE];
    received_name(name, msg.data.device.name);
    printf("ok (%s, %s)\n", name, msg.data.device.state != 0 ? "on" : "off");
}

// One request brings a series of records, one per device, closed by a record whose end field is 1.
void test_list()
{
    puts("Retrieving device list ... ");
    clear(KVPOWERD_CMD_GET_DEVICELIST);
    if (!send_msg())
        failed();
    int count = 0;
    for (;;) {
        if (!wait_for(KVPOWERD_CMD_DEVICELIST))
            failed();
        // Tested before the name is used, so the closing record is not counted as a device. Its
        // sequence number is printed as the total: after devices 0, 1 and 2, a closing record
        // numbered 3 gives "3 of 3 devices received".
        if (msg.data.list.end == 1) {
            printf("%d of %d devices received\n", count, static_cast<int>(msg.data.list.sequence));
            return;
        }
        char name[KVPOWERD_NAME_SIZE];
        received_name(name, msg.data.list.name);
        printf("%d: %s\n", static_cast<int>(msg.data.list.sequence), name);
        ++count;
    }
}

[[noreturn]] void test_events()
{
    // Indexed by the received mode, so the strings must stand in the numeric order of the mode
    // values.
    static const char *const kModes[] = {"on", "low-power", "sleep", "off"};
    puts("Waiting for events ... ");
    while (receive()) {
        if (msg.command == KVPOWERD_CMD_MODE_CHANGE) {
            uint32_t mode = msg.data.power.mode;
            // Keeps the index inside kModes. The mode is unsigned, so the upper bound is enough.
            if (mode <= KVPOWERD_PWR_MODE_OFF)
                printf("power mode change event: %s\n", kModes[mode]);
            else
                printf("unknown power mode change events: %d\n", static_cast<int>(mode));
        } else if (msg.command == KVPOWERD_CMD_MODE_PROPAGATE) {
            uint32_t mode = msg.data.timeout.mode;
            int seconds = static_cast<int>(msg.data.timeout.timeout);
            if (mode <= KVPOWERD_PWR_MODE_OFF)
                printf("power mode change notification: switch to '%s' mode in %ds\n", kModes[mode], seconds);
            else
                printf("unknown power mode change notification: %d in %ds\n", static_cast<int>(mode), seconds);
        }
    }
    // The loop ends only when the connection does, so this test always finishes as failed unless a
    // signal ends it first.
    failed();
}

}  // namespace

int main(int argc, char **argv)
{
    // Lines reach a pipe as they are printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Decided before the socket is created, so the usage text needs no running daemon.
    if (argc < 2 || (argc == 2 && strcmp(argv[1], "--help") == 0)) {
        usage(argv[0]);
        return 1;
    }

    step("creating UNIX domain socket for IPC ... ");
    sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        failed();
    ok();

    step("Connect to Power Management API socket ... ");
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, KVPOWERD_API_SOCKET, sizeof KVPOWERD_API_SOCKET);
    // The length covers the family field and the path without its NUL, although the copy above
    // includes it. On Linux a path of 10 characters would give 2 + 10 = 12.
    socklen_t len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + strlen(KVPOWERD_API_SOCKET));
    if (connect(sock, reinterpret_cast<struct sockaddr *>(&addr), len) != 0)
        failed();
    ok();

    const char *test = argv[1];
    if (strcmp(test, "reboot") == 0) {
        clear(KVPOWERD_CMD_REBOOT);
        send_step("Sending reboot command ... ");
    } else if (strcmp(test, "halt") == 0) {
        clear(KVPOWERD_CMD_HALT);
        send_step("Sending halt command ... ");
    } else if (strcmp(test, "modes") == 0) {
        set_mode("Switching to low-power mode ... ", KVPOWERD_PWR_MODE_LOW_POWER);
        read_mode(KVPOWERD_PWR_MODE_LOW_POWER);
        puts("Waiting 10 seconds");
        // The connection stays open during the pause, unlike in the lp-close and lp-crash tests,
        // which leave right after the request.
        sleep(10);
        set_mode("Switching to on mode ... ", KVPOWERD_PWR_MODE_ON);
        read_mode(KVPOWERD_PWR_MODE_ON);
    } else if (strcmp(test, "lp-close") == 0 || strcmp(test, "lp-crash") == 0) {
        set_mode("Switching to low-power mode ... ", KVPOWERD_PWR_MODE_LOW_POWER);
        if (strcmp(test, "lp-crash") == 0) {
            // The end of the process closes the socket.
            puts("Quit without closing the socket.");
            return 0;
        }
        puts("Quit with closing the socket.");
        close(sock);
        return 0;
    } else if (strcmp(test, "timeout") == 0) {
        timeout_request(KVPOWERD_CMD_SET_TIMEOUT, KVPOWERD_PWR_MODE_LOW_POWER, 10);
        send_change("Changing low-power timeout ... ", KVPOWERD_CMD_TIMEOUT);
        // The seconds are printed, not compared with the 10 just set; whoever reads the output has
        // to judge them.
        read_seconds("Reading low-power timeout ... ", KVPOWERD_CMD_GET_TIMEOUT, KVPOWERD_CMD_TIMEOUT,
                     KVPOWERD_PWR_MODE_LOW_POWER);
        timeout_request(KVPOWERD_CMD_SET_TIMEOUT, KVPOWERD_PWR_MODE_SLEEP, 20);
        send_change("Changing sleep timeout ... ", KVPOWERD_CMD_TIMEOUT);
        read_seconds("Reading sleep timeout ... ", KVPOWERD_CMD_GET_TIMEOUT, KVPOWERD_CMD_TIMEOUT,
                     KVPOWERD_PWR_MODE_SLEEP);
    } else if (strcmp(test, "propagation-time") == 0) {
        timeout_request(KVPOWERD_CMD_SET_PROPAGATION_TIME, KVPOWERD_PWR_MODE_SLEEP, 20);
        send_change("Changing propagation time for sleep mode to 20s ... ", KVPOWERD_CMD_PROPAGATION_TIME);
        read_seconds("Reading propagation time for sleep mode ... ", KVPOWERD_CMD_GET_PROPAGATION_TIME,
                     KVPOWERD_CMD_PROPAGATION_TIME, KVPOWERD_PWR_MODE_SLEEP);
        // send_change() accepts a refusal as well as a new value, so the read-back tells which
        // happened: if the 20 s set before stay in force, it prints "ok (20s)".
        timeout_request(KVPOWERD_CMD_SET_PROPAGATION_TIME, KVPOWERD_PWR_MODE_SLEEP, 40);
        send_change("Changing propagation time for sleep mode to 40s (too big) ... ", KVPOWERD_CMD_PROPAGATION_TIME);
        read_seconds("Reading propagation time for sleep mode ... ", KVPOWERD_CMD_GET_PROPAGATION_TIME,
                     KVPOWERD_CMD_PROPAGATION_TIME, KVPOWERD_PWR_MODE_SLEEP);
    } else if (strcmp(test, "retard") == 0) {
        timeout_request(KVPOWERD_CMD_SET_PROPAGATION_TIME, KVPOWERD_PWR_MODE_SLEEP, 10);
        // No send_change() is needed here: the answer to this change is not a propagate record, so
        // the wait_for() below skips it.
        send_step("Changing propagation time for sleep mode to 10s ... ");
        step("Waiting for sleep mode propagation (please release ignition) ... ");
        fflush(stdout);
        if (!wait_for(KVPOWERD_CMD_MODE_PROPAGATE, KVPOWERD_PWR_MODE_SLEEP))
            failed();
        puts("received");
        // Half of the 10 s set above passes before the retard request goes out. A pause of 10 s or
        // more would send it only after that time had run out.
        sleep(5);
        timeout_request(KVPOWERD_CMD_RETARD_MODE, KVPOWERD_PWR_MODE_SLEEP, 20);
        send_step("Retard sleep mode to total 20s ... ");
    } else if (strcmp(test, "device") == 0 && argc >= 4) {
        const char *name = argv[2];
        read_device("Reading current suspend state ... ", name);
        // read_device() has left its answer in msg, so the change starts from an empty record.
        clear(KVPOWERD_CMD_SET_DEVICE);
        strncpy(msg.data.device.name, name, sizeof msg.data.device.name - 1);
        // Any word other than exactly "on" selects off, "ON" and "1" included.
        msg.data.device.state = strcmp(argv[3], "on") == 0 ? KVPOWERD_DEV_STATE_ON : KVPOWERD_DEV_STATE_OFF;
        send_change("Changing suspend state ... ", KVPOWERD_CMD_DEVICE);
        read_device("Reading new suspend state ... ", name);
    } else if (strcmp(test, "list") == 0) {
        test_list();
    } else if (strcmp(test, "events") == 0) {
        test_events();
    }
    close(sock);
    return 0;
}
