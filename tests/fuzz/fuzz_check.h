// What every fuzz target shares: a check that ends the run as a finding,
// and quiet standard output (the readers print their diagnostics there).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// An invariant that must hold for every input: a failure aborts, which
// libFuzzer reports as a finding and keeps the input.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// Sends standard output to /dev/null: libFuzzer reports on standard error.
inline void fuzz_quiet_stdout()
{
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        std::fflush(stdout);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}
