// The nozzle table page on the terminal's /opt: the three tables in both
// unit systems, paging, the return buttons and leaving the page.
#include "pagestest.h"
#include "schermataTabella.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace pagestest;

namespace {

// Index k in both label lists stands for table row k + 1, so the tests can walk rates and
// diameters with one loop counter.
const char *const kRateLabels[] = {"riga1_PortataLabel", "riga2_PortataLabel", "riga3_PortataLabel",
                                   "riga4_PortataLabel"};
const char *const kDiameterLabels[] = {"riga1_DiametroLabel", "riga2_DiametroLabel", "riga3_DiametroLabel",
                                       "riga4_DiametroLabel"};

// Gives each test three small nozzle tables in /opt whose numbers differ from table to table, so a
// text taken from the wrong table cannot match. The static helpers read the highlight off the form
// and build the expected texts from the language table.
class Tabella : public PageTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, so that the files written below are the ones the page
        // finds when it is shown.
        PageTest::SetUp();
        // Each line a quoted field, as the tables are supplied.
        writeOptFile("1.csv", lines({"\"1.10;1.50\"", "\"1.00;2.00;0.80\"", "\"2.00;2.50;1.10\"",
                                     "\"2.51;4.00;1.20\"", "\"4.01;8.00;1.50\""}));
        // The first line is the range named in the table's title; the other four are rows of
        // lowest rate, highest rate and nozzle diameter. The row 0.50;1.00;0.70 is later expected
        // as "0.5 - 1.0" with nozzle 0.7.
        writeOptFile("2.csv", lines({"\"1.51;2.00\"", "\"0.50;1.00;0.70\"", "\"1.01;3.00;0.90\"",
                                     "\"3.01;6.00;1.10\"", "\"6.01;9.00;1.30\""}));
        writeOptFile("3.csv", lines({"\"2.01;3.00\"", "\"0.30;0.60;0.50\"", "\"0.61;2.00;0.60\"",
                                     "\"2.01;5.00;0.80\"", "\"5.01;7.00;1.00\""}));
    }

    // 1 return to the calibration result, 2 return to work, 0 none, -1 both.
    static int highlighted(schermataTabella &page)
    {
        // The highlight exists only as a style sheet, so it is recognised by comparing the
        // button's sheet with the page's own selected style. The comparison is exact: whatever
        // else the sheet holds counts as not highlighted.
        const bool taratura = styleOf(&page, "ritorna_a_Taratura_PushButton") == page.styleBackButtonSelected;
        const bool lavoro = styleOf(&page, "ritorna_a_Lavoro_PushButton") == page.styleBackButtonSelected;
        // Both buttons lit at once gets its own value, which no expected highlight (0, 1 or 2) can
        // match, instead of passing for one of the two.
        if (taratura && lavoro)
            return -1;
        return taratura ? 1 : lavoro ? 2 : 0;
    }

    // Builds the expected title from texts 45 and 46 of the Italian table, for example letter "A"
    // and range "1.1 - 1.5" around the " | " separator. It fits only tests that run in Italian.
    static QString title(const char *letter, const char *range)
    {
        return text("it", 45) + " " + letter + " | " + text("it", 46) + " " + range;
    }
    // The total is fixed at 3 because the page counts its three tables even when a file is absent.
    static QString counter(int n) { return text("it", 50) + " " + QString::number(n) + " " + text("it", 51) + " 3"; }
    static QString nozzle(const char *d) { return text("it", 49) + " " + d; }
};

}  // namespace

