// pwrlister: prints the power daemon's current settings: the power mode,
// the low-power and sleep time-outs, the sleep propagation time and each
// device's state in low-power.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "kvpowerd_api.h"

namespace {

// The closing record of the device list takes a slot too, so at most 99 devices fit: they use
// slots 0 to 98 or fewer, and the end marker can be at most number 99.
const int kMaxDevices = 100;
// Marks a slot that no record has filled. It must fit into a record's name field, as it is copied
// there with strcpy.
const char kInvalid[] = "invalid";

// Shared by requests and answers. Each answer has to be printed or copied before the next clear()
// or receive() overwrites it.
kvpowerd_msg_t msg;
int sock = -1;
// Device-list records by their sequence number.
kvpowerd_devicelist_t devices[kMaxDevices];

// The common way out for failures, with status 1. It may be called before the socket exists, hence
// the test of sock.
[[noreturn]] void quit(const char *p_Line)
{
    puts(p_Line);
    if (sock >= 0)
        close(sock);
    exit(1);
}

void clear(kvpowerd_cmd_t p_Command)
{
    memset(&msg, 0, sizeof msg);
    msg.command = p_Command;
}

// Sends msg as filled in after clear(). It returns only when the whole record was accepted, so
// callers check nothing.
void request(const char *p_Failure)
{
    if (send(sock, &msg, sizeof msg, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof msg))
        quit(p_Failure);
}

bool receive()
{
    // The stream may deliver a record in pieces; have counts the bytes that have arrived and is
    // the offset for the next piece.
    size_t have = 0;
    char *bytes = reinterpret_cast<char *>(&msg);
    while (have < sizeof msg) {
        ssize_t n = recv(sock, bytes + have, sizeof msg - have, 0);
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

// Skips every record but the awaited one.
void wait_for(kvpowerd_cmd_t p_Command, bool p_CheckMode = false, uint32_t p_Mode = 0)
{
    // The loop is left only with the awaited record in msg; a lost connection ends the program
    // through quit().
    for (;;) {
        if (!receive())
            quit("Can't read from API socket ... quit!");
        if (msg.command != p_Command)
            continue;
        // The mode is looked up in data.timeout, so p_CheckMode suits only records that use those
        // fields. The power-mode answer is awaited without it.
        if (!p_CheckMode || msg.data.timeout.mode == p_Mode)
            return;
    }
}

// Low-power and sleep time-outs come back under the same command, so the answer is matched by mode
// as well. p_Format must take exactly one int.
void print_seconds(kvpowerd_cmd_t p_Request, kvpowerd_cmd_t p_Answer, kvpowerd_pwr_mode_t p_Mode,
                   const char *p_Failure, const char *p_Format)
{
    clear(p_Request);
    msg.data.timeout.mode = p_Mode;
    request(p_Failure);
    wait_for(p_Answer, true, p_Mode);
    printf(p_Format, static_cast<int>(msg.data.timeout.timeout));
}

void copy_name(char *p_To, const char *p_From)
{
    memcpy(p_To, p_From, KVPOWERD_NAME_SIZE - 1);
    p_To[KVPOWERD_NAME_SIZE - 1] = '\0';
}

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);

    sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        quit("Can't create UNIX domain socket for IPC ... quit!");
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, KVPOWERD_API_SOCKET, sizeof KVPOWERD_API_SOCKET);
    socklen_t len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + strlen(KVPOWERD_API_SOCKET));
    if (connect(sock, reinterpret_cast<struct sockaddr *>(&addr), len) != 0)
        quit("Can't connect to Power Management API socket ... quit!");

    clear(KVPOWERD_CMD_GET_MODE);
    request("Can't request current power mode ... quit!");
    wait_for(KVPOWERD_CMD_MODE);
    // An unexpected mode is only reported; the remaining settings are still printed.
    switch (msg.data.power.mode) {
    case KVPOWERD_PWR_MODE_ON: puts("Current power mode: on"); break;
    case KVPOWERD_PWR_MODE_LOW_POWER: puts("Current power mode: low-power"); break;
    case KVPOWERD_PWR_MODE_SLEEP: puts("Current power mode: sleep (confused)"); break;
    case KVPOWERD_PWR_MODE_OFF: puts("Current power mode: off (absolutely confused)"); break;
    default: printf("Unknown power mode: %d (error)\n", static_cast<int>(msg.data.power.mode)); break;
    }

    print_seconds(KVPOWERD_CMD_GET_TIMEOUT, KVPOWERD_CMD_TIMEOUT, KVPOWERD_PWR_MODE_LOW_POWER,
                  "Can't request timeout ... quit!", "Timeout for power mode low-power: %d s\n");
    print_seconds(KVPOWERD_CMD_GET_PROPAGATION_TIME, KVPOWERD_CMD_PROPAGATION_TIME, KVPOWERD_PWR_MODE_SLEEP,
                  "Can't request propagation time ... quit!", "Propagation time for power mode sleep: %d s\n");
    print_seconds(KVPOWERD_CMD_GET_TIMEOUT, KVPOWERD_CMD_TIMEOUT, KVPOWERD_PWR_MODE_SLEEP,
                  "Can't request timeout ... quit!", "Timeout for power mode sleep: %d s\n");

    // Filled in before the request so that a gap in the numbering shows up later. The zeroes of
    // static storage would not do, since 0 is a valid sequence number.
    for (auto &d : devices) {
        strcpy(d.name, kInvalid);
        d.sequence = -1;
        d.end = -1;
    }
    clear(KVPOWERD_CMD_GET_DEVICELIST);
    request("Can't request device list ... quit!");
    // The whole list is collected before any device is queried, because a query clears msg and its
    // wait_for() drops every other record, list records included.
    for (;;) {
        wait_for(KVPOWERD_CMD_DEVICELIST);
        // Kept signed so that a negative number is caught by the check below before it is used as
        // an index.
        int32_t seq = msg.data.list.sequence;
        // A record outside the list's slots is never stored.
        if (seq < 0 || seq >= kMaxDevices)
            quit("Found error in device list ... quit!");
        kvpowerd_devicelist_t &entry = devices[seq];
        entry.sequence = seq;
        entry.end = msg.data.list.end;
        // The closing record is stored in its own slot with end set to 1, which is where the
        // printing loop stops.
        if (msg.data.list.end == 1) {
            strcpy(entry.name, "end");
            break;
        }
        copy_name(entry.name, msg.data.list.name);
    }

    // With devices 0 and 1 and the end marker in slot 2, two lines are printed and the program
    // returns at i = 2. The marker is certain to be in the array, as the loop above is left only
    // after storing it.
    for (int i = 0; i < kMaxDevices; ++i) {
        const kvpowerd_devicelist_t &entry = devices[i];
        if (entry.end == 1) {
            if (entry.sequence != i)
                quit("Number of devices in device list is wrong ... quit!");
            close(sock);
            return 0;
        }
        // An untouched slot before the end marker means that a sequence number was missing. The
        // devices before the gap have been printed by then.
        if (strcmp(entry.name, kInvalid) == 0 || entry.sequence == -1 || entry.end == -1)
            quit("Found error in device list ... quit!");
        clear(KVPOWERD_CMD_GET_DEVICE);
        copy_name(msg.data.device.name, entry.name);
        request("Can't request device suspend state ... quit!");
        wait_for(KVPOWERD_CMD_DEVICE);
        char name[KVPOWERD_NAME_SIZE];
        // Copied out of the answer with a NUL added, since the received name need not be
        // terminated and is printed with %s.
        copy_name(name, msg.data.device.name);
        printf("Suspend state in low-power for device %s: %s\n", name, msg.data.device.state != 0 ? "on" : "off");
    }
    quit("Found error in device list ... quit!");
}
