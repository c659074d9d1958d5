// Small UTF-16 text files under /opt: settings, tables and notes.
//
// Every file goes through a text stream with the "UTF-16" codec: written
// in the machine's byte order without a byte-order mark, read with or
// without one (a mark selects the byte order; without one the text is
// taken in the machine's order, little-endian on the terminal). A settings
// write replaces the file whole, so that a write cut short (the process
// ended, the power lost) leaves the old content or the new one, never an
// empty or partial file, then calls sync(); a file that cannot be written
// is passed over silently and keeps its old content.
//
// Files are opened in binary mode: the device's text mode drops every
// carriage-return byte, which would tear UTF-16 characters apart; the
// stream itself drops the carriage return of a CR LF line end.
//
// A read never waits for a writer: only a regular file is read. A FIFO (or a
// link to one) or a device at a file's path reads as an empty file, as a
// link to /dev/null always did.
#ifndef OPTFILE_H
#define OPTFILE_H

#include <QString>
#include <memory>

class QFile;
class QIODevice;
class QTextStream;

namespace optfile {

// Puts the "UTF-16" codec on a stream over an opened file.
void setUtf16(QTextStream &stream);

// Opens a file for reading, in binary mode, without waiting for anything:
// a regular file is read as it is; a FIFO, a character or a block device
// gives an empty device and is not read at all (a FIFO with no writer, or
// one whose writer writes nothing, would keep the reader waiting for
// ever). Null when the path cannot be opened (missing, not readable, a
// folder, a socket).
std::unique_ptr<QIODevice> openForReading(const QString &path);

// The first line of a file (empty for an empty file); false when the file
// cannot be opened for reading.
bool readFirstLine(const QString &path, QString *line);
// The first line of an opened file or other device (empty when it has none).
QString readFirstLine(QIODevice &device);

// The whole text of a file, line breaks included; false when the file
// cannot be opened for reading.
bool readAll(const QString &path, QString *text);

// Replaces the file with the line and a line feed: written to a temporary
// file in the same folder ("<path>.tmp"), flushed to storage, renamed over
// the file, the folder flushed, then sync(). The file keeps its owner,
// group and permissions. Where the path is a symbolic link (or a chain of
// them), the file written is the one a plain open() would write, the
// link's target, replaced in its own folder the same way; the link stays.
// Only a regular file is replaced, or one created where nothing is: a
// device, a FIFO, a socket or a folder at the end of the path is left as it
// is. False (and no sync(), the file as it was) when any step fails, among
// them such an end, a link loop, a file whose owner or group the new one
// cannot take, or a file that something else took the place of meanwhile.
bool writeLine(const QString &path, const QString &line);

}  // namespace optfile

#endif  // OPTFILE_H
