// The copy of the Qt libraries under /opt/Qt/lib, which the terminal's
// library search path lists before the system's copy in /usr/local/Qt/lib.
#pragma once

#include <QString>

// Makes sure /opt/Qt/lib holds a whole copy of /usr/local/Qt/lib: copies it
// on the first start, and again while /opt/Qt/lib lacks the marker of a
// whole copy. The copy is all or nothing: a start ended part way, or a
// step that fails, leaves /opt/Qt/lib as it was, and the next start tries
// again. The folder that /usr/local/Qt/lib leads to is copied, a link
// there followed. Where /opt/Qt/lib is that folder itself, however it is
// reached (a link, a bind mount: by device and inode), there is nothing to
// copy; nothing under /usr/local/Qt is ever made, renamed or removed. A
// symbolic link at /opt/Qt/lib is left as it is, and no removal goes
// through a link. `root` stands for the file system's root (empty on the
// terminal; a folder of the tests).
void copyQtLibraries(const QString &root = QString());
