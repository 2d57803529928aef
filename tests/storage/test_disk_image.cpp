// The drives and their images: recognition from content, insert and
// remove, write protection, the JV3 sector table, the DMK track buffer,
// disk sets, and images that are damaged or not images at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "storage/disk_images.h"
#include "storage/trs_hard.h"

namespace {

using namespace disktest;

// These tests drive the disk emulation directly, without a Z-80 program: they build an image in
// memory, write it to a temporary file, insert it and then issue controller commands or call the
// image routines. A command usually schedules an event, so a test writes the command, calls
// fire_event() to let it proceed, and then moves the data bytes. Results are checked in the global
// drive and controller state and in the bytes of the host file. The fixtures for recognition,
// damaged images and disk sets build on this one, which closes the drives after each test.
class DiskImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_controller(MODEL_III);
        // Cleared by hand so that the controller answers although the tests insert their disks
        // after the reset.
        trs_disk_nocontroller = 0;
    }
    void TearDown() override { trs_disk_close_all(); }

    // Puts an image into drive 0 and selects the drive. The default 0x01 selects single density,
    // and callers pass 0x81 for double density. The file must be written before insert() opens it.
    // Returns the full path for later comparison.
    std::string use(const std::string& name, const Bytes& image, unsigned char select = 0x01)
    {
        const std::string file = dir_.write(name, image);
        insert(0, file);
        trs_disk_select_write(select);
        return file;
    }

    TempDir dir_;
};

// Takes the image by value, so the caller's copy stays as it was. A position past the end grows
// the image just far enough and fills the gap with 0xE5, which lets a bare DMK header reach the
// JV3 flag byte.
Bytes with_byte(Bytes image, size_t at, unsigned char value)
{
    if (image.size() <= at) {
        image.resize(at + 1, 0xE5);
    }
    image[at] = value;
    return image;
}

// An image with the type and write-protect state the drive must report for it.
struct RecognitionCase {
    const char* name;
    Bytes image;
    int emutype;
    int writeprot;
};

std::vector<RecognitionCase> recognition_cases()
{
    const Bytes dmk = dmk_header(40, 0x1900, 0);
    // Built to look like several formats at once. The 0xFF at the JV3 flag byte would make it a
    // JV3 image, but the leading 00 FE must win and give JV1.
    Bytes starts_00fe(9000, 0xE5);
    starts_00fe[0] = 0x00;
    starts_00fe[1] = 0xFE;
    starts_00fe[12] = 0x01;
    starts_00fe[JV3_WPBYTE] = 0xFF;
    // The two lengths sit at the edges of what counts as a DMK track: 16 is accepted, while 16385
    // sends recognition on to the later checks, where the JV3 flag byte decides between JV3 and
    // JV1.
    Bytes dmk16 = dmk_header(1, 16, 0);
    Bytes dmk16385 = dmk_header(1, 16385, 0);
    // The last case fills indexes 0 to JV3_WPBYTE - 1, so the file ends one byte before the flag.
    // Its 0xFF bytes must not be taken for a flag that is not there.
    return {
        {"EmptyFileIsJv1", {}, DISK_JV1, 0},
        {"OneByteIsJv1", {0x00}, DISK_JV1, 0},
        {"ShortZeroHeaderIsJv1", Bytes(12, 0x00), DISK_JV1, 0},
        {"Jv1BootSector", make_jv1(35, 0), DISK_JV1, 0},
        {"Starts00FEWithOtherBytesIsJv1", starts_00fe, DISK_JV1, 0},
        {"DmkHeader", dmk, DISK_DMK, 0},
        {"DmkProtectedByItsFlag", with_byte(dmk, 0, 0xFF), DISK_DMK, 1},
        {"DmkTrackLength16", dmk16, DISK_DMK, 0},
        {"DmkTrackLength16385IsNot", dmk16385, DISK_JV1, 0},
        {"DmkTrackLength16385WithJv3Byte", with_byte(dmk16385, JV3_WPBYTE, 0xFF), DISK_JV3, 0},
        {"Jv3Writable", make_jv3({}), DISK_JV3, 0},
        {"Jv3ProtectedByItsFlag", make_jv3({}, 0x00), DISK_JV3, 1},
        {"Jv3ByteOtherValueIsJv1", make_jv3({}, 0x5A), DISK_JV1, 0},
        {"ShortOfTheJv3ByteIsJv1", Bytes(JV3_WPBYTE, 0xFF), DISK_JV1, 0},
    };
}

