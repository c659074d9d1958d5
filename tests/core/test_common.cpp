// Common page services: styles, fonts, text fitting, the small files under
// /opt and the fault queries.
#include "common.h"
#include "boardfiles.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace boardfiles;

namespace {

// The fixture empties /opt before each test, so "missing file" is the starting state that several
// tests rely on. Most of them then follow one pattern: write a file, call a commonClass method,
// and compare the returned value, the bytes on disk and the number of syncs.
class Common : public ::testing::Test {
protected:
    void SetUp() override { clearOpt(); }
};

// Starts with all flags at zero, so the only faults present are those a test sets itself. This
// works only while tsData is plain data: memset would corrupt a member such as a QString.
tsData cleared()
{
    tsData d;
    std::memset(&d, 0, sizeof d);
    return d;
}

}  // namespace

TEST_F(Common, StyleSheetsAndPerSystemSettings)
{
    commonClass c;
    struct {
        // A reference to the member in c, not a copy, so c must outlive the table.
        const QString &got;
        const char *expect;
    } cases[] = {
        {c.styleButtonUnselected, "background-color: transparent;color: red;border: 3px solid rgb(252, 240, 216);"},
        {c.styleButtonSelected, "background-color: transparent;color: red;border: 3px solid red;"},
        {c.styleBackButtonUnselected,
         "background-color: transparent;color: red;border-image: url(:/media/backButton_unselected.png);"},
        {c.styleBackButtonSelected,
         "background-color: transparent;color: red;border-image: url(:/media/backButton_selected.png);"},
        {c.styleArrowButton,
         "background-color: transparent;color: rgb(252, 240, 216);border: 0px solid rgb(252, 240, 216);"
         "clicked{background-color: transparent;color: rgb(252, 240, 216);border: 0px  solid rgb(252, 240, 216);}"},
        {c.styleTamburoLabelOn, "background-color: transparent;color: red;"},
        {c.styleTamburoLabelOff, "background-color: transparent;color: rgb(252, 240, 216);"},
        {c.styleTamburoIconOn, "background-color: transparent;border-image: url(:/media/TamburoPosterioreON.png);"},
        {c.styleTamburoIconOff, "background-color: transparent;"},
        {c.styleAdditivoLabelOn, "background-color: transparent;color: red;"},
        {c.styleAdditivoLabelOff, "background-color: transparent;color: rgb(252, 240, 216);"},
        {c.styleAdditivoIconOn, "background-color: transparent;border-image: url(:/media/AdditivoON.png);"},
        {c.styleAdditivoIconOff, "background-color: transparent;"},
    };
    // The strings are compared whole, so spacing counts too, such as the two spaces in the
    // "clicked" part of styleArrowButton.
    for (const auto &s : cases)
        EXPECT_EQ(s.got, s.expect);
    for (int u = 0; u < 2; ++u) {
        EXPECT_EQ(c.displayDecimals[u], 1);
        EXPECT_EQ(c.stepPortata[u], 10);
        EXPECT_EQ(c.maxPortataDesiderata[u], 800);
    }
}

TEST_F(Common, FontsUseTheBundledFace)
{
    commonClass c;
    const QString family = applicationFontFamily();
    // An ASSERT, because the checks below compare against this name and would mean nothing with
    // another one.
    ASSERT_EQ(family, "Roboto Condensed");
    struct {
        const QFont &font;
        int size;
        int weight;
    } cases[] = {
        {c.font12, 12, QFont::Normal},    {c.font13, 13, QFont::Normal},    {c.font23, 23, QFont::Normal},
        {c.font33, 33, QFont::Normal},    {c.fontBold15, 15, QFont::Bold}, {c.fontBold18, 18, QFont::Bold},
        {c.fontBold25, 25, QFont::Bold},
    };
    for (const auto &f : cases) {
        EXPECT_EQ(f.font.family(), family);
        EXPECT_EQ(f.font.pointSize(), f.size);
        EXPECT_EQ(f.font.weight(), f.weight);
        // The font database really matches the bundled face.
        EXPECT_EQ(QFontInfo(f.font).family(), family);
    }
    // The forms' design-time family resolves to it as well.
    QFont din("DIN Pro", 8);
    din.setWeight(QFont::Bold);
    // QFont::family() would only repeat "DIN Pro", the name asked for. QFontInfo tells which face
    // was really matched.
    EXPECT_EQ(QFontInfo(din).family(), family);
    // Showing a page calls setFonts again: same fonts, no new registration.
    c.setFonts();
    EXPECT_EQ(c.fontBold18.family(), family);
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(0).size(), 1);
}

