// The resource bundle: every image at its listed size, the font, the
// licence texts; the committed images are what the drawing program draws.
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks the compiled-in resources against the build's own sources of them. One table of names and
// sizes drives two tests: the first opens each bundled image and compares its dimensions, a later
// one compares pixels between a fresh drawing, the media folder and the bundle. The last test
// reruns the scaling tool and compares its output with the bundled copy. The tests share no state,
// so their order does not matter, but the build must define DRAWARTWORK, SCREENARTWORK and
// MEDIA_DIR.
struct Image {
    QString name;
    int width, height;
};

// 25 named images and 25 bars make 50 entries. A newly drawn image needs its entry here, or the
// count of drawn files no longer matches.
std::vector<Image> images()
{
    std::vector<Image> list = {
        {"Avvio", 272, 480},
        {"SchermataDiLavoro", 272, 480},
        {"AdditivoON", 54, 50},
        {"TamburoPosterioreON", 54, 50},
        {"InfoOFF", 54, 50},
        {"LingueUnitaOFF", 54, 50},
        {"Azzera", 20, 21},
        {"SpiaRiserva", 18, 20},
        {"schermataDiCalcolo_no_Button", 272, 480},
        {"schermataCalcolo_Risultati_noBck", 208, 191},
        {"iconaTabella", 23, 24},
        {"backButton", 208, 36},
        {"backButton_unselected", 208, 36},
        {"backButton_selected", 208, 36},
        {"schermataTabella_noButton", 272, 480},
        {"SchermataErrore_b", 272, 480},
        {"CroceCancella", 18, 19},
        {"sfondo", 272, 480},
        {"Disclaimer", 272, 480},
        {"TaraturaStart", 272, 480},
        {"TaraturaInCorso", 272, 480},
        {"TaraturaEseguita", 272, 480},
        {"UgelloConsigliato_noBck", 207, 56},
        {"Lingua", 1134, 2000},
        {"UnitaDiMisura", 272, 480},
    };
    // Neighbouring widths differ by 7 or 8 pixels, so no single whole step would give them.
    const int widths[25] = {6,   14,  22,  29,  37,  45,  53,  60,  68,  76,  84,  91, 99,
                            107, 115, 122, 130, 138, 146, 153, 161, 169, 177, 185, 193};
    // Names count from 1: k = 0 gives bar1, 6 wide, and k = 24 gives bar25, 193 wide.
    for (int k = 0; k < 25; ++k)
        list.push_back({QString("bar%1").arg(k + 1), widths[k], 20});
    return list;
}

// A resource that cannot be opened gives a null string, so it shows up as failed content checks in
// the caller.
QString readResource(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

TEST(Resources, EveryImageAtItsSize)
{
    for (const auto &img : images()) {
        const QString path = ":/media/" + img.name + ".png";
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.width(), img.width) << path.toStdString();
        EXPECT_EQ(image.height(), img.height) << path.toStdString();
    }
}

TEST(Resources, FontAndLicenceTexts)
{
    QFile font(":/font/DINPro-Bold.ttf");
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    // The id is -1 when Qt cannot load the data as a font.
    const int id = QFontDatabase::addApplicationFontFromData(font.readAll());
    ASSERT_GE(id, 0);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    ASSERT_FALSE(families.isEmpty());
    EXPECT_TRUE(QFontDatabase().bold(families.first(), "Bold"));
    QFontDatabase::removeApplicationFont(id);

    const QString note = readResource(":/media/LICENSE.txt");
    // count() includes overlapping matches, so a run of seven asterisks would count as 2 and fail.
    EXPECT_EQ(note.count("******"), 1);
    for (QChar c : note)
        ASSERT_LT(c.unicode(), 128) << "the licence note is plain ASCII";
    EXPECT_TRUE(note.contains("GNU Lesser General Public License version 3"));

    // The notice page's label wraps the note to its width: a paragraph is
    // one line, and a line break inside a paragraph only puts an address
    // on an indented line of its own.
    const QStringList lines = note.split('\n');
    // Starts at 1 because each line is judged with the one before it; an empty line on either side
    // ends the paragraph and lifts the indent rule.
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines[i - 1].isEmpty() && !lines[i].isEmpty()) {
            EXPECT_TRUE(lines[i].startsWith("    "))
                << "line " << i + 1 << " goes on with the paragraph of line " << i << ": " << lines[i].toStdString();
        }
    }

    const QString lgpl = readResource(":/media/LICENSE.LGPL");
    EXPECT_TRUE(lgpl.contains("GNU LESSER GENERAL PUBLIC LICENSE"));
    EXPECT_TRUE(lgpl.contains("Version 3, 29 June 2007"));
    const QString exception = readResource(":/media/LGPL_EXCEPTION.txt");
    EXPECT_TRUE(exception.startsWith("Digia Qt LGPL Exception version 1.1"));
    EXPECT_EQ(exception.count('\n'), 22);
}

