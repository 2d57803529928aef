/*
 * Turns arrays of values into a byte stream of fixed layout and back, independent of the host's
 * byte order. Integers are split and joined by shifts, floats travel as fixed-width text and names
 * carry a length in front. The stream holds no tags or type marks, so loads must follow the same
 * order, types and counts as the saves. The integer and float loaders stop at the first element
 * they cannot read whole, without reporting it.
 */
#include "base/snapshot.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNameSize = 1024;
constexpr int kFloatChars = 20;

void put_bytes(FILE* file, const Uchar* bytes, size_t count)
{
    fwrite(bytes, 1, count, file);
}

bool get_bytes(FILE* file, Uchar* bytes, size_t count)
{
    return fread(bytes, 1, count, file) == count;
}

// The part of name after the working directory and its '/', or the whole
// name when it does not lie below the working directory.
const char* relative_to_working_dir(const char* name)
{
    char cwd[kNameSize];
    if (!getcwd(cwd, sizeof cwd)) {
        return name;
    }
    size_t length = strlen(cwd);
    // The check for '/' keeps a folder that merely shares the prefix apart: below "/home/u",
    // "/home/u/a" becomes "a", but "/home/user/a" stays whole.
    if (strncmp(name, cwd, length) == 0 && name[length] == '/') {
        return name + length + 1;
    }
    return name;
}

}  // namespace

void trs_save_uchar(FILE* file, const Uchar* buffer, int count)
{
    // A negative count would turn into a huge size_t, so it writes nothing.
    if (count > 0) {
        put_bytes(file, buffer, static_cast<size_t>(count));
    }
}

// fread stores only the bytes it read, so a short read leaves the rest.
void trs_load_uchar(FILE* file, Uchar* buffer, int count)
{
    if (count > 0) {
        get_bytes(file, buffer, static_cast<size_t>(count));
    }
}

void trs_save_uint16(FILE* file, const Ushort* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        // 0x1234 is written as 34 12.
        const Uchar bytes[2] = {static_cast<Uchar>(buffer[i]), static_cast<Uchar>(buffer[i] >> 8)};
        put_bytes(file, bytes, sizeof bytes);
    }
}

void trs_load_uint16(FILE* file, Ushort* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        Uchar bytes[2];
        if (!get_bytes(file, bytes, sizeof bytes)) return;
        buffer[i] = static_cast<Ushort>(bytes[0] | bytes[1] << 8);
    }
}

void trs_save_uint32(FILE* file, const uint32_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        Uchar bytes[4];
        for (int k = 0; k < 4; k++) {
            bytes[k] = static_cast<Uchar>(buffer[i] >> (8 * k));
        }
        put_bytes(file, bytes, sizeof bytes);
    }
}

void trs_load_uint32(FILE* file, uint32_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        Uchar bytes[4];
        if (!get_bytes(file, bytes, sizeof bytes)) return;
        // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of
        // 0x80 or more would be shifted into the sign bit.
        buffer[i] = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                    static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }
}

void trs_save_uint64(FILE* file, const uint64_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        Uchar bytes[8];
        for (int k = 0; k < 8; k++) {
            bytes[k] = static_cast<Uchar>(buffer[i] >> (8 * k));
        }
        put_bytes(file, bytes, sizeof bytes);
    }
}

void trs_load_uint64(FILE* file, uint64_t* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        Uchar bytes[8];
        if (!get_bytes(file, bytes, sizeof bytes)) return;
        uint64_t value = 0;
        // The last byte is the most significant, so it is taken first and pushed upwards by the
        // later ones.
        for (int k = 7; k >= 0; k--) {
            value = value << 8 | bytes[k];
        }
        buffer[i] = value;
    }
}

void trs_save_short(FILE* file, const short* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        const int value = buffer[i];
        // SHRT_MIN gets magnitude 0 but keeps its sign bit, giving 00 80. An ordinary negative
        // such as -5 gives 05 80.
        const int magnitude = value == SHRT_MIN ? 0 : (value < 0 ? -value : value);
        const Uchar bytes[2] = {static_cast<Uchar>(magnitude),
                                static_cast<Uchar>((magnitude >> 8 & 0x7F) | (value < 0 ? 0x80 : 0x00))};
        put_bytes(file, bytes, sizeof bytes);
    }
}

