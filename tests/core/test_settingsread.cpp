// Reads of the settings, tables and notes under /opt never wait. A FIFO at a
// file's path (or a link to one) that nothing writes to, or whose writer
// writes nothing, would keep a plain read waiting for ever, and with it the
// application's start or the page being opened: such a file reads as an
// empty one, as a link to /dev/null does, and the reader goes on with what
// it makes of an empty file. A socket cannot be opened: the reader takes
// its fallback for a missing file. Whatever is at the path stays as it was.
// Each read runs in a child process: an open of a FIFO that would wait for
// a writer fails the read as it is entered, so that a read that waits never
// holds the test.
#include "boardfiles.h"
#include "calibrationTabs.h"
#include "common.h"
#include "language.h"
#include "nodes.h"
#include "syscalltrace.h"
#include "unit.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace boardfiles;

namespace {

// The bound on a read that waits on something other than the open of a
// FIFO without a writer (which readInChild sees at once): a read of a FIFO
// whose writer writes nothing, say. A correct read ends long before it.
int limitMs()
{
    const char *limit = std::getenv("SIMBOARD_WAIT_LIMIT_MS");
    const int ms = limit != nullptr ? std::atoi(limit) : 0;
    return ms > 0 ? ms : 60000;
}

QByteArray local(const QString &path) { return QFile::encodeName(path); }

// The file an open() system call of a stopped child names, as the open
// would find it (a link at the end followed unless O_NOFOLLOW); false when
// there is none.
bool openedFile(const syscalltrace::Stop &stop, int dirfd, unsigned long long pathArg, int flags, struct stat *st)
{
    std::string path = syscalltrace::child_string(stop.pid, pathArg);
    if (path.empty())
        return false;
    if (path[0] != '/' && dirfd != AT_FDCWD)
        path = "/proc/" + std::to_string(stop.pid) + "/fd/" + std::to_string(dirfd) + "/" + path;
    return ((flags & O_NOFOLLOW) != 0 ? ::lstat(path.c_str(), st) : ::stat(path.c_str(), st)) == 0;
}

// Whether a stopped child is entering an open of the FIFO `fifo` that
// waits for the other end: for reading only, or for writing only, without
// O_NONBLOCK (POSIX: such an open of a FIFO blocks until the FIFO is opened
// for the other direction too).
bool opensToWait(const syscalltrace::Stop &stop, const struct stat &fifo)
{
    const auto &e = stop.info.entry;
    int dirfd = AT_FDCWD;
    unsigned long long pathArg;
    int flags;
    if (e.nr == SYS_openat) {
        dirfd = static_cast<int>(e.args[0]);
        pathArg = e.args[1];
        flags = static_cast<int>(e.args[2]);
#ifdef SYS_open
    } else if (e.nr == SYS_open) {
        pathArg = e.args[0];
        flags = static_cast<int>(e.args[1]);
#endif
    } else {
        return false;
    }
    if ((flags & (O_NONBLOCK | O_PATH)) != 0 || (flags & O_ACCMODE) == O_RDWR)
        return false;
    struct stat st;
    return openedFile(stop, dirfd, pathArg, flags, &st) && st.st_dev == fifo.st_dev && st.st_ino == fifo.st_ino;
}

// Runs the read in a child process and takes its result through a pipe.
// When `fifo` names a FIFO that nothing has open for writing, the child is
// followed system call by system call (where the system allows it): an
// open of it that would wait for a writer is not let run (the child is
// killed there), and *why says so.
// Any other wait is bounded by limitMs(): the child is then killed,
// *why says so too, and *outOfTime is set.
bool readInChild(const std::function<QString()> &read, const QString &fifo, QString *result, std::string *why,
                 bool *outOfTime)
{
    *outOfTime = false;
    struct stat fifoSt;
    const bool watched = !fifo.isEmpty();
    if (watched && (::stat(local(fifo).constData(), &fifoSt) != 0 || !S_ISFIFO(fifoSt.st_mode))) {
        *why = "no FIFO at " + fifo.toStdString();
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    // The read's own process writes its result and ends; with a FIFO to
    // watch, it is the traced child of a tracing one, whose exit status
    // says how the read ended.
    enum : int { readEnded = 0, waitedForWriter = 3, notFollowed = 4, readFailed = 5 };
    const auto body = [&] {
        const QByteArray out = read().toUtf8();
        const char *p = out.constData();
        qint64 left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, static_cast<size_t>(left));
            if (n <= 0)
                return 1;
            p += n;
            left -= n;
        }
        return 0;
    };
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        *why = std::string("no child: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // Nothing of the read outlives the test.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            _exit(readFailed);
        if (!watched)
            _exit(body());
        bool waited = false;
        const syscalltrace::Outcome o = syscalltrace::run(body, [&](const syscalltrace::Stop &stop) {
            if (stop.info.op == PTRACE_SYSCALL_INFO_ENTRY && opensToWait(stop, fifoSt)) {
                waited = true;
                return syscalltrace::Then::kill;
            }
            return syscalltrace::Then::go_on;
        });
        if (waited)
            _exit(waitedForWriter);
        if (o.untraceable) {
            // The child ended before the read. Where no system call can be
            // followed (under qemu-user), the read has the time bound alone.
            std::fprintf(stderr, "%s: the read is bounded by time alone\n", o.error.c_str());
            _exit(body() == 0 ? readEnded : readFailed);
        }
        if (!o.error.empty() || !o.ended) {
            std::fprintf(stderr, "the reading child could not be followed: %s\n", o.error.c_str());
            _exit(notFollowed);
        }
        _exit(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0 ? readEnded : readFailed);
    }
    ::close(fds[1]);
    // The result is whole when the child's end of the pipe closes.
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs());
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<int>(n));
        else if (n == 0 || errno != EINTR)
            ended = true;
    }
    ::close(fds[0]);
    // (A traced child ends with its tracer.)
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
        *why = "the read had not ended after " + std::to_string(limitMs()) + " ms";
        *outOfTime = true;
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == waitedForWriter) {
        *why = "the read opens the FIFO to wait for a writer";
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == notFollowed) {
        *why = "the reading child could not be followed";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != readEnded) {
        *why = "the reading child ended with status " + std::to_string(status);
        return false;
    }
    *result = QString::fromUtf8(got);
    return true;
}

