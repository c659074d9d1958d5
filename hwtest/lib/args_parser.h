// A cursor over a program's arguments and one matching function per value
// shape. Each function looks at the argument under the cursor; when it is
// the key (compared whole) followed by enough words, it converts them,
// stores the value, moves the cursor past what it used and returns true.
// A key that does not match, or too few words after it, gives false with
// the cursor left where it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base_types.h"

typedef struct {
    int index;     // next argument to look at
    int count;     // number of arguments (argc)
    char **values;  // the arguments (argv); the first is the program's path
} args_parser_desc_t;

// One row of a word table.
typedef struct {
    const char *string;
    int value;
} args_parser_enum_t;

bool parse_argument_flag(args_parser_desc_t *args, const char *key);
// Copies the word after the key as strncpy does with `count`: at most
// `count` bytes, NUL-padded when shorter, not terminated when it has
// `count` characters or more.
bool parse_argument_string(args_parser_desc_t *args, const char *key, char *value, size_t count);
// The number after the key (base 0: decimal, 0x hexadecimal, leading 0
// octal). A word that does not convert gives false with the cursor left
// after the key.
bool parse_argument_s32(args_parser_desc_t *args, const char *key, int32_t *value);
// Width and height after the key; false at the first word that does not
// convert, the cursor after the words already used.
bool parse_argument_dimension(args_parser_desc_t *args, const char *key, dimension_t *value);
// Left, top, width and height after the key, likewise.
bool parse_argument_rectangle(args_parser_desc_t *args, const char *key, rectangle_t *value);
// The word after the key looked up exactly in the table; no row gives false
// with the cursor left after the key.
bool parse_argument_enum(args_parser_desc_t *args, const char *key, int *value,
                         args_parser_enum_t *lookup_table, size_t lookup_count);
