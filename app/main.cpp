// mzrviewer: the operator application of the sprayer terminal.
//
// Prints the banner, makes sure the Qt libraries have a whole copy under
// /opt/Qt/lib, and runs MainWindow full screen until the process is ended;
// the application has no exit of its own.
#include "logicaldpi.h"
#include "mainwindow.h"
#include "qtlibraries.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QString>

namespace {

// Qt 5 has no window server of its own. On the terminal the application
// draws the whole screen through a full-screen platform plugin (linuxfb,
// eglfs, or vnc and offscreen here), which takes the window server's place;
// under a desktop window system it is one window among others.
bool ownsTheScreen()
{
    const QString platform = QGuiApplication::platformName();
    return !(platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")) ||
             platform == QLatin1String("windows") || platform == QLatin1String("cocoa"));
}

}  // namespace

int main(int argc, char *argv[])
{
    // One point is one pixel, on every platform plugin.
    logicalDpi::fix();
    // Qt's own event dispatcher rather than glib's: it sleeps to the
    // microsecond where glib rounds every wait up to a whole millisecond
    // (the 100 ms command timers would drift by up to one), and a burst of
    // values from the receive thread wakes the GUI thread once, not once
    // per value.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    logicalDpi::check();

    qDebug() << "###################################################";
    qDebug() << "#       Brusko MZR2600 Viewer Sw. Ver. " << 1 << "." << 5;
    qDebug() << "###################################################";

    copyQtLibraries();

    const bool screen = ownsTheScreen();
    if (screen) {
        // No mouse cursor on the touch screen. The keypad arrives as key
        // events through the platform plugin's keyboard input.
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    }

    MainWindow w;
    w.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (screen)
        w.showMaximized();
    else
        w.showNormal();  // a window of the terminal's screen size, 272 x 480
    return app.exec();
}
