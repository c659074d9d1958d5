// The page convention, proved on two small model pages built the way the
// operator pages are: a QWidget with the mixin bases, no page base class,
// the common operations by name, the shared helpers.
#include "calibrationTabs.h"
#include "common.h"
#include "boardfiles.h"
#include "language.h"
#include "pageconvention.h"
#include "tsdata.h"
#include "unit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace boardfiles;
namespace pc = pageConvention;

// Bound on every wait; only a broken page reaches it.
const int kLimitMs = 60000;

namespace {

// MainWindow's part in the tests: the parent that keys propagate to.
class modelHub : public QWidget
{
public:
    std::vector<int> received;

protected:
    // The base class is not called and the event stays accepted, so a key that a page ignores ends
    // here and is recorded once.
    void keyPressEvent(QKeyEvent *e) override { received.push_back(e->key()); }
};

// A work-screen-like page: a highlightable item with the selection
// time-out, a flow-rate value box with its unit, a blinking lamp.
class modelWorkPage : public QWidget, public languageClass, public unitClass, public commonClass
{
    Q_OBJECT

public:
    explicit modelWorkPage(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // Hidden explicitly, so that showing the parent does not bring the page up with it; only
        // showFullScreenCustom() does.
        setVisible(false);
        selection = 0;
        // slotShowPage() reads the flow rate and the alarm from this struct, and a page may be
        // shown before any data arrives.
        std::memset(&pageTsData, 0, sizeof pageTsData);
        readLanguageFile();
        itemButton = new QPushButton(this);
        itemButton->setGeometry(32, 90, 207, 35);
        // As on the forms: the buttons never take the focus (Tab would move it).
        itemButton->setFocusPolicy(Qt::NoFocus);
        valueLabel = new QLabel(this);
        valueLabel->setGeometry(172, 97, 59, 21);
        unitLabel = new QLabel(this);
        unitLabel->setGeometry(136, 99, 31, 20);
        lamp = new QLabel(this);
        lamp->setGeometry(3, 170, 27, 21);
        // Both timers are left stopped here. The refresh timer starts when the page is shown, the
        // selection timer with the first arrow key.
        refreshTimer = pc::createRefreshTimer(this, &modelWorkPage::slotShowPage);
        selectionTimer = pc::createSelectionTimer(this, &modelWorkPage::slotHideSelectionTimeout);
    }

    // Language and unit are read again at each showing, so a setting changed while the page was
    // hidden takes effect. This has to precede the last call, which draws at once with those
    // values.
    void showFullScreenCustom()
    {
        selection = 0;
        getLanguageSelected();
        readUnitSelected();
        setFonts();
        valueLabel->setFont(fontBold18);
        unitLabel->setFont(font13);
        pc::showPageAndRefresh(this, refreshTimer, &modelWorkPage::slotShowPage);
    }

    void hideCustom() { pc::hidePage(this, refreshTimer); }

    void sendKeyEvent(QKeyEvent *e)
    {
        // Without this check a key sent to a hidden page would move the selection and start its
        // timer.
        if (!isVisible())
            return;
        if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
            pc::restartSelectionTimer(selectionTimer);
            // Goes from 0 or 2 to 1 and from 1 to 2, for Up and Down alike. Only 1 highlights
            // itemButton, so every second arrow key leaves it plain.
            selection = selection == 1 ? 2 : 1;
        }
        // Reached for every key, not only the arrows, so the screen reflects a key at once instead
        // of at the next tick.
        pc::redrawNow(this, refreshTimer, &modelWorkPage::slotShowPage);
    }

    void sendEncoderEvent(int) {}

    // 0 is no selection, 1 is itemButton, and 2 stands for a second item that this model does not
    // draw.
    int selection;
    tsData pageTsData;
    QTimer *refreshTimer;
    QTimer *selectionTimer;
    QPushButton *itemButton;
    QLabel *valueLabel;
    QLabel *unitLabel;
    QLabel *lamp;
    // Counts only the refreshes that got past beginRefresh(), so calls on a hidden page do not
    // show up.
    int refreshes = 0;
    std::vector<bool> lampShown;

public slots:
    // Only stores the data; it appears at the next refresh. Tests that check the first drawing
    // therefore call this before showing the page.
    void slotSetData(TS_DATA tsDataLoc) { pageTsData = tsDataLoc; }