void trs_load_short(FILE* file, short* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        Uchar bytes[2];
        if (!get_bytes(file, bytes, sizeof bytes)) return;
        const int magnitude = bytes[0] | (bytes[1] & 0x7F) << 8;
        const bool negative = (bytes[1] & 0x80) != 0;
        // A negative zero is never written for 0 itself, whose sign bit is clear, so this code can
        // stand for SHRT_MIN alone.
        buffer[i] = negative && magnitude == 0 ? SHRT_MIN : static_cast<short>(negative ? -magnitude : magnitude);
    }
}

void trs_save_int(FILE* file, const int* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        const int value = buffer[i];
        // Negating INT_MIN would overflow an int, so it is singled out before the negation.
        const unsigned magnitude = value == INT_MIN ? 0u : static_cast<unsigned>(value < 0 ? -value : value);
        const Uchar sign = value < 0 ? 0x80 : 0x00;
        // -2 is written as 02 00 00 80.
        const Uchar bytes[4] = {static_cast<Uchar>(magnitude), static_cast<Uchar>(magnitude >> 8),
                                static_cast<Uchar>(magnitude >> 16),
                                static_cast<Uchar>((magnitude >> 24 & 0x7F) | sign)};
        put_bytes(file, bytes, sizeof bytes);
    }
}

void trs_load_int(FILE* file, int* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        Uchar bytes[4];
        if (!get_bytes(file, bytes, sizeof bytes)) return;
        // The sign bit is masked off before the shift, which keeps the magnitude within a positive
        // int.
        const int magnitude = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (bytes[3] & 0x7F) << 24;
        const bool negative = (bytes[3] & 0x80) != 0;
        buffer[i] = negative && magnitude == 0 ? INT_MIN : (negative ? -magnitude : magnitude);
    }
}

void trs_save_float(FILE* file, const float* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        char text[64];
        // A value too large for the field in fixed notation goes in
        // exponent notation, which every float reader takes, rather than
        // cut short into another number.
        if (snprintf(text, sizeof text, "%20f", static_cast<double>(buffer[i])) > kFloatChars) {
            // For 1e20 the fixed text would take 28 characters; the exponent form, 1.000000e+20,
            // fits once padded to 20.
            snprintf(text, sizeof text, "%20e", static_cast<double>(buffer[i]));
        }
        // Exactly 20 characters go out, without the NUL.
        put_bytes(file, reinterpret_cast<const Uchar*>(text), kFloatChars);
    }
}

void trs_load_float(FILE* file, float* buffer, int count)
{
    for (int i = 0; i < count; i++) {
        // The extra zeroed byte ends the text, since the stored field has no terminator and strtof
        // needs one.
        char text[kFloatChars + 1] = {};
        if (!get_bytes(file, reinterpret_cast<Uchar*>(text), kFloatChars)) return;
        char* end = nullptr;
        const float value = strtof(text, &end);
        // strtof leaves end at the start when it finds no number; the element then keeps its
        // value.
        if (end != text) {
            buffer[i] = value;
        }
    }
}

void trs_save_filename(FILE* file, const char* filename)
{
    const char* stored = relative_to_working_dir(filename);
    // The cap of 1023 bytes leaves room for the NUL in the loader's 1024-byte buffer.
    const Ushort length = static_cast<Ushort>(strnlen(stored, kNameSize - 1));
    trs_save_uint16(file, &length, 1);
    put_bytes(file, reinterpret_cast<const Uchar*>(stored), length);
}

void trs_load_filename(FILE* file, char (&filename)[1024])
{
    Uchar bytes[2];
    // If the length itself is missing, the name stays as it was; once it is read, the old name is
    // gone.
    if (!get_bytes(file, bytes, sizeof bytes)) return;
    const size_t length = static_cast<size_t>(bytes[0] | bytes[1] << 8);
    filename[0] = '\0';
    if (length >= sizeof filename) {
        // The bytes are passed over so that the next field is read from its proper place.
        fseek(file, static_cast<long>(length), SEEK_CUR);
        return;
    }
    // The NUL goes after the bytes actually read, so a file that ends early yields a shorter but
    // terminated name.
    filename[fread(filename, 1, length, file)] = '\0';
}
