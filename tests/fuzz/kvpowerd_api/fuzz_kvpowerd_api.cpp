// The daemon's request handling: the bytes one client sends, split at
// arbitrary points, through the server's own record collection and
// command handling (StoreApiConnection, HandleApiRequest) over a real
// socket pair, with the terminal's configuration. The state machine is
// replaced by a recorder: power commands are recorded, never run.
//
// Input: the byte stream, then the lengths of its pieces (one byte each,
// length - 1, used in turn), then the number of those length bytes.
//
// Invariants: every whole record is handled exactly once, when its last
// byte arrives, and a part of one never; each request gets exactly the
// replies and events of the protocol, record by record (the replies
// compared byte for byte, unused bytes 0), and changes the time-outs,
// propagation time and device states as it should, nothing else; the
// client's slot is free again once it has gone.
#include "api.h"
#include "config.h"
#include "event.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------- the recorder
// in place of the state machine (module event)

namespace {

struct Event {
    Event_t event;
    uintptr_t data;
    bool operator==(const Event &o) const { return event == o.event && data == o.data; }
};

std::vector<Event> events;
kvpowerd_pwr_mode_t currentMode = KVPOWERD_PWR_MODE_SILENT_ON;

}  // namespace

std::atomic<int> g_ButtonState{0};

// Records the event. A request for mode on or low-power is taken as
// accepted: the mode changes and the clients are told, as the machine does.
void DoEvent(const AppConfig_t *, Event_t p_Event, void *p_Data)
{
    events.push_back({p_Event, reinterpret_cast<uintptr_t>(p_Data)});
    kvpowerd_pwr_mode_t mode = currentMode;
    if (p_Event == EVENT_API_ON)
        mode = KVPOWERD_PWR_MODE_ON;
    if (p_Event == EVENT_API_LOW_POWER)
        mode = KVPOWERD_PWR_MODE_LOW_POWER;
    if (mode != currentMode) {
        currentMode = mode;
        SendApiEventModeChange(mode);
    }
}

kvpowerd_pwr_mode_t GetCurrentPowerMode(void) { return currentMode; }

const char *ModeStr(kvpowerd_pwr_mode_t p_Mode)
{
    static const char *const names[] = {"on", "low-power", "sleep", "off", "silent-on"};
    return p_Mode < KVPOWERD_PWR_MODE_COUNT ? names[p_Mode] : "invalid";
}

// ---------------------------------------------------------------- the target

