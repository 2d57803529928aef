// The hard-disk controller through its ports, as a guest driver drives it,
// on images built by the tests.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "state/trs_config.h"
#include "storage/test_hard_image.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"

namespace {

using namespace hard_test;

// Builds hard-disk image files, attaches them to controller units, and checks both what a guest
// reads from the ports and what ends up in the files. The usual path is to write an image, attach
// it, enable the controller through port 0xC1, load the task registers, send a command to 0xCF and
// move the data through 0xC8. The controller outlives a single test, so the fixture returns it to
// its power-up state before and after each one, and loops that need a fresh controller do so again
// for each case. Messages arrive on stdout, so it is captured around the calls expected to print.
constexpr int kStatus = 0xCF;
constexpr int kError = 0xC9;
constexpr int kSummary = 0xC0;

struct HardDisk : ::testing::Test {
    TempDir dir;

    void SetUp() override
    {
        // The hooks go first because power_up_controller removes units, and a hook left installed
        // by an earlier test would be called for those removals.
        trs_hard_set_attach_hooks(nullptr, nullptr);
        power_up_controller();
    }
    // Runs before the dir member is destroyed, so the units have let go of their images by the
    // time the temporary folder goes away.
    void TearDown() override { power_up_controller(); }

    // An image of the geometry with `sectors` sectors after the header, each
    // filled with pattern(its index).
    std::string image(const std::string& name, const Geometry& g = {}, int sectors = 0)
    {
        // The header takes the first 256 bytes, so the sector with index s starts at 256 + 256 *
        // s. With sectors at 0 the image is a bare header, which is still attachable.
        std::string contents = as_text(reed_header(g));
        for (int s = 0; s < sectors; s++) contents += as_text(pattern(s));
        return dir.write(name, contents);
    }

    static std::string output_of(void (*action)())
    {
        ::testing::internal::CaptureStdout();
        action();
        return ::testing::internal::GetCapturedStdout();
    }
};

int status()
{
    return trs_hard_in(kStatus);
}

// What header bytes 28 and 29 make of an image: usable or not, and the
// geometry the controller then enforces.
struct GeometryCase {
    int cyl_byte;
    int sec_byte;
    int heads;  // 0: refused
    int cyls;
};

// Each accepted geometry is probed at its edges with seeks: the last head must pass, and the first
// head and sector number beyond the limits must fail.
TEST_F(HardDisk, GeometryComesFromTheHeader)
{
    // The sector byte counts sectors per cylinder and must be a multiple of 32, one track for each
    // head; 0 stands for 256. So 224 gives 224 / 32 = 7 heads and 0 gives 8, while 40, 16, 255 and
    // 31 do not divide evenly and are refused. A cylinder byte of 0 likewise means 256.
    const GeometryCase cases[] = {
        {202, 0, 8, 202}, {202, 64, 2, 202}, {202, 32, 1, 202}, {153, 128, 4, 153}, {0, 224, 7, 256},
        {202, 40, 0, 0},  {202, 16, 0, 0},   {202, 255, 0, 0},  {202, 96, 3, 202},  {10, 31, 0, 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "cyl " << c.cyl_byte << " sec " << c.sec_byte);
        power_up_controller();
        Geometry g;
        g.cyl_byte = c.cyl_byte;
        g.sec_byte = c.sec_byte;
        const std::string path = image("g.hdv", g);
        ::testing::internal::CaptureStdout();
        attach(0, path);
        std::string said = ::testing::internal::GetCapturedStdout();
        if (c.heads == 0) {
            EXPECT_NE(said.find("trs_hard: unusable geometry in image " + path), std::string::npos) << said;
            // A refused image leaves an empty name, not the path that was tried.
            EXPECT_STREQ(trs_hard_getfilename(0), "");
            continue;
        }
        EXPECT_EQ(said, "");
        enable_controller();
        // Sector 31 on the highest head is within range for each accepted geometry, so the seek
        // must end with 0x50.
        select_sector(0, c.heads - 1, 0, 31);
        trs_hard_out(kStatus, 0x70);
        EXPECT_EQ(status(), 0x50);
        // The head field has three bits. With 8 heads, head 8 would spill into the unit bits and
        // select unit 1, head 0, so there is no head too many to ask for.
        if (c.heads < 8) {
            select_sector(0, c.heads, 0, 0);
            ::testing::internal::CaptureStdout();
            trs_hard_out(kStatus, 0x70);
            ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(status(), 0x51) << "one head too many";
        }
        // 33 is the first sector number refused; 32 is still accepted, as the offset test shows
        // with a read.
        select_sector(0, 0, 0, 33);
        ::testing::internal::CaptureStdout();
        trs_hard_out(kStatus, 0x70);
        said = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status(), 0x51);
        EXPECT_EQ(trs_hard_in(kError), 0x10);
        char expected[120];
        snprintf(expected, sizeof expected, "trs_hard: requested cyl 0 hd 0 sec 33; max cyl %d hd %d sec 32\n",
                 c.cyls, c.heads);
        EXPECT_NE(said.find(expected), std::string::npos) << said;
    }
}

