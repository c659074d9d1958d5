// Inside the library: names of values a driver reports, bounded by their
// tables.
#pragma once

#include <cstdint>

// "unknown" for a value past the end of its table.
const char *video_input_type_name(uint32_t type);
const char *video_field_name(uint32_t field);
