// The module test programs' event threads: the drivers' generic-netlink
// events, raised on the simulated board while the menu runs, and the lines
// they print.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "board_files.h"
#include "probe_board.h"

namespace {

using probes::in_order;
using simboard::Board;
using simboard::Process;

// A module test program running on the board, its event thread listening.
class Running {
public:
    // Two waits in a row: the board's log must show the program joining the family's multicast
    // group, then the prompt must appear. An event raised before the join would have no listener.
    // A gtest ASSERT cannot be used in a constructor, so the result is kept in ready_ for the test
    // to assert.
    Running(const Board &b, const char *program, const char *arg, const std::string &family)
        : board_(b), p_(b.spawn({program, arg}))
    {
        // The menu's prompt: the event thread's lines may stand within the
        // menu's.
        ready_ = board_.wait_log("netlink: join " + family + " group") && p_->expect("> ");
    }
    // Runs also when an ASSERT leaves the test early, so the program is quit on that path too. The
    // q must meet the main menu: a test that leaves a sub-menu prompt open would have it taken as
    // that prompt's answer.
    ~Running()
    {
        if (p_->running()) {
            p_->send("q\n");
            EXPECT_EQ(p_->wait(), 0) << p_->out();
            EXPECT_EQ(p_->err(), "");
        }
    }
    bool ready() const { return ready_; }
    Process &process() { return *p_; }

    // Raises one message and waits until it is queued on the program's socket.
    bool raise(const std::string &line)
    {
        // This count must stay in step with the board's own numbering, which starts at 1, so a
        // test using this class raises its events through here. The colon after the number keeps
        // message 1 from matching message 10.
        ++messages_;
        return netlink_request(board_, line) &&
               board_.wait_log("netlink: message " + std::to_string(messages_) + ": ");
    }

