/*
 * Points standard output at an unlinked temporary file while the function runs, then restores it
 * and reads the file back.
 */
#include "capture.h"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kvtest {

std::string capture_stdout(const std::function<void()> &fn)
{
    char path[] = "/tmp/kvtest-stdout-XXXXXX";
    int file = mkstemp(path);
    if (file < 0)
        throw std::runtime_error("mkstemp");
    unlink(path);
    // Text buffered earlier must go out before the switch, or it would land in the capture.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    fn();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    lseek(file, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(file, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(file);
    return text;
}

}  // namespace kvtest
