// The calibration and warm-up progress pages: the bar drawn from the
// progress field of each push, the title, Escape. The same cases run on
// both pages, each with its own progress field and title.
#include "schermataAttesaRiscaldamento.h"
#include "schermataAttesaTaratura.h"
#include "setuptest.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <cstring>
#include <gtest/gtest.h>

using namespace setuptest;

namespace {

// Traits for one page: the tests below are written once against TypeParam and take the page class,
// object name, progress fields and titles from here. Another progress page needs a struct with the
// same members and an entry in Pages.
struct calibrationProgress {
    using Page = schermataAttesaTaratura;
    static constexpr const char *name = "schermataAttesaTaratura";
    static constexpr const char *formTitle = "TARATURA IN CORSO:";
    // A pointer to member, applied as d.*field, so one test body can write the field this page
    // reads and, through otherField, the one it must ignore.
    static constexpr int32_t tsData::*field = &tsData::calStatus;
    static constexpr int32_t tsData::*otherField = &tsData::sprayWarmComp;
    // Title id 26 in Italian, English, German.
    static constexpr const char *titles[3] = {"TARATURA IN CORSO:", "CALIBRATING:", "KALIBRIERUNG LÄUFT:"};
};

// Mirror of calibrationProgress with field and otherField swapped, so each page is also tested
// against the progress of the other sequence.
struct warmUpProgress {
    using Page = schermataAttesaRiscaldamento;
    static constexpr const char *name = "schermataAttesaRiscaldamento";
    static constexpr const char *formTitle = "RISCALDAMENTO IN CORSO:";
    static constexpr int32_t tsData::*field = &tsData::sprayWarmComp;
    static constexpr int32_t tsData::*otherField = &tsData::calStatus;
    // Title id 52 in Italian, English, German.
    static constexpr const char *titles[3] = {"RISCALDAMENTO IN CORSO:", "WARMING UP:", "AUFWÄRMEN LÄUFT:"};
};

// Builds a push in which just one progress field carries a value. The other keeps noDataValue, so
// a page reading the wrong field would not show the expected bar.
tsData record(int32_t tsData::*field, int value)
{
    tsData d;
    // Gives all bytes a known value, padding included, since one test compares whole records with
    // memcmp.
    std::memset(&d, 0, sizeof d);
    d.calStatus = noDataValue;
    d.sprayWarmComp = noDataValue;
    // Has to come last: field points to one of the two members just set to noDataValue.
    d.*field = value;
    return d;
}

// Fixture for both pages. The page is made by build() and not by SetUp(), so that a test can first
// change the files the page reads, as the one without the text table does.
template <class T>
class ProgressPage : public ::testing::Test {
protected:
    using Page = typename T::Page;

    void build()
    {
        page = new Page(&parent);
        // Connected before anything is shown or pressed, so the count covers all exit signals
        // since construction.
        exits = new QSignalSpy(page, &Page::signalExitPage);
    }
    // The spy goes before the page it listens to, and the page before parent, which is a member
    // and is destroyed only after TearDown. If build() never ran, both pointers are null and
    // delete does nothing.
    void TearDown() override
    {
        delete exits;
        delete page;
    }
    QLabel *bar() { return child<QLabel>(*page, "processBarLabel"); }
    QLabel *title() { return child<QLabel>(*page, "titoloLabel"); }
    // The bar image shown: 0 none, else its number, found by its pixels.
    int barShown()
    {
        // Returns a copy, which is a null pixmap while the label has none; that is the 0 of an
        // empty bar.
        const QPixmap shown = bar()->pixmap(Qt::ReturnByValue);
        if (shown.isNull())
            return 0;
        const QImage image = shown.toImage();
        for (int n = 1; n <= 25; ++n) {
            // QImage treats images of different formats as unequal, so the resource is converted
            // to the format the pixmap came back in before the pixels are compared.
            if (image == QImage(QString(":/media/bar%1.png").arg(n)).convertToFormat(image.format()))
                return n;
        }
        // Something is drawn but it is none of the 25 pictures. The -1 differs from all expected
        // numbers, so a wrong picture cannot pass as an empty bar.
        return -1;
    }

