// The CAN bus library and QCanTap on the simulated board: each case runs
// inside a fresh board (see add_onboard_gtest), with the stand-in library turning
// PF_CAN sockets into the board's bus. A simcan::Node of this test is a
// second node on that bus, as the implement's controller would be.
#include "QCanTap.h"
#include "board.h"
#include "libcan_daemons.h"
#include "node.h"
#include "tap_recorder.h"

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <linux/can/bcm.h>
#include <linux/can/raw.h>
#include <memory>
#include <net/if.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using simcan::make_frame;
using simcan::Node;

std::string board() { return std::getenv("SIMBOARD_DIR"); }

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> log_lines(const std::string &prefix)
{
    std::vector<std::string> out;
    std::istringstream in(slurp(board() + "/board.log"));
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}

// Every broadcast-manager message so far, as hex (SIMBOARD_CAN_TRACE is set
// for this program).
std::vector<std::string> bcm_messages()
{
    std::vector<std::string> out;
    for (const auto &line : log_lines("can: bcm ")) {
        std::string bytes = line.substr(std::strlen("can: bcm "));
        if (!bytes.empty() && bytes.find_first_not_of("0123456789abcdef") == std::string::npos)
            out.push_back(bytes);
    }
    return out;
}

// A poll of a raw socket as the stand-in records it (SIMBOARD_CAN_TRACE):
// its time-out and result, when it was entered and when it returned
// (monotonic clock).
struct Poll {
    int timeout_ms;
    int result;
    long long entered_us;
    long long returned_us;
};

// The polls recorded so far, from the one numbered first (0 for all).
std::vector<Poll> raw_polls(size_t first = 0)
{
    std::vector<Poll> out;
    size_t n = 0;
    for (const auto &line : log_lines("can: raw poll ")) {
        Poll p;
        if (n++ >= first && std::sscanf(line.c_str(), "can: raw poll %d ms: %d, from %lld to %lld us", &p.timeout_ms,
                                        &p.result, &p.entered_us, &p.returned_us) == 4)
            out.push_back(p);
    }
    return out;
}

// The first poll of a wait of timeout_ms that aims past the time-out, or ""
// when none does. The library reads its clock before each poll: its
// deadline is at most the first poll's entry plus that poll's time-out, and
// a later poll, whose time-out was counted after the poll before it had
// returned, must end by that deadline when counted from that return (one
// millisecond more: the library counts whole milliseconds). A negative
// time-out waits without limit. Only the stand-in's readings are compared,
// so a busy machine cannot break the bound: a library held up waits less.
std::string past_the_time_out(const std::vector<Poll> &polls, int timeout_ms)
{
    if (polls.empty())
        return "no poll recorded";
    const long long deadline_us = polls[0].entered_us + 1000LL * polls[0].timeout_ms;
    for (size_t i = 0; i < polls.size(); ++i) {
        std::ostringstream what;
        what << "poll " << i + 1 << " of " << polls.size() << " was given " << polls[i].timeout_ms << " ms";
        if (polls[i].timeout_ms < 0 || polls[i].timeout_ms > timeout_ms)
            return what.str() + " in a wait of " + std::to_string(timeout_ms) + " ms";
        if (i > 0) {
            long long end_us = polls[i - 1].returned_us + 1000LL * polls[i].timeout_ms;
            if (end_us > deadline_us + 1000)
                return what.str() + " from the return of the one before, to end " +
                       std::to_string((end_us - deadline_us) / 1000) + " ms past the first one's end";
        }
    }
    return "";
}

std::string hex(const void *p, size_t n)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char *>(p)[i]);
        out += two;
    }
    return out;
}

// A broadcast-manager message as the kernel must receive it: every field
// not named is zero.
std::string expected_bcm(uint32_t opcode, uint32_t flags, long sec, long usec, canid_t id, const char *data_hex)
{
    bcm_msg_head head;
    std::memset(&head, 0, sizeof head);
    head.opcode = opcode;
    head.flags = flags;
    head.ival2.tv_sec = sec;
    head.ival2.tv_usec = usec;
    head.can_id = id;
    if (data_hex == nullptr)
        return hex(&head, sizeof head);
    head.nframes = 1;
    can_frame frame = make_frame(id, data_hex);
    return hex(&head, sizeof head) + hex(&frame, sizeof frame);
}

struct Received {
    can_frame frame;
    int iface;
    Clock::time_point at;
};

// Waits for the next frame at the node.
bool next(Node &node, Received *r, int limit_ms = simboard::wait_limit_ms())
{
    bool ok = node.receive(&r->frame, &r->iface, limit_ms);
    r->at = Clock::now();
    return ok;
}

Node exact(canid_t id)
{
    simcan::Settings s = Node::every_interface();
    s.filters = {can_filter{id, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK}};
    return Node(board(), s);
}

using FramePtr = std::unique_ptr<_CANLib_Frame, void (*)(_CANLib_Frame *)>;
FramePtr hold(_CANLib_Frame *f) { return FramePtr(f, CANLib_DeleteFrame); }

FramePtr ext(int iface, uint32_t id, const std::string &data_hex)
{
    can_frame f = make_frame(id, data_hex);
    return hold(CANLib_NewExtFrame(iface, id, f.data, f.can_dlc));
}

