// Catches what the library prints on standard output (or error) while a
// piece of code runs.
#pragma once

#include <functional>
#include <string>

struct Printed {
    std::string out;
    std::string err;
};

Printed capture(const std::function<void()> &body);
