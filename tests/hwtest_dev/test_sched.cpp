// schedprobe: real threads with real scheduling on the board (nothing of it
// is simulated). Its real-time threads keep a processor busy: these tests
// run alone. The program holds whatever rights the user running the tests
// has: without the right to real-time scheduling (an ordinary user's
// `ulimit -r` is 0) its FIFO 1 thread cannot start, and the tests that
// need the real-time threads check that failure instead.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "devtest.h"

using simboard::Board;
using simboard::RunOptions;
using namespace devtest;

namespace {

const char kRanges[] = "SCHED_FIFO min=1, max=99\nSCHED_OTHER min=0, max=0\n";

RunOptions native()
{
    RunOptions o;
    o.preload = false;  // nothing of the board is used
    return o;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of one thread, in the order printed.
std::vector<std::string> lines_starting(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const auto &l : lines) {
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    }
    return out;
}

std::vector<std::string> expected_messages(const std::string &thread, int priority)
{
    std::vector<std::string> out;
    for (int i = 1; i <= 100; ++i)
        out.push_back(thread + " Thread: message " + std::to_string(i) + ", priority " + std::to_string(priority));
    return out;
}

std::vector<std::string> main_messages()
{
    std::vector<std::string> out;
    for (int i = 1; i <= 100; ++i)
        out.push_back("main process: message " + std::to_string(i));
    return out;
}

// Where a line first occurs, or -1.
long index_of(const std::vector<std::string> &lines, const std::string &line)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == line)
            return static_cast<long>(i);
    }
    return -1;
}

// One processor this test may use.
int some_cpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set))
            return c;
    }
    return 0;
}

// Whether a thread of this user may run with SCHED_FIFO at the highest
// priority schedprobe asks for (the board passes the user's rights on: its
// sandbox adds no capability on the host).
bool realtime_allowed()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    sched_param param{};
    param.sched_priority = 50;
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &param);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_t t;
    int err = pthread_create(&t, &attr, [](void *) -> void * { return nullptr; }, nullptr);
    pthread_attr_destroy(&attr);
    if (err == 0)
        pthread_join(t, nullptr);
    return err == 0;
}

// Without real-time rights: OTHER 2 started, FIFO 1 refused (EPERM), and
// the program ends with 1 before anything else runs.
void expect_fifo1_refused(const simboard::Result &r)
{
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.compare(0, sizeof kRanges - 1, kRanges), 0) << r.out;
    EXPECT_TRUE(in_order(r.out, {"pthread_create() failed\n", "Starting FIFO 1 thread failed with error 1\n"}))
        << r.out;
    EXPECT_EQ(r.out.find("FIFO 1 Thread"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FIFO 2"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("main process"), std::string::npos) << r.out;
}

// Notes in the test's report which path was checked.
bool with_realtime()
{
    bool allowed = realtime_allowed();
    testing::Test::RecordProperty("realtime", allowed ? "allowed" : "not allowed: the failure path is checked");
    if (!allowed)
        std::printf("No real-time scheduling for this user: checking schedprobe's failure path.\n");
    return allowed;
}

TEST(SchedProbe, OnOneProcessorTheHigherRealTimePriorityRunsFirst)
{
    Board b;
    auto r = b.run({"taskset", "-c", std::to_string(some_cpu()), program("schedprobe")}, "", native());
    if (!with_realtime())
        return expect_fifo1_refused(r);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.compare(0, sizeof kRanges - 1, kRanges), 0) << r.out.substr(0, 200);
    auto lines = lines_of(r.out);
    EXPECT_EQ(lines.size(), 2u + 5 * 100);
    EXPECT_EQ(lines_starting(lines, "FIFO 1 Thread"), expected_messages("FIFO 1", 50));
    EXPECT_EQ(lines_starting(lines, "FIFO 2 Thread"), expected_messages("FIFO 2", 40));
    EXPECT_EQ(lines_starting(lines, "OTHER 1 Thread"), expected_messages("OTHER 1", 0));
    EXPECT_EQ(lines_starting(lines, "OTHER 2 Thread"), expected_messages("OTHER 2", 0));
    EXPECT_EQ(lines_starting(lines, "main process"), main_messages());
    // FIFO 2 never gets the processor while FIFO 1 wants it.
    long last_fifo1 = index_of(lines, "FIFO 1 Thread: message 100, priority 50");
    long first_fifo2 = index_of(lines, "FIFO 2 Thread: message 1, priority 40");
    EXPECT_LT(last_fifo1, first_fifo2);
}

TEST(SchedProbe, WithoutRealTimeRightsFifo1FailsToStartAndTheProgramEndsWithOne)
{
    Board b;
    // No CAP_SYS_NICE and no real-time priority allowed by the limits.
    auto r = b.run({"prlimit", "--rtprio=0", "setpriv", "--bounding-set=-sys_nice", program("schedprobe")}, "",
                   native());
    expect_fifo1_refused(r);
}

TEST(SchedProbe, ThreadThatCannotStartEndsTheProgramWithItsStatus)
{
    const bool realtime = with_realtime();
    struct Case {
        const char *fail;  // which thread start fails (see threadfail.cpp)
        int status;
        const char *line;
    } cases[] = {
        {"main:1", 11, "Starting OTHER 2 thread failed with error 11\n"},
        {"main:2", 1, "Starting FIFO 1 thread failed with error 11\n"},
        // FIFO 2 is started only once FIFO 1 runs.
        {"main:3", 1,
         realtime ? "Starting FIFO 2 thread failed with error 11\n" : "Starting FIFO 1 thread failed with error 1\n"},
    };
    for (const auto &c : cases) {
        Board b;
        auto r = b.run({"env", "THREADFAIL=" + std::string(c.fail), "LD_PRELOAD=" + preload_list_with(THREADFAIL_LIB),
                        program("schedprobe")},
                       "", native());
        EXPECT_EQ(r.status, c.status) << c.fail << "\n" << r.out;
        EXPECT_TRUE(in_order(r.out, {kRanges, "pthread_create() failed\n", c.line})) << c.fail << "\n" << r.out;
        EXPECT_EQ(r.out.find("main process"), std::string::npos) << c.fail;
    }
}

TEST(SchedProbe, Other1ThatCannotStartIsNeverJoinedAndFifo1ReportsTheError)
{
    Board b;
    auto r = b.run({"env", "THREADFAIL=worker", "LD_PRELOAD=" + preload_list_with(THREADFAIL_LIB),
                    program("schedprobe")},
                   "", native());
    if (!with_realtime())
        return expect_fifo1_refused(r);
    EXPECT_EQ(r.status, 1) << r.out;
    auto lines = lines_of(r.out);
    EXPECT_NE(index_of(lines, "Starting OTHER 1 thread failed with error 11"), -1) << r.out;
    EXPECT_TRUE(lines_starting(lines, "FIFO 1 Thread").empty()) << r.out;
    EXPECT_TRUE(lines_starting(lines, "OTHER 1 Thread").empty()) << r.out;
    // The others ran to their end, then the error was reported.
    EXPECT_EQ(lines_starting(lines, "FIFO 2 Thread"), expected_messages("FIFO 2", 40));
    EXPECT_EQ(lines_starting(lines, "OTHER 2 Thread"), expected_messages("OTHER 2", 0));
    EXPECT_EQ(lines_starting(lines, "main process"), main_messages());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "FIFO 1 thread terminated with error");
}

}  // namespace
