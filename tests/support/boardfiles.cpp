/*
 * Lays files on the board, reads them back and tells whether they were touched. Text passes
 * through the UTF-16 encoders to writeBytes and comes back through readBytes. A missing file reads
 * as an empty or zero value, while a failed write fails the running test.
 */
#include "boardfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextStream>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace boardfiles {

QByteArray utf16le(const QString &text, bool bom)
{
    QByteArray out;
    if (bom)
        out.append("\xff\xfe", 2);
    // Each QChar is one 16-bit unit: U+20AC goes out as AC 20, and a character beyond U+FFFF as
    // its two surrogates.
    for (QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xff));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

QByteArray utf16be(const QString &text, bool bom)
{
    QByteArray out;
    if (bom)
        out.append("\xfe\xff", 2);
    for (QChar c : text) {
        out.append(static_cast<char>(c.unicode() >> 8));
        out.append(static_cast<char>(c.unicode() & 0xff));
    }
    return out;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed assertion returns from this function only; the caller goes on, with the test
    // already marked failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeText(const QString &path, const QString &text) { writeBytes(path, utf16le(text)); }

QString readText(const QString &path) { return QTextCodec::codecForName("UTF-16LE")->toUnicode(readBytes(path)); }

void writeSetting(const QString &path, const QString &line) { writeText(path, line + "\n"); }

void setLanguage(const QString &code) { writeSetting("/opt/language.cfg", code); }

void setUnits(const QString &system) { writeSetting("/opt/unit.cfg", system); }

bool exists(const QString &path) { return QFileInfo::exists(path); }

void removeAll(const QString &path)
{
    QFileInfo info(path);
    // isDir() follows links, so a link to a folder must be ruled out: the link itself goes and its
    // target keeps its content.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QStringList entries(const QString &folder)
{
    // System brings in sockets, FIFOs and dangling links, which clearOpt would otherwise leave
    // behind.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void clearOpt()
{
    for (const QString &e : entries("/opt"))
        removeAll("/opt/" + e);
}

int syncCount()
{
    const char *board = std::getenv("SIMBOARD_DIR");
    QFile log(QString(board) + "/board.log");
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromUtf8(log.readAll()).count("core: sync\n");
}

Stamp stamp(const QString &path)
{
    struct stat st {};
    Stamp s;
    // When stat fails the stamp stays all zero, so two stamps of a missing file are equal.
    if (::stat(path.toLocal8Bit().constData(), &st) == 0) {
        s.inode = st.st_ino;
        s.mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        s.ctimeNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    }
    return s;
}

Stamp backdate(const QString &path)
{
    const struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0);
    // Stamped last, because setting the times itself moves the change time.
    return stamp(path);
}

bool makeSocket(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Leaves room for the final zero byte, which the zeroed address supplies: with a 108-byte
    // sun_path, 107 bytes fit.
    if (name.size() >= static_cast<int>(sizeof address.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    // close may overwrite the errno that the caller reads after a failed bind.
    const int error = errno;
    ::close(fd);
    errno = error;
    return bound;
}

}  // namespace boardfiles
