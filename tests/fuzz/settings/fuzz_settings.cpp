// The two settings files, "/opt/language.cfg" and "/opt/unit.cfg": the
// file's bytes handed to their readers, optfile::readFirstLine (the
// language setting is the first line as it stands) and
// unitClass::readUnitSelected.
//
// Invariants: the setting is the first line of the decoded text without its
// line end; the unit system is "US" exactly when that line is "US", else
// "SI", with the matching code; every unit label index 0 to 7 has a label.
#include "optfile.h"
#include "unit.h"

#include "fuzz_check.h"

#include <QBuffer>
#include <QByteArray>
#include <QTextStream>

namespace {

unitClass *unit = nullptr;

QString firstLineOf(const QByteArray &content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QTextStream in(&buffer);
    optfile::setUtf16(in);
    QString line = in.readAll().section(QLatin1Char('\n'), 0, 0);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    unit = new unitClass;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString expected = firstLineOf(content);

    QBuffer language;
    language.setData(content);
    language.open(QIODevice::ReadOnly);
    const QString code = optfile::readFirstLine(language);
    FUZZ_CHECK(!code.isNull());
    FUZZ_CHECK(code == expected);

    QBuffer units;
    units.setData(content);
    units.open(QIODevice::ReadOnly);
    unit->readUnitSelected(units);
    const bool us = expected == QLatin1String("US");
    FUZZ_CHECK(unit->getStrUnitSystemSelected() == QLatin1String(us ? "US" : "SI"));
    FUZZ_CHECK(unit->getCodeUnitSystemSelected() == (us ? unitClass::unitUS : unitClass::unitSI));
    for (int index = 0; index < 8; ++index)
        FUZZ_CHECK(!unit->getStringUnitSystemSelected(index).isEmpty());
    FUZZ_CHECK(unit->getStringUnitSystemSelected(8).isEmpty());
    return 0;
}
