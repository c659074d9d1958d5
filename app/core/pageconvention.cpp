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
    return QLatin1String("qt_pixmap") + info.absoluteFilePath() +
           cacheKeyHex(static_cast<uint>(info.lastModified().toSecsSinceEpoch())) +
           cacheKeyHex(static_cast<quint64>(info.size())) + cacheKeyHex(static_cast<uint>(0));
}

}  // namespace

bool preferScreenSizedArtwork(const QString &resource, const QString &screenSized)
{
    const QString key = pixmapCacheKey(resource);
    QPixmap there;
    if (QPixmapCache::find(key, &there) && there.size() == laterArtwork::standInSize)
        return true;
    const QPixmap small(screenSized);
    if (small.isNull())
        return false;
    return QPixmapCache::insert(key, small);
}

const QSize laterArtwork::standInSize(1, 1);

laterArtwork::laterArtwork(const QVector<artwork> &list, QObject *parent) : QObject(parent), all(list)
{
    QPixmap standIn(standInSize);
    standIn.fill(Qt::transparent);
    for (const artwork &a : list) {
        if (QPixmapCache::insert(pixmapCacheKey(a.resource), standIn))
            waiting.append(a);
    }
}

void laterArtwork::watch(QWidget *page)
{
    page->installEventFilter(this);
    if (page->isVisible())
        release(page);
}

void laterArtwork::release(QWidget *page)
{
    page->removeEventFilter(this);
    auto names = [](const QString &sheet, const QString &resource) {
        return sheet.contains(QLatin1String("url(") + resource + QLatin1Char(')'));
    };
    QList<QWidget *> widgets = page->findChildren<QWidget *>();
    widgets.prepend(page);
    for (QWidget *w : qAsConst(widgets)) {
        const QString sheet = w->styleSheet();
        if (sheet.isEmpty())
            continue;
        bool named = false;
        for (const artwork &a : qAsConst(all))
            named = named || names(sheet, a.resource);
        if (!named)
            continue;
        for (int i = 0; i < waiting.size();) {
            if (!names(sheet, waiting[i].resource)) {
                ++i;
                continue;
            }
            QPixmapCache::remove(pixmapCacheKey(waiting[i].resource));
            if (!waiting[i].screenSized.isEmpty())
                preferScreenSizedArtwork(waiting[i].resource, waiting[i].screenSized);
            waiting.remove(i);
        }
        // The same sheet again: Qt forgets what it worked out for the
        // widget and works it out anew, picture included. (A page that
        // shares its artwork with one shown before finds the stand-in gone
        // already; its widgets still hold it.)
        w->setStyleSheet(sheet);
    }
}

bool laterArtwork::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType())
        release(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}

QString formatNumber(double value, int decimals)
{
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
    return formatNumber(static_cast<double>(static_cast<float>(value) / 100.0f), decimals);
}

int unitIndex(const unitClass &units) { return units.codeUnitSystemSelected == unitClass::unitUS ? 1 : 0; }

int decimals(const unitClass &units, const commonClass &common) { return common.displayDecimals[unitIndex(units)]; }

QString formatFlowRate(const unitClass &units, const commonClass &common, qint32 value, const QString &noData)
{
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
    return common.resizeObjectFont(w, widgetText(w), ratio, startFont.pointSize());
}

int setTextAndFit(commonClass &common, QWidget *w, const QString &text, float ratio, const QFont &startFont)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setText(text);
    return common.resizeObjectFont(w, text, ratio, startFont.pointSize());
}

}  // namespace pageConvention
