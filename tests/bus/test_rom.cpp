// ROM selection per model, format recognition of ROM image files and the
// fall-back to the built-in ROMs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bus/cmd_records.h"
#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "file_helpers.h"
#include "machine_fixture.h"

namespace {

using namespace cmd_records;

// GoogleTest builds a new fixture object for each test, so every test gets its own dir_. The
// derived parameterised suites below reach it only through the protected helpers.
class RomTest : public ::testing::Test {
protected:
    std::string write_file(const char* name, const Bytes& bytes) { return dir_.write(name, bytes); }
    std::string write_text(const char* name, const std::string& text) { return dir_.write(name, text); }
    // Returns a path in the test's directory under a name that no test here writes, so opening it
    // fails for want of a file rather than for a bad path.
    std::string missing_file() const { return dir_.file("missing.rom"); }
    const std::string& dir() const { return dir_.path; }

private:
    TempDir dir_{"rom"};
};

// Fills the storage with 0xEE before the reset, so a byte the loader never touched can be told
// from one it wrote, zeros included. The size starts at -7, which no load can produce, so a later
// 0 proves that the loader set it.
void start_model(int model)
{
    memset(memory, 0xEE, sizeof memory);
    memset(rom_4, 0xEE, sizeof rom_4);
    trs_rom_size = -7;
    reset_machine(model);
}

// The setting must point to a buffer of at least 1024 bytes; a longer name is cut to 1023
// characters. An empty name leaves an empty string, which the fall-back tests use as "no name".
void set_name(char* setting, const std::string& name)
{
    snprintf(setting, 1024, "%s", name.c_str());
}

// The factor 7 is odd, so the 256 bytes of a page all differ, and adding i >> 8 makes each page
// differ from the one before. Byte 0 is 0 while byte 0x100 is (0x700 + 1) & 0xFF = 1, so an image
// loaded a page off fails the comparison.
Bytes pattern(int size)
{
    Bytes b(size);
    for (int i = 0; i < size; i++) {
        b[i] = static_cast<unsigned char>((i * 7 + (i >> 8)) & 0xFF);
    }
    return b;
}

// Builds one Intel HEX data record. The checksum is the negated sum of length, both address bytes
// and data; record type 00 adds nothing. For address 0 and {1, 2} the sum is 2 + 1 + 2 = 5, giving
// ":020000000102FB". The length field has two digits, so data must stay within 255 bytes.
std::string hex_line(int address, const Bytes& data)
{
    char buf[16];
    int sum = static_cast<int>(data.size()) + (address >> 8) + (address & 0xFF);
    snprintf(buf, sizeof buf, ":%02X%04X00", static_cast<int>(data.size()), address);
    std::string line = buf;
    for (unsigned char v : data) {
        snprintf(buf, sizeof buf, "%02X", v);
        line += buf;
        sum += v;
    }
    snprintf(buf, sizeof buf, "%02X\n", -sum & 0xFF);
    return line + buf;
}

bool rom_holds(const unsigned char* image, int size)
{
    return memcmp(rom, image, size) == 0;
}

TEST_F(RomTest, BinaryImageFillsTheRomFromZero)
{
    start_model(MODEL_I);
    const Bytes image = pattern(0x3000);
    EXPECT_EQ(trs_load_rom(write_file("level2.rom", image).c_str()), 0);
    EXPECT_EQ(trs_rom_size, 0x3000);
    EXPECT_TRUE(rom_holds(image.data(), 0x3000));
    EXPECT_EQ(memory[0x3000], 0xEE);
}

// An empty file is a successful load of size 0, unlike a missing one, which returns -1.
TEST_F(RomTest, EmptyFileLoadsAsEmptyRom)
{
    start_model(MODEL_I);
    EXPECT_EQ(trs_load_rom(write_file("empty.rom", {}).c_str()), 0);
    EXPECT_EQ(trs_rom_size, 0);
    EXPECT_EQ(memory[0], 0xEE);
}

TEST_F(RomTest, MissingFileFails)
{
    start_model(MODEL_I);
    EXPECT_EQ(trs_load_rom(missing_file().c_str()), -1);
}

// On Linux a directory can be opened for reading and only the read itself fails, so that failure
// must not pass for an empty file, which would return 0.
TEST_F(RomTest, DirectoryIsNotARom)
{
    start_model(MODEL_I);
    EXPECT_EQ(trs_load_rom(dir().c_str()), -1);
}

struct OversizeCase {
    int model;
    // Both the number of ROM bytes the model can hold and the index of the first byte that must
    // stay untouched.
    int capacity;
};

class RomOversize : public RomTest, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(RomOversize, BinaryBytesBeyondTheStorageAreDropped)
{
    const OversizeCase& c = GetParam();
    start_model(c.model);
    const Bytes image = pattern(0x6000);
    EXPECT_EQ(trs_load_rom(write_file("big.rom", image).c_str()), 0);
    EXPECT_EQ(trs_rom_size, c.capacity);
    EXPECT_TRUE(rom_holds(image.data(), c.capacity));
    EXPECT_EQ(rom[c.capacity], 0xEE);
    EXPECT_EQ(memory[0x3C00], 0xEE);
    EXPECT_EQ(memory[0x4000], 0xEE);
}

TEST_P(RomOversize, CmdBytesBeyondTheStorageAreDropped)
{
    const OversizeCase& c = GetParam();
    start_model(c.model);
    Bytes file = load_block(0x0000, {1, 2, 3});
    const Bytes high = load_block(c.capacity - 1, {4, 5, 6});
    const Bytes ram = load_block(0x5000, {7});
    file.insert(file.end(), high.begin(), high.end());
    file.insert(file.end(), ram.begin(), ram.end());
    EXPECT_EQ(trs_load_rom(write_file("big.cmd", file).c_str()), 0);
    EXPECT_EQ(trs_rom_size, c.capacity);
    EXPECT_EQ(rom[c.capacity - 1], 4);
    EXPECT_EQ(rom[c.capacity], 0xEE);
    EXPECT_EQ(memory[0x5000], 0xEE);
}

// Size 0 also shows that the file was still recognised as CMD: taken as a binary image, it would
// have given its own length.
TEST_P(RomOversize, CmdEntirelyOutsideTheStorageLeavesAnEmptyRom)
{
    const OversizeCase& c = GetParam();
    start_model(c.model);
    EXPECT_EQ(trs_load_rom(write_file("ram.cmd", load_block(0x5000, {7, 8})).c_str()), 0);
    EXPECT_EQ(trs_rom_size, 0);
    EXPECT_EQ(memory[0x5000], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Models, RomOversize,
                         ::testing::Values(OversizeCase{MODEL_I, 0x3C00}, OversizeCase{MODEL_III, 0x3C00},
                                           OversizeCase{MODEL_4, 0x3800}, OversizeCase{MODEL_4P, 0x3800}));

// The size comes from the highest address loaded, 0x2FFE + 2 = 0x3000, not from the count of five
// data bytes. Gaps are not cleared, so address 3 keeps its fill value.
TEST_F(RomTest, CmdRomEndsAfterItsHighestByteDespiteGaps)
{
    start_model(MODEL_I);
    Bytes file = load_block(0x0000, {0xC3, 0x00, 0x10});
    const Bytes top = load_block(0x2FFE, {0xAA, 0xBB});
    file.insert(file.end(), top.begin(), top.end());
    EXPECT_EQ(trs_load_rom(write_file("gaps.cmd", file).c_str()), 0);
    EXPECT_EQ(trs_rom_size, 0x3000);
    EXPECT_EQ(memory[0x0000], 0xC3);
    EXPECT_EQ(memory[0x0003], 0xEE);
    EXPECT_EQ(memory[0x2FFF], 0xBB);
}

TEST_F(RomTest, CmdRomWithModuleHeaderAndEndRecord)
{
    start_model(MODEL_III);
    Bytes file{0x05, 0x03, 'R', 'O', 'M'};
    const Bytes block = load_block(0x0100, {9, 8});
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), {0x03});  // end record without its length byte
    EXPECT_EQ(trs_load_rom(write_file("hdr.cmd", file).c_str()), 0);
    EXPECT_EQ(trs_rom_size, 0x102);
    EXPECT_EQ(memory[0x100], 9);
    // A loader that took the file as plain bytes would have overwritten this address; the header's
    // text must not reach the ROM either.
    EXPECT_EQ(memory[0x005], 0xEE);
}

