#include "setuppages.h"

#include "common.h"
#include "pageconvention.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtGlobal>

namespace setupPages {

namespace {

const char kCream[] = "rgb(252, 240, 216)";
const char kRed[] = "red";

// Brings the scroll range up to date with the content: the content's
// layout is settled and the area recomputes its range at once (Qt would
// otherwise do both later, from posted events).
void updateScrollRange(QScrollArea *area)
{
    if (QWidget *content = area->widget()) {
        if (QLayout *layout = content->layout())
            layout->activate();
    }
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area, &request);
}

}  // namespace

QString swVersionText()
{
    return QString::number(swVersionMajor) + QString(".") + QString::number(swVersionMinor);
}

QFont applicationFont(int pointSize, int weight)
{
    QFont font;
    const QString family = applicationFontFamily();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPointSize(pointSize);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

bool scrollBarShown(QScrollArea *area)
{
    if (!area->isVisible())
        return false;
    updateScrollRange(area);
    return area->verticalScrollBar()->maximum() > 0;
}

int scrollPosition(const QScrollArea *area) { return area->verticalScrollBar()->value(); }

int scrollMaximum(const QScrollArea *area) { return area->verticalScrollBar()->maximum(); }

int scrollTowardsEnd(QScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(qMin(bar->value() + scrollStep, bar->maximum()));
    return bar->value();
}

int scrollTowardsStart(QScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(qMax(bar->value() - scrollStep, 0));
    return bar->value();
}

void scrollToTop(QScrollArea *area) { area->verticalScrollBar()->setValue(0); }

void applyNoticeMargins(QScrollArea *area)
{
    QWidget *content = area->widget();
    if (content == nullptr || content->layout() == nullptr)
        return;
    const int bottom = scrollBarShown(area) ? 25 : 3;
    content->layout()->setContentsMargins(9, 9, 3, bottom);
    // The margins change the content's height: the range follows.
    if (area->isVisible())
        updateScrollRange(area);
}

void showStartButton(QPushButton *startButton, int selection, const commonClass &common)
{
    startButton->setStyleSheet(pageConvention::highlightStyle(common, selection == 1));
}

void setUpStartNotice(QLabel *title, QLabel *note, QPushButton *startButton, const QString &titleText,
                      const QString &noteText, const QString &startText, const commonClass &common)
{
    title->setFont(applicationFont(12, 2));
    title->setText(titleText);
    title->setAutoFillBackground(false);
    note->setFont(applicationFont(18, 2));
    note->setText(noteText);
    note->setWordWrap(true);

    startButton->setAutoFillBackground(false);
    startButton->setCheckable(false);
    startButton->setFont(applicationFont(19, 75));
    startButton->setStyleSheet(common.styleButtonUnselected);
    startButton->setText(startText);
}

startNoticeAction handleStartNoticeKey(int key, QScrollArea *area, QPushButton *startButton,
                                       QTimer *selectionTimer, int &selection, const commonClass &common)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!scrollBarShown(area)) {
            // The whole note is in view: one step lights the button.
            selection = 1;
        } else {
            bool light;
            if (key == Qt::Key_Up) {
                light = scrollTowardsEnd(area) >= scrollMaximum(area);
            } else {
                light = scrollTowardsStart(area) > 99;
            }
            if (light)
                pageConvention::restartSelectionTimer(selectionTimer);
            selection = light ? 1 : 0;
        }
        showStartButton(startButton, selection, common);
        return startNoticeNone;
    }
    case Qt::Key_Return:
        // Not before the end of the note has been reached.
        if (scrollBarShown(area) && scrollPosition(area) < scrollMaximum(area))
            return startNoticeNone;
        if (selection != 1)
            return startNoticeNone;
        selectionTimer->stop();
        return startNoticeStart;
    case Qt::Key_Escape:
        return startNoticeExit;
    default:
        return startNoticeNone;
    }
}

QString selectionButtonStyle(bool highlighted, const char *align)
{
    return QString("background-color: ") + "transparent" + ";" + "\n" + "color: " + kCream + ";" + "\n" +
           "border: 3px solid " + (highlighted ? kRed : kCream) + ";" + "text-align:" + align + ";";
}

QString languageMarkerStyle(bool stored) { return QString(" background-color:") + (stored ? kRed : kCream); }

QString unitMarkerStyle(bool stored)
{
    return QString("background-color: ") + (stored ? kRed : kCream) + ";" + "text-align:left;";
}

int progressBarImage(int percent)
{
    if (percent < 1 || percent > 100)
        return 0;
    return qMin(percent / 4 + 1, static_cast<int>(numBarImages));
}

void showProgressBar(QLabel *barLabel, int percent)
{
    // Every push of the state redraws the bar of both progress pages, and
    // most pushes leave the progress where it was: a bar that shows the
    // image it would be given stays as it is (Qt would re-lay and repaint
    // the label for the same picture).
    const QPixmap shown = barLabel->pixmap(Qt::ReturnByValue);
    const int image = progressBarImage(percent);
    if (image == 0) {
        if (!shown.isNull())
            barLabel->setPixmap(QPixmap());
        return;
    }
    // The image last set for each number: a label whose picture is that
    // very pixmap (same cache key) shows that bar already.
    static qint64 lastKey[numBarImages + 1] = {};
    if (!shown.isNull() && shown.cacheKey() == lastKey[image])
        return;
    const QPixmap bar(QString(":/media/bar%1.png").arg(image));
    lastKey[image] = bar.cacheKey();
    barLabel->setPixmap(bar);
}

void updateProgressBar(QLabel *barLabel, int before, int percent)
{
    if (progressBarImage(percent) != progressBarImage(before))
        showProgressBar(barLabel, percent);
}

void setUpProgressPage(QLabel *title, QLabel *bar, const QString &titleText)
{
    title->setFont(applicationFont(12, 2));
    title->setText(titleText);
    title->setAutoFillBackground(false);
    bar->setAutoFillBackground(false);
}

void clearProgress(QLabel *bar, qint32 &progress)
{
    progress = 0;
    showProgressBar(bar, 0);
}

void hideProgressPage(QWidget *page, QLabel *bar, qint32 &progress)
{
    pageConvention::hidePage(page);
    clearProgress(bar, progress);
}

}  // namespace setupPages