// What a path itself is (see nodes::identity).
std::string identity(const QString &path) { return nodes::identity(local(path).toStdString()); }

QString nozzleTable(const tsNozzleTable &t)
{
    QStringList v{QString::number(t.rangeMin), QString::number(t.rangeMax)};
    for (const tsNozzleRow &r : t.row)
        v << QString::number(r.portataMin) << QString::number(r.portataMax) << QString::number(r.diametro);
    return v.join(' ');
}

QString calcSet(const tsCalcSet &s)
{
    QStringList v{QString::number(s.factor)};
    for (int k = 0; k < calibrationTabClass::numDepths; ++k)
        v << QString::number(s.coef[k]) << s.labelProfondita[k];
    return v.join(' ');
}

// Tables filled before the read, which a file read as empty (or one that
// cannot be opened) leaves as they are.
void fill(calibrationTabClass &tabs)
{
    int v = 1;
    for (tsNozzleTable &t : tabs.nozzleTable) {
        t.rangeMin = v++;
        t.rangeMax = v++;
        for (tsNozzleRow &r : t.row)
            r = tsNozzleRow{v++, v++, v++};
    }
    for (tsCalcSet &s : tabs.calcSet) {
        s.factor = static_cast<uint32_t>(v++);
        for (int k = 0; k < calibrationTabClass::numDepths; ++k) {
            s.coef[k] = v++;
            s.labelProfondita[k] = QString("d%1").arg(v++);
        }
    }
}

}  // namespace