// DiskImage already derives from ::testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class Recognition : public DiskImage, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(Recognition, FromContent)
{
    const RecognitionCase& c = GetParam();
    const std::string file = use("image.dsk", c.image);
    EXPECT_EQ(trs_disk_getdisktype(0), c.emutype);
    EXPECT_EQ(trs_disk_getwriteprotect(0), c.writeprot);
    EXPECT_EQ(std::string(trs_disk_getfilename(0)), file);
    // The image leaves the drive before its file is compared.
    trs_disk_remove(0);
    EXPECT_EQ(read_bytes(file), c.image) << "recognition never writes";
}

INSTANTIATE_TEST_SUITE_P(Images, Recognition, ::testing::ValuesIn(recognition_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiskImage, DmkRealDiskSpecifierIsRefused)
{
    Bytes specifier = dmk_header(40, 0x1900, 0);
    // Bytes 12 to 15 hold 0x12345678 with the low byte first, the mark that makes a DMK file stand
    // for a real disk.
    specifier[12] = 0x78;
    specifier[13] = 0x56;
    specifier[14] = 0x34;
    specifier[15] = 0x12;
    testing::internal::CaptureStdout();
    const std::string file = use("real.dmk", specifier);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Real disk specifier file from DMK emulator not supported"), std::string::npos) << out;
    EXPECT_EQ(trs_disk_getdisktype(0), DISK_NONE);
    EXPECT_EQ(disk[0].file, nullptr);
    // The refused image keeps its name in the drive although no file is open, unlike a name that
    // cannot be opened at all, which the next test covers.
    EXPECT_EQ(std::string(trs_disk_getfilename(0)), file);
}

TEST_F(DiskImage, NamesThatAreNoImageLeaveTheDriveEmpty)
{
    use("good", make_jv1(2, 0));
    ASSERT_NE(disk[0].file, nullptr);
    const std::string missing = dir_.file("missing.dsk");
    // The name has 5 + 1100 = 1105 characters, nearly all in one path component, and usual file
    // systems stop at 255 for a component.
    const std::string long_name = "/tmp/" + std::string(1100, 'x');
    for (const std::string& name : {missing, dir_.file(""), long_name}) {
        SCOPED_TRACE(name.substr(0, 40));
        // A good disk goes in on each turn, so an empty drive afterwards shows that the failed
        // insert also removed the previous disk.
        use("good", make_jv1(2, 0));
        testing::internal::CaptureStdout();
        insert(0, name);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("drive 0 left empty"), std::string::npos) << out;
        EXPECT_EQ(disk[0].file, nullptr);
        EXPECT_STREQ(trs_disk_getfilename(0), "");
        EXPECT_EQ(trs_disk_getwriteprotect(0), 0);
    }
}

TEST_F(DiskImage, ReadOnlyFileIsWriteProtectedAndNeverWritten)
{
    const Bytes image = make_jv1(3, 0);
    const std::string file = dir_.write("ro.dsk", image);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    insert(0, file);
    trs_disk_select_write(0x01);
    EXPECT_EQ(trs_disk_getwriteprotect(0), 1);
    state.sector = 1;
    trs_disk_command_write(0xA0);
    // The refusal is in the status as soon as the command is written, with no event to wait for.
    EXPECT_EQ(state.status, TRSDISK_WRITEPRT);
    trs_disk_command_write(0x00);
    fire_event();
    EXPECT_NE(trs_disk_status_read() & TRSDISK_WRITEPRT, 0);
    trs_disk_remove(0);
    EXPECT_EQ(read_bytes(file), image);
}

// An image with its own write-protect flag is opened read-only even when
// its file could be written.
TEST_F(DiskImage, ImageFlagKeepsTheFileReadOnly)
{
    for (const Bytes& protected_image :
         {make_jv3({{0, 1, 0x80, Bytes(256, 1)}}, 0x00),
          with_byte(dmk_header(1, 0x1900, DMK_SSIDE_OPT, 0xFF), DMK_HDRSIZE + 0x18FF, 0)}) {
        const std::string file = use("flagged", protected_image, 0x81);
        EXPECT_EQ(trs_disk_getwriteprotect(0), 1);
        ASSERT_NE(disk[0].file, nullptr);
        // stdio may buffer a byte and report the error later, so a failure of either the write or
        // the flush counts.
        EXPECT_EQ(fputc(0x55, disk[0].file) == EOF || fflush(disk[0].file) != 0, true)
            << "the host file is open read-only";
        trs_disk_remove(0);
        EXPECT_EQ(read_bytes(file), protected_image);
    }
}

