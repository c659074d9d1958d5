// The language and unit-system pages: highlight, confirmation, touch,
// encoder, markers and the settings files they store.
#include "selezioneLingua.h"
#include "selezioneUnitaDiMisura.h"
#include "setuptest.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace setuptest;

namespace {

// Style sheets the pages build.
QString buttonSheet(bool highlighted, const char *align)
{
    // The tests compare complete style sheets, so blanks, line breaks and order count. A change to
    // the text the pages build has to be repeated here. The language page centres its captions,
    // the unit page aligns them left.
    return QString("background-color: transparent;\ncolor: rgb(252, 240, 216);\nborder: 3px solid ") +
           (highlighted ? "red" : "rgb(252, 240, 216)") + ";text-align:" + align + ";";
}
// The leading blank belongs to the text the language page sets; the unit markers below have other
// spacing and an alignment part, so the two pairs are not interchangeable.
const char kLanguageMarkerStored[] = " background-color:red";
const char kLanguageMarkerOther[] = " background-color:rgb(252, 240, 216)";
const char kUnitMarkerStored[] = "background-color: red;text-align:left;";
const char kUnitMarkerOther[] = "background-color: rgb(252, 240, 216);text-align:left;";

// What the tests expect of one language: the code written to the settings file, the object names
// by which its button and marker are found, and their places on the page.
struct languageRow {
    const char *code;
    const char *button;
    const char *marker;
    QRect buttonGeometry;
    QRect markerGeometry;
    // UTF-8 text, to be read with fromUtf8 because of letters such as Ç and Ñ.
    const char *caption;  // Italian table text
};
// The order is that of the Up key, and the index is the number the tests use: highlighted() or
// marked() returning 4 means Spanish, whose code here is sp. The loops run to a fixed 6, so
// another row needs them changed too.
const languageRow kLanguages[] = {
    {"it", "italianoPushButton", "italianoLabel", QRect(32, 119, 208, 35), QRect(210, 127, 19, 19), "ITALIANO"},
    {"en", "englishPushButton", "englishLabel", QRect(32, 164, 208, 35), QRect(210, 172, 19, 19), "ENGLISH"},
    {"de", "deutschPushButton", "deutschLabel", QRect(32, 210, 208, 35), QRect(210, 218, 19, 19), "DEUTSCH"},
    {"fr", "francaisPushButton", "francaisLabel", QRect(32, 256, 208, 35), QRect(210, 264, 19, 19), "FRANÇAIS"},
    {"sp", "spanishPushButton", "spanishLabel", QRect(32, 301, 208, 35), QRect(210, 309, 19, 19), "ESPAÑOL"},
    {"pt", "portuguesPushButton", "portuguesLabel", QRect(32, 346, 208, 35), QRect(210, 354, 19, 19), "PORTUGUÊS"},
};

// Fixture of the language page. Tests write or remove the files under /opt first and then call
// build(), since the constructor already fills captions and markers from them.
class LanguagePage : public ::testing::Test {
protected:
    void build()
    {
        page = new selezioneLingua(&parent);
        exits = new QSignalSpy(page, &selezioneLingua::signalExitPage);
    }
    // Runs while parent still exists. The spy is deleted first, then the page it watches.
    void TearDown() override
    {
        delete exits;
        delete page;
    }
    QPushButton *button(int i) { return child<QPushButton>(*page, kLanguages[i].button); }
    QLabel *marker(int i) { return child<QLabel>(*page, kLanguages[i].marker); }
    // The highlighted button, -1 for none; checks that one sheet at most is lit.
    int highlighted()
    {
        // The scan goes through all six buttons and does not stop at the first lit one; otherwise
        // a second lit button would go unnoticed.
        int found = -1;
        for (int i = 0; i < 6; ++i) {
            const QString sheet = button(i)->styleSheet();
            if (sheet == buttonSheet(true, "center")) {
                EXPECT_EQ(found, -1) << "two buttons lit";
                found = i;
            } else {
                // A button that is not lit must carry exactly the unlit sheet, so an empty or
                // mistyped one fails here and is not taken for unlit.
                EXPECT_EQ(sheet, buttonSheet(false, "center")) << kLanguages[i].button;
            }
        }
        return found;
    }
    // The language marked red, -1 for none.
    int marked()
    {
        // Works as highlighted() does, on the marker labels: one red at most, the others exactly
        // in the plain colour. The marker shows the stored language, the highlight the one about
        // to be chosen.
        int found = -1;
        for (int i = 0; i < 6; ++i) {
            const QString sheet = marker(i)->styleSheet();
            if (sheet == kLanguageMarkerStored) {
                EXPECT_EQ(found, -1) << "two markers red";
                found = i;
            } else {
                EXPECT_EQ(sheet, kLanguageMarkerOther) << kLanguages[i].marker;
            }
        }
        return found;
    }

