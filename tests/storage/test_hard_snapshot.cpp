// The hard-disk controller's share of a snapshot: its byte layout, a
// transfer caught half done, and images that changed or snapshots that are
// damaged.
#include <gtest/gtest.h>

#include <string>

#include "storage/test_hard_image.h"
#include "storage/trs_hard.h"

namespace {

using namespace hard_test;

// Tests set up units and registers through the ports, pass the state through the one temporary
// file with save() and load(), and then check the ports or the image files. The controller is
// global to the process, so it is put back to power-up before and after each test.
struct HardSnapshot : ::testing::Test {
    TempDir dir;
    FILE* snapshot = tmpfile();

    void SetUp() override
    {
        trs_hard_set_attach_hooks(nullptr, nullptr);
        power_up_controller();
    }
    void TearDown() override
    {
        fclose(snapshot);
        // The units are detached here because dir, with the images in it, is destroyed only after
        // TearDown has run.
        power_up_controller();
    }

    // The header fills the first 256 bytes, so pattern(s) starts at (s + 1) * 256. With 0 sectors
    // the image is a header alone.
    std::string image(const std::string& name, const Geometry& g = {}, int sectors = 0)
    {
        std::string contents = as_text(reed_header(g));
        for (int s = 0; s < sectors; s++) contents += as_text(pattern(s));
        return dir.write(name, contents);
    }

    // Rewinding does not shorten the file, so a shorter share leaves the tail of an earlier one
    // behind it.
    void save()
    {
        rewind(snapshot);
        trs_hard_save(snapshot);
        fflush(snapshot);
    }

    void load()
    {
        rewind(snapshot);
        trs_hard_load(snapshot);
    }

    // Uses a file of its own, so that the input ends exactly where the bytes do and a cut share
    // meets a real end of file.
    void load_bytes(const Bytes& bytes)
    {
        FILE* f = tmpfile();
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        rewind(f);
        trs_hard_load(f);
        fclose(f);
    }

    Bytes saved_bytes()
    {
        save();
        // The position after the save marks the end of this share; the file's size could include
        // an older, longer one.
        const long end = ftell(snapshot);
        Bytes bytes(static_cast<size_t>(end));
        rewind(snapshot);
        EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), snapshot), bytes.size());
        return bytes;
    }
};

// Low byte first, with the sign in the top bit of the fourth byte rather than two's complement:
// 256 gives 00 01 00 00, and -1 gives 01 00 00 80.
void put_int(Bytes& out, int value)
{
    const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    out.insert(out.end(), {static_cast<Uchar>(magnitude), static_cast<Uchar>(magnitude >> 8),
                           static_cast<Uchar>(magnitude >> 16),
                           static_cast<Uchar>((magnitude >> 24) | (value < 0 ? 0x80 : 0))});
}

// A 16-bit length, low byte first, then the characters without a terminator; an empty name is two
// zero bytes.
void put_name(Bytes& out, const std::string& name)
{
    out.push_back(static_cast<Uchar>(name.size()));
    out.push_back(static_cast<Uchar>(name.size() >> 8));
    out.insert(out.end(), name.begin(), name.end());
}

TEST_F(HardSnapshot, LayoutIsTheControllerThenEachUnit)
{
    // 64 sectors per cylinder at 32 per track make 2 heads, and cylinder byte 0 means 256. These
    // come back below as 256, 2 and 32.
    Geometry protect;
    protect.sec_byte = 64;
    protect.cyl_byte = 0;
    protect.flag1 = 0x80;
    const std::string one = image("one.hdv", protect, 4);
    attach(1, one);
    enable_controller();
    // This sector lies far beyond the four stored in the file, so the data register is expected to
    // hold 0xFF while the read still counts its bytes.
    select_sector(1, 1, 0x0123, 7);
    trs_hard_out(0xCF, 0x20);
    for (int i = 0; i < 3; i++) trs_hard_in(0xC8);

    Bytes expected;
    put_int(expected, 1);                                   // present
    expected.insert(expected.end(), {0x18, 0xFF, 0x00, 0x01, 0x07});  // control, data, error, seccnt, secnum
    expected.insert(expected.end(), {0x23, 0x01});          // cylinder
    expected.insert(expected.end(), {0x01, 0x01, 0x58, 0x20});  // unit, head, status, command
    put_int(expected, 3);                                   // bytes done
    // Units without an image take up space too, with an empty name and zeros, so only the names
    // vary the length of a share.
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        put_int(expected, unit == 1);
        put_name(expected, unit == 1 ? one : "");
        put_int(expected, unit == 1);
        put_int(expected, unit == 1 ? 256 : 0);
        put_int(expected, unit == 1 ? 2 : 0);
        put_int(expected, unit == 1 ? 32 : 0);
    }
    EXPECT_EQ(saved_bytes(), expected);
}

