// Module attrib: sysfs attributes are opened, read or written once, and
// closed again.
#include "attrib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Both functions return -1 alike for a failed open, a negative count or a failed transfer, but
// print only the first; a short transfer is not retried, so callers compare the result with their
// count.
int WriteAttribute(const char *p_Attr, const char *p_Buffer, int p_Count, int p_PrintError)
{
    int fd = open(p_Attr, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (p_PrintError)
            printf("kvpowerd: Couldn't open SYSFS attribute '%s'\n", p_Attr);
        return -1;
    }
    // Cast to size_t, a negative count would become a huge length.
    int result = p_Count < 0 ? -1 : static_cast<int>(write(fd, p_Buffer, static_cast<size_t>(p_Count)));
    close(fd);
    return result;
}

int ReadAttribute(const char *p_Attr, char *p_Buffer, int p_Count, int p_PrintError)
{
    int fd = open(p_Attr, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (p_PrintError)
            printf("kvpowerd: Couldn't open SYSFS attribute '%s'\n", p_Attr);
        return -1;
    }
    int result = p_Count < 0 ? -1 : static_cast<int>(read(fd, p_Buffer, static_cast<size_t>(p_Count)));
    close(fd);
    if (result > 0) {
        // The text ends at its first newline.
        char *newline = static_cast<char *>(memchr(p_Buffer, '\n', static_cast<size_t>(result)));
        // Without a newline no terminator is added, so the caller has to provide it.
        if (newline != nullptr)
            *newline = '\0';
    }
    // Still counts the newline: "on\n" gives 3, though the text left is 2 long.
    return result;
}
