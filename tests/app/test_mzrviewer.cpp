// The real operator application on the simulated terminal, beside the
// simulated implement: start-up banner, CAN bring-up, the periodic
// ImplementControl with the stored desired flow rate, the first page on
// the screen (read over Qt's VNC platform) and the files under /opt.
#include "board.h"
#include "node.h"

#include "qtlibraries.h"
#include "rfbclient.h"
#include "screen.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using simboard::Board;
using simboard::Process;
using Clock = std::chrono::steady_clock;

namespace {

std::string program() { return MZRVIEWER; }

// The names in a folder, sorted; one line saying why when it cannot be
// read (no folder there, say), which no expected list holds.
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    if (ec)
        return {"(" + dir + " cannot be read: " + ec.message() + ")"};
    std::sort(names.begin(), names.end());
    return names;
}

class Viewer : public testing::Test {
protected:
    // The implement is given the commands before the application starts.
    void start(const std::vector<std::string> &implementCommands = {})
    {
        port_ = rfb::freePort();
        ASSERT_GT(port_, 0);
        simboard::RunOptions implementOptions;
        implementOptions.pidns = true;
        implement_ = board_.spawn({"simimplement", "--seed", "7"}, implementOptions);
        ASSERT_TRUE(implement_->expect("simimplement: running on can0"));
        for (const std::string &command : implementCommands) {
            implement_->send(command + "\n");
            ASSERT_TRUE(implement_->expect("ok: " + command + "\n"));
        }
        simboard::RunOptions options;
        options.pidns = true;
        options.env = {"QT_QPA_PLATFORM=vnc:size=272x480:port=" + std::to_string(port_)};
        viewer_ = board_.spawn({program()}, options);
    }
    void TearDown() override
    {
        if (viewer_) {
            viewer_->signal(SIGTERM);
            EXPECT_EQ(viewer_->wait(), 128 + SIGTERM);
        }
        if (implement_) {
            implement_->send("quit\n");
            EXPECT_EQ(implement_->wait(), 0);
        }
    }

    Board board_{simboard::fixture("platform/boards/terminal")};
    std::unique_ptr<Process> implement_, viewer_;
    int port_ = -1;
};

}  // namespace

TEST_F(Viewer, StartsBringsUpTheBusSendsTheStoredRateAndShowsTheNotice)
{
    board_.write_file("/opt/targetRatio.txt", simboard::utf16le("650\n"));
    ASSERT_NO_FATAL_FAILURE(start());

    EXPECT_TRUE(viewer_->expect_err("###################################################\n"
                                    "#       Brusko MZR2600 Viewer Sw. Ver.  1 . 5\n"
                                    "###################################################\n"));

    // Each interface goes down, gets 250 kbit/s and comes up, one after the
    // other. The log is the whole board's: the lines of the other programs
    // and of the application's receive thread may stand between these.
    EXPECT_TRUE(board_.wait_log("cmd: ifconfig can3 up\n")) << board_.log();
    std::string ifconfig, expected;
    {
        std::istringstream log(board_.log());
        for (std::string line; std::getline(log, line);)
            if (line.rfind("cmd: ifconfig ", 0) == 0)
                ifconfig += line + "\n";
    }
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        expected += "cmd: ifconfig can" + n + " down\ncmd: ifconfig can" + n + " up\n";
        EXPECT_EQ(board_.read_file("/sys/devices/platform/FlexCAN." + n + "/bitrate"), "250000\n") << n;
    }
    EXPECT_EQ(ifconfig, expected) << board_.log();

    // ImplementControl every 100 ms with the stored rate (650 = 0x028A).
    simcan::Settings only;
    only.ifindex = 0;
    only.filters = {can_filter{0x18FFA0C8u | CAN_EFF_FLAG, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK}};
    simcan::Node bus(board_.dir(), only);
    ASSERT_TRUE(bus.ok());
    can_frame f;
    int iface = -1;
    ASSERT_TRUE(bus.receive(&f, &iface, simboard::wait_limit_ms()));
    // Timed from a frame as it comes: frames that waited in the queue
    // meanwhile would shorten the span.
    bus.drain();
    ASSERT_TRUE(bus.receive(&f, &iface, simboard::wait_limit_ms()));
    const auto first = Clock::now();
    const int frames = 10;
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(bus.receive(&f, &iface, simboard::wait_limit_ms()));
        EXPECT_EQ(simcan::describe(f), "18FFA0C8 [8] 00 00 8A 02 00 00 00 00");
        EXPECT_EQ(iface, 0);
    }
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count();
    EXPECT_GE(span, frames * 100 - 100);
    // The implement takes the terminal's commands.
    EXPECT_TRUE(implement_->expect("terminal: drum=0 additive=0 rate=650 clear=0"));

    // No notice accepted yet: the notice page comes first.
    EXPECT_EQ(screen::waitForBackground(port_, "Disclaimer"), "Disclaimer");

    // The files of the first start.
    EXPECT_EQ(board_.read_file("/opt/qtVersion.txt").substr(0, 2 * 17), simboard::utf16le("qt Version used: "));
    EXPECT_EQ(board_.read_file("/opt/LICENSE.LGPL"), simboard::read_host_file(simboard::fixture("app/media/LICENSE.LGPL")));
    EXPECT_EQ(board_.read_file("/opt/LGPL_EXCEPTION.txt"), simboard::read_host_file(simboard::fixture("app/media/LGPL_EXCEPTION.txt")));
    EXPECT_EQ(board_.read_file("/opt/Qt/lib/README"),
              simboard::read_host_file(simboard::fixture("platform/boards/terminal/root/usr/local/Qt/lib/README")));
    EXPECT_TRUE(board_.exists("/opt/Qt/lib/fonts/README"));
    EXPECT_FALSE(board_.exists("/opt/discLic.cfg"));
    EXPECT_EQ(board_.read_file("/opt/targetRatio.txt"), simboard::utf16le("650\n"));
}

