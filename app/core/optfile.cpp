#include "optfile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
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

bool readFirstLine(const QString &path, QString *line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *line = readFirstLine(file);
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream in(&file);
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

    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".tmp";
    // A temporary file left by a write cut short goes first.
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The file keeps the permissions it had.
    struct stat old;
    if (::stat(target.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    const bool written = writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || std::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    sync();
    return true;
}

}  // namespace optfile
