// The encodings of a snapshot file: every device writes its share of the
// machine state with these primitives and reads it back with their load
// twins, so that the file has one layout whichever module wrote a field.
//
// Usage: each primitive takes the open file, the first element and a count,
// and writes or reads that many consecutive elements. Integers are little-
// endian; "short" and "int" are sign and magnitude (the most negative value
// is written as a negative zero and reads back as 0); a float is its "%20f"
// text, exactly 20 characters; a name is a 16-bit length and its bytes,
// stored relative to the working directory when it lies below it. A load
// that runs past the end of the file gives zeros (an empty name).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/types.h"

void trs_save_uchar(FILE* file, const Uchar* buffer, int count);
void trs_load_uchar(FILE* file, Uchar* buffer, int count);
void trs_save_uint16(FILE* file, const uint16_t* buffer, int count);
void trs_load_uint16(FILE* file, uint16_t* buffer, int count);
void trs_save_uint32(FILE* file, const uint32_t* buffer, int count);
void trs_load_uint32(FILE* file, uint32_t* buffer, int count);
void trs_save_uint64(FILE* file, const uint64_t* buffer, int count);
void trs_load_uint64(FILE* file, uint64_t* buffer, int count);
void trs_save_short(FILE* file, const short* buffer, int count);
void trs_load_short(FILE* file, short* buffer, int count);
void trs_save_int(FILE* file, const int* buffer, int count);
void trs_load_int(FILE* file, int* buffer, int count);
void trs_save_float(FILE* file, const float* buffer, int count);
void trs_load_float(FILE* file, float* buffer, int count);

// Names travel in char[1024] buffers. A stored name that does not fit one
// (1024 bytes or more) loads as the empty name: a shortened name could open
// another file than the one saved.
enum { TRS_STATE_NAME_SIZE = 1024 };
void trs_save_filename(FILE* file, const char* filename);
void trs_load_filename(FILE* file, char* filename);