// Start sizes lie both below and above the fit: "PORTATA" starts once at 23 and once at 4, so the
// search has to work in both directions. No final size is written down; the test measures the text
// at the size found and at one point more.
TEST_F(Common, FittingEndsAtTheLargestSizeThatFits)
{
    commonClass c;
    QLabel label;
    label.setFont(c.font23);
    struct {
        const char *text;
        int width, height;
        float ratio;
        int start;
    } cases[] = {
        {"PORTATA", 100, 21, 0.9f, 23}, {"PORTATA", 100, 21, 0.9f, 4},  {"8.0", 59, 21, 0.8f, 18},
        {"RITORNA ALLA SCHERMATA DI LAVORO", 206, 35, 0.8f, 15},         {"X", 200, 30, 0.95f, 12},
    };
    for (const auto &k : cases) {
        label.resize(k.width, k.height);
        ASSERT_EQ(c.resizeObjectFont(&label, k.text, k.ratio, k.start), 1) << k.text;
        // Only the width is reduced by the ratio; the text may use the full height. The product is
        // cut to a whole number: 59 * 0.8 = 47.2 gives 47 pixels, and 206 * 0.8 = 164.8 gives 164.
        const int limit = static_cast<int>(static_cast<float>(k.width) * k.ratio);
        const int size = label.font().pointSize();
        QFont f = label.font();
        const QRect fits = QFontMetrics(f).boundingRect(k.text);
        EXPECT_LE(fits.width(), limit) << k.text;
        EXPECT_LE(fits.height(), k.height) << k.text;
        // Raises the size in the copy only, so the label keeps its fitted font. One point more
        // must break at least one of the two limits, otherwise the fit stopped too early.
        f.setPointSize(size + 1);
        const QRect next = QFontMetrics(f).boundingRect(k.text);
        EXPECT_TRUE(next.width() > limit || next.height() > k.height) << k.text << " at " << size;
    }
}

TEST_F(Common, FittingEdgeCases)
{
    commonClass c;
    QLabel label;
    label.resize(100, 21);
    label.setFont(c.font23);
    // A result of 0 has two outcomes. An empty text leaves the font as it was, here 23 points and
    // not the start size 12, while a text that never fits leaves the label at 1 point.
    EXPECT_EQ(c.resizeObjectFont(&label, "", 0.9f, 12), 0);
    EXPECT_EQ(label.font().pointSize(), 23) << "an empty text changed the font";

    label.resize(10, 21);
    EXPECT_EQ(c.resizeObjectFont(&label, "A TEXT FAR TOO LONG FOR TEN PIXELS", 0.9f, 12), 0);
    EXPECT_EQ(label.font().pointSize(), 1);

    // A huge widget: the growth is bounded and the fit still ends.
    label.resize(20000, 20000);
    // The limit here is 19000 pixels, so "A" would fit at sizes far above 400. A fit that stops at
    // the bound still counts as success and returns 1.
    EXPECT_EQ(c.resizeObjectFont(&label, "A", 0.95f, 12), 1);
    EXPECT_LE(label.font().pointSize(), 400);
}

