// Files of the operator application as the Qt tests that run on the
// simulated board lay them and read them back: /opt is the board's own
// folder. The terminal keeps its settings, tables and notes as UTF-16
// little-endian text without a byte-order mark.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/stat.h>

namespace boardfiles {

// Text as it lies in a file: UTF-16 little- or big-endian, with or without
// a byte-order mark.
QByteArray utf16le(const QString &text, bool bom = false);
QByteArray utf16be(const QString &text, bool bom = true);

void writeBytes(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);

// A settings, table or note file as the terminal keeps it (UTF-16LE, no
// mark).
void writeText(const QString &path, const QString &text);
// Its text, decoded as UTF-16LE; empty when missing.
QString readText(const QString &path);
// A settings file of one line: the line and a line feed.
void writeSetting(const QString &path, const QString &line);
// "/opt/language.cfg" and "/opt/unit.cfg".
void setLanguage(const QString &code);
void setUnits(const QString &system);
bool exists(const QString &path);
// Every entry of a folder, hidden ones too, sorted by name.
QStringList entries(const QString &folder);
// Leaves a socket's file at the path (a socket bound there, then closed);
// false, with errno set, when it cannot.
bool makeSocket(const QString &path);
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

}  // namespace boardfiles
