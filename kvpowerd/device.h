// Module device: the configured devices and their power state per mode.
#ifndef KVPOWERD_DEVICE_H
#define KVPOWERD_DEVICE_H

#include "kvpowerd_api.h"

#define DEV_NAME_SIZE 16
#define DEV_ATTR_SIZE 101
#define DEV_VALUE_SIZE 16

// One configured device, a node of a doubly linked list in configuration
// order. A device named "touch" is the touchscreen: it is also grabbed
// while suspended so that no other reader receives touches.
typedef struct DevConfig {
    char Name[DEV_NAME_SIZE];        // at most 15 characters
    char Attr[DEV_ATTR_SIZE];        // sysfs attribute that switches it
    char Suspend[DEV_VALUE_SIZE];    // written to Attr to suspend it
    char Resume[DEV_VALUE_SIZE];     // written to Attr to resume it
    kvpowerd_dev_state_t State[KVPOWERD_PWR_MODE_COUNT];  // per power mode
    struct DevConfig *Next;
    struct DevConfig *Previous;
} DevConfig_t;

// Appends a zero-filled device after the last one; NULL when out of memory.
DevConfig_t *AddDevice(DevConfig_t **p_DevList, DevConfig_t **p_DevList_End);
// The first device of exactly that name, or NULL.
DevConfig_t *GetDevice(DevConfig_t **p_DevList, const char *p_Name);
// Frees every device; the head becomes NULL.
void ClearDevices(DevConfig_t **p_DevList);
// Switches every device to its state for the mode: resumed in reverse
// order for mode on, else in configuration order.
void SetDeviceStates(const DevConfig_t *p_DevList, kvpowerd_pwr_mode_t p_Mode,
                     const DevConfig_t *p_DevList_End);

#endif