namespace {

const size_t kRecord = sizeof(kvpowerd_msg_t);
static_assert(kRecord == 28, "the protocol's record");

// The terminal's configuration (platform/boards/terminal).
const char kSystemFile[] =
    "[wakesource]\nwakeon = wake-on\nwakesilent = wake-silent\nbutton = /dev/input/wakebutton0\n"
    "[ignition]\nregulator = ignition\n"
    "[suspend]\nattr = /sys/power/state\ncommand = mem\nrtc = /dev/rtc0\nmin_alarm = 0\nled = status\n"
    "reboot = reboot\nshutdown = poweroff\nhalt = halt\n"
    "[device]\nname = lcd\nattr = /sys/class/pm/lcd.0/state\nsuspend = suspend\nresume = resume\n"
    "[device]\nname = touch\nattr = /sys/class/pm/touch.0/state\nsuspend = suspend\nresume = resume\n"
    "[device]\nname = can\nattr = /sys/class/pm/flexcan.0/state\nsuspend = suspend\nresume = resume\n";
const char kUserFile[] =
    "[silent-on]\ntimeout = 300\nlcd = off\ntouch = off\ncan = on\n"
    "[low-power]\ntimeout = 600\nlcd = off\ntouch = off\ncan = on\n"
    "[sleep]\ntimeout = 86400\npropagation-time = 10\n";

AppConfig_t config;
ModeConfiguration_t startModes[KVPOWERD_PWR_MODE_COUNT];
std::vector<DevConfig_t *> devices;
std::vector<kvpowerd_dev_state_t> startStates;

// What the daemon's state should be, kept beside it.
struct Model {
    unsigned timeout[KVPOWERD_PWR_MODE_COUNT];
    unsigned propagation;
    std::vector<kvpowerd_dev_state_t> lowPower;
    kvpowerd_pwr_mode_t mode;
} model;

void readFile(const char *text)
{
    FILE *file = fmemopen(const_cast<char *>(text), std::strlen(text), "r");
    FUZZ_CHECK(file != nullptr);
    ReadConfigStream(&config, file);
    fclose(file);
}

typedef std::vector<uint8_t> Record;

uint32_t get32(const uint8_t *r, size_t at)
{
    uint32_t v;
    std::memcpy(&v, r + at, sizeof v);
    return v;
}

Record reply(uint32_t command, std::vector<uint32_t> words = {})
{
    Record r(kRecord, 0);
    std::memcpy(r.data(), &command, 4);
    for (size_t i = 0; i < words.size(); ++i)
        std::memcpy(r.data() + 4 + 4 * i, &words[i], 4);
    return r;
}

Record error(uint32_t command, kvpowerd_err_type_t type) { return reply(KVPOWERD_CMD_ERROR, {command, type}); }

Record named(uint32_t command, const char *name, std::vector<uint32_t> words)
{
    Record r = reply(command);
    std::strncpy(reinterpret_cast<char *>(r.data() + 4), name, KVPOWERD_NAME_SIZE);
    for (size_t i = 0; i < words.size(); ++i)
        std::memcpy(r.data() + 20 + 4 * i, &words[i], 4);
    return r;
}

// The first device of the request's name (16 bytes, terminated or not).
int deviceOf(const uint8_t *request)
{
    const std::string name(reinterpret_cast<const char *>(request + 4),
                           strnlen(reinterpret_cast<const char *>(request + 4), KVPOWERD_NAME_SIZE));
    for (size_t i = 0; i < devices.size(); ++i)
        if (name == devices[i]->Name)
            return static_cast<int>(i);
    return -1;
}

bool timeoutMode(uint32_t mode)
{
    return mode == KVPOWERD_PWR_MODE_LOW_POWER || mode == KVPOWERD_PWR_MODE_SLEEP ||
           mode == KVPOWERD_PWR_MODE_SILENT_ON;
}

// The replies and events one request must give, with the model moved on.
void expect(const uint8_t *request, std::vector<Record> *replies, std::vector<Event> *expectedEvents)
{
    const uint32_t command = get32(request, 0);
    const uint32_t mode = get32(request, 4);
    const uint32_t value = get32(request, 8);
    switch (command) {
    case KVPOWERD_CMD_GET_TIMEOUT:
        replies->push_back(timeoutMode(mode) ? reply(KVPOWERD_CMD_TIMEOUT, {mode, model.timeout[mode]})
                                             : error(command, KVPOWERD_ERR_NOT_SUPPORTED));
        break;
    case KVPOWERD_CMD_SET_TIMEOUT: {
        if (!timeoutMode(mode)) {
            replies->push_back(error(command, KVPOWERD_ERR_NOT_SUPPORTED));
            break;
        }
        const uint32_t v = value > CONFIG_MAX_TIMEOUT ? CONFIG_MAX_TIMEOUT : value;
        if (model.timeout[mode] == v) {
            replies->push_back(error(command, KVPOWERD_ERR_ALREADY_SET));
        } else {
            model.timeout[mode] = v;
            replies->push_back(reply(KVPOWERD_CMD_TIMEOUT, {mode, v}));
        }
        break;
    }
    case KVPOWERD_CMD_GET_DEVICE: {
        const int d = deviceOf(request);
        replies->push_back(d < 0 ? error(command, KVPOWERD_ERR_NO_DEVICE)
                                 : named(KVPOWERD_CMD_DEVICE, devices[d]->Name, {model.lowPower[d]}));
        break;
    }
    case KVPOWERD_CMD_SET_DEVICE: {
        const int d = deviceOf(request);
        const uint32_t state = get32(request, 20);
        if (d < 0) {
            replies->push_back(error(command, KVPOWERD_ERR_NO_DEVICE));
        } else if (state > KVPOWERD_DEV_STATE_ON) {
            replies->push_back(error(command, KVPOWERD_ERR_NOT_SUPPORTED));
        } else if (state == model.lowPower[d]) {
            replies->push_back(error(command, KVPOWERD_ERR_ALREADY_SET));
        } else {
            model.lowPower[d] = static_cast<kvpowerd_dev_state_t>(state);
            replies->push_back(named(KVPOWERD_CMD_DEVICE, devices[d]->Name, {state}));
        }
        break;
    }
    case KVPOWERD_CMD_GET_DEVICELIST:
        for (size_t d = 0; d < devices.size(); ++d)
            replies->push_back(named(KVPOWERD_CMD_DEVICELIST, devices[d]->Name, {static_cast<uint32_t>(d), 0}));
        replies->push_back(named(KVPOWERD_CMD_DEVICELIST, "", {static_cast<uint32_t>(devices.size()), 1}));
        break;
    case KVPOWERD_CMD_GET_MODE:
        replies->push_back(reply(KVPOWERD_CMD_MODE, {model.mode}));
        break;
    case KVPOWERD_CMD_SET_MODE:
        if (mode == model.mode) {
            replies->push_back(error(command, KVPOWERD_ERR_ALREADY_SET));
        } else if (mode == KVPOWERD_PWR_MODE_ON || mode == KVPOWERD_PWR_MODE_LOW_POWER) {
            expectedEvents->push_back({mode == KVPOWERD_PWR_MODE_ON ? EVENT_API_ON : EVENT_API_LOW_POWER, 0});
            model.mode = static_cast<kvpowerd_pwr_mode_t>(mode);
            replies->push_back(reply(KVPOWERD_CMD_MODE_CHANGE, {mode}));
        } else {
            replies->push_back(error(command, KVPOWERD_ERR_NOT_SUPPORTED));
        }
        break;
    case KVPOWERD_CMD_REBOOT:
        expectedEvents->push_back({EVENT_API_REBOOT, 0});
        break;
    case KVPOWERD_CMD_HALT:
        expectedEvents->push_back({EVENT_API_HALT, 0});
        break;
    case KVPOWERD_CMD_GET_PROPAGATION_TIME:
        replies->push_back(mode == KVPOWERD_PWR_MODE_SLEEP
                               ? reply(KVPOWERD_CMD_PROPAGATION_TIME, {KVPOWERD_PWR_MODE_SLEEP, model.propagation})
                               : error(command, KVPOWERD_ERR_NOT_SUPPORTED));
        break;
    case KVPOWERD_CMD_SET_PROPAGATION_TIME: {
        if (mode != KVPOWERD_PWR_MODE_SLEEP) {
            replies->push_back(error(command, KVPOWERD_ERR_NOT_SUPPORTED));
            break;
        }
        const uint32_t v = value > CONFIG_MAX_PROPAGATION_TIME ? CONFIG_MAX_PROPAGATION_TIME : value;
        if (model.propagation == v) {
            replies->push_back(error(command, KVPOWERD_ERR_ALREADY_SET));
        } else {
            model.propagation = v;
            replies->push_back(reply(KVPOWERD_CMD_PROPAGATION_TIME, {KVPOWERD_PWR_MODE_SLEEP, v}));
        }
        break;
    }
    case KVPOWERD_CMD_RETARD_MODE:
        if (mode != KVPOWERD_PWR_MODE_SLEEP)
            replies->push_back(error(command, KVPOWERD_ERR_NOT_SUPPORTED));
        else
            expectedEvents->push_back(
                {EVENT_API_RETARD, value > CONFIG_MAX_PROPAGATION_TIME ? CONFIG_MAX_PROPAGATION_TIME : value});
        break;
    case KVPOWERD_CMD_GET_API_VERSION:
        replies->push_back(reply(KVPOWERD_CMD_API_VERSION, {KVPOWERD_API_VERSION}));
        break;
    case KVPOWERD_CMD_TIMEOUT:
    case KVPOWERD_CMD_DEVICE:
    case KVPOWERD_CMD_DEVICELIST:
    case KVPOWERD_CMD_MODE:
    case KVPOWERD_CMD_MODE_CHANGE:
    case KVPOWERD_CMD_PROPAGATION_TIME:
    case KVPOWERD_CMD_MODE_PROPAGATE:
    case KVPOWERD_CMD_API_VERSION:
    case KVPOWERD_CMD_ERROR:
        replies->push_back(error(command, KVPOWERD_ERR_NOT_A_CLIENT_COMMAND));
        break;
    default:
        replies->push_back(error(command, KVPOWERD_ERR_UNKNOWN_COMMAND));
        break;
    }
}

// The daemon's state as the model has it.
void checkState()
{
    for (unsigned m = 0; m < KVPOWERD_PWR_MODE_COUNT; ++m) {
        FUZZ_CHECK(config.Modes[m].Timeout == model.timeout[m]);
        const unsigned propagation = m == KVPOWERD_PWR_MODE_SLEEP ? model.propagation : startModes[m].PropagationTime;
        FUZZ_CHECK(config.Modes[m].PropagationTime == propagation);
    }
    for (size_t d = 0; d < devices.size(); ++d) {
        for (unsigned m = 0; m < KVPOWERD_PWR_MODE_COUNT; ++m) {
            const kvpowerd_dev_state_t state =
                m == KVPOWERD_PWR_MODE_LOW_POWER ? model.lowPower[d] : startStates[d * KVPOWERD_PWR_MODE_COUNT + m];
            FUZZ_CHECK(devices[d]->State[m] == state);
        }
    }
    FUZZ_CHECK(currentMode == model.mode);
}

// Every reply the client's end holds now. One receive takes them all: a
// request gives fewer than the buffer holds, and nothing else writes.
std::vector<Record> takeReplies(int peer)
{
    char buffer[4096];
    const ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
    FUZZ_CHECK(n >= 0 || errno == EAGAIN);
    const std::string bytes(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    FUZZ_CHECK(bytes.size() < sizeof buffer);
    FUZZ_CHECK(bytes.size() % kRecord == 0);
    std::vector<Record> records;
    for (size_t at = 0; at < bytes.size(); at += kRecord)
        records.emplace_back(bytes.begin() + at, bytes.begin() + at + kRecord);
    return records;
}

int pending(int fd)
{
    int n = 0;
    FUZZ_CHECK(ioctl(fd, FIONREAD, &n) == 0);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    SetConfigDefaults(&config);
    readFile(kSystemFile);
    readFile(kUserFile);
    std::memcpy(startModes, config.Modes, sizeof startModes);
    for (DevConfig_t *dev = config.Device; dev != nullptr; dev = dev->Next) {
        devices.push_back(dev);
        startStates.insert(startStates.end(), dev->State, dev->State + KVPOWERD_PWR_MODE_COUNT);
    }
    FUZZ_CHECK(devices.size() == 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t splits = data[size - 1] < size ? data[size - 1] : 0;
    const size_t streamSize = size - 1 - splits;
    const uint8_t *stream = data;
    const uint8_t *lengths = data + streamSize;

    // A fresh start: the configuration as read, the recorder empty.
    std::memcpy(config.Modes, startModes, sizeof startModes);
    for (size_t d = 0; d < devices.size(); ++d)
        std::memcpy(devices[d]->State, &startStates[d * KVPOWERD_PWR_MODE_COUNT], sizeof devices[d]->State);
    currentMode = KVPOWERD_PWR_MODE_SILENT_ON;
    events.clear();
    for (unsigned m = 0; m < KVPOWERD_PWR_MODE_COUNT; ++m)
        model.timeout[m] = startModes[m].Timeout;
    model.propagation = startModes[KVPOWERD_PWR_MODE_SLEEP].PropagationTime;
    model.lowPower.clear();
    for (const DevConfig_t *dev : devices)
        model.lowPower.push_back(dev->State[KVPOWERD_PWR_MODE_LOW_POWER]);
    model.mode = currentMode;

    int pair[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) == 0);
    const int daemonSide = pair[0];
    const int client = pair[1];
    // The previous client's slot was freed when it went.
    FUZZ_CHECK(StoreApiConnection(daemonSide) == 0);

    size_t sent = 0;      // bytes of the stream written
    size_t handled = 0;   // bytes of the stream the daemon has taken
    size_t piece = 0;
    while (sent < streamSize) {
        size_t n = splits == 0 ? streamSize : static_cast<size_t>(lengths[piece++ % splits]) + 1;
        if (n > streamSize - sent)
            n = streamSize - sent;
        FUZZ_CHECK(send(client, stream + sent, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n));
        sent += n;
        // What the daemon has not taken yet is still in its socket.
        for (size_t before = sent - handled; before > 0;) {
            HandleApiRequest(&config, 0);
            const size_t after = static_cast<size_t>(pending(daemonSide));
            const size_t taken = before - after;
            before = after;
            FUZZ_CHECK(taken > 0);
            const size_t wholeBefore = handled / kRecord;
            handled += taken;
            // One receive completes at most one record.
            FUZZ_CHECK(handled / kRecord - wholeBefore <= 1);

            std::vector<Record> expectedReplies;
            std::vector<Event> expectedEvents;
            if (handled / kRecord > wholeBefore)
                expect(stream + wholeBefore * kRecord, &expectedReplies, &expectedEvents);
            FUZZ_CHECK(takeReplies(client) == expectedReplies);
            FUZZ_CHECK(events == expectedEvents);
            events.clear();
            checkState();
        }
    }
    FUZZ_CHECK(handled == streamSize);

    // The client goes: its slot is freed, its socket closed, and a part of
    // a record it left is dropped, never handled. The daemon's loop serves
    // a slot whenever its socket is readable, as here: the end of the
    // client shows once the socket is released, which is at once unless
    // something else (a look at the process's descriptors from outside)
    // holds it a moment longer.
    close(client);
    for (int served = 0; served < 100 && fcntl(daemonSide, F_GETFD) != -1; ++served) {
        pollfd readable = {daemonSide, POLLIN, 0};
        FUZZ_CHECK(poll(&readable, 1, 1000) >= 0);
        HandleApiRequest(&config, 0);
    }
    FUZZ_CHECK(fcntl(daemonSide, F_GETFD) == -1 && errno == EBADF);
    FUZZ_CHECK(events.empty());
    checkState();
    return 0;
}