    hub parent;
    selezioneLingua *page = nullptr;
    QSignalSpy *exits = nullptr;
};

// Turns a code into its row. The -1 for an empty or unknown code equals what highlighted() returns
// when nothing is lit, so the two can be compared directly.
int indexOf(const QString &code)
{
    for (int i = 0; i < 6; ++i) {
        if (code == kLanguages[i].code)
            return i;
    }
    return -1;
}

}  // namespace

TEST_F(LanguagePage, Form)
{
    build();
    EXPECT_EQ(page->objectName(), "selezioneLingua");
    EXPECT_EQ(page->size(), QSize(272, 480));
    EXPECT_EQ(page->windowTitle(), "Form");
    EXPECT_EQ(page->styleSheet(), "");
    EXPECT_TRUE(page->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(page->isVisible());
    QLabel *bck = child<QLabel>(*page, "bckLabel");
    EXPECT_EQ(bck->geometry(), QRect(0, 0, 272, 480));
    EXPECT_EQ(bck->styleSheet(), "border-image: url(:/media/Lingua.png);");

    // Sibling widgets are stacked in the order of this list, later ones on top. The indexes
    // therefore show that the background lies below the buttons and each marker above its button.
    const QObjectList &order = page->children();
    for (int i = 0; i < 6; ++i) {
        const languageRow &r = kLanguages[i];
        QPushButton *b = button(i);
        EXPECT_EQ(b->geometry(), r.buttonGeometry) << r.button;
        // A button that took the focus on a touch would draw the following keys away from the
        // page.
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << r.button;
        EXPECT_FALSE(b->autoFillBackground()) << r.button;
        EXPECT_TRUE(b->isCheckable()) << r.button;
        EXPECT_FALSE(b->isChecked()) << r.button;
        EXPECT_TRUE(isApplicationFont(b->font(), 18, 2)) << r.button;
        EXPECT_EQ(b->text(), QString::fromUtf8(r.caption)) << r.button;
        EXPECT_EQ(marker(i)->geometry(), r.markerGeometry) << r.marker;
        EXPECT_EQ(marker(i)->text(), "") << r.marker;
        // The marker lies over its button.
        EXPECT_GT(order.indexOf(marker(i)), order.indexOf(b)) << r.marker;
        EXPECT_GT(order.indexOf(b), order.indexOf(bck)) << r.button;
    }
    EXPECT_EQ(focusTakers(*page), "");
    // No language file: Italian is stored.
    EXPECT_EQ(highlighted(), -1);
    // Italian is only the fallback for the marker; no button is highlighted until a key or the
    // encoder moves there.
    EXPECT_EQ(marked(), 0);
    EXPECT_EQ(page->pushButtonSelected, "");
}

TEST_F(LanguagePage, CaptionsStayInTheLanguageOfStartUp)
{
    writeText("/opt/language.cfg", "de\n");
    build();
    // The table's German column for the ids 1 to 5 and 72.
    const char *german[] = {"ITALIANO", "ENGLISH", "DEUTSCH", "FRANÇAIS", "ESPAÑOL", "PORTUGUÊS"};
    page->showFullScreenCustom();
    press(*page, Qt::Key_Up);
    press(*page, Qt::Key_Return);
    // From no highlight the first Up lands on Italian, so Return has replaced de by it. The
    // captions checked below belong to the page that was built under de.
    ASSERT_EQ(readText("/opt/language.cfg"), "it\n");
    page->showFullScreenCustom();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(button(i)->text(), QString::fromUtf8(german[i])) << kLanguages[i].button;
}

TEST_F(LanguagePage, WithoutTheTextTableTheButtonsHaveNoCaption)
{
    // Removed before build(), as the captions are set in the constructor.
    boardfiles::removeAll("/opt/language.csv");
    build();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(button(i)->text(), "") << kLanguages[i].button;
}

TEST_F(LanguagePage, UpAndDownMoveTheHighlightRoundTheSix)
{
    build();
    // With no highlight both directions enter at Italian. After that Up follows the order of
    // kLanguages and wraps from pt to it, and Down goes the opposite way, from it to pt.
    struct {
        const char *from;
        int key;
        const char *to;
    } cases[] = {
        {"", Qt::Key_Up, "it"},   {"", Qt::Key_Down, "it"},  {"it", Qt::Key_Up, "en"},  {"en", Qt::Key_Up, "de"},
        {"de", Qt::Key_Up, "fr"}, {"fr", Qt::Key_Up, "sp"},  {"sp", Qt::Key_Up, "pt"},  {"pt", Qt::Key_Up, "it"},
        {"it", Qt::Key_Down, "pt"}, {"pt", Qt::Key_Down, "sp"}, {"sp", Qt::Key_Down, "fr"}, {"fr", Qt::Key_Down, "de"},
        {"de", Qt::Key_Down, "en"}, {"en", Qt::Key_Down, "it"},
        // A string that is no code of the page counts as none.
        {"es", Qt::Key_Up, "it"}, {"es", Qt::Key_Down, "it"},
    };
    page->showFullScreenCustom();
    for (const auto &c : cases) {
        // Set directly, so each row starts from its own state and does not depend on the row
        // before it.
        page->pushButtonSelected = c.from;
        press(*page, c.key);
        const std::string what = std::string(c.from) + (c.key == Qt::Key_Up ? " Up" : " Down");
        EXPECT_EQ(page->pushButtonSelected, c.to) << what;
        // Compares the lit button as well as the string, since the two could drift apart if a move
        // were not redrawn.
        EXPECT_EQ(highlighted(), indexOf(c.to)) << what;
        EXPECT_TRUE(page->isVisible()) << what;
    }
    EXPECT_EQ(exits->count(), 0);
    // Nothing is stored by moving.
    EXPECT_FALSE(boardfiles::exists("/opt/language.cfg"));
}

TEST_F(LanguagePage, ReturnStoresTheHighlightedLanguageAndLeaves)
{
    build();
    page->showFullScreenCustom();
    // No highlight: nothing stored, page stays.
    press(*page, Qt::Key_Return);
    EXPECT_EQ(exits->count(), 0);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(boardfiles::exists("/opt/language.cfg"));

    // it, en, de, fr, sp: five steps from no highlight.
    for (int i = 0; i < 5; ++i)
        press(*page, Qt::Key_Up);
    ASSERT_EQ(page->pushButtonSelected, "sp");
    // Taken just before the key, so that a higher count can only come from storing the setting.
    const int syncs = boardfiles::syncCount();
    press(*page, Qt::Key_Return);
    // The raw bytes are compared because the encoding matters here: the file is UTF-16LE with a
    // line feed at the end.
    EXPECT_EQ(boardfiles::readBytes("/opt/language.cfg"), boardfiles::utf16le("sp\n"));
    EXPECT_GT(boardfiles::syncCount(), syncs);
    EXPECT_EQ(exits->count(), 1);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->pushButtonSelected, "");
    // The marker has already moved to Spanish, row 4, although the page is hidden by now.
    EXPECT_EQ(marked(), 4);
}