    hub parent;
    Page *page = nullptr;
    QSignalSpy *exits = nullptr;
};

using Pages = ::testing::Types<calibrationProgress, warmUpProgress>;
// Instantiates each TYPED_TEST once per struct. The fixture is then a dependent base class, which
// is why the tests reach its members through this->.
TYPED_TEST_SUITE(ProgressPage, Pages);

}  // namespace

TYPED_TEST(ProgressPage, Form)
{
    this->build();
    auto &page = *this->page;
    EXPECT_EQ(page.objectName(), TypeParam::name);
    EXPECT_EQ(page.size(), QSize(272, 480));
    EXPECT_EQ(page.windowTitle(), "Form");
    EXPECT_TRUE(page.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(page.isVisible());

    QLabel *bck = child<QLabel>(page, "bckLabel");
    EXPECT_EQ(bck->geometry(), QRect(0, 0, 272, 480));
    EXPECT_EQ(bck->styleSheet(), "border-image: url(:/media/TaraturaInCorso.png);");
    EXPECT_EQ(this->title()->geometry(), QRect(36, 157, 141, 17));
    EXPECT_EQ(this->title()->styleSheet(), "background-color: rgba(191, 64, 64, 0);\ncolor: rgb(252, 240, 216);\n\n");
    EXPECT_TRUE(isApplicationFont(this->title()->font(), 12, 2));
    EXPECT_FALSE(this->title()->autoFillBackground());
    EXPECT_EQ(this->bar()->geometry(), QRect(33, 181, 203, 31));
    EXPECT_EQ(this->bar()->styleSheet(), "");
    EXPECT_EQ(this->bar()->text(), "");
    EXPECT_FALSE(this->bar()->autoFillBackground());
    EXPECT_EQ(focusTakers(page), "");
    // No push has arrived yet, so the label must hold no picture at all, not the first one.
    EXPECT_EQ(this->barShown(), 0);
    // Built with no language file: the Italian title of the table.
    EXPECT_EQ(this->title()->text(), QString::fromUtf8(TypeParam::titles[0]));
}

TYPED_TEST(ProgressPage, TheBarFollowsTheProgressOfEachPush)
{
    this->build();
    // From 1 to 100 the picture is percent / 4 + 1 in whole numbers, at most 25: 3 gives 1, 4
    // gives 2, 91 gives 22 + 1 = 23, and 100 would give 26 and stays at 25. Zero, negative values
    // and values above 100 leave the bar empty. The rows run in sequence on one page, so they also
    // cover going from a full bar to an empty one and back.
    struct {
        int percent;
        int image;
    } cases[] = {
        {0, 0},    {1, 1},    {3, 1},    {4, 2},   {7, 2},     {8, 3},     {11, 3},
        {50, 13},  {91, 23},  {92, 24},  {95, 24}, {96, 25},   {99, 25},   {100, 25},
        {101, 0},  {150, 0},  {-10, 0},  {-1, 0},  {100, 25},  {2147483647, 0},
    };
    for (bool visible : {true, false}) {
        if (visible)
            this->page->showFullScreenCustom();
        else
            this->page->hideCustom();
        for (const auto &c : cases) {
            this->page->slotSetData(record(TypeParam::field, c.percent));
            EXPECT_EQ(this->barShown(), c.image) << c.percent << (visible ? " shown" : " hidden");
            // The page keeps the value as pushed, even one such as 150 or -10 for which it draws
            // nothing.
            EXPECT_EQ(this->page->pageTsData.*TypeParam::field, c.percent);
        }
    }
}

TYPED_TEST(ProgressPage, EachPageReadsOnlyItsOwnProgress)
{
    this->build();
    this->page->showFullScreenCustom();
    // 50 / 4 + 1 = 13 is the picture that must survive the next push.
    tsData d = record(TypeParam::field, 50);
    this->page->slotSetData(d);
    ASSERT_EQ(this->barShown(), 13);
    // A push in which only the other sequence's progress changed.
    d.*TypeParam::otherField = 80;
    // If the page read the other field, 80 would move the bar to 21.
    this->page->slotSetData(d);
    EXPECT_EQ(this->barShown(), 13);
    d.*TypeParam::otherField = 5;
    d.*TypeParam::field = 20;
    this->page->slotSetData(d);
    // 20 gives 6, whereas the 5 in the other field would give 2.
    EXPECT_EQ(this->barShown(), 6);
    // The whole record is taken over byte for byte, including the field this page does not draw.
    EXPECT_EQ(std::memcmp(&this->page->pageTsData, &d, sizeof d), 0);
}

TYPED_TEST(ProgressPage, ShowingAndHidingClearTheBar)
{
    this->build();
    auto &page = *this->page;
    // A push to the hidden page sets its bar; showing clears it again.
    page.slotSetData(record(TypeParam::field, 40));
    EXPECT_EQ(this->barShown(), 11);
    page.showFullScreenCustom();
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(this->barShown(), 0);
    // Showing resets the progress in the kept record as well as the picture, so the two stay in
    // step.
    EXPECT_EQ(page.pageTsData.*TypeParam::field, 0);

    page.slotSetData(record(TypeParam::field, 100));
    EXPECT_EQ(this->barShown(), 25);
    page.hideCustom();
    EXPECT_FALSE(page.isVisible());
    EXPECT_EQ(this->barShown(), 0);
    EXPECT_EQ(page.pageTsData.*TypeParam::field, 0);
    // Harmless on a hidden page.
    page.hideCustom();
    EXPECT_EQ(this->barShown(), 0);
}

TYPED_TEST(ProgressPage, TheTitleFollowsTheLanguageAndIsFittedOnEveryShow)
{
    this->build();
    struct {
        const char *language;  // nullptr: no language file
        int title;
    } cases[] = {{"en", 1}, {"de", 2}, {nullptr, 0}, {"xx", 0}};
    // The page is built once and the language file changes between shows, so the title has to be
    // looked up again on each show. A missing file and the unknown code xx both end at the Italian
    // title.
    for (const auto &c : cases) {
        boardfiles::removeAll("/opt/language.cfg");
        if (c.language != nullptr)
            writeText("/opt/language.cfg", QString(c.language) + "\n");
        this->page->showFullScreenCustom();
        QLabel *label = this->title();
        const QString text = QString::fromUtf8(TypeParam::titles[c.title]);
        EXPECT_EQ(label->text(), text);
        // The fitted title takes at most 95 % of the label's width and
        // fits its height.
        const int limit = static_cast<int>(static_cast<float>(label->width()) * 0.95f);
        // Measures with a copy of the label's font, so trying another size does not change the
        // label.
        const auto fits = [&](int size) {
            QFont f = label->font();
            f.setPointSize(size);
            const QRect r = QFontMetrics(f).boundingRect(text);
            return r.width() <= limit && r.height() <= label->height();
        };
        const int size = label->font().pointSize();
        EXPECT_TRUE(fits(size)) << text.toStdString() << " at " << size;
        // The growth stops at the first size whose text reaches the width
        // limit or the label's height (equal counts), or below the first
        // that passes them: two sizes can measure the same height.
        const QRect at = QFontMetrics(label->font()).boundingRect(text);
        const bool reached = at.width() >= limit || at.height() >= label->height();
        // Not fitting at size + 1 is not enough as a rule: if sizes 12 and 13 both measured
        // exactly the label's height, the growth would end at 12 although 13 fits too. Hence
        // reached is accepted as well.
        EXPECT_TRUE(reached || !fits(size + 1)) << text.toStdString() << " at " << size;
        EXPECT_EQ(label->font().family(), applicationFontFamily());
        this->page->hideCustom();
    }
}

TYPED_TEST(ProgressPage, WithoutTheTextTableTheTitleIsEmpty)
{
    // Must precede build(), because the title is already filled in by the constructor.
    boardfiles::removeAll("/opt/language.csv");
    this->build();
    EXPECT_EQ(this->title()->text(), "");
    this->page->showFullScreenCustom();
    EXPECT_EQ(this->title()->text(), "");
    EXPECT_TRUE(this->page->isVisible());
}

TYPED_TEST(ProgressPage, EscapeLeavesAndNoOtherKeyActs)
{
    this->build();
    auto &page = *this->page;
    page.showFullScreenCustom();
    page.slotSetData(record(TypeParam::field, 30));
    for (const namedKey &k : keysOtherThan({Qt::Key_Escape})) {
        press(page, k.key);
        EXPECT_TRUE(page.isVisible()) << k.name;
        // 30 / 4 + 1 = 8: the other keys neither leave the page nor disturb its bar.
        EXPECT_EQ(this->barShown(), 8) << k.name;
    }
    // 103 and 108 are the encoder steps that move the highlight on the selection pages; here there
    // is nothing to move.
    for (int code : {103, 108, 0})
        page.sendEncoderEvent(code);
    EXPECT_EQ(this->barShown(), 8);
    EXPECT_EQ(this->exits->count(), 0);

    press(page, Qt::Key_Escape);
    EXPECT_FALSE(page.isVisible());
    EXPECT_EQ(this->exits->count(), 1);
    // Hidden, Escape does nothing more.
    press(page, Qt::Key_Escape);
    EXPECT_EQ(this->exits->count(), 1);
}

TYPED_TEST(ProgressPage, KeysThePageTakesItself)
{
    this->build();
    this->page->showFullScreenCustom();
    for (const namedKey &k : keysOtherThan({})) {
        // Return and Tab are passed on to the parent even while the page is visible; the other
        // keys of the list stop at the page. Once hidden, the page lets all of them through.
        const bool taken = k.key != Qt::Key_Return && k.key != Qt::Key_Tab;
        EXPECT_EQ(reachesParent(this->parent, *this->page, k.key), !taken) << k.name;
    }
    // Taken, but not acted on: the page leaves only through sendKeyEvent.
    EXPECT_TRUE(this->page->isVisible());
    EXPECT_EQ(this->exits->count(), 0);
    this->page->hideCustom();
    for (const namedKey &k : keysOtherThan({}))
        EXPECT_TRUE(reachesParent(this->parent, *this->page, k.key)) << k.name;
}

namespace {

// Event filter that counts the paint events delivered to the object it is installed on.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning true would swallow the event and the label would no longer be painted.
        return false;
    }
};

}  // namespace

