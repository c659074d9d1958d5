// Argument parser: a cursor over the argument list. Nothing is ever read at
// or beyond the argument count.
#include "args_parser.h"

#include <cstring>

#include "numbers.h"

namespace {

// The key under the cursor, followed by at least `words` more arguments.
bool key_with_words(const args_parser_desc_t *args, const char *key, int words)
{
    // The cursor may already stand at the count when the arguments are used up, so this range test
    // has to come before the array is read.
    if (args->index < 0 || args->index >= args->count)
        return false;
    // The key itself is not counted: with the cursor at 2 of 5 arguments two words remain, so a
    // request for 2 passes and one for 3 fails.
    if (args->count - args->index - 1 < words)
        return false;
    return std::strcmp(args->values[args->index], key) == 0;
}

// The word under the cursor as a number; the cursor moves past it on success.
bool convert_argument_to_s32(args_parser_desc_t *args, int32_t *value)
{
    if (args->index < 0 || args->index >= args->count)
        return false;
    int v;
    // Conversion goes into a local first, so a word that is not a number leaves the caller's value
    // as it was.
    if (str_to_int(args->values[args->index], 0, &v) != 0)
        return false;
    *value = v;
    ++args->index;
    return true;
}

}  // namespace

bool parse_argument_flag(args_parser_desc_t *args, const char *key)
{
    if (!key_with_words(args, key, 0))
        return false;
    ++args->index;
    return true;
}

bool parse_argument_string(args_parser_desc_t *args, const char *key, char *value, size_t count)
{
    if (!key_with_words(args, key, 1))
        return false;
    std::strncpy(value, args->values[args->index + 1], count);
    args->index += 2;
    return true;
}

bool parse_argument_s32(args_parser_desc_t *args, const char *key, int32_t *value)
{
    if (!key_with_words(args, key, 1))
        return false;
    // The cursor has to leave the key first, because the helper converts the word under it.
    ++args->index;
    return convert_argument_to_s32(args, value);
}

bool parse_argument_dimension(args_parser_desc_t *args, const char *key, dimension_t *value)
{
    if (!key_with_words(args, key, 2))
        return false;
    ++args->index;
    // The height is tried only after the width succeeded; when the height fails, the new width is
    // already stored.
    return convert_argument_to_s32(args, &value->width) && convert_argument_to_s32(args, &value->height);
}

bool parse_argument_rectangle(args_parser_desc_t *args, const char *key, rectangle_t *value)
{
    if (!key_with_words(args, key, 4))
        return false;
    ++args->index;
    // The && chain runs left to right, which ties the four words to their fields in this order.
    // Fields ahead of a failing word have already been overwritten.
    return convert_argument_to_s32(args, &value->left) && convert_argument_to_s32(args, &value->top) &&
           convert_argument_to_s32(args, &value->width) && convert_argument_to_s32(args, &value->height);
}

bool parse_argument_enum(args_parser_desc_t *args, const char *key, int *value,
                         args_parser_enum_t *lookup_table, size_t lookup_count)
{
    if (!key_with_words(args, key, 1))
        return false;
    ++args->index;
    const char *word = args->values[args->index];
    // The first matching row wins if a word is listed twice; without a match the caller's value is
    // untouched.
    for (size_t i = 0; i < lookup_count; ++i) {
        if (std::strcmp(word, lookup_table[i].string) == 0) {
            *value = lookup_table[i].value;
            ++args->index;
            return true;
        }
    }
    return false;
}