// Files that are not usable images: each is reported, leaves the unit
// empty and the guest seeing "ID not found", and is not written to.
struct BadImageCase {
    const char* name;
    std::string contents;
    const char* message;  // null: refused without a word
};

// Each file goes through attach, enable and a full sector write, and must still hold its original
// bytes at the end.
TEST_F(HardDisk, UnusableFilesAreRefusedAndLeftAsTheyWere)
{
    Bytes header = reed_header({});
    // Patches one byte of a valid header and appends 512 bytes of data, so the file has a
    // plausible length and the patched byte is the only reason to refuse it. The checksum in byte
    // 3 is not recomputed.
    auto changed = [&header](int at, Uchar value) {
        Bytes copy = header;
        copy[at] = value;
        return as_text(copy) + std::string(512, 'x');
    };
    const BadImageCase cases[] = {
        {"empty", "", "unrecognized hard drive image"},
        {"short header", as_text(header).substr(0, 255), "unrecognized hard drive image"},
        {"one byte", "V", "unrecognized hard drive image"},
        {"first magic", changed(0, 0x57), "unrecognized hard drive image"},
        {"second magic", changed(1, 0xCA), "unrecognized hard drive image"},
        {"version", changed(2, 0x11), "unrecognized hard drive image"},
        {"garbage", std::string(89600, '\xE5'), "unrecognized hard drive image"},
        {"no heads", changed(29, 8), "unusable geometry in image"},
    };
    for (const BadImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        power_up_controller();
        const std::string path = dir.write("bad.hdv", c.contents);
        ::testing::internal::CaptureStdout();
        attach(2, path);
        // Enabling is captured together with attaching, so the message may come from either step.
        enable_controller();
        const std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find(std::string("trs_hard: ") + c.message + " " + path), std::string::npos) << said;
        EXPECT_STREQ(trs_hard_getfilename(2), "");
        EXPECT_EQ(status(), 0xFF) << "no unit is usable, so the controller is absent";
        // The guest carries on as if the unit existed: it selects sector 0, sends a write command
        // and 256 data bytes. With the controller absent none of this may reach the file.
        select_sector(2, 0, 0, 0);
        trs_hard_out(kStatus, 0x30);
        write_sector_data(pattern(1));
        EXPECT_EQ(read_file(path), c.contents);
    }
}

TEST_F(HardDisk, MissingFilesAndFoldersAreNotImages)
{
    // These names fail in different ways: one path does not exist, one is a folder and one is a
    // device that can be opened but is no regular image. Only the resulting empty unit is checked,
    // since the wording of the message may differ between them.
    const std::string names[] = {dir.path + "/none.hdv", dir.path, "/dev/zero", ""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ::testing::internal::CaptureStdout();
        attach(1, name);
        ::testing::internal::GetCapturedStdout();
        EXPECT_STREQ(trs_hard_getfilename(1), "");
    }
}

TEST_F(HardDisk, OverlongNameIsRefusedWhole)
{
    // The name must be refused as a whole, because a path cut to fit could name some other file.
    const std::string name = dir.path + "/" + std::string(1100, 'n');
    ::testing::internal::CaptureStdout();
    attach(0, name);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("trs_hard: image name too long"), std::string::npos);
    EXPECT_STREQ(trs_hard_getfilename(0), "");
}

// Where a read lands in the file: 32 sectors a track, the tracks of a
// cylinder together, all after the 256-byte header.
struct OffsetCase {
    int sec_byte;
    int cyl;
    int head;
    int sec;
    off_t offset;
};