    void slotShowPage()
    {
        // One flag for all instances of this class, and it outlives them. The phase a new page
        // starts with depends on the refreshes of earlier tests, so tests may compare neighbouring
        // refreshes but not expect a fixed first value.
        static bool blinkFlag = false;
        // Takes the flag by reference and flips it for each refresh that goes ahead. On a hidden
        // page it returns false and nothing is drawn.
        if (!pc::beginRefresh(this, blinkFlag))
            return;
        ++refreshes;
        itemButton->setStyleSheet(pc::highlightStyle(*this, selection == 1));
        pc::setTextAndFit(*this, valueLabel, pc::formatFlowRate(*this, *this, pageTsData.portataDesiderata, pc::noDataWork),
                          pc::fitNarrow, fontBold18);
        pc::setTextAndFit(*this, unitLabel, getStringUnitSystemSelected(unitClass::labelRate), pc::fitWide, font13);
        lamp->setVisible(pageTsData.lowLAlarm == 1 && blinkFlag);
        // isVisibleTo(this) tells whether the lamp would show with the page shown, so the record
        // depends on the lamp's own state and not on the windows above it.
        lampShown.push_back(lamp->isVisibleTo(this));
    }

    // Only clears the selection. The button keeps its highlighted style until the next refresh, up
    // to 200 ms later.
    void slotHideSelectionTimeout() { selection = 0; }

protected:
    // A key the helper does not take is left ignored, and Qt then offers it to the parent widget,
    // here the hub.
    void keyPressEvent(QKeyEvent *e) override { pc::acceptPageKey(this, e); }
};

// A page of the calibration family: the fourth mixin, its own blink flag.
class modelTablePage : public QWidget,
                       public languageClass,
                       public unitClass,
                       public commonClass,
                       public calibrationTabClass
{
    Q_OBJECT

public:
    explicit modelTablePage(QWidget *parent) : QWidget(parent)
    {
        setVisible(false);
        refreshTimer = pc::createRefreshTimer(this, &modelTablePage::slotShowPage);
    }
    void showFullScreenCustom() { pc::showPageAndRefresh(this, refreshTimer, &modelTablePage::slotShowPage); }
    void hideCustom() { pc::hidePage(this, refreshTimer); }

    QTimer *refreshTimer;
    std::vector<bool> phases;

public slots:
    void slotShowPage()
    {
        // A static inside a function belongs to that function, so this flag is separate from the
        // one in modelWorkPage although the name is the same.
        static bool blinkFlag = false;
        if (!pc::beginRefresh(this, blinkFlag))
            return;
        phases.push_back(blinkFlag);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override { pc::acceptPageKey(this, e); }
};

// Calls the page's key handler directly, without Qt's event delivery. keyPressEvent() and the way
// to the hub are exercised only by the test that uses QApplication::sendEvent().
void sendKey(modelWorkPage &page, int key)
{
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
    page.sendKeyEvent(&ev);
}

class PageConvention : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearOpt();
        hub.resize(272, 480);
        // isVisible() is true for a child only when its ancestors are shown too; with a hidden hub
        // the pages would ignore their keys.
        hub.show();
    }
    // The pages are local to the test bodies and have this widget as parent. They are destroyed
    // first and detach themselves, so the hub never deletes an object on the stack.
    modelHub hub;
};

}  // namespace

TEST_F(PageConvention, KeysAPageTakesAndKeysThatGoOnToTheHub)
{
    modelWorkPage page(&hub);
    struct {
        int key;
        bool takenWhenVisible;
    } cases[] = {
        {Qt::Key_Enter, true},  {Qt::Key_Return, false}, {Qt::Key_Tab, false}, {Qt::Key_Home, true},
        {Qt::Key_Escape, true}, {Qt::Key_F1, true},      {Qt::Key_F4, true},   {Qt::Key_F8, true},
        {Qt::Key_F9, false},    {Qt::Key_Up, true},      {Qt::Key_Down, true}, {Qt::Key_Left, false},
        {Qt::Key_A, false},     {Qt::Key_Backspace, false},
    };
    for (bool visible : {true, false}) {
        if (visible)
            page.showFullScreenCustom();
        else
            page.hideCustom();
        for (const auto &c : cases) {
            hub.received.clear();
            // A new event for each key, because the accepted flag left by one delivery would carry
            // over to the next.
            QKeyEvent ev(QEvent::KeyPress, c.key, Qt::NoModifier);
            QApplication::sendEvent(&page, &ev);
            const bool reachedHub = hub.received.size() == 1 && hub.received.front() == c.key;
            // A visible page keeps the keys marked true and passes on the rest; a hidden one
            // passes on all of them. Key_Enter and Key_Return differ here: only the first is
            // taken.
            EXPECT_EQ(reachedHub, !(visible && c.takenWhenVisible)) << std::hex << c.key << " visible " << visible;
        }
    }
}

