// kvpowerd_api: the request protocol of the power daemon kvpowerd.
//
// Clients connect to the Unix-domain stream socket KVPOWERD_API_SOCKET and
// exchange fixed 28-byte records, kvpowerd_msg_t, in both directions. Every
// number is a 32-bit integer in the terminal's own (little-endian) byte
// order; which member of the payload union is meant follows from the
// command. Each request is one send of a whole record. The daemon answers
// a request with a reply to the requester, and sends broadcasts (mode
// changes, changed settings, the sleep notice) to every client: a client
// skips the records it did not ask for.
#ifndef KVPOWERD_API_H
#define KVPOWERD_API_H

#include <stddef.h>
#include <stdint.h>

#define KVPOWERD_API_SOCKET "/var/run/kvpowerd_api"
#define KVPOWERD_API_VERSION 4

// Width of a device name on the wire, its terminating NUL included.
#define KVPOWERD_NAME_SIZE 16

typedef enum : uint32_t {
    KVPOWERD_PWR_MODE_ON = 0,
    KVPOWERD_PWR_MODE_LOW_POWER = 1,
    KVPOWERD_PWR_MODE_SLEEP = 2,
    KVPOWERD_PWR_MODE_OFF = 3,
    KVPOWERD_PWR_MODE_SILENT_ON = 4,
    KVPOWERD_PWR_MODE_COUNT = 5
} kvpowerd_pwr_mode_t;

typedef enum : uint32_t {
    KVPOWERD_DEV_STATE_OFF = 0,  // suspended
    KVPOWERD_DEV_STATE_ON = 1    // resumed
} kvpowerd_dev_state_t;

typedef enum : uint32_t {
    KVPOWERD_ERR_UNKNOWN_COMMAND = 0,      // command number above the last one
    KVPOWERD_ERR_NOT_A_CLIENT_COMMAND = 1, // a reply or event command sent by a client
    KVPOWERD_ERR_ALREADY_SET = 2,          // the requested value is the current one
    KVPOWERD_ERR_NOT_SUPPORTED = 3,        // mode or state not supported for the request
    KVPOWERD_ERR_NO_DEVICE = 4             // no device of that name
} kvpowerd_err_type_t;

typedef enum : uint32_t {
    KVPOWERD_CMD_GET_TIMEOUT = 0,
    KVPOWERD_CMD_SET_TIMEOUT = 1,
    KVPOWERD_CMD_TIMEOUT = 2,
    KVPOWERD_CMD_GET_DEVICE = 3,
    KVPOWERD_CMD_SET_DEVICE = 4,
    KVPOWERD_CMD_DEVICE = 5,
    KVPOWERD_CMD_GET_DEVICELIST = 6,
    KVPOWERD_CMD_DEVICELIST = 7,
    KVPOWERD_CMD_GET_MODE = 8,
    KVPOWERD_CMD_SET_MODE = 9,
    KVPOWERD_CMD_MODE = 10,
    KVPOWERD_CMD_MODE_CHANGE = 11,
    KVPOWERD_CMD_REBOOT = 12,
    KVPOWERD_CMD_HALT = 13,
    KVPOWERD_CMD_GET_PROPAGATION_TIME = 14,
    KVPOWERD_CMD_SET_PROPAGATION_TIME = 15,
    KVPOWERD_CMD_PROPAGATION_TIME = 16,
    KVPOWERD_CMD_MODE_PROPAGATE = 17,
    KVPOWERD_CMD_RETARD_MODE = 18,
    KVPOWERD_CMD_GET_API_VERSION = 19,
    KVPOWERD_CMD_API_VERSION = 20,
    KVPOWERD_CMD_ERROR = 21
} kvpowerd_cmd_t;

// A mode and a number of seconds: time-outs, propagation time, retard.
typedef struct {
    uint32_t mode;     // kvpowerd_pwr_mode_t
    uint32_t timeout;  // seconds
} kvpowerd_timeout_t;

// A device and its state in low-power.
typedef struct {
    char name[KVPOWERD_NAME_SIZE];  // NUL-terminated, at most 15 characters
    uint32_t state;                 // kvpowerd_dev_state_t
} kvpowerd_device_t;

typedef struct {
    uint32_t mode;  // kvpowerd_pwr_mode_t
} kvpowerd_pwr_t;

// One entry of the device list; the end record has an empty name, the
// number of devices as its sequence and end 1.
typedef struct {
    char name[KVPOWERD_NAME_SIZE];
    int32_t sequence;
    int32_t end;
} kvpowerd_devicelist_t;

typedef struct {
    uint32_t command;    // the refused request's command number
    uint32_t errorType;  // kvpowerd_err_type_t
} kvpowerd_error_t;

typedef union {
    kvpowerd_timeout_t timeout;
    kvpowerd_device_t device;
    kvpowerd_pwr_t power;
    kvpowerd_devicelist_t list;
    uint32_t apiVersion;
    kvpowerd_error_t error;
} kvpowerd_msg_data_t;

typedef struct {
    uint32_t command;  // kvpowerd_cmd_t
    kvpowerd_msg_data_t data;
} kvpowerd_msg_t;

// The record is the same on every side of the socket.
static_assert(sizeof(kvpowerd_msg_t) == 28, "kvpowerd_msg_t is 28 bytes");
static_assert(sizeof(kvpowerd_msg_data_t) == 24, "the payload is 24 bytes");
static_assert(offsetof(kvpowerd_msg_t, command) == 0, "command at 0");
static_assert(offsetof(kvpowerd_msg_t, data) == 4, "payload at 4");
static_assert(offsetof(kvpowerd_msg_t, data.timeout.mode) == 4, "timeout.mode at 4");
static_assert(offsetof(kvpowerd_msg_t, data.timeout.timeout) == 8, "timeout.timeout at 8");
static_assert(offsetof(kvpowerd_msg_t, data.device.name) == 4, "device.name at 4");
static_assert(offsetof(kvpowerd_msg_t, data.device.state) == 20, "device.state at 20");
static_assert(offsetof(kvpowerd_msg_t, data.power.mode) == 4, "power.mode at 4");
static_assert(offsetof(kvpowerd_msg_t, data.list.name) == 4, "list.name at 4");
static_assert(offsetof(kvpowerd_msg_t, data.list.sequence) == 20, "list.sequence at 20");
static_assert(offsetof(kvpowerd_msg_t, data.list.end) == 24, "list.end at 24");
static_assert(offsetof(kvpowerd_msg_t, data.apiVersion) == 4, "apiVersion at 4");
static_assert(offsetof(kvpowerd_msg_t, data.error.command) == 4, "error.command at 4");
static_assert(offsetof(kvpowerd_msg_t, data.error.errorType) == 8, "error.errorType at 8");
// Records travel raw in the terminal's byte order, which is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

#endif
