// Reader of Intel HEX files into the ROM storage.
//
// Usage: load_hex(file) stores every data byte through hex_data (the memory
// map's ROM store) and returns one past the highest address written (0 for
// no data), or -1 at the first line whose checksum is wrong or whose digits
// are not hexadecimal. Bytes beyond the model's ROM storage are dropped.
// hex_byte reads the two hexadecimal digits at a text.
#pragma once

#include <cstdio>

int load_hex(FILE* file);

// The value of the two hexadecimal digits at string, or -1 if either is not
// a hexadecimal digit.
int hex_byte(const char* string);
