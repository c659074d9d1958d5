// Table-driven sysfs attribute tests: open, read or write an attribute and
// compare the outcome with what a test record expects.
#pragma once

typedef enum : int {
    STR_OK = 0,
    STR_FAILED = 1,
} sysfs_test_result_t;

// Passed unchanged as the open flags: SAO_READ opens read-only, SAO_WRITE
// write-only.
typedef enum : int {
    SAO_READ = 0,
    SAO_WRITE = 1,
} sysfs_attr_ops_t;

struct sysfs_attr_test {
    const char *test_desc;      // printed ahead of the verdict
    const char *attr;           // full path of the attribute file
    sysfs_attr_ops_t operation;  // read or write
    int result;                 // expected result: a byte count, or -1 for a failure
    char *rd_buffer;            // holds rd_size + 1 bytes
    int rd_size;                // bytes asked for in the read
    const char *rd_value;       // expected text of a successful read, without newline
    int rd_errno;               // expected errno of a failing read
    const char *wr_value;       // text written (without its terminator)
    int wr_errno;               // expected errno of a failing write
    // Run before and after the operation in manual mode, or null.
    sysfs_test_result_t (*pre_manual_test)(struct sysfs_attr_test *test, void *data);
    sysfs_test_result_t (*post_manual_test)(struct sysfs_attr_test *test, void *data);
};

// Runs one test and prints its verdict; `data` goes to the manual-test
// functions unchanged.
sysfs_test_result_t sysfs_perform_attr_test(struct sysfs_attr_test *test, int verbose, int manual, void *data);

// Runs `count` tests in order (stopping at the first failure with
// `exit_on_failure`), prints the totals and returns the number that failed.
int sysfs_perform_attr_test_list(struct sysfs_attr_test *test_list, int count, int exit_on_failure, int verbose,
                                 int manual, void *data);