// Records after the transfer address are ignored. Had the last block counted, the size would be
// 0x1001 instead of 1.
TEST_F(RomTest, CmdRomStopsAtTheTransferAddress)
{
    start_model(MODEL_I);
    Bytes file = load_block(0x0000, {1});
    const Bytes xfer = transfer(0x0000);
    file.insert(file.end(), xfer.begin(), xfer.end());
    const Bytes after = load_block(0x1000, {2});
    file.insert(file.end(), after.begin(), after.end());
    EXPECT_EQ(trs_load_rom(write_file("xfer.cmd", file).c_str()), 0);
    EXPECT_EQ(trs_rom_size, 1);
    EXPECT_EQ(memory[0x1000], 0xEE);
}

struct NotCmdCase {
    // Becomes the test name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Bytes file;
};

class RomNotCmd : public RomTest, public ::testing::WithParamInterface<NotCmdCase> {};

// Each file starts with a plausible CMD record type but does not parse to the end, so it must be
// stored whole from address 0, type and length bytes included.
TEST_P(RomNotCmd, LoadsAsBinaryImage)
{
    const Bytes& file = GetParam().file;
    start_model(MODEL_I);
    EXPECT_EQ(trs_load_rom(write_file("odd.rom", file).c_str()), 0);
    EXPECT_EQ(trs_rom_size, static_cast<int>(file.size()));
    EXPECT_TRUE(rom_holds(file.data(), static_cast<int>(file.size())));
}

