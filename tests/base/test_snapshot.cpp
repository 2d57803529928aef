/*
 * Checks the byte format that the snapshot save primitives write and that the matching loads read
 * back. A typical case saves values to a scratch stream, compares its raw bytes with a literal
 * list, then rewinds and loads them again, so a changed format shows even where saving and loading
 * still agree with each other. Other cases put hand-made bytes in the stream to see what short,
 * overlong or non-numeric input does to the variables and to the read position. Saves and loads
 * share one file position, so the order of saves, rewinds and loads matters.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "base/snapshot.h"

namespace {

using Bytes = std::vector<Uchar>;

// A scratch stream in memory that the primitives write to and read from.
struct Stream {
    FILE* file = tmpfile();
    ~Stream() { fclose(file); }

    // Takes the file position as the length, so it must be called right after the saves. It leaves
    // the position at the end, and a load needs a rewind first.
    Bytes written()
    {
        fflush(file);
        long end = ftell(file);
        rewind(file);
        Bytes bytes(static_cast<size_t>(end));
        EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
        return bytes;
    }

    // Rewinds after writing, so the next load starts at the first of these bytes.
    void hold(const Bytes& bytes)
    {
        fwrite(bytes.data(), 1, bytes.size(), file);
        rewind(file);
    }
};

struct IntCase {
    int value;
    Bytes bytes;
    int reads_back;
};

TEST(SnapshotPrimitives, IntsAreSignAndMagnitude)
{
    // -300 has the magnitude 0x12C, so the low bytes are 2C 01 00 and the sign is the top bit of
    // the last byte. The magnitude of INT_MIN does not fit in 31 bits: it takes the pattern of a
    // negative zero, which the load must turn back into INT_MIN and not into 0.
    const IntCase cases[] = {
        {1, {0x01, 0x00, 0x00, 0x00}, 1},
        {-1, {0x01, 0x00, 0x00, 0x80}, -1},
        {0x12345678, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {-300, {0x2C, 0x01, 0x00, 0x80}, -300},
        {INT_MAX, {0xFF, 0xFF, 0xFF, 0x7F}, INT_MAX},
        {INT_MIN, {0x00, 0x00, 0x00, 0x80}, INT_MIN},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.value);
        Stream stream;
        trs_save_int(stream.file, &c.value, 1);
        EXPECT_EQ(stream.written(), c.bytes);
        rewind(stream.file);
        // A value that none of the cases uses, so a load that stores nothing fails the comparison.
        int back = 12345;
        trs_load_int(stream.file, &back, 1);
        EXPECT_EQ(back, c.reads_back);
    }
}

TEST(SnapshotPrimitives, ArraysGoElementByElementAndU16IsLittleEndian)
{
    Stream stream;
    const Ushort words[] = {0x1234, 0xFFFE};
    const Uchar raw[] = {0xAA, 0x00, 0x55};
    trs_save_uint16(stream.file, words, 2);
    trs_save_uchar(stream.file, raw, 3);
    // Two words and three bytes give exactly 7 bytes: no count, padding or separator lies between
    // the elements or between the two saves.
    EXPECT_EQ(stream.written(), (Bytes{0x34, 0x12, 0xFE, 0xFF, 0xAA, 0x00, 0x55}));
    rewind(stream.file);
    Ushort words_back[2] = {};
    Uchar raw_back[3] = {};
    trs_load_uint16(stream.file, words_back, 2);
    trs_load_uchar(stream.file, raw_back, 3);
    EXPECT_EQ(words_back[0], 0x1234);
    EXPECT_EQ(words_back[1], 0xFFFE);
    EXPECT_EQ(Bytes(raw_back, raw_back + 3), Bytes(raw, raw + 3));
}

TEST(SnapshotPrimitives, LoadsAtTheEndOfTheFileLeaveValuesAlone)
{
    Stream stream;
    // An int needs four bytes and three are there, so the first element must not take the partial
    // value 5, and the second finds the end of the file.
    stream.hold({0x05, 0x00, 0x00});
    int values[2] = {7, 8};
    trs_load_int(stream.file, values, 2);
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], 8);
    char name[1024] = "kept";
    trs_load_filename(stream.file, name);
    EXPECT_STREQ(name, "kept");
}

TEST(SnapshotPrimitives, NamesBelowTheWorkingDirectoryAreStoredRelative)
{
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string inside = std::string(cwd) + "/disks/a.dsk";
    // Begins with the same characters as the working directory but names a neighbouring folder, so
    // a prefix comparison that ignored the slash would shorten it wrongly.
    const std::string beside = std::string(cwd) + "x/a.dsk";
    struct NameCase {
        std::string name;
        std::string stored;
    };
    const NameCase cases[] = {
        {inside, "disks/a.dsk"},
        {beside, beside},
        {"relative/b.hdv", "relative/b.hdv"},
        {"", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        trs_save_filename(stream.file, c.name.c_str());
        // The length comes first, low byte first, and no terminating zero follows the text:
        // disks/a.dsk is stored as 0B 00 and its 11 characters.
        Bytes expected = {static_cast<Uchar>(c.stored.size()), static_cast<Uchar>(c.stored.size() >> 8)};
        expected.insert(expected.end(), c.stored.begin(), c.stored.end());
        EXPECT_EQ(stream.written(), expected);
        rewind(stream.file);
        char back[1024] = "old";
        trs_load_filename(stream.file, back);
        EXPECT_EQ(std::string(back), c.stored);
    }
}

// A stored length beyond the buffer must neither overrun it nor lose the
// place of the fields that follow.
TEST(SnapshotPrimitives, OverlongStoredNameLoadsEmptyAndSkipsItsBytes)
{
    Stream stream;
    // The length 0x0400 is one more than the 1023 characters that fit the buffer beside the
    // terminating zero.
    Bytes bytes = {0x00, 0x04};  // 1024 bytes
    bytes.insert(bytes.end(), 1024, 'n');
    bytes.insert(bytes.end(), {0x2A, 0x00, 0x00, 0x00});
    stream.hold(bytes);
    char name[1024] = "old";
    trs_load_filename(stream.file, name);
    EXPECT_STREQ(name, "");
    int after = 0;
    // Gives 42 only if the load stepped over exactly the 1024 name bytes, though it kept none of
    // them.
    trs_load_int(stream.file, &after, 1);
    EXPECT_EQ(after, 42);
}

TEST(SnapshotPrimitives, ShortsAreSignAndMagnitude)
{
    struct ShortCase {
        short value;
        Bytes bytes;
        short reads_back;
    };
    // The sign is bit 15 here: -300 is 0x012C with 0x8000 set, 0x812C, stored as 2C 81. SHRT_MIN
    // is the negative zero, as INT_MIN is for ints.
    const ShortCase cases[] = {
        {-300, {0x2C, 0x81}, -300},
        {300, {0x2C, 0x01}, 300},
        {-1, {0x01, 0x80}, -1},
        {SHRT_MAX, {0xFF, 0x7F}, SHRT_MAX},
        {SHRT_MIN, {0x00, 0x80}, SHRT_MIN},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.value);
        Stream stream;
        trs_save_short(stream.file, &c.value, 1);
        EXPECT_EQ(stream.written(), c.bytes);
        rewind(stream.file);
        short back = 12345;
        trs_load_short(stream.file, &back, 1);
        EXPECT_EQ(back, c.reads_back);
    }
}

TEST(SnapshotPrimitives, WideUnsignedValuesAreLittleEndian)
{
    Stream stream;
    const uint32_t word = 0x89ABCDEF;
    const uint64_t wide = 0x0102030405060708ull;
    trs_save_uint32(stream.file, &word, 1);
    trs_save_uint64(stream.file, &wide, 1);
    EXPECT_EQ(stream.written(), (Bytes{0xEF, 0xCD, 0xAB, 0x89, 8, 7, 6, 5, 4, 3, 2, 1}));
    rewind(stream.file);
    uint32_t word_back = 0;
    uint64_t wide_back = 0;
    trs_load_uint32(stream.file, &word_back, 1);
    trs_load_uint64(stream.file, &wide_back, 1);
    EXPECT_EQ(word_back, word);
    EXPECT_EQ(wide_back, wide);
}

TEST(SnapshotPrimitives, FloatsAreTwentyCharactersOfText)
{
    Stream stream;
    // In fixed notation 1e30 needs 31 digits before the point alone, more than the field of 20, so
    // it is written with an exponent. The constant width is what lets the values follow each other
    // without a separator.
    const float values[] = {1.5f, -0.01f, 1e30f};
    trs_save_float(stream.file, values, 3);
    const Bytes bytes = stream.written();
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 20), "            1.500000");
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 40), "           -0.010000");
    EXPECT_EQ(std::string(bytes.begin() + 40, bytes.begin() + 60), "        1.000000e+30")
        << "too wide for the field in fixed notation";
    rewind(stream.file);
    float back[3] = {};
    trs_load_float(stream.file, back, 3);
    EXPECT_FLOAT_EQ(back[0], 1.5f);
    EXPECT_FLOAT_EQ(back[1], -0.01f);
    EXPECT_FLOAT_EQ(back[2], 1e30f);
    float after = 7.0f;
    trs_load_float(stream.file, &after, 1);
    EXPECT_EQ(after, 7.0f) << "nothing more to read";
}

TEST(SnapshotPrimitives, ShortOrNonNumericInputLeavesValuesAlone)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    // The float load uses up a whole field of 20 characters, 17 spaces and abc, although it finds
    // no number there.
    fputs("                 abc123", file);
    rewind(file);
    float value = 3.0f;
    trs_load_float(file, &value, 1);
    EXPECT_EQ(value, 3.0f);
    uint64_t wide = 9;
    trs_load_uint64(file, &wide, 1);  // only three bytes are left
    EXPECT_EQ(wide, 9u);
    uint32_t word = 5;
    trs_load_uint32(file, &word, 1);
    EXPECT_EQ(word, 5u);
    fclose(file);
}

}  // namespace
