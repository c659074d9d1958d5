// The pages' geometry is in pixels of the terminal's 272 x 480 display, and
// their fonts in points on a screen of 72 dots per inch: one point is one
// pixel. Qt's platform plugins report what the screen or the environment
// says (96 to 100 dpi on most, 60 on a VNC screen), and a user's Qt
// settings (QT_FONT_DPI, the scale factors) change it again; at any other
// value the texts no longer fit their widgets. The program fixes it before
// the application object exists, whatever the platform plugin, and the
// page tests start the same way.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>
#include <cstdio>

namespace logicalDpi {

const int dotsPerInch = 72;

// Call before the application object is built. Every platform plugin takes
// QT_FONT_DPI as the screens' logical dpi; the scaling variables and Qt's
// own high-dpi scaling would scale or divide it, so they go.
inline void fix()
{
    qputenv("QT_FONT_DPI", QByteArray::number(dotsPerInch));
    for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_ENABLE_HIGHDPI_SCALING", "QT_DEVICE_PIXEL_RATIO", "QT_USE_PHYSICAL_DPI",
                             "QT_SCALE_FACTOR_ROUNDING_POLICY"})
        qunsetenv(name);
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, false);
}

// After the application object is built: true when every screen draws
// fonts at 72 dpi and one pixel per device pixel. A plugin that does not
// says so on standard error: the pages would then draw wrongly.
inline bool check()
{
    bool ok = true;
    for (const QScreen *s : QGuiApplication::screens()) {
        if (qRound(s->logicalDotsPerInchY()) != dotsPerInch || qRound(s->logicalDotsPerInchX()) != dotsPerInch ||
            s->devicePixelRatio() != 1.0) {
            std::fprintf(stderr, "screen %s draws at %.0f x %.0f dpi, %.2f device pixels per pixel, not %d dpi\n",
                         qPrintable(s->name()), s->logicalDotsPerInchX(), s->logicalDotsPerInchY(),
                         s->devicePixelRatio(), dotsPerInch);
            ok = false;
        }
    }
    return ok;
}

}  // namespace logicalDpi
