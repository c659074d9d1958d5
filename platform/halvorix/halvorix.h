/* halvorix: the board's hardware-abstraction library, regulator part.
 *
 * Host-only stand-in (see platform/README.md): the same functions and
 * records that the board's library offers the power daemon, backed by the
 * simulated board's folder instead of the hardware. */
#ifndef HALVORIX_H
#define HALVORIX_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum vorix_errors {
    VORIX_ERROR_SUCCESS = 0,
    VORIX_ERROR_SYS = -1,
    VORIX_ERROR_CONV = -2,
    VORIX_ERROR_INVALID = -3,
    VORIX_ERROR_NOT_FOUND = -4,
    VORIX_ERROR_CRITICAL_MEM = -5,
    VORIX_ERROR_BROKEN_DATA = -6,
    VORIX_ERROR_PROTO_ERROR = -7,
    VORIX_ERROR_TIMEOUT = -8
};

/* States of a regulator. */
#define VORIX_REGULATOR_OFF 0
#define VORIX_REGULATOR_ON 1

enum vorix_regulator_event_types {
    VORIX_REGULATOR_EVENT_UNDEF = 0,
    VORIX_REGULATOR_EVENT_ENABLE = 1,
    VORIX_REGULATOR_EVENT_DISABLE = 2
};

struct vorix_regulator_event {
    u_int32_t id;                           /* id of the regulator it concerns */
    enum vorix_regulator_event_types type;
};

/* VORIX_REGULATOR_ON, VORIX_REGULATOR_OFF, or a negative error. */
int vorix_regulator_get_state(const char *name);
/* Stores the id that the regulator's events carry; 0 or a negative error. */
int vorix_regulator_get_event_id(const char *name, u_int32_t *id);
/* A descriptor that becomes readable when events are pending, and its
 * notifier id; a negative error on failure. */
int vorix_regulator_open_event_notifier(u_int16_t *notify_id);
/* Takes one pending event, waiting up to timeout milliseconds (0: not at
 * all, negative: for ever); 0, or a negative error when none came. */
int vorix_regulator_wait_event(int fd, u_int16_t notify_id, struct vorix_regulator_event *event, int timeout);
int vorix_regulator_close_event_notifier(int fd);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(struct vorix_regulator_event) == 8, "vorix_regulator_event is 8 bytes");
#endif

#endif