TEST_F(Tabella, TableAInBothUnitSystems)
{
    // Rates are stored in l/m and diameters in mm, and the US texts follow by conversion: 2.00 l/m
    // x 0.966236 = 1.93, shown as 1.9, and 0.80 mm / 0.0254 = 31.496, shown as 31.5. The range in
    // the title is the same in both systems. One decimal also makes neighbouring rows seem to
    // touch: 2.51 is shown as 2.5.
    struct {
        const char *system;
        const char *title;
        const char *rates[4];
        const char *diameters[4];
        const char *rateHeader;
        const char *diameterHeader;
    } cases[] = {
        {"SI",
         "1.1 - 1.5",
         {"1.0 - 2.0", "2.0 - 2.5", "2.5 - 4.0", "4.0 - 8.0"},
         {"0.8", "1.1", "1.2", "1.5"},
         "l/m",
         "mm"},
        // Flow rates in qt/yd rounded to 0.10, diameters in mil.
        {"US",
         "1.1 - 1.5",
         {"1.0 - 1.9", "1.9 - 2.4", "2.4 - 3.9", "3.9 - 7.7"},
         {"31.5", "43.3", "47.2", "59.1"},
         "qt/yd",
         "mil"},
    };
    for (const auto &c : cases) {
        // The unit system is set before the page is built, and each case gets a new page, so
        // nothing drawn for one system can carry over into the other.
        setUnits(c.system);
        schermataTabella page(&hub);
        page.setFromPage(0);
        page.showFullScreenCustom();
        EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), title("A", c.title)) << c.system;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(textOf(&page, kRateLabels[k]), c.rates[k]) << c.system << " row " << k + 1;
            EXPECT_EQ(textOf(&page, kDiameterLabels[k]), nozzle(c.diameters[k])) << c.system << " row " << k + 1;
        }
        EXPECT_EQ(textOf(&page, "paginaLabel"), counter(1)) << c.system;
        EXPECT_EQ(textOf(&page, "tabellaColonnaPortataLabel"), text("it", 47) + " " + c.rateHeader) << c.system;
        EXPECT_EQ(textOf(&page, "tabellaColonnaDiametroLabel"), text("it", 48) + " " + c.diameterHeader) << c.system;
        EXPECT_EQ(textOf(&page, "verificaTramiteTabellaTitleLabel"), text("it", 44)) << c.system;
    }
}

// F1 steps forward and F4 back, both wrapping at the ends. The key changes only the table index;
// the labels follow at the next redraw, which comes from the refresh timer or from a key that
// redraws.
TEST_F(Tabella, F1AndF4PageThroughTheTablesAtTheNextRefresh)
{
    schermataTabella page(&hub);
    page.showFullScreenCustom();
    ASSERT_EQ(textOf(&page, "titoloTabellaLabel"), title("A", "1.1 - 1.5"));

    // The change shows with the next refresh, not at once.
    press(page, Qt::Key_F1);
    EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), title("A", "1.1 - 1.5"));
    EXPECT_EQ(textOf(&page, "paginaLabel"), counter(1));
    // Counted before the first redraw and compared at the end of the test, so that a redraw which
    // adds child widgets instead of reusing them is noticed.
    const int widgets = page.findChildren<QWidget *>().size();
    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    // The wait returns only after the timer's signal has been delivered to its receivers, so the
    // page has already handled this tick when the texts are read.
    ASSERT_TRUE(ticks.wait(kLimitMs));
    EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), title("B", "1.5 - 2.0"));
    EXPECT_EQ(textOf(&page, "paginaLabel"), counter(2));
    EXPECT_EQ(textOf(&page, kRateLabels[0]), "0.5 - 1.0");
    EXPECT_EQ(textOf(&page, kDiameterLabels[0]), nozzle("0.7"));

    // The walk starts on table B, where the first F1 left the page. It covers the wrap forward
    // from C to A and the wrap back from A to C, and ends on B so that the next showing has
    // something to reset. The page member is the number in the counter, one more than the table
    // index.
    struct {
        int key;
        const char *letter;
        const char *range;
        int page;
        const char *firstRate;
    } steps[] = {
        {Qt::Key_F1, "C", "2.0 - 3.0", 3, "0.3 - 0.6"}, {Qt::Key_F1, "A", "1.1 - 1.5", 1, "1.0 - 2.0"},
        {Qt::Key_F4, "C", "2.0 - 3.0", 3, "0.3 - 0.6"}, {Qt::Key_F4, "B", "1.5 - 2.0", 2, "0.5 - 1.0"},
        {Qt::Key_F4, "A", "1.1 - 1.5", 1, "1.0 - 2.0"}, {Qt::Key_F1, "B", "1.5 - 2.0", 2, "0.5 - 1.0"},
    };
    for (const auto &s : steps) {
        // The old title is kept for each step to show that the paging key alone draws nothing;
        // Enter then forces the redraw without waiting for the timer.
        const QString before = textOf(&page, "titoloTabellaLabel");
        press(page, s.key);
        EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), before);
        press(page, Qt::Key_Enter);  // any other key redraws
        EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), title(s.letter, s.range)) << s.letter;
        EXPECT_EQ(textOf(&page, "paginaLabel"), counter(s.page)) << s.letter;
        EXPECT_EQ(textOf(&page, kRateLabels[0]), s.firstRate) << s.letter;
    }

    // Redraws change the widgets in place.
    EXPECT_EQ(page.findChildren<QWidget *>().size(), widgets);

    // Every showing starts at table A.
    page.hideCustom();
    // The last step left table B selected, so finding table A here shows that the index was reset
    // by the showing and not merely left alone.
    page.showFullScreenCustom();
    EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), title("A", "1.1 - 1.5"));
    EXPECT_EQ(textOf(&page, "paginaLabel"), counter(1));
}

