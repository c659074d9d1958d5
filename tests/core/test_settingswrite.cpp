// Settings writes cut short at any point. Each write runs in a child
// process that is stopped at every one of its system calls in turn and
// killed there, as a kill or a power loss would end it: the settings file
// must then hold its old content or the new one, never an empty or a
// partial one (which the next start would read as SI, as no language or as
// a desired flow rate of 0).
//
// Settings kept elsewhere through a symbolic link: a write lands in the file
// the link leads to, as a plain write would, and the link stays. Only a
// regular file is written: a device, a FIFO or a socket where the path leads
// stays as it is, and the old value with it.
#include "boardfiles.h"
#include "common.h"
#include "language.h"
#include "nodes.h"
#include "optfile.h"
#include "syscalltrace.h"
#include "unit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <string>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace boardfiles;

namespace {

// Runs fn in a child process traced system call by system call, and kills
// the child as it enters its system call number `at` (0 its first): the
// calls before have run, that one has not. True when the child ended by
// itself before reaching it.
bool runKilledAtCall(const std::function<void()> &fn, int at)
{
    int entered = 0;
    bool killed = false;
    const syscalltrace::Outcome o = syscalltrace::run(
        [&] {
            fn();
            return 0;
        },
        [&](const syscalltrace::Stop &stop) {
            if (stop.info.op != PTRACE_SYSCALL_INFO_ENTRY || entered++ != at)
                return syscalltrace::Then::go_on;
            killed = true;
            return syscalltrace::Then::kill;
        });
    if (!o.error.empty() || !o.ended) {
        ADD_FAILURE() << "the child could not be followed: " << o.error;
        return true;
    }
    if (killed)
        return false;
    if (WIFSIGNALED(o.status))
        ADD_FAILURE() << "the child ended with signal " << WTERMSIG(o.status);
    else
        EXPECT_EQ(WEXITSTATUS(o.status), 0);
    return true;
}

// Runs fn in a child process traced system call by system call and, as the
// child enters its first fsync() (a settings write: the new content written
// beside the file, not yet in its place), runs meanwhile() here before the
// call goes on. The child's result: fn's, false when it ended otherwise.
// *reached: meanwhile() ran.
bool runWithAtFirstFsync(const std::function<bool()> &fn, const std::function<void()> &meanwhile, bool *reached)
{
    *reached = false;
    const syscalltrace::Outcome o = syscalltrace::run([&] { return fn() ? 0 : 1; },
                                                      [&](const syscalltrace::Stop &stop) {
                                                          if (stop.info.op == PTRACE_SYSCALL_INFO_ENTRY &&
                                                              stop.info.entry.nr == SYS_fsync) {
                                                              meanwhile();
                                                              *reached = true;
                                                              return syscalltrace::Then::detach;
                                                          }
                                                          return syscalltrace::Then::go_on;
                                                      });
    if (!o.error.empty() || !o.ended) {
        ADD_FAILURE() << "the child could not be followed: " << o.error;
        return false;
    }
    if (WIFSIGNALED(o.status)) {
        ADD_FAILURE() << "the child ended with signal " << WTERMSIG(o.status);
        return false;
    }
    return WEXITSTATUS(o.status) == 0;
}

QStringList optEntries() { return entries("/opt"); }

QByteArray local(const QString &path) { return QFile::encodeName(path); }

// What a symbolic link holds; empty when the path is no link.
std::string linkText(const QString &path)
{
    char buf[4096];
    const ssize_t n = ::readlink(local(path).constData(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string octal(mode_t mode) { return QString::number(mode, 8).toStdString(); }

// The type and permission bits of the path itself (a link not followed),
// in octal; empty when there is nothing.
std::string modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(local(path).constData(), &st) == 0 ? octal(st.st_mode) : std::string();
}

// The pattern with "%1" in it standing for the name (QString::arg() warns
// of a pattern without it).
QString named(QString pattern, const QString &name) { return pattern.replace("%1", name); }

// The permissions a file created by open(..., 0666) gets here.
mode_t createdMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A writer at the other end of a FIFO, in a child process: whoever opens the
// FIFO to read gets the content, then its end. Ended by stop(), whether a
// reader came or not. None for an empty path.
class FifoFeeder
{
public:
    FifoFeeder(const QString &path, const QByteArray &content)
    {
        if (path.isEmpty())
            return;
        const QByteArray name = local(path);
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);  // waits for a reader
            const bool whole = fd >= 0 && ::write(fd, content.constData(), static_cast<size_t>(content.size())) ==
                                              static_cast<ssize_t>(content.size());
            _exit(whole ? 0 : 1);
        }
        EXPECT_GT(pid_, 0);
    }
    ~FifoFeeder() { stop(); }
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// What a path itself is (see nodes::identity).
std::string identity(const QString &path) { return nodes::identity(local(path).toStdString()); }

// Owner and group of a file, as "uid:gid"; empty when there is nothing.
std::string ownerOf(const QString &path)
{
    struct stat st;
    if (::lstat(local(path).constData(), &st) != 0)
        return std::string();
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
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
        // The path is a link to this file, in a folder of its own on
        // another file system.
        const char *through = nullptr;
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
        {"language through a link", "/opt/language.cfg", true, utf16le("fr\n"), utf16le("pt\n"),
         [&] {
             language.languageSelected = "fr";
             language.setLanguageSelected("pt");
         },
         "/dev/shm/settings/language.cfg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        removeAll(c.path);
        const QString file = c.through ? c.through : c.path;
        const QString fileFolder = QFileInfo(file).path();
        if (c.through) {
            ASSERT_TRUE(QDir().mkpath(fileFolder));
            removeAll(file);
            ASSERT_EQ(::symlink(c.through, c.path), 0);
        }
        const QStringList before = optEntries();
        int oldSeen = 0, freshSeen = 0;
        for (int at = 0;; ++at) {
            ASSERT_LT(at, 100000) << "the write never ends";
            // The old content; anything a write cut short left beside it stays.
            if (c.present)
                writeBytes(file, c.old);
            else
                removeAll(file);
            const bool finished = runKilledAtCall(c.write, at);
            if (c.through) {
                ASSERT_EQ(linkText(c.path), c.through) << "killed at system call " << at;
            }
            const bool there = exists(file);
            const QByteArray now = readBytes(file);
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
        if (c.through) {
            EXPECT_EQ(entries(fileFolder), QStringList(QFileInfo(file).fileName()));
            removeAll(c.path);
        }
    }
}

TEST(SettingsWrite, ASettingBehindASymbolicLinkIsWrittenWhereTheLinkLeads)
{
    // "%1" stands for the setting's file name. /dev/shm is a file system of
    // its own, as another partition would be.
    // What is made where the path leads: nothing, a file holding the old
    // content with permissions 0604 (of root, or of another user), a
    // character device 1,3 (as /dev/null), a FIFO or a socket.
    enum class End { nothing, file, othersFile, device, fifo, socket };
    struct Layout {
        const char *name;
        QStringList folders;                             // made first, empty
        std::vector<std::pair<QString, QString>> links;  // each link and what it holds, made in turn
        QString end;  // where the path leads; empty when nowhere a write could land
        End kind;
        bool written() const
        {
            return !end.isEmpty() && (kind == End::nothing || kind == End::file || kind == End::othersFile);
        }
    };
    // The owner and group of the other user's file.
    const uid_t otherUser = 4321;
    const gid_t otherGroup = 8765;
    const Layout layouts[] = {
        {"plain file", {}, {}, "/opt/%1", End::file},
        {"link to a file on another file system", {"/dev/shm/keep"}, {{"/opt/%1", "/dev/shm/keep/%1"}},
         "/dev/shm/keep/%1", End::file},
        // Read from the link's folder, not from the writer's working folder.
        {"relative link", {"/tmp/keep"}, {{"/opt/%1", "../tmp/keep/%1"}}, "/tmp/keep/%1", End::file},
        // The second link read from its own folder, not from the first one's.
        {"chain of two links", {"/tmp/links", "/tmp/keep"},
         {{"/opt/%1", "/tmp/links/%1"}, {"/tmp/links/%1", "../keep/%1"}}, "/tmp/keep/%1", End::file},
        // A plain write creates the file the link names.
        {"dangling link", {"/dev/shm/keep"}, {{"/opt/%1", "/dev/shm/keep/%1"}}, "/dev/shm/keep/%1", End::nothing},
        {"link to a folder", {"/dev/shm/keep"}, {{"/opt/%1", "/dev/shm/keep"}}, QString(), End::nothing},
        {"link loop", {}, {{"/opt/%1", "/opt/%1.again"}, {"/opt/%1.again", "%1"}}, QString(), End::nothing},
        // Only a regular file is written; anything else stays as it is.
        {"link to a character device", {"/dev/shm/keep"}, {{"/opt/%1", "/dev/shm/keep/%1"}}, "/dev/shm/keep/%1",
         End::device},
        {"link to a FIFO", {"/dev/shm/keep"}, {{"/opt/%1", "/dev/shm/keep/%1"}}, "/dev/shm/keep/%1", End::fifo},
        {"link to a socket", {"/dev/shm/keep"}, {{"/opt/%1", "/dev/shm/keep/%1"}}, "/dev/shm/keep/%1", End::socket},
        // The new file keeps the owner and group, as well as the permissions.
        {"link to a file of another user", {"/dev/shm/keep"}, {{"/opt/%1", "/dev/shm/keep/%1"}}, "/dev/shm/keep/%1",
         End::othersFile},
        // The same at the setting's own path, no link.
        {"character device", {}, {}, "/opt/%1", End::device},
        {"FIFO", {}, {}, "/opt/%1", End::fifo},
        {"socket", {}, {}, "/opt/%1", End::socket},
        {"file of another user", {}, {}, "/opt/%1", End::othersFile},
    };

    languageClass language;
    unitClass unit;
    commonClass common;
    const struct {
        const char *name;
        QString fileName;
        QByteArray old;
        QByteArray fresh;
        std::function<void()> write;
    } settings[] = {
        {"language", "language.cfg", utf16le("de\n"), utf16le("en\n"),
         [&] {
             language.languageSelected = "de";
             language.setLanguageSelected("en");
         }},
        {"unit system", "unit.cfg", utf16le("US\n"), utf16le("SI\n"),
         [&] {
             unit.strUnitSystemSelected = "US";
             unit.writeUnitSelected("SI");
         }},
        {"desired flow rate", "targetRatio.txt", utf16le("650\n"), utf16le("725\n"),
         [&] { common.writePortataDesiderata(725); }},
        {"Qt version", "qtVersion.txt", utf16le("qt Version used: 4.8.5\n"),
         utf16le(QString("qt Version used: %1\n").arg(qVersion())), [&] { common.checkQtVersionFile(); }},
        // The writer itself, for what it reports.
        {"writeLine", "language.cfg", utf16le("de\n"), utf16le("sp\n"), {}},
    };

    for (const auto &l : layouts) {
        for (const auto &s : settings) {
            SCOPED_TRACE(std::string(l.name) + ", " + s.name);
            const QString end = named(l.end, s.fileName);
            const QString file = l.written() ? end : QString();  // the file a write lands in
            // The layout, on an /opt that holds none of it.
            for (const QString &folder : {QString("/dev/shm/keep"), QString("/tmp/keep"), QString("/tmp/links")})
                removeAll(folder);
            for (const QString &e : optEntries()) {
                if (e.startsWith(s.fileName))
                    removeAll("/opt/" + e);
            }
            for (const QString &folder : l.folders)
                ASSERT_TRUE(QDir().mkpath(folder));
            const bool present = l.kind == End::file || l.kind == End::othersFile;
            if (present) {
                writeBytes(end, s.old);
                ASSERT_EQ(::chmod(local(end).constData(), 0604), 0);
            }
            if (l.kind == End::othersFile && ::chown(local(end).constData(), otherUser, otherGroup) != 0) {
                // A user namespace maps no other user.
                std::cout << "skipped \"" << l.name << ", " << s.name
                          << "\": giving a file to another user needs root: " << std::strerror(errno) << "\n";
                continue;
            }
            if (l.kind == End::device && ::mknod(local(end).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                ASSERT_EQ(errno, EPERM) << std::strerror(errno);
                std::cout << "skipped \"" << l.name << ", " << s.name
                          << "\": making a character device (mknod) needs root\n";
                continue;
            }
            if (l.kind == End::fifo) {
                ASSERT_EQ(::mkfifo(local(end).constData(), 0640), 0) << std::strerror(errno);
            }
            if (l.kind == End::socket) {
                ASSERT_TRUE(makeSocket(end)) << std::strerror(errno);
            }
            for (const auto &link : l.links)
                ASSERT_EQ(::symlink(local(named(link.second, s.fileName)).constData(),
                                    local(named(link.first, s.fileName)).constData()),
                          0);
            struct Folder {
                QString path;
                QStringList entries;
                std::string mode;
            };
            // The layout's folders, the folders they are in, and /opt.
            QStringList folders = l.folders;
            for (const QString &folder : l.folders)
                folders << QFileInfo(folder).path();
            folders << "/opt";
            folders.removeDuplicates();
            std::vector<Folder> watched;
            for (const QString &folder : folders)
                watched.push_back({folder, entries(folder), modeOf(folder)});

            const std::string endBefore = identity(end);
            const std::string ownerBefore = ownerOf(end);
            const int syncsBefore = syncCount();
            {
                // A writer at the FIFO: a setting read before it is written
                // (the Qt version) takes nothing from it, and the write
                // leaves it alone all the same.
                FifoFeeder feeder(l.kind == End::fifo ? end : QString(), s.old);
                if (s.write) {
                    s.write();
                } else {
                    EXPECT_EQ(optfile::writeLine("/opt/" + s.fileName, "sp"), !file.isEmpty());
                }
            }

            // Every link stays as it was.
            for (const auto &link : l.links)
                EXPECT_EQ(linkText(named(link.first, s.fileName)), named(link.second, s.fileName).toStdString());
            if (!file.isEmpty()) {
                EXPECT_EQ(readBytes(file), s.fresh);
                EXPECT_EQ(modeOf(file), octal(S_IFREG | (present ? mode_t(0604) : createdMode())));
                if (present) {
                    EXPECT_EQ(ownerOf(file), ownerBefore);
                }
            } else if (!end.isEmpty()) {
                // The same node, of its kind, as it was; no sync() for a
                // write that failed.
                EXPECT_EQ(identity(end), endBefore);
                EXPECT_EQ(syncCount(), syncsBefore);
            }
            // Nothing else comes or goes: no temporary file left anywhere, a
            // folder a link leads to as it was.
            for (const Folder &folder : watched) {
                QStringList after = folder.entries;
                if (!file.isEmpty() && QFileInfo(file).path() == folder.path && !present)
                    after << QFileInfo(file).fileName();
                after.sort();
                EXPECT_EQ(entries(folder.path).join(' ').toStdString(), after.join(' ').toStdString())
                    << folder.path.toStdString();
                EXPECT_EQ(modeOf(folder.path), folder.mode) << folder.path.toStdString();
            }
        }
    }
}

// Something else takes the place of the file while the new content is
// written beside it: it stays there as it is, and the write fails.
TEST(SettingsWrite, WhatTakesTheFilesPlaceWhileTheNewContentIsWrittenStays)
{
    const QString path = "/opt/language.cfg";
    const struct {
        const char *name;
        bool present;  // the file holds the old content before the write
    } cases[] = {
        {"a FIFO in the file's place", true},
        {"a FIFO where there was nothing", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        removeAll(path);
        if (c.present)
            writeBytes(path, utf16le("de\n"));
        QStringList after = optEntries();
        if (!c.present)
            after << "language.cfg";
        after.sort();
        std::string placed;
        bool reached = false;
        const bool written = runWithAtFirstFsync([&] { return optfile::writeLine(path, "en"); },
                                                 [&] {
                                                     removeAll(path);
                                                     ASSERT_EQ(::mkfifo(local(path).constData(), 0640), 0);
                                                     placed = identity(path);
                                                 },
                                                 &reached);
        ASSERT_TRUE(reached) << "the write made no fsync()";
        EXPECT_FALSE(written);
        EXPECT_EQ(identity(path), placed);
        // Nothing left beside it.
        EXPECT_EQ(optEntries(), after);
        removeAll(path);
    }
}