TEST_F(Viewer, WithTheNoticeAcceptedTheWorkPageComesFirst)
{
    board_.write_file("/opt/discLic.cfg", "");
    board_.write_file("/opt/language.cfg", simboard::utf16le("en\n"));
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(screen::waitForBackground(port_, "SchermataDiLavoro"), "SchermataDiLavoro");
    // The Qt libraries are copied once; a copy that is there is kept.
    EXPECT_TRUE(board_.exists("/opt/Qt/lib/README"));
}

// A FIFO that nothing writes to where the application reads a file at
// start-up (the language setting, or every file, some through links) reads
// as an empty file: the application comes up with the language page, as
// with a stored empty language. A read that waited for a writer would hold
// the start for ever, the screen never showing. The FIFOs stay.
TEST(ViewerFifo, FilesThatAreFifosNothingWritesToStillBringUpTheLanguagePage)
{
    const struct {
        const char *name;
        std::vector<std::string> fifos;  // under /opt
        std::vector<std::string> linked;  // under /opt, links to a FIFO in /tmp/keep
    } cases[] = {
        {"the language setting", {"language.cfg"}, {}},
        {"every file read at start-up",
         {"language.cfg", "language.csv", "1.csv", "calc_si.csv", "fsVer.txt", "qtVersion.txt"},
         {"unit.cfg", "2.csv", "3.csv", "calc_us.csv", "targetRatio.txt"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Board board(simboard::fixture("platform/boards/terminal"));
        std::filesystem::create_directories(board.host("/tmp/keep"));
        std::vector<std::string> nodes;
        for (const std::string &name : c.fifos) {
            const std::string path = board.host("/opt/" + name);
            std::filesystem::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path << ": " << std::strerror(errno);
            nodes.push_back("/opt/" + name);
        }
        for (const std::string &name : c.linked) {
            const std::string path = board.host("/opt/" + name);
            std::filesystem::remove(path);
            ASSERT_EQ(::mkfifo(board.host("/tmp/keep/" + name).c_str(), 0644), 0) << std::strerror(errno);
            ASSERT_EQ(::symlink(("/tmp/keep/" + name).c_str(), path.c_str()), 0) << std::strerror(errno);
            nodes.push_back("/tmp/keep/" + name);
        }
        const int port = rfb::freePort();
        ASSERT_GT(port, 0);
        simboard::RunOptions options;
        options.pidns = true;
        options.env = {"QT_QPA_PLATFORM=vnc:size=272x480:port=" + std::to_string(port)};
        std::unique_ptr<Process> viewer = board.spawn({program()}, options);
        EXPECT_EQ(screen::waitForBackground(port, "Lingua"), "Lingua");
        viewer->signal(SIGTERM);
        EXPECT_EQ(viewer->wait(), 128 + SIGTERM);
        for (const std::string &node : nodes) {
            struct stat st;
            EXPECT_TRUE(::lstat(board.host(node).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << node;
        }
    }
}

// Without the Qt libraries to copy, the incomplete copy is removed so that
// the next start tries again; the application runs on.
TEST_F(Viewer, AFailedCopyOfTheQtLibrariesIsTriedAgainAtTheNextStart)
{
    board_.add_command("cp", "#!/bin/sh\necho \"cmd: cp $*\" >> \"$SIMBOARD_DIR/board.log\"\nexit 1\n");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(board_.wait_log("cmd: cp -r /usr/local/Qt/lib/ /opt/Qt/lib.tmp"));
    EXPECT_TRUE(viewer_->expect_err("cp -r /usr/local/Qt/lib/ /opt/Qt/lib.tmp failed"));
    EXPECT_EQ(screen::waitForBackground(port_, "Disclaimer"), "Disclaimer");
    EXPECT_EQ(entries(board_.host("/opt/Qt")), std::vector<std::string>{});
}

// Power lost while the Qt libraries are being copied: the copy and the
// program end part way. The library folder is never left half filled, and
// the next start makes the copy afresh.
TEST_F(Viewer, ACopyOfTheQtLibrariesCutShortIsMadeAgainAtTheNextStart)
{
    // cp copies one file into its target (cp -r semantics: into the folder
    // when it exists), then the power goes.
    board_.add_command("cp", "#!/bin/sh\n"
                             "echo \"cmd: cp $*\" >> \"$SIMBOARD_DIR/board.log\"\n"
                             "src=$2 dst=$3\n"
                             "[ -d \"$dst\" ] && dst=\"$dst/$(basename \"$src\")\"\n"
                             "mkdir -p \"$dst\" && /bin/cp \"$src/README\" \"$dst/\"\n"
                             "kill -KILL $PPID\n"
                             "kill -KILL $$\n");
    simboard::RunOptions options;
    options.pidns = true;
    options.env = {"QT_QPA_PLATFORM=offscreen"};
    std::unique_ptr<Process> cut = board_.spawn({program()}, options);
    EXPECT_EQ(cut->wait(), 128 + SIGKILL);
    ASSERT_TRUE(board_.exists("/usr/local/Qt/lib/fonts/README"));
    const bool whole = board_.exists("/opt/Qt/lib/README") && board_.exists("/opt/Qt/lib/fonts/README");
    EXPECT_TRUE(!board_.exists("/opt/Qt/lib") || whole) << "a partial copy stands at /opt/Qt/lib";

    // The next start, with the system's cp.
    std::remove((board_.dir() + "/bin/cp").c_str());
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(screen::waitForBackground(port_, "Disclaimer"), "Disclaimer");
    EXPECT_EQ(board_.read_file("/opt/Qt/lib/README"),
              simboard::read_host_file(simboard::fixture("platform/boards/terminal/root/usr/local/Qt/lib/README")));
    EXPECT_EQ(board_.read_file("/opt/Qt/lib/fonts/README"),
              simboard::read_host_file(simboard::fixture("platform/boards/terminal/root/usr/local/Qt/lib/fonts/README")));
    EXPECT_EQ(entries(board_.host("/opt/Qt")), std::vector<std::string>{"lib"});
}

namespace {

// Starts the program on a board and ends it once it is past the copy of the
// Qt libraries: the receive thread brings the bus up once the window is
// built, after the copy. What it printed on its standard error.
std::string runPastTheQtCopy(Board &board, const std::vector<std::string> &env = {})
{
    simboard::RunOptions options;
    options.pidns = true;
    options.env = {"QT_QPA_PLATFORM=offscreen"};
    options.env.insert(options.env.end(), env.begin(), env.end());
    std::unique_ptr<Process> viewer = board.spawn({program()}, options);
    EXPECT_TRUE(board.wait_log("cmd: ifconfig can0 down")) << board.log();
    viewer->signal(SIGTERM);
    EXPECT_EQ(viewer->wait(), 128 + SIGTERM);
    return viewer->err();
}

// The lines of a program's output that name a path under /opt or
// /usr/local: those of the copy of the Qt libraries and of the cp it runs.
std::string copyLines(const std::string &output)
{
    std::istringstream lines(output);
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("/opt") != std::string::npos || line.find("/usr/local") != std::string::npos)
            text += line + "\n";
    }
    return text;
}

// /opt/Qt holds the library folder alone, a whole copy of the board's Qt
// libraries with the marker of a whole copy.
void expectAWholeQtCopy(const Board &board)
{
    const std::string source = simboard::fixture("platform/boards/terminal/root/usr/local/Qt/lib");
    EXPECT_EQ(entries(board.host("/opt/Qt")), std::vector<std::string>{"lib"});
    EXPECT_EQ(entries(board.host("/opt/Qt/lib")), (std::vector<std::string>{".copy-complete", "README", "fonts"}));
    EXPECT_EQ(board.read_file("/opt/Qt/lib/README"), simboard::read_host_file(source + "/README"));
    EXPECT_EQ(board.read_file("/opt/Qt/lib/fonts/README"), simboard::read_host_file(source + "/fonts/README"));
    EXPECT_EQ(board.read_file("/opt/Qt/lib/.copy-complete"), "");
}

}  // namespace

// The previous software version copied the Qt libraries straight into
// /opt/Qt/lib: a power cut during its copy left a partial folder, or an
// empty one. A folder without the marker of a whole copy is replaced by a
// whole copy; one with the marker is kept as it is.
TEST(QtLibraries, AFolderWithoutTheMarkerOfAWholeCopyIsReplacedByOne)
{
    const std::string source = simboard::fixture("platform/boards/terminal/root/usr/local/Qt/lib");
    const std::string readme = simboard::read_host_file(source + "/README");
    const std::string fontsReadme = simboard::read_host_file(source + "/fonts/README");
    struct {
        const char *what;
        std::function<void(Board &)> lay;
        bool copied;
    } cases[] = {
        {"empty", [](Board &b) { std::filesystem::create_directories(b.host("/opt/Qt/lib")); }, true},
        {"partial",
         [&](Board &b) {
             b.write_file("/opt/Qt/lib/README", readme.substr(0, readme.size() / 2));
             b.write_file("/opt/Qt/lib/libQt5Gui.so.5", "cut short");
         },
         true},
        {"whole, without the marker",
         [&](Board &b) {
             b.write_file("/opt/Qt/lib/README", readme);
             b.write_file("/opt/Qt/lib/fonts/README", fontsReadme);
         },
         true},
        // Power lost while a whole copy replaced a folder without the
        // marker: neither leftover is taken for the libraries.
        {"replacement cut short",
         [&](Board &b) {
             b.write_file("/opt/Qt/lib.old/README", readme.substr(0, 10));
             b.write_file("/opt/Qt/lib.tmp/README", readme);
             b.write_file("/opt/Qt/lib.tmp/.copy-complete", "");
         },
         true},
        {"marked whole",
         [&](Board &b) {
             b.write_file("/opt/Qt/lib/README", "as it was");
             b.write_file("/opt/Qt/lib/.copy-complete", "");
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board(simboard::fixture("platform/boards/terminal"));
        c.lay(board);
        runPastTheQtCopy(board);
        if (c.copied) {
            expectAWholeQtCopy(board);
        } else {
            EXPECT_EQ(entries(board.host("/opt/Qt")), std::vector<std::string>{"lib"});
            EXPECT_EQ(entries(board.host("/opt/Qt/lib")), (std::vector<std::string>{".copy-complete", "README"}));
            EXPECT_EQ(board.read_file("/opt/Qt/lib/README"), "as it was");
        }
    }
}

namespace {

// Writes a whole short text to a file that exists; false when it fails.
bool writeAll(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

// Runs the start-up's copy of the Qt libraries on a board's tree, in a
// child process with a user and a mount namespace of its own (root in it,
// so that the commands it runs may mount), with `path` as its PATH and its
// standard error in the file `err`. `binds` are mounted there first: each
// folder of the board at another place of it (from, to). The child's wait
// status, or -1.
int copyInNamespaces(const Board &board, const std::string &path, const std::string &err,
                     const std::vector<std::pair<std::string, std::string>> &binds = {})
{
    std::vector<std::pair<std::string, std::string>> hostBinds;
    for (const auto &b : binds)
        hostBinds.emplace_back(board.host(b.first), board.host(b.second));
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
            _exit(10);
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            std::perror("unshare");
            _exit(11);
        }
        if (!writeAll("/proc/self/setgroups", "deny") ||
            !writeAll("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeAll("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            std::perror("the namespace's user and group maps");
            _exit(12);
        }
        // What is mounted here stays here.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::perror("mount --make-rprivate /");
            _exit(13);
        }
        for (const auto &b : hostBinds) {
            if (mount(b.first.c_str(), b.second.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                std::perror(("mount --bind " + b.first + " " + b.second).c_str());
                _exit(14);
            }
        }
        setenv("PATH", path.c_str(), 1);
        copyQtLibraries(QString::fromStdString(board.dir() + "/root"));
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

}  // namespace

// The copy is whole and marked, the folder it replaces has been moved
// aside, and then the kernel refuses to rename the copy into its place:
// that folder goes back where it was, and the next start copies again.
// The copy code runs here on a board's tree in namespaces of the test's
// own, with a cp that leaves the copy on a file system of its own: a mount
// point cannot be renamed (EBUSY), while the folder beside it can.
TEST(QtLibraries, ACopyThatCannotBeRenamedLeavesTheFolderItWasToReplace)
{
    const std::string source = simboard::fixture("platform/boards/terminal/root/usr/local/Qt/lib");
    const std::string readme = simboard::read_host_file(source + "/README");
    struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> folder;  // name, content; none: no folder
    } cases[] = {
        {"a folder without the marker", {{"README", readme.substr(0, 10)}, {"libQt5Gui.so.5", "as it was"}}},
        {"no folder (the first start)", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board(simboard::fixture("platform/boards/terminal"));
        for (const auto &file : c.folder)
            board.write_file("/opt/Qt/lib/" + file.first, file.second);
        board.add_command("cp", "#!/bin/sh\n"
                                "# cp -r SOURCE TARGET, the target on a file system of its own\n"
                                "mkdir \"$3\" && mount -t tmpfs copy \"$3\" && exec /bin/cp -r \"$2/.\" \"$3\"\n");
        const std::string err = board.dir() + "/copy.err";
        const int status = copyInNamespaces(board, board.dir() + "/bin:/usr/bin:/bin", err);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << ": " << simboard::read_host_file(err);
        const std::string tree = board.dir() + "/root";
        EXPECT_NE(simboard::read_host_file(err).find(tree + "/opt/Qt/lib.tmp cannot be renamed to " + tree +
                                                     "/opt/Qt/lib;"),
                  std::string::npos)
            << simboard::read_host_file(err);
        // The namespaces are gone, and with them the copy's file system: the
        // mount point is left, an empty folder, as after a restart.
        EXPECT_FALSE(board.exists("/opt/Qt/lib.old"));
        EXPECT_FALSE(board.exists("/opt/Qt/lib.tmp") && !std::filesystem::is_empty(board.host("/opt/Qt/lib.tmp")));
        if (c.folder.empty()) {
            EXPECT_FALSE(board.exists("/opt/Qt/lib"));
        } else {
            std::vector<std::string> names;
            for (const auto &file : c.folder) {
                names.push_back(file.first);
                EXPECT_EQ(board.read_file("/opt/Qt/lib/" + file.first), file.second) << file.first;
            }
            std::sort(names.begin(), names.end());
            EXPECT_TRUE(board.exists("/opt/Qt/lib") && entries(board.host("/opt/Qt/lib")) == names);
        }

        // The next start, the program on the board with the system's cp.
        std::remove((board.dir() + "/bin/cp").c_str());
        runPastTheQtCopy(board);
        expectAWholeQtCopy(board);
    }
}

namespace {

// How an entry stands, the entry itself (a link is not followed): a
// folder, a file with its content, a link with its own target.
std::string describe(const std::filesystem::path &p)
{
    namespace fs = std::filesystem;
    const fs::file_status s = fs::symlink_status(p);
    if (fs::is_symlink(s))
        return "link to " + fs::read_symlink(p).string();
    if (fs::is_directory(s))
        return "folder";
    if (fs::is_regular_file(s))
        return "file: " + simboard::read_host_file(p.string());
    return "other";
}

// An entry's inode, owner and mode (of the entry itself, a link not
// followed): a file replaced by a copy of it, or given another owner or
// mode, shows here though its bytes are the same.
std::string inodeOwnerMode(const std::filesystem::path &p)
{
    struct stat st;
    if (lstat(p.c_str(), &st) != 0)
        return "(" + p.string() + " cannot be read: " + std::strerror(errno) + ")";
    char text[96];
    std::snprintf(text, sizeof text, "inode %llu owner %u:%u mode %o", static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
                  static_cast<unsigned>(st.st_mode));
    return text;
}

// All that a path of this machine holds, one line per entry by its name
// under the path, sorted: its inode, owner and mode, and how it stands;
// links within are not followed. "absent" when nothing stands there.
std::string tree(const std::string &path)
{
    namespace fs = std::filesystem;
    if (!fs::exists(fs::symlink_status(path)))
        return "absent\n";
    std::vector<std::string> lines{". " + inodeOwnerMode(path) + " " + describe(path)};
    if (fs::is_directory(fs::symlink_status(path))) {
        for (const auto &e : fs::recursive_directory_iterator(path))
            lines.push_back(e.path().lexically_relative(path).string() + " " + inodeOwnerMode(e.path()) + " " +
                            describe(e.path()));
    }
    std::sort(lines.begin() + 1, lines.end());
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

// Firmware may make /opt/Qt/lib the board's own Qt libraries, to save a
// copy: a symbolic link there or at /opt/Qt. It is then left as it is,
// and so is anything else under /usr/local/Qt, leftovers of an earlier
// software version included. A link at /usr/local/Qt/lib is followed: its
// folder is copied. Any other link at /opt/Qt/lib is left as it is, and
// the program uses what it points to; a link at lib.tmp or lib.old goes,
// by itself: no removal goes through a link, which would empty the folder
// it points to. Nothing under /usr/local/Qt changes, to the inode, and
// neither does what each link points to; the program starts (with the
// terminal's library search path, which lists /opt/Qt/lib first) and says
// what it left when it copies nothing.
TEST(QtLibraries, NoRemovalGoesThroughASymbolicLink)
{
    namespace fs = std::filesystem;
    struct Link {
        std::string at, to;  // paths on the board; `to` as the link holds it
    };
    // A library folder holds libraries under their full version and links
    // to them by their shorter names. (One the program does not load: the
    // loader would take it, a mere text, for the real one.)
    const auto library = [](Board &b, const std::string &dir) {
        b.write_file(dir + "/libQt5Svg.so.5.15.8", "the board's own Qt SVG module");
        fs::create_symlink("libQt5Svg.so.5.15.8", b.host(dir + "/libQt5Svg.so.5"));
    };
    // The board's libraries moved to a versioned folder, where a link at
    // /usr/local/Qt/lib leads.
    const auto versioned = [](Board &b) {
        fs::create_directories(b.host("/usr/local/Qt/5.15.8"));
        fs::rename(b.host("/usr/local/Qt/lib"), b.host("/usr/local/Qt/5.15.8/lib"));
    };
    // The board's folder that /opt/Qt leads into is named: the library
    // folder where it leads there, else /usr/local/Qt.
    const auto notCopied = [](const std::string &into) {
        return "/opt/Qt leads into " + into + ", which is left as it is; the Qt libraries are not copied\n";
    };
    struct {
        const char *what;
        std::vector<Link> links;
        std::function<void(Board &)> lay;  // what the links point to
        bool copied;  // a whole copy is made; else the links stay
        std::string printed;  // the lines of the copy
    } cases[] = {
        {"lib a link to /usr/local/Qt/lib",
         {{"/opt/Qt/lib", "/usr/local/Qt/lib"}},
         [&](Board &b) { library(b, "/usr/local/Qt/lib"); },
         false,
         ""},
        {"lib a link to another folder",
         {{"/opt/Qt/lib", "/opt/qt5/lib"}},
         [&](Board &b) {
             library(b, "/opt/qt5/lib");
             b.write_file("/opt/qt5/lib/fonts/DejaVuSans.ttf", "a font");
         },
         false,
         ""},
        {"lib a dangling link", {{"/opt/Qt/lib", "/usr/local/Qt/lib-5.15.8"}}, [](Board &) {}, false, ""},
        // A marked folder behind lib.tmp is no copy of this start's.
        {"lib.tmp and lib.old links left by an interrupted start",
         {{"/opt/Qt/lib.tmp", "/opt/qt5/lib"}, {"/opt/Qt/lib.old", "/usr/local/Qt/lib"}},
         [&](Board &b) {
             library(b, "/opt/qt5/lib");
             b.write_file("/opt/qt5/lib/.copy-complete", "");
         },
         true,
         ""},
        // The folder is replaced and removed; the link within goes by itself.
        {"lib a folder without the marker holding a link to a folder",
         {{"/opt/Qt/lib/fonts", "/opt/fonts"}},
         [&](Board &b) {
             b.write_file("/opt/Qt/lib/README", "cut sh");
             b.write_file("/opt/fonts/DejaVuSans.ttf", "a font");
         },
         true,
         ""},
        // /opt/Qt/lib is then /usr/local/Qt/lib, though a real folder.
        {"/opt/Qt a link to /usr/local/Qt",
         {{"/opt/Qt", "/usr/local/Qt"}},
         [&](Board &b) { library(b, "/usr/local/Qt/lib"); },
         false,
         ""},
        // As an earlier software version left it when the power went between
        // its two renames: the board's libraries moved aside to lib.old, the
        // whole copy in lib.tmp. The next start leaves both where they are.
        {"/opt/Qt a link to /usr/local/Qt, a start killed between the two renames",
         {{"/opt/Qt", "/usr/local/Qt"}},
         [&](Board &b) {
             library(b, "/usr/local/Qt/lib");
             fs::copy(b.host("/usr/local/Qt/lib"), b.host("/usr/local/Qt/lib.tmp"),
                      fs::copy_options::recursive | fs::copy_options::copy_symlinks);
             b.write_file("/usr/local/Qt/lib.tmp/.copy-complete", "");
             fs::rename(b.host("/usr/local/Qt/lib"), b.host("/usr/local/Qt/lib.old"));
         },
         false,
         notCopied("/usr/local/Qt")},
        // /opt/Qt/lib is then /usr/local/Qt/lib/lib, which is not there.
        {"/opt/Qt a link to /usr/local/Qt/lib",
         {{"/opt/Qt", "/usr/local/Qt/lib"}},
         [&](Board &b) { library(b, "/usr/local/Qt/lib"); },
         false,
         notCopied("/usr/local/Qt/lib")},
        {"/opt/Qt a link to the folder a link at /usr/local/Qt/lib leads to",
         {{"/usr/local/Qt/lib", "5.15.8/lib"}, {"/opt/Qt", "/usr/local/Qt/5.15.8/lib"}},
         versioned,
         false,
         notCopied("/usr/local/Qt/lib")},
        {"/usr/local/Qt/lib an absolute link", {{"/usr/local/Qt/lib", "/usr/local/Qt/5.15.8/lib"}}, versioned,
         true, ""},
        {"/usr/local/Qt/lib a relative link", {{"/usr/local/Qt/lib", "5.15.8/lib"}}, versioned, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board(simboard::fixture("platform/boards/terminal"));
        c.lay(board);
        // Run as root, the board's libraries are given a user of their own,
        // as on the terminal: a copy the program made in their place would
        // be its own.
        if (geteuid() == 0) {
            for (const auto &e : fs::recursive_directory_iterator(board.host("/usr/local/Qt")))
                ASSERT_EQ(lchown(e.path().c_str(), 1001, 1001), 0) << e.path() << ": " << std::strerror(errno);
        }
        std::vector<std::string> targets, before;
        for (const Link &link : c.links) {
            fs::create_directories(fs::path(board.host(link.at)).parent_path());
            fs::create_directory_symlink(link.to, board.host(link.at));
            targets.push_back(link.to[0] == '/' ? link.to
                                                : (fs::path(link.at).parent_path() / link.to).lexically_normal().string());
            before.push_back(tree(board.host(targets.back())));
        }
        const std::string boardQt = tree(board.host("/usr/local/Qt"));

        const std::string printed =
            runPastTheQtCopy(board, {"LD_LIBRARY_PATH=/opt/Qt/lib:/usr/local/Qt/lib"});

        EXPECT_EQ(tree(board.host("/usr/local/Qt")), boardQt);
        for (std::size_t i = 0; i < c.links.size(); ++i)
            EXPECT_EQ(tree(board.host(targets[i])), before[i]) << targets[i];
        EXPECT_EQ(copyLines(printed), c.printed) << printed;
        if (c.copied) {
            expectAWholeQtCopy(board);
        } else {
            for (const Link &link : c.links)
                EXPECT_EQ(describe(board.host(link.at)), "link to " + link.to) << link.at;
            if (!fs::is_symlink(board.host("/opt/Qt"))) {
                EXPECT_EQ(entries(board.host("/opt/Qt")), std::vector<std::string>{"lib"});
            }
        }
    }
}

// The board's own Qt libraries mounted at /opt/Qt/lib, or their parent at
// /opt/Qt, are the same folders by another path, with no link to tell: they
// are left as they are, and nothing under /usr/local/Qt changes. The copy
// code runs on a board's tree in namespaces of the test's own, which make
// the mounts.
TEST(QtLibraries, TheBoardsOwnFoldersMountedUnderOptQtAreLeftAsTheyAre)
{
    namespace fs = std::filesystem;
    struct {
        const char *what;
        std::function<void(Board &)> lay;
        std::pair<std::string, std::string> bind;
        std::string printed;  // with the tree's path for ROOT
    } cases[] = {
        {"/usr/local/Qt/lib at /opt/Qt/lib",
         [](Board &b) { fs::create_directories(b.host("/opt/Qt/lib")); },
         {"/usr/local/Qt/lib", "/opt/Qt/lib"},
         ""},
        // As an earlier software version left /usr/local/Qt when the power
        // went between its two renames.
        {"/usr/local/Qt at /opt/Qt, a start killed between the two renames",
         [](Board &b) {
             fs::create_directories(b.host("/opt/Qt"));
             fs::copy(b.host("/usr/local/Qt/lib"), b.host("/usr/local/Qt/lib.tmp"), fs::copy_options::recursive);
             b.write_file("/usr/local/Qt/lib.tmp/.copy-complete", "");
             fs::rename(b.host("/usr/local/Qt/lib"), b.host("/usr/local/Qt/lib.old"));
         },
         {"/usr/local/Qt", "/opt/Qt"},
         "ROOT/opt/Qt leads into ROOT/usr/local/Qt, which is left as it is; the Qt libraries are not copied\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board board(simboard::fixture("platform/boards/terminal"));
        c.lay(board);
        const std::string boardQt = tree(board.host("/usr/local/Qt"));
        const std::string err = board.dir() + "/copy.err";
        const int status = copyInNamespaces(board, "/usr/bin:/bin", err, {c.bind});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << ": " << simboard::read_host_file(err);
        EXPECT_EQ(tree(board.host("/usr/local/Qt")), boardQt);
        std::string printed = c.printed;
        const std::string top = board.dir() + "/root";
        for (std::size_t at = 0; (at = printed.find("ROOT", at)) != std::string::npos; at += top.size())
            printed.replace(at, 4, top);
        EXPECT_EQ(simboard::read_host_file(err), printed);
    }
}

// Keys of the keyboard (here a VNC viewer's) reach the pages through the
// window: Escape leaves the notice, F7 opens the language page.
TEST_F(Viewer, KeysFromTheKeyboardReachThePages)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(screen::waitForBackground(port_, "Disclaimer"), "Disclaimer");
    std::string error;
    ASSERT_TRUE(rfb::pressKeys(port_, {rfb::keyEscape}, &error)) << error;
    EXPECT_EQ(screen::waitForBackground(port_, "SchermataDiLavoro"), "SchermataDiLavoro");
    EXPECT_TRUE(board_.exists("/opt/discLic.cfg"));
    ASSERT_TRUE(rfb::pressKeys(port_, {rfb::keyF1 + 6}, &error)) << error;
    EXPECT_EQ(screen::waitForBackground(port_, "Lingua"), "Lingua");
}

// A VNC viewer passes a held key on as presses repeated without a release
// between them, then the one release: Tab held so opens the engineering
// page 3 s after its first press.
TEST_F(Viewer, TabHeldOnAVncViewerOpensTheEngineeringPage)
{
    board_.write_file("/opt/discLic.cfg", "");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(screen::waitForBackground(port_, "SchermataDiLavoro"), "SchermataDiLavoro");
    rfb::Client keyboard;
    std::string error;
    ASSERT_TRUE(keyboard.open(port_, 0, &error)) << error;
    std::atomic<bool> held{true};
    std::atomic<int> presses{0};
    // The viewer's repeats, every 40 ms.
    std::thread repeats([&] {
        while (held) {
            if (!keyboard.key(rfb::keyTab, true))
                return;
            ++presses;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    const std::string shown = screen::waitForBackground(port_, "sfondo");
    held = false;
    repeats.join();
    EXPECT_EQ(shown, "sfondo");
    EXPECT_GT(presses, 1);
    ASSERT_TRUE(keyboard.key(rfb::keyTab, false, &error)) << error;
    // The server has read the release once a screen sent after it comes.
    EXPECT_FALSE(keyboard.readScreen(&error).isNull()) << error;
}

namespace {

// Waits up to limitMs for a frame with this identifier (flags included).
bool frameComes(simcan::Node &bus, canid_t id, int limitMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    can_frame f;
    int iface;
    while (Clock::now() < deadline) {
        if (bus.receive(&f, &iface, 100) && f.can_id == id)
            return true;
    }
    return false;
}

// Waits until the terminal has sent `ticks` ImplementControl frames in a
// row without a frame with this identifier between them.
bool stopsFor(simcan::Node &bus, canid_t id, int ticks)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
    can_frame f;
    int iface, quiet = 0;
    while (Clock::now() < deadline && quiet < ticks) {
        if (!bus.receive(&f, &iface, 100))
            continue;
        if (f.can_id == id)
            quiet = 0;
        else if (f.can_id == (0x18FFA0C8u | CAN_EFF_FLAG))
            ++quiet;
    }
    return quiet >= ticks;
}

// The two value fields of the work screen's data set (the form's
// dati1ValueLabel and dati2ValueLabel), red text on a field colour.
const QRect kValueFields[] = {QRect(172, 210, 59, 21), QRect(172, 253, 59, 21)};
const QRgb kFieldColour = qRgb(252, 240, 216);

// Whether a value field shows a number rather than the "--" of no data:
// digits stand over 9 rows or more (fewer as a long number is drawn
// smaller to fit), the dashes over 2.
bool showsNumber(const QImage &screen, const QRect &field)
{
    int inkedRows = 0;
    for (int y = field.top(); y <= field.bottom(); ++y) {
        for (int x = field.left(); x <= field.right(); ++x) {
            if (std::abs(qGreen(screen.pixel(x, y)) - qGreen(kFieldColour)) > 96) {
                ++inkedRows;
                break;
            }
        }
    }
    return inkedRows > 4;
}

// Reads the screen's updates until both value fields show numbers, or
// both show no data: what the terminal shows is what it holds of the
// implement's counters.
bool waitForValues(rfb::Client &vnc, bool numbers, std::string *why)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(simboard::wait_limit_ms());
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !vnc.readUpdate(static_cast<int>(left), why))
            return false;
        if (showsNumber(vnc.screen(), kValueFields[0]) == numbers &&
            showsNumber(vnc.screen(), kValueFields[1]) == numbers)
            return true;
    }
}

}  // namespace

// The operator resets the partial counters (Down to the reset item, Return
// to arm, Return to confirm), then the total ones (F1 first for their data
// set), each once the terminal shows the implement's counters: a request
// given before ends as soon as the first counter arrives, since a partial
// volume of 0 beside a distance not yet known reads as counters at zero.
// Each request goes out every 100 ms until the implement reports its
// counters at zero, and then stops. The implement holds back its total
// counters until the screen shows their data set without them.
TEST_F(Viewer, CounterResetsEndOnceTheImplementReportsTheCountersAtZero)
{
    board_.write_file("/opt/discLic.cfg", "");
    board_.write_file("/opt/language.cfg", simboard::utf16le("en\n"));
    ASSERT_NO_FATAL_FAILURE(start({"stop WorkControl2"}));
    ASSERT_EQ(screen::waitForBackground(port_, "SchermataDiLavoro"), "SchermataDiLavoro");

    simcan::Settings only;
    only.ifindex = 0;
    for (canid_t id : {0x18FFA0C8u, 0x18FFA1C8u, 0x18FFA2C8u})
        only.filters.push_back(can_filter{id | CAN_EFF_FLAG, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK});
    simcan::Node bus(board_.dir(), only);
    ASSERT_TRUE(bus.ok());
    rfb::Client vnc;
    std::string error;
    ASSERT_TRUE(vnc.open(port_, simboard::wait_limit_ms(), &error)) << error;

    const std::vector<unsigned> reset = {rfb::keyDown, rfb::keyReturn, rfb::keyReturn};
    struct Case {
        const char *name;
        std::vector<unsigned> toDataSet;
        const char *counters;  // the implement's message that carries them, when held back
        canid_t request;
        const char *line;
    } cases[] = {
        {"partial", {}, nullptr, 0x18FFA1C8u | CAN_EFF_FLAG, "partial counters reset"},
        {"total", {rfb::keyF1}, "WorkControl2", 0x18FFA2C8u | CAN_EFF_FLAG, "total counters reset"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(vnc.press(c.toDataSet, &error)) << error;
        if (c.counters != nullptr) {
            ASSERT_TRUE(waitForValues(vnc, false, &error)) << error;
            implement_->send(std::string("start ") + c.counters + "\n");
            ASSERT_TRUE(implement_->expect(std::string("ok: start ") + c.counters + "\n"));
        }
        ASSERT_TRUE(waitForValues(vnc, true, &error)) << error;
        ASSERT_TRUE(vnc.press(reset, &error)) << error;
        ASSERT_TRUE(frameComes(bus, c.request, simboard::wait_limit_ms()));
        EXPECT_TRUE(implement_->expect(c.line));
        EXPECT_TRUE(stopsFor(bus, c.request, 10));
    }
}