TEST_F(DiskImage, RemoveEmptiesTheDriveButKeepsTheType)
{
    // The image is protected by its own flag, so the check for 0 below shows that removal clears
    // the protection.
    use("jv3", make_jv3({{0, 1, 0x80, Bytes(256, 1)}}, 0x00));
    trs_disk_remove(0);
    EXPECT_EQ(disk[0].file, nullptr);
    EXPECT_STREQ(trs_disk_getfilename(0), "");
    EXPECT_EQ(trs_disk_getwriteprotect(0), 0);
    EXPECT_EQ(trs_disk_getdisktype(0), DISK_JV3);
}

TEST_F(DiskImage, SizesAndStepsTakeOnlyTheirTwoValues)
{
    trs_disk_setsize(2, 8);
    EXPECT_EQ(trs_disk_getsize(2), 8);
    // A size other than 8 falls back to 5 inches, replacing the 8 set just before.
    trs_disk_setsize(2, 3);
    EXPECT_EQ(trs_disk_getsize(2), 5);
    // The drives used here are numbered 0 to 7. Setting the size of drive 8 must have no effect,
    // and asking for it gives 0.
    trs_disk_setsize(8, 8);
    EXPECT_EQ(trs_disk_getsize(8), 0);
    trs_disk_setstep(1, 2);
    EXPECT_EQ(disk[1].real_step, 2);
    // As with sizes, an unsupported step becomes the default, here 1.
    trs_disk_setstep(1, 7);
    EXPECT_EQ(disk[1].real_step, 1);
}

// JV3 images with sector entries in any order: the sorted view finds each
// track side's entries, in file order.
TEST_F(DiskImage, Jv3SortedViewGroupsTracksAndSidesInFileOrder)
{
    use("jv3", make_jv3({{2, 1, 0x80, Bytes(256, 1)},
                         {0, 9, 0x80, Bytes(256, 2)},
                         {2, 5, 0x80 | JV3_SIDE, Bytes(256, 3)},
                         {0, 3, 0x80, Bytes(256, 4)},
                         {2, 0, 0x80, Bytes(256, 5)}}));
    const JV3State& jv3 = disk[0].u.jv3;
    ASSERT_EQ(jv3.sorted_valid, 1);
    EXPECT_EQ(jv3.last_used_id, 4);
    // track_start gives the index in sorted_id where the entries of a track and side begin, and
    // sorted_id gives the entry's number in the file.
    const int t0 = jv3.track_start[0][0];
    const int t2 = jv3.track_start[2][0];
    const int t2s1 = jv3.track_start[2][1];
    // Entry 1 is sector 9 and entry 3 is sector 3, so file order and sector order differ here, and
    // file order must hold.
    EXPECT_EQ(jv3.sorted_id[t0], 1);
    EXPECT_EQ(jv3.sorted_id[t0 + 1], 3);
    EXPECT_EQ(jv3.sorted_id[t2], 0);
    EXPECT_EQ(jv3.sorted_id[t2 + 1], 4);
    EXPECT_EQ(jv3.sorted_id[t2s1], 2);
    // A track without entries is marked by -1.
    EXPECT_EQ(jv3.track_start[1][0], -1);
    // Four sectors of 256 bytes lie between the entry block and the data of entry 4.
    EXPECT_EQ(jv3.offset[4], JV3_BLOCKBYTES + 4 * 256);
}