// A change of table that is pending but not yet drawn serves as the marker: while the title still
// reads A, none of the keys has caused a redraw.
TEST_F(Tabella, KeysThatChangeNothingDoNotRedraw)
{
    schermataTabella page(&hub);
    page.setFromPage(1);
    page.showFullScreenCustom();
    press(page, Qt::Key_F1);  // table B, not yet drawn
    QSignalSpy work(&page, &schermataTabella::signalGoToWorkPage);
    QSignalSpy calibration(&page, &schermataTabella::signalGoToCalibrationPage);
    QSignalSpy exit(&page, &schermataTabella::signalExitPage);
    for (int key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_Tab,
                    Qt::Key_Home}) {
        press(page, key);
        EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), title("A", "1.1 - 1.5")) << std::hex << key;
        // Index 1 is table B, counted from 0. The index and the selection are checked besides the
        // title because a key could change either of them without drawing it.
        EXPECT_EQ(page.tableIndex, 1) << std::hex << key;
        EXPECT_EQ(page.selection, 0) << std::hex << key;
    }
    EXPECT_EQ(work.count() + calibration.count() + exit.count(), 0);
    EXPECT_TRUE(page.isVisible());
    // Right does redraw, and table B appearing proves that the change was pending during the whole
    // loop. Without this the checks above would also pass if F1 had done nothing.
    press(page, Qt::Key_Right);
    EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), title("B", "1.5 - 2.0"));
}

// Each key has the highlight expected after it. With both buttons present, Down does nothing until
// Up has picked the first one; from then on either key switches between the two. Opened from the
// work screen, either key picks the return to work and stays there.
TEST_F(Tabella, HighlightOfTheReturnButtons)
{
    struct {
        int fromPage;
        std::vector<int> keys;
        std::vector<int> highlights;
    } cases[] = {
        // From the work screen only the return to work exists.
        {0, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}, {2, 2, 2, 2}},
        {0, {Qt::Key_Down}, {2}},
        // From the calibration side the two alternate.
        {1, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, {1, 2, 1, 2}},
        {1, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}, {0, 0, 1, 2, 1}},
    };
    for (const auto &c : cases) {
        schermataTabella page(&hub);
        page.setFromPage(c.fromPage);
        page.showFullScreenCustom();
        EXPECT_EQ(shownOn(&page, "ritorna_a_Taratura_PushButton"), c.fromPage != 0);
        EXPECT_TRUE(shownOn(&page, "ritorna_a_Lavoro_PushButton"));
        EXPECT_EQ(highlighted(page), 0);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            press(page, c.keys[i]);
            // The selection and the drawn style are checked separately, so the test also shows
            // that Up and Down draw the new highlight at once, without a refresh.
            EXPECT_EQ(page.selection, c.highlights[i]) << "from " << c.fromPage << " key " << i;
            EXPECT_EQ(highlighted(page), c.highlights[i]) << "from " << c.fromPage << " key " << i;
        }
    }
}