long ms_since(Clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// ================================================================ bring-up

TEST(CanBringUp, EveryInterfaceGoesDownGetsTheBitRateAndComesUp)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(libcand_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Detected interface can0\nDetected interface can1\nDetected interface can2\nDetected interface can3\n");

    std::vector<std::string> expect;
    for (int i = 0; i < 4; ++i) {
        std::string n = std::to_string(i);
        expect.push_back("cmd: ifconfig can" + n + " down");
        expect.push_back("cmd: ifconfig can" + n + " up");
        expect.push_back("can: SIOCGIFINDEX can" + n + " -> " + std::to_string(3 + i));
        EXPECT_EQ(slurp("/sys/devices/platform/FlexCAN." + n + "/bitrate"), "250000\n") << n;
    }
    std::vector<std::string> seen;
    for (const auto &line : log_lines("")) {
        if (line.rfind("cmd: ifconfig", 0) == 0 || line.rfind("can: SIOCGIFINDEX", 0) == 0)
            seen.push_back(line);
    }
    EXPECT_EQ(seen, expect);
    EXPECT_EQ(log_lines("can: bcm socket connected to every interface").size(), 1u);
    EXPECT_EQ(libcand_end(), 0);
}

TEST(CanBringUp, SetSpeedWritesBitsPerSecondAndFailsWithoutTheFile)
{
    EXPECT_EQ(libcand_set_speed(1, 125), 0);
    EXPECT_EQ(slurp("/sys/devices/platform/FlexCAN.1/bitrate"), "125000\n");
    // No controller 7: the interface still goes down and up again.
    EXPECT_EQ(libcand_set_speed(7, 250), -1);
    auto lines = log_lines("cmd: ifconfig can7");
    EXPECT_EQ(lines, (std::vector<std::string>{"cmd: ifconfig can7 down", "cmd: ifconfig can7 up"}));
}

// A board without controller 2: can2 has no index, transmissions to it
// fail in the kernel and the others still work.
TEST(CanBringUp, AnAbsentInterfaceGetsANegativeIndexAndRefusesTransmission)
{
    const std::string controller = board() + "/root/sys/devices/platform/FlexCAN.2";
    ASSERT_EQ(std::rename(controller.c_str(), (controller + ".gone").c_str()), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(libcand_init(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Detected interface can2"), std::string::npos);
    EXPECT_EQ(log_lines("can: SIOCGIFINDEX can2: no such device").size(), 1u);

    auto on2 = ext(2, 0x18FFA0C8, "01");
    errno = 0;
    EXPECT_EQ(libcand_send_message(on2.get()), -1);
    EXPECT_EQ(errno, ENODEV);
    auto on3 = ext(3, 0x18FFA0C8, "01");
    EXPECT_EQ(libcand_send_message(on3.get()), 0);
}

TEST(CanBringUp, EndClosesTheTransmitSocket)
{
    ASSERT_EQ(libcand_init(), 0);
    EXPECT_EQ(libcand_end(), 0);
    auto f = ext(0, 0x18FFA0C8, "01");
    errno = 0;
    EXPECT_EQ(libcand_send_message(f.get()), -1);
    EXPECT_EQ(errno, ENETDOWN);
}

// ================================================================ receiving

class CanLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStderr();
        ASSERT_EQ(libcand_init(), 0);
        testing::internal::GetCapturedStderr();
        frame_ = hold(CANLib_NewEmptyFrame());
    }
    void TearDown() override
    {
        libcand_close_recv_queue(queue_);
        libcand_end();
    }

    libcand_recv_queue *enabled(libcand_recv_queue *q)
    {
        queue_ = q;
        EXPECT_EQ(libcand_enable_recv_queue(q), 0);
        return q;
    }

    libcand_recv_queue *queue_ = nullptr;
    FramePtr frame_{nullptr, CANLib_DeleteFrame};
    Node peer_{board()};
};

TEST_F(CanLibrary, ReceivedFramesCarryTypeIdentifierDataAndInterface)
{
    auto *q = enabled(libcand_new_recv_queue());
    struct Case {
        const char *name;
        canid_t can_id;
        const char *data;
        int iface;
        int type;
        uint32_t id;
    } cases[] = {
        {"standard", 0x123, "0102", 0, 0, 0x123},
        {"standard, highest", 0x7FF, "", 1, 0, 0x7FF},
        {"extended", 0x98FFA082, "E4392003", 2, 1, 0x18FFA082},
        {"standard remote request", 0x40000123, "", 3, 1, 0x123},
        {"extended, 8 bytes, can3", 0x8CFECA82, "00FF3BF0E301FFFF", 3, 1, 0x0CFECA82},
    };
    for (const auto &c : cases) {
        can_frame sent = make_frame(c.can_id, c.data);
        ASSERT_EQ(peer_.send(c.iface, sent), 0) << c.name;
        frame_->frameRtr = 1;  // not touched by a receive
        ASSERT_EQ(libcand_recv_message(q, frame_.get(), simboard::wait_limit_ms()), 0) << c.name;
        EXPECT_EQ(frame_->frameType, c.type) << c.name;
        EXPECT_EQ(frame_->frameId, c.id) << c.name;
        EXPECT_EQ(frame_->frameLen, sent.can_dlc) << c.name;
        EXPECT_EQ(std::memcmp(frame_->frameData, sent.data, sent.can_dlc), 0) << c.name;
        EXPECT_EQ(frame_->frameIface, c.iface) << c.name;
        EXPECT_EQ(frame_->frameRtr, 1) << c.name;
    }
}

TEST_F(CanLibrary, ReceiveModes)
{
    auto *q = enabled(libcand_new_recv_queue());

    // Do not wait: nothing queued.
    errno = 0;
    EXPECT_EQ(libcand_recv_message(q, frame_.get(), 0), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(CANLib_FrameIsEmpty(frame_.get()), 1);

    // Do not wait: a frame queued.
    ASSERT_EQ(peer_.send(0, make_frame(0x98FFA082, "01")), 0);
    EXPECT_EQ(libcand_recv_message(q, frame_.get(), 0), 0);
    EXPECT_EQ(frame_->frameId, 0x18FFA082u);

    // Wait without limit: takes what is queued.
    ASSERT_EQ(peer_.send(1, make_frame(0x98FFA182, "02")), 0);
    EXPECT_EQ(libcand_recv_message(q, frame_.get(), -1), 0);
    EXPECT_EQ(frame_->frameId, 0x18FFA182u);
    EXPECT_EQ(frame_->frameIface, 1);

    // Wait with a limit, no traffic: ETIME after the limit, and no later.
    const size_t polls_before = raw_polls().size();
    auto start = Clock::now();
    errno = 0;
    EXPECT_EQ(libcand_recv_message(q, frame_.get(), 1000), -1);
    EXPECT_EQ(errno, ETIME);
    EXPECT_GE(ms_since(start), 990);
    EXPECT_EQ(past_the_time_out(raw_polls(polls_before), 1000), "");
}

// A frame longer than 8 bytes (which no kernel delivers, but a broken peer
// could) is never stored, in any mode.
TEST_F(CanLibrary, AFrameLongerThanEightBytesIsNeverStored)
{
    auto *q = enabled(libcand_new_recv_queue());
    ASSERT_EQ(peer_.send(0, make_frame(0x98FFA082, "0102")), 0);
    ASSERT_EQ(libcand_recv_message(q, frame_.get(), 0), 0);
    const _CANLib_Frame before = *frame_;
    for (int timeout : {0, 1000, -1}) {
        can_frame bad = make_frame(0x98FFA182, "1122334455667788");
        bad.can_dlc = 9;
        ASSERT_EQ(peer_.send(0, bad), 0);
        errno = 0;
        EXPECT_EQ(libcand_recv_message(q, frame_.get(), timeout), -1) << timeout;
        EXPECT_EQ(errno, EBADMSG) << timeout;
        EXPECT_EQ(std::memcmp(&before, frame_.get(), sizeof before), 0) << timeout;
    }
}

TEST_F(CanLibrary, SingleIdentifierQueueFiltersInTheKernel)
{
    testing::internal::CaptureStderr();
    auto *q = enabled(libcand_new_recv_queue_range(0x98FFA082, 0x98FFA082));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Hardware filter enabled\n");
    EXPECT_EQ(log_lines("can: raw filter id 0x98FFA082 mask 0x1FFFFFFF").size(), 1u);

    ASSERT_EQ(peer_.send(0, make_frame(0x98FFA182, "01")), 0);
    ASSERT_EQ(peer_.send(0, make_frame(0x98FFA082, "02")), 0);
    // The other identifier never reached the socket: the first frame read is ours.
    ASSERT_EQ(libcand_recv_message(q, frame_.get(), 0), 0);
    EXPECT_EQ(frame_->frameData[0], 2);
    errno = 0;
    EXPECT_EQ(libcand_recv_message(q, frame_.get(), 0), -1);
    EXPECT_EQ(errno, EAGAIN);

    // Flushing makes a new socket with the same filter, without the line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(libcand_flush_recv_queue(q), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(peer_.send(0, make_frame(0x98FFA182, "03")), 0);
    errno = 0;
    EXPECT_EQ(libcand_recv_message(q, frame_.get(), 0), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(CanLibrary, RangeQueueFiltersInTheReceiveCall)
{
    testing::internal::CaptureStderr();
    auto *q = enabled(libcand_new_recv_queue_range(0x98FFA000, 0x98FFA0FF));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(log_lines("can: raw filter").empty());

    struct Case {
        const char *name;
        int timeout;
    } modes[] = {{"no wait", 0}, {"limited wait", 1000}, {"unlimited wait", -1}};
    for (const auto &m : modes) {
        // Below, above, then inside the range (flag bits count).
        ASSERT_EQ(peer_.send(0, make_frame(0x98FF9FFF, "01")), 0);
        ASSERT_EQ(peer_.send(0, make_frame(0x98FFA182, "02")), 0);
        ASSERT_EQ(peer_.send(0, make_frame(0x18FFA082, "03")), 0);  // no flag: below the range
        ASSERT_EQ(peer_.send(0, make_frame(0x98FFA082, "04")), 0);
        if (m.timeout == 0) {
            for (int rejected = 0; rejected < 3; ++rejected) {
                errno = 0;
                EXPECT_EQ(libcand_recv_message(q, frame_.get(), 0), -1) << m.name;
                EXPECT_EQ(errno, EAGAIN) << m.name;
            }
        }
        ASSERT_EQ(libcand_recv_message(q, frame_.get(), m.timeout), 0) << m.name;
        EXPECT_EQ(frame_->frameData[0], 4) << m.name;
    }
}

// Frames outside the range that keep arriving do not stretch the time-out.
TEST_F(CanLibrary, RejectedFramesCountAgainstTheTimeout)
{
    auto *q = enabled(libcand_new_recv_queue_range(0x98FFA000, 0x98FFA0FF));
    std::atomic<bool> flood{true}, ran_out{false};
    std::thread sender([&] {
        Node other(board());
        // Stops on its own only at the wait limit: a wait that the frames
        // stretch ends after the flood, not before.
        auto until = Clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
        while (flood.load()) {
            if (Clock::now() >= until) {
                ran_out = true;
                break;
            }
            other.send(0, make_frame(0x98FFB000, "AA"));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    const size_t polls_before = raw_polls().size();
    auto start = Clock::now();
    errno = 0;
    int r = libcand_recv_message(q, frame_.get(), 500);
    int e = errno;
    long took = ms_since(start);
    flood = false;
    sender.join();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(e, ETIME);
    EXPECT_GE(took, 490);
    EXPECT_FALSE(ran_out) << "the wait lasted as long as the frames came: " << took << " ms";
    EXPECT_EQ(past_the_time_out(raw_polls(polls_before), 500), "");
}

// The board's wall clock (SIMBOARD_WALLCLOCK is set for this program):
// whole seconds away from the host's.
void step_wall_clock(long long offset)
{
    std::string path = board() + "/wallclock";
    std::ofstream(path + ".new") << offset << "\n";
    std::rename((path + ".new").c_str(), path.c_str());
}

// A limited wait is measured on the monotonic clock: the wall clock stepped
// back while rejected frames arrive does not lengthen it.
TEST_F(CanLibrary, WallClockSteppedBackDuringAWaitDoesNotLengthenIt)
{
    auto *q = enabled(libcand_new_recv_queue_range(0x98FFA000, 0x98FFA0FF));
    timeval before, after;
    gettimeofday(&before, nullptr);
    step_wall_clock(-3600);
    gettimeofday(&after, nullptr);
    ASSERT_LT(after.tv_sec, before.tv_sec - 3000) << "the board's wall clock did not move";

    std::atomic<bool> waiting{true};
    std::thread sender([&] {
        Node other(board());
        // Before each rejected frame the wall clock goes back another hour.
        // Long after the wait should have ended, a frame of the range ends
        // a wait that was lengthened.
        long long offset = -3600;
        auto until = Clock::now() + std::chrono::seconds(10);
        while (waiting.load() && Clock::now() < until) {
            offset -= 3600;
            step_wall_clock(offset);
            other.send(0, make_frame(0x98FFB000, "AA"));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        if (waiting.load())
            other.send(0, make_frame(0x98FFA082, "BB"));
    });
    const size_t polls_before = raw_polls().size();
    errno = 0;
    int r = libcand_recv_message(q, frame_.get(), 500);
    int e = errno;
    waiting = false;
    sender.join();
    step_wall_clock(0);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(e, ETIME);
    EXPECT_EQ(past_the_time_out(raw_polls(polls_before), 500), "");
}

TEST_F(CanLibrary, QueueStatesAndFlush)
{
    auto *q = libcand_new_recv_queue();
    queue_ = q;
    ASSERT_EQ(libcand_enable_recv_queue(q), 0);
    int fd = q->sock_fd;
    EXPECT_GE(fd, 0);
    EXPECT_EQ(libcand_enable_recv_queue(q), 0);  // already enabled: the same socket
    EXPECT_EQ(q->sock_fd, fd);

    for (const char *d : {"01", "02", "03"})
        ASSERT_EQ(peer_.send(0, make_frame(0x98FFA082, d)), 0);
    EXPECT_EQ(libcand_flush_recv_queue(q), 0);
    errno = 0;
    EXPECT_EQ(libcand_recv_message(q, frame_.get(), 0), -1);
    EXPECT_EQ(errno, EAGAIN);

    EXPECT_EQ(libcand_disable_recv_queue(q), 0);
    EXPECT_EQ(q->sock_fd, -1);
    errno = 0;
    EXPECT_EQ(libcand_recv_message(q, frame_.get(), 1000), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(libcand_enable_recv_queue(q), 0);
    ASSERT_EQ(peer_.send(0, make_frame(0x98FFA082, "05")), 0);
    EXPECT_EQ(libcand_recv_message(q, frame_.get(), simboard::wait_limit_ms()), 0);
}

// When the socket cannot be set up the queue stays disabled; it works once
// the bus has room again.
TEST_F(CanLibrary, AQueueThatCannotBeSetUpStaysDisabled)
{
    std::vector<int> hogs;
    for (;;) {
        int s = socket(PF_CAN, SOCK_RAW, CAN_RAW);
        if (s < 0) {
            EXPECT_EQ(errno, ENOBUFS);
            break;
        }
        hogs.push_back(s);
        ASSERT_LT(hogs.size(), 1000u);
    }
    auto *q = libcand_new_recv_queue();
    queue_ = q;
    EXPECT_EQ(libcand_enable_recv_queue(q), -1);
    EXPECT_EQ(q->sock_fd, -1);
    close(hogs.back());
    hogs.pop_back();
    EXPECT_EQ(libcand_enable_recv_queue(q), 0);
    EXPECT_GE(q->sock_fd, 0);
    for (int s : hogs)
        close(s);
}

// Descriptors this process has open.
int open_descriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

// Replaced whole, as the stand-in reads it.
void can_conf(const std::string &text)
{
    std::string path = board() + "/can.conf";
    std::ofstream(path + ".new") << text;
    std::rename((path + ".new").c_str(), path.c_str());
}

// A socket that cannot be bound or configured is closed; the queue stays
// disabled, and works once the bus lets its socket be set up.
TEST_F(CanLibrary, AQueueWhoseBindOrOptionFailsClosesItsSocketAndStaysDisabled)
{
    struct Case {
        const char *what;
        const char *conf;
        bool single_id;   // a range of one identifier: a kernel filter
        int error;
        const char *err;  // on standard error
        const char *logged;
    } cases[] = {
        {"bind fails", "fail bind\n", false, EIO, "", "can: raw bind fails with error 5"},
        {"bind of a filtered queue fails", "fail bind ENODEV\n", true, ENODEV, "Hardware filter enabled\n",
         "can: raw bind fails with error 19"},
        {"the filter is refused", "fail CAN_RAW_FILTER ENOMEM\n", true, ENOMEM, "",
         "can: raw CAN_RAW_FILTER fails with error 12"},
        {"loopback cannot be switched off", "fail CAN_RAW_LOOPBACK EINVAL\n", false, EINVAL,
         "setsockopt: Invalid argument\n", "can: raw CAN_RAW_LOOPBACK fails with error 22"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        can_conf(c.conf);
        libcand_recv_queue *q =
            c.single_id ? libcand_new_recv_queue_range(0x98FFA082, 0x98FFA082) : libcand_new_recv_queue();
        ASSERT_NE(q, nullptr);
        const size_t logged_before = log_lines(c.logged).size();
        const int descriptors = open_descriptors();

        testing::internal::CaptureStderr();
        errno = 0;
        EXPECT_EQ(libcand_enable_recv_queue(q), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(q->sock_fd, -1);
        EXPECT_EQ(open_descriptors(), descriptors) << "the socket is closed";
        EXPECT_EQ(log_lines(c.logged).size(), logged_before + 1);
        errno = 0;
        EXPECT_EQ(libcand_recv_message(q, frame_.get(), 0), -1);
        EXPECT_EQ(errno, EINVAL);

        // A flush sets up a new socket the same way.
        testing::internal::CaptureStderr();
        EXPECT_EQ(libcand_flush_recv_queue(q), -1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(q->sock_fd, -1);
        EXPECT_EQ(open_descriptors(), descriptors) << "the flushed socket is closed";

        can_conf("");
        testing::internal::CaptureStderr();
        EXPECT_EQ(libcand_enable_recv_queue(q), 0);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(peer_.send(0, make_frame(0x98FFA082, "07")), 0);
        EXPECT_EQ(libcand_recv_message(q, frame_.get(), simboard::wait_limit_ms()), 0);
        EXPECT_EQ(frame_->frameData[0], 7);
        libcand_close_recv_queue(q);
    }
}

// ================================================================ transmitting

TEST_F(CanLibrary, BroadcastManagerMessagesByteForByte)
{
    auto ext0 = ext(0, 0x18FFA0C8, "11402003");
    auto std1 = hold(CANLib_NewStdFrame(1, 0x123, reinterpret_cast<const uint8_t *>("\xAA\xBB"), 2));
    auto rtr = hold(CANLib_NewRTRExtFrame(0, 0x0CFFB0C8, reinterpret_cast<const uint8_t *>("\x01"), 1));
    auto updated = ext(0, 0x18FFA0C8, "2240");

    struct Case {
        const char *name;
        std::function<int()> call;
        std::string bytes;
    } cases[] = {
        {"send extended", [&] { return libcand_send_message(ext0.get()); },
         expected_bcm(TX_SEND, 0, 0, 0, 0x98FFA0C8, "11402003")},
        {"send standard", [&] { return libcand_send_message(std1.get()); },
         expected_bcm(TX_SEND, 0, 0, 0, 0x123, "AABB")},
        {"send remote request: no flag carried", [&] { return libcand_send_message(rtr.get()); },
         expected_bcm(TX_SEND, 0, 0, 0, 0x8CFFB0C8, "01")},
        {"cyclic set-up, 1500 ms", [&] { return libcand_add_timed_message(ext0.get(), 1500); },
         expected_bcm(TX_SETUP, SETTIMER | STARTTIMER, 1, 500000, 0x98FFA0C8, "11402003")},
        {"data update", [&] { return libcand_modify_timed_message(updated.get()); },
         expected_bcm(TX_SETUP, 0, 0, 0, 0x98FFA0C8, "2240")},
        {"end of the cyclic message", [&] { return libcand_remove_timed_message(ext0.get()); },
         expected_bcm(TX_DELETE, 0, 0, 0, 0x98FFA0C8, nullptr)},
        {"cyclic set-up, 100 ms", [&] { return libcand_add_timed_message(ext0.get(), 100); },
         expected_bcm(TX_SETUP, SETTIMER | STARTTIMER, 0, 100000, 0x98FFA0C8, "11402003")},
        {"delete", [&] { return libcand_remove_message(ext0.get()); },
         expected_bcm(TX_DELETE, 0, 0, 0, 0x98FFA0C8, nullptr)},
    };
    for (const auto &c : cases) {
        size_t before = bcm_messages().size();
        EXPECT_EQ(c.call(), 0) << c.name;
        auto all = bcm_messages();
        ASSERT_EQ(all.size(), before + 1) << c.name;
        EXPECT_EQ(all.back(), c.bytes) << c.name;
    }
    EXPECT_EQ(expected_bcm(TX_DELETE, 0, 0, 0, 1, nullptr).size(), 2 * sizeof(bcm_msg_head));
    EXPECT_EQ(expected_bcm(TX_SEND, 0, 0, 0, 1, "").size(), 2 * (sizeof(bcm_msg_head) + sizeof(can_frame)));
}

TEST_F(CanLibrary, SentFramesReachOtherNodesOnTheirInterface)
{
    for (int iface = 0; iface < 4; ++iface) {
        auto f = ext(iface, 0x18FFA0C8, "0102");
        ASSERT_EQ(libcand_send_message(f.get()), 0) << iface;
        Received r;
        ASSERT_TRUE(next(peer_, &r)) << iface;
        EXPECT_EQ(r.iface, iface);
        EXPECT_EQ(simcan::describe(r.frame), "18FFA0C8 [2] 01 02");
    }
}

TEST_F(CanLibrary, KernelRefusalsKeepTheirErrno)
{
    // A delete for a message that was never set up.
    auto f = ext(0, 0x18FFA1C8, "01");
    errno = 0;
    EXPECT_EQ(libcand_remove_timed_message(f.get()), -1);
    EXPECT_EQ(errno, EINVAL);
    // An error frame carries a length of 255.
    auto error = hold(CANLib_NewFrame(0, CANLib_TypeError, 1, 5, reinterpret_cast<const uint8_t *>("\x01"), 1));
    errno = 0;
    EXPECT_EQ(libcand_send_message(error.get()), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(CanLibrary, CyclicMessageRepeatsAtItsPeriodAndAnUpdateKeepsTheTimer)
{
    Node watch = exact(0x98FFA0C8);
    auto f = ext(0, 0x18FFA0C8, "00");
    ASSERT_EQ(libcand_add_timed_message(f.get(), 100), 0);

    // Count frames over a 2 s window starting at the first one: 20 on time.
    Received first;
    ASSERT_TRUE(next(watch, &first));
    int frames = 1;
    Received r = first;
    for (;;) {
        long left = 2000 - static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 Clock::now() - first.at).count());
        if (left <= 0 || !next(watch, &r, static_cast<int>(left)))
            break;
        if (r.at - first.at < std::chrono::milliseconds(2000))
            ++frames;
    }
    EXPECT_GE(frames, 17);
    EXPECT_LE(frames, 23);

    // Data updates at their own pace neither send nor restart the timer.
    watch.drain();
    auto window = Clock::now();
    int updates = 0, seen = 0;
    uint8_t last = 0;
    while (ms_since(window) < 1000) {
        uint8_t v = static_cast<uint8_t>(++updates);
        auto u = hold(CANLib_NewExtFrame(0, 0x18FFA0C8, &v, 1));
        ASSERT_EQ(libcand_modify_timed_message(u.get()), 0);
        if (next(watch, &r, 30)) {
            ++seen;
            EXPECT_GE(r.frame.data[0], last);  // always the data of a recent update
            last = r.frame.data[0];
        }
    }
    EXPECT_GT(updates, 20);
    EXPECT_LE(seen, 13);  // ten periods, not one frame per update
    EXPECT_GE(seen, 7);
    EXPECT_EQ(r.iface, 0);

    ASSERT_EQ(libcand_remove_timed_message(f.get()), 0);
    watch.drain();
    EXPECT_FALSE(next(watch, &r, 350));
}

TEST_F(CanLibrary, SilenceWithdrawsAndRestoresTheCyclicMessages)
{
    Node watch = exact(0x98FFA0C8);
    Received r;
    EXPECT_EQ(libcand_get_silence(), 0);
    ASSERT_EQ(libcand_set_silence(1), 0);
    EXPECT_EQ(libcand_get_silence(), 1);

    // Silenced: the message is only listed, the kernel hears nothing.
    size_t before = bcm_messages().size();
    auto f = ext(0, 0x18FFA0C8, "07");
    ASSERT_EQ(libcand_add_timed_message(f.get(), 50), 0);
    EXPECT_EQ(bcm_messages().size(), before);
    EXPECT_FALSE(next(watch, &r, 0));

    ASSERT_EQ(libcand_set_silence(0), 0);
    EXPECT_EQ(libcand_get_silence(), 0);
    EXPECT_EQ(bcm_messages().back(), expected_bcm(TX_SETUP, SETTIMER | STARTTIMER, 0, 50000, 0x98FFA0C8, "07"));
    ASSERT_TRUE(next(watch, &r));
    ASSERT_TRUE(next(watch, &r));
    EXPECT_EQ(r.frame.data[0], 7);

    ASSERT_EQ(libcand_set_silence(1), 0);
    EXPECT_EQ(bcm_messages().back(), expected_bcm(TX_DELETE, 0, 0, 0, 0x98FFA0C8, nullptr));
    watch.drain();
    EXPECT_FALSE(next(watch, &r, 300));

    // Silencing twice asks the kernel to delete what it no longer has.
    testing::internal::CaptureStderr();
    EXPECT_EQ(libcand_set_silence(1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "silence: Invalid argument\n");
    EXPECT_EQ(libcand_get_silence(), 1);
}

// ================================================================ QCanTap

// Runs the event loop until the predicate holds; false when the limit passed.
bool spin_until(const std::function<bool()> &done, int limit_ms = simboard::wait_limit_ms())
{
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

QStringList split(const char *lines) { return QString(lines).split(' ', Qt::SkipEmptyParts); }

class CanTap : public testing::Test {
protected:
    void start()
    {
        tap_ = std::make_unique<QCanTap>();
        rec_ = std::make_unique<TapRecorder>(tap_.get());
        rec_->onRecord = [this](const QString &) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                off_thread_ = true;
        };
        tap_->start(QThread::InheritPriority);
    }
    // The bring-up has returned and the receive queue is set up (its last
    // step, loopback off, is done: openPortSuccess() comes before it).
    bool started()
    {
        return spin_until([&] {
            return rec_->lines().contains("openPortSuccess()") && !log_lines("can: raw loopback 0").empty();
        });
    }
    void TearDown() override
    {
        rec_.reset();
        tap_.reset();
        EXPECT_FALSE(off_thread_) << "a slot ran outside the GUI thread";
    }

    std::unique_ptr<QCanTap> tap_;
    std::unique_ptr<TapRecorder> rec_;
    bool off_thread_ = false;
    Node implement_{board()};
};

TEST_F(CanTap, OneImplementControlFrameReachesTheGuiThreadAsSignalsInOrder)
{
    start();
    ASSERT_TRUE(started());
    rec_->clear();
    ASSERT_EQ(implement_.send(1, make_frame(0x98FFA082, "E43920033412" "1BC4")), 0);
    ASSERT_TRUE(spin_until([&] { return rec_->lines().contains("hasData()"); }));
    EXPECT_EQ(rec_->lines(),
              split("signalRxImplementControlMsg() signalRxMixEnable(0) signalRxMixOn(1) "
                    "signalRxSprayOnAndReady(1,3) signalRxSprayEnable(2) signalRxSprayWarnLow(2) "
                    "signalRxSprayWarnHigh(3) signalRxTargetRatio(800) signalRxActualRatio(4660) "
                    "signalRxSpeedLed(0,3) signalRxSpeedLed(1,2) signalRxSpeedLed(2,1) signalRxSpeedLed(3,0) "
                    "signalRxSpeedLed(4,0) signalRxSpeedLed(5,1) signalRxSpeedLed(6,0) signalRxSpeedLed(7,3) "
                    "hasData()"));
    _CANLib_Frame copy;
    tap_->getCanMsg(&copy);
    EXPECT_EQ(copy.frameId, 0x18FFA082u);
    EXPECT_EQ(copy.frameIface, 1);
}

TEST_F(CanTap, UnknownIdentifierGivesOnlyHasData)
{
    start();
    ASSERT_TRUE(started());
    rec_->clear();
    ASSERT_EQ(implement_.send(0, make_frame(0x98FFA083, "E439")), 0);
    ASSERT_EQ(implement_.send(0, make_frame(0x123, "E439")), 0);
    ASSERT_TRUE(spin_until([&] { return rec_->lines().count("hasData()") == 2; }));
    EXPECT_EQ(rec_->lines(), split("hasData() hasData()"));
}

TEST_F(CanTap, WithoutTrafficTheLoopEmitsNothingAndKeepsRunning)
{
    start();
    ASSERT_TRUE(started());
    rec_->clear();
    auto start = Clock::now();
    spin_until([] { return false; }, 2500);  // more than two receive time-outs
    EXPECT_GE(ms_since(start), 2500);
    EXPECT_TRUE(rec_->lines().isEmpty()) << rec_->lines().join(' ').toStdString();
    EXPECT_TRUE(tap_->isRunning());
    ASSERT_EQ(implement_.send(0, make_frame(0x8CFECA82, "00FF3BF0E301FFFF")), 0);
    ASSERT_TRUE(spin_until([&] { return rec_->lines().contains("hasData()"); }));
    EXPECT_EQ(rec_->lines(), split("signalRxDM1_error(520251,3) hasData()"));
}

TEST_F(CanTap, DestroyingTheTapWhileItWaitsReturnsAfterAboutOneReceiveTimeout)
{
    start();
    ASSERT_TRUE(started());
    rec_.reset();
    auto start = Clock::now();
    tap_.reset();
    long took = ms_since(start);
    // One receive time-out (1000 ms) plus the end of the library; generous
    // for a loaded machine.
    EXPECT_LT(took, 5000);
    std::printf("destruction took %ld ms\n", took);
}

TEST_F(CanTap, EncodersPutTheCommandWordsOnCan0)
{
    start();
    ASSERT_TRUE(started());
    tsTxCanData words = {};
    struct Case {
        const char *name;
        std::function<void(tsTxCanData &)> set;
        int (QCanTap::*encode)(tsTxCanData);
        const char *frame;
    } cases[] = {
        {"ImplementControl", [](tsTxCanData &w) { w.tamburoCmd = 1; w.additivoCmd = 1; w.clearSprayWarnReq = 1;
                                                  w.portataDesiderata = 800; },
         &QCanTap::TxCanImplementControlMsg, "18FFA0C8 [8] 11 40 20 03 00 00 00 00"},
        {"ImplementControl, only the low bits of the commands",
         [](tsTxCanData &w) { w.tamburoCmd = 6; w.additivoCmd = 7; w.clearSprayWarnReq = 5; w.portataDesiderata = 1; },
         &QCanTap::TxCanImplementControlMsg, "18FFA0C8 [8] 32 40 01 00 00 00 00 00"},
        {"ImplementControl, negative rate saturates at 0",
         [](tsTxCanData &w) { w.portataDesiderata = -10; }, &QCanTap::TxCanImplementControlMsg,
         "18FFA0C8 [8] 00 00 00 00 00 00 00 00"},
        {"ImplementControl, rate above the field saturates",
         [](tsTxCanData &w) { w.portataDesiderata = 70000; }, &QCanTap::TxCanImplementControlMsg,
         "18FFA0C8 [8] 00 00 FF FF 00 00 00 00"},
        {"Calibration1", [](tsTxCanData &w) { w.calibrationReq = 1; w.calibrationParam = 0; },
         &QCanTap::TxCanCalibration1Msg, "0CFFB0C8 [5] 01 00 00 00 00"},
        {"Calibration1 with a parameter", [](tsTxCanData &w) { w.calibrationReq = 1; w.calibrationParam = 0x1234; },
         &QCanTap::TxCanCalibration1Msg, "0CFFB0C8 [5] 01 00 00 34 12"},
        {"SprayWarmSeq", [](tsTxCanData &w) { w.sprayWarmReq = 1; w.sprayWarmParam = 300; },
         &QCanTap::TxCanSprayWarmSeqMsg, "18FFC1C8 [4] 01 2C 01 00"},
        {"WorkCounter1", [](tsTxCanData &w) { w.deletePartReq = 1; }, &QCanTap::TxCanWorkCounter1Msg,
         "18FFA1C8 [1] 01"},
        {"WorkCounter2", [](tsTxCanData &w) { w.deleteTotalReq = 1; }, &QCanTap::TxCanWorkCounter2Msg,
         "18FFA2C8 [1] 01"},
    };
    for (const auto &c : cases) {
        words = tsTxCanData{};
        c.set(words);
        implement_.drain();
        EXPECT_EQ((tap_.get()->*c.encode)(words), 0) << c.name;
        Received r;
        ASSERT_TRUE(next(implement_, &r)) << c.name;
        EXPECT_EQ(simcan::describe(r.frame), c.frame) << c.name;
        EXPECT_TRUE(r.frame.can_id & CAN_EFF_FLAG) << c.name;
        EXPECT_EQ(r.iface, 0) << c.name;
    }
}

// While the bring-up runs (here held back by a slow ifconfig), an encoder
// returns at once with ENETDOWN; once it has returned, the next call sends.
TEST_F(CanTap, TransmissionWaitsForNothingBeforeTheBringUp)
{
    const std::string gate = board() + "/gate-open";
    {
        std::ofstream script(board() + "/bin/ifconfig");
        script << "#!/bin/sh\n"
               << "echo \"cmd: ifconfig $*\" >> \"$SIMBOARD_DIR/board.log\"\n"
               << "while [ ! -e \"" << gate << "\" ]; do sleep 0.02; done\n";
    }
    chmod((board() + "/bin/ifconfig").c_str(), 0755);
    start();
    // The bring-up is under way: it has run the first command.
    ASSERT_TRUE(spin_until([] { return !log_lines("cmd: ifconfig can0 down").empty(); }));
    tsTxCanData words = {};
    words.portataDesiderata = 800;
    auto t = Clock::now();
    errno = 0;
    EXPECT_EQ(tap_->TxCanImplementControlMsg(words), -1);
    EXPECT_EQ(errno, ENETDOWN);
    EXPECT_LT(ms_since(t), 1000);
    EXPECT_FALSE(rec_->lines().contains("openPortSuccess()"));

    std::ofstream(gate.c_str());
    ASSERT_TRUE(started());
    implement_.drain();
    EXPECT_EQ(tap_->TxCanImplementControlMsg(words), 0);
    Received r;
    ASSERT_TRUE(next(implement_, &r));
    EXPECT_EQ(simcan::describe(r.frame), "18FFA0C8 [8] 00 00 20 03 00 00 00 00");
}

// A receive queue that cannot be enabled (here: no room on the bus for one
// more receiving socket) is tried again about once a second, not in a
// loop; once there is room, frames arrive.
TEST_F(CanTap, AQueueThatCannotBeEnabledIsRetriedAboutOnceASecond)
{
    std::vector<int> hogs;
    for (int s; (s = socket(PF_CAN, SOCK_RAW, CAN_RAW)) >= 0;)
        hogs.push_back(s);
    const std::string refused = "can: no free slot for a receiving socket";
    size_t before = log_lines(refused).size();
    start();
    ASSERT_TRUE(spin_until([&] { return rec_->lines().contains("openPortSuccess()"); }));
    auto t = Clock::now();
    spin_until([] { return false; }, 2500);
    size_t attempts = log_lines(refused).size() - before;
    long took = ms_since(t);
    EXPECT_GE(attempts, 1u);
    EXPECT_LE(attempts, static_cast<size_t>(took / 1000 + 2)) << "in " << took << " ms";

    close(hogs.back());
    hogs.pop_back();
    ASSERT_TRUE(spin_until([&] { return !log_lines("can: raw loopback 0").empty(); }));
    rec_->clear();
    ASSERT_EQ(implement_.send(0, make_frame(0x8CFECA82, "00FF3BF0E301FFFF")), 0);
    ASSERT_TRUE(spin_until([&] { return rec_->lines().contains("hasData()"); }));
    EXPECT_EQ(rec_->lines(), split("signalRxDM1_error(520251,3) hasData()"));
    for (int s : hogs)
        close(s);
}

TEST_F(CanTap, BringUpFailureIsReportedAndNothingIsReceived)
{
    // A board whose bus cannot be made: its folder for the bus is taken by a file.
    const std::string dir = board() + "/can";
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && touch '" + dir + "'").c_str()), 0);
    testing::internal::CaptureStderr();
    start();
    ASSERT_TRUE(spin_until([&] { return rec_->lines().contains("openPortFailed()"); }));
    ASSERT_TRUE(tap_->wait(simboard::wait_limit_ms()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error socket: "), std::string::npos);
    EXPECT_EQ(rec_->lines(), split("openPortFailed()"));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
