// Shared helpers of the test-program tests: the programs, a board laid out
// like a terminal with all four module devices, a display and a camera
// (fixtures/terminal), and changes to its sysfs files.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "board.h"

namespace probes {

inline simboard::Board terminal()
{
    return simboard::Board(simboard::fixture("tests/hwtest_mod/fixtures/terminal"));
}

// The texts appear in the output in this order.
inline ::testing::AssertionResult in_order(const std::string &out, const std::vector<std::string> &texts)
{
    size_t at = 0;
    for (const auto &t : texts) {
        size_t found = out.find(t, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing, in this order: '" << t << "'\nin:\n" << out;
        at = found + t.size();
    }
    return ::testing::AssertionSuccess();
}

// The output without the event thread's report of its connection (five
// lines printed in one piece), which may stand anywhere among the main
// thread's lines: both threads print to standard output.
inline std::string menu_output(const std::string &out)
{
    std::string menu = out;
    size_t at = menu.find("Connected to generic netlink and event handling activated:\n");
    if (at != std::string::npos) {
        size_t end = at;
        for (int line = 0; line < 5; ++line) {
            size_t next = menu.find('\n', end);
            end = next == std::string::npos ? menu.size() : next + 1;
        }
        menu.erase(at, end - at);
    }
    return menu;
}

inline size_t count(const std::string &out, const std::string &text)
{
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
        ++n;
    return n;
}

// Ways to break one attribute of the board (a sysfs path).
enum class Break {
    remove,       // opening it fails (no such file)
    directory,    // opening works, reading fails (is a directory)
    full_device,  // opening works, writing fails (no space left on device)
};

inline void break_attribute(const simboard::Board &b, const std::string &path, Break how)
{
    namespace fs = std::filesystem;
    fs::path p = b.host(path);
    fs::remove(p);
    switch (how) {
    case Break::remove:
        break;
    case Break::directory:
        fs::create_directory(p);
        break;
    case Break::full_device:
        fs::create_symlink("/dev/full", p);
        break;
    }
}

}  // namespace probes
