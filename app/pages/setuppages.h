// What the splash, notice, selection and progress pages share beyond the
// page convention: the software version they show, the fonts they build
// from the application face, the scrolling of their notes, the selection
// pages' style sheets and the progress bar.
#ifndef SETUPPAGES_H
#define SETUPPAGES_H

#include "pageconvention.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QtGlobal>

class QScrollArea;
class QTimer;
class commonClass;

namespace setupPages {

// Version of the operator application, shown on the splash and notice pages.
enum { swVersionMajor = 1, swVersionMinor = 5 };
// "1.5", built from the two numbers.
QString swVersionText();

// A font of the application face (":/font/DINPro-Bold.ttf") with the size
// and weight (Qt's 0 to 99 scale), not italic.
QFont applicationFont(int pointSize, int weight);

// ---------------------------------------------------------------- scrolling notes

// Scroll step of Up and Down on a note, in scroll-bar units.
enum { scrollStep = 10 };

// True while the note is taller than its scroll area, that is while the
// vertical scroll bar is (or, once Qt has laid the area out, will be)
// shown. The scroll range is brought up to date with the content first,
// so a text set just before counts. A hidden area shows no scroll bar.
bool scrollBarShown(QScrollArea *area);
// Up moves the note towards its end, Down back towards its beginning:
// the scroll-bar position by +10 or -10, within 0 and the maximum.
// Both return the new position.
int scrollTowardsEnd(QScrollArea *area);
int scrollTowardsStart(QScrollArea *area);
int scrollPosition(const QScrollArea *area);
int scrollMaximum(const QScrollArea *area);
void scrollToTop(QScrollArea *area);

// The notice page's margins around its text: the bottom margin grows to 25
// while the scroll bar is shown, so the end of the text clears it.
void applyNoticeMargins(QScrollArea *area);

// ---------------------------------------------------------------- start notices

// What a key did on a start notice (see handleStartNoticeKey).
enum startNoticeAction { startNoticeNone, startNoticeStart, startNoticeExit };

// The keys of the two start notices, on their note, start button and
// highlight: the operator scrolls to the end of the note (Up until the
// button lights), then confirms with Return within 5 s; a note that fits
// needs only one Up or Down. Escape leaves. The page hides itself and
// emits its signal on the returned action.
startNoticeAction handleStartNoticeKey(int key, QScrollArea *area, QPushButton *startButton,
                                       QTimer *selectionTimer, int &selection, const commonClass &common);
// Draws the highlight of the start button from selection.
void showStartButton(QPushButton *startButton, int selection, const commonClass &common);

// The widgets of a start notice as its constructor leaves them: the title
// and the start button with the texts of the language in force then, the
// note (word-wrapped) with its text, the button plain.
void setUpStartNotice(QLabel *title, QLabel *note, QPushButton *startButton, const QString &titleText,
                      const QString &noteText, const QString &startText, const commonClass &common);

// The rest of showFullScreenCustom of a start notice, once the language
// has been read anew: no highlight, the note's text in that language,
// scrolled to its top, then shown.
template <class Page>
void showStartNotice(Page *page, QLabel *note, const QString &noteText, QPushButton *startButton, QScrollArea *area,
                     int &selection)
{
    selection = 0;
    showStartButton(startButton, selection, *page);
    note->setText(noteText);
    scrollToTop(area);
    page->showFullScreen();
}

// sendKeyEvent of a start notice: nothing while it is hidden; a confirmed
// start hides the page and emits its own start signal, Escape hides it and
// emits signalExitPage().
template <class Page>
void startNoticeKey(Page *page, QKeyEvent *event, QScrollArea *area, QPushButton *startButton,
                    QTimer *selectionTimer, int &selection, void (Page::*signalStart)())
{
    if (!page->isVisible())
        return;
    switch (handleStartNoticeKey(event->key(), area, startButton, selectionTimer, selection, *page)) {
    case startNoticeStart:
        page->setVisible(false);
        emit(page->*signalStart)();
        break;
    case startNoticeExit:
        page->setVisible(false);
        emit page->signalExitPage();
        break;
    case startNoticeNone:
        break;
    }
}

// ---------------------------------------------------------------- selection pages

// Style sheets of the selection pages' buttons (highlighted or plain) with
// the page's text alignment ("center" or "left").
QString selectionButtonStyle(bool highlighted, const char *align);
// The language page's marker of the stored language (red) or of another one.
QString languageMarkerStyle(bool stored);
// The unit page's marker of the stored system (red) or of the other one.
QString unitMarkerStyle(bool stored);

// ---------------------------------------------------------------- progress bar

enum { numBarImages = 25 };
// The bar image for a progress in percent: 1 to 25 (":/media/barN.png"),
// 0 for none (0 or below, no data, or above 100).
int progressBarImage(int percent);
// Loads that image from the resources into the label, or empties it.
void showProgressBar(QLabel *barLabel, int percent);
// The redraw of a push: the bar shows the image of the progress it was
// last given (before); it is drawn again only for another image.
void updateProgressBar(QLabel *barLabel, int before, int percent);

// The progress pages (schermataAttesaTaratura with calStatus,
// schermataAttesaRiscaldamento with sprayWarmComp) share all but their
// title and the progress field of their copy of the state record.

// The title (font and the text of the language in force at construction)
// and the bar label as the constructor leaves them.
void setUpProgressPage(QLabel *title, QLabel *bar, const QString &titleText);
// The progress set to 0 and the bar emptied, on showing and on hiding.
void clearProgress(QLabel *bar, qint32 &progress);

// showFullScreenCustom: language and unit system read anew, the progress
// cleared, the title in the language chosen since the last show, fitted;
// then shown.
template <class Page>
void showProgressPage(Page *page, QLabel *title, QLabel *bar, int titleText, qint32 &progress)
{
    page->getLanguageSelected();
    page->readUnitSelected();
    clearProgress(bar, progress);
    pageConvention::setTextAndFit(*page, title, page->getString(page->languageSelected, titleText),
                                  pageConvention::fitWide, page->font13);
    page->showFullScreen();
}

// hideCustom: hidden, the progress cleared.
void hideProgressPage(QWidget *page, QLabel *bar, qint32 &progress);

// sendKeyEvent: Escape leaves a visible progress page early with
// signalExitPage(); every other key is left alone.
template <class Page>
void progressPageKey(Page *page, QKeyEvent *event)
{
    if (!page->isVisible() || event->key() != Qt::Key_Escape)
        return;
    page->setVisible(false);
    emit page->signalExitPage();
}

}  // namespace setupPages

#endif  // SETUPPAGES_H