TEST(Resources, CommittedImagesAreWhatTheDrawingProgramDraws)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess draw;
    draw.start(DRAWARTWORK, {out.path()});
    // Also false when the program could not be started, so the exit code below belongs to a real
    // run.
    ASSERT_TRUE(draw.waitForFinished(120000));
    ASSERT_EQ(draw.exitCode(), 0) << draw.readAllStandardError().toStdString();
    const QStringList drawn = QDir(out.path()).entryList({"*.png"}, QDir::Files);
    // Catches a drawn file that the table lacks, which the loop below would not notice.
    EXPECT_EQ(drawn.size(), static_cast<int>(images().size()));
    for (const auto &img : images()) {
        const QString name = img.name + ".png";
        // Image equality also compares the pixel format, so all three are brought to one format
        // first.
        const QImage fresh = QImage(out.path() + "/" + name).convertToFormat(QImage::Format_ARGB32);
        const QImage committed = QImage(QString(MEDIA_DIR) + "/" + name).convertToFormat(QImage::Format_ARGB32);
        const QImage bundled = QImage(":/media/" + name).convertToFormat(QImage::Format_ARGB32);
        // Two null images compare equal, so without this check files missing on both sides would
        // pass.
        EXPECT_FALSE(fresh.isNull()) << name.toStdString();
        EXPECT_TRUE(fresh == committed) << name.toStdString() << " differs from what the program draws";
        EXPECT_TRUE(bundled == committed) << name.toStdString();
    }
}

// The build tool that makes the bundle's screen-sized copy of the language
// page's background (a Qt program) leaves nothing in the system's
// temporary folder, where Qt would otherwise keep its runtime folder, nor
// beside its output, and says nothing about it.
TEST(Resources, TheScreenSizedCopyIsMadeWithoutLeavingAnythingBehind)
{
    QTemporaryDir tmp, out;
    ASSERT_TRUE(tmp.isValid() && out.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited value would keep Qt from falling back to the temporary folder, and the test
    // would prove nothing.
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", tmp.path());
    // As the build runs it: in the sanitizer build Qt's own allocations at
    // exit would count as leaks.
    const QString asan = env.value("ASAN_OPTIONS");
    // Options are joined by colons: "a=1" becomes "a=1:detect_leaks=0", and an empty value gets no
    // leading colon.
    env.insert("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(SCREENARTWORK, {QString(MEDIA_DIR) + "/Lingua.png", out.path() + "/Lingua.png", "272", "480"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString said = QString::fromLocal8Bit(tool.readAllStandardError() + tool.readAllStandardOutput());
    ASSERT_EQ(tool.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains("XDG_RUNTIME_DIR")) << said.toStdString();
    // Hidden and system entries are left out of a listing by default, so a leftover dot file or
    // socket would go unseen.
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(tmp.path()).entryList(all).join(' ').toStdString(), "") << "left in the temporary folder";
    EXPECT_EQ(QDir(out.path()).entryList(all).join(' ').toStdString(), "Lingua.png");
    const QImage made = QImage(out.path() + "/Lingua.png").convertToFormat(QImage::Format_ARGB32);
    const QImage bundled = QImage(":/screen/Lingua.png").convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(made.isNull());
    EXPECT_TRUE(made == bundled);
}
