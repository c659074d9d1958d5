// The common frame of the thirteen operator pages.
//
// There is no page base class: a page is a QWidget with the mixin bases
// languageClass, unitClass, commonClass (and, for five pages,
// calibrationTabClass), and offers MainWindow the same non-virtual
// operations by name (showFullScreenCustom, hideCustom, sendKeyEvent,
// sendEncoderEvent, slotSetData). What those operations have in common is
// here, as functions the pages call:
//
//   - key acceptance in keyPressEvent (acceptPageKey);
//   - the 200 ms refresh timer, the redraw after a key and on showing
//     (createRefreshTimer, redrawNow, showPageAndRefresh, hidePage);
//   - the drawing functions run on showing (drawFontsAndTexts,
//     relabelPage);
//   - the start of every refresh with the page's own blink flag
//     (beginRefresh, with a function-static blinkFlag in slotShowPage);
//   - the single-shot selection time-out (createSelectionTimer,
//     restartSelectionTimer);
//   - highlight styles (highlightStyle) and style sheets applied in a
//     refresh (applyStyle);
//   - number formatting of state values (formatFlowRate, formatVolume,
//     formatDistance, formatHundredths, ...);
//   - text fitting (fitText, setTextAndFit).
#ifndef PAGECONVENTION_H
#define PAGECONVENTION_H

#include <QFont>
#include <QString>
#include <QTimer>
#include <QtGlobal>

class QKeyEvent;
class QWidget;
class commonClass;
class unitClass;

namespace pageConvention {

// Timer periods, milliseconds.
enum {
    refreshPeriodMs = 200,      // redraw of a visible page
    selectionTimeoutMs = 5000,  // a highlight goes 5 s after the last key that touched it
    noticeAdvanceMs = 10000,    // automatic advance of the notice page
};

// Placeholders of a negative (no data) value.
extern const char noDataWork[];   // "--", the work screen
extern const char noDataOther[];  // "---", the other pages

// Text fitting ratios (single precision).
const float fitWide = 0.95f;
const float fitMedium = 0.9f;
const float fitNarrow = 0.8f;

// ---------------------------------------------------------------- keys

// The keys a visible page takes in its own keyPressEvent: keypad Enter,
// Home, Escape, F1 to F8, Up and Down. Return and Tab are not among them:
// they go on to MainWindow, which offers them through sendKeyEvent.
bool isPageKey(int key);
// The whole keyPressEvent of most pages: the event is accepted while the
// page is visible and the key is a page key, ignored otherwise (it then
// propagates to MainWindow).
void acceptPageKey(const QWidget *page, QKeyEvent *event);

// ---------------------------------------------------------------- timers

// The page's repeating refresh timer (child of the page, not started),
// connected to its slotShowPage. The page timers are precise: a coarse
// timer may fire up to 5 % early, and a highlight must stay its full 5 s.
template <class Page>
QTimer *createRefreshTimer(Page *page, void (Page::*slotShowPage)())
{
    QTimer *timer = new QTimer(page);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, page, slotShowPage);
    return timer;
}

// The page's single-shot selection timer (child of the page, not started),
// connected to its slotHideSelectionTimeout.
template <class Page>
QTimer *createSelectionTimer(Page *page, void (Page::*slotHideSelectionTimeout)())
{
    QTimer *timer = new QTimer(page);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, page, slotHideSelectionTimeout);
    return timer;
}

// (Re)starts the selection time-out with its full period.
void restartSelectionTimer(QTimer *selectionTimer, int periodMs = selectionTimeoutMs);

// The redraw after a key: stops the refresh timer, redraws at once, starts
// the timer again with 200 ms.
template <class Page>
void redrawNow(Page *page, QTimer *refreshTimer, void (Page::*slotShowPage)())
{
    refreshTimer->stop();
    (page->*slotShowPage)();
    refreshTimer->start(refreshPeriodMs);
}

// The last steps of showFullScreenCustom for a page with a refresh timer:
// showFullScreen(), then the redraw at once and the timer restarted.
template <class Page>
void showPageAndRefresh(Page *page, QTimer *refreshTimer, void (Page::*slotShowPage)())
{
    page->showFullScreen();
    redrawNow(page, refreshTimer, slotShowPage);
}