// A null signal means the page must stay open. That covers Return with nothing highlighted, also
// after the ignored F2. The case with F1 before Escape leaves while a change of table is still
// undrawn.
TEST_F(Tabella, LeavingThePage)
{
    struct {
        int fromPage;
        std::vector<int> keys;
        const char *signal;
    } cases[] = {
        {0, {Qt::Key_Up, Qt::Key_Return}, "work"},
        {0, {Qt::Key_Down, Qt::Key_Return}, "work"},
        {1, {Qt::Key_Up, Qt::Key_Return}, "calibration"},
        {1, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, "work"},
        {1, {Qt::Key_F1, Qt::Key_Escape}, "exit"},
        {0, {Qt::Key_Return}, nullptr},
        {1, {Qt::Key_F2, Qt::Key_Return}, nullptr},
    };
    for (const auto &c : cases) {
        schermataTabella page(&hub);
        QSignalSpy calibration(&page, &schermataTabella::signalGoToCalibrationPage);
        QSignalSpy work(&page, &schermataTabella::signalGoToWorkPage);
        QSignalSpy exit(&page, &schermataTabella::signalExitPage);
        // Records whether the page was still visible at the moment it signalled. It starts as true
        // and is changed only by a signal, so it ends false when the page hid itself before
        // emitting, and stays true when nothing was emitted.
        bool visibleAtSignal = true;
        // The three signals share one member pointer type, which is what lets them sit in a single
        // braced list and be connected in a loop.
        for (auto signal : {&schermataTabella::signalGoToCalibrationPage, &schermataTabella::signalGoToWorkPage,
                            &schermataTabella::signalExitPage})
            QObject::connect(&page, signal, [&] { visibleAtSignal = page.isVisible(); });
        page.setFromPage(c.fromPage);
        page.showFullScreenCustom();
        for (int key : c.keys)
            press(page, key);
        const std::string what = c.signal ? c.signal : "none";
        // All three counts are checked in each case, so a page that sends the right signal
        // together with another one, or sends it twice, fails.
        EXPECT_EQ(calibration.count(), what == "calibration" ? 1 : 0) << what;
        EXPECT_EQ(work.count(), what == "work" ? 1 : 0) << what;
        EXPECT_EQ(exit.count(), what == "exit" ? 1 : 0) << what;
        EXPECT_EQ(page.isVisible(), c.signal == nullptr) << what;
        EXPECT_EQ(visibleAtSignal, c.signal == nullptr) << what;
    }
}

// The page reads the files when it is shown and draws from what it then holds. Redraws and paging
// do not go back to the files.
TEST_F(Tabella, TheTablesAreReadAgainAtEveryShowing)
{
    schermataTabella page(&hub);
    page.showFullScreenCustom();
    press(page, Qt::Key_F1);
    press(page, Qt::Key_Enter);
    ASSERT_EQ(textOf(&page, kRateLabels[0]), "0.5 - 1.0");

    // A changed file is not seen while the page stays shown ...
    writeOptFile("2.csv", lines({"\"1.60;2.20\"", "\"0.70;1.40;0.76\"", "\"1.41;3.00;0.95\"", "\"3.01;6.00;1.10\"",
                                 "\"6.01;9.00;1.30\""}));
    // Enter redraws from the values already held, so the old first row of table B is still
    // expected although the file now starts at 0.70.
    press(page, Qt::Key_Enter);
    EXPECT_EQ(textOf(&page, kRateLabels[0]), "0.5 - 1.0");

    // ... and is the next time the page is shown.
    page.hideCustom();
    page.showFullScreenCustom();
    // The new showing went back to table A, so F1 is needed again to reach the changed table B.
    press(page, Qt::Key_F1);
    press(page, Qt::Key_Enter);
    EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), title("B", "1.6 - 2.2"));
    EXPECT_EQ(textOf(&page, kRateLabels[0]), "0.7 - 1.4");
    EXPECT_EQ(textOf(&page, kDiameterLabels[0]), nozzle("0.8"));  // 0.76 with one decimal
    EXPECT_EQ(textOf(&page, kRateLabels[1]), "1.4 - 3.0");
}

TEST_F(Tabella, AMissingTableShowsWhatTheTableHolds)
{
    // Removed before the page is built, so the page never has values for table C. This fixture's
    // set-up writes the file again for the next test.
    QFile::remove("/opt/3.csv");
    schermataTabella page(&hub);
    page.showFullScreenCustom();
    // From table A a single F4 wraps back to table C. The missing table keeps its place in the
    // paging and its number in the counter, and its rows are drawn as zeros.
    press(page, Qt::Key_F4);
    press(page, Qt::Key_Enter);
    EXPECT_EQ(textOf(&page, "titoloTabellaLabel"), title("C", "0.0 - 0.0"));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(textOf(&page, kRateLabels[k]), "0.0 - 0.0");
        EXPECT_EQ(textOf(&page, kDiameterLabels[k]), nozzle("0.0"));
    }
    EXPECT_EQ(textOf(&page, "paginaLabel"), counter(3));
}

