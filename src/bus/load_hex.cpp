#include "bus/load_hex.h"

#include <cstring>

#include "bus/trs_memory.h"
#include "bus/trs_rom.h"

namespace {

// Long enough for the longest record (255 data bytes) with its line end.
constexpr int kLineLength = 600;
constexpr int kDataStart = 9;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Drops the rest of a line that did not fit the buffer.
void skip_rest_of_line(FILE* file, const char* line)
{
    if (strchr(line, '\n')) {
        return;
    }
    int c;
    while ((c = getc(file)) != EOF && c != '\n') {
    }
}

// Bytes aimed beyond the ROM storage of the model are dropped, so they
// neither reach memory nor count towards the ROM's size.
void store_data(int address, int value, int* end)
{
    if (address < trs_rom_capacity()) {
        hex_data(address, value);
        if (address + 1 > *end) {
            *end = address + 1;
        }
    }
}

// Reads one record and raises *end to one past the highest byte stored;
// false if the record is malformed or its checksum is wrong.
bool load_record(const char* line, int* end)
{
    const int count = hex_byte(line + 1);
    const int high = hex_byte(line + 3);
    const int low = hex_byte(line + 5);
    if (count < 0 || high < 0 || low < 0) {
        return false;
    }
    const int address = (high << 8) | low;
    if (count == 0) {
        hex_transfer_address(address);
        return true;
    }
    if (hex_byte(line + 7) < 0) {
        return false;
    }
    int sum = count + high + low;
    for (int i = 0; i < count; i++) {
        const int value = hex_byte(line + kDataStart + 2 * i);
        if (value < 0) {
            return false;
        }
        store_data(address + i, value, end);
        sum += value;
    }
    const int checksum = hex_byte(line + kDataStart + 2 * count);
    return checksum >= 0 && checksum == (-sum & 0xFF);
}

}  // namespace

int hex_byte(const char* string)
{
    const int high = hex_digit(string[0]);
    if (high < 0) {
        return -1;
    }
    const int low = hex_digit(string[1]);
    if (low < 0) {
        return -1;
    }
    return (high << 4) | low;
}

int load_hex(FILE* file)
{
    char line[kLineLength];
    int end = 0;
    while (fgets(line, sizeof line, file)) {
        skip_rest_of_line(file, line);
        if (line[0] == ':' && !load_record(line, &end)) {
            return -1;
        }
    }
    return end;
}
