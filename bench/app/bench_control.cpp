// bench_control: the control program of the operator application's
// benchmark. A bare Qt widget program built like the operator application
// where the measured figures come from: a shown 272 x 480 widget, a thread
// that reads every CAN frame of the board's bus (and drops it), and a
// 100 ms precise Qt timer in the GUI thread that sends one frame, as the
// application's command timers do. Its command period beside the
// application's tells what the machine and the measurement add; its
// resident memory is that of a Qt widget program with nothing of its own.
//
// Runs on the simulated board: build/simboard ... -- bench_control
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Identifier of the control program's 100 ms frame: the terminal's
// ImplementControl from a source address the application does not use.
const canid_t kControlId = 0x18FFA0C9;

int raw_socket(bool receive)
{
    int s = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    if (s < 0)
        return -1;
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    if (!receive) {
        ifreq ifr;
        std::memset(&ifr, 0, sizeof ifr);
        std::strcpy(ifr.ifr_name, "can0");
        if (ioctl(s, SIOCGIFINDEX, &ifr) < 0)
            return -1;
        addr.can_ifindex = ifr.ifr_ifindex;
        setsockopt(s, SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0);
    }
    if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0)
        return -1;
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget screen;
    screen.resize(272, 480);
    screen.show();

    const int tx = raw_socket(false);
    const int rx = raw_socket(true);
    if (tx < 0 || rx < 0)
        return 1;
    std::thread reader([rx] {
        can_frame f;
        while (read(rx, &f, sizeof f) > 0) {
        }
    });
    reader.detach();

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [tx] {
        can_frame f;
        std::memset(&f, 0, sizeof f);
        f.can_id = kControlId | CAN_EFF_FLAG;
        f.can_dlc = 8;
        if (write(tx, &f, sizeof f) < 0) {
        }
    });
    timer.start(100);
    return app.exec();
}