TEST_F(LanguagePage, ConfirmingTheStoredLanguageLeavesTheFileUntouched)
{
    writeText("/opt/language.cfg", "fr\n");
    // Gives the file an old time stamp. A rewrite with the same text would otherwise be invisible
    // if it fell within the resolution of the clock.
    const boardfiles::Stamp before = boardfiles::backdate("/opt/language.cfg");
    build();
    page->showFullScreenCustom();
    EXPECT_EQ(marked(), 3);
    // it, en, de, fr: four steps reach the language that is already stored.
    for (int i = 0; i < 4; ++i)
        press(*page, Qt::Key_Up);
    ASSERT_EQ(page->pushButtonSelected, "fr");
    const int syncs = boardfiles::syncCount();
    press(*page, Qt::Key_Return);
    EXPECT_TRUE(boardfiles::stamp("/opt/language.cfg") == before);
    EXPECT_EQ(boardfiles::syncCount(), syncs);
    // Leaving does not depend on a write: the page signals its exit although nothing was stored.
    EXPECT_EQ(exits->count(), 1);
    EXPECT_FALSE(page->isVisible());
}

TEST_F(LanguagePage, MarkersFollowTheStoredLanguage)
{
    // A missing file and an empty one are different states: the first marks Italian, the second
    // marks nothing. Codes must match exactly, so EN is not English.
    struct {
        const char *what;
        bool file;
        const char *content;
        int marked;
    } cases[] = {
        {"no file: Italian", false, "", 0},
        {"empty first line: first start", true, "\n", -1},
        {"empty file", true, "", -1},
        {"German", true, "de\n", 2},
        {"Spanish", true, "sp\n", 4},
        {"Portuguese", true, "pt\n", 5},
        {"a code of no button", true, "es\n", -1},
        {"case counts", true, "EN\n", -1},
    };
    build();
    // One page serves all rows, so the markers must be worked out again from the file on each
    // show.
    for (const auto &c : cases) {
        boardfiles::removeAll("/opt/language.cfg");
        if (c.file)
            writeText("/opt/language.cfg", c.content);
        page->showFullScreenCustom();
        EXPECT_EQ(marked(), c.marked) << c.what;
        EXPECT_EQ(highlighted(), -1) << c.what;
        page->hideCustom();
    }
}

