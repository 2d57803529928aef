// Blank images byte for byte, the hard-disk creator's checks and messages,
// and write protection of each format as the file's mode, the image's flag
// and the guest see it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "storage/disk_images.h"
#include "storage/trs_hard.h"
#include "storage/trs_mkdisk.h"

namespace {

using namespace disktest;

// A side count or density of -1 asks for the creator's default. An empty header doubles as the
// mark of refusal, so a row with valid values has to carry a full header.
struct DmkBlankCase {
    const char* name;
    int sides;
    int density;
    int eight;
    int ignden;
    Bytes header;  // the whole file; empty when the values are refused
};

// The second argument of dmk_blank is the option byte: 0x10 for one side, 0x40 for single density,
// 0x80 for ignored density. OneSideSingle5 thus expects 0x10 + 0x40 = 0x50 and
// OneSideDouble5IgnoreDensity 0x10 + 0x80 = 0x90, where ignden 7 shows that a nonzero value other
// than 1 also sets the bit. The defaults give 0x00, which is two sides in double density.
const DmkBlankCase kDmkBlankCases[] = {
    {"OneSideSingle5", 1, 1, 0, 0, dmk_blank(0x0CC0, 0x50)},
    {"Defaults", -1, -1, 0, 0, dmk_blank(0x1900, 0x00)},
    {"TwoSidesDouble8IgnoreDensity", 2, 2, 1, 1, dmk_blank(0x2940, 0x80)},
    {"TwoSidesSingle8", 2, 1, 1, 0, dmk_blank(0x14E0, 0x40)},
    {"OneSideDouble5IgnoreDensity", 1, 2, 0, 7, dmk_blank(0x1900, 0x90)},
    {"ThreeSides", 3, 2, 0, 0, {}},
    {"NoSides", 0, 2, 0, 0, {}},
    {"DensityZero", 2, 0, 0, 0, {}},
    {"DensityThree", 2, 3, 0, 0, {}},
};

class BlankImages : public ::testing::Test {
protected:
    // Gives a path inside the temporary folder without making the file, so a test can still check
    // that a creator left nothing there.
    std::string name(const std::string& leaf) { return dir_.file(leaf); }
    TempDir dir_;
};

TEST_F(BlankImages, Jv1IsAnEmptyFileAndJv3ABlockOfFreeEntries)
{
    // The old content makes truncation visible: a creator that opened the file without emptying it
    // would leave some of the 5000 bytes behind.
    std::string jv1 = dir_.write("old.dsk", Bytes(5000, 0x42));
    EXPECT_EQ(trs_create_blank_jv1(jv1.data()), 0);
    EXPECT_EQ(read_bytes(jv1), Bytes{}) << "an existing file is replaced";
    std::string jv3 = name("new.jv3");
    EXPECT_EQ(trs_create_blank_jv3(jv3.data()), 0);
    EXPECT_EQ(read_bytes(jv3), Bytes(JV3_BLOCKBYTES, 0xFF));
}

TEST_F(BlankImages, DmkHeaderForEachDriveAndDensity)
{
    for (const DmkBlankCase& c : kDmkBlankCases) {
        SCOPED_TRACE(c.name);
        std::string file = name(std::string(c.name) + ".dmk");
        const int result = trs_create_blank_dmk(file.data(), c.sides, c.density, c.eight, c.ignden);
        if (c.header.empty()) {
            EXPECT_EQ(result, -1);
            EXPECT_NE(access(file.c_str(), F_OK), 0) << "no file for refused values";
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(read_bytes(file), c.header);
        }
    }
}

// Geometry values of -1 are accepted elsewhere, so the missing folder is the one thing that can
// fail here. The hard-disk creator answers 1 for this, which keeps it apart from the -1 it gives
// for refused geometry.
TEST_F(BlankImages, CreatorsReportAFileThatCannotBeMade)
{
    std::string missing = name("no/such/folder/image");
    EXPECT_EQ(trs_create_blank_jv1(missing.data()), -1);
    EXPECT_EQ(trs_create_blank_jv3(missing.data()), -1);
    EXPECT_EQ(trs_create_blank_dmk(missing.data(), -1, -1, 0, 0), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(trs_create_blank_hard(missing.data(), -1, -1, -1, -1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The header a blank hard-disk image must have, built from the layout
// rather than from the creator's code.
Bytes hard_header(const std::string& fname, int cyl, int sec, int gran, int dir, const struct tm& when)
{
    // Bytes not set below must be zero in the image too, since the result is compared as a whole.
    Bytes h(256, 0);
    h[0] = 0x56;
    h[1] = 0xCB;
    h[2] = 0x10;
    h[4] = 1;
    h[5] = 4;
    h[10] = 0x42;
    // The tm month counts from 0 and the year from 1900, so January 2000 is stored as 1 and 100.
    h[12] = static_cast<Uchar>(when.tm_mon + 1);
    h[13] = static_cast<Uchar>(when.tm_mday);
    h[14] = static_cast<Uchar>(when.tm_year);
    h[28] = static_cast<Uchar>(cyl);
    h[29] = static_cast<Uchar>(sec);
    h[30] = static_cast<Uchar>(gran);
    h[31] = static_cast<Uchar>(dir);
    memcpy(&h[32], "vornhard", 8);
    // At most 191 characters fit: they fill bytes 64 to 254, and byte 255 stays zero to end the
    // string.
    const std::string stored = fname.substr(0, 191);
    memcpy(&h[64], stored.data(), stored.size());
    // Byte 3 is still zero while it is summed, so it must be filled in last, after the date and
    // geometry. With geometry 3, 4, 1, 2 and a date of 1, 1, 100 the sum is 488, or 0x1E8; its low
    // byte 0xE8 xor 0x4C gives 0xA4. The label and file name lie past byte 31 and do not count.
    int sum = 0;
    for (int i = 0; i < 32; i++) {
        sum += h[static_cast<size_t>(i)];
    }
    h[3] = static_cast<Uchar>((sum & 0xFF) ^ 0x4C);
    return h;
}

// Returned by value through localtime_r, so two readings can be held side by side; localtime would
// hand out one shared buffer.
struct tm local_now()
{
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local;
}

// The stored values are compared only when result is 0. They are the header bytes, which can
// differ from the arguments: 256 cylinders are stored as 0.
struct HardBlankCase {
    const char* name;
    int cyl, sec, gran, dir;
    int result;
    const char* printed;
    int stored_cyl, stored_sec, stored_gran, stored_dir;
};

// Rows sit on both sides of each limit. A warning does not stop the checks, but the first error
// does: TooFewCylinders also has too few sectors, yet one message is printed. Granule rows fail in
// different ways: 40 / 3 leaves a remainder, 64 / 1 exceeds the 32 sectors per granule that 64 / 2
// may have, and 72 / 9 divides evenly but has too many granules. The directory must lie from 1 to
// cyl - 1, so 255 passes with 256 cylinders and 10 fails with 10.
const HardBlankCase kHardBlankCases[] = {
    {"Defaults", -1, -1, -1, -1, 0, "", 202, 0, 8, 1},
    {"Warned", 204, 32, 4, 1, 0, " warning: cyl > 203 is incompatible with VORNHARD/DCT\n", 204, 32, 4, 1},
    {"AllCylinders", 256, 64, 2, 255, 0, " warning: cyl > 203 is incompatible with VORNHARD/DCT\n", 0, 64, 2, 255},
    {"Smallest", 3, 4, 1, 2, 0, "", 3, 4, 1, 2},
    {"TooFewCylinders", 2, 3, 8, 1, -1, " error: cyl < 3\n", 0, 0, 0, 0},
    {"TooManyCylinders", 257, 32, 8, 1, -1, " error: cyl > 256\n", 0, 0, 0, 0},
    {"TooFewSectors", 10, 3, 1, 1, -1, " error: sec < 4\n", 0, 0, 0, 0},
    {"TooManySectors", 250, 257, 8, 1, -1,
     " warning: cyl > 203 is incompatible with VORNHARD/DCT\n error: sec > 256\n", 0, 0, 0, 0},
    {"GranulesDoNotDivide", 10, 40, 3, 1, -1, "", 0, 0, 0, 0},
    {"GranulesTooBig", 10, 64, 1, 1, -1, "", 0, 0, 0, 0},
    {"NoGranules", 10, 32, 0, 1, -1, "", 0, 0, 0, 0},
    {"NineGranules", 10, 72, 9, 1, -1, "", 0, 0, 0, 0},
    {"MoreGranulesThanSectors", 10, 4, 8, 1, -1, "", 0, 0, 0, 0},
    {"DirectoryZero", 10, 32, 4, 0, -1, "", 0, 0, 0, 0},
    {"DirectoryPastTheEnd", 10, 32, 4, 10, -1, "", 0, 0, 0, 0},
};

TEST_F(BlankImages, HardDiskHeaderAndItsChecks)
{
    for (const HardBlankCase& c : kHardBlankCases) {
        SCOPED_TRACE(c.name);
        std::string file = name(std::string(c.name) + ".hdv");
        testing::internal::CaptureStdout();
        // The creator stamps the current date, and midnight may pass during the call. Reading the
        // date on both sides and accepting either header keeps the test from failing then.
        const struct tm before = local_now();
        const int result = trs_create_blank_hard(file.data(), c.cyl, c.sec, c.gran, c.dir);
        const struct tm after = local_now();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(result, c.result);
        if (c.result != 0) {
            EXPECT_NE(access(file.c_str(), F_OK), 0);
            continue;
        }
        const Bytes made = read_bytes(file);
        EXPECT_TRUE(made == hard_header(file, c.stored_cyl, c.stored_sec, c.stored_gran, c.stored_dir, before) ||
                    made == hard_header(file, c.stored_cyl, c.stored_sec, c.stored_gran, c.stored_dir, after));
    }
}

TEST_F(BlankImages, LongHardDiskNameStaysInsideTheHeader)
{
    // The leaf alone has 204 characters, so the stored path is cut at 191 whatever the folder is
    // called.
    std::string file = name(std::string(200, 'n') + ".hdv");
    ASSERT_EQ(trs_create_blank_hard(file.data(), -1, -1, -1, -1), 0);
    const Bytes made = read_bytes(file);
    ASSERT_EQ(made.size(), 256u);
    EXPECT_EQ(std::string(made.begin() + 64, made.begin() + 255), file.substr(0, 191));
    EXPECT_EQ(made[255], 0);
}

// ---- Write protection ----

// The protectors run as an ordinary user who owns the image, so that file
// permissions count even when the tests run as root.
class Protection : public ::testing::Test {
protected:
    // The mask is process-wide, so the old one is kept for TearDown. A fixed 022 makes the
    // expected mode after unprotecting predictable: 0666 without 022 is 0644. The folder is opened
    // to everyone because the image may belong to another user than the one running the tests.
    void SetUp() override
    {
        reset_controller(MODEL_III);
        mask_ = umask(022);
        ASSERT_EQ(chmod(dir_.file("").c_str(), 0777), 0);
    }
    // Runs after a failed assertion as well, and before dir_ is destroyed, so the drives let go of
    // their images while the folder still exists.
    void TearDown() override
    {
        trs_disk_close_all();
        trs_hard_remove(0);
        umask(mask_);
    }

    std::string image(const std::string& leaf, const Bytes& bytes, mode_t mode = 0644)
    {
        const std::string file = dir_.write(leaf, bytes);
        // An explicit chmod is not filtered by the umask, so a mode such as 0664 survives; at
        // creation the mask 022 would cut it to 0644.
        EXPECT_EQ(chmod(file.c_str(), mode), 0);
        if (geteuid() == 0) {
            EXPECT_EQ(chown(file.c_str(), 65534, 65534), 0);
        }
        return file;
    }

    // A write the guest makes: refused at once when the disk is protected.
    static Uchar guest_write_status()
    {
        trs_disk_select_write(0x81);
        state.sector = 1;
        trs_disk_command_write(0xA0);
        // Taken before the second command is issued, so the result answers the write itself. No
        // sector data is handed over, which leaves the image unchanged.
        const Uchar status = state.status;
        trs_disk_command_write(0xD0);
        return status;
    }

    TempDir dir_;
    mode_t mask_ = 022;
};

// The formats use opposite flag values: a protected JV3 image holds 0x00 at its flag byte, a
// protected DMK image 0xFF. JV1 has no such byte and relies on the file mode.
struct ProtectCase {
    const char* name;
    Bytes image;
    long flag_at;  // -1: no flag
    int protected_flag;
    int writable_flag;
};

std::vector<ProtectCase> protect_cases()
{
    // The track length here must equal the one given to dmk_header.
    DmkTrack track(0x1900, false);
    track.add({0, 0, 1, 1, true, pattern(256, 0, 0, 1, 0)});
    Bytes dmk = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    append(dmk, track.bytes());
    return {
        {"Jv1", make_jv1(3, 0), -1, 0, 0},
        {"Jv3", make_jv3({{0, 1, JV3_DENSITY, pattern(256, 0, 0, 1, 0)}}), JV3_WPBYTE, 0x00, 0xFF},
        {"Dmk", dmk, DMK_WRITEPROT, 0xFF, 0x00},
    };
}

TEST_F(Protection, FloppyProtectionReachesTheFileTheFlagAndTheGuest)
{
    for (const ProtectCase& c : protect_cases()) {
        SCOPED_TRACE(c.name);
        const std::string file = image(c.name, c.image);
        insert(0, file);
        trs_disk_init(0);
        // Other status bits may be set while the disk is writable, so just the protect bit is
        // tested. Once protected, the status must be that bit and nothing else.
        EXPECT_EQ(guest_write_status() & TRSDISK_WRITEPRT, 0);
        trs_protect_disk(0, 1);
        EXPECT_EQ(mode_of(file), 0444);
        EXPECT_STREQ(trs_disk_getfilename(0), file.c_str()) << "inserted again";
        EXPECT_EQ(trs_disk_getwriteprotect(0), 1);
        EXPECT_EQ(guest_write_status(), TRSDISK_WRITEPRT);
        Bytes after = read_bytes(file);
        // Must be tested before the cast, which would turn -1 into a huge index.
        if (c.flag_at >= 0) {
            EXPECT_EQ(after[static_cast<size_t>(c.flag_at)], c.protected_flag);
        }
        trs_protect_disk(0, 0);
        EXPECT_EQ(mode_of(file), 0644) << "the write permission the user's mask allows, no more";
        EXPECT_EQ(trs_disk_getwriteprotect(0), 0);
        EXPECT_EQ(guest_write_status() & TRSDISK_WRITEPRT, 0);
        after = read_bytes(file);
        EXPECT_EQ(after, c.image) << "the flag is back as it was";
        trs_disk_close_all();
    }
}

TEST_F(Protection, ReadOnlyImageStillTakesItsFlag)
{
    const Bytes jv3 = make_jv3({});
    // Mode 0444 alone makes the drive report protection, before the flag is touched. Protecting
    // must still get the flag into the file and end with the same mode.
    const std::string file = image("ro.jv3", jv3, 0444);
    insert(0, file);
    EXPECT_EQ(trs_disk_getwriteprotect(0), 1);
    trs_protect_disk(0, 1);
    EXPECT_EQ(read_bytes(file)[JV3_WPBYTE], 0x00);
    EXPECT_EQ(mode_of(file), 0444);
}

TEST_F(Protection, NothingHappensWithoutAnImage)
{
    trs_protect_disk(3, 1);
    EXPECT_STREQ(trs_disk_getfilename(3), "");
    const std::string file = image("gone.jv3", make_jv3({}));
    insert(2, file);
    // The drive still holds the name of a file that is gone, which is a different case from the
    // empty drives 3 and 1.
    ASSERT_EQ(unlink(file.c_str()), 0);
    trs_protect_disk(2, 1);
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "no file is made";
    EXPECT_STREQ(trs_disk_getfilename(2), file.c_str()) << "the drive is left as it was";
    trs_protect_hard(1, 1);
    EXPECT_STREQ(trs_hard_getfilename(1), "");
}

TEST_F(Protection, HardDiskProtectionTakesTheHeaderFlagAndTheOwnersPermission)
{
    std::string file = dir_.file("disk.hdv");
    ASSERT_EQ(trs_create_blank_hard(file.data(), -1, -1, -1, -1), 0);
    const Bytes blank = read_bytes(file);
    // Rewrites the same bytes to the same path to set mode and owner before the drive is attached.
    // The group's write bit, 0020, is there to show that protecting clears 0200 alone: 0664
    // becomes 0464.
    image("disk.hdv", blank, 0664);
    trs_hard_attach(0, file.data());
    ASSERT_STREQ(trs_hard_getfilename(0), file.c_str());
    EXPECT_EQ(trs_hard_getwriteprotect(0), 0);
    trs_protect_hard(0, 1);
    EXPECT_EQ(mode_of(file), 0464) << "only the owner's write permission goes";
    EXPECT_EQ(trs_hard_getwriteprotect(0), 1);
    Bytes after = read_bytes(file);
    EXPECT_EQ(after[7], 0x80);
    // Byte 7 lies in the range hard_header sums, so recomputing the checksum would have changed
    // byte 3.
    EXPECT_EQ(after[3], blank[3]) << "the checksum is left as it was";
    trs_protect_hard(0, 0);
    EXPECT_EQ(mode_of(file), 0664);
    EXPECT_EQ(trs_hard_getwriteprotect(0), 0);
    EXPECT_EQ(read_bytes(file), blank);
}

}  // namespace