// The three drawing functions of the pages that split their drawing, in
// their order: fonts (setDefaultFontLabel), texts (setTextLabel), fitted
// font sizes (resizeFontLabel).
template <class Page>
void drawFontsAndTexts(Page *page)
{
    page->setDefaultFontLabel();
    page->setTextLabel();
    page->resizeFontLabel();
}

// Steps 2 and 3 of showing such a page: the language and the unit system
// read anew, so that a choice made meanwhile applies, then the three
// drawing functions.
template <class Page>
void relabelPage(Page *page)
{
    page->getLanguageSelected();
    page->readUnitSelected();
    drawFontsAndTexts(page);
}

// The common part of hideCustom: stops the refresh timer (when the page
// has one) and hides the page. Harmless on a hidden page; the selection
// time-out keeps running.
void hidePage(QWidget *page, QTimer *refreshTimer = nullptr);

// The first step of slotShowPage: false while the page is hidden (the
// refresh then does nothing); otherwise toggles the page class's blink
// flag (a function-static bool of its slotShowPage, starting false) and
// returns true.
//
//     void somePage::slotShowPage()
//     {
//         static bool blinkFlag = false;
//         if (!pageConvention::beginRefresh(this, blinkFlag))
//             return;
//         ...
bool beginRefresh(const QWidget *page, bool &blinkFlag);

// ---------------------------------------------------------------- highlights

// styleButtonSelected when selected, else styleButtonUnselected. A
// highlighted element that is being edited or armed blinks: it has the
// selected look only while blinkFlag is true.
QString highlightStyle(const commonClass &common, bool selected, bool blinking = false, bool blinkFlag = true);
// The same with the two return-button styles.
QString backButtonStyle(const commonClass &common, bool selected);

// Gives the widget this style sheet. Qt re-polishes a widget on every
// setStyleSheet, even with the sheet it has, and a refresh gives most of
// its widgets the sheet they already have: that one is left in place.
void applyStyle(QWidget *w, const QString &styleSheet);

// ---------------------------------------------------------------- artwork

// Artwork that the bundle holds larger than the screen ever shows it comes
// at screen size too (":/screen/", made from it at build time). This makes
// the small copy the picture that Qt finds for the large file in its
// pixmap cache, where a style sheet's border-image looks first: the large
// file is then never decoded, while the file itself keeps its size. True
// when the small copy went into the cache; without it the large file is
// decoded as before. (The key is Qt 5's; a test checks that Qt finds it.)
bool preferScreenSizedArtwork(const QString &resource, const QString &screenSized);

// ---------------------------------------------------------------- numbers

// "%1" with the number in fixed-point notation, no minimum width, blank
// fill and the given decimals.
QString formatNumber(double value, int decimals);
// A fixed-point integer divided by 100 (or 10) in double precision.
QString formatHundredths(qint64 value, int decimals);
QString formatTenths(qint64 value, int decimals);
// The same division in single precision.
QString formatHundredthsSingle(qint64 value, int decimals);

// The unit code of the page's unitClass as an index of the per-system
// settings (0 SI, 1 US).
int unitIndex(const unitClass &units);
// Decimals of the page's unit system (displayDecimals).
int decimals(const unitClass &units, const commonClass &common);

// State values (SI fixed-point integers) as the pages show them: the
// placeholder for a negative value; otherwise converted from SI to the
// page's unit system and formatted with its decimals. Flow rates per
// distance are rounded to stepPortata of that system.
QString formatFlowRate(const unitClass &units, const commonClass &common, qint32 value,
                       const QString &noData);
QString formatVolume(const unitClass &units, const commonClass &common, qint32 value,
                     const QString &noData);
QString formatDistance(const unitClass &units, const commonClass &common, qint64 value,
                       const QString &noData);

// ---------------------------------------------------------------- text fitting

// The text a label or button shows (empty for other widgets).
QString widgetText(const QWidget *w);
// Fits the widget's font to its current text: resizeObjectFont from the
// point size of the commonClass font the widget uses, with the ratio.
int fitText(commonClass &common, QWidget *w, float ratio, const QFont &startFont);
// Sets a label's or button's text, then fits it.
int setTextAndFit(commonClass &common, QWidget *w, const QString &text, float ratio, const QFont &startFont);

}  // namespace pageConvention

#endif  // PAGECONVENTION_H
