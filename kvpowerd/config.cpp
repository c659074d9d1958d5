// Module config: reading the system file and the user file.
//
// A file is read line by line. A line whose first non-blank character is
// '#' is a comment; otherwise a "[section]" header switches the section,
// and "key = value" lines set the section's members. Text after a '#' is a
// comment. A value that does not fit its member is refused with a message:
// cutting it would, for a command, run a different command.
#include "config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "debug.h"
#include "event.h"

char g_ButtonFile[CONFIG_NAME_SIZE];

namespace {

// A line is read in pieces of at most 199 characters.
const int kLineSize = 200;

// Running count of the device state lines over both files (trace lines).
int g_DeviceLineCount = 0;

struct Header {
    const char *text;
    ConfigSection_t section;
};

const Header kHeaders[] = {
    {"[wakesource]", CONFIG_SECTION_WAKESOURCE},
    {"[ignition]", CONFIG_SECTION_IGNITION},
    {"[suspend]", CONFIG_SECTION_SUSPEND},
    {"[device]", CONFIG_SECTION_DEVICE},
    {"[on]", CONFIG_SECTION_STATE_ON},
    {"[silent-on]", CONFIG_SECTION_STATE_SILENT_ON},
    {"[low-power]", CONFIG_SECTION_STATE_LOW_POWER},
    {"[sleep]", CONFIG_SECTION_STATE_SLEEP},
    {"[off]", CONFIG_SECTION_STATE_OFF},
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next piece of a line: at most p_Size - 1 bytes, up to and including
// its '\n', whatever bytes it holds, NUL-terminated. Returns the number of
// bytes read, 0 at the end of the file.
size_t ReadLinePiece(FILE *p_File, char *p_Buffer, size_t p_Size)
{
    size_t n = 0;
    int c;
    while (n + 1 < p_Size && (c = getc(p_File)) != EOF) {
        p_Buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    p_Buffer[n] = '\0';
    return n;
}

bool IsComment(const char *p_Line)
{
    while (IsBlank(*p_Line))
        ++p_Line;
    return *p_Line == '#';
}

// The header on the line, if the line is one.
bool GetConfigSection(const char *p_Line, ConfigSection_t *p_Section)
{
    char buffer[kLineSize];
    snprintf(buffer, sizeof buffer, "%s", p_Line);
    char *hash = strchr(buffer, '#');
    if (hash != nullptr)
        *hash = '\0';
    char *text = buffer;
    TrimString(&text);
    for (const Header &h : kHeaders) {
        if (strcmp(text, h.text) == 0) {
            *p_Section = h.section;
            return true;
        }
    }
    return false;
}

// Splits "key = value # comment" in place; false without a key and a '='.
bool GetConfigValue(char *p_Line, char **p_Key, char **p_Value)
{
    char *key = p_Line;
    while (*key == '=')
        ++key;
    char *equals = strchr(key, '=');
    if (equals == nullptr)
        return false;
    *equals = '\0';
    char *value = equals + 1;
    while (*value == '#')
        ++value;
    char *hash = strchr(value, '#');
    if (hash != nullptr)
        *hash = '\0';
    TrimString(&key);
    TrimString(&value);
    if (*key == '\0')
        return false;
    *p_Key = key;
    *p_Value = value;
    return true;
}

// Copies the value into a member of the given size, or refuses it.
void StoreValue(char *p_Field, size_t p_Size, const char *p_Key, const char *p_Value)
{
    size_t len = strlen(p_Value);
    if (len >= p_Size) {
        printf("kvpowerd: value for %s exceeds %d characters, ignoring!\n", p_Key,
               static_cast<int>(p_Size - 1));
        return;
    }
    memcpy(p_Field, p_Value, len + 1);
}

// A decimal number with an optional sign and nothing after it. Values
// beyond the range of long long come out as its limits, which every caller
// clamps further.
bool ParseNumber(const char *p_Value, long long *p_Number)
{
    if (*p_Value == '\0')
        return false;
    char *end = nullptr;
    errno = 0;
    long long n = strtoll(p_Value, &end, 10);
    if (end == p_Value || *end != '\0')
        return false;
    *p_Number = n;
    return true;
}

// The leading decimal number of the value, 0 when it does not begin with one.
int LeadingNumber(const char *p_Value)
{
    char *end = nullptr;
    errno = 0;
    long long n = strtoll(p_Value, &end, 10);
    if (end == p_Value)
        return 0;
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

kvpowerd_pwr_mode_t ModeOfSection(ConfigSection_t p_Section)
{
    switch (p_Section) {
    case CONFIG_SECTION_STATE_ON: return KVPOWERD_PWR_MODE_ON;
    case CONFIG_SECTION_STATE_SILENT_ON: return KVPOWERD_PWR_MODE_SILENT_ON;
    case CONFIG_SECTION_STATE_LOW_POWER: return KVPOWERD_PWR_MODE_LOW_POWER;
    case CONFIG_SECTION_STATE_SLEEP: return KVPOWERD_PWR_MODE_SLEEP;
    default: return KVPOWERD_PWR_MODE_OFF;
    }
}

// The state a new device has in the mode.
kvpowerd_dev_state_t DefaultDeviceState(kvpowerd_pwr_mode_t p_Mode)
{
    return p_Mode == KVPOWERD_PWR_MODE_ON || p_Mode == KVPOWERD_PWR_MODE_LOW_POWER ? KVPOWERD_DEV_STATE_ON
                                                                                  : KVPOWERD_DEV_STATE_OFF;
}

void SetTimeout(AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_Mode, const char *p_Value)
{
    if (p_Mode == KVPOWERD_PWR_MODE_ON || p_Mode == KVPOWERD_PWR_MODE_OFF) {
        printf("kvpowerd: timeout for %s mode not supported, ignoring!\n",
               p_Mode == KVPOWERD_PWR_MODE_ON ? "on" : "off");
        p_Config->Modes[p_Mode].Timeout = 0;
        return;
    }
    const bool sleep = p_Mode == KVPOWERD_PWR_MODE_SLEEP;
    long long n = 0;
    unsigned timeout;
    if (!ParseNumber(p_Value, &n)) {
        printf(sleep ? "kvpowerd: wrong sleep timeout value: %s, using default = %d!\n"
                     : "kvpowerd: wrong low-power timeout value: %s, using default = %d!\n",
               p_Value, 0);
        timeout = 0;
    } else if (n < 0) {
        printf(sleep ? "kvpowerd: sleep timeout below minimum of %d s, truncating!\n"
                     : "kvpowerd: low-power timeout below minimum of %d s, truncating!\n",
               0);
        timeout = 0;
    } else if (n > CONFIG_MAX_TIMEOUT) {
        printf(sleep ? "kvpowerd: sleep timeout exceeds maximum of %d s, truncating!\n"
                     : "kvpowerd: low-power timeout exceeds maximum of %d s, truncating!\n",
               CONFIG_MAX_TIMEOUT);
        timeout = CONFIG_MAX_TIMEOUT;
    } else {
        timeout = static_cast<unsigned>(n);
    }
    p_Config->Modes[p_Mode].Timeout = timeout;
}

void SetPropagationTime(AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_Mode, const char *p_Value)
{
    long long n = 0;
    unsigned seconds;
    if (!ParseNumber(p_Value, &n)) {
        printf("kvpowerd: wrong %s propagation time: %s, using default = %d!\n", ModeStr(p_Mode), p_Value,
               CONFIG_DEFAULT_PROPAGATION_TIME);
        seconds = CONFIG_DEFAULT_PROPAGATION_TIME;
    } else if (n < 0) {
        printf("kvpowerd: %s propagation time below minimum of %d s, truncating!\n", ModeStr(p_Mode), 0);
        seconds = 0;
    } else if (n > CONFIG_MAX_PROPAGATION_TIME) {
        printf("kvpowerd: %s propagation time exceeds maximum of %d s, truncating!\n", ModeStr(p_Mode),
               CONFIG_MAX_PROPAGATION_TIME);
        seconds = CONFIG_MAX_PROPAGATION_TIME;
    } else {
        seconds = static_cast<unsigned>(n);
    }
    p_Config->Modes[p_Mode].PropagationTime = seconds;
}

void SetDeviceModeState(AppConfig_t *p_Config, kvpowerd_pwr_mode_t p_Mode, const char *p_Name,
                        const char *p_Value)
{
    DevConfig_t *dev = GetDevice(&p_Config->Device, p_Name);
    if (dev == nullptr) {
        printf("kvpowerd: coundn't find information for device %s\n", p_Name);
        return;
    }
    if (strcmp(p_Value, "on") == 0) {
        dev->State[p_Mode] = KVPOWERD_DEV_STATE_ON;
    } else if (strcmp(p_Value, "off") == 0) {
        dev->State[p_Mode] = KVPOWERD_DEV_STATE_OFF;
    } else {
        printf("kvpowerd: wrong low-power state for device %s: %s, using default = %s!\n", dev->Name, p_Value,
               DefaultDeviceState(p_Mode) == KVPOWERD_DEV_STATE_ON ? "on" : "off");
    }
    ++g_DeviceLineCount;
    if (debug)
        printf("kvpowerd[debug]: config(%02d) - device name = %s, mode = %d, state = %s \n", g_DeviceLineCount,
               dev->Name, static_cast<int>(p_Mode), p_Value);
}

void HandleKey(AppConfig_t *p_Config, ConfigSection_t p_Section, DevConfig_t *p_Dev, const char *p_Key,
               const char *p_Value)
{
    auto is = [&](const char *key) { return strcmp(p_Key, key) == 0; };
    switch (p_Section) {
    case CONFIG_SECTION_UNKNOWN:
        break;
    case CONFIG_SECTION_WAKESOURCE:
        if (is("wakeon"))
            StoreValue(p_Config->Wakesource.WakeOn, sizeof p_Config->Wakesource.WakeOn, p_Key, p_Value);
        else if (is("wakesilent"))
            StoreValue(p_Config->Wakesource.WakeSilent, sizeof p_Config->Wakesource.WakeSilent, p_Key, p_Value);
        else if (is("button"))
            StoreValue(g_ButtonFile, sizeof g_ButtonFile, p_Key, p_Value);
        break;
    case CONFIG_SECTION_IGNITION:
        if (is("regulator"))
            StoreValue(p_Config->Ignition.Regulator, sizeof p_Config->Ignition.Regulator, p_Key, p_Value);
        break;
    case CONFIG_SECTION_SUSPEND:
        if (is("attr"))
            StoreValue(p_Config->Suspend.Attr, sizeof p_Config->Suspend.Attr, p_Key, p_Value);
        else if (is("command"))
            StoreValue(p_Config->Suspend.Command, sizeof p_Config->Suspend.Command, p_Key, p_Value);
        else if (is("rtc"))
            StoreValue(p_Config->Rtc.Device, sizeof p_Config->Rtc.Device, p_Key, p_Value);
        else if (is("min_alarm"))
            p_Config->Rtc.MinAlarm = LeadingNumber(p_Value);
        else if (is("led"))
            StoreValue(p_Config->Suspend.LedDevice, sizeof p_Config->Suspend.LedDevice, p_Key, p_Value);
        else if (is("reboot"))
            StoreValue(p_Config->Reboot.rebootCommand, sizeof p_Config->Reboot.rebootCommand, p_Key, p_Value);
        else if (is("shutdown"))
            StoreValue(p_Config->Reboot.shutdownCommand, sizeof p_Config->Reboot.shutdownCommand, p_Key,
                       p_Value);
        else if (is("halt"))
            StoreValue(p_Config->Reboot.haltCommand, sizeof p_Config->Reboot.haltCommand, p_Key, p_Value);
        break;
    case CONFIG_SECTION_DEVICE:
        if (p_Dev == nullptr)
            break;
        if (is("name"))
            StoreValue(p_Dev->Name, sizeof p_Dev->Name, p_Key, p_Value);
        else if (is("attr"))
            StoreValue(p_Dev->Attr, sizeof p_Dev->Attr, p_Key, p_Value);
        else if (is("suspend"))
            StoreValue(p_Dev->Suspend, sizeof p_Dev->Suspend, p_Key, p_Value);
        else if (is("resume"))
            StoreValue(p_Dev->Resume, sizeof p_Dev->Resume, p_Key, p_Value);
        break;
    case CONFIG_SECTION_STATE_ON:
    case CONFIG_SECTION_STATE_SILENT_ON:
    case CONFIG_SECTION_STATE_LOW_POWER:
    case CONFIG_SECTION_STATE_SLEEP:
    case CONFIG_SECTION_STATE_OFF: {
        kvpowerd_pwr_mode_t mode = ModeOfSection(p_Section);
        if (is("timeout"))
            SetTimeout(p_Config, mode, p_Value);
        else if (is("propagation-time"))
            SetPropagationTime(p_Config, mode, p_Value);
        else
            SetDeviceModeState(p_Config, mode, p_Key, p_Value);
        break;
    }
    }
}

void HandleLine(AppConfig_t *p_Config, char *p_Line, ConfigSection_t *p_Section, DevConfig_t **p_Dev)
{
    ConfigSection_t section;
    if (GetConfigSection(p_Line, &section)) {
        *p_Section = section;
        if (section == CONFIG_SECTION_DEVICE) {
            DevConfig_t *dev = AddDevice(&p_Config->Device, &p_Config->last_Device);
            if (dev != nullptr) {
                for (unsigned m = 0; m < KVPOWERD_PWR_MODE_COUNT; ++m)
                    dev->State[m] = DefaultDeviceState(static_cast<kvpowerd_pwr_mode_t>(m));
            }
            *p_Dev = dev;
        }
        return;
    }
    char *key = nullptr;
    char *value = nullptr;
    if (GetConfigValue(p_Line, &key, &value))
        HandleKey(p_Config, *p_Section, *p_Dev, key, value);
}

int CheckConfig(const AppConfig_t *p_Config)
{
    const struct {
        const char *value;
        const char *message;
    } mandatory[] = {
        {p_Config->Ignition.Regulator, "kvpowerd: Ignition input power regulator not set"},
        {p_Config->Suspend.Attr, "kvpowerd: Suspend attribute not set"},
        {p_Config->Suspend.Command, "kvpowerd: Suspend command not set"},
        {p_Config->Rtc.Device, "kvpowerd: Rtc device not set"},
        {p_Config->Reboot.rebootCommand, "kvpowerd: reboot command not set"},
        {p_Config->Reboot.shutdownCommand, "kvpowerd: shutdown command not set"},
        {p_Config->Reboot.haltCommand, "kvpowerd: halt command not set"},
    };
    for (const auto &m : mandatory) {
        if (m.value[0] == '\0') {
            puts(m.message);
            return -1;
        }
    }
    return 0;
}

// A folder at the path is no file to use either, whatever its size.
bool UserFileUsable()
{
    struct stat st;
    return stat(CONFIG_USER_FILE, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Creates the folder and its parents.
int MakeDirectories(const char *p_Path)
{
    std::string path(p_Path);
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
    }
    struct stat st;
    if (stat(p_Path, &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

bool WriteAll(int p_Fd, const char *p_Data, size_t p_Size)
{
    while (p_Size > 0) {
        ssize_t n = write(p_Fd, p_Data, p_Size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p_Data += n;
        p_Size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the factory file into a temporary file beside the user file and
// renames it into place, so that the user file is either the old one or a
// whole copy.
int CopyFactoryFile()
{
    int in = open(CONFIG_FACTORY_FILE, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    struct stat st;
    if (fstat(in, &st) != 0) {
        int e = errno;
        close(in);
        errno = e;
        return -1;
    }
    char tmp[] = CONFIG_USER_FILE ".XXXXXX";
    int out = mkostemp(tmp, O_CLOEXEC);
    if (out < 0) {
        int e = errno;
        close(in);
        errno = e;
        return -1;
    }
    bool ok = true;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    int e = errno;
    close(in);
    if (ok && (fchmod(out, st.st_mode & 0777) != 0 || fsync(out) != 0)) {
        ok = false;
        e = errno;
    }
    if (close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && rename(tmp, CONFIG_USER_FILE) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        unlink(tmp);
        errno = e;
        return -1;
    }
    return 0;
}

void RestoreUserConfig()
{
    if (MakeDirectories(CONFIG_USER_DIR) != 0 || CopyFactoryFile() != 0)
        printf("kvpowerd: couldn't restore power management user configuration - %s\n", strerror(errno));
}

}  // namespace

void TrimString(char **p_String)
{
    char *s = *p_String;
    while (IsBlank(*s))
        ++s;
    size_t n = strlen(s);
    while (n > 0 && IsBlank(s[n - 1]))
        s[--n] = '\0';
    *p_String = s;
}

int ButtonExist(void) { return g_ButtonFile[0] != '\0'; }

int ReadConfigFile(AppConfig_t *p_Config, const char *p_File)
{
    FILE *file = fopen(p_File, "re");
    if (file == nullptr) {
        printf("kvpowerd: Couldn't open configuration file '%s'\n", p_File);
        return -1;
    }
    ReadConfigStream(p_Config, file);
    // A file that cannot be read to its end, a folder say (EISDIR), is as
    // unusable as one that cannot be opened.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        printf("kvpowerd: Couldn't read configuration file '%s'\n", p_File);
        return -1;
    }
    return 0;
}

void ReadConfigStream(AppConfig_t *p_Config, FILE *file)
{
    ConfigSection_t section = CONFIG_SECTION_UNKNOWN;
    DevConfig_t *dev = nullptr;
    char line[kLineSize];
    // A longer line comes in several pieces, each handled as a line of its
    // own, but for the pieces of a comment line.
    bool continued = false;
    bool comment = false;
    size_t length;
    while ((length = ReadLinePiece(file, line, sizeof line)) > 0) {
        bool ends_line = line[length - 1] == '\n';
        comment = continued ? comment : IsComment(line);
        // A NUL would hide the rest of the line from the parser: such a
        // line is malformed and ignored.
        if (!comment && memchr(line, '\0', length) == nullptr)
            HandleLine(p_Config, line, &section, &dev);
        continued = !ends_line;
    }
}

void SetConfigDefaults(AppConfig_t *p_Config)
{
    memset(p_Config, 0, sizeof *p_Config);
    for (auto &mode : p_Config->Modes) {
        mode.Timeout = 0;
        mode.PropagationTime = CONFIG_DEFAULT_PROPAGATION_TIME;
    }
    g_ButtonFile[0] = '\0';
}

int ReadConfig(AppConfig_t *p_Config)
{
    SetConfigDefaults(p_Config);

    if (ReadConfigFile(p_Config, CONFIG_SYSTEM_FILE) != 0 || CheckConfig(p_Config) != 0) {
        ClearDevices(&p_Config->Device);
        p_Config->last_Device = nullptr;
        return -1;
    }
    if (!UserFileUsable()) {
        puts("restoring power management user configuration");
        RestoreUserConfig();
    }
    if (ReadConfigFile(p_Config, CONFIG_USER_FILE) == 0)
        return 0;
    printf("Failed to use user power management configuration %s. Trying original version %s...\n",
           CONFIG_USER_FILE, CONFIG_FACTORY_FILE);
    if (ReadConfigFile(p_Config, CONFIG_FACTORY_FILE) == 0) {
        puts("\t...OK");
        return 0;
    }
    ClearDevices(&p_Config->Device);
    p_Config->last_Device = nullptr;
    return -1;
}
