/*
 * Turns what lstat says of a path into one line of text, so that a test can compare two moments as
 * strings and a mismatch shows which property changed.
 */
#include "nodes.h"

#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace nodes {

std::string identity(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return "nothing";
    std::ostringstream s;
    s << "inode " << st.st_ino << " of device " << st.st_dev << ", mode " << std::oct << st.st_mode << std::dec
      << ", device number " << major(st.st_rdev) << "," << minor(st.st_rdev) << ", owner " << st.st_uid << ":"
      << st.st_gid << ", " << st.st_nlink << " names, " << st.st_size << " bytes";
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        // readlink adds no final zero byte, so the string takes its length from n.
        s << ", link to " << (n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("?"));
    }
    return s.str();
}

}  // namespace nodes