TEST(SettingsRead, AFifoOrADeviceReadsAsAnEmptyFileAtOnceAndStaysAsItWas)
{
    // Built before any file is laid; its constructor reads none.
    commonClass common;
    calibrationTabClass filled;
    fill(filled);
    const QString nozzleA = nozzleTable(filled.nozzleTable[0]);
    const QString nozzleB = nozzleTable(filled.nozzleTable[1]);
    const QString nozzleC = nozzleTable(filled.nozzleTable[2]);
    const QString calcSi = calcSet(filled.calcSet[0]);
    const QString calcUs = calcSet(filled.calcSet[1]);

    // Each file the application reads, with what its reader makes of an
    // empty file and of one that cannot be opened.
    const struct Reader {
        const char *file;
        QString empty;
        QString unopened;
        std::function<QString()> read;
    } readers[] = {
        // The constructor reads the setting too.
        {"language.cfg", "", "it", [] { return languageClass().getLanguageSelected(); }},
        {"unit.cfg", "SI 0", "SI 0",
         [] {
             unitClass unit;
             unit.readUnitSelected();
             return unit.getStrUnitSystemSelected() + " " + QString::number(unit.getCodeUnitSystemSelected());
         }},
        {"language.csv", "1, 0 rows", "0, 0 rows",
         [] {
             languageClass language;
             const int read = language.readLanguageFile();
             return QString("%1, %2 rows").arg(read).arg(language.languageColumn[0].size());
         }},
        {"startWarm.en", "", "", [] { return languageClass().getNote("en", languageClass::noteStartWarm); }},
        {"startCal.de", "", "", [] { return languageClass().getNote("de", languageClass::noteStartCal); }},
        {"disclaimer.it", "", "", [] { return languageClass().getNote("it", languageClass::noteDisclaimer); }},
        {"fsVer.txt", "", "", [&] { return common.readFsVersion(); }},
        {"targetRatio.txt", "0", "0", [&] { return QString::number(common.readPortataDesiderata()); }},
        // Neither is rewritten: the file stays as it is.
        {"qtVersion.txt", "", "",
         [&] {
             common.checkQtVersionFile();
             return QString();
         }},
        {"1.csv", nozzleA, nozzleA,
         [&] {
             filled.readCalibrationTabs();
             return nozzleTable(filled.nozzleTable[0]);
         }},
        {"2.csv", nozzleB, nozzleB,
         [&] {
             filled.readCalibrationTabs();
             return nozzleTable(filled.nozzleTable[1]);
         }},
        {"3.csv", nozzleC, nozzleC,
         [&] {
             filled.readCalibrationTabs();
             return nozzleTable(filled.nozzleTable[2]);
         }},
        {"calc_si.csv", calcSi, calcSi,
         [&] {
             filled.readCalcFile();
             return calcSet(filled.calcSet[0]);
         }},
        {"calc_us.csv", calcUs, calcUs,
         [&] {
             filled.readCalcFile();
             return calcSet(filled.calcSet[1]);
         }},
    };

    // What is at the file's path. /dev/shm stands for another partition.
    enum class Node { fifo, linkToFifo, fifoWithSilentWriter, linkToDevNull, linkToDevZero, socket };
    const struct {
        const char *name;
        Node node;
        bool opens;  // the path can be opened: read as an empty file
    } layouts[] = {
        {"a FIFO that nothing writes to", Node::fifo, true},
        {"a link to a FIFO that nothing writes to", Node::linkToFifo, true},
        {"a FIFO whose writer writes nothing", Node::fifoWithSilentWriter, true},
        {"a link to /dev/null", Node::linkToDevNull, true},
        // A device that never ends.
        {"a link to /dev/zero", Node::linkToDevZero, true},
        {"a socket", Node::socket, false},
    };

    for (const auto &l : layouts) {
        for (const Reader &r : readers) {
            SCOPED_TRACE(std::string(r.file) + " at " + l.name);
            clearOpt();
            removeAll("/dev/shm/keep");
            ASSERT_TRUE(QDir().mkpath("/dev/shm/keep"));
            const QString path = QString("/opt/") + r.file;
            const QString fifo = l.node == Node::linkToFifo ? QString("/dev/shm/keep/") + r.file : path;
            int writer = -1;
            switch (l.node) {
            case Node::fifo:
            case Node::linkToFifo:
            case Node::fifoWithSilentWriter:
                ASSERT_EQ(::mkfifo(local(fifo).constData(), 0640), 0) << std::strerror(errno);
                if (fifo != path) {
                    ASSERT_EQ(::symlink(local(fifo).constData(), local(path).constData()), 0);
                }
                // Open for reading and writing: a writer that never writes,
                // without waiting for a reader.
                if (l.node == Node::fifoWithSilentWriter) {
                    writer = ::open(local(fifo).constData(), O_RDWR | O_CLOEXEC);
                    ASSERT_GE(writer, 0) << std::strerror(errno);
                }
                break;
            case Node::linkToDevNull:
                ASSERT_EQ(::symlink("/dev/null", local(path).constData()), 0);
                break;
            case Node::linkToDevZero:
                ASSERT_EQ(::symlink("/dev/zero", local(path).constData()), 0);
                break;
            case Node::socket:
                ASSERT_TRUE(makeSocket(path)) << std::strerror(errno);
                break;
            }
            const std::string before = identity(path);
            const std::string endBefore = identity(fifo);
            const QStringList optBefore = entries("/opt");

            QString result;
            std::string why;
            bool outOfTime = false;
            // The open of a FIFO that nothing has open for writing is watched.
            const QString watched = l.node == Node::fifo || l.node == Node::linkToFifo ? fifo : QString();
            const bool ended = readInChild(r.read, watched, &result, &why, &outOfTime);
            if (writer >= 0)
                ::close(writer);
            // One read out of time is enough: the others would each take as long.
            ASSERT_FALSE(outOfTime) << why;
            EXPECT_TRUE(ended) << why;
            if (ended) {
                EXPECT_EQ(result.toStdString(), (l.opens ? r.empty : r.unopened).toStdString());
            }
            EXPECT_EQ(identity(path), before);
            EXPECT_EQ(identity(fifo), endBefore);
            EXPECT_EQ(entries("/opt"), optBefore);
        }
    }
    removeAll("/dev/shm/keep");
}
