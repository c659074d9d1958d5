// The daemon's two configuration files, "/etc/pm_devices.conf" and then
// "/opt/etc/pm_state.conf", read into one record as ReadConfig does: the
// files' bytes handed to ReadConfigStream, the parser ReadConfigFile uses.
//
// Input: the system file, then the user file; the last two bytes
// (little-endian) give the system file's length (taken modulo what is
// there).
//
// Invariants: every text member is terminated within its field; the
// time-outs and propagation times lie within their ranges; device states
// are on or off; the device list is whole (links both ways, the tail
// recorded) and has no more devices than the files have [device] headers;
// a comment line put in at a line boundary changes nothing; a line holding
// a NUL changes nothing either.
#include "config.h"
#include "device.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Snapshot {
    AppConfig_t config;
    std::vector<DevConfig_t> devices;
    std::string button;
};

void readText(AppConfig_t *config, const std::string &text)
{
    if (text.empty())
        return;  // nothing to read (fmemopen takes no empty buffer)
    FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    FUZZ_CHECK(file != nullptr);
    ReadConfigStream(config, file);
    fclose(file);
}

template <size_t N>
bool terminated(const char (&field)[N])
{
    return std::memchr(field, '\0', N) != nullptr;
}

Snapshot read(const std::string &system, const std::string &user)
{
    Snapshot s;
    SetConfigDefaults(&s.config);
    readText(&s.config, system);
    readText(&s.config, user);

    const AppConfig_t &c = s.config;
    FUZZ_CHECK(terminated(c.Wakesource.WakeOn) && terminated(c.Wakesource.WakeSilent));
    FUZZ_CHECK(terminated(c.Ignition.Regulator));
    FUZZ_CHECK(terminated(c.Suspend.Attr) && terminated(c.Suspend.Command) && terminated(c.Suspend.LedDevice));
    FUZZ_CHECK(terminated(c.Reboot.rebootCommand) && terminated(c.Reboot.shutdownCommand) &&
               terminated(c.Reboot.haltCommand));
    FUZZ_CHECK(terminated(c.Rtc.Device));
    FUZZ_CHECK(terminated(g_ButtonFile));
    FUZZ_CHECK(c.Modes[KVPOWERD_PWR_MODE_ON].Timeout == 0);
    FUZZ_CHECK(c.Modes[KVPOWERD_PWR_MODE_OFF].Timeout == 0);
    for (const ModeConfiguration_t &mode : c.Modes) {
        FUZZ_CHECK(mode.Timeout <= CONFIG_MAX_TIMEOUT);
        FUZZ_CHECK(mode.PropagationTime <= CONFIG_MAX_PROPAGATION_TIME);
    }

    const DevConfig_t *previous = nullptr;
    for (const DevConfig_t *dev = c.Device; dev != nullptr; dev = dev->Next) {
        FUZZ_CHECK(dev->Previous == previous);
        FUZZ_CHECK(terminated(dev->Name) && terminated(dev->Attr) && terminated(dev->Suspend) &&
                   terminated(dev->Resume));
        for (kvpowerd_dev_state_t state : dev->State)
            FUZZ_CHECK(state == KVPOWERD_DEV_STATE_OFF || state == KVPOWERD_DEV_STATE_ON);
        s.devices.push_back(*dev);
        previous = dev;
    }
    FUZZ_CHECK(c.last_Device == previous);
    s.button = g_ButtonFile;

    ClearDevices(&s.config.Device);
    s.config.last_Device = nullptr;
    return s;
}

size_t count(const std::string &text, const char *what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool sameDevice(const DevConfig_t &a, const DevConfig_t &b)
{
    return std::memcmp(a.Name, b.Name, sizeof a.Name) == 0 && std::memcmp(a.Attr, b.Attr, sizeof a.Attr) == 0 &&
           std::memcmp(a.Suspend, b.Suspend, sizeof a.Suspend) == 0 &&
           std::memcmp(a.Resume, b.Resume, sizeof a.Resume) == 0 &&
           std::memcmp(a.State, b.State, sizeof a.State) == 0;
}

bool same(const Snapshot &a, const Snapshot &b)
{
    // The record up to the device list, then the modes.
    if (std::memcmp(&a.config, &b.config, offsetof(AppConfig_t, Device)) != 0)
        return false;
    if (std::memcmp(a.config.Modes, b.config.Modes, sizeof a.config.Modes) != 0)
        return false;
    if (a.devices.size() != b.devices.size() || a.button != b.button)
        return false;
    for (size_t i = 0; i < a.devices.size(); ++i)
        if (!sameDevice(a.devices[i], b.devices[i]))
            return false;
    return true;
}

// The text without its lines that hold a NUL; the text as it is when one
// of its lines is too long to be read whole.
std::string withoutNulLines(const std::string &text)
{
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.size() > 199)
            return text;
        if (line.find('\0') == std::string::npos)
            kept += line;
        at = end;
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size - 2);
    const size_t split = (data[size - 2] | data[size - 1] << 8) % (text.size() + 1);
    const std::string system = text.substr(0, split);
    const std::string user = text.substr(split);

    const Snapshot plain = read(system, user);
    FUZZ_CHECK(plain.devices.size() <= count(text, "[device]"));

    std::vector<size_t> starts = {0};
    for (size_t at = system.find('\n'); at != std::string::npos; at = system.find('\n', at + 1))
        starts.push_back(at + 1);
    const size_t at = starts[(data[size - 2] ^ data[size - 1]) % starts.size()];
    const std::string commented = system.substr(0, at) + "# a comment = [on]\n" + system.substr(at);
    FUZZ_CHECK(same(plain, read(commented, user)));

    // A line holding a NUL is ignored whole, and the lines after it are
    // read as they stand: the files without such lines read the same.
    // (A line of more than 199 bytes is read in pieces, each a line of its
    // own, so only short lines are dropped here.)
    const std::string systemWithout = withoutNulLines(system);
    const std::string userWithout = withoutNulLines(user);
    if (systemWithout != system || userWithout != user)
        FUZZ_CHECK(same(plain, read(systemWithout, userWithout)));
    return 0;
}