TEST_F(LanguagePage, ATouchStoresTheMomentTheButtonIsPressed)
{
    build();
    // German, Italian, Portuguese: each differs from the language stored by the touch before it,
    // so a touch that failed to write would leave the wrong text in the file.
    for (int i : {2, 0, 5}) {
        // Starts the count again, so the 1 expected below belongs to this touch alone.
        exits->clear();
        page->showFullScreenCustom();
        // A press without a release: the language page acts on the press itself, unlike the unit
        // page, which waits for the release.
        QTest::mousePress(button(i), Qt::LeftButton);
        const std::string what = kLanguages[i].code;
        EXPECT_EQ(readText("/opt/language.cfg"), QString(kLanguages[i].code) + "\n") << what;
        EXPECT_EQ(exits->count(), 1) << what;
        EXPECT_FALSE(page->isVisible()) << what;
        EXPECT_EQ(page->pushButtonSelected, "") << what;
        EXPECT_EQ(marked(), i) << what;
        // The release changes nothing more.
        QTest::mouseRelease(button(i), Qt::LeftButton);
        EXPECT_EQ(exits->count(), 1) << what;
    }
}

TEST_F(LanguagePage, EncoderStepsMoveAsUpAndDown)
{
    build();
    page->showFullScreenCustom();
    // 103 steps as Up and 108 as Down, from no highlight: it, en, back to it, then round to pt.
    // Codes 1 and 28 leave the highlight at pt, and the last 103 wraps to it.
    struct {
        int code;
        const char *to;
    } steps[] = {{103, "it"}, {103, "en"}, {108, "it"}, {108, "pt"}, {1, "pt"}, {28, "pt"}, {103, "it"}};
    for (const auto &s : steps) {
        page->sendEncoderEvent(s.code);
        EXPECT_EQ(page->pushButtonSelected, s.to) << s.code;
        EXPECT_EQ(highlighted(), indexOf(s.to)) << s.code;
    }
    // Any other code redraws the buttons from the highlight.
    page->pushButtonSelected = "de";
    page->sendEncoderEvent(0);
    // Writing the string directly does not touch the button sheets; the event with code 0 is what
    // lights German, row 2.
    EXPECT_EQ(highlighted(), 2);
    EXPECT_EQ(exits->count(), 0);

    // Hidden, the encoder changes nothing.
    page->hideCustom();
    page->sendEncoderEvent(103);
    // The highlight is still de: hiding did not empty it and the step was not taken.
    EXPECT_EQ(page->pushButtonSelected, "de");
}

