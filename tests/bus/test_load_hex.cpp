/*
 * Writes Intel HEX text to a temporary file, lets load_hex read it and checks the returned size
 * and the bytes that reached the model's ROM storage. start_model marks memory and rom_4 before
 * each load, so a byte stored outside the ROM or after a bad digit can be seen. The table covers
 * record syntax and ROM limits per model, the single tests look at the storage around the ROM, and
 * hex_byte is checked by itself at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bus/load_hex.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "machine_fixture.h"

namespace {

// A data record with a correct checksum.
std::string hex_record(int address, const std::vector<int>& data)
{
    char buf[16];
    // The checksum makes all bytes of the record add up to 0 modulo 256. For 0x77 at 0x0020 the
    // sum is 0x01 + 0x20 + 0x77 = 0x98, so it is 0x68.
    int sum = static_cast<int>(data.size()) + (address >> 8) + (address & 0xFF);
    snprintf(buf, sizeof buf, ":%02X%04X00", static_cast<int>(data.size()), address);
    std::string line = buf;
    for (int value : data) {
        snprintf(buf, sizeof buf, "%02X", value);
        line += buf;
        sum += value;
    }
    snprintf(buf, sizeof buf, "%02X\n", -sum & 0xFF);
    return line + buf;
}

const std::string kEndRecord = ":00000001FF\n";

int load_text(const std::string& text)
{
    FILE* f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    const int result = load_hex(f);
    fclose(f);
    return result;
}

void start_model(int model)
{
    // The marker fill comes before the load, so any byte that is not 0xEE afterwards at a checked
    // address was written since.
    memset(memory, 0xEE, sizeof memory);
    memset(rom_4, 0xEE, sizeof rom_4);
    reset_machine(model);
}

struct ByteCheck {
    int address;
    int value;
};

// The result is one past the highest address stored, 0 when nothing was stored, or -1 for a bad
// record.
struct HexCase {
    const char* name;
    int model;
    std::string text;
    int result;
    std::vector<ByteCheck> bytes;  // checked in the model's ROM storage
};

class LoadHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(LoadHex, ResultAndStoredBytes)
{
    const HexCase& c = GetParam();
    start_model(c.model);
    // The bytes are checked after a failure as well, because data ahead of the faulty digit stays
    // stored.
    EXPECT_EQ(load_text(c.text), c.result);
    for (const ByteCheck& b : c.bytes) {
        EXPECT_EQ(rom[b.address], b.value) << "at 0x" << std::hex << b.address;
    }
}

std::string corrupt_checksum(std::string line)
{
    const size_t at = line.size() - 2;  // last checksum digit before '\n'
    // Replacing 0 by 1 and any other digit by 0 changes the digit in every case, yet leaves it a
    // valid hex digit.
    line[at] = line[at] == '0' ? '1' : '0';
    return line;
}

// The colon is at index 0, the count at 1, the address at 3, the type at 7 and the data from 9, so
// index 11 hits the second data byte.
std::string replace_at(std::string line, size_t at, char c)
{
    line[at] = c;
    return line;
}

std::string long_record()
{
    // 255 is the largest count that two hex digits can state; from 0x1000 the record ends at
    // 0x10FE.
    return hex_record(0x1000, std::vector<int>(255, 0x5A));
}

const HexCase kHexCases[] = {
    {"EmptyFile", MODEL_I, "", 0, {}},
    {"OneRecord", MODEL_I, hex_record(0x0100, {0xAA, 0xBB, 0xCC}) + kEndRecord, 0x103,
     {{0x00FF, 0xEE}, {0x0100, 0xAA}, {0x0102, 0xCC}, {0x0103, 0xEE}}},
    {"LowerCaseDigits", MODEL_I, ":02001000a1b29b\n", 0x12, {{0x10, 0xA1}, {0x11, 0xB2}}},
    {"HighestRecordDecides", MODEL_I,
     hex_record(0x2000, {1}) + hex_record(0x0000, {2, 3}), 0x2001, {{0x2000, 1}, {0x0001, 3}}},
    {"OtherLinesIgnored", MODEL_I, "comment\n\n" + hex_record(0x0005, {9}) + "junk:\n", 6, {{5, 9}}},
    {"ZeroCountOnlyNamesTransfer", MODEL_I, ":00123401B9\n", 0, {{0x1234, 0xEE}}},
    {"BadDigitInChecksum", MODEL_I, ":0100200077 68\r\n", -1, {{0x20, 0x77}}},
    {"WindowsLineEnd", MODEL_I, ":0100200077" "68\r\n", 0x21, {{0x20, 0x77}}},
    {"BadChecksumStopsAfterStoring", MODEL_I,
     corrupt_checksum(hex_record(0x0200, {0x42})) + hex_record(0x0300, {0x43}), -1,
     {{0x0200, 0x42}, {0x0300, 0xEE}}},
    {"BadDigitInData", MODEL_I, replace_at(hex_record(0x0200, {0x42, 0x43}), 11, 'G'), -1,
     {{0x0200, 0x42}, {0x0201, 0xEE}}},
    {"BadDigitInCount", MODEL_I, replace_at(hex_record(0x0200, {0x42}), 1, 'x'), -1, {{0x0200, 0xEE}}},
    {"BadDigitInAddress", MODEL_I, replace_at(hex_record(0x0200, {0x42}), 4, '-'), -1, {{0x0200, 0xEE}}},
    {"MissingChecksum", MODEL_I, ":0102000042\n", -1, {{0x0200, 0x42}}},
    {"TruncatedData", MODEL_I, ":04020000AABB\n", -1, {{0x0200, 0xAA}, {0x0202, 0xEE}}},
    {"ColonOnly", MODEL_I, ":\n", -1, {}},
    {"LongestRecord", MODEL_I, long_record(), 0x10FF, {{0x1000, 0x5A}, {0x10FE, 0x5A}, {0x10FF, 0xEE}}},
    {"BeyondModel1Rom", MODEL_I, hex_record(0x3BFE, {1, 2, 3, 4}), 0x3C00,
     {{0x3BFE, 1}, {0x3BFF, 2}}},
    {"EntirelyBeyondRom", MODEL_III, hex_record(0x4000, {1, 2}), 0, {}},
    {"BeyondModel4Rom", MODEL_4, hex_record(0x37FE, {1, 2, 3}), 0x3800,
     {{0x37FE, 1}, {0x37FF, 2}, {0x3800, 0xEE}}},
};

INSTANTIATE_TEST_SUITE_P(Records, LoadHex, ::testing::ValuesIn(kHexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadHexStorage, BytesBeyondTheRomNeverReachMemory)
{
    start_model(MODEL_I);
    // The second record would run from 0xFFFF to 0x10000, so the checks cover both running on past
    // 64 KB and wrapping to address 0.
    EXPECT_EQ(load_text(hex_record(0x3BFF, {1, 2, 3}) + hex_record(0xFFFF, {4, 5})), 0x3C00);
    EXPECT_EQ(memory[0x3C00], 0xEE);
    EXPECT_EQ(memory[0x3C01], 0xEE);
    EXPECT_EQ(memory[0xFFFF], 0xEE);
    EXPECT_EQ(memory[0x10000], 0xEE);
    EXPECT_EQ(memory[0x0000], 0xEE);
}

TEST(LoadHexStorage, Model4BytesStayInTheRomStore)
{
    start_model(MODEL_4);
    EXPECT_EQ(load_text(hex_record(0x37FF, {1, 2})), 0x3800);
    EXPECT_EQ(rom_4[0x37FF], 1);
    EXPECT_EQ(rom_4[0x3800], 0xEE);
    EXPECT_EQ(memory[0x3800], 0xEE);
}

TEST(LoadHexStorage, OverlongLineIsReadWhole)
{
    start_model(MODEL_I);
    std::string text = hex_record(0x0000, {1});
    // The blanks go in ahead of the newline. The record after them must still be found, which
    // gives 0x10 + 1 = 0x11.
    text.insert(text.size() - 1, std::string(2000, ' '));
    text += hex_record(0x0010, {2});
    EXPECT_EQ(load_text(text), 0x11);
    EXPECT_EQ(memory[0x10], 2);
}

struct HexByteCase {
    const char* text;
    int value;
};

class HexByte : public ::testing::TestWithParam<HexByteCase> {};

TEST_P(HexByte, Value)
{
    EXPECT_EQ(hex_byte(GetParam().text), GetParam().value);
}

// Just the first two characters count, so "1234" gives 0x12, while a string that ends before its
// second digit gives -1.
INSTANTIATE_TEST_SUITE_P(Digits, HexByte,
                         ::testing::Values(HexByteCase{"00", 0x00}, HexByteCase{"09", 0x09},
                                           HexByteCase{"A5", 0xA5}, HexByteCase{"fF", 0xFF},
                                           HexByteCase{"7e", 0x7E}, HexByteCase{"1234", 0x12},
                                           HexByteCase{"G0", -1}, HexByteCase{"0g", -1},
                                           HexByteCase{" 1", -1}, HexByteCase{"1", -1},
                                           HexByteCase{"", -1}));

}  // namespace
