#include "language.h"

#include "optfile.h"

#include <QFile>
#include <QTextStream>
#include <QtGlobal>
#include <memory>

namespace {

const char kTablePath[] = "/opt/language.csv";
const char kSelectedPath[] = "/opt/language.cfg";

// One field of the table: one leading and one trailing double quote go,
// then every remaining pair of adjacent double quotes goes entirely.
QString cleanField(QString field)
{
    if (field.startsWith('"'))
        field.remove(0, 1);
    if (field.endsWith('"'))
        field.chop(1);
    field.remove(QStringLiteral("\"\""));
    return field;
}

}  // namespace

languageClass::languageClass() : languageSelected("")
{
    getLanguageSelected();
}

languageClass::~languageClass() = default;

int languageClass::readLanguageFile()
{
    for (auto &column : languageColumn)
        column.clear();

    const std::unique_ptr<QIODevice> file = optfile::openForReading(kTablePath);
    if (!file)
        return 0;
    readLanguageTable(*file);
    file->close();
    return 1;
}

void languageClass::readLanguageTable(QIODevice &file)
{
    for (auto &column : languageColumn)
        column.clear();

    QTextStream in(&file);
    optfile::setUtf16(in);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(';');
        // Every line is one row in all six columns: a line with fewer
        // fields (an empty line included) gives empty texts for the
        // missing languages, so no later row moves to another id.
        for (int k = 0; k < numLanguages; ++k)
            languageColumn[k].append(k < fields.size() ? cleanField(fields.at(k)) : QString(""));
    }
}

QString languageClass::getString(QString lang, int id)
{
    const QStringList *chosen = &languageColumn[0];
    for (const auto &column : languageColumn) {
        if (!column.isEmpty() && column.first() == lang) {
            chosen = &column;
            break;
        }
    }
    if (id < 0 || id >= chosen->size())
        return QString("");
    return chosen->at(id);
}

QString languageClass::getLanguageSelected()
{
    QString line;
    if (optfile::readFirstLine(kSelectedPath, &line))
        languageSelected = line;
    else
        languageSelected = QStringLiteral("it");
    return languageSelected;
}

void languageClass::setLanguageSelected(QString code)
{
    if (code == languageSelected)
        return;
    languageSelected = code;
    optfile::writeLine(kSelectedPath, code);
}

QString languageClass::getNote(QString lang, int kind)
{
    static const char *const prefixes[] = {"/opt/startWarm.", "/opt/startCal.", "/opt/disclaimer."};
    if (kind >= noteStartWarm && kind <= noteDisclaimer) {
        if (lang.isEmpty())
            return QString("");
        QString text;
        if (!optfile::readAll(QString(prefixes[kind]) + lang, &text))
            return QString("");
        return text;
    }
    if (kind == noteLicence) {
        QFile file(":/media/LICENSE.txt");
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString("");
        QTextStream in(&file);
        QString text = in.readAll();
        text.replace(QStringLiteral("******"), QString(qVersion()));
        return text;
    }
    return QString("");
}