TYPED_TEST(ProgressPage, APushThatLeavesTheBarAsItIsDoesNotRedrawIt)
{
    this->build();
    this->parent.show();
    this->page->showFullScreenCustom();
    this->page->slotSetData(record(TypeParam::field, 50));
    // Lets the painting caused by the show and the first push finish before the counter is
    // installed, so that it starts from a settled page.
    QCoreApplication::processEvents();
    ASSERT_EQ(this->barShown(), 13);

    PaintCounter counter;
    this->bar()->installEventFilter(&counter);
    // Progress within the same 4 % step, and other fields changing.
    for (int percent : {50, 51, 51, 50}) {
        tsData d = record(TypeParam::field, percent);
        d.*TypeParam::otherField = percent;
        this->page->slotSetData(d);
        // Repaints are posted, not done at once. Without this call a needless one would still be
        // waiting when the count is read.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(this->barShown(), 13);

    // The next step is drawn.
    this->page->slotSetData(record(TypeParam::field, 52));
    QCoreApplication::processEvents();
    EXPECT_EQ(this->barShown(), 14);
    // Also proves that the filter sees paints, without which the zero above would mean nothing.
    // The exact number is left open.
    EXPECT_GT(counter.paints, 0);

    // Hidden, the bar still follows every push.
    this->page->hideCustom();
    EXPECT_EQ(this->barShown(), 0);
    this->page->slotSetData(record(TypeParam::field, 52));
    // The same 52 was pushed before the page was hidden. Hiding cleared the bar, so the page must
    // draw it again and not skip the push as a repeat.
    EXPECT_EQ(this->barShown(), 14);
    this->page->slotSetData(record(TypeParam::field, 0));
    EXPECT_EQ(this->barShown(), 0);
}
