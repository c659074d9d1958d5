/*
 * Supplies the shared steps of a page's life: taking keys, starting and stopping timers, choosing
 * styles, and turning fixed-point state values into fitted text. The functions keep no state of
 * their own: the caller passes in its widget, timers, blink flag, and unit and style settings. A
 * refresh runs beginRefresh first, since the highlight functions use the flag it toggles. State
 * values pass through a sign check, unit conversion and then formatNumber. The artwork function is
 * the exception, as it changes Qt's application-wide pixmap cache.
 */
#include "pageconvention.h"

#include "common.h"
#include "unit.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFileInfo>
#include <QPixmap>
#include <QPixmapCache>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

namespace pageConvention {

// The extern declarations in the header give these arrays external linkage; a const at namespace
// scope would otherwise be local to this source file.
const char noDataWork[] = "--";
const char noDataOther[] = "---";

bool isPageKey(int key)
{
    switch (key) {
    case Qt::Key_Enter:
    case Qt::Key_Home:
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        // Relies on Qt numbering the function keys consecutively.
        return key >= Qt::Key_F1 && key <= Qt::Key_F8;
    }
}

void acceptPageKey(const QWidget *page, QKeyEvent *event)
{
    event->setAccepted(page->isVisible() && isPageKey(event->key()));
}

void restartSelectionTimer(QTimer *selectionTimer, int periodMs)
{
    selectionTimer->setSingleShot(true);
    // Starting a running timer begins its period anew, so the time-out counts from the latest
    // call.
    selectionTimer->start(periodMs);
}

void hidePage(QWidget *page, QTimer *refreshTimer)
{
    if (refreshTimer != nullptr)
        refreshTimer->stop();
    page->setVisible(false);
}

bool beginRefresh(const QWidget *page, bool &blinkFlag)
{
    if (!page->isVisible())
        return false;
    // Toggled only for a visible page, before drawing: a flag starting false is true in the first
    // refresh, so a blinking highlight begins in its selected look.
    blinkFlag = !blinkFlag;
    return true;
}

QString highlightStyle(const commonClass &common, bool selected, bool blinking, bool blinkFlag)
{
    if (selected && (!blinking || blinkFlag))
        return common.styleButtonSelected;
    return common.styleButtonUnselected;
}

QString backButtonStyle(const commonClass &common, bool selected)
{
    return selected ? common.styleBackButtonSelected : common.styleBackButtonUnselected;
}

void applyStyle(QWidget *w, const QString &styleSheet)
{
    if (w->styleSheet() != styleSheet)
        w->setStyleSheet(styleSheet);
}

namespace {

// A number as Qt writes it into its pixmap cache keys: each byte in memory
// order, low hex digit first.
template <typename T>
QString cacheKeyHex(T value)
{
    // Example: the uint 0x1234 lies in little-endian memory as 34 12 00 00 and gives "43210000".
    static const char digits[] = "0123456789abcdef";
    QString out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        out += QLatin1Char(digits[bytes[i] & 0xf]);
        out += QLatin1Char(digits[bytes[i] >> 4]);
    }
    return out;
}

// The key under which QPixmap(fileName) looks for the file's picture in
// the pixmap cache (Qt 5): the path, the file's time and size, and the
// pixmap type.
QString pixmapCacheKey(const QString &fileName)
{
    const QFileInfo info(fileName);
    // The casts fix the digit counts at 8, 16 and 8; another integer width would give a key that
    // Qt never looks up.
    return QLatin1String("qt_pixmap") + info.absoluteFilePath() +
           cacheKeyHex(static_cast<uint>(info.lastModified().toSecsSinceEpoch())) +
           cacheKeyHex(static_cast<quint64>(info.size())) + cacheKeyHex(static_cast<uint>(0));
}

}  // namespace

bool preferScreenSizedArtwork(const QString &resource, const QString &screenSized)
{
    const QPixmap small(screenSized);
    if (small.isNull())
        return false;
    // The key comes from the large file's path, time and size, while the picture stored is the
    // small one. The cache may refuse it or evict it later.
    return QPixmapCache::insert(pixmapCacheKey(resource), small);
}

QString formatNumber(double value, int decimals)
{
    // A plain %1 ignores the locale, so the decimal separator is always a point.
    return QString("%1").arg(value, 0, 'f', decimals, QLatin1Char(' '));
}

QString formatHundredths(qint64 value, int decimals)
{
    return formatNumber(static_cast<double>(value) / 100.0, decimals);
}

QString formatTenths(qint64 value, int decimals)
{
    return formatNumber(static_cast<double>(value) / 10.0, decimals);
}

QString formatHundredthsSingle(qint64 value, int decimals)
{
    // A float holds 24 significant bits, so large values lose their last digits: 16777217 with two
    // decimals gives 167772.16 here, but 167772.17 through formatHundredths.
    return formatNumber(static_cast<double>(static_cast<float>(value) / 100.0f), decimals);
}

// Any code other than unitUS counts as SI, which keeps the index within 0 and 1.
int unitIndex(const unitClass &units) { return units.codeUnitSystemSelected == unitClass::unitUS ? 1 : 0; }

int decimals(const unitClass &units, const commonClass &common) { return common.displayDecimals[unitIndex(units)]; }

QString formatFlowRate(const unitClass &units, const commonClass &common, qint32 value, const QString &noData)
{
    // Tested before the conversion, so that a no-data mark is never converted as a quantity. Zero
    // is a real value and is shown as a number.
    if (value < 0)
        return noData;
    const int u = unitIndex(units);
    const int shown = units.getConversionPortata(value, unitClass::unitSI, static_cast<unsigned>(u),
                                                 static_cast<unsigned>(common.stepPortata[u]));
    return formatHundredths(shown, common.displayDecimals[u]);
}

QString formatVolume(const unitClass &units, const commonClass &common, qint32 value, const QString &noData)
{
    if (value < 0)
        return noData;
    const int u = unitIndex(units);
    return formatHundredths(units.getConversionVolume(value, unitClass::unitSI, static_cast<unsigned>(u)),
                            common.displayDecimals[u]);
}

QString formatDistance(const unitClass &units, const commonClass &common, qint64 value, const QString &noData)
{
    if (value < 0)
        return noData;
    const int u = unitIndex(units);
    return formatHundredths(units.getConversionDistanzaMetri(value, unitClass::unitSI, static_cast<unsigned>(u)),
                            common.displayDecimals[u]);
}

QString widgetText(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    return QString("");
}

int fitText(commonClass &common, QWidget *w, float ratio, const QFont &startFont)
{
    // The starting size comes from startFont, not from the widget's current font, which an earlier
    // fit may have changed. It must be set in points: pointSize() is -1 for a font sized in
    // pixels.
    return common.resizeObjectFont(w, widgetText(w), ratio, startFont.pointSize());
}

int setTextAndFit(commonClass &common, QWidget *w, const QString &text, float ratio, const QFont &startFont)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setText(text);
    // Reached for other widget types too, whose text was not set above.
    return common.resizeObjectFont(w, text, ratio, startFont.pointSize());
}

}  // namespace pageConvention
