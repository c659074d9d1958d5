// The text table, the language setting and the notes.
#include "boardfiles.h"
#include "language.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <vector>

using namespace boardfiles;

namespace {

// languageClass takes no path from the tests, so each fixture has to lie at these absolute paths
// before the call that reads it.
const char kTable[] = "/opt/language.csv";
const char kCfg[] = "/opt/language.cfg";

class Language : public ::testing::Test {
protected:
    // Runs before each test. Several tests count on starting with no files, for example where a
    // missing setting must give "it".
    void SetUp() override { clearOpt(); }
};

struct Expect {
    const char *lang;
    int id;
    QString text;
};

// The bytes are written to disk untouched, so encoding, byte order mark and line ends are all part
// of the case. The name appears only in failure messages.
struct TableCase {
    const char *name;
    QByteArray bytes;
    std::vector<Expect> expect;
};

// The header cells are the language codes that getString() looks up. The header also counts as id
// 0, so the text of id n stands n lines below it.
const QString kHeader = "it;en;de;fr;sp;pt\n";
// Six rows: text of id n in language k is "<k><n>".
QString sixRows(const char *eol)
{
    QString s;
    for (int id = 1; id <= 6; ++id) {
        QStringList row;
        for (const char *k : {"it", "en", "de", "fr", "sp", "pt"})
            row << QString("%1%2").arg(k).arg(id);
        // join() puts semicolons only between fields, so row 1 is "it1;en1;de1;fr1;sp1;pt1" with
        // no empty seventh field before the line end.
        s += row.join(';') + eol;
    }
    return s;
}

}  // namespace

TEST_F(Language, ReadsTheTableInEveryEncoding)
{
    const QString lf = kHeader + sixRows("\n");
    // The header needs its own replacement because sixRows() ends only its own lines. Working on a
    // copy leaves kHeader intact for the cases below.
    const QString crlf = QString(kHeader).replace("\n", "\r\n") + sixRows("\r\n");
    // Covers both edges of the table: id 0 returns the header cell itself ("sp"), and id 7, one
    // past the last row, returns an empty text.
    const std::vector<Expect> plain = {
        {"fr", 5, "fr5"}, {"it", 1, "it1"}, {"pt", 6, "pt6"}, {"sp", 0, "sp"}, {"de", 7, ""},
    };
    // In the quotes case every quote character is dropped, doubled ones too: a""b reads as ab, and
    // both "" and """" read as empty. Blanks are kept, so " a " comes back with its spaces.
    const TableCase cases[] = {
        {"little-endian without mark", utf16le(lf), plain},
        {"little-endian with mark", utf16le(lf, true), plain},
        {"big-endian with mark", utf16be(lf, true), plain},
        {"CR LF line ends", utf16le(crlf), plain},
        {"no line feed after the last line", utf16le(lf.chopped(1)), plain},
        {"quotes",
         utf16le(kHeader + "\"Say \"\"yes\"\"\";\"plain\";a\"\"b;\"\";\"\"\"\";x\"\n"),
         {{"it", 1, "Say yes"}, {"en", 1, "plain"}, {"de", 1, "ab"}, {"fr", 1, ""}, {"sp", 1, ""}, {"pt", 1, "x"}}},
        {"blanks stay, empty fields stay, fields after the sixth go",
         utf16le(kHeader + " a ;;  c;d ;e;f;g;h\n"),
         {{"it", 1, " a "}, {"en", 1, ""}, {"de", 1, "  c"}, {"fr", 1, "d "}, {"pt", 1, "f"}}},
        // A short line or an empty line gives empty texts for the missing
        // languages of that id; the following ids keep their rows.
        {"short line",
         utf16le(kHeader + "a1;b1;c1\n" + "a2;b2;c2;d2;e2;f2\n"),
         {{"it", 1, "a1"}, {"de", 1, "c1"}, {"fr", 1, ""}, {"pt", 1, ""}, {"fr", 2, "d2"}, {"pt", 2, "f2"}}},
        {"empty line",
         utf16le(kHeader + "\n" + "a2;b2;c2;d2;e2;f2\n"),
         {{"it", 1, ""}, {"pt", 1, ""}, {"it", 2, "a2"}, {"pt", 2, "f2"}}},
        {"characters of every language",
         utf16le(kHeader + QString::fromUtf8("PORTUGUÊS;ÉTALONNER;DÜSE;À L'ÉCRAN;TAMAÑO;AÇÃO\n")),
         {{"it", 1, QString::fromUtf8("PORTUGUÊS")}, {"de", 1, QString::fromUtf8("DÜSE")},
          {"pt", 1, QString::fromUtf8("AÇÃO")}, {"sp", 1, QString::fromUtf8("TAMAÑO")}}},
    };
    for (const auto &c : cases) {
        writeBytes(kTable, c.bytes);
        // A new object for each table, so texts loaded by the previous case cannot satisfy this
        // one.
        languageClass lang;
        ASSERT_EQ(lang.readLanguageFile(), 1) << c.name;
        for (const auto &e : c.expect)
            EXPECT_EQ(lang.getString(e.lang, e.id), e.text) << c.name << ": " << e.lang << " " << e.id;
    }
}

