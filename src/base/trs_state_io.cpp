/*
 * Writes and reads snapshot fields by way of two pairs of helpers: put_le and get_le handle bytes,
 * while put_signed and get_signed add the sign bit on top of them. When the file runs out, loads
 * still assign the elements asked for, using 0 for what is missing, so no old value survives a
 * short file. Nothing in the stream marks a field's type or length except the length before a file
 * name, so loads must mirror the saves in order, kind and count.
 */
#include "base/trs_state_io.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFloatChars = 20;

void put_le(FILE* file, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        putc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
    }
}

// Reads a little-endian value; bytes past the end of the file count as 0.
uint64_t get_le(FILE* file, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) {
        const int c = getc(file);
        // Only the missing bytes are dropped: if a 2-byte value ends after 34, the result is
        // 0x0034.
        if (c != EOF) {
            value |= static_cast<uint64_t>(c) << (8 * i);
        }
    }
    return value;
}

// Sign and magnitude in `bytes` bytes: the sign is the top bit.
void put_signed(FILE* file, int64_t value, int bytes)
{
    const uint64_t sign = static_cast<uint64_t>(1) << (8 * bytes - 1);
    // The value is already 64 bits wide, so negating the smallest short or int cannot overflow.
    // With 2 bytes, -5 gives 05 80; -32768 has its magnitude masked to 0 and is stored as 00 80.
    const uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    put_le(file, (magnitude & (sign - 1)) | (value < 0 ? sign : 0), bytes);
}

int64_t get_signed(FILE* file, int bytes)
{
    const uint64_t sign = static_cast<uint64_t>(1) << (8 * bytes - 1);
    const uint64_t raw = get_le(file, bytes);
    // With the sign bit masked off, a 2-byte magnitude is at most 32767 and a 4-byte one at most
    // 2147483647, so the callers' casts lose nothing.
    const auto magnitude = static_cast<int64_t>(raw & (sign - 1));
    return (raw & sign) ? -magnitude : magnitude;
}

}  // namespace

void trs_save_uchar(FILE* file, const Uchar* buffer, int count)
{
    if (count > 0) {
        fwrite(buffer, 1, static_cast<size_t>(count), file);
    }
}

void trs_load_uchar(FILE* file, Uchar* buffer, int count)
{
    if (count <= 0) {
        return;
    }
    const size_t got = fread(buffer, 1, static_cast<size_t>(count), file);
    // Clears the tail that fread did not fill; got equals count after a full read, and nothing is
    // cleared.
    memset(buffer + got, 0, static_cast<size_t>(count) - got);
}

void trs_save_uint16(FILE* file, const uint16_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        put_le(file, buffer[i], 2);
    }
}

void trs_load_uint16(FILE* file, uint16_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        buffer[i] = static_cast<uint16_t>(get_le(file, 2));
    }
}

void trs_save_uint32(FILE* file, const uint32_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        put_le(file, buffer[i], 4);
    }
}

void trs_load_uint32(FILE* file, uint32_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        buffer[i] = static_cast<uint32_t>(get_le(file, 4));
    }
}

void trs_save_uint64(FILE* file, const uint64_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        put_le(file, buffer[i], 8);
    }
}

void trs_load_uint64(FILE* file, uint64_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        buffer[i] = get_le(file, 8);
    }
}

void trs_save_short(FILE* file, const short* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        put_signed(file, buffer[i], 2);
    }
}

void trs_load_short(FILE* file, short* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        buffer[i] = static_cast<short>(get_signed(file, 2));
    }
}

void trs_save_int(FILE* file, const int* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        put_signed(file, buffer[i], 4);
    }
}

void trs_load_int(FILE* file, int* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        buffer[i] = static_cast<int>(get_signed(file, 4));
    }
}

// A value whose text is longer than the field keeps its first 20
// characters, so that the fields after it stay in place.
void trs_save_float(FILE* file, const float* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        char text[64];
        snprintf(text, sizeof text, "%20f", static_cast<double>(buffer[i]));
        // "%20f" yields at least 20 characters, so this never reads past the text.
        fwrite(text, 1, kFloatChars, file);
    }
}

void trs_load_float(FILE* file, float* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        char text[kFloatChars + 1] = {};
        // A partly read field is discarded as a whole, because its leading digits could pass for a
        // different number.
        if (fread(text, 1, kFloatChars, file) != kFloatChars) {
            buffer[i] = 0.0f;
            continue;
        }
        // strtof returns 0 when the text holds no number, so such a field loads as 0.
        buffer[i] = strtof(text, nullptr);
    }
}

void trs_save_filename(FILE* file, const char* filename)
{
    char cwd[PATH_MAX];
    const char* name = filename;
    if (getcwd(cwd, sizeof cwd)) {
        const size_t length = strlen(cwd);
        // Requiring '/' right after the prefix keeps a sibling such as /a/bc/d from being
        // shortened when the working directory is /a/b.
        if (length > 0 && strncmp(filename, cwd, length) == 0 && filename[length] == '/') {
            name = filename + length + 1;
        }
    }
    // The length field has 2 bytes, so at most 65535 characters are written and the count always
    // matches them.
    const size_t length = strnlen(name, UINT16_MAX);
    put_le(file, length, 2);
    fwrite(name, 1, length, file);
}

// The buffer must hold TRS_STATE_NAME_SIZE bytes, since a name one shorter than that is accepted
// and a NUL follows it.
void trs_load_filename(FILE* file, char* filename)
{
    const auto length = static_cast<size_t>(get_le(file, 2));
    if (length >= TRS_STATE_NAME_SIZE) {
        fseek(file, static_cast<long>(length), SEEK_CUR);
        filename[0] = '\0';
        return;
    }
    const size_t got = fread(filename, 1, length, file);
    filename[got] = '\0';
    // A truncated name, or one with a NUL inside it, is replaced by the empty name rather than
    // used in part.
    if (got < length || strlen(filename) != got) {
        filename[0] = '\0';
    }
}
