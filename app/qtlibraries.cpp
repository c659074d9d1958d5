#include "qtlibraries.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

// What a folder is, wherever it is reached from: its device and inode.
// (The 64-bit calls: in a 32-bit program the plain ones fail on an inode
// number that does not fit 32 bits.)
struct FolderId {
    dev_t dev = 0;
    ino64_t ino = 0;
    bool operator==(const FolderId &o) const { return dev == o.dev && ino == o.ino; }
};

// The folder a path leads to, through any links; false when it leads to
// no folder.
bool folderAt(const QByteArray &path, FolderId *id)
{
    struct stat64 st;
    if (stat64(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    id->dev = st.st_dev;
    id->ino = st.st_ino;
    return true;
}

// A folder that the copy must never change, and its path.
struct Kept {
    FolderId id;
    QByteArray path;
};

// The folders the copy must never change: at most the board's library
// folder and /usr/local/Qt. (A plain array: a std::vector of these, whose
// 64-bit members align them to 8 bytes, makes the ARM compiler note an ABI
// change of GCC 7.1 at each of its iterators passed by value.)
struct KeptList {
    Kept at[2];
    int count = 0;
    void add(const FolderId &id, const QByteArray &path)
    {
        at[count].id = id;
        at[count].path = path;
        ++count;
    }
};

// The one of `kept` nearest above the folder a path leads to: that folder
// itself, else the first met among its parents; null when none. Its
// parents are followed up to the root as they are, whatever links or
// mounts led to it.
const Kept *leadsInto(const QByteArray &path, const KeptList &kept)
{
    const Kept *found = nullptr;
    FolderId child;
    int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (bool first = true; fd >= 0 && !found; first = false) {
        struct stat64 st;
        if (fstat64(fd, &st) != 0)
            break;
        FolderId here;
        here.dev = st.st_dev;
        here.ino = st.st_ino;
        if (!first && here == child)
            break;  // the root, its own parent
        for (int i = 0; i < kept.count && !found; ++i) {
            if (here == kept.at[i].id)
                found = &kept.at[i];
        }
        child = here;
        const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = parent;
    }
    if (fd >= 0)
        close(fd);
    return found;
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
    // The board's own libraries, which the copy only reads. The folder
    // itself is copied, wherever a link at /usr/local/Qt/lib leads (the
    // slash makes cp follow it; the link alone would be copied otherwise).
    const QByteArray boardQt = top + "/usr/local/Qt";
    const QByteArray boardLib = top + "/usr/local/Qt/lib";
    QByteArray source = boardLib + "/";

    // Firmware may make /opt/Qt/lib the board's own folder, to save the
    // copy's space: a link there, a link at /opt/Qt or /opt, a bind mount.
    // It is then what the copy would copy, and stays as it is. Nothing is
    // made, renamed or removed under /usr/local/Qt, nor under the folder
    // /usr/local/Qt/lib leads to: where /opt/Qt lies there, nothing is done
    // at all, leftovers included (a lib.old there may be the board's own
    // libraries, moved aside by an earlier software version).
    FolderId boardLibId, boardQtId, libId;
    const bool haveBoardLib = folderAt(boardLib, &boardLibId);
    KeptList kept;
    if (haveBoardLib)
        kept.add(boardLibId, boardLib);
    if (folderAt(boardQt, &boardQtId))
        kept.add(boardQtId, boardQt);
    const bool libIsTheBoards = haveBoardLib && folderAt(libDir, &libId) && libId == boardLibId;
    QDir dir;
    const bool haveQtDir = dir.exists(qtDir);
    const QByteArray place = haveQtDir ? qtDir : top + "/opt";  // where the copy's folders are made
    if (const Kept *within = leadsInto(place, kept)) {
        if (!libIsTheBoards)
            std::fprintf(stderr, "%s leads into %s, which is left as it is; the Qt libraries are not copied\n",
                         place.constData(), within->path.constData());
        return;
    }
    if (!haveQtDir)
        dir.mkdir(qtDir);
    // What an interrupted start left behind goes, and the copy is made
    // afresh when /opt/Qt/lib is not a whole one.
    if (!removeLeftover(copyDir) || !removeLeftover(oldDir))
        return;
    // Any other symbolic link at /opt/Qt/lib is the firmware's too, never a
    // copy cut short: it stays, and the libraries are taken from where it
    // points, or, when nothing is there, from the next folder of the
    // library search path.
    if (libIsTheBoards || isSymLink(libDir) || QFileInfo::exists(marker))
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
    // The marker goes into a folder of the copy's own, never through a
    // link that cp may have copied as it stood.
    struct stat64 copied;
    if (lstat64(copyDir.constData(), &copied) != 0 || !S_ISDIR(copied.st_mode)) {
        std::fprintf(stderr, "cp -r %s %s made no folder; the copy is tried again at the next start\n",
                     source.constData(), copyDir.constData());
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
