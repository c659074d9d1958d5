#include "optfile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace optfile {

void setUtf16(QTextStream &stream)
{
    stream.setCodec("UTF-16");
    stream.setGenerateByteOrderMark(false);
}

std::unique_ptr<QIODevice> openForReading(const QString &path)
{
    // O_NONBLOCK: the open of a FIFO does not wait for a writer. O_NOCTTY:
    // a terminal device never becomes the process's controlling terminal.
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        // Whatever a FIFO or a device would give (nothing yet, or without
        // end) is not taken: it reads as an empty file.
        ::close(fd);
        std::unique_ptr<QBuffer> empty(new QBuffer);
        empty->open(QIODevice::ReadOnly);
        return empty;
    }
    // A regular file is read as any file is, in blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The file closes the descriptor when it is closed or goes.
    std::unique_ptr<QFile> file(new QFile);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

bool readFirstLine(const QString &path, QString *line)
{
    const std::unique_ptr<QIODevice> file = openForReading(path);
    if (!file)
        return false;
    *line = readFirstLine(*file);
    return true;
}

QString readFirstLine(QIODevice &device)
{
    QTextStream in(&device);
    setUtf16(in);
    QString line = in.readLine();
    if (line.isNull())
        line = QString("");
    return line;
}

bool readAll(const QString &path, QString *text)
{
    const std::unique_ptr<QIODevice> file = openForReading(path);
    if (!file)
        return false;
    QTextStream in(file.get());
    setUtf16(in);
    *text = in.readAll();
    return true;
}

namespace {

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Flushes a folder's entries (a rename in it) to storage; best effort.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The folder part of a path as the system reads it: "." for a bare name.
QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    if (slash == 0)
        return QByteArray("/");
    return path.left(slash);
}

// The file that an open() of the path for writing would write: the path's
// own last part followed through symbolic links, each relative link read
// from the link's folder (joined as it stands, never shortened by hand, so
// that ".." counts from where the folder really is). A link with nothing at
// its end gives that end, which a write creates as open(O_CREAT) would.
// False for a loop or a chain longer than the system itself follows, or
// a path that cannot be looked at.
bool resolveWritten(QByteArray path, QByteArray *resolved)
{
    // The system's own limit on the links of one path.
    const int maxLinks = 40;
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            break;
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (links == maxLinks) {
            errno = ELOOP;
            return false;
        }
        QByteArray target(static_cast<int>(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
        ssize_t n;
        // A link retargeted while read may have grown: read again, larger.
        while ((n = ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()))) >= target.size())
            target.resize(target.size() * 2);
        if (n <= 0)
            return false;
        target.truncate(static_cast<int>(n));
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    *resolved = path;
    return true;
}

// What is at the end of a path, the path's last part not followed: true
// for a regular file (*st its status, *existed true) or for nothing there
// (*existed false). A setting is written only into a regular file: a
// device, a FIFO or a socket there (a link to /dev/null, say) is left as it
// is, and so is a folder or a link.
bool regularOrNothing(const QByteArray &path, struct stat *st, bool *existed)
{
    if (::lstat(path.constData(), st) != 0) {
        *existed = false;
        return errno == ENOENT;
    }
    *existed = true;
    if (S_ISREG(st->st_mode))
        return true;
    errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    return false;
}

// True when the end of the path is still what regularOrNothing() found
// there: the same regular file (device and inode), or still nothing.
bool unchanged(const QByteArray &path, bool existed, const struct stat &was)
{
    struct stat now;
    if (::lstat(path.constData(), &now) != 0)
        return !existed && errno == ENOENT;
    if (existed && S_ISREG(now.st_mode) && now.st_dev == was.st_dev && now.st_ino == was.st_ino)
        return true;
    errno = EAGAIN;
    return false;
}

// Gives the new file (fd) the owner, group and permissions of the one it
// replaces. False when it cannot: the file is then not replaced, rather
// than taken from its owner (who may no longer write it, nor read it when
// only its owner may).
bool keepOwnerAndMode(int fd, const struct stat &was)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return false;
    // Only when they differ: a file system that keeps no owners of its own
    // (FAT) refuses any change.
    if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) && ::fchown(fd, was.st_uid, was.st_gid) != 0)
        return false;
    // After the owner: a change of owner clears the set-user-ID and
    // set-group-ID bits.
    return ::fchmod(fd, was.st_mode & 07777) == 0;
}

}  // namespace

bool writeLine(const QString &path, const QString &line)
{
    // The bytes exactly as a "UTF-16" text stream writes them to the file.
    QByteArray bytes;
    {
        QTextStream out(&bytes, QIODevice::WriteOnly);
        setUtf16(out);
        out << line << '\n';
        out.flush();
    }

    // A setting kept elsewhere through a symbolic link is written there, and
    // the link stays: the new file takes the place of the link's target,
    // written beside it, in its folder and on its storage.
    QByteArray target;
    if (!resolveWritten(QFile::encodeName(path), &target))
        return false;
    struct stat old;
    bool existed = false;
    if (!regularOrNothing(target, &old, &existed))
        return false;
    const QByteArray temporary = target + ".tmp";
    // A temporary file left by a write cut short goes first.
    ::unlink(temporary.constData());
    // O_EXCL: a new regular file of our own, never something already there.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool written = (!existed || keepOwnerAndMode(fd, old)) && writeAll(fd, bytes.constData(), bytes.size()) &&
                   ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    // Checked again just before the rename: what took the file's place while
    // the new one was written (a FIFO, another file) is not replaced.
    if (!written || !unchanged(target, existed, old) || std::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolder(folderOf(target));
    sync();
    return true;
}

}  // namespace optfile
