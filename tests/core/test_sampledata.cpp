// The sample /opt data set of the simulated terminal: complete texts in
// six languages, notes, tables, in the files' exact encoding.
#include "calibrationTabs.h"
#include "common.h"
#include "boardfiles.h"
#include "language.h"

#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

using namespace boardfiles;

namespace {

const char *const kCodes[] = {"it", "en", "de", "fr", "sp", "pt"};

// Every text id a page or the hub uses.
QList<int> usedIds()
{
    QList<int> ids;
    for (int id = 1; id <= 16; ++id)
        ids << id;
    for (int id = 18; id <= 57; ++id)
        ids << id;
    ids << 59 << 60 << 61 << 62 << 63 << 64 << 65 << 66 << 67 << 68 << 70 << 71 << 72;
    return ids;
}

}  // namespace

TEST(SampleData, FilesAreLittleEndianUtf16WithoutMark)
{
    const QStringList files = QDir("/opt").entryList(QDir::Files);
    ASSERT_GE(files.size(), 25);
    for (const QString &name : files) {
        const QByteArray bytes = readBytes("/opt/" + name);
        ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
        EXPECT_EQ(bytes.size() % 2, 0) << name.toStdString();
        EXPECT_FALSE(bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) << name.toStdString();
        // Plain text: no NUL characters, no carriage returns.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        EXPECT_FALSE(text.contains(QChar(0))) << name.toStdString();
        EXPECT_FALSE(text.contains('\r')) << name.toStdString();
    }
}

TEST(SampleData, EveryTextIdInAllSixLanguages)
{
    languageClass lang;
    ASSERT_EQ(lang.readLanguageFile(), 1);
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(lang.languageColumn[k].size(), 73);
        EXPECT_EQ(lang.languageColumn[k].first(), kCodes[k]);
    }
    for (int id : usedIds()) {
        for (const char *code : kCodes)
            EXPECT_FALSE(lang.getString(code, id).trimmed().isEmpty()) << code << " id " << id;
    }
    // Translated, not copied: the English and German rows of the page texts
    // differ from the Italian ones (language names and short words aside).
    int differ = 0;
    for (int id = 8; id <= 71; ++id)
        differ += lang.getString("de", id) != lang.getString("it", id) ? 1 : 0;
    EXPECT_GT(differ, 55);
    // The fault list's texts are distinct.
    QSet<QString> faults;
    for (int id : {57, 68, 59, 60, 61, 62, 63, 64, 65, 66, 67, 71})
        faults.insert(lang.getString("en", id));
    EXPECT_EQ(faults.size(), 12);
}

TEST(SampleData, NotesInAllSixLanguages)
{
    languageClass lang;
    for (const char *code : kCodes) {
        for (int kind : {0, 1, 2}) {
            const QString note = lang.getNote(code, kind);
            EXPECT_GT(note.size(), 100) << code << " kind " << kind;
        }
    }
}

TEST(SampleData, TablesAndCalculatorSets)
{
    calibrationTabClass t;
    t.readCalibrationTabs();
    t.readCalcFile();
    for (int n = 0; n < 3; ++n) {
        const auto &table = t.nozzleTable[n];
        EXPECT_LT(table.rangeMin, table.rangeMax) << n;
        for (int r = 0; r < 4; ++r) {
            EXPECT_LT(table.row[r].portataMin, table.row[r].portataMax) << n << " " << r;
            EXPECT_GT(table.row[r].diametro, 0) << n << " " << r;
        }
    }
    // The calibration result page looks up with the selection value 120:
    // every desired flow rate the terminal takes finds a nozzle, from
    // 1.00 l/m up to 8.00 l/m in SI and 8.0 qt/yd (8.30 l/m) in US.
    for (int flow = 100; flow <= 830; ++flow)
        EXPECT_GT(t.getNozzle(flow, 120), 0) << flow;
    for (int set = 0; set < 2; ++set) {
        EXPECT_GT(t.calcSet[set].factor, 0u);
        int d[4];
        t.getCalc(10.0f, set, &d[0], &d[1], &d[2], &d[3]);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FALSE(t.calcSet[set].labelProfondita[k].isEmpty()) << set << " " << k;
            EXPECT_GT(d[k], 0);
            if (k > 0) {
                EXPECT_GT(d[k], d[k - 1]) << "deeper work takes more";
            }
        }
    }
    commonClass c;
    EXPECT_FALSE(c.readFsVersion().isEmpty());
}

TEST(SampleData, CalculatorGivesDesiredFlowRatesOfTheWorkScreen)
{
    // A typical additive share of 2.5 %: at every working depth, in either
    // set, a desired flow rate (SI hundredths of l/m) that the work screen
    // takes (up to 8.00) and a nozzle table serves (from 1.00).
    calibrationTabClass t;
    t.readCalcFile();
    for (int set = 0; set < 2; ++set) {
        int d[4] = {-1, -1, -1, -1};
        t.getCalc(2.5f, set, &d[0], &d[1], &d[2], &d[3]);
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(d[k], 100) << "set " << set << " depth " << k;
            EXPECT_LE(d[k], 800) << "set " << set << " depth " << k;
        }
    }
}