TEST_F(PageConvention, AHiddenPageIgnoresKeys)
{
    modelWorkPage page(&hub);
    sendKey(page, Qt::Key_Up);
    EXPECT_EQ(page.selection, 0);
    EXPECT_FALSE(page.selectionTimer->isActive());
    EXPECT_EQ(page.refreshes, 0);
    EXPECT_FALSE(page.refreshTimer->isActive());
}

TEST_F(PageConvention, ShowingRedrawsAtOnceAndEveryTwoHundredMilliseconds)
{
    modelWorkPage page(&hub);
    page.showFullScreenCustom();
    EXPECT_TRUE(page.isVisible());
    // No event loop has run yet, so this one refresh comes from the showing itself and not from
    // the timer.
    EXPECT_EQ(page.refreshes, 1);
    EXPECT_TRUE(page.refreshTimer->isActive());
    EXPECT_EQ(page.refreshTimer->interval(), 200);
    EXPECT_FALSE(page.refreshTimer->isSingleShot());

    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(kLimitMs));
    EXPECT_EQ(page.refreshes, 2);

    // A key redraws at once and restarts the period.
    sendKey(page, Qt::Key_Up);
    EXPECT_EQ(page.refreshes, 3);
    // More than 150 of the 200 ms left means the key began a new period, so the next tick does not
    // follow right after the redraw.
    EXPECT_GT(page.refreshTimer->remainingTime(), 150);

    page.hideCustom();
    EXPECT_FALSE(page.isVisible());
    EXPECT_FALSE(page.refreshTimer->isActive());
    // Harmless on a hidden page; the selection time-out keeps running.
    page.hideCustom();
    EXPECT_TRUE(page.selectionTimer->isActive());
    // A direct call on the hidden page must draw nothing: the count stays at 3.
    page.slotShowPage();
    EXPECT_EQ(page.refreshes, 3);
}

TEST_F(PageConvention, TheHighlightGoesFiveSecondsAfterTheLastKey)
{
    modelWorkPage page(&hub);
    page.showFullScreenCustom();
    commonClass styles;
    sendKey(page, Qt::Key_Up);
    ASSERT_EQ(page.selection, 1);
    EXPECT_EQ(page.itemButton->styleSheet(), styles.styleButtonSelected);
    EXPECT_TRUE(page.selectionTimer->isSingleShot());
    EXPECT_EQ(page.selectionTimer->interval(), 5000);

    // Some time later a key restarts the full five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(page.selectionTimer->remainingTime() < 4500, kLimitMs);
    sendKey(page, Qt::Key_Down);
    // Started before the last key, so the measured time cannot be shorter than the timer's own
    // run. The bound of 4999 below leaves one millisecond for rounding.
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    // Two Down keys bring the selection from 1 through 2 back to 1, so there is a highlight for
    // the time-out to remove.
    sendKey(page, Qt::Key_Down);
    ASSERT_EQ(page.selection, 1);
    EXPECT_GT(page.selectionTimer->remainingTime(), 4500);
    // Qt's coarse timers may be off by 5 percent, which on 5000 ms is 250 ms and could end the
    // highlight too early.
    EXPECT_EQ(page.selectionTimer->timerType(), Qt::PreciseTimer);

    QSignalSpy expired(page.selectionTimer, &QTimer::timeout);
    ASSERT_TRUE(expired.wait(kLimitMs));
    EXPECT_GE(sinceLastKey.elapsed(), 4999);
    EXPECT_EQ(page.selection, 0);
    // Drawn again without the highlight at the next refresh.
    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(kLimitMs));
    EXPECT_EQ(page.itemButton->styleSheet(), styles.styleButtonUnselected);
}