    // Raises events that must not be printed, then one that must: once its
    // line is out, the others have been handled.
    void expect_ignored(const std::vector<std::string> &ignored, const std::string &marker_event,
                        const std::string &marker_line)
    {
        // This proves no absence by itself: the caller still has to search the output for traces
        // of the ignored events. A failed ASSERT returns from this helper only, and the caller
        // goes on.
        for (const auto &e : ignored)
            ASSERT_TRUE(raise(e)) << e;
        ASSERT_TRUE(raise(marker_event));
        ASSERT_TRUE(p_->expect(marker_line)) << p_->out();
    }

private:
    // Held by reference, so the board must outlive this object; the tests declare the board first.
    const Board &board_;
    std::unique_ptr<Process> p_;
    bool ready_ = false;
    int messages_ = 0;
};

struct EventCase {
    std::string event;
    std::string line;
};

// Each line is awaited before the next event is raised. A missing line is reported and the next
// case still runs, whereas a message that cannot be raised ends the loop.
void expect_lines(Running &r, const std::vector<EventCase> &cases)
{
    for (const auto &c : cases) {
        ASSERT_TRUE(r.raise(c.event)) << c.event;
        EXPECT_TRUE(r.process().expect(c.line)) << c.event << "\n" << r.process().out();
    }
}

// The event byte is a mask: 1 CHANGE, 2 LOWLIMIT, 4 HIGHLIMIT. The three words are joined by
// single blanks and an unset one leaves an empty place, hence 5 gives CHANGE, two blanks,
// HIGHLIMIT. 8 names no word, yet its number is printed.
TEST(ModuleEvents, VoltprobePrintsTheEventsOfItsOwnDevice)
{
    Board b = probes::terminal();
    Running r(b, VOLTPROBE_PROGRAM, "ain0", "ANALOG");
    ASSERT_TRUE(r.ready()) << r.process().out();
    const std::string head = "EVENT: received event (device: ain0; events: ";
    expect_lines(r, {
                        {"event ANALOG 1 str:ain0 u8:1 s32:4720", head + "CHANGE   (1); value: 4720 mV)\n"},
                        {"event ANALOG 1 str:ain0 u8:2 s32:-600", head + " LOWLIMIT  (2); value: -600 mV)\n"},
                        {"event ANALOG 1 str:ain0 u8:4 s32:9100", head + "  HIGHLIMIT (4); value: 9100 mV)\n"},
                        {"event ANALOG 1 str:ain0 u8:5 s32:9200", head + "CHANGE  HIGHLIMIT (5); value: 9200 mV)\n"},
                        {"event ANALOG 1 str:ain0 u8:7 s32:0", head + "CHANGE LOWLIMIT HIGHLIMIT (7); value: 0 mV)\n"},
                        {"event ANALOG 1 str:ain0 u8:0 s32:1", head + "   (0); value: 1 mV)\n"},
                        {"event ANALOG 1 str:ain0 u8:8 s32:2", head + "   (8); value: 2 mV)\n"},
                    });
    // Another device's event, another command, a message of another family
    // arriving through this family's group: none is printed.
    r.expect_ignored({"event ANALOG 1 str:ain1 u8:1 s32:77", "event ANALOG 1 str:ain00 u8:1 s32:78",
                      "event ANALOG 2 str:ain0 u8:1 s32:79", "event via=ANALOG KV_DI 1 str:ain0 u8:1 s32:80"},
                     "event ANALOG 1 str:ain0 u8:1 s32:81", head + "CHANGE   (1); value: 81 mV)\n");
    // The values 77 to 80 occur in the ignored events alone, so a hit tells which event got
    // through. The name ain00 begins with the device's own name and shows that the whole name must
    // match.
    std::string out = r.process().out();
    for (const char *value : {"77", "78", "79", "80"})
        EXPECT_EQ(out.find(std::string("value: ") + value + " "), std::string::npos) << out;
    EXPECT_EQ(out.find("device: ain1"), std::string::npos);
}

TEST(ModuleEvents, VoltprobeEventsKeepTheUnitOfTheStart)
{
    Board b = probes::terminal();
    Running r(b, VOLTPROBE_PROGRAM, "ain0", "ANALOG");
    ASSERT_TRUE(r.ready()) << r.process().out();
    // Changed only once the program is ready, so the unit it took at the start is still mV.
    b.write_file("/sys/class/analog/ain0/unit", "V\n");
    r.process().send("p\n");
    ASSERT_TRUE(r.process().expect("value unit:               V\nmax value:                10000 V\n"))
        << r.process().out();
    r.process().send("g\n");
    ASSERT_TRUE(r.process().expect("actual value:             4711 V\n")) << r.process().out();
    // The menu's unit is read anew; the event thread keeps the one it was handed.
    ASSERT_TRUE(r.raise("event ANALOG 1 str:ain0 u8:1 s32:5"));
    EXPECT_TRUE(r.process().expect("EVENT: received event (device: ain0; events: CHANGE   (1); value: 5 mV)\n"))
        << r.process().out();
    // The four numbers answer the four event prompts, which brings the program back to the main
    // menu before the destructor sends its q.
    r.process().send("e\nc\n1\n2\n3\n4\n");
    EXPECT_TRUE(r.process().expect("event change hysteresis in V> event high limit in V.......> ")) << r.process().out();
}

// The mask here is 1 volume, 2 freq, 4 duty, with empty places for unset words. The program is
// started with 0, yet IDs 2 and 4294967295 are printed as well, so events are not filtered by ID;
// the latter comes out as -1 because it is shown as a signed number.
TEST(ModuleEvents, ToneprobeEvents)
{
    Board b = probes::terminal();
    Running r(b, TONEPROBE_PROGRAM, "0", "SPEAKER");
    ASSERT_TRUE(r.ready()) << r.process().out();
    expect_lines(r, {
                        {"event SPEAKER 1 u32:0 u8:1 s32:70 s32:2000 s32:50",
                         "EVENT: ID=0 / events=volume   / volume=70% / freq=2000Hz / duty=50%\n"},
                        {"event SPEAKER 1 u32:0 u8:2 s32:70 s32:440 s32:50",
                         "EVENT: ID=0 / events= freq  / volume=70% / freq=440Hz / duty=50%\n"},
                        {"event SPEAKER 1 u32:0 u8:4 s32:70 s32:440 s32:25",
                         "EVENT: ID=0 / events=  duty / volume=70% / freq=440Hz / duty=25%\n"},
                        {"event SPEAKER 1 u32:2 u8:7 s32:0 s32:1 s32:100",
                         "EVENT: ID=2 / events=volume freq duty / volume=0% / freq=1Hz / duty=100%\n"},
                        {"event SPEAKER 1 u32:4294967295 u8:0 s32:-1 s32:0 s32:0",
                         "EVENT: ID=-1 / events=   / volume=-1% / freq=0Hz / duty=0%\n"},
                    });
    // An event with an attribute fewer is not the speaker's event.
    r.expect_ignored({"event SPEAKER 1 u32:0 u8:1 s32:11 s32:12"}, "event SPEAKER 1 u32:0 u8:1 s32:13 s32:14 s32:15",
                     "volume=13% / freq=14Hz / duty=15%\n");
    EXPECT_EQ(r.process().out().find("volume=11%"), std::string::npos);
}

TEST(ModuleEvents, DigitalInputAndOutputEvents)
{
    struct Program {
        const char *path;
        const char *family;
        const char *other;
    } programs[] = {{INPROBE_PROGRAM, "KV_DI", "KV_DO"}, {OUTPROBE_PROGRAM, "KV_DO", "KV_DI"}};
    for (const auto &pr : programs) {
        Board b = probes::terminal();
        // Lives for one turn of the loop, so the program is quit before its board goes and the
        // next driver is tried.
        Running r(b, pr.path, "0", pr.family);
        ASSERT_TRUE(r.ready()) << r.process().out();
        const std::string f = pr.family;
        expect_lines(r, {
                            {"event " + f + " 1 u32:3 u8:1 u32:1", "EVENT: received event (ID: 3; event: change (1); "
                                                                   "value: on (1))\n"},
                            {"event " + f + " 1 u32:0 u8:1 u32:0", "EVENT: received event (ID: 0; event: change (1); "
                                                                   "value: off (0))\n"},
                            {"event " + f + " 1 u32:1 u8:2 u32:7", "EVENT: received event (ID: 1; event: unknown "
                                                                   "(2); value: unknown (7))\n"},
                        });
        // The other driver's event through this group is not this driver's.
        r.expect_ignored({"event via=" + f + " " + pr.other + " 1 u32:9 u8:1 u32:1"},
                         "event " + f + " 1 u32:8 u8:1 u32:1",
                         "EVENT: received event (ID: 8; event: change (1); value: on (1))\n");
        EXPECT_EQ(r.process().out().find("ID: 9"), std::string::npos) << r.process().out();
    }
}

// Uses the process directly instead of Running, because the test itself quits the program. The
// join must be seen first; otherwise the refused event at the end could also mean that nobody had
// listened yet.
TEST(ModuleEvents, QuitStopsTheEventThread)
{
    Board b = probes::terminal();
    auto p = b.spawn({INPROBE_PROGRAM, "0"});
    ASSERT_TRUE(b.wait_log("netlink: join KV_DI group 11"));
    ASSERT_TRUE(p->expect("> "));
    p->send("q\n");
    EXPECT_EQ(p->wait(), 0);
    EXPECT_TRUE(in_order(p->out(), {"GENL multicast group ID:  11\n", "\nTerminating!\n\n"}));
    // Nobody listens any more.
    EXPECT_FALSE(netlink_request(b, "event KV_DI 1 u32:3 u8:1 u32:1"));
}

}  // namespace
