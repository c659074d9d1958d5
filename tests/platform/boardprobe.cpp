// boardprobe: a small program that exercises the simulated board the way
// the terminal's programs do (absolute paths, device opens, fortified
// calls, child commands, signals).
//
//   boardprobe cat PATH          print a file, read with open/read
//   boardprobe fcat PATH         print a file, read with fopen/fgets
//   boardprobe write PATH TEXT   write TEXT to PATH (created, truncated)
//   boardprobe run CMD ARGS...   run a command and print its exit status
//   boardprobe env NAME          print a variable's value or "(unset)"
//   boardprobe term              print "ready", wait for SIGTERM, exit 3
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_term = 0;

void on_term(int) { g_term = 1; }

int cat(const char *path, int flags)
{
    int fd = open(path, flags);  // flags not known at compile time: the fortified open
    if (fd < 0) {
        std::printf("open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    char buf[256];
    size_t want = sizeof buf - static_cast<size_t>(flags & 1);  // not constant: the checked read
    ssize_t n;
    while ((n = read(fd, buf, want)) > 0)
        std::fwrite(buf, 1, static_cast<size_t>(n), stdout);
    close(fd);
    return n < 0 ? 1 : 0;
}

int fcat(const char *path)
{
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        std::printf("fopen %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
        std::fputs(line, stdout);
    return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "cat") == 0)
        return cat(argv[2], O_RDONLY | (argc > 5 ? O_NONBLOCK : 0));
    if (argc >= 3 && std::strcmp(argv[1], "fcat") == 0)
        return fcat(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "write") == 0) {
        int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::printf("open %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        size_t len = std::strlen(argv[3]);
        bool ok = write(fd, argv[3], len) == static_cast<ssize_t>(len);
        return close(fd) == 0 && ok ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
        pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[2], argv + 2);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::printf("status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "env") == 0) {
        const char *v = std::getenv(argv[2]);
        std::printf("%s\n", v ? v : "(unset)");
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "term") == 0) {
        struct sigaction sa = {};
        sa.sa_handler = on_term;
        sigaction(SIGTERM, &sa, nullptr);
        std::printf("ready pid %d\n", static_cast<int>(getpid()));
        std::fflush(stdout);
        while (!g_term)
            pause();
        std::printf("terminated\n");
        return 3;
    }
    std::fprintf(stderr, "usage: boardprobe cat|fcat|write|run|env|term ...\n");
    return 2;
}
