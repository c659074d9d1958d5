// What the splash, notice, selection and progress pages share beyond the
// page convention: the software version they show, the fonts they build
// from the application face, the scrolling of their notes, the selection
// pages' style sheets and the progress bar.
#ifndef SETUPPAGES_H
#define SETUPPAGES_H

#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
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

}  // namespace setupPages

#endif  // SETUPPAGES_H