// A JV3 file with a second block of entries: its entries follow the data of
// entry 2900, and their data the block.
TEST_F(DiskImage, Jv3SecondBlockIsReadAfterTheFirstBlocksData)
{
    std::vector<Jv3Sector> first;
    for (int i = 0; i < JV3_SECSPERBLK; i++) {
        // The low two bits hold the size code XOR 1 for a sector in use: 1 XOR 1 = 0, and 128 << 0
        // = 128 bytes.
        first.push_back({i / 18, i % 18 + 1, 0x01 | 0x80, {}});  // 128-byte sectors
    }
    Bytes image = make_jv3(first);
    // The entries were given no data, so the file is filled up to the size they describe. The
    // second block has to start exactly there.
    image.resize(JV3_BLOCKBYTES + JV3_SECSPERBLK * 128, 0x11);
    // The block starts as free entries of 0xFF bytes, and its first entry then becomes track 200,
    // sector 7.
    Bytes block(JV3_BLOCKBYTES, 0xFF);
    block[0] = 200;
    block[1] = 7;
    block[2] = 0x80;
    image.insert(image.end(), block.begin(), block.end());
    const Bytes data = pattern(256, 200, 0, 7, 0);
    image.insert(image.end(), data.begin(), data.end());
    use("jv3", image, 0x81);
    const JV3State& jv3 = disk[0].u.jv3;
    EXPECT_EQ(jv3.nblocks, 2);
    // Entry numbers run on across blocks from 0, so the first entry of the second block has the
    // number JV3_SECSPERBLK.
    EXPECT_EQ(jv3.last_used_id, JV3_SECSPERBLK);
    EXPECT_EQ(jv3.offset[JV3_SECSPERBLK], JV3_BLOCKBYTES * 2 + JV3_SECSPERBLK * 128);
    // The head position and the track register are separate and must both say 200. Setting them
    // here saves stepping the drive to that track.
    disk[0].phytrack = 200;
    state.track = 200;
    state.sector = 7;
    trs_disk_command_write(0x80);
    fire_event();
    Bytes got;
    while (state.bytecount > 0) {
        got.push_back(trs_disk_data_read());
    }
    EXPECT_EQ(got, data);
}

// Allocating with the first block full puts the next entry's data past
// the second block, and the first use of an entry of that block writes the
// block into the file.
TEST_F(DiskImage, Jv3AllocationWithAFullFirstBlock)
{
    std::vector<Jv3Sector> first;
    // One entry of the block stays free, so the last one used is number JV3_SECSPERBLK - 2.
    for (int i = 0; i < JV3_SECSPERBLK - 1; i++) {
        first.push_back({i / 18, i % 18 + 1, 0x01 | 0x80, {}});
    }
    Bytes image = make_jv3(first);
    image.resize(JV3_BLOCKBYTES + (JV3_SECSPERBLK - 1) * 128, 0x22);
    const std::string file = use("jv3", image, 0x81);
    DiskState* d = &disk[0];
    JV3State& jv3 = d->u.jv3;
    ASSERT_EQ(jv3.last_used_id, JV3_SECSPERBLK - 2);
    // Size code 1 asks for 256 bytes and takes the block's last entry. The offset of the following
    // entry must then skip those 256 bytes and the second block itself.
    EXPECT_EQ(jv3_alloc_sector(d, 1), JV3_SECSPERBLK - 1);
    EXPECT_EQ(jv3.offset[JV3_SECSPERBLK], jv3.offset[JV3_SECSPERBLK - 1] + 256 + JV3_BLOCKBYTES);
    EXPECT_EQ(jv3_alloc_sector(d, 0), JV3_SECSPERBLK);
    // Allocation alone does not add the block. The idoffset() call below does, which is why
    // nblocks is checked on both sides of it.
    EXPECT_EQ(jv3.nblocks, 1);
    const off_t entry = idoffset(d, JV3_SECSPERBLK);
    EXPECT_EQ(jv3.nblocks, 2);
    const off_t block = jv3.offset[JV3_SECSPERBLK - 1] + 256;
    EXPECT_EQ(entry, block);
    const Bytes after = read_bytes(file);
    // The file ends with the new block, since no data has been written for the sector allocated in
    // it. The 0xFF bytes mark its entries free.
    ASSERT_EQ(after.size(), static_cast<size_t>(block + JV3_BLOCKBYTES));
    EXPECT_TRUE(std::all_of(after.begin() + block, after.end(), [](unsigned char b) { return b == 0xFF; }));
}

