// Checked conversion of a whole string to a 32-bit number.
#pragma once

// Convert the whole string `str` in `base` (as strtol/strtoul do: leading
// white space and a sign accepted, base 0 picks decimal, 0x hexadecimal or
// leading-0 octal). Return 0 and store the value, or -1 and leave `value`
// unchanged when the string is not one number within the 32-bit range.
// The unsigned form takes a leading minus as strtoul does on the board
// ("-1" is 4294967295).
int str_to_uint(char *str, int base, unsigned int *value);
int str_to_int(char *str, int base, int *value);