TEST_F(Common, VersionFileAndDesiredFlowRate)
{
    commonClass c;
    EXPECT_EQ(c.readFsVersion(), "");
    writeBytes("/opt/fsVer.txt", utf16le("FS 1.2\nbuild 7\n"));
    // The version text comes back whole, with its line breaks; nothing is trimmed.
    EXPECT_EQ(c.readFsVersion(), "FS 1.2\nbuild 7\n");

    struct {
        const char *name;
        bool present;
        QByteArray bytes;
        // Text that is no whole number within the integer range gives 0, the same as a missing or
        // empty file, so callers cannot tell these apart. Negative values are accepted.
        int expect;
    } cases[] = {
        {"missing", false, {}, 0},
        {"650", true, utf16le("650\n"), 650},
        {"blanks and CR LF", true, utf16le("  650 \r\n\n"), 650},
        {"with mark", true, utf16le("650\n", true), 650},
        {"big-endian", true, utf16be("-10\n", true), -10},
        {"abc", true, utf16le("abc\n"), 0},
        {"empty", true, QByteArray(), 0},
        {"decimal", true, utf16le("6.5\n"), 0},
        {"too large", true, utf16le("99999999999\n"), 0},
    };
    for (const auto &k : cases) {
        // Removes the file of the previous case; without this the "missing" case would depend on
        // its place in the table.
        removeAll("/opt/targetRatio.txt");
        if (k.present)
            writeBytes("/opt/targetRatio.txt", k.bytes);
        EXPECT_EQ(c.readPortataDesiderata(), k.expect) << k.name;
    }

    const int syncs = syncCount();
    c.writePortataDesiderata(-10);
    // The file still held "99999999999\n" from the last case, so an exact match also shows that
    // nothing of the longer old text remains.
    EXPECT_EQ(readBytes("/opt/targetRatio.txt"), utf16le("-10\n"));
    EXPECT_EQ(c.readPortataDesiderata(), -10);
    // 900 is above the maxPortataDesiderata of 800 and is still stored as given: writing does not
    // limit the value.
    c.writePortataDesiderata(900);
    EXPECT_EQ(readBytes("/opt/targetRatio.txt"), utf16le("900\n"));
    EXPECT_EQ(syncCount(), syncs + 2);

    removeAll("/opt/targetRatio.txt");
    // A folder in the file's place makes opening it for writing fail. The call must then return
    // without a sync, so the count stays at two.
    QDir().mkpath("/opt/targetRatio.txt");
    c.writePortataDesiderata(500);
    EXPECT_EQ(syncCount(), syncs + 2);
}

TEST_F(Common, NoticeFlag)
{
    commonClass c;
    EXPECT_FALSE(c.disclaimerLicenceCheckFlag());
    int syncs = syncCount();
    c.setDisclaimerLicenceFlag();
    EXPECT_TRUE(c.disclaimerLicenceCheckFlag());
    // The flag is the presence of the file; its content is empty and carries no meaning.
    EXPECT_EQ(readBytes("/opt/discLic.cfg"), QByteArray());
    EXPECT_EQ(syncCount(), ++syncs);

    // Present: untouched, no sync.
    writeBytes("/opt/discLic.cfg", "kept");
    // Backdating makes a rewrite visible even if it happened at once and with the same bytes,
    // since the modification time would jump to the present.
    const Stamp before = backdate("/opt/discLic.cfg");
    c.setDisclaimerLicenceFlag();
    EXPECT_EQ(stamp("/opt/discLic.cfg"), before);
    EXPECT_EQ(readBytes("/opt/discLic.cfg"), "kept");
    EXPECT_EQ(syncCount(), syncs);

    c.resetDisclaimerLicenceFlag();
    EXPECT_FALSE(c.disclaimerLicenceCheckFlag());
    // Clearing the flag costs one sync as well, the second of this test.
    EXPECT_EQ(syncCount(), ++syncs);
}

