// Captures what the code under test prints on standard output.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace kvtest {

// Runs the function with standard output going to a file; returns the text.
std::string capture_stdout(const std::function<void()> &fn);

}  // namespace kvtest
