// Module device: the device list, switching devices per power mode and the
// touchscreen grab.
#include "device.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "attrib.h"

namespace {

const char kTouchName[] = "touch";
const char kTouchDevice[] = "/dev/input/touchscreen0";

// The grabbed touchscreen, -1 while not grabbed.
int evdev = -1;

enum { RELEASE = 0, GRAB = 1 };

// While the touchscreen is suspended it stays grabbed, so that no other
// reader of the input device receives touches.
void get_exclusive_access_of_event(int p_Grab)
{
    if (p_Grab == GRAB) {
        if (evdev >= 0)
            return;
        evdev = open(kTouchDevice, O_RDONLY | O_CLOEXEC);
        if (evdev >= 0)
            ioctl(evdev, EVIOCGRAB, 1);
    } else {
        if (evdev < 0)
            return;
        ioctl(evdev, EVIOCGRAB, 0);
        close(evdev);
        evdev = -1;
    }
}

void SwitchDevice(const DevConfig_t *p_Dev, kvpowerd_pwr_mode_t p_Mode)
{
    bool touch = strcmp(p_Dev->Name, kTouchName) == 0;
    const char *value;
    if (p_Dev->State[p_Mode] == KVPOWERD_DEV_STATE_ON) {
        if (touch)
            get_exclusive_access_of_event(RELEASE);
        value = p_Dev->Resume;
    } else {
        if (touch)
            get_exclusive_access_of_event(GRAB);
        value = p_Dev->Suspend;
    }
    // Failures are silent and do not stop the walk.
    WriteAttribute(p_Dev->Attr, value, static_cast<int>(strlen(value)), 0);
}

}  // namespace

DevConfig_t *AddDevice(DevConfig_t **p_DevList, DevConfig_t **p_DevList_End)
{
    DevConfig_t *dev = static_cast<DevConfig_t *>(calloc(1, sizeof(DevConfig_t)));
    if (dev == nullptr)
        return nullptr;
    DevConfig_t *last = *p_DevList;
    while (last != nullptr && last->Next != nullptr)
        last = last->Next;
    if (last == nullptr)
        *p_DevList = dev;
    else
        last->Next = dev;
    dev->Previous = last;
    *p_DevList_End = dev;
    return dev;
}

DevConfig_t *GetDevice(DevConfig_t **p_DevList, const char *p_Name)
{
    for (DevConfig_t *dev = *p_DevList; dev != nullptr; dev = dev->Next) {
        if (strcmp(dev->Name, p_Name) == 0)
            return dev;
    }
    return nullptr;
}

void ClearDevices(DevConfig_t **p_DevList)
{
    DevConfig_t *dev = *p_DevList;
    while (dev != nullptr) {
        DevConfig_t *next = dev->Next;
        free(dev);
        dev = next;
    }
    *p_DevList = nullptr;
}

void SetDeviceStates(const DevConfig_t *p_DevList, kvpowerd_pwr_mode_t p_Mode,
                     const DevConfig_t *p_DevList_End)
{
    if (p_Mode > KVPOWERD_PWR_MODE_SILENT_ON)
        return;
    // Suspended in configuration order, resumed (entering on) in reverse.
    if (p_Mode == KVPOWERD_PWR_MODE_ON) {
        for (const DevConfig_t *dev = p_DevList_End; dev != nullptr; dev = dev->Previous)
            SwitchDevice(dev, p_Mode);
    } else {
        for (const DevConfig_t *dev = p_DevList; dev != nullptr; dev = dev->Next)
            SwitchDevice(dev, p_Mode);
    }
}