TEST_F(Tabella, TextsInTheSelectedLanguage)
{
    // The language in force when the page is built fixes the texts of the return buttons. The
    // remaining texts are taken at each showing, which is why one page is kept through the whole
    // loop instead of a new one for each language.
    setLanguage("fr");
    schermataTabella page(&hub);
    for (const char *lang : {"en", "de", "sp", "pt", "it", "fr"}) {
        setLanguage(lang);
        page.setFromPage(1);
        page.showFullScreenCustom();
        EXPECT_EQ(textOf(&page, "verificaTramiteTabellaTitleLabel"), text(lang, 44)) << lang;
        EXPECT_EQ(textOf(&page, "titoloTabellaLabel"),
                  text(lang, 45) + " A | " + text(lang, 46) + " 1.1 - 1.5") << lang;
        EXPECT_EQ(textOf(&page, "tabellaColonnaPortataLabel"), text(lang, 47) + " l/m") << lang;
        EXPECT_EQ(textOf(&page, "tabellaColonnaDiametroLabel"), text(lang, 48) + " mm") << lang;
        EXPECT_EQ(textOf(&page, kDiameterLabels[2]), text(lang, 49) + " 1.2") << lang;
        EXPECT_EQ(textOf(&page, "paginaLabel"), text(lang, 50) + " 1 " + text(lang, 51) + " 3") << lang;
        // The return buttons keep the language of start-up.
        EXPECT_EQ(textOf(&page, "ritorna_a_Taratura_PushButton"), text("fr", 41)) << lang;
        EXPECT_EQ(textOf(&page, "ritorna_a_Lavoro_PushButton"), text("fr", 33)) << lang;
        // Hidden so that the next round is a new showing, which is when the texts are fetched
        // again.
        page.hideCustom();
    }
}

// An untouched highlight is dropped after 5 seconds, so that a later Return does not leave the
// page by a choice made long before.
TEST_F(Tabella, TheSelectionTimeOutDropsTheHighlight)
{
    schermataTabella page(&hub);
    page.setFromPage(1);
    page.showFullScreenCustom();
    press(page, Qt::Key_Up);
    ASSERT_EQ(highlighted(page), 1);
    EXPECT_TRUE(page.selectionTimer->isSingleShot());
    EXPECT_EQ(page.selectionTimer->interval(), 5000);
    QSignalSpy expired(page.selectionTimer, &QTimer::timeout);
    // The limit has to be longer than the 5000 ms of the selection timer, otherwise this wait
    // gives up before the time-out can come.
    ASSERT_TRUE(expired.wait(kLimitMs));
    EXPECT_EQ(page.selection, 0);
    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    // The time-out clears only the selection; the button's style follows at a refresh, so one tick
    // is awaited before the highlight is read.
    ASSERT_TRUE(ticks.wait(kLimitMs));
    EXPECT_EQ(highlighted(page), 0);
    // Return then does nothing.
    QSignalSpy calibration(&page, &schermataTabella::signalGoToCalibrationPage);
    press(page, Qt::Key_Return);
    EXPECT_EQ(calibration.count(), 0);
    EXPECT_TRUE(page.isVisible());
}

// Before its first showing the page must ignore keys and have no timer running. The calibration
// result page differs here, as its refresh already runs from construction.
TEST_F(Tabella, AHiddenPageIgnoresKeys)
{
    schermataTabella page(&hub);
    QSignalSpy exit(&page, &schermataTabella::signalExitPage);
    page.setFromPage(1);
    for (int key : {Qt::Key_Up, Qt::Key_F1, Qt::Key_Escape, Qt::Key_Return, Qt::Key_F4})
        press(page, key);
    EXPECT_EQ(page.selection, 0);
    EXPECT_EQ(page.tableIndex, 0);
    EXPECT_EQ(exit.count(), 0);
    EXPECT_FALSE(page.selectionTimer->isActive());
    EXPECT_FALSE(page.refreshTimer->isActive());
}

TEST_F(Tabella, KeysThePageTakes)
{
    schermataTabella page(&hub);
    expectKeysThePageTakes(hub, page);
    EXPECT_EQ(page.tableIndex, 0);
}