TEST_F(LanguagePage, ShowingAndHidingEmptyTheHighlight)
{
    build();
    page->showFullScreenCustom();
    press(*page, Qt::Key_Up);
    page->hideCustom();
    // Hiding alone keeps the string. It is emptied by the next key sent to the hidden page or by
    // the next show.
    EXPECT_EQ(page->pushButtonSelected, "it");
    // A key to the hidden page only empties it; Return stores nothing.
    press(*page, Qt::Key_Return);
    EXPECT_EQ(page->pushButtonSelected, "");
    EXPECT_FALSE(boardfiles::exists("/opt/language.cfg"));
    EXPECT_EQ(exits->count(), 0);

    page->showFullScreenCustom();
    press(*page, Qt::Key_Down);
    // Shown again while already visible: this too drops the highlight.
    page->showFullScreenCustom();
    EXPECT_EQ(page->pushButtonSelected, "");
    EXPECT_EQ(highlighted(), -1);
}

TEST_F(LanguagePage, KeysThatChangeNothing)
{
    build();
    page->showFullScreenCustom();
    press(*page, Qt::Key_Up);
    press(*page, Qt::Key_Up);
    // Starts from en, reached by two steps, so a key that moved or emptied the highlight would be
    // seen. The three left out are the ones that act.
    for (const namedKey &k : keysOtherThan({Qt::Key_Up, Qt::Key_Down, Qt::Key_Return})) {
        press(*page, k.key);
        EXPECT_EQ(page->pushButtonSelected, "en") << k.name;
        EXPECT_EQ(highlighted(), 1) << k.name;
        EXPECT_TRUE(page->isVisible()) << k.name;
    }
    EXPECT_EQ(exits->count(), 0);
    EXPECT_FALSE(boardfiles::exists("/opt/language.cfg"));
}

TEST_F(LanguagePage, KeysThePageTakesItself)
{
    writeText("/opt/language.cfg", "de\n");
    build();
    page->showFullScreenCustom();
    // Keypad Enter is left out because it can store a language; it has its own checks further
    // down.
    for (const namedKey &k : keysOtherThan({Qt::Key_Enter})) {
        // Tab keeps the accepted flag it arrived with, so it stops here.
        const bool taken = k.key != Qt::Key_Return;
        EXPECT_EQ(reachesParent(parent, *page, k.key), !taken) << k.name;
    }
    // A letter key goes on to the parent, as Return does.
    EXPECT_TRUE(reachesParent(parent, *page, Qt::Key_A));
    EXPECT_EQ(readText("/opt/language.cfg"), "de\n");

    // Tab arriving ignored goes on.
    parent.received.clear();
    // Qt creates events as accepted, and the page leaves the flag of Tab alone. Clearing it by
    // hand makes QApplication offer the event to the parent after the page.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    tab.ignore();
    QApplication::sendEvent(page, &tab);
    EXPECT_EQ(parent.received.size(), 1u);

    // Keypad Enter stores the highlight, the page stays.
    page->pushButtonSelected = "fr";
    // Unlike Return sent through press(), this stores without leaving, emptying or redrawing: fr
    // is in the file while the marker stays on German, row 2.
    EXPECT_FALSE(reachesParent(parent, *page, Qt::Key_Enter));
    EXPECT_EQ(readText("/opt/language.cfg"), "fr\n");
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(exits->count(), 0);
    EXPECT_EQ(marked(), 2);  // not redrawn
    // With no highlight nothing is stored, as with Return: the setting stays.
    const boardfiles::Stamp before = boardfiles::backdate("/opt/language.cfg");
    const int syncs = boardfiles::syncCount();
    page->pushButtonSelected = "";
    EXPECT_FALSE(reachesParent(parent, *page, Qt::Key_Enter));
    EXPECT_EQ(readText("/opt/language.cfg"), "fr\n");
    EXPECT_TRUE(boardfiles::stamp("/opt/language.cfg") == before);
    EXPECT_EQ(boardfiles::syncCount(), syncs);
    // The page's own copy must also survive an empty highlight, not just the file.
    EXPECT_EQ(page->languageSelected, "fr");
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(exits->count(), 0);

    page->hideCustom();
    page->pushButtonSelected = "it";
    for (const namedKey &k : keysOtherThan({}))
        EXPECT_TRUE(reachesParent(parent, *page, k.key)) << k.name;
    // The highlight was set to it after hiding, so a hidden page that still acted on Enter would
    // have replaced fr.
    EXPECT_EQ(readText("/opt/language.cfg"), "fr\n");
}

// ------------------------------------------------------------------ units

