// Settings writes cut short at any point. Each write runs in a child
// process that is stopped at every one of its system calls in turn and
// killed there, as a kill or a power loss would end it: the settings file
// must then hold its old content or the new one, never an empty or a
// partial one (which the next start would read as SI, as no language or as
// a desired flow rate of 0).
#include "boardfiles.h"
#include "common.h"
#include "language.h"
#include "unit.h"

#include <QDir>
#include <QStringList>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace boardfiles;

namespace {

// Runs fn in a child process traced system call by system call, and kills
// the child as it enters its system call number `at` (0 its first): the
// calls before have run, that one has not. True when the child ended by
// itself before reaching it.
bool runKilledAtCall(const std::function<void()> &fn, int at)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(100);
        raise(SIGSTOP);
        fn();
        _exit(0);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return true;
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP) << "the child did not stop for tracing";
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));

    int entered = 0;
    bool inCall = false;
    int pending = 0;  // a signal to pass on to the child
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(pending)));
        pending = 0;
        if (waitpid(pid, &status, 0) != pid) {
            ADD_FAILURE() << "lost the child";
            return true;
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            return true;
        }
        if (WIFSIGNALED(status)) {
            ADD_FAILURE() << "the child ended with signal " << WTERMSIG(status);
            return true;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pending = WSTOPSIG(status);
            continue;
        }
        if (!inCall && entered++ == at) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        inCall = !inCall;
    }
}

QStringList optEntries()
{
    return QDir("/opt").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(SettingsWrite, AWriteCutShortAnywhereLeavesTheOldOrTheNewContent)
{
    const QByteArray qtVersionNow = utf16le(QString("qt Version used: %1\n").arg(qVersion()));
    // The objects are built before the file gets its old content, as at
    // start-up; the write then replaces what the file holds.
    languageClass language;
    unitClass unit;
    commonClass common;
    struct {
        const char *name;
        const char *path;
        bool present;  // the old content exists
        QByteArray old;
        QByteArray fresh;
        std::function<void()> write;
    } cases[] = {
        {"language", "/opt/language.cfg", true, utf16le("de\n"), utf16le("en\n"),
         [&] {
             language.languageSelected = "de";
             language.setLanguageSelected("en");
         }},
        {"first language", "/opt/language.cfg", false, {}, utf16le("sp\n"),
         [&] {
             language.languageSelected = "it";
             language.setLanguageSelected("sp");
         }},
        {"unit system", "/opt/unit.cfg", true, utf16le("US\n"), utf16le("SI\n"),
         [&] {
             unit.strUnitSystemSelected = "US";
             unit.writeUnitSelected("SI");
         }},
        {"desired flow rate", "/opt/targetRatio.txt", true, utf16le("650\n"), utf16le("-10\n"),
         [&] { common.writePortataDesiderata(-10); }},
        {"Qt version", "/opt/qtVersion.txt", true, utf16le("qt Version used: 4.8.5\n"), qtVersionNow,
         [&] { common.checkQtVersionFile(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        removeAll(c.path);
        const QStringList before = optEntries();
        int oldSeen = 0, freshSeen = 0;
        for (int at = 0;; ++at) {
            ASSERT_LT(at, 100000) << "the write never ends";
            // The old content; anything a write cut short left beside it stays.
            if (c.present)
                writeBytes(c.path, c.old);
            else
                removeAll(c.path);
            const bool finished = runKilledAtCall(c.write, at);
            const bool there = exists(c.path);
            const QByteArray now = readBytes(c.path);
            if (finished) {
                EXPECT_TRUE(there);
                EXPECT_EQ(now, c.fresh);
                break;
            }
            if (there && now == c.fresh) {
                ++freshSeen;
            } else if (c.present ? (there && now == c.old) : !there) {
                ++oldSeen;
            } else {
                ADD_FAILURE() << "killed at system call " << at << ": the file "
                              << (there ? "holds \"" + now.toHex(' ').toStdString() + "\"" : std::string("is gone"));
            }
        }
        // Kills came both before and after the new content took the old one's place.
        EXPECT_GT(oldSeen, 0);
        EXPECT_GT(freshSeen, 0);
        // A whole write leaves nothing beside the file.
        QStringList after = before;
        if (!after.contains(QString(c.path).section('/', -1)))
            after << QString(c.path).section('/', -1);
        after.sort();
        EXPECT_EQ(optEntries(), after);
    }
}