TEST_F(DiskImage, Jv3FreeingTheLastEntryShrinksTheFile)
{
    const std::string file = use("jv3", make_jv3({{0, 1, 0x80, Bytes(256, 1)},
                                                  {0, 2, 0x80 | 0x01, Bytes(128, 2)},
                                                  {0, 3, 0x80, Bytes(256, 3)}}),
                                 0x81);
    DiskState* d = &disk[0];
    const size_t full = read_bytes(file).size();
    jv3_free_sector(d, 1);
    const Bytes after = read_bytes(file);
    EXPECT_EQ(after.size(), full) << "a middle entry keeps its room";
    // A free entry encodes its size differently from one in use: the low bits are the size code
    // XOR 2. Here 0xFE ends in binary 10, and 2 XOR 2 = 0 means 128 bytes.
    EXPECT_EQ(Bytes(after.begin() + 3, after.begin() + 6), (Bytes{0xFF, 0xFF, 0xFE})) << "free, 128 bytes";
    EXPECT_EQ(jv3_alloc_sector(d, 0), 1) << "the slot serves a sector of its size";
    // jv3_alloc_sector() returns a slot without filling in its ID. The test fills it in, so that
    // entry 1 counts as used when entry 2 is freed and the file shrinks only as far as entry 1's
    // data.
    d->u.jv3.id[1] = {0, 2, 0x81};
    jv3_free_sector(d, 2);
    EXPECT_EQ(read_bytes(file).size(), static_cast<size_t>(JV3_BLOCKBYTES + 256 + 128));
    EXPECT_EQ(d->u.jv3.last_used_id, 1);
    // Entry 0 is not the last, so freeing it leaves the file size as it is.
    jv3_free_sector(d, 0);
    EXPECT_EQ(read_bytes(file).size(), static_cast<size_t>(JV3_BLOCKBYTES + 256 + 128));
    // Now entries 0 and 1 are both free, so the file shrinks past both of them to the bare entry
    // block.
    jv3_free_sector(d, 1);
    EXPECT_EQ(read_bytes(file).size(), static_cast<size_t>(JV3_BLOCKBYTES));
    EXPECT_EQ(d->u.jv3.last_used_id, -1);
}

// Real DMK files may say more tracks than they hold: the tracks present
// work, the missing ones read as unformatted.
TEST_F(DiskImage, DmkHeaderClaimingMoreTracksThanTheFileHolds)
{
    Bytes image = dmk_header(40, 0x1900, DMK_SSIDE_OPT);
    for (int t = 0; t < 3; t++) {
        DmkTrack track(0x1900, false);
        track.add({t, 0, 1, 1, true, pattern(256, t, 0, 1, 0)});
        append(image, track.bytes());
    }
    // This cuts the last of the three tracks to 6400 - 3000 = 3400 bytes.
    image.resize(image.size() - 3000);
    const std::string file = use("short.dmk", image, 0x81);
    // Tracks 0 and 1 are whole, 2 is cut short, 3 and 39 are claimed but absent, and 60 lies
    // beyond the header's count. Track 2 is read without a check on its result, while the
    // comparison at the end still shows that the file is unchanged.
    for (int t : {0, 1, 2, 3, 39, 60}) {
        SCOPED_TRACE(t);
        disk[0].phytrack = t;
        state.track = static_cast<Uchar>(t);
        state.sector = 1;
        trs_disk_command_write(0x80);
        fire_event();
        Bytes got;
        while (state.bytecount > 0 && (state.status & TRSDISK_DRQ)) {
            got.push_back(trs_disk_data_read());
        }
        // The command ends in a further event after the data has been taken, and the status is
        // checked after it.
        fire_event();
        if (t < 2) {
            EXPECT_EQ(state.status, 0);
            EXPECT_EQ(got, pattern(256, t, 0, 1, 0));
        } else if (t > 2) {
            EXPECT_EQ(state.status, TRSDISK_NOTFOUND);
        }
    }
    trs_disk_remove(0);
    EXPECT_EQ(read_bytes(file), image);
}

TEST_F(DiskImage, DmkTrackBufferIsReadOncePerTrackAndSide)
{
    Bytes image = dmk_header(2, 0x1900, 0);
    for (int i = 0; i < 4; i++) {
        DmkTrack track(0x1900, false);
        // The sides of a track follow each other in the file, so index i is track i / 2, side i %
        // 2. Track 1 side 1 is the fourth, at 3 * 0x1900 after the header.
        track.add({i / 2, i % 2, 1, 1, true, pattern(256, i / 2, i % 2, 1, 0)});
        append(image, track.bytes());
    }
    use("dmk", image, 0x81);
    DiskState* d = &disk[0];
    d->phytrack = 1;
    state.curside = 1;
    dmk_get_track(d);
    EXPECT_EQ(d->u.dmk.curtrack, 1);
    EXPECT_EQ(d->u.dmk.curside, 1);
    EXPECT_TRUE(std::equal(d->u.dmk.buf, d->u.dmk.buf + 0x1900, image.begin() + DMK_HDRSIZE + 3 * 0x1900));
    // Changing the buffer but not the file makes a second read visible: it would bring the old
    // byte back.
    d->u.dmk.buf[200] ^= 0xFF;
    dmk_get_track(d);
    EXPECT_NE(d->u.dmk.buf[200], image[DMK_HDRSIZE + 3 * 0x1900 + 200]) << "same track: no reread";
    // Changing the side alone must load a new track image, although the head has not moved.
    state.curside = 0;
    dmk_get_track(d);
    EXPECT_TRUE(std::equal(d->u.dmk.buf, d->u.dmk.buf + 0x1900, image.begin() + DMK_HDRSIZE + 2 * 0x1900));
}