namespace {

// Fixture of the unit page, built on demand like LanguagePage. With two choices the helpers return
// the names SI and US, the same strings the page uses for its highlight and its file.
class UnitPage : public ::testing::Test {
protected:
    void build()
    {
        page = new selezioneUnitaDiMisura(&parent);
        exits = new QSignalSpy(page, &selezioneUnitaDiMisura::signalExitPage);
    }
    // Same order as for the other pages: spy, page, and parent last as a member.
    void TearDown() override
    {
        delete exits;
        delete page;
    }
    QPushButton *si() { return child<QPushButton>(*page, "SIPushButton"); }
    QPushButton *us() { return child<QPushButton>(*page, "USPushButton"); }
    // "SI", "US" or "" from the button sheets.
    QString highlighted()
    {
        const bool s = si()->styleSheet() == buttonSheet(true, "left");
        const bool u = us()->styleSheet() == buttonSheet(true, "left");
        // Each button must be exactly lit or exactly unlit. Without these two checks a wrong sheet
        // would simply count as unlit and the result would be an empty string.
        EXPECT_TRUE(s || si()->styleSheet() == buttonSheet(false, "left"));
        EXPECT_TRUE(u || us()->styleSheet() == buttonSheet(false, "left"));
        EXPECT_FALSE(s && u);
        return s ? "SI" : u ? "US" : "";
    }
    QString marked()
    {
        // A name is returned only when both markers agree, one red and the other plain. In other
        // cases the text holds both sheets, so the comparison fails and its message shows what was
        // found.
        const QString s = child<QLabel>(*page, "SILabel")->styleSheet();
        const QString u = child<QLabel>(*page, "USLabel")->styleSheet();
        if (s == kUnitMarkerStored && u == kUnitMarkerOther)
            return "SI";
        if (u == kUnitMarkerStored && s == kUnitMarkerOther)
            return "US";
        return "markers " + s + " / " + u;
    }

    hub parent;
    selezioneUnitaDiMisura *page = nullptr;
    QSignalSpy *exits = nullptr;
};

}  // namespace

