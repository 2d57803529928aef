// The encodings of snapshot files: every device writes its share of a
// snapshot with these primitives and reads it back with their twins. Each
// writes or reads count consecutive elements; a load that meets the end of
// the file leaves the elements it could not read unchanged.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/types.h"

// Raw bytes.
void trs_save_uchar(FILE* file, const Uchar* buffer, int count);
void trs_load_uchar(FILE* file, Uchar* buffer, int count);
// Unsigned 16-bit values, least significant byte first.
void trs_save_uint16(FILE* file, const Ushort* buffer, int count);
void trs_load_uint16(FILE* file, Ushort* buffer, int count);
// Unsigned 32-bit and 64-bit values, least significant byte first.
void trs_save_uint32(FILE* file, const uint32_t* buffer, int count);
void trs_load_uint32(FILE* file, uint32_t* buffer, int count);
void trs_save_uint64(FILE* file, const uint64_t* buffer, int count);
void trs_load_uint64(FILE* file, uint64_t* buffer, int count);
// Shorts in sign and magnitude: the magnitude's low 8 bits, then its high 7
// bits with the sign in bit 7 of the second byte; -32768, whose magnitude
// does not fit, is written as the one code left, a negative zero, and reads
// back as -32768, so that every value comes back as it was saved.
void trs_save_short(FILE* file, const short* buffer, int count);
void trs_load_short(FILE* file, short* buffer, int count);
// Ints in sign and magnitude: the magnitude's 31 bits least significant
// byte first, the sign in bit 7 of the fourth byte. INT_MIN, whose
// magnitude does not fit, is written as a negative zero and reads back as
// INT_MIN.
void trs_save_int(FILE* file, const int* buffer, int count);
void trs_load_int(FILE* file, int* buffer, int count);
// Floats as the 20 characters of their "%20f" text, read back by scanning a
// number from those characters (text that holds none leaves the value alone).
// A value whose text is longer keeps its first 20 characters, so that the
// fields after it stay in place.
void trs_save_float(FILE* file, const float* buffer, int count);
void trs_load_float(FILE* file, float* buffer, int count);
// A file name: a u16 length, then the bytes without a NUL. A name below the
// current working directory is written relative to it. A stored name that
// does not fit the 1024-byte buffer is skipped and loads as the empty name.
void trs_save_filename(FILE* file, const char* filename);
void trs_load_filename(FILE* file, char (&filename)[1024]);
