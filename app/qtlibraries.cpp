#include "qtlibraries.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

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

// Removes what stands at a path: a folder with all it holds, anything else
// by itself. A symbolic link is unlinked and never followed, neither at the
// path nor within the folder (Qt removes the links it finds there as
// files): a removal through one would empty the folder it points to, which
// may be the board's own Qt libraries. True when nothing is left.
bool removeEntry(const QByteArray &path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return QDir(QFile::decodeName(path)).removeRecursively();
    return unlink(path.constData()) == 0 || errno == ENOENT;
}

// Whether a path is a symbolic link itself, whether or not what it names is there.
bool isSymLink(const QByteArray &path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Removes a leftover of an interrupted start; false when it stays.
bool removeLeftover(const QByteArray &path)
{
    if (removeEntry(path))
        return true;
    std::fprintf(stderr, "%s cannot be removed; the Qt libraries are not copied\n", path.constData());
    return false;
}

}  // namespace

void copyQtLibraries(const QString &root)
{
    const QByteArray top = QFile::encodeName(root);
    const QByteArray qtDir = top + "/opt/Qt";
    const QByteArray libDir = top + "/opt/Qt/lib";
    // The copy is made here and renamed to /opt/Qt/lib once it is whole and
    // on storage: a copy cut short (power lost) never stands at /opt/Qt/lib.
    const QByteArray copyDir = top + "/opt/Qt/lib.tmp";
    // A folder that the copy replaces waits here until the new one stands.
    const QByteArray oldDir = top + "/opt/Qt/lib.old";
    // Written into the copy once its files are on storage. The previous
    // software version copied straight into /opt/Qt/lib and wrote no marker,
    // so a folder without it may be a copy cut short (or empty): it is
    // copied anew.
    const QByteArray marker = libDir + "/.copy-complete";
    const QByteArray copyMarker = copyDir + "/.copy-complete";
    QByteArray source = top + "/usr/local/Qt/lib";

    QDir dir;
    if (!dir.exists(qtDir))
        dir.mkdir(qtDir);
    // What an interrupted start left behind goes, and the copy is made
    // afresh when /opt/Qt/lib is not a whole one.
    if (!removeLeftover(copyDir) || !removeLeftover(oldDir))
        return;
    // A symbolic link at /opt/Qt/lib is the firmware's (to the board's own
    // libraries, say, to save a copy), never a copy cut short: it stays,
    // and the libraries are taken from where it points, or, when nothing is
    // there, from the next folder of the library search path.
    if (isSymLink(libDir) || QFileInfo::exists(marker))
        return;

    char cp[] = "cp";
    char recursive[] = "-r";
    QByteArray target = copyDir;
    char *const argv[] = {cp, recursive, source.data(), target.data(), nullptr};
    const int status = runAndWait(argv);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cp -r %s %s failed; the copy is tried again at the next start\n", source.constData(),
                     copyDir.constData());
        removeEntry(copyDir);
        return;
    }
    // The files reach storage before the marker says they are whole.
    sync();
    QFile markerFile(copyMarker);
    if (!markerFile.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s cannot be written; the copy is tried again at the next start\n",
                     copyMarker.constData());
        removeEntry(copyDir);
        return;
    }
    markerFile.close();
    // A folder left without the marker makes way: moved aside, it is
    // removed once the whole copy stands in its place. The marker and the
    // new name reach storage with the sync after the rename; the files they
    // stand for are there already, so either one lost is harmless.
    const bool replacing = dir.exists(libDir);
    if (replacing && std::rename(libDir.constData(), oldDir.constData()) != 0) {
        std::fprintf(stderr, "%s cannot be replaced; the copy is tried again at the next start\n", libDir.constData());
        removeEntry(copyDir);
        return;
    }
    if (std::rename(copyDir.constData(), libDir.constData()) != 0) {
        std::fprintf(stderr, "%s cannot be renamed to %s; the copy is tried again at the next start\n",
                     copyDir.constData(), libDir.constData());
        // The folder it was to replace goes back in its place, as it was.
        if (replacing && std::rename(oldDir.constData(), libDir.constData()) != 0)
            std::fprintf(stderr, "%s cannot be put back at %s\n", oldDir.constData(), libDir.constData());
        removeEntry(copyDir);
        sync();
        return;
    }
    sync();
    removeEntry(oldDir);
}