// A read and a write caught half way go on at the right place after the
// load, although the reopened image starts at its beginning.
TEST_F(HardSnapshot, TransferHalfDoneGoesOnAfterLoading)
{
    const std::string path = image("t.hdv", {}, 40);
    attach(0, path);
    enable_controller();

    // Head 1, sector 3 is sector 32 * 1 + 3 = 35 of the image, hence pattern(35) below.
    select_sector(0, 1, 0, 3);
    trs_hard_out(0xCF, 0x20);
    Bytes read;
    for (int i = 0; i < 100; i++) read.push_back(static_cast<Uchar>(trs_hard_in(0xC8)));
    save();
    trs_hard_remove(0);
    load();
    for (int i = 100; i < kSector; i++) read.push_back(static_cast<Uchar>(trs_hard_in(0xC8)));
    EXPECT_EQ(read, pattern(35));

    select_sector(0, 0, 0, 9);
    trs_hard_out(0xCF, 0x30);
    // Tag 500 starts at byte value 101 and the old pattern(9) at 118, with equal steps after that,
    // so every byte of the sector must change.
    const Bytes data = pattern(500);
    write_sector_data(Bytes(data.begin(), data.begin() + 60));
    save();
    // Unlike the plain removal above, this also clears the registers, so command, address and byte
    // count can come only from the share.
    power_up_controller();
    load();
    write_sector_data(Bytes(data.begin() + 60, data.end()));
    // Detached before the check, because file_bytes reads through its own descriptor and would
    // miss bytes still buffered on the controller's side.
    trs_hard_remove(0);
    EXPECT_EQ(file_bytes(path, sector_offset(4, 0, 0, 9), kSector), data);
    EXPECT_EQ(file_bytes(path, kSector, kSector), pattern(0)) << "the first sector is untouched";
}

TEST_F(HardSnapshot, ProtectionIsTakenFromTheImageAsItIsNow)
{
    Geometry protect;
    protect.flag1 = 0x80;
    const std::string flagged = image("flagged.hdv", protect, 2);
    const std::string plain = image("plain.hdv", {}, 2);
    const std::string later = image("later.hdv", {}, 2);
    attach(0, flagged);
    attach(1, plain);
    attach(2, later);
    enable_controller();
    save();
    // Changed between save and load: the share recorded this unit as writable, so a 1 afterwards
    // can come only from looking at the file again.
    make_read_only(later);
    const std::string before = read_file(flagged);
    load();
    EXPECT_EQ(trs_hard_getwriteprotect(0), 1);
    EXPECT_EQ(trs_hard_getwriteprotect(1), 0);
    EXPECT_EQ(trs_hard_getwriteprotect(2), 1);
    EXPECT_EQ(trs_hard_in(0xC0), 0xA2);
    // The protection must also hold in use: a full sector is sent to the flagged image, and the
    // file has to stay byte for byte the same.
    select_sector(0, 0, 0, 1);
    trs_hard_out(0xCF, 0x30);
    write_sector_data(Bytes(kSector, 0x99));
    trs_hard_remove(0);
    EXPECT_EQ(read_file(flagged), before);
}

TEST_F(HardSnapshot, ImageThatIsNoLongerAnImageIsNotReopened)
{
    const std::string path = image("gone.hdv", {}, 2);
    attach(3, path);
    enable_controller();
    save();
    trs_hard_remove(3);
    const std::string other = std::string(2000, 'q');
    ASSERT_TRUE(write_file(path, other));
    ::testing::internal::CaptureStdout();
    load();
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("trs_hard: unrecognized hard drive image " + path), std::string::npos) << said;
    select_sector(3, 0, 0, 0);
    ::testing::internal::CaptureStdout();
    trs_hard_out(0xCF, 0x30);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(trs_hard_in(0xCF), 0x51);
    // The refused command must leave no transfer open. A whole sector is sent anyway and flushed,
    // so that a stray write would show in the file.
    write_sector_data(Bytes(kSector, 0x01));
    trs_hard_flush();
    EXPECT_EQ(read_file(path), other);
}

// Every prefix of a share, and shares with impossible register values,
// load without harm; the registers stay inside what the hardware holds.
TEST_F(HardSnapshot, DamagedSharesLoadWithoutHarm)
{
    attach(2, image("d.hdv", {}, 2));
    enable_controller();
    const Bytes good = saved_bytes();
    // Runs from the empty share to the whole one, cutting inside integers and names alike. Nothing
    // is reset between rounds, and the port accesses check only that the controller survives.
    for (size_t length = 0; length <= good.size(); length++) {
        load_bytes(Bytes(good.begin(), good.begin() + static_cast<long>(length)));
        trs_hard_in(0xC8);
        trs_hard_out(0xC8, 0);
        trs_hard_in(0xC0);
    }
    // Offsets in the share: 4 bytes present, 5 registers, 2 cylinder.
    constexpr size_t kUnit = 11, kHead = 12, kStatusAt = 13, kCommand = 14, kBytesDoneTop = 18;
    Bytes bad = good;
    bad.at(kUnit) = 0xFF;
    bad.at(kHead) = 0xFF;
    bad.at(kStatusAt) = 0x58;  // a read under way
    bad.at(kCommand) = 0x20;
    // The top byte of the count; 0x7F leaves the sign bit clear, so the count is positive and at
    // least 0x7F000000.
    bad.at(kBytesDoneTop) = 0x7F;  // bytes done far beyond a sector
    load_bytes(bad);
    // Both registers were loaded as 0xFF; cut to two bits of unit and three of head they read back
    // as 3 << 3 | 7 = 0x1F.
    EXPECT_EQ(trs_hard_in(0xCE), 0x1F);
    EXPECT_EQ(trs_hard_in(0xC8), 0x00) << "no transfer after a count beyond the sector";
}

}  // namespace