// Images that are damaged, truncated or random: the drive answers, reads
// end with an error or data, and the file is never touched.
struct BadImageCase {
    const char* name;
    Bytes image;
};

std::vector<BadImageCase> bad_images()
{
    std::vector<BadImageCase> cases;
    Bytes random(20000);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and bits 16 to 23 are used because the low bits of such a
    // generator repeat quickly.
    unsigned int seed = 12345;
    for (unsigned char& b : random) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<unsigned char>(seed >> 16);
    }
    cases.push_back({"Random", random});
    cases.push_back({"RandomAsJv3", with_byte(random, JV3_WPBYTE, 0xFF)});
    Bytes random_dmk = random;
    // The valid header makes the random bytes count as DMK, with 255 tracks claimed by a file of
    // 20000 bytes.
    const Bytes header = dmk_header(255, DMK_TRACKLEN_MAX, 0);
    std::copy(header.begin(), header.end(), random_dmk.begin());
    cases.push_back({"RandomAsDmk", random_dmk});
    Bytes pointers_at_end = dmk_header(1, DMK_TRACKLEN_MAX, DMK_SSIDE_OPT);
    pointers_at_end.resize(DMK_HDRSIZE + DMK_TRACKLEN_MAX, 0xFE);
    for (int i = 0; i < DMK_IDAMS; i++) {
        // The stored pointer is 0xBFFF with the low byte first. Its low 14 bits give the offset
        // 16383, where a 0xFE mark stands with no room for an ID behind it.
        pointers_at_end[DMK_HDRSIZE + 2 * i] = 0xFF;
        pointers_at_end[DMK_HDRSIZE + 2 * i + 1] = 0xBF;
    }
    cases.push_back({"DmkIdsAtTheEndOfTheBuffer", pointers_at_end});
    Bytes short_dmk = dmk_header(80, 0x1900, 0);
    // The header takes 16 bytes, so the 84 that remain end inside the first track's table of ID
    // pointers.
    short_dmk.resize(100, 0xFE);
    cases.push_back({"DmkTruncatedInItsFirstTrack", short_dmk});
    cases.push_back({"DmkHeaderOnly", dmk_header(80, 0x1900, 0)});
    Bytes huge_entries = make_jv3({});
    for (int i = 0; i < JV3_SECSPERBLK; i++) {
        huge_entries[3 * i] = static_cast<unsigned char>(i % 256);
        huge_entries[3 * i + 1] = 0x00;
        huge_entries[3 * i + 2] = 0xFE;  // 1024-byte sectors far past the end of the file
    }
    cases.push_back({"Jv3EntriesPastTheEnd", huge_entries});
    Bytes impossible = make_jv3({});
    for (int i = 0; i < JV3_SECSPERBLK; i++) {
        impossible[3 * i] = 0xFE;
        impossible[3 * i + 1] = static_cast<unsigned char>(i);
        // 37 is odd, so i * 37 modulo 256 runs through all 256 flag values, giving the many
        // entries of track 254 each mix of size, side, density and error bits.
        impossible[3 * i + 2] = static_cast<unsigned char>(i * 37);
    }
    cases.push_back({"Jv3ImpossibleEntries", impossible});
    Bytes partial_block = make_jv3({{0, 1, 0x80, Bytes(256, 1)}});
    // Two bytes after the last sector's data start a second block that ends within its first
    // three-byte entry.
    partial_block.push_back(5);
    partial_block.push_back(1);
    cases.push_back({"Jv3PartialSecondBlock", partial_block});
    Bytes truncated = make_jv1(3, 0);
    // 700 = 2 * 256 + 188, so the file ends in the middle of the third sector.
    truncated.resize(700);
    cases.push_back({"Jv1Truncated", truncated});
    cases.push_back({"Empty", {}});
    cases.push_back({"Jv1Oversized", make_jv1(300, 0)});
    return cases;
}