TEST_F(Tabella, TheForm)
{
    schermataTabella page(&hub);
    // Each line gives object name, class, parent, geometry as x, y, width and height, and the
    // alignment, with {} where none is stated. The page is never shown here, so this is the form
    // as built.
    expectForm(&page, "schermataTabella", {
        {"bckFrame", "QFrame", "schermataTabella", {0, 0, 272, 480}, {}},
        {"objectFrame", "QFrame", "schermataTabella", {0, 0, 272, 480}, {}},
        {"verificaTramiteTabellaTitleLabel", "QLabel", "objectFrame", {40, 59, 141, 17}, Qt::AlignLeft | Qt::AlignVCenter},
        {"ritorna_a_Lavoro_PushButton", "QPushButton", "objectFrame", {33, 377, 206, 35}, {}},
        {"ritorna_a_Taratura_PushButton", "QPushButton", "objectFrame", {32, 338, 206, 35}, {}},
        {"titoloTabellaLabel", "QLabel", "objectFrame", {20, 90, 231, 21}, Qt::AlignLeft | Qt::AlignVCenter},
        {"tabellaColonnaPortataLabel", "QLabel", "objectFrame", {15, 130, 117, 21}, Qt::AlignCenter},
        {"tabellaColonnaDiametroLabel", "QLabel", "objectFrame", {140, 130, 117, 21}, Qt::AlignCenter},
        {"riga1_PortataLabel", "QLabel", "objectFrame", {15, 158, 117, 21}, Qt::AlignCenter},
        {"riga2_PortataLabel", "QLabel", "objectFrame", {15, 184, 117, 21}, Qt::AlignCenter},
        {"riga3_PortataLabel", "QLabel", "objectFrame", {15, 210, 117, 21}, Qt::AlignCenter},
        {"riga4_PortataLabel", "QLabel", "objectFrame", {15, 235, 117, 21}, Qt::AlignCenter},
        {"riga1_DiametroLabel", "QLabel", "objectFrame", {140, 158, 117, 21}, Qt::AlignCenter},
        {"riga2_DiametroLabel", "QLabel", "objectFrame", {140, 184, 117, 21}, Qt::AlignCenter},
        {"riga3_DiametroLabel", "QLabel", "objectFrame", {140, 210, 117, 21}, Qt::AlignCenter},
        {"riga4_DiametroLabel", "QLabel", "objectFrame", {140, 235, 117, 21}, Qt::AlignCenter},
        {"paginaLabel", "QLabel", "objectFrame", {190, 270, 61, 21}, Qt::AlignRight | Qt::AlignVCenter},
    });
    // Style sheets are compared character by character, so a change of spacing or of a line break
    // in the form shows up as a failure too.
    EXPECT_EQ(styleOf(&page, "bckFrame"),
              "background-color: \"transparent\";\nborder-image: url(:/media/schermataTabella_noButton.png);");
    EXPECT_EQ(styleOf(&page, "riga3_PortataLabel"), "background-color: rgba(191, 64, 64, 0);\ncolor: \"red\";");
    EXPECT_EQ(styleOf(&page, "verificaTramiteTabellaTitleLabel"),
              "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);");
    expectPlainButtons(&page, {"ritorna_a_Taratura_PushButton", "ritorna_a_Lavoro_PushButton"},
                       page.styleBackButtonUnselected);
}

TEST_F(Tabella, FontsAndFitting)
{
    schermataTabella page(&hub);
    page.setFromPage(1);
    page.showFullScreenCustom();
    // Each line names a widget, the font it starts from and the share of space used for fitting:
    // 0.95 for the labels, 0.8 for the buttons.
    expectFitted(&page, {
        {"verificaTramiteTabellaTitleLabel", &page.font12, 0.95f},
        {"tabellaColonnaPortataLabel", &page.fontBold18, 0.95f},
        {"tabellaColonnaDiametroLabel", &page.fontBold18, 0.95f},
        {"riga1_PortataLabel", &page.fontBold18, 0.95f},
        {"riga4_DiametroLabel", &page.fontBold18, 0.95f},
        {"paginaLabel", &page.fontBold25, 0.95f},
        {"ritorna_a_Taratura_PushButton", &page.fontBold15, 0.8f},
        {"ritorna_a_Lavoro_PushButton", &page.fontBold15, 0.8f},
    });
    // The title is fitted at a showing with the text it held then.
    EXPECT_EQ(child(&page, "titoloTabellaLabel")->font().family(), page.fontBold18.family());
}
