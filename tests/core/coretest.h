// Helpers of the core tests. The tests run on the simulated board: /opt is
// the board's own folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

namespace coretest {

// Text as it lies in a file: UTF-16 little- or big-endian, with or without
// a byte-order mark.
QByteArray utf16le(const QString &text, bool bom = false);
QByteArray utf16be(const QString &text, bool bom = true);

void writeBytes(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);
bool exists(const QString &path);
void removeAll(const QString &path);
// Empties /opt (the board's).
void clearOpt();

// Times a file was flushed to storage: the "core: sync" lines of the
// board's log.
int syncCount();

// A file's identity and times: equal before and after means untouched.
struct Stamp {
    ino_t inode = 0;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    bool operator==(const Stamp &o) const
    {
        return inode == o.inode && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
    }
};
// Backdates the file's modification time, then returns its stamp.
Stamp backdate(const QString &path);
Stamp stamp(const QString &path);

}  // namespace coretest