TEST_F(Common, QtVersionFile)
{
    const char *path = "/opt/qtVersion.txt";
    // Built from the running Qt's version, so the test holds with whichever Qt it is run. The
    // expected file is little-endian without a mark.
    const QByteArray current = utf16le(QString("qt Version used: %1\n").arg(qVersion()));
    struct {
        const char *name;
        bool present;
        QByteArray bytes;
        // True for a missing file and for a first line with the exact prefix but another version.
        // Only the first line counts: an old version on the second line, below an empty one,
        // changes nothing.
        bool rewritten;
    } cases[] = {
        {"missing", false, {}, true},
        {"empty first line", true, utf16le("\nqt Version used: 4.8.5\n"), false},
        {"no prefix", true, utf16le("Qt 4.8.5\n"), false},
        {"prefix of another case", true, utf16le("QT VERSION USED: 4.8.5\n"), false},
        {"another version", true, utf16le("qt Version used: 4.8.5\n"), true},
        {"another version, with mark", true, utf16le("qt Version used: 4.8.5\n", true), true},
        {"current version", true, current, false},
        {"current version, with mark", true, utf16le(QString("qt Version used: %1\n").arg(qVersion()), true), false},
    };
    for (const auto &k : cases) {
        removeAll(path);
        // Stays zero for the missing file, which is harmless because that case is rewritten and
        // never reaches the stamp comparison.
        Stamp before;
        if (k.present) {
            writeBytes(path, k.bytes);
            before = backdate(path);
        }
        const int syncs = syncCount();
        commonClass().checkQtVersionFile();
        if (k.rewritten) {
            // Also covers the old file with a mark: it is replaced whole, so the mark is gone
            // afterwards.
            EXPECT_EQ(readBytes(path), current) << k.name;
            EXPECT_EQ(syncCount(), syncs + 1) << k.name;
        } else {
            EXPECT_EQ(readBytes(path), k.bytes) << k.name;
            // Equal bytes alone would not exclude a rewrite with the same text; the stamp does.
            EXPECT_EQ(stamp(path), before) << k.name;
            EXPECT_EQ(syncCount(), syncs) << k.name;
        }
    }
}

TEST_F(Common, LicenceCopies)
{
    commonClass c;
    c.checkLicensesFiles();
    for (const char *name : {"LICENSE.LGPL", "LGPL_EXCEPTION.txt"}) {
        QFile res(QString(":/media/") + name);
        // Stops here if the resource cannot be opened, since there would be no text to compare the
        // copy with.
        ASSERT_TRUE(res.open(QIODevice::ReadOnly));
        EXPECT_EQ(readBytes(QString("/opt/") + name), res.readAll()) << name;
    }
    // Existing copies are never compared or replaced.
    QFile::remove("/opt/LICENSE.LGPL");
    writeBytes("/opt/LICENSE.LGPL", "old text");
    c.checkLicensesFiles();
    EXPECT_EQ(readBytes("/opt/LICENSE.LGPL"), "old text");
}

TEST_F(Common, FaultQueries)
{
    commonClass c;
    tsData d = cleared();
    d.errors[3] = 1;
    d.errors[9] = 1;
    struct {
        // The search includes its start, wraps at both ends of 0 to 15 and stops at the first flag
        // met. From 4 it finds 9 upwards and 3 backwards; from 10 upwards it passes 15 and 0 to
        // reach 3; from 2 backwards it passes 0 and 15 to reach 9. A start of 16 or -1 finds
        // nothing.
        int start, backward, result, found;
    } cases[] = {
        {4, 0, 1, 9}, {4, 1, 1, 3}, {10, 0, 1, 3}, {3, 0, 1, 3}, {3, 1, 1, 3}, {9, 1, 1, 9},
        {2, 1, 1, 9}, {16, 0, 0, -1}, {-1, 0, 0, -1}, {15, 0, 1, 3},
    };
    for (const auto &k : cases) {
        // Set again for each case, so the expected -1 shows that a failed search leaves the
        // caller's variable alone.
        int found = -1;
        EXPECT_EQ(c.searchFirstUsedError_Enabled(d, k.start, k.backward, &found), k.result) << k.start;
        EXPECT_EQ(found, k.found) << k.start << " " << k.backward;
    }
    EXPECT_TRUE(c.usedErrorIsPresent(d));

    // A flag of 2 counts as present but is not found by the search.
    tsData two = cleared();
    two.errors[5] = 2;
    int found = -1;
    EXPECT_TRUE(c.usedErrorIsPresent(two));
    EXPECT_EQ(c.searchFirstUsedError_Enabled(two, 0, 0, &found), 0);
    EXPECT_EQ(found, -1);

    // Flags beyond 15 are not used faults.
    tsData high = cleared();
    high.errors[errMixEnable] = 1;
    EXPECT_FALSE(c.usedErrorIsPresent(high));
    EXPECT_TRUE(c.errorIsPresent(high));
    EXPECT_EQ(c.searchFirstUsedError_Enabled(high, 0, 0, &found), 0);
    EXPECT_EQ(c.searchFirstError_Enabled(high, 0, 0, &found), 1);
    EXPECT_EQ(found, errMixEnable);
    EXPECT_EQ(c.searchFirstError_Enabled(high, 35, 0, &found), 1);  // wraps 35 -> 0 -> ... 17
    // The search over all flags takes starts up to 35. A start of 36 is refused, not wrapped,
    // although a flag is set.
    EXPECT_EQ(c.searchFirstError_Enabled(high, 36, 0, &found), 0);
    high.errors[errCalBoot] = 1;
    EXPECT_EQ(c.searchFirstError_Enabled(high, 0, 1, &found), 1);  // 0 -> 35 backwards
    // Both flags are set now. Going down from 35, the search meets errCalBoot before errMixEnable.
    EXPECT_EQ(found, errCalBoot);
    EXPECT_FALSE(c.errorIsPresent(cleared()));
    EXPECT_FALSE(c.usedErrorIsPresent(cleared()));
}

