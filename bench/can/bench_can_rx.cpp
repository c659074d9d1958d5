// bench_can_rx: the operator application's CAN receive path at the bus's
// physical limit. Runs on the simulated board (build/simboard ... --).
//
// QCanTap receives, decodes and signals every frame to a receiver in the
// GUI thread (queued, as to the main window); a sender thread of this
// program puts the implement's messages on can0 at a steady rate, paced on
// absolute deadlines of the monotonic clock. At the end it prints how many
// frames were sent, received (hasData() in the GUI thread) and lost.
//
//   bench_can_rx [--frames N] [--rate FRAMES_PER_S] [--mix all|implementcontrol]
//
// 250 kbit/s with 29-bit identifiers and 8 data bytes is about 1900
// frames/s (the default rate).
#include "QCanTap.h"
#include "implement_traffic.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using implement_traffic::Message;

// Returns 2 so that main can pass it on as the exit status, distinct from the 1 of a failed
// bring-up or sender socket.
int usage()
{
    std::fprintf(stderr, "usage: bench_can_rx [--frames N] [--rate FRAMES_PER_S] [--mix all|implementcontrol]\n");
    return 2;
}

// Returns a raw CAN socket bound to can0, or -1 with errno left by the call that failed, which
// main prints. The interface name has to be turned into an index first, because bind() takes only
// the index.
int open_sender()
{
    int s = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    if (s < 0)
        return -1;
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strcpy(ifr.ifr_name, "can0");
    if (ioctl(s, SIOCGIFINDEX, &ifr) < 0)
        return -1;
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    addr.can_ifindex = ifr.ifr_ifindex;
    if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0)
        return -1;
    // Only transmits: receive nothing.
    setsockopt(s, SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0);
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    long frames = 19000;
    double rate = 1900;
    bool only_ic = false;
    // Options come in name and value pairs, so each pass consumes two arguments. A name in last
    // place, as in "--frames" alone, has no value and ends in the usage text.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string v = argv[++i];
        if (a == "--frames")
            frames = std::atol(v.c_str());
        else if (a == "--rate")
            rate = std::atof(v.c_str());
        else if (a == "--mix" && (v == "all" || v == "implementcontrol"))
            only_ic = v == "implementcontrol";
        else
            return usage();
    }
    // Also catches values that are not numbers, since atol() and atof() give 0 for them. The rate
    // must be positive because the sender divides by it.
    if (frames <= 0 || rate <= 0)
        return usage();

    QCoreApplication app(argc, argv);
    QCanTap tap;
    long received = 0;
    QObject sink;
    // The receiver lives in the GUI thread, so every signal is queued. The
    // signals are connected as the main window connects them (it leaves
    // signalRxCalComplete, signalRxLowLSwitch and signalRxSprayWarmSeqMsg
    // unconnected), plus hasData() for the count.
    QObject::connect(&tap, &QCanTap::hasData, &sink, [&] { ++received; });
    // The empty slots are there for their cost: a connected signal has its arguments copied and an
    // event posted and dispatched for each emission, while an unconnected one would skip that
    // work.
    QObject::connect(&tap, &QCanTap::signalRxImplementControlMsg, &sink, [] {});
    QObject::connect(&tap, &QCanTap::signalRxMixEnable, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxMixOn, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSprayOnAndReady, &sink, [](qint32, qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSprayEnable, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSprayWarnLow, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSprayWarnHigh, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxTargetRatio, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxActualRatio, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSpeedLed, &sink, [](qint32, qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxWorkControl1Msg, &sink, [] {});
    QObject::connect(&tap, &QCanTap::signalRxDeletePart, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxChemPart, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxDistPart, &sink, [](qint64) {});
    QObject::connect(&tap, &QCanTap::signalRxWorkControl2Msg, &sink, [] {});
    QObject::connect(&tap, &QCanTap::signalRxDeleteTotal, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxChemTotal, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxDiscTotal, &sink, [](qint64) {});
    QObject::connect(&tap, &QCanTap::signalRxHoursCounterMsg, &sink, [] {});
    QObject::connect(&tap, &QCanTap::signalRxTotalHours, &sink, [](qint64) {});
    QObject::connect(&tap, &QCanTap::signalRxRecyclHours, &sink, [](qint64) {});
    QObject::connect(&tap, &QCanTap::signalRxCalibration1Msg, &sink, [] {});
    QObject::connect(&tap, &QCanTap::signalRxCalMode, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxCalBoot, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxCalStatus, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxCalTime, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxCalibration2Msg, &sink, [] {});
    QObject::connect(&tap, &QCanTap::signalRxCalValue, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxLevelTimeoutMsg, &sink, [] {});
    QObject::connect(&tap, &QCanTap::signalRxLowLAlarm, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxLowLTimeout, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxLowLTime, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSprayWarmUp, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSprayWarmTime, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSprayWarmComp, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxEngineeringDiagnostic1Msg, &sink, [] {});
    QObject::connect(&tap, &QCanTap::signalRxSpeedHz, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSpeedMmin, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxFLowHz, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxFLowLpm, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxEngineeringDiagnostic2Msg, &sink, [] {});
    QObject::connect(&tap, &QCanTap::signalRxTsSpray, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSvSpray, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxSvMix, &sink, [](qint32) {});
    QObject::connect(&tap, &QCanTap::signalRxDM1_error, &sink, [](qint32, qint32) {});

    // Shared between the sender thread, which writes them, and the check timer in the GUI thread,
    // which reads them. A refused frame never counts as sent, so it cannot show up as lost.
    std::atomic<long> sent{0}, refused{0};
    std::atomic<bool> done{false};
    std::thread sender;
    // Plain variables, written in two threads: started is set before the sender thread exists and
    // finished before it ends, and main reads them only after the join.
    std::chrono::steady_clock::time_point started, finished;

    QObject::connect(&tap, &QCanTap::openPortFailed, &app, [&] {
        std::fprintf(stderr, "bench_can_rx: the CAN bring-up failed\n");
        app.exit(1);
    });
    // Sending starts only once the port is reported open; frames sent earlier could be missed by
    // the receiver and would count as lost.
    QObject::connect(&tap, &QCanTap::openPortSuccess, &app, [&] {
        int s = open_sender();
        if (s < 0) {
            std::fprintf(stderr, "bench_can_rx: no sender: %s\n", std::strerror(errno));
            app.exit(1);
            return;
        }
        started = std::chrono::steady_clock::now();
        // The socket is captured by value because it is a local of this slot, which returns while
        // the thread runs. The rest is captured by reference and belongs to main, which joins the
        // thread before leaving.
        sender = std::thread([&, s] {
            timespec next;
            clock_gettime(CLOCK_MONOTONIC, &next);
            // Time between frames, truncated to whole nanoseconds: at 1900 frames/s it is 526315
            // ns.
            const long step_ns = static_cast<long>(1e9 / rate);
            for (long i = 0; i < frames; ++i) {
                // The full mix cycles through the message table in order; the implementcontrol mix
                // sends entry 0 every time.
                const Message &m = implement_traffic::kMessages[only_ic ? 0 : i % implement_traffic::kCount];
                can_frame f;
                std::memset(&f, 0, sizeof f);
                f.can_id = m.id | CAN_EFF_FLAG;
                f.can_dlc = 8;
                std::memcpy(f.data, m.data, 8);
                // A failed write is counted and not retried, and the schedule moves on to the next
                // frame.
                if (write(s, &f, sizeof f) == static_cast<ssize_t>(sizeof f))
                    ++sent;
                else
                    ++refused;
                // The next deadline is counted from the previous one, not from the present time,
                // so delays do not add up: after a late wake-up the following sleeps return at
                // once until the sender has caught up.
                next.tv_nsec += step_ns;
                // A loop rather than a single test, because below 1 frame/s the step exceeds a
                // second: at 0.5 frames/s it is 2000000000 ns and carries two seconds.
                while (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
            finished = std::chrono::steady_clock::now();
            close(s);
            // Set last, so that once the check timer sees it, the sent count is final.
            done = true;
        });
    });

    // Ends once every sent frame has been received, or when nothing more
    // has arrived for two seconds after the last one was sent.
    long last_count = -1;
    int quiet_ticks = 0;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &app, [&] {
        // While sending goes on, received may equal sent for a moment, which must not end the run.
        if (!done)
            return;
        if (received >= sent) {
            app.exit(0);
            return;
        }
        // Any arrival between two ticks starts the count again. With 100 ms ticks, 20 quiet ones
        // in a row make the two seconds; the initial last_count of -1 keeps the first tick after
        // sending from counting as quiet.
        quiet_ticks = received == last_count ? quiet_ticks + 1 : 0;
        last_count = received;
        if (quiet_ticks >= 20)
            app.exit(0);
    });
    check.start(100);
    tap.start(QThread::InheritPriority);
    int status = app.exec();
    // Needed before main returns, as destroying a std::thread that is still joinable terminates
    // the program. If the bring-up failed, no thread was started and there is nothing to join.
    if (sender.joinable())
        sender.join();
    // After a failure there may be no start and finish times to report.
    if (status != 0)
        return status;

    // Includes the sleep after the last frame, so N frames span N steps: 19000 frames at the
    // default rate take about 10 s.
    double seconds = std::chrono::duration<double>(finished - started).count();
    std::printf("frames sent:     %ld (%ld refused)\n", sent.load(), refused.load());
    std::printf("sending took:    %.3f s (%.0f frames/s)\n", seconds, sent.load() / seconds);
    std::printf("frames received: %ld\n", received);
    std::printf("frames lost:     %ld\n", sent.load() - received);
    return 0;
}