// Codes are matched exactly: "FR" and "fr " both miss the "fr" column and get the first one. "es"
// misses too, because that column is headed "sp". The fallback concerns the column only, so "es"
// with id 99 stays empty.
TEST_F(Language, CodesThatHeadNoColumnFallBackToTheFirst)
{
    writeBytes(kTable, utf16le(kHeader + sixRows("\n")));
    languageClass lang;
    lang.readLanguageFile();
    struct {
        const char *lang;
        int id;
        const char *text;
    } cases[] = {
        {"es", 3, "it3"}, {"", 2, "it2"}, {"FR", 1, "it1"}, {"fr ", 1, "it1"}, {"fr", -1, ""}, {"es", 99, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lang.getString(c.lang, c.id), c.text) << "'" << c.lang << "' " << c.id;
}

TEST_F(Language, AMissingTableGivesEmptyTexts)
{
    languageClass lang;
    writeBytes(kTable, utf16le(kHeader + sixRows("\n")));
    ASSERT_EQ(lang.readLanguageFile(), 1);
    removeAll(kTable);
    // The same object already holds a full table here. The failed read has to drop it, header row
    // included, or the two lookups below would still return the old texts.
    EXPECT_EQ(lang.readLanguageFile(), 0);
    EXPECT_EQ(lang.getString("it", 1), "");
    EXPECT_EQ(lang.getString("it", 0), "");
}

// A missing file and an empty one differ: without a file the code is "it", while a file whose
// first line is empty, or that has no bytes at all, gives the empty code.
TEST_F(Language, SelectedLanguageFallBacks)
{
    struct {
        const char *name;
        bool present;
        QByteArray bytes;
        const char *expect;
    } cases[] = {
        {"missing file", false, {}, "it"},
        {"empty file", true, QByteArray(), ""},
        {"empty first line", true, utf16le("\nde\n"), ""},
        {"a code", true, utf16le("de\n"), "de"},
        {"with mark", true, utf16le("fr\n", true), "fr"},
        {"big-endian", true, utf16be("sp\n", true), "sp"},
        {"CR LF", true, utf16le("pt\r\n"), "pt"},
        {"no line feed", true, utf16le("en"), "en"},
    };
    for (const auto &c : cases) {
        removeAll(kCfg);
        if (c.present)
            writeBytes(kCfg, c.bytes);
        // Constructed after the file is written, because the field is checked before any call has
        // been made on the object.
        languageClass lang;
        EXPECT_EQ(lang.languageSelected, c.expect) << c.name;
        EXPECT_EQ(lang.getLanguageSelected(), c.expect) << c.name;
    }
}

TEST_F(Language, StoringWritesOnlyAChangedCode)
{
    languageClass lang;  // no file: "it"
    ASSERT_EQ(lang.languageSelected, "it");

    // Taken as a baseline, so that the checks below count only the syncs of this test: none for an
    // unchanged code, one for a changed one.
    int syncs = syncCount();
    lang.setLanguageSelected("it");
    EXPECT_FALSE(exists(kCfg)) << "the selected code was written again";
    EXPECT_EQ(syncCount(), syncs);

    lang.setLanguageSelected("de");
    EXPECT_EQ(lang.languageSelected, "de");
    EXPECT_EQ(readBytes(kCfg), utf16le("de\n"));
    EXPECT_EQ(syncCount(), syncs + 1);

    // A second write of "de" would leave the same bytes, so the file's stamp is compared instead
    // of its content.
    const Stamp before = backdate(kCfg);
    lang.setLanguageSelected("de");
    EXPECT_EQ(stamp(kCfg), before);
    EXPECT_EQ(syncCount(), syncs + 1);

    // The empty code is a code like any other (the language page comes back).
    lang.setLanguageSelected("");
    EXPECT_EQ(readBytes(kCfg), utf16le("\n"));
    EXPECT_EQ(lang.getLanguageSelected(), "");
}

TEST_F(Language, AnUnwritableFileKeepsTheCodeInMemoryOnly)
{
    // Opening a folder for writing fails, which forces the error path without depending on file
    // permissions.
    QDir().mkpath(kCfg);  // a folder where the file should be
    languageClass lang;
    const int syncs = syncCount();
    lang.setLanguageSelected("fr");
    EXPECT_EQ(lang.languageSelected, "fr");
    EXPECT_EQ(syncCount(), syncs);
    removeAll(kCfg);
    // getLanguageSelected() reads the file again. With nothing stored it returns "it", and the
    // "fr" held in memory is gone.
    EXPECT_EQ(lang.getLanguageSelected(), "it");
}

TEST_F(Language, InstancesAreIndependent)
{
    languageClass a, b;
    a.setLanguageSelected("en");
    EXPECT_EQ(b.languageSelected, "it");
    // The file is the only link between instances: b keeps "it" in its field until this call reads
    // what a stored.
    EXPECT_EQ(b.getLanguageSelected(), "en");
}

TEST_F(Language, NotesAreReadWholeEveryTime)
{
    const QString cal = QString::fromUtf8("Prüfung:\r\nZeile 2\n\nEnde");
    writeBytes("/opt/startCal.de", utf16le(cal));
    writeBytes("/opt/startWarm.en", utf16le("warm\n", true));
    writeBytes("/opt/disclaimer.sp", utf16be("aviso", true));
    // This file makes the empty-code case meaningful: the note exists under the name an empty code
    // would build, yet the result must still be empty.
    writeBytes("/opt/startCal.", utf16le("no code"));
    languageClass lang;
    // Kind 0 reads startWarm, 1 startCal and 2 disclaimer, with the code as the file's extension.
    // Line ends and blank lines come back unchanged; a missing file or a kind such as 4 or -1
    // gives an empty text.
    struct {
        const char *lang;
        int kind;
        QString text;
    } cases[] = {
        {"de", 1, cal}, {"en", 0, "warm\n"}, {"sp", 2, "aviso"}, {"", 1, ""}, {"", 0, ""},
        {"it", 1, ""},  {"de", 0, ""},      {"de", 4, ""},      {"de", -1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lang.getNote(c.lang, c.kind), c.text) << c.lang << " " << c.kind;

    // Nothing is cached.
    writeBytes("/opt/startCal.de", utf16le("neu"));
    EXPECT_EQ(lang.getNote("de", 1), "neu");
}

TEST_F(Language, LicenceNoteNamesTheQtInUse)
{
    languageClass lang;
    // No note file is written in this test, so the licence text must come out for a known, an
    // empty and an unknown code alike. qVersion() is the version of the Qt library loaded at run
    // time.
    for (const char *code : {"it", "", "xx"}) {
        const QString note = lang.getNote(code, languageClass::noteLicence);
        EXPECT_FALSE(note.isEmpty());
        EXPECT_FALSE(note.contains("******"));
        EXPECT_TRUE(note.contains(QString("version %1.").arg(qVersion()))) << note.toStdString();
    }
}