class BadImages : public DiskImage, public ::testing::WithParamInterface<BadImageCase> {};

TEST_P(BadImages, ReadAndScannedWithoutHarm)
{
    const BadImageCase& c = GetParam();
    const std::string file = dir_.write("bad", c.image);
    testing::internal::CaptureStdout();
    insert(0, file);
    // The four values combine both sides with both densities on drive 0.
    for (unsigned char select : {0x01, 0x81, 0x11, 0x91}) {
        trs_disk_select_write(select);
        // 254 and 255 are the top values of the track register, and 300 does not fit it. The head
        // stands at 300 while the register holds 300 - 256 = 44.
        for (int track : {0, 1, 5, 254, 255, 300}) {
            disk[0].phytrack = track;
            state.track = static_cast<Uchar>(track);
            // In order: two forms of READ SECTOR, then READ ADDRESS, READ TRACK and a SEEK with
            // verify.
            for (unsigned char cmd : {0x80, 0x8A, 0xC0, 0xE0, 0x14}) {
                state.sector = static_cast<Uchar>(track & 0x1F);
                trs_disk_command_write(cmd);
                // At most four events and 20000 bytes per event are processed, so a command that
                // keeps going on a bad image cannot hang the test.
                for (int guard = 0; guard < 4 && trs_event_scheduled(); guard++) {
                    fire_event();
                    for (int i = 0; i < 20000 && state.bytecount > 0 && (state.status & TRSDISK_DRQ); i++) {
                        trs_disk_data_read();
                    }
                }
                // FORCE INTERRUPT ends whatever is still running, so that the next command does
                // not start on top of it.
                trs_disk_command_write(0xD0);
            }
        }
    }
    trs_disk_remove(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_bytes(file), c.image);
}

INSTANTIATE_TEST_SUITE_P(Images, BadImages, ::testing::ValuesIn(bad_images()),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes into damaged DMK tracks stay inside the track they belong to.
TEST_F(DiskImage, DmkWritesNearTheEndOfATrackStayInIt)
{
    constexpr int kLen = 0x400;
    Bytes image = dmk_header(2, kLen, DMK_SSIDE_OPT);
    DmkTrack track(kLen, false);
    track.add({0, 0, 1, 1, true, Bytes(256, 1)});
    Bytes first = track.bytes();
    // The ID claims 1024 bytes: the data field runs past the end of the track.
    const int id = first[0] | ((first[1] & 0x3F) << 8);
    first[id + 4] = 3;
    // The CRC covers the 0xFE mark, track, side, sector and size code. It is recomputed so that
    // the altered ID still carries a matching CRC and does not fail as a damaged one.
    const Ushort crc = crc16(0xCDB4, Bytes(first.begin() + id, first.begin() + id + 5));
    first[id + 5] = static_cast<unsigned char>(crc >> 8);
    first[id + 6] = static_cast<unsigned char>(crc & 0xFF);
    image.insert(image.end(), first.begin(), first.end());
    const Bytes second(kLen, 0x5A);
    image.insert(image.end(), second.begin(), second.end());
    const std::string file = use("dmk", image, 0x81);
    state.sector = 1;
    trs_disk_command_write(0xA0);
    // The 1024 bytes sent equal kLen, the whole track, and the data field starts well inside it,
    // so part of them has no room.
    for (int i = 0; i < 1024; i++) {
        trs_disk_data_write(0x77);
    }
    fire_event();
    const Bytes after = read_bytes(file);
    ASSERT_EQ(after.size(), image.size());
    EXPECT_TRUE(std::equal(after.begin() + DMK_HDRSIZE + kLen, after.end(), second.begin()))
        << "the next track is untouched";
}

// Some of these tests change the working directory. The old one is stored when the fixture is
// constructed, before a test body runs, and TearDown() returns to it while dir_ still exists.
class DiskSets : public DiskImage {
protected:
    void TearDown() override
    {
        DiskImage::TearDown();
        if (chdir(old_cwd_.c_str()) != 0) {
            ADD_FAILURE() << "could not return to " << old_cwd_;
        }
    }
    std::string old_cwd_ = getcwd_string();

    static std::string getcwd_string()
    {
        char buffer[PATH_MAX];
        return getcwd(buffer, sizeof buffer) ? buffer : "/";
    }
};

TEST_F(DiskSets, SavedNamesAreRelativeToTheWorkingDirectory)
{
    const std::string a = dir_.write("games.dsk", make_jv1(1, 0));
    mkdir(dir_.file("sub").c_str(), 0755);
    const std::string b = dir_.write("sub/b.dsk", make_jv1(1, 0));
    const std::string elsewhere = dir_.write("x.dsk", make_jv1(1, 0));
    ASSERT_EQ(chdir(dir_.file("sub").c_str()), 0);
    insert(0, b);
    insert(2, elsewhere);
    insert(7, a);
    std::string set = dir_.file("all.set");
    // The disk set functions take a plain char pointer, so the name is copied into a writable
    // buffer with its own terminator.
    std::vector<char> name(set.begin(), set.end());
    name.push_back('\0');
    ASSERT_EQ(trs_diskset_save(name.data()), 0);
    const Bytes text = read_bytes(set);
    // One line stands for each drive, and an empty line for an empty drive. Drive 0's image lies
    // in the working directory and loses its path, while those of drives 2 and 7 lie outside and
    // keep theirs. Four more empty lines follow drive 7's line.
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "b.dsk\n\n" + elsewhere + "\n\n\n\n\n" + a + "\n\n\n\n\n");
}

