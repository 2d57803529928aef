// The wide snapshot encodings: u32 and u64 words and "%20f" floats.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/snapshot.h"

namespace {

using Bytes = std::vector<Uchar>;

// Returns everything written so far, taking the current position as the length, and leaves the
// file at its start so that a load can follow directly.
Bytes contents(FILE* file)
{
    fflush(file);
    long end = ftell(file);
    rewind(file);
    Bytes bytes(static_cast<size_t>(end));
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    rewind(file);
    return bytes;
}

TEST(SnapshotWidePrimitives, WordsAreLittleEndianAndReadBack)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const uint32_t words[] = {0x12345678u, 0xFFFFFFFFu};
    const uint64_t longs[] = {0x0102030405060708ull};
    trs_save_uint32(file, words, 2);
    trs_save_uint64(file, longs, 1);
    // Sixteen bytes in all: two words of four and one of eight, each low byte first, with nothing
    // between them.
    EXPECT_EQ(contents(file), (Bytes{0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05,
                                     0x04, 0x03, 0x02, 0x01}));
    uint32_t words_back[2] = {};
    uint64_t long_back = 0;
    trs_load_uint32(file, words_back, 2);
    trs_load_uint64(file, &long_back, 1);
    EXPECT_EQ(words_back[0], words[0]);
    EXPECT_EQ(words_back[1], words[1]);
    EXPECT_EQ(long_back, longs[0]);
    fclose(file);
}

// The text is the complete 20-character field. The value read back is separate because a number
// too long for the field is not preserved.
struct FloatCase {
    float value;
    const char* text;
    float reads_back;
};

TEST(SnapshotWidePrimitives, FloatsAreTwentyCharactersOfText)
{
    // These values are exact both in binary and in six decimals, so the reloaded float can be
    // compared with plain equality.
    const FloatCase cases[] = {
        {1.5f, "            1.500000", 1.5f},
        {-64.25f, "          -64.250000", -64.25f},
        {0.0f, "            0.000000", 0.0f},
        {1e30f, "            0.000000", 0.0f},  // too long for 20 characters
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.text);
        FILE* file = tmpfile();
        ASSERT_NE(file, nullptr);
        trs_save_float(file, &c.value, 1);
        Bytes bytes = contents(file);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text);
        // Differs from every expected result, so the two cases that load 0 prove that a zero was
        // stored.
        float back = 7.0f;
        trs_load_float(file, &back, 1);
        EXPECT_EQ(back, c.reads_back);
        fclose(file);
    }
}

TEST(SnapshotWidePrimitives, ShortOrNonNumericInputLeavesValuesAlone)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    // The field takes the 17 blanks and "abc"; "123" remains, too short for the eight-byte load
    // and for the four-byte one after it.
    fputs("                 abc123", file);
    rewind(file);
    float value = 3.0f;
    trs_load_float(file, &value, 1);
    EXPECT_EQ(value, 3.0f);
    uint64_t wide = 9;
    trs_load_uint64(file, &wide, 1);  // only three bytes are left
    EXPECT_EQ(wide, 9u);
    // A different marker for each type; every failed load must leave its own in place.
    uint32_t word = 5;
    trs_load_uint32(file, &word, 1);
    EXPECT_EQ(word, 5u);
    fclose(file);
}

}  // namespace