// TruncatedBlock announces 0x10 bytes but only three follow. UnknownRecord has a complete load
// block first, so a good start alone must not settle the format.
INSTANTIATE_TEST_SUITE_P(
    Files, RomNotCmd,
    ::testing::Values(NotCmdCase{"TruncatedBlock", {0x01, 0x10, 0x00, 0x00, 0xAA}},
                      NotCmdCase{"UnknownRecord", {0x01, 0x03, 0x00, 0x00, 0xAA, 0x42, 0x00}},
                      NotCmdCase{"IsamDirectory", {0x05, 0x01, 'X', 0x08, 0x06, 1, 0, 0, 0, 0, 0}},
                      NotCmdCase{"LengthByteOnly", {0x05}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RomTest, HexRomSizeIsOnePastTheHighestRecord)
{
    start_model(MODEL_I);
    std::string text;
    const Bytes chunk = pattern(32);
    for (int address = 0; address < 0x3000; address += 32) {
        text += hex_line(address, chunk);
    }
    // The end record carries address 0 and no data, so it must not change the size, which is
    // 0x2FE0 + 32 = 0x3000.
    text += ":00000001FF\n";
    EXPECT_EQ(trs_load_rom(write_text("rom.hex", text).c_str()), 0);
    EXPECT_EQ(trs_rom_size, 0x3000);
    EXPECT_EQ(memory[0x2FE0], chunk[0]);
    EXPECT_EQ(memory[0x2FFF], chunk[31]);
    EXPECT_EQ(memory[0x3000], 0xEE);
}

TEST_F(RomTest, HexRomWithBadChecksumFails)
{
    start_model(MODEL_I);
    std::string line = hex_line(0x0000, {1, 2});
    // Changes the last checksum digit, just before the newline: FB becomes FC. The flip yields a
    // valid hex digit here, but 'A' or 'F' would turn into a non-digit, so other data could test a
    // different error.
    line[line.size() - 2] ^= 1;
    EXPECT_EQ(trs_load_rom(write_text("bad.hex", line).c_str()), -1);
    EXPECT_EQ(trs_rom_size, 0);
}

struct SelectionCase {
    int model;
    int chosen;  // 0 romfile, 1 romfile3, 2 romfile4p
};

class RomSelection : public RomTest, public ::testing::WithParamInterface<SelectionCase> {};

// Each file has its own length and fill byte, so size and content both reveal which one was read.
// The names must be set before trs_rom_init(), and mem_read() checks that the ROM is also visible
// through the emulated address space.
TEST_P(RomSelection, ModelReadsItsOwnFile)
{
    const SelectionCase& c = GetParam();
    start_model(c.model);
    const std::string names[3] = {write_file("one.rom", Bytes(10, 0x11)),
                                  write_file("three.rom", Bytes(20, 0x33)),
                                  write_file("fourp.rom", Bytes(30, 0x44))};
    set_name(romfile, names[0]);
    set_name(romfile3, names[1]);
    set_name(romfile4p, names[2]);
    trs_rom_init();
    const int sizes[3] = {10, 20, 30};
    const unsigned char fills[3] = {0x11, 0x33, 0x44};
    EXPECT_EQ(trs_rom_size, sizes[c.chosen]);
    EXPECT_EQ(rom[0], fills[c.chosen]);
    EXPECT_EQ(mem_read(0), fills[c.chosen]);
}

INSTANTIATE_TEST_SUITE_P(Models, RomSelection,
                         ::testing::Values(SelectionCase{MODEL_I, 0}, SelectionCase{MODEL_III, 1},
                                           SelectionCase{MODEL_4, 1}, SelectionCase{MODEL_4P, 2}));

struct FallbackCase {
    const char* name;
    int model;
    int file;  // 0 no name, 1 missing, 2 bad HEX checksum, 3 bad HEX digit
};

class RomFallback : public RomTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(RomFallback, BuiltinRomIsInstalled)
{
    const FallbackCase& c = GetParam();
    start_model(c.model);
    // Stays empty for case 0.
    std::string name;
    if (c.file == 1) {
        name = missing_file();
    } else if (c.file == 2) {
        std::string line = hex_line(0x0000, {0x76, 0x76});
        line[line.size() - 2] ^= 1;
        name = write_text("bad.hex", line);
    } else if (c.file == 3) {
        // 12 is the right checksum for two 0x76 bytes, so the ZZ digits are the only defect.
        name = write_text("bad.hex", ":0200000076ZZ12\n");
    }
    // Models III and 4 share romfile3, here and in the choice of the built-in image below.
    char* setting = c.model == MODEL_I ? romfile : c.model == MODEL_4P ? romfile4p : romfile3;
    set_name(setting, name);
    trs_rom_init();
    const unsigned char* image = c.model == MODEL_I ? trs_rom1 : c.model == MODEL_4P ? trs_rom4p : trs_rom3;
    const int size = c.model == MODEL_I ? trs_rom1_size : c.model == MODEL_4P ? trs_rom4p_size : trs_rom3_size;
    // Stops here on an empty built-in image, since comparing no bytes would always succeed.
    ASSERT_GT(size, 0);
    EXPECT_EQ(trs_rom_size, size);
    // The Model I/III program carries the note on what was looked for; the
    // 4P's boot ROM is the built-in one as it is.
    const bool noted = c.model != MODEL_4P;
    // With a note, only the bytes ahead of it can be compared with the built-in image.
    EXPECT_TRUE(rom_holds(image, noted ? kBuiltinRomNote : size));
    if (noted) {
        // Reads up to the first zero byte, so the note must be terminated inside the ROM. The
        // strict size check below leaves room for that terminator.
        const std::string note(reinterpret_cast<const char*>(rom) + kBuiltinRomNote);
        const char* option = c.model == MODEL_I ? "-romfile FILE" : "-romfile3 FILE";
        EXPECT_NE(note.find(option), std::string::npos) << note;
        EXPECT_NE(note.find(c.file == 0 ? "No ROM image is set" : "Looked for"), std::string::npos) << note;
        EXPECT_LT(note.size(), static_cast<size_t>(kBuiltinRomNoteSize));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RomFallback,
    ::testing::Values(FallbackCase{"Model1NoName", MODEL_I, 0}, FallbackCase{"Model1Missing", MODEL_I, 1},
                      FallbackCase{"Model1BadChecksum", MODEL_I, 2}, FallbackCase{"Model1BadDigit", MODEL_I, 3},
                      FallbackCase{"Model3Missing", MODEL_III, 1}, FallbackCase{"Model4NoName", MODEL_4, 0},
                      FallbackCase{"Model4BadChecksum", MODEL_4, 2}, FallbackCase{"Model4PMissing", MODEL_4P, 1},
                      FallbackCase{"Model4PBadChecksum", MODEL_4P, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RomDefaults, FileNamesStartAtTheMediaDirectory)
{
    EXPECT_STREQ(romfile, ROMFILE_DEFAULT);
    EXPECT_STREQ(romfile3, ROMFILE3_DEFAULT);
    EXPECT_STREQ(romfile4p, ROMFILE4P_DEFAULT);
    // The comparisons above would follow any change to the macros; these literals pin the actual
    // paths, including the upper-case 4P name, which matters on case-sensitive file systems.
    EXPECT_STREQ(ROMFILE_DEFAULT, "/roms/trs80/level2.rom");
    EXPECT_STREQ(ROMFILE3_DEFAULT, "/roms/trs80/model3.rom");
    EXPECT_STREQ(ROMFILE4P_DEFAULT, "/roms/trs80/MODEL4P.ROM");
}

TEST(RomBuiltin, Model1AndModel3RomsAreTheSameProgram)
{
    // Must abort on a mismatch, because the comparison below uses the first size for both arrays
    // and could read past a shorter second one.
    ASSERT_EQ(trs_rom1_size, trs_rom3_size);
    EXPECT_EQ(memcmp(trs_rom1, trs_rom3, trs_rom1_size), 0);
}

}  // namespace