// Reads and then overwrites one sector per case, so both directions have to agree on the same file
// offset.
TEST_F(HardDisk, SectorsLieWhereTheOffsetRuleSays)
{
    // The first row worked through: 4 heads, cylinder 1, head 2, sector 5 gives 32 * (2 + 4 * 1) +
    // 5 + 1 = 198 blocks, and 198 * 256 = 50688. The first three offsets are literals, which keeps
    // the rule from being checked only against the helper that computes it.
    const OffsetCase cases[] = {
        {128, 1, 2, 5, 50688},                          // 4 heads
        {128, 0, 0, 0, 256},
        {128, 0, 0, 32, 256},                           // sector 32 is sector 0
        {64, 3, 1, 31, sector_offset(2, 3, 1, 31)},     // 2 heads
        {0, 2, 7, 0, sector_offset(8, 2, 7, 0)},        // 8 heads
        {128, 300, 3, 17, sector_offset(4, 300, 3, 17)},  // beyond the header's 202 cylinders
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "cyl " << c.cyl << " hd " << c.head << " sec " << c.sec);
        power_up_controller();
        Geometry g;
        g.sec_byte = c.sec_byte;
        // The quotient counts the header as one block, so the target's own index is one less:
        // 50688 / 256 = 198 means the sector filled with pattern(197). The image gets one sector
        // more than that, so the target is not the last one in the file.
        const int sectors = static_cast<int>(c.offset / kSector);
        const std::string path = image("o.hdv", g, sectors + 1);
        attach(0, path);
        enable_controller();
        select_sector(0, c.head, c.cyl, c.sec);
        trs_hard_out(kStatus, 0x20);
        EXPECT_EQ(status(), 0x58);
        EXPECT_EQ(read_sector_data(), pattern(sectors - 1));
        // Once 256 bytes have been read, further reads repeat the last byte instead of running on
        // into the next sector.
        EXPECT_EQ(read_sector_data(), Bytes(kSector, pattern(sectors - 1)[255])) << "the count ends the transfer";
        EXPECT_EQ(status(), 0x58);

        select_sector(0, c.head, c.cyl, c.sec);
        trs_hard_out(kStatus, 0x30);
        // Patterns repeat every 256 tags, so the new tag must differ from the old one modulo 256.
        // 1000 leaves 232, which none of the sectors read here shares, so a write that did nothing
        // would show.
        write_sector_data(pattern(1000));
        // The file is read through its own descriptor while the unit is still attached, so the
        // last data byte alone must have pushed the sector out.
        EXPECT_EQ(file_bytes(path, c.offset, kSector), pattern(1000)) << "written and flushed";
    }
}

TEST_F(HardDisk, ReadsPastTheEndOfTheFileGiveFF)
{
    const std::string path = image("end.hdv", {}, 0);
    // Only 100 bytes of sector 0 exist. The read must deliver those and fill the other 156 with
    // 0xFF.
    const std::string half = read_file(path) + std::string(100, '\x12');
    ASSERT_TRUE(write_file(path, half));
    attach(0, path);
    enable_controller();
    select_sector(0, 0, 0, 0);
    trs_hard_out(kStatus, 0x20);
    Bytes expected(kSector, 0xFF);
    std::fill(expected.begin(), expected.begin() + 100, 0x12);
    EXPECT_EQ(read_sector_data(), expected);
    // This sector lies wholly beyond the end of the file, yet within the geometry, so it reads as
    // 0xFF and is not an error.
    select_sector(0, 3, 150, 20);
    trs_hard_out(kStatus, 0x20);
    EXPECT_EQ(read_sector_data(), Bytes(kSector, 0xFF));
    EXPECT_EQ(read_file(path), half) << "reading does not grow the file";
}

TEST_F(HardDisk, SectorsBeyondFourGigabytesAreReachedExactly)
{
    Geometry g;
    g.sec_byte = 0;  // 8 heads
    const std::string path = image("big.hdv", g);
    attach(0, path);
    enable_controller();
    // The highest cylinder the two 8-bit registers can hold, with the last head and sector: 32 *
    // (7 + 8 * 65535) + 31 + 1 is 2^24 blocks, and times 256 that is exactly 2^32. An offset kept
    // in 32 bits would wrap to 0 and land on the header.
    select_sector(0, 7, 65535, 31);
    trs_hard_out(kStatus, 0x30);
    write_sector_data(pattern(5));
    const off_t offset = sector_offset(8, 65535, 7, 31);
    EXPECT_EQ(offset, off_t{1} << 32);
    EXPECT_EQ(file_bytes(path, offset, kSector), pattern(5));
    select_sector(0, 7, 65535, 31);
    trs_hard_out(kStatus, 0x20);
    EXPECT_EQ(read_sector_data(), pattern(5));
}

