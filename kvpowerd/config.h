// Module config: the daemon's configuration, read at start-up from the
// system file and the user file.
#ifndef KVPOWERD_CONFIG_H
#define KVPOWERD_CONFIG_H

#include <stdio.h>

#include "device.h"
#include "kvpowerd_api.h"

#define CONFIG_SYSTEM_FILE "/etc/pm_devices.conf"
#define CONFIG_USER_DIR "/opt/etc"
#define CONFIG_USER_FILE "/opt/etc/pm_state.conf"
#define CONFIG_FACTORY_FILE "/etc/pm_state.conf"

#define CONFIG_NAME_SIZE 101
#define CONFIG_COMMAND_SIZE 16
#define CONFIG_DEVICE_SIZE 21

// The longest countdown and wake alarm the daemon sets: 27 days.
#define CONFIG_MAX_TIMEOUT 2332800
#define CONFIG_MAX_PROPAGATION_TIME 30
#define CONFIG_DEFAULT_PROPAGATION_TIME 10

typedef struct {
    char WakeOn[CONFIG_NAME_SIZE];      // regulator of the wake source that counts as ignition on
    char WakeSilent[CONFIG_NAME_SIZE];  // regulator of the wake source that leads to silent-on
} WakesourceConfig_t;

typedef struct {
    char Regulator[CONFIG_NAME_SIZE];  // regulator of the ignition input
} IgnitionConfig_t;

typedef struct {
    char Attr[CONFIG_NAME_SIZE];         // file written to suspend the system
    char Command[CONFIG_COMMAND_SIZE];   // what is written to it
    char LedDevice[CONFIG_DEVICE_SIZE];  // status LED under /sys/class/leds
} SuspendConfig_t;

typedef struct {
    char rebootCommand[CONFIG_COMMAND_SIZE];
    char shutdownCommand[CONFIG_COMMAND_SIZE];
    char haltCommand[CONFIG_COMMAND_SIZE];
} RebootConfig_t;

typedef struct {
    char Device[CONFIG_DEVICE_SIZE];  // RTC device file
    int MinAlarm;                     // non-zero: every wake alarm 60 s later
} RtcConfig_t;

typedef struct {
    unsigned Timeout;          // seconds
    unsigned PropagationTime;  // seconds
} ModeConfiguration_t;

typedef struct {
    WakesourceConfig_t Wakesource;
    IgnitionConfig_t Ignition;
    SuspendConfig_t Suspend;
    RebootConfig_t Reboot;
    RtcConfig_t Rtc;
    DevConfig_t *Device;       // head of the device list
    DevConfig_t *last_Device;  // its tail
    ModeConfiguration_t Modes[KVPOWERD_PWR_MODE_COUNT];  // by kvpowerd_pwr_mode_t
} AppConfig_t;

typedef enum {
    CONFIG_SECTION_UNKNOWN = 0,
    CONFIG_SECTION_WAKESOURCE = 1,
    CONFIG_SECTION_IGNITION = 2,
    CONFIG_SECTION_SUSPEND = 3,
    CONFIG_SECTION_DEVICE = 4,
    CONFIG_SECTION_STATE_ON = 5,
    CONFIG_SECTION_STATE_SILENT_ON = 6,
    CONFIG_SECTION_STATE_LOW_POWER = 7,
    CONFIG_SECTION_STATE_SLEEP = 8,
    CONFIG_SECTION_STATE_OFF = 9
} ConfigSection_t;

// Input event device of the wake button; empty when there is none.
extern char g_ButtonFile[CONFIG_NAME_SIZE];

// Sets the defaults, reads the system file, checks it, restores the user
// file when it is missing, empty or no regular file and reads it. 0, or -1
// when the configuration is not usable.
int ReadConfig(AppConfig_t *p_Config);
// Parses one file into the record; -1 only when it cannot be opened or
// read to its end.
int ReadConfigFile(AppConfig_t *p_Config, const char *p_File);
// The defaults that ReadConfig sets before the first file: no devices,
// empty texts, time-outs 0, propagation times 10, no wake button.
void SetConfigDefaults(AppConfig_t *p_Config);
// Parses an opened file to its end into the record; ReadConfigFile reads
// each file with it.
void ReadConfigStream(AppConfig_t *p_Config, FILE *p_File);
// Skips leading and cuts trailing white space.
void TrimString(char **p_String);
// Non-zero when a wake-button device is configured.
int ButtonExist(void);

#endif
