// The text table "/opt/language.csv": the file's bytes handed to
// languageClass::readLanguageTable, the reader readLanguageFile uses.
//
// Invariants: every line of the file is one row in all six columns, so no
// text id is ever shifted to another line; a text holds no line end and no
// separator; getString gives the text of the column a code heads (column 0
// for an unknown code) and the empty text outside the table.
#include "language.h"
#include "optfile.h"

#include "fuzz_check.h"

#include <QBuffer>
#include <QByteArray>
#include <QTextStream>

namespace {

languageClass *table = nullptr;

// The number of lines a text stream reads from the content: what its
// decoded text holds, counted at its line feeds.
int linesOf(const QByteArray &content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QTextStream in(&buffer);
    optfile::setUtf16(in);
    const QString text = in.readAll();
    if (text.isEmpty())
        return 0;
    return text.count(QLatin1Char('\n')) + (text.endsWith(QLatin1Char('\n')) ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    table = new languageClass;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QBuffer file;
    file.setData(content);
    file.open(QIODevice::ReadOnly);
    table->readLanguageTable(file);

    const int rows = table->languageColumn[0].size();
    const int lines = linesOf(content);
    // Bytes that decode to no text at all (a lone byte, a byte-order mark
    // alone) read as one empty line.
    FUZZ_CHECK(rows == lines || (lines == 0 && rows == 1));
    for (const QStringList &column : table->languageColumn) {
        FUZZ_CHECK(column.size() == rows);
        for (const QString &text : column) {
            FUZZ_CHECK(!text.contains(QLatin1Char('\n')));
            FUZZ_CHECK(!text.contains(QLatin1Char(';')));
            FUZZ_CHECK(lines > 0 || text.isEmpty());
        }
    }
    for (int k = 0; k < languageClass::numLanguages; ++k) {
        if (rows == 0)
            break;
        const QString code = table->languageColumn[k].first();
        int chosen = 0;
        for (int c = 0; c < languageClass::numLanguages; ++c) {
            if (table->languageColumn[c].first() == code) {
                chosen = c;
                break;
            }
        }
        for (int id = 0; id < rows; ++id)
            FUZZ_CHECK(table->getString(code, id) == table->languageColumn[chosen].at(id));
        FUZZ_CHECK(table->getString(code, rows).isEmpty());
        FUZZ_CHECK(table->getString(code, -1).isEmpty());
    }
    // A code that heads no column reads column 0.
    const QString unknown = QStringLiteral("\n");
    for (int id = 0; id < rows; ++id)
        FUZZ_CHECK(table->getString(unknown, id) == table->languageColumn[0].at(id));
    return 0;
}
