// mzrviewer: the operator application of the sprayer terminal.
//
// Prints the banner, makes sure the Qt libraries have their copy under
// /opt/Qt/lib, and runs MainWindow full screen until the process is ended;
// the application has no exit of its own.
#include "logicaldpi.h"
#include "mainwindow.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const char kQtDir[] = "/opt/Qt";
const char kQtLibDir[] = "/opt/Qt/lib";
// The copy is made here and renamed to /opt/Qt/lib once it is whole and on
// storage: a copy cut short (power lost) never stands at /opt/Qt/lib.
const char kQtLibCopyDir[] = "/opt/Qt/lib.tmp";

// Runs a program found on the PATH with its argument vector (no shell)
// and waits for it. Its wait status, or -1 when it could not be started.
int runAndWait(char *const argv[])
{
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
    if (err != 0) {
        errno = err;
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// The program's library search path lists /opt/Qt/lib before the system's
// copy, so the libraries are copied there on the first start.
void copyQtLibraries()
{
    QDir dir;
    if (!dir.exists(kQtDir))
        dir.mkdir(kQtDir);
    // What an interrupted start left behind is incomplete: it goes, and the
    // copy is made afresh.
    if (dir.exists(kQtLibCopyDir) && !QDir(kQtLibCopyDir).removeRecursively()) {
        std::fprintf(stderr, "%s cannot be removed; the Qt libraries are not copied\n", kQtLibCopyDir);
        return;
    }
    if (dir.exists(kQtLibDir))
        return;

    char cp[] = "cp";
    char recursive[] = "-r";
    char from[] = "/usr/local/Qt/lib";
    char to[sizeof kQtLibCopyDir];
    std::memcpy(to, kQtLibCopyDir, sizeof kQtLibCopyDir);
    char *const argv[] = {cp, recursive, from, to, nullptr};
    const int status = runAndWait(argv);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cp -r /usr/local/Qt/lib %s failed; the copy is tried again at the next start\n",
                     kQtLibCopyDir);
        QDir(kQtLibCopyDir).removeRecursively();
        return;
    }
    // The files reach storage before the folder takes its name.
    sync();
    if (std::rename(kQtLibCopyDir, kQtLibDir) != 0) {
        std::fprintf(stderr, "%s cannot be renamed to %s; the copy is tried again at the next start\n",
                     kQtLibCopyDir, kQtLibDir);
        QDir(kQtLibCopyDir).removeRecursively();
    }
    sync();
}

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
