// Sysfs attribute access and the table-driven attribute test runner, on real
// files of a scratch folder (and /dev/full for a failing write).
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "capture.h"
#include "sysfs_attr.h"
#include "sysfs_ut.h"

namespace fs = std::filesystem;

namespace {

// Exercises reading and writing of attribute files, then the runner that turns a descriptor struct
// into a verdict line. The fixture gives each test its own scratch folder: file() fills it, the
// library call runs inside capture(), and the test compares the return value, the printed text
// and, after writes, the bytes slurp() finds on disk. Results leave the captured lambda through
// variables taken by reference, because capture() itself returns the printed text. The runner's
// tests build sysfs_attr_test structs whose paths point into local strings, so those strings must
// outlive the calls.
class Sysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/hwlib-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The name may contain slashes: missing parent folders are made first, since an ofstream
    // creates files but not folders. The stream is a temporary, so it is closed at the end of its
    // statement and the content is written out before the path is returned. An existing file is
    // truncated.
    std::string file(const std::string &name, const std::string &content)
    {
        std::string p = dir_ + "/" + name;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Reading into a std::string keeps NUL bytes, which the write tests need to see; a C string
    // would end at the first one.
    static std::string slurp(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Kept without a trailing slash; the path length sum in APathTooLongIsNeverCutAndOpened counts
    // on that.
    std::string dir_;
};

// A trailing newline becomes a NUL but is still counted: "42\n" returns 3 and leaves 4, 2, NUL.
// With a count of 2, "abc\n" yields ab and no terminator, because the last byte read is b. In
// "4\n2\n" the inner newline stays.
TEST_F(Sysfs, ReadReplacesOnlyAFinalNewline)
{
    struct Case {
        const char *content;
        size_t count;
        ssize_t rc;
        std::string buffer;  // the first 6 bytes afterwards
    } cases[] = {
        {"42\n", 128, 3, std::string("42\0___", 6)},
        {"42", 128, 2, "42____"},  // nothing added after the data
        {"", 128, 0, "______"},    // empty: untouched
        {"\n", 128, 1, std::string("\0_____", 6)},
        {"abc\n", 2, 2, "ab____"},  // the newline was not read
        {"4\n2\n", 128, 4, std::string("4\n2\0__", 6)},
    };
    for (const auto &c : cases) {
        std::string p = file("value", c.content);
        char buf[128];
        // The filler makes stray writes visible: a byte the call did not set still reads as an
        // underscore.
        std::memset(buf, '_', sizeof buf);
        ssize_t rc = 0;
        Printed out = capture([&] { rc = sysfs_attr_read(p.c_str(), buf, c.count); });
        EXPECT_EQ(rc, c.rc) << '"' << c.content << '"';
        EXPECT_EQ(std::string(buf, 6), c.buffer) << '"' << c.content << '"';
        EXPECT_EQ(out.out, "");
    }
}

TEST_F(Sysfs, FailuresPrintTheStepWithErrno)
{
    std::string missing = dir_ + "/missing";
    // Making folder/x also makes the folder. Opening a directory read-only succeeds and the read
    // then fails with EISDIR, so the second case gets past the open step. /dev/full does the same
    // for writing: it opens, and the write gives ENOSPC.
    file("folder/x", "");
    std::string dir = dir_ + "/folder";
    char buf[16];
    struct Case {
        std::function<ssize_t()> call;
        std::string line;
    } cases[] = {
        {[&] { return sysfs_attr_read(missing.c_str(), buf, sizeof buf); },
         "Opening SYSFS attribute (read only) " + missing + " failed with error 2 (No such file or directory)\n"},
        {[&] { return sysfs_attr_read(dir.c_str(), buf, sizeof buf); },
         "Reading SYSFS attribute " + dir + " failed with error 21 (Is a directory)\n"},
        {[&] { return sysfs_attr_write(missing.c_str(), "1", 2); },
         "Opening SYSFS attribute (write only) " + missing + " failed with error 2 (No such file or directory)\n"},
        {[&] { return sysfs_attr_write("/dev/full", "1", 2); },
         "Writing SYSFS attribute /dev/full failed with error 28 (No space left on device)\n"},
    };
    for (const auto &c : cases) {
        ssize_t rc = 0;
        Printed p = capture([&] { rc = c.call(); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(p.out, c.line);
    }
}

// Eight bytes are the seven letters of suspend plus the terminator, which is sent because the
// count includes it. The old content has 12 bytes, and its last four, ents, survive: the open does
// not truncate the file.
TEST_F(Sysfs, WriteSendsTheBytesAsGiven)
{
    std::string p = file("state", "old contents");
    ssize_t rc = 0;
    capture([&] { rc = sysfs_attr_write(p.c_str(), "suspend", 8); });
    EXPECT_EQ(rc, 8);
    EXPECT_EQ(slurp(p), std::string("suspend\0ents", 12));
}

TEST_F(Sysfs, PartsMakeTheAttributePath)
{
    std::string p = file("pm/pwm-speaker.0/state", "on\n");
    char buf[16] = {};
    ssize_t rc = 0;
    // Asks for one byte less than the buffer holds. The read adds no terminator when the data
    // lacks a newline, so the zeroed last byte is what would end the string.
    capture([&] { rc = sysfs_attr_read_part((dir_ + "/pm").c_str(), "pwm-speaker.0", "state", buf, 15); });
    EXPECT_EQ(rc, 3);
    EXPECT_STREQ(buf, "on");
    capture([&] { rc = sysfs_attr_write_part((dir_ + "/pm").c_str(), "pwm-speaker.0", "state", "resume", 7); });
    EXPECT_EQ(rc, 7);
    // Seven bytes cover the former three of "on\n", so nothing old is left here, unlike in the
    // test above.
    EXPECT_EQ(slurp(p), std::string("resume\0", 7));
}

TEST_F(Sysfs, APathTooLongIsNeverCutAndOpened)
{
    // "dir/entry/attr" of 128 characters or more: the 127 characters that
    // would fit name an existing file, which must stay untouched.
    std::string entry = "e";
    // The 3 stands for the characters of "/e/". With a folder path of 23 characters, attr gets 127
    // - 23 - 3 = 101 letters and the whole path is 127 long, the most that fits in 128 bytes with
    // a terminator.
    std::string attr(127 - dir_.size() - 3, 'a');
    std::string cut = file("e/" + attr, "keep\n");
    ASSERT_EQ(cut.size(), 127U);
    std::string longer = attr + "bc";
    char buf[16];
    std::memset(buf, '_', sizeof buf);
    ssize_t rd = 0, wr = 0;
    Printed p = capture([&] {
        rd = sysfs_attr_read_part(dir_.c_str(), entry.c_str(), longer.c_str(), buf, 15);
        wr = sysfs_attr_write_part(dir_.c_str(), entry.c_str(), longer.c_str(), "x", 2);
    });
    EXPECT_EQ(rd, -1);
    EXPECT_EQ(wr, -1);
    // errno is read after capture() has returned, so neither printing the failure line nor
    // capture() may leave another value in it.
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(buf[0], '_');
    EXPECT_EQ(slurp(cut), "keep\n");
    std::string line = "Building SYSFS attribute path " + dir_ + "/e/" + longer +
                       " failed with error 36 (File name too long)\n";
    EXPECT_EQ(p.out, line + line);
    // Exactly 127 characters still fit.
    capture([&] { rd = sysfs_attr_read_part(dir_.c_str(), entry.c_str(), attr.c_str(), buf, 15); });
    // The five bytes of "keep\n" come back, which pins the limit from the other side.
    EXPECT_EQ(rd, 5);
}

// ------------------------------------------------------------ the runner

sysfs_test_result_t manual_ok(struct sysfs_attr_test *, void *data)
{
    // data must point to an int here. The increment tells the test that the step ran and that the
    // runner passed its pointer through.
    ++*static_cast<int *>(data);
    return STR_OK;
}

// Counts before failing, so a failed step shows up in the call total as well.
sysfs_test_result_t manual_failed(struct sysfs_attr_test *, void *data)
{
    ++*static_cast<int *>(data);
    return STR_FAILED;
}

// A read whose length and value match still fails if the data lacks its newline, as the 7 and the
// empty file show. An expected error counts as OK when both the -1 and the errno agree; the right
// -1 with another errno is a failure.
TEST_F(Sysfs, RunnerVerdicts)
{
    std::string value = file("value", "42\n"), digit = file("digit", "7"), empty = file("empty", "");
    std::string dir = dir_ + "/folder", missing = dir_ + "/missing", state = file("state", "");
    fs::create_directories(dir);
    char buf[129];
    struct Case {
        // Filled by position: description, path, operation, expected return value, read buffer and
        // its size, expected text, expected read errno, text to write, expected write errno, step
        // before, step after.
        sysfs_attr_test test;
        sysfs_test_result_t result;
        std::string line;  // what follows "desc: "
    } cases[] = {
        {{"desc", value.c_str(), SAO_READ, 3, buf, 128, "42", 0, nullptr, 0, nullptr, nullptr}, STR_OK, "OK\n"},
        {{"desc", digit.c_str(), SAO_READ, 1, buf, 128, "7", 0, nullptr, 0, nullptr, nullptr}, STR_FAILED,
         "FAILED (returned value is not terminated with a newline (\\n)\n"},
        {{"desc", empty.c_str(), SAO_READ, 0, buf, 128, "", 0, nullptr, 0, nullptr, nullptr}, STR_FAILED,
         "FAILED (returned value is not terminated with a newline (\\n)\n"},
        {{"desc", value.c_str(), SAO_READ, 3, buf, 128, "43", 0, nullptr, 0, nullptr, nullptr}, STR_FAILED,
         "FAILED (wrong returned value, expected: '43', retrieved: '42')\n"},
        {{"desc", value.c_str(), SAO_READ, 2, buf, 128, "42", 0, nullptr, 0, nullptr, nullptr}, STR_FAILED,
         "FAILED (wrong read result, expected: 2, retrieved: 3)\n"},
        {{"desc", dir.c_str(), SAO_READ, -1, buf, 128, "", EISDIR, nullptr, 0, nullptr, nullptr}, STR_OK, "OK\n"},
        {{"desc", dir.c_str(), SAO_READ, -1, buf, 128, "", EIO, nullptr, 0, nullptr, nullptr}, STR_FAILED,
         "FAILED (wrong errno on read result, expected: 5, retrieved: 21)\n"},
        {{"desc", missing.c_str(), SAO_READ, 3, buf, 128, "42", 0, nullptr, 0, nullptr, nullptr}, STR_FAILED,
         "FAILED (SYSFS attribute '" + missing + "' cannot be opened with error 'No such file or directory')\n"},
        {{"desc", state.c_str(), SAO_WRITE, 6, buf, 0, nullptr, 0, "resume", 0, nullptr, nullptr}, STR_OK, "OK\n"},
        {{"desc", state.c_str(), SAO_WRITE, 7, buf, 0, nullptr, 0, "resume", 0, nullptr, nullptr}, STR_FAILED,
         "FAILED (wrong write result, expected: 7, retrieved: 6)\n"},
        {{"desc", "/dev/full", SAO_WRITE, -1, buf, 0, nullptr, 0, "1", ENOSPC, nullptr, nullptr}, STR_OK, "OK\n"},
        {{"desc", "/dev/full", SAO_WRITE, -1, buf, 0, nullptr, 0, "1", EIO, nullptr, nullptr}, STR_FAILED,
         "FAILED (wrong errno on write result, expected: 5, retrieved: 28)\n"},
        {{"desc", value.c_str(), static_cast<sysfs_attr_ops_t>(5), 3, buf, 128, "42", 0, nullptr, 0, nullptr,
          nullptr},
         STR_FAILED, "FAILED (invalid file operation type: 5)\n"},
    };
    for (auto &c : cases) {
        sysfs_test_result_t r = STR_OK;
        Printed p = capture([&] { r = sysfs_perform_attr_test(&c.test, 0, 0, nullptr); });
        EXPECT_EQ(r, c.result) << c.line;
        EXPECT_EQ(p.out, "desc: " + c.line);
    }
    // Two rows write here. The one that expects 7 has already sent its six bytes when it is
    // judged, and they are the same six, so the content is equal after both.
    EXPECT_EQ(slurp(state), "resume");  // written without a terminator
}

// With manual set, both steps run and calls is 2. After a failing first step the second is not
// called, so calls is 1; a failing second step turns a matching read into FAILED. With manual 0
// even failing steps are not called, and null steps are skipped.
TEST_F(Sysfs, RunnerManualSteps)
{
    std::string value = file("value", "42\n");
    char buf[129];
    struct Case {
        int manual;
        sysfs_test_result_t (*pre)(struct sysfs_attr_test *, void *);
        sysfs_test_result_t (*post)(struct sysfs_attr_test *, void *);
        sysfs_test_result_t result;
        int calls;
        const char *line;
    } cases[] = {
        {1, manual_ok, manual_ok, STR_OK, 2, "desc: OK\n"},
        {0, manual_failed, manual_failed, STR_OK, 0, "desc: OK\n"},
        {1, manual_failed, manual_ok, STR_FAILED, 1, "desc: FAILED (execution of manual test returned error)\n"},
        {1, manual_ok, manual_failed, STR_FAILED, 2, "desc: FAILED (execution of manual test returned error)\n"},
        {1, nullptr, nullptr, STR_OK, 0, "desc: OK\n"},
    };
    for (const auto &c : cases) {
        // The read matches the file in each row, so the manual steps alone decide the verdict.
        sysfs_attr_test t = {"desc", value.c_str(), SAO_READ, 3, buf, 128, "42", 0, nullptr, 0, c.pre, c.post};
        int calls = 0;
        sysfs_test_result_t r = STR_OK;
        Printed p = capture([&] { r = sysfs_perform_attr_test(&t, 0, c.manual, &calls); });
        EXPECT_EQ(r, c.result) << c.line;
        EXPECT_EQ(calls, c.calls) << c.line;
        EXPECT_EQ(p.out, c.line);
    }
}

TEST_F(Sysfs, RunnerVerboseLines)
{
    std::string value = file("value", "42\n"), dir = dir_ + "/folder";
    fs::create_directories(dir);
    char buf[129];
    sysfs_attr_test read = {"read", value.c_str(), SAO_READ, 3, buf, 128, "42", 0, nullptr, 0, nullptr, nullptr};
    Printed p = capture([&] { sysfs_perform_attr_test(&read, 1, 0, nullptr); });
    // The descriptor number cannot be known beforehand, so it is cut out of the output and put
    // back into the expected text; 11 is the length of "descriptor " with its space.
    std::string fd_text = p.out.substr(p.out.find("descriptor ") + 11);
    fd_text = fd_text.substr(0, fd_text.find('\n'));
    EXPECT_EQ(p.out, "read: \n"
                     "   opened SYSFS attribute " + value + " read only, returned file descriptor " + fd_text + "\n"
                     "   read operation returned 3, expected 3\n"
                     "   returned value 42, expected 42\n"
                     "OK\n");
    // Searching for the lines after the opening line avoids its unpredictable descriptor.
    sysfs_attr_test failing = {"dir", dir.c_str(), SAO_READ, -1, buf, 128, "", EISDIR, nullptr, 0, nullptr, nullptr};
    p = capture([&] { sysfs_perform_attr_test(&failing, 1, 0, nullptr); });
    EXPECT_NE(p.out.find("   read operation returned -1 (error), expected -1 (error)\n"
                         "   returned errno 21 (Is a directory), expected 21 (Is a directory)\nOK\n"),
              std::string::npos)
        << p.out;
    // /dev/null accepts both bytes, so the write returns the expected 2.
    sysfs_attr_test write = {"write", "/dev/null", SAO_WRITE, 2, buf, 0, nullptr, 0, "on", 0, nullptr, nullptr};
    p = capture([&] { sysfs_perform_attr_test(&write, 1, 0, nullptr); });
    EXPECT_NE(p.out.find(" write only, returned file descriptor "), std::string::npos);
    EXPECT_NE(p.out.find("   writing value on with length 2\n"
                         "   write operation returned 2, expected 2\nOK\n"),
              std::string::npos)
        << p.out;
}

// The middle test expects 41 and fails. Without exit_on_failure the three tests run; with it the
// run ends after the second, so the totals say 2 executed and the third is not counted. A count of
// 1 stops short of the failing test, and -2 is treated like 0.
TEST_F(Sysfs, RunnerListCountsAndStopsOnRequest)
{
    std::string value = file("value", "42\n");
    char buf[129];
    auto make = [&](const char *expected) {
        return sysfs_attr_test{"t", value.c_str(), SAO_READ, 3, buf, 128, expected, 0, nullptr, 0, nullptr, nullptr};
    };
    sysfs_attr_test list[] = {make("42"), make("41"), make("42")};
    struct Case {
        int count;
        int exit_on_failure;
        int failed;
        const char *totals;
    } cases[] = {
        {3, 0, 1, "Executed 3 tests: SUCCESSFUL: 2, FAILED: 1\n"},
        {3, 1, 1, "Executed 2 tests: SUCCESSFUL: 1, FAILED: 1\n"},
        {1, 1, 0, "Executed 1 tests: SUCCESSFUL: 1, FAILED: 0\n"},
        {0, 0, 0, "Executed 0 tests: SUCCESSFUL: 0, FAILED: 0\n"},
        {-2, 0, 0, "Executed 0 tests: SUCCESSFUL: 0, FAILED: 0\n"},
    };
    for (const auto &c : cases) {
        // Starts at -1 so that a 0 must have come from the runner.
        int failed = -1;
        Printed p = capture([&] { failed = sysfs_perform_attr_test_list(list, c.count, c.exit_on_failure, 0, 0, nullptr); });
        EXPECT_EQ(failed, c.failed) << c.totals;
        // Has to be fatal: with a shorter output the subtraction below would wrap around and
        // substr would throw.
        ASSERT_GE(p.out.size(), std::strlen(c.totals));
        EXPECT_EQ(p.out.substr(p.out.size() - std::strlen(c.totals)), c.totals);
    }
}

}  // namespace