TEST_F(PageConvention, NumbersAndPlaceholders)
{
    // Values are hundredths: 805 is 8.05 and shows as "8.1". In US units 250 is 2.50 l/m, about
    // 2.42 qt/yd, shown as "2.4". Negative values give the placeholder, while 0 is a real value
    // and shows "0.0".
    struct {
        const char *system;
        int value;
        const char *text;
        const char *unit;
    } cases[] = {
        {"SI", 800, "8.0", "l/m"},   {"US", 800, "7.7", "qt/yd"}, {"SI", 0, "0.0", "l/m"},
        {"SI", 805, "8.1", "l/m"},   {"SI", -10, "--", "l/m"},    {"US", -10, "--", "qt/yd"},
        {"US", -1, "--", "qt/yd"},   {"US", 250, "2.4", "qt/yd"},
    };
    for (const auto &c : cases) {
        // Written before the page is shown, since showFullScreenCustom() reads the unit and draws
        // in the same call.
        writeBytes("/opt/unit.cfg", utf16le(QString(c.system) + "\n"));
        modelWorkPage page(&hub);
        tsData d;
        std::memset(&d, 0, sizeof d);
        d.portataDesiderata = c.value;
        page.slotSetData(d);
        page.showFullScreenCustom();
        EXPECT_EQ(page.valueLabel->text(), c.text) << c.system << " " << c.value;
        EXPECT_EQ(page.unitLabel->text(), c.unit) << c.system << " " << c.value;
        page.hideCustom();
    }

    removeAll("/opt/unit.cfg");
    // Takes its unit from the file when constructed: SI when there is none. That is why the US
    // object further down is created only after its file is written.
    unitClass si;
    commonClass common;
    EXPECT_EQ(pc::formatVolume(si, common, 1234, pc::noDataOther), "12.3");
    EXPECT_EQ(pc::formatVolume(si, common, -10, pc::noDataOther), "---");
    // Just below 2 to the power of 32, so the value fits no signed 32-bit integer. It must pass
    // through as a wider type: 42949672.90 shown with one decimal.
    EXPECT_EQ(pc::formatDistance(si, common, 4294967290LL, pc::noDataOther), "42949672.9");
    EXPECT_EQ(pc::formatDistance(si, common, -10, pc::noDataWork), "--");
    writeBytes("/opt/unit.cfg", utf16le("US\n"));
    unitClass us;
    EXPECT_EQ(pc::formatVolume(us, common, 1000, pc::noDataOther), "10.6");
    EXPECT_EQ(pc::formatDistance(us, common, 1000, pc::noDataOther), "10.9");
    EXPECT_EQ(pc::formatHundredthsSingle(1524, 1), "15.2");
    // The second argument is the number of decimals: 98.7 with none rounds to 99, not down to 98.
    EXPECT_EQ(pc::formatTenths(987, 0), "99");
    EXPECT_EQ(pc::formatNumber(37, 0), "37");
}

TEST_F(PageConvention, ABlinkingElementAlternatesEveryRefresh)
{
    modelWorkPage page(&hub);
    tsData d;
    std::memset(&d, 0, sizeof d);
    d.lowLAlarm = 1;
    page.slotSetData(d);
    page.showFullScreenCustom();
    QSignalSpy ticks(page.refreshTimer, &QTimer::timeout);
    // Three ticks and the drawing done by the showing give the four records needed below.
    while (ticks.count() < 3)
        ASSERT_TRUE(ticks.wait(kLimitMs));
    ASSERT_GE(page.lampShown.size(), 4u);
    // Each record is compared with the one before it, because the flag's starting phase is left
    // over from earlier pages.
    for (size_t i = 1; i < page.lampShown.size(); ++i)
        EXPECT_NE(page.lampShown[i], page.lampShown[i - 1]) << "refresh " << i;
}