TEST_F(HardDisk, FirstSectorCarriesTheDirectoryCylinderIntoTheHeader)
{
    const std::string path = image("dir.hdv", {}, 2);
    const Bytes before = file_bytes(path, 0, 256);
    attach(0, path);
    enable_controller();
    Bytes data = pattern(9);
    // Byte 2 of cylinder 0, head 0, sector 0 is the one copied to header byte 31, on top of being
    // stored in the sector itself.
    data[2] = 0x11;
    select_sector(0, 0, 0, 0);
    trs_hard_out(kStatus, 0x30);
    write_sector_data(data);
    Bytes header = file_bytes(path, 0, 256);
    EXPECT_EQ(header[31], 0x11);
    EXPECT_EQ(header[3], before[3]) << "the checksum is left as it was";
    // Putting the old value back lets one comparison show that no other header byte changed.
    header[31] = before[31];
    EXPECT_EQ(header, before);
    EXPECT_EQ(file_bytes(path, 256, 256), data);
    EXPECT_EQ(file_bytes(path, 512, 256), pattern(1));

    // Other sectors leave the header alone.
    data[2] = 0x22;
    // The values pack head * 32 + sector: 1 is head 0, sector 1, and 64 is head 2, sector 0. The
    // second proves that a sector number of 0 on another head is not taken for the first sector.
    for (int head_sector : {1, 2 * 32}) {
        select_sector(0, head_sector / 32, 0, head_sector % 32);
        trs_hard_out(kStatus, 0x30);
        write_sector_data(data);
    }
    // Still the value from the first write; 0x22 here would mean that one of the other sectors had
    // reached the header.
    EXPECT_EQ(file_bytes(path, 31, 1), Bytes{0x11});
}

struct RefusalCase {
    int command;
    const char* message;
};

TEST_F(HardDisk, MultiSectorCommandsAreRefusedAndTransferNothing)
{
    const RefusalCase cases[] = {
        {0x24, "trs_hard: multi-sector read not supported (0x24)"},
        {0x2C, "trs_hard: multi-sector read not supported (0x2c)"},
        {0x34, "trs_hard: multi-sector write not supported (0x34)"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.command);
        power_up_controller();
        const std::string path = image("m.hdv", {}, 4);
        const std::string before = read_file(path);
        attach(0, path);
        enable_controller();
        select_sector(0, 0, 0, 1);
        // Leaves a known value in the data register. After the refused command 256 reads must all
        // return it, which shows that no sector byte was fetched.
        trs_hard_out(0xC8, 0x77);
        ::testing::internal::CaptureStdout();
        trs_hard_out(kStatus, c.command);
        EXPECT_NE(::testing::internal::GetCapturedStdout().find(c.message), std::string::npos);
        EXPECT_EQ(trs_hard_in(kError), 0x04);
        EXPECT_EQ(status(), 0x51);
        EXPECT_EQ(read_sector_data(), Bytes(kSector, 0x77));
        // Data sent after a refused write command must go nowhere, so the file is compared as a
        // whole.
        write_sector_data(pattern(3));
        EXPECT_EQ(read_file(path), before);
    }
}

// The summary port: bit 7 - n for a protected unit n, and bit 1 with any.
TEST_F(HardDisk, WriteProtectSummary)
{
    Geometry protect;
    protect.flag1 = 0x80;
    // One writable image for each unit: two units never write to one image.
    const std::vector<std::string> plain = {image("plain0.hdv"), image("plain1.hdv"), image("plain2.hdv"),
                                            image("plain3.hdv")};
    const std::string flagged = image("flagged.hdv", protect);
    const std::string read_only = image("ro.hdv");
    make_read_only(read_only);

    struct SummaryCase {
        std::vector<std::string> units;
        int summary;
    };
    // Unit n sets 0x80 >> n, and any protected unit adds 0x02. Units 0 and 3 protected give 0x80 +
    // 0x10 + 0x02 = 0x92. The flag in the header and a read-only file count alike. The last row
    // can share one flagged image among three units because a protected image is not written.
    const SummaryCase cases[] = {
        {{plain[0], plain[1], plain[2], plain[3]}, 0x00},
        {{plain[0], flagged, plain[2], plain[3]}, 0x42},
        {{plain[0], read_only, plain[2], plain[3]}, 0x42},
        {{flagged, plain[1], plain[2], read_only}, 0x92},
        {{read_only, flagged, flagged, flagged}, 0xF2},
    };
    for (const SummaryCase& c : cases) {
        power_up_controller();
        for (int unit = 0; unit < HARD_UNITS; unit++) attach(unit, c.units[unit]);
        enable_controller();
        EXPECT_EQ(trs_hard_in(kSummary), c.summary);
        EXPECT_EQ(status(), 0x50) << "every unit is usable";
        for (int unit = 0; unit < HARD_UNITS; unit++) {
            // The shift binds tighter than the mask, so unit 1 tests bit 0x40. Bit 1 of the
            // summary is not looked at here.
            EXPECT_EQ(trs_hard_getwriteprotect(unit), (c.summary & 0x80 >> unit) ? 1 : 0) << unit;
        }
    }

    // A unit without an image fails to open, which the guest sees.
    power_up_controller();
    attach(1, flagged);
    enable_controller();
    // Status has to be read before the summary port, because reading the summary tries the empty
    // units too and changes the status to 0x51 and the error to 0x10.
    EXPECT_EQ(status(), 0x50);
    EXPECT_EQ(trs_hard_in(kSummary), 0x42);
    EXPECT_EQ(status(), 0x51);
    EXPECT_EQ(trs_hard_in(kError), 0x10);
}