TEST_F(DiskSets, LoadingChangesOnlyTheDrivesItNames)
{
    const std::string a = dir_.write("a.dsk", make_jv1(1, 0));
    const std::string b = dir_.write("b.dsk", make_jv1(1, 1));
    const std::string keep = dir_.write("keep.dsk", make_jv1(1, 2));
    insert(1, keep);
    insert(5, keep);
    const std::string set = dir_.write("three.set", [&] {
        // The lines stand for drives 0, 1 and 2. The empty one must leave drive 1 alone, and drive
        // 5 keeps its disk because the file ends before reaching it.
        const std::string text = a + "\n\n" + b + "\n";
        return Bytes(text.begin(), text.end());
    }());
    std::vector<char> name(set.begin(), set.end());
    name.push_back('\0');
    ASSERT_EQ(trs_diskset_load(name.data()), 0);
    EXPECT_EQ(std::string(trs_disk_getfilename(0)), a);
    EXPECT_EQ(std::string(trs_disk_getfilename(1)), keep);
    EXPECT_EQ(std::string(trs_disk_getfilename(2)), b);
    EXPECT_EQ(std::string(trs_disk_getfilename(5)), keep);
    char missing[] = "/nonexistent/kalomi.set";
    testing::internal::CaptureStdout();
    EXPECT_EQ(trs_diskset_load(missing), -1);
    EXPECT_EQ(trs_diskset_save(missing), -1);
    testing::internal::GetCapturedStdout();
}

// A disk set of binary garbage, over-long lines and no final line feed:
// every drive it names ends empty or holding a real file, and the set
// itself is not changed.
TEST_F(DiskSets, GarbageSetFileDoesNoHarm)
{
    const std::string real = dir_.write("real.dsk", make_jv1(1, 0));
    Bytes garbage;
    for (int i = 0; i < 3000; i++) {
        const auto byte = static_cast<unsigned char>((i * 7919) % 251);
        // Line feeds become zero bytes, so the 3000 bytes form a single line for drive 0. The 2000
        // letters are drive 1's line, and the real name lands on drive 2.
        garbage.push_back(byte == '\n' ? 0 : byte);
    }
    garbage.push_back('\n');
    garbage.insert(garbage.end(), 2000, 'y');
    garbage.push_back('\n');
    garbage.insert(garbage.end(), real.begin(), real.end());
    const std::string set = dir_.write("garbage.set", garbage);
    std::vector<char> name(set.begin(), set.end());
    name.push_back('\0');
    testing::internal::CaptureStdout();
    EXPECT_EQ(trs_diskset_load(name.data()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("longer than a file name can be"), std::string::npos) << out.substr(0, 300);
    for (int drive = 0; drive < NDRIVES; drive++) {
        const std::string loaded = trs_disk_getfilename(drive);
        EXPECT_TRUE(loaded.empty() || loaded == real) << drive;
        // The name and the open file must agree: a drive has both or neither.
        EXPECT_EQ(loaded.empty(), disk[drive].file == nullptr) << drive;
    }
    EXPECT_EQ(read_bytes(set), garbage);
}

}  // namespace
