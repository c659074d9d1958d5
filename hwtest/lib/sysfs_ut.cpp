// The table-driven sysfs attribute test runner.
#include "sysfs_ut.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs checks on sysfs attributes from a table of records: each one opens a file, does a single
// read or write, and compares the return value, then the errno or the text read, with what the
// record expects. The list runner goes through the records in order and counts the failures. A
// failing step prints its own FAILED line and ends that test at once, so later steps are skipped,
// and the helpers take the open descriptor along to close it on the way out.
const char *error_suffix(long value) { return value == -1 ? " (error)" : ""; }

// Shared failure exit, so a caller can close and return in one statement. A negative descriptor is
// not closed.
sysfs_test_result_t failed(int fd)
{
    if (fd >= 0)
        ::close(fd);
    return STR_FAILED;
}

// Call it with errno still set by the failed operation; it is copied first because printf may
// change it. On a mismatch the descriptor is closed here, so the caller may only return; on a
// match it stays open.
sysfs_test_result_t check_errno(const char *what, int expected, int fd, int verbose)
{
    int err = errno;
    if (verbose)
        std::printf("   returned errno %d (%s), expected %d (%s)\n", err, std::strerror(err), expected,
                    std::strerror(expected));
    if (err != expected) {
        std::printf("FAILED (wrong errno on %s result, expected: %d, retrieved: %d)\n", what, expected, err);
        return failed(fd);
    }
    return STR_OK;
}

}  // namespace

sysfs_test_result_t sysfs_perform_attr_test(struct sysfs_attr_test *test, int verbose, int manual, void *data)
{
    std::printf("%s: ", test->test_desc);
    if (verbose)
        std::printf("\n");

    // Runs before the operation type is checked and before the file is opened, so a failure here
    // has no descriptor to close.
    if (manual && test->pre_manual_test != nullptr && test->pre_manual_test(test, data) == STR_FAILED) {
        std::printf("FAILED (execution of manual test returned error)\n");
        return STR_FAILED;
    }

    if (test->operation != SAO_READ && test->operation != SAO_WRITE) {
        std::printf("FAILED (invalid file operation type: %d)\n", static_cast<int>(test->operation));
        return STR_FAILED;
    }

    int fd = ::open(test->attr, static_cast<int>(test->operation));
    if (fd < 0) {
        std::printf("FAILED (SYSFS attribute '%s' cannot be opened with error '%s')\n", test->attr,
                    std::strerror(errno));
        return STR_FAILED;
    }
    if (verbose)
        std::printf("   opened SYSFS attribute %s %s, returned file descriptor %d\n", test->attr,
                    test->operation == SAO_READ ? "read only" : "write only", fd);

    if (test->operation == SAO_READ) {
        // A negative size becomes 0, since a direct cast to size_t would ask for a huge read.
        ssize_t n = ::read(fd, test->rd_buffer, static_cast<size_t>(test->rd_size < 0 ? 0 : test->rd_size));
        // Saved because the printing below may change errno before it is compared.
        int read_errno = errno;
        if (verbose)
            std::printf("   read operation returned %d%s, expected %d%s\n", static_cast<int>(n), error_suffix(n),
                        test->result, error_suffix(test->result));
        // The count must match exactly and includes the newline: an attribute holding "42\n" needs
        // a result of 3.
        if (n != test->result) {
            std::printf("FAILED (wrong read result, expected: %d, retrieved: %d)\n", test->result,
                        static_cast<int>(n));
            return failed(fd);
        }
        if (n < 0) {
            errno = read_errno;
            if (check_errno("read", test->rd_errno, fd, verbose) == STR_FAILED)
                return STR_FAILED;
        } else {
            // At most rd_size bytes were read, so this index is at worst the spare last byte of
            // the buffer.
            test->rd_buffer[n] = '\0';
            // An empty read has no last byte: it fails as an unterminated value.
            if (n == 0 || test->rd_buffer[n - 1] != '\n') {
                std::printf("FAILED (returned value is not terminated with a newline (\\n)\n");
                return failed(fd);
            }
            // For "42\n" this clears index 2 and leaves "42", which is why rd_value carries no
            // newline.
            test->rd_buffer[n - 1] = '\0';
            if (verbose)
                std::printf("   returned value %s, expected %s\n", test->rd_buffer, test->rd_value);
            if (std::strcmp(test->rd_buffer, test->rd_value) != 0) {
                std::printf("FAILED (wrong returned value, expected: '%s', retrieved: '%s')\n", test->rd_value,
                            test->rd_buffer);
                return failed(fd);
            }
        }
    } else {
        size_t len = std::strlen(test->wr_value);
        if (verbose)
            std::printf("   writing value %s with length %d\n", test->wr_value, static_cast<int>(len));
        ssize_t n = ::write(fd, test->wr_value, len);
        int write_errno = errno;
        if (verbose)
            std::printf("   write operation returned %d%s, expected %d%s\n", static_cast<int>(n), error_suffix(n),
                        test->result, error_suffix(test->result));
        // A short write fails too, unless the record expects that count.
        if (n != test->result) {
            std::printf("FAILED (wrong write result, expected: %d, retrieved: %d)\n", test->result,
                        static_cast<int>(n));
            return failed(fd);
        }
        if (n < 0) {
            errno = write_errno;
            if (check_errno("write", test->wr_errno, fd, verbose) == STR_FAILED)
                return STR_FAILED;
        }
    }

    ::close(fd);
    // Reached only when the operation met its expectations, and after the file is closed.
    if (manual && test->post_manual_test != nullptr && test->post_manual_test(test, data) == STR_FAILED) {
        std::printf("FAILED (execution of manual test returned error)\n");
        return STR_FAILED;
    }
    std::printf("OK\n");
    return STR_OK;
}

int sysfs_perform_attr_test_list(struct sysfs_attr_test *test_list, int count, int exit_on_failure, int verbose,
                                 int manual, void *data)
{
    int executed = 0;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        // Counted before the test runs, so a stop on failure includes the failing one: if the
        // third of five fails, the totals are 3 executed, 2 successful, 1 failed.
        ++executed;
        if (sysfs_perform_attr_test(&test_list[i], verbose, manual, data) == STR_FAILED) {
            ++failures;
            if (exit_on_failure)
                break;
        }
    }
    std::printf("Executed %d tests: SUCCESSFUL: %d, FAILED: %d\n", executed, executed - failures, failures);
    return failures;
}