// Neither the sector data nor the header's directory cylinder reach a
// protected image.
TEST_F(HardDisk, ProtectedImagesAreNeverWritten)
{
    Geometry protect;
    protect.flag1 = 0x80;
    const std::string flagged = image("flagged.hdv", protect, 3);
    const std::string read_only = image("ro.hdv", {}, 3);
    make_read_only(read_only);
    for (const std::string& path : {flagged, read_only}) {
        SCOPED_TRACE(path);
        power_up_controller();
        const std::string before = read_file(path);
        attach(0, path);
        enable_controller();
        // Sector 0 is the critical choice: on a writable image its byte 2, here 0x11, would also
        // change the header.
        select_sector(0, 0, 0, 0);
        trs_hard_out(kStatus, 0x30);
        EXPECT_EQ(status(), 0x51);
        EXPECT_EQ(trs_hard_in(kError), 0x04);
        write_sector_data(Bytes(kSector, 0x11));
        select_sector(0, 0, 0, 1);
        trs_hard_out(kStatus, 0x20);
        EXPECT_EQ(read_sector_data(), pattern(1)) << "reading still works";
        // The unit is removed before the comparison, so that bytes still held back for the file
        // would be written by then and show up.
        trs_hard_remove(0);
        EXPECT_EQ(read_file(path), before);
    }
}

TEST_F(HardDisk, PortsReadFFUntilTheControllerIsEnabled)
{
    const std::string path = image("p.hdv");
    attach(0, path);
    const int ports[] = {0xC0, 0xC1, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
    for (int port : ports) EXPECT_EQ(trs_hard_in(port), 0xFF) << std::hex << port;
    trs_hard_out(0xC1, 0x10);  // reset alone does not enable
    EXPECT_EQ(status(), 0xFF);
    // Bit 0x08 is what enables the controller. enable_controller sends it together with the reset
    // bit as 0x18.
    trs_hard_out(0xC1, 0x08);
    EXPECT_EQ(status(), 0x50);
    EXPECT_EQ(trs_hard_in(0xC1), 0x08);
    // These ports stay at 0xFF even when the controller is present: the gaps among its registers,
    // and the neighbours just below and above its range.
    for (int port : {0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xD0, 0xBF}) {
        EXPECT_EQ(trs_hard_in(port), 0xFF) << std::hex << port;
    }
}

// Units that are empty do not make the guest see an error after enabling.
TEST_F(HardDisk, EnablingWithOnlyAnUpperUnitShowsReady)
{
    attach(2, image("two.hdv"));
    enable_controller();
    EXPECT_EQ(status(), 0x50);
    EXPECT_EQ(trs_hard_in(kError), 0x00);
}

TEST_F(HardDisk, EnablingWithoutAUsableUnitKeepsTheControllerAbsent)
{
    // Units are looked for at the moment of the enabling write. With none usable it has no lasting
    // effect, so the guest must write it again after an image is attached.
    enable_controller();
    EXPECT_EQ(status(), 0xFF);
    attach(0, image("late.hdv"));
    EXPECT_EQ(status(), 0xFF) << "attaching alone does not enable";
    enable_controller();
    EXPECT_EQ(status(), 0x50);
}

struct RegisterCase {
    int port;
    int value;
    int reads_back;
};

TEST_F(HardDisk, TaskFileRegistersReadBack)
{
    attach(0, image("r.hdv"));
    enable_controller();
    // The unit and head register drops bit 7, so 0x9D reads back as 0x1D, which is unit 3, head 5.
    // The other values come back as written.
    const RegisterCase cases[] = {
        {0xCA, 0x20, 0x20}, {0xCB, 0x1F, 0x1F}, {0xCC, 0x34, 0x34}, {0xCD, 0x02, 0x02},
        {0xCE, 0x1D, 0x1D}, {0xCE, 0x9D, 0x1D}, {0xC1, 0x0C, 0x0C}, {0xC8, 0x5A, 0x5A},
    };
    for (const RegisterCase& c : cases) {
        trs_hard_out(c.port, c.value);
        EXPECT_EQ(trs_hard_in(c.port), c.reads_back) << std::hex << c.port;
    }
    // Writes to these ports must be ignored. The checks that follow show that the error register
    // stays 0 and the cylinder registers keep their earlier values.
    for (int port : {0xC0, 0xC2, 0xC7, 0xC9}) trs_hard_out(port, 0x99);
    EXPECT_EQ(trs_hard_in(kError), 0x00) << "the error register is not written by the guest";
    EXPECT_EQ(trs_hard_in(0xCC) | trs_hard_in(0xCD) << 8, 0x0234);
}

TEST_F(HardDisk, SizeBitsAreReported)
{
    attach(0, image("s.hdv"));
    enable_controller();
    ::testing::internal::CaptureStdout();
    // 0x2A is bit 0x20 on top of unit 1, head 2. The message shows the value as written, while the
    // register reads back without that bit.
    trs_hard_out(0xCE, 0x20 | 0x0A);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("trs_hard: size bits set to nonzero value (0x2a)"), std::string::npos) << said;
    EXPECT_EQ(trs_hard_in(0xCE), 0x0A);
    EXPECT_EQ(status(), 0x50);
}