namespace {

// Counts how often a widget is told that its font changed, which shows whether a fit tries its
// sizes on the widget itself.
class FontChanges : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::FontChange)
            ++count;
        // Returning false passes the event on, so the label still reacts to its new font; true
        // would swallow it.
        return false;
    }
};

}  // namespace

TEST_F(Common, AFitGivesTheWidgetItsFinalSizeOnly)
{
    commonClass c;
    QLabel label;
    label.setFont(c.font23);
    label.resize(100, 21);
    FontChanges changes;
    // Installed after the font and size are set, so the preparation is not counted.
    label.installEventFilter(&changes);

    // From 4 points the fit grows by many steps: the widget sees one change.
    ASSERT_EQ(c.resizeObjectFont(&label, "PORTATA", 0.9f, 4), 1);
    EXPECT_EQ(changes.count, 1);
    const int fitted = label.font().pointSize();
    // Above 5 means at least two steps up from 4. Without this, a single change could simply be a
    // single step.
    EXPECT_GT(fitted, 5);

    // The same fit again leaves the font alone, from any start size.
    changes.count = 0;
    ASSERT_EQ(c.resizeObjectFont(&label, "PORTATA", 0.9f, 4), 1);
    // Starting at 30, the fit has to come down to the size the label already has, again without a
    // change event.
    ASSERT_EQ(c.resizeObjectFont(&label, "PORTATA", 0.9f, 30), 1);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(label.font().pointSize(), fitted);

    // Another label of the same size and font fits the same text alike.
    QLabel other;
    other.setFont(c.font23);
    other.resize(100, 21);
    ASSERT_EQ(c.resizeObjectFont(&other, "PORTATA", 0.9f, 23), 1);
    EXPECT_EQ(other.font().pointSize(), fitted);

    // Narrower, it fits smaller; a text that fits nowhere leaves 1 point,
    // also when asked again.
    other.resize(60, 21);
    // The limit falls from 90 to 54 pixels, so the size found for the wider label must not be
    // reused here.
    ASSERT_EQ(c.resizeObjectFont(&other, "PORTATA", 0.9f, 23), 1);
    EXPECT_LT(other.font().pointSize(), fitted);
    other.resize(10, 21);
    // In the second round the label is already at 1 point. Having nothing left to change must
    // still return 0 and not count as a fit.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(c.resizeObjectFont(&other, "A TEXT FAR TOO LONG FOR TEN PIXELS", 0.9f, 12), 0);
        EXPECT_EQ(other.font().pointSize(), 1);
    }
}