TEST_F(PageConvention, EachPageClassHasItsOwnBlinkFlag)
{
    modelWorkPage work(&hub);
    modelTablePage table(&hub);
    work.showFullScreenCustom();
    table.showFullScreenCustom();
    // With both timers stopped, every further refresh comes from a direct call, so the counts
    // below are exact: one from the showing plus three calls makes four phases.
    work.refreshTimer->stop();
    table.refreshTimer->stop();
    const size_t before = work.lampShown.size();
    table.slotShowPage();
    table.slotShowPage();
    table.slotShowPage();
    work.slotShowPage();
    ASSERT_EQ(table.phases.size(), 4u);
    EXPECT_NE(table.phases[1], table.phases[0]);
    EXPECT_NE(table.phases[3], table.phases[2]);
    EXPECT_EQ(work.lampShown.size(), before + 1);
    // The work page's phase followed only its own refreshes.
    work.slotShowPage();
    table.slotShowPage();
    EXPECT_NE(table.phases[4], table.phases[3]);
}

TEST_F(PageConvention, HighlightStylesAndTextFitting)
{
    commonClass c;
    EXPECT_EQ(pc::highlightStyle(c, false), c.styleButtonUnselected);
    EXPECT_EQ(pc::highlightStyle(c, true), c.styleButtonSelected);
    EXPECT_EQ(pc::highlightStyle(c, true, true, true), c.styleButtonSelected);
    // When the third argument is true, a selected item is highlighted only while the fourth is
    // true as well. An unselected item stays plain whatever the two are.
    EXPECT_EQ(pc::highlightStyle(c, true, true, false), c.styleButtonUnselected);
    EXPECT_EQ(pc::highlightStyle(c, false, true, true), c.styleButtonUnselected);
    EXPECT_EQ(pc::backButtonStyle(c, true), c.styleBackButtonSelected);
    EXPECT_EQ(pc::backButtonStyle(c, false), c.styleBackButtonUnselected);

    QPushButton button(&hub);
    button.setGeometry(33, 377, 206, 35);
    button.setFont(c.fontBold15);
    EXPECT_EQ(pc::setTextAndFit(c, &button, "RITORNA ALLA SCHERMATA DI LAVORO", pc::fitNarrow, c.fontBold15), 1);
    EXPECT_EQ(button.text(), "RITORNA ALLA SCHERMATA DI LAVORO");
    // The limit is 206 * 0.8 = 164.8, cut to 164 pixels. The text itself stays whole; it is the
    // button's font that has to make it fit.
    EXPECT_LE(QFontMetrics(button.font()).boundingRect(button.text()).width(), static_cast<int>(206 * 0.8f));
    EXPECT_EQ(pc::fitText(c, &button, pc::fitNarrow, c.fontBold15), 1);
    QWidget plain;
    // A bare QWidget has no text to fit, and the helper reports that with 0 instead of 1.
    EXPECT_EQ(pc::fitText(c, &plain, pc::fitNarrow, c.fontBold15), 0);
}

#include "test_pageconvention.moc"

TEST_F(PageConvention, TheLanguageBackgroundIsDecodedAtScreenSizeAndLooksTheSame)
{
    // The page as the large picture draws it.
    QLabel before;
    before.setStyleSheet("border-image: url(:/media/Lingua.png);");
    before.resize(272, 480);
    // This picture must be taken before the call below, after which the same file name gives style
    // sheets the small copy and the large one could no longer be drawn for comparison.
    const QImage large = before.grab().toImage();

    ASSERT_TRUE(pageConvention::preferScreenSizedArtwork(":/media/Lingua.png", ":/screen/Lingua.png"));
    // What a style sheet (or anyone) loads for the file is the small copy;
    // the file itself keeps its size.
    EXPECT_EQ(QPixmap(":/media/Lingua.png").size(), QSize(272, 480));
    EXPECT_EQ(QImage(":/media/Lingua.png").size(), QSize(1134, 2000));

    QLabel after;
    after.setStyleSheet("border-image: url(:/media/Lingua.png);");
    after.resize(272, 480);
    // Pixel for pixel what the large picture showed.
    const QImage small = after.grab().toImage();
    // Stops the test on unequal sizes, because the loops use the coordinates of one image to read
    // both.
    ASSERT_EQ(small.size(), large.size());
    // Counts the differing pixels instead of stopping at the first, so a failure shows how far the
    // two pictures are apart.
    int differ = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            differ += small.pixel(x, y) != large.pixel(x, y);
    EXPECT_EQ(differ, 0);

    // A replacement that does not exist is reported as false.
    EXPECT_FALSE(pageConvention::preferScreenSizedArtwork(":/media/Lingua.png", ":/screen/NoSuchImage.png"));
}