TEST_F(UnitPage, Form)
{
    build();
    EXPECT_EQ(page->objectName(), "selezioneUnitaDiMisura");
    EXPECT_EQ(page->size(), QSize(272, 480));
    EXPECT_EQ(page->windowTitle(), "Form");
    EXPECT_TRUE(page->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(child<QLabel>(*page, "bckLabel")->styleSheet(), "border-image: url(:/media/UnitaDiMisura.png);");
    struct {
        const char *name;
        QRect geometry;
    } cases[] = {
        {"bckLabel", QRect(0, 0, 272, 480)},   {"SIPushButton", QRect(31, 119, 209, 35)},
        {"USPushButton", QRect(31, 164, 209, 35)}, {"SILabel", QRect(210, 127, 19, 19)},
        {"USLabel", QRect(210, 172, 19, 19)},
    };
    // Looked up as QWidget because the table mixes labels and buttons.
    for (const auto &c : cases)
        EXPECT_EQ(child<QWidget>(*page, c.name)->geometry(), c.geometry) << c.name;
    for (QPushButton *b : {si(), us()}) {
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        // Here the pages differ: the language buttons are checkable, these are not.
        EXPECT_FALSE(b->isCheckable());
        EXPECT_FALSE(b->autoFillBackground());
        EXPECT_TRUE(isApplicationFont(b->font(), 18, 2));
    }
    const QObjectList &order = page->children();
    EXPECT_GT(order.indexOf(child<QLabel>(*page, "SILabel")), order.indexOf(si()));
    EXPECT_GT(order.indexOf(child<QLabel>(*page, "USLabel")), order.indexOf(us()));
    EXPECT_EQ(focusTakers(*page), "");
    // Italian captions of the ids 6 and 7, after two blanks.
    EXPECT_EQ(si()->text(), "  METRICO (SI)");
    EXPECT_EQ(us()->text(), "  ANGLOSASSONE (US)");
    EXPECT_EQ(highlighted(), "");
    // With no unit.cfg the metric system counts as stored.
    EXPECT_EQ(marked(), "SI");
}

TEST_F(UnitPage, CaptionsInTheLanguageOfStartUpOrBlanksWithoutTheTable)
{
    struct {
        const char *what;
        const char *language;
        bool table;
        const char *si;
        const char *us;
    } cases[] = {
        {"English", "en", true, "  METRIC (SI)", "  US CUSTOMARY (US)"},
        {"Portuguese", "pt", true, "  MÉTRICO (SI)", "  ANGLO-SAXÃO (US)"},
        {"no table", "en", false, "  ", "  "},
    };
    // The row without the table has to stay last, as the removed file is not put back for later
    // rows.
    for (const auto &c : cases) {
        writeText("/opt/language.cfg", QString(c.language) + "\n");
        if (!c.table)
            boardfiles::removeAll("/opt/language.csv");
        // A new page for each row, since the captions are set while building. build() is not used,
        // so the fixture's pointers stay null and TearDown has nothing to delete.
        selezioneUnitaDiMisura p(&parent);
        EXPECT_EQ(child<QPushButton>(p, "SIPushButton")->text(), QString::fromUtf8(c.si)) << c.what;
        EXPECT_EQ(child<QPushButton>(p, "USPushButton")->text(), QString::fromUtf8(c.us)) << c.what;
    }
}

TEST_F(UnitPage, EveryStepTogglesStartingWithSI)
{
    build();
    page->showFullScreenCustom();
    // The direction makes no difference with two choices: from no highlight either key gives SI,
    // and each further one changes to the other system.
    const int moves[] = {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down};
    const char *expected[] = {"SI", "US", "SI", "US", "SI"};
    for (int i = 0; i < 5; ++i) {
        press(*page, moves[i]);
        EXPECT_EQ(page->pushButtonSelected, expected[i]) << i;
        EXPECT_EQ(highlighted(), expected[i]) << i;
    }
    page->showFullScreenCustom();
    press(*page, Qt::Key_Down);
    // Showing emptied the highlight. Without that, Down would have gone from SI to US.
    EXPECT_EQ(page->pushButtonSelected, "SI");

    // Carries on from SI: 103 gives US, 108 gives SI, 108 gives US again, and code 5 changes
    // nothing.
    struct {
        int code;
        const char *to;
    } steps[] = {{103, "US"}, {108, "SI"}, {108, "US"}, {5, "US"}};
    for (const auto &s : steps) {
        page->sendEncoderEvent(s.code);
        EXPECT_EQ(page->pushButtonSelected, s.to) << s.code;
        EXPECT_EQ(highlighted(), s.to) << s.code;
    }
    page->hideCustom();
    page->sendEncoderEvent(103);
    // Neither hiding nor a step sent to the hidden page changes the string.
    EXPECT_EQ(page->pushButtonSelected, "US");
    EXPECT_EQ(exits->count(), 0);
    EXPECT_FALSE(boardfiles::exists("/opt/unit.cfg"));
}

TEST_F(UnitPage, ReturnStoresTheHighlightedSystemAndLeaves)
{
    build();
    page->showFullScreenCustom();
    press(*page, Qt::Key_Return);
    // Return without a highlight has nothing to store, so the page stays open.
    EXPECT_EQ(exits->count(), 0);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(boardfiles::exists("/opt/unit.cfg"));

    press(*page, Qt::Key_Up);
    press(*page, Qt::Key_Up);
    // The two steps led from none to SI and on to US, which differs from the default, so Return
    // has something to write and sync.
    const int syncs = boardfiles::syncCount();
    press(*page, Qt::Key_Return);
    EXPECT_EQ(boardfiles::readBytes("/opt/unit.cfg"), boardfiles::utf16le("US\n"));
    EXPECT_GT(boardfiles::syncCount(), syncs);
    EXPECT_EQ(exits->count(), 1);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(marked(), "US");

    // The stored system is the page's own from now on.
    page->showFullScreenCustom();
    EXPECT_EQ(marked(), "US");
    EXPECT_EQ(highlighted(), "");
}

TEST_F(UnitPage, ConfirmingTheStoredSystemLeavesTheFileUntouched)
{
    writeText("/opt/unit.cfg", "SI\n");
    // With an old time stamp even a rewrite of the same text would be noticed.
    const boardfiles::Stamp before = boardfiles::backdate("/opt/unit.cfg");
    build();
    page->showFullScreenCustom();
    // One step from no highlight is SI, the system already in the file.
    press(*page, Qt::Key_Up);
    const int syncs = boardfiles::syncCount();
    press(*page, Qt::Key_Return);
    EXPECT_TRUE(boardfiles::stamp("/opt/unit.cfg") == before);
    EXPECT_EQ(boardfiles::syncCount(), syncs);
    EXPECT_EQ(exits->count(), 1);
}

TEST_F(UnitPage, MarkersFollowThePagesOwnSetting)
{
    // Just the exact text US selects the other system; lower case and an empty file fall back to
    // SI. An empty language file, by contrast, marks nothing.
    struct {
        const char *what;
        bool file;
        const char *content;
        const char *marked;
    } cases[] = {
        {"no file", false, "", "SI"},   {"SI", true, "SI\n", "SI"},       {"US", true, "US\n", "US"},
        {"lower case", true, "us\n", "SI"}, {"empty", true, "", "SI"},
    };
    for (const auto &c : cases) {
        boardfiles::removeAll("/opt/unit.cfg");
        if (c.file)
            writeText("/opt/unit.cfg", c.content);
        // The setting is read in the constructor, so each row needs its own page.
        selezioneUnitaDiMisura p(&parent);
        p.showFullScreenCustom();
        const QString s = child<QLabel>(p, "SILabel")->styleSheet();
        EXPECT_EQ(s == kUnitMarkerStored ? "SI" : "US", QString(c.marked)) << c.what;
    }

    // Read once when built: a file changed since is not followed.
    writeText("/opt/unit.cfg", "US\n");
    build();
    writeText("/opt/unit.cfg", "SI\n");
    page->showFullScreenCustom();
    // Built while the file said US and shown after it changed to SI. The language page would
    // follow the file here, because it reads it on each show.
    EXPECT_EQ(marked(), "US");
}

TEST_F(UnitPage, ATouchStoresWhenItIsReleasedOnTheButton)
{
    build();
    page->showFullScreenCustom();
    QTest::mousePress(us(), Qt::LeftButton);
    // The press alone must do nothing; storing, signalling and hiding all wait for the release.
    EXPECT_FALSE(boardfiles::exists("/opt/unit.cfg"));
    EXPECT_EQ(exits->count(), 0);
    EXPECT_TRUE(page->isVisible());
    QTest::mouseRelease(us(), Qt::LeftButton);
    EXPECT_EQ(readText("/opt/unit.cfg"), "US\n");
    EXPECT_EQ(exits->count(), 1);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(marked(), "US");

    page->showFullScreenCustom();
    QTest::mouseClick(si(), Qt::LeftButton);
    EXPECT_EQ(readText("/opt/unit.cfg"), "SI\n");
    // Counted over both touches, as the spy is not cleared in between. The click is a press and a
    // release together.
    EXPECT_EQ(exits->count(), 2);
}

TEST_F(UnitPage, KeysThatChangeNothingAndKeysThePageTakes)
{
    build();
    page->showFullScreenCustom();
    // Puts the highlight on SI, so that the keys below have something they could wrongly change.
    press(*page, Qt::Key_Up);
    for (const namedKey &k : keysOtherThan({Qt::Key_Up, Qt::Key_Down, Qt::Key_Return})) {
        press(*page, k.key);
        EXPECT_EQ(page->pushButtonSelected, "SI") << k.name;
        EXPECT_TRUE(page->isVisible()) << k.name;
    }
    EXPECT_EQ(exits->count(), 0);

    for (const namedKey &k : keysOtherThan({})) {
        // The same two keys go on to the parent as on the progress pages. On the language page Tab
        // stops at the page.
        const bool taken = k.key != Qt::Key_Return && k.key != Qt::Key_Tab;
        EXPECT_EQ(reachesParent(parent, *page, k.key), !taken) << k.name;
    }
    // SI was highlighted before these keys were sent, and still none of them has created the file.
    EXPECT_FALSE(boardfiles::exists("/opt/unit.cfg"));

    // Hidden: every key goes on, and a key only empties the highlight.
    page->hideCustom();
    for (const namedKey &k : keysOtherThan({}))
        EXPECT_TRUE(reachesParent(parent, *page, k.key)) << k.name;
    press(*page, Qt::Key_Up);
    // While hidden, Up does not begin at SI as it would on the visible page.
    EXPECT_EQ(page->pushButtonSelected, "");
}
