#include "optfile.h"

#include <QFile>
#include <QTextStream>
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

bool writeLine(const QString &path, const QString &line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    {
        QTextStream out(&file);
        setUtf16(out);
        out << line << '\n';
        out.flush();
    }
    file.close();
    sync();
    return true;
}

}  // namespace optfile
