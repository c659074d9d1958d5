// mzrviewer: the operator application of the sprayer terminal.
//
// Prints the banner, makes sure the Qt libraries have a whole copy under
// /opt/Qt/lib, and runs MainWindow full screen until the process is ended;
// the application has no exit of its own.
#include "logicaldpi.h"
#include "mainwindow.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
// A folder that the copy replaces waits here until the new one stands.
const char kQtLibOldDir[] = "/opt/Qt/lib.old";
// Written into the copy once its files are on storage. The previous
// software version copied straight into /opt/Qt/lib and wrote no marker, so
// a folder without it may be a copy cut short (or empty): it is copied anew.
const char kQtLibMarker[] = "/opt/Qt/lib/.copy-complete";
const char kQtLibCopyMarker[] = "/opt/Qt/lib.tmp/.copy-complete";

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

// Removes a leftover folder of an interrupted start; false when it stays.
bool removeLeftover(const char *path)
{
    if (!QDir().exists(path) || QDir(path).removeRecursively())
        return true;
    std::fprintf(stderr, "%s cannot be removed; the Qt libraries are not copied\n", path);
    return false;
}

// The program's library search path lists /opt/Qt/lib before the system's
// copy, so the libraries are copied there on the first start, and again
// while /opt/Qt/lib lacks the marker of a whole copy.
void copyQtLibraries()
{
    QDir dir;
    if (!dir.exists(kQtDir))
        dir.mkdir(kQtDir);
    // What an interrupted start left behind goes, and the copy is made
    // afresh when /opt/Qt/lib is not a whole one.
    if (!removeLeftover(kQtLibCopyDir) || !removeLeftover(kQtLibOldDir))
        return;
    if (QFileInfo::exists(kQtLibMarker))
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
    // The files reach storage before the marker says they are whole.
    sync();
    QFile marker(kQtLibCopyMarker);
    if (!marker.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s cannot be written; the copy is tried again at the next start\n", kQtLibCopyMarker);
        QDir(kQtLibCopyDir).removeRecursively();
        return;
    }
    marker.close();
    // A folder left without the marker makes way: moved aside, it is
    // removed once the whole copy stands in its place. The marker and the
    // new name reach storage with the sync after the rename; the files they
    // stand for are there already, so either one lost is harmless.
    if (dir.exists(kQtLibDir) && std::rename(kQtLibDir, kQtLibOldDir) != 0) {
        std::fprintf(stderr, "%s cannot be replaced; the copy is tried again at the next start\n", kQtLibDir);
        QDir(kQtLibCopyDir).removeRecursively();
        return;
    }
    if (std::rename(kQtLibCopyDir, kQtLibDir) != 0) {
        std::fprintf(stderr, "%s cannot be renamed to %s; the copy is tried again at the next start\n",
                     kQtLibCopyDir, kQtLibDir);
        QDir(kQtLibCopyDir).removeRecursively();
    }
    sync();
    QDir(kQtLibOldDir).removeRecursively();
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
