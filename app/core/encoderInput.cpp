/*
 * Blocks on the encoder's input device and turns presses of the up and down keys into signals
 * carrying the key code. slotProcess occupies the thread it runs in until opening, the version
 * query or a read fails; it does not reopen the device, so it must be called again to resume.
 */
#include "encoderInput.h"

#include <cstdio>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const char kEncoderDevice[] = "/dev/input/encoder0";

// Closes the descriptor when the loop ends, however it ends.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

encoderInputClass::encoderInputClass(QObject *parent) : QObject(parent) {}

encoderInputClass::~encoderInputClass() = default;

void encoderInputClass::slotProcess()
{
    Descriptor dev{::open(kEncoderDevice, O_RDONLY)};
    if (dev.fd < 0) {
        perror("KeyboardMonitor can't open input device");
        return;
    }
    int version = 0;
    if (ioctl(dev.fd, EVIOCGVERSION, &version) < 0) {
        fprintf(stderr, "KeyboardMonitor can't get version\n");
        return;
    }
    input_id id{};
    ioctl(dev.fd, EVIOCGID, &id);
    unsigned long types[EV_MAX / (8 * sizeof(unsigned long)) + 1] = {};
    ioctl(dev.fd, EVIOCGBIT(0, sizeof types), types);

    input_event events[64];
    for (;;) {
        const ssize_t n = ::read(dev.fd, events, sizeof events);
        // Covers an error (-1), end of file (0) and anything shorter than one whole event.
        if (n < static_cast<ssize_t>(sizeof(input_event)))
            return;
        const size_t count = static_cast<size_t>(n) / sizeof(input_event);
        for (size_t i = 0; i < count; ++i) {
            const input_event &ev = events[i];
            // Value 1 is a press; releases (0) and autorepeat (2) are ignored, so holding a key
            // gives one signal.
            if (ev.type == EV_KEY && (ev.code == KEY_UP || ev.code == KEY_DOWN) && ev.value == 1)
                emit signalEncoderEvent(ev.code);
        }
    }
}
