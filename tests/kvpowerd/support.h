// Driving the power daemon and its stand-ins on the simulated board from a
// test: a client of the request socket, the regulators, the RTC and the
// wake button, all reached through the board's folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "boardfile.h"
#include "kvpowerd_api.h"

namespace kvtest {

// Programs under test: "KVPOWERD", "PWRAPIPROBE", "PWRLISTER".
std::string program(const char *name);

// A Unix stream socket connected to (or bound at) a host path of any
// length; -1 with errno on failure.
int connect_path(const std::string &path);
int listen_path(const std::string &path);

// Records, and a readable form of them ("TIMEOUT low-power 600",
// "ERROR SET_DEVICE no-device", "DEVICELIST lcd 0 0", ...).
kvpowerd_msg_t request(uint32_t command);
kvpowerd_msg_t timeout_request(uint32_t command, uint32_t mode, uint32_t seconds);
kvpowerd_msg_t device_request(uint32_t command, const std::string &name, uint32_t state);
kvpowerd_msg_t mode_request(uint32_t command, uint32_t mode);
std::string describe(const kvpowerd_msg_t &m);

// A client of the daemon on a board.
class Client {
public:
    // Waits until the daemon's socket takes connections, then connects.
    explicit Client(const simboard::Board &board);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(const kvpowerd_msg_t &m);
    bool send_bytes(const void *bytes, size_t n);
    // The next whole record; false at the end of the connection or the limit.
    bool receive(kvpowerd_msg_t *m, int limit_ms = simboard::wait_limit_ms());
    // Asks for the API version and returns every record that came before the
    // answer, described; "(closed)" ends the list when the daemon closed the
    // connection instead.
    std::vector<std::string> sync();
    // Sends the request, then sync().
    std::vector<std::string> exchange(const kvpowerd_msg_t &m);
    // Skips records until the daemon closes the connection.
    bool closed_by_daemon(int limit_ms = simboard::wait_limit_ms());
    // Waits for a record with that description.
    bool wait_for(const std::string &description, int limit_ms = simboard::wait_limit_ms());
    void close();

private:
    int fd_ = -1;
};

// The daemon on a board, in a pid namespace of its own; started with the
// board's files as they are.
std::unique_ptr<simboard::Process> start_daemon(const simboard::Board &board,
                                                const std::vector<std::string> &args = {});
// SIGTERM, and the exit status.
int stop_daemon(simboard::Process &daemon);

// Regulators: a state ("on", "off", anything else unknown; "" removes it),
// and an event line into the open notifier ("enable", "disable").
void set_regulator(const simboard::Board &board, const std::string &name, const std::string &state);
bool regulator_event(const simboard::Board &board, const std::string &name, const std::string &type);

// The RTC: stands at the given time (seconds since the epoch, UTC), or is
// moved on by some seconds.
void set_rtc(const simboard::Board &board, long long seconds);
void move_rtc(const simboard::Board &board, long long seconds);

// One input event on /dev/input/NAME, for whoever has it open.
bool input_event(const simboard::Board &board, const std::string &device, int type, int code, int value);

// How often a text occurs in the board's log, and a wait until it occurs
// that often.
size_t count_log(const simboard::Board &board, const std::string &text);
bool wait_log_count(const simboard::Board &board, const std::string &text, size_t count,
                    int limit_ms = simboard::wait_limit_ms());

// pwrlister's report of the terminal board's configuration, in the mode on.
extern const char kTerminalListing[];

}  // namespace kvtest