// Commands other than read and write: what each leaves and says.
struct CommandCase {
    const char* name;
    int command;
    int seccnt;
    int secnum;
    int head;
    int status;
    int cyl;  // the cylinder register afterwards
    const char* message;  // "" for none
};

TEST_F(HardDisk, CommandsSetStatusAndReport)
{
    // The cylinder register is loaded with 7 before each command, and only restore brings it to 0.
    // Format takes the sectors per track from the count register and a size code from the sector
    // register; a mismatch is reported but still ends with 0x50.
    const CommandCase cases[] = {
        {"restore", 0x10, 1, 0, 0, 0x50, 0, ""},
        {"restore with rate", 0x1F, 1, 0, 0, 0x50, 0, ""},
        {"verify", 0x40, 1, 3, 1, 0x50, 7, ""},
        {"verify past the heads", 0x40, 1, 3, 4, 0x51, 7, "trs_hard: requested cyl 7 hd 4 sec 3; max cyl 202 hd 4 sec 32"},
        {"seek", 0x70, 1, 0, 3, 0x50, 7, ""},
        {"seek past the sectors", 0x70, 1, 33, 0, 0x51, 7, "trs_hard: requested cyl 7 hd 0 sec 33; max cyl 202 hd 4 sec 32"},
        {"format", 0x50, 32, 15, 0, 0x50, 7, ""},
        {"format 17 sectors", 0x50, 17, 15, 0, 0x50, 7, "trs_hard: can only do 32 sectors/track, not 17"},
        {"format 512 bytes", 0x50, 32, 3, 0, 0x50, 7, "trs_hard: can only do 256 bytes/sectors (code 15), not code 3"},
        {"initialise", 0x60, 1, 0, 0, 0x50, 7, "trs_hard: init command (0x60) not implemented"},
        {"unknown 0x00", 0x00, 1, 0, 0, 0x51, 7, "trs_hard: unknown command 0x00"},
        {"unknown 0x8F", 0x8F, 1, 0, 0, 0x51, 7, "trs_hard: unknown command 0x8f"},
        {"unknown 0xF0", 0xF0, 1, 0, 0, 0x51, 7, "trs_hard: unknown command 0xf0"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        power_up_controller();
        const std::string path = image("c.hdv", {}, 8);
        const std::string before = read_file(path);
        attach(0, path);
        enable_controller();
        trs_hard_out(0xCE, c.head);
        trs_hard_out(0xCC, 7);
        trs_hard_out(0xCA, c.seccnt);
        trs_hard_out(0xCB, c.secnum);
        // The row's name switches this setup on, so a new row for an unknown command needs a name
        // with the same beginning. The value 9 is unit 1, head 1, and unit 1 is empty, so the
        // second verify fails and leaves the 0x51 the rows expect. It runs before the capture,
        // which keeps its output out of the check.
        if (std::string(c.name).rfind("unknown", 0) == 0) {
            trs_hard_out(0xCF, 0x40);  // a failed verify: an unknown command leaves its status
            trs_hard_out(0xCE, 9);
            trs_hard_out(0xCF, 0x40);
        }
        ::testing::internal::CaptureStdout();
        trs_hard_out(0xCF, c.command);
        const std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(trs_hard_in(0xCC), c.cyl);
        if (c.message[0]) {
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        EXPECT_EQ(read_file(path), before) << "nothing but a write sector writes";
    }
}

TEST_F(HardDisk, ResetClearsTheRegistersAndKeepsOpenUnits)
{
    const std::string path = image("reset.hdv", {}, 100);
    attach(1, path);
    enable_controller();
    // Selects unit 1, head 3. With the writes after it, the five registers are nonzero, so a reset
    // that misses one of them is noticed.
    trs_hard_out(0xCE, 0x0B);
    trs_hard_out(0xCC, 0x12);
    trs_hard_out(0xCD, 0x01);
    trs_hard_out(0xCA, 5);
    trs_hard_out(0xCB, 6);
    trs_hard_out(0xC1, 0x18);
    EXPECT_EQ(trs_hard_in(0xC1), 0x18);
    for (int port : {0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE}) {
        EXPECT_EQ(trs_hard_in(port), 0) << std::hex << port;
    }
    EXPECT_EQ(status(), 0x00) << "still present, and no probe once present";
    // Works without attaching again, since the reset keeps the open image. Head 3, sector 2 is
    // index 3 * 32 + 2 = 98, which the 100-sector image just covers.
    select_sector(1, 3, 0, 2);
    trs_hard_out(kStatus, 0x20);
    EXPECT_EQ(status(), 0x58);
    EXPECT_EQ(read_sector_data(), pattern(98)) << "cylinder 0, head 3, sector 2 of 4 heads";
}

TEST_F(HardDisk, SelectingAnotherUnitEndsTheTransfer)
{
    const std::string zero = image("zero.hdv", {}, 4);
    const std::string one = image("one.hdv", {}, 4);
    const std::string one_before = read_file(one);
    attach(0, zero);
    attach(1, one);
    enable_controller();
    select_sector(0, 0, 0, 1);
    trs_hard_out(kStatus, 0x30);
    write_sector_data(Bytes(10, 0x33));
    // Switches to unit 1 after 10 of the 256 bytes, without a new command. The 0x44 bytes that
    // follow belong to no transfer and must not reach either image.
    trs_hard_out(0xCE, 1 << 3);
    write_sector_data(Bytes(kSector, 0x44));
    trs_hard_remove(0);
    trs_hard_remove(1);
    EXPECT_EQ(read_file(one), one_before);
    // The 10 bytes sent before the switch are kept and the other 246 stay as they were: a transfer
    // cut short neither undoes its bytes nor pads the sector.
    Bytes sector = pattern(1);
    std::fill(sector.begin(), sector.begin() + 10, 0x33);
    EXPECT_EQ(file_bytes(zero, 512, kSector), sector);
}

TEST_F(HardDisk, FlushAndRemoveWriteOutAPartSector)
{
    const std::string path = image("part.hdv", {}, 4);
    attach(3, path);
    enable_controller();
    select_sector(3, 0, 0, 2);
    trs_hard_out(kStatus, 0x30);
    write_sector_data(Bytes(40, 0x66));
    trs_hard_flush();
    EXPECT_EQ(file_bytes(path, 3 * kSector, 40), Bytes(40, 0x66));
    // The flush does not end the transfer, so these bytes continue at position 40 of the same
    // sector. Sector 2 starts at 3 * 256 = 768 and they land at 808; this time removing the unit
    // writes them out.
    write_sector_data(Bytes(40, 0x67));
    trs_hard_remove(3);
    EXPECT_EQ(file_bytes(path, 3 * kSector + 40, 40), Bytes(40, 0x67));
    const Bytes old = pattern(2);
    EXPECT_EQ(file_bytes(path, 3 * kSector + 80, 10), Bytes(old.begin() + 80, old.begin() + 90));
}

TEST_F(HardDisk, AttachingAgainReplacesTheImage)
{
    const std::string first = image("first.hdv", {}, 2);
    Geometry two_heads;
    two_heads.sec_byte = 64;
    const std::string second = image("second.hdv", two_heads, 0);
    attach(0, first);
    enable_controller();
    attach(0, second);
    EXPECT_EQ(std::string(trs_hard_getfilename(0)), second);
    // No second enable is needed, as the controller is already present. The new image has no
    // sectors and so reads as 0xFF, where data from the first image would mean that its file was
    // still in use.
    select_sector(0, 0, 0, 0);
    trs_hard_out(kStatus, 0x20);
    EXPECT_EQ(read_sector_data(), Bytes(kSector, 0xFF));
    // Head 2 is valid for the first image with its 4 heads but not for the second, so the refusal
    // shows that the geometry was replaced along with the file.
    select_sector(0, 2, 0, 0);
    ::testing::internal::CaptureStdout();
    trs_hard_out(kStatus, 0x20);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status(), 0x51) << "the second image has 2 heads";
}

// The hooks are installed as plain function pointers with no context argument, so the log has to
// be static. Tests must clear it before use.
struct HookLog {
    static std::vector<std::string> calls;
    static void attached(int drive, char* filename)
    {
        calls.push_back("attach " + std::to_string(drive) + " " + filename);
    }
    static void removed(int drive) { calls.push_back("remove " + std::to_string(drive)); }
};
std::vector<std::string> HookLog::calls;

TEST_F(HardDisk, AttachAndRemoveReachTheInstalledHooks)
{
    const std::string good = image("good.hdv");
    const std::string bad = dir.write("bad.hdv", "not an image");
    HookLog::calls.clear();
    trs_hard_set_attach_hooks(HookLog::attached, HookLog::removed);
    attach(2, good);
    trs_hard_remove(2);
    ::testing::internal::CaptureStdout();
    // A refused image is reported to the remove hook only, which gives "remove 1" with no attach
    // before it.
    attach(1, bad);
    ::testing::internal::GetCapturedStdout();
    trs_hard_set_attach_hooks(nullptr, nullptr);
    // With the hooks taken out again, unit 3 comes and goes without adding to the log.
    attach(3, good);
    trs_hard_remove(3);
    const std::vector<std::string> expected = {"attach 2 " + good, "remove 2", "remove 1"};
    EXPECT_EQ(HookLog::calls, expected);
}

TEST_F(HardDisk, OutOfRangeUnitsAreIgnored)
{
    const std::string path = image("range.hdv");
    // Units run from 0 to 3, so -1 and 4 are the nearest values outside. The name query must
    // return an empty string for them, not a null pointer.
    for (int unit : {-1, 4, 100}) {
        attach(unit, path);
        trs_hard_remove(unit);
        EXPECT_STREQ(trs_hard_getfilename(unit), "");
        EXPECT_EQ(trs_hard_getwriteprotect(unit), 0);
    }
}

TEST_F(HardDisk, DataAccessLightsTheUnitsIndicator)
{
    // The last argument of 0 keeps a driver already set in the environment; otherwise the dummy
    // driver lets the test run without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    trs_show_led = 1;
    timer_hz = 30;
    trs_screen_init();
    screen_init();
    ASSERT_NE(screen, nullptr);
    const int y = OrigHeight - led_width / 2;
    // Reads one pixel inside the unit's indicator at the bottom right of the window and compares
    // it with red. Units are 24 * scale_x apart, so unit 2 is sampled 40 * scale_x left of the
    // border. The surface is locked while its pixels are read, and only the bytes of one pixel are
    // copied because the depth may be less than 32 bits.
    auto lit = [y](int unit) {
        const int x = OrigWidth - border_width - 88 * scale_x + 24 * scale_x * unit;
        SDL_LockSurface(screen);
        Uint32 pixel = 0;
        memcpy(&pixel, static_cast<Uint8*>(screen->pixels) + y * screen->pitch + x * screen->format->BytesPerPixel,
               screen->format->BytesPerPixel);
        SDL_UnlockSurface(screen);
        return pixel == SDL_MapRGB(screen->format, 0xFF, 0, 0);
    };
    attach(2, image("led.hdv"));
    enable_controller();
    trs_hard_out(0xCE, 2 << 3);
    EXPECT_FALSE(lit(2));
    // One read of the data port lights the indicator, with no command active; selecting the unit
    // just before did not.
    trs_hard_in(0xC8);
    EXPECT_TRUE(lit(2));
    EXPECT_FALSE(lit(1));
    // The indicator goes out after half a second's worth of timer ticks: 30 / 2 = 15 calls.
    for (int tick = 0; tick < timer_hz / 2; tick++) trs_hard_led(0, 0);
    EXPECT_FALSE(lit(2));
    trs_hard_out(0xCE, 1 << 3);
    trs_hard_out(0xC8, 0);
    EXPECT_TRUE(lit(1));
    // Closes the window while the indicator of unit 1 is still lit, so the check on the new window
    // catches a lit state carried over.
    trs_sdl_cleanup();

    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    trs_screen_init();
    screen_init();
    EXPECT_FALSE(lit(1)) << "a new window starts with its indicators dark";
    trs_sdl_cleanup();
}

TEST_F(HardDisk, ConfigurationAttachesAndWritesUnits)
{
    const std::string path = image("conf.hdv");
    // The missing image on unit 0 must not make the whole load fail: unit 2 is still attached and
    // the result is still 1.
    const std::string config = dir.write("k.t8c", "hard2=" + path + "\nhard0=" + dir.path + "/none.hdv\n");
    ASSERT_EQ(trs_load_config_file(config.c_str()), 1);
    EXPECT_EQ(std::string(trs_hard_getfilename(2)), path);
    EXPECT_STREQ(trs_hard_getfilename(0), "");
    const std::string written = dir.path + "/w.t8c";
    ASSERT_EQ(trs_write_config_file(written.c_str()), 0);
    const std::string text = read_file(written);
    // The line breaks on both sides make this match a whole line, so a longer key or a path with
    // something after it would not pass.
    EXPECT_NE(text.find("\nhard2=" + path + "\n"), std::string::npos);
    EXPECT_EQ(text.find("hard0="), std::string::npos);
    // Going back to the defaults also detaches the images, so the configured unit ends up empty.
    trs_set_to_defaults();
    EXPECT_STREQ(trs_hard_getfilename(2), "");
}

}  // namespace
