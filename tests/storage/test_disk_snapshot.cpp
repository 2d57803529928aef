// The floppy's share of a snapshot: the shape of each record, a round trip
// with images reopened by name, and snapshot files that are damaged. Also: what the guest wrote is in the
// image once the program has ended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/trs.h"
#include "storage/disk_images.h"

namespace {

using namespace disktest;

// A snapshot file in memory: written with fmemopen-like ease through a
// temporary file, read back as bytes.
class SnapshotFile {
public:
    // Only the name is kept here. No file exists until create() is called, and whoever calls
    // create() or open() owns the returned stream and must close it.
    explicit SnapshotFile(const std::string& name) : name_(name) {}
    FILE* create() { return fopen(name_.c_str(), "wb"); }
    FILE* open() { return fopen(name_.c_str(), "rb"); }
    Bytes bytes() const { return read_bytes(name_); }

private:
    std::string name_;
};

// TearDown runs before the members are destroyed, so the drives let go of their image files before
// the temporary folder goes.
class DiskSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_controller(MODEL_III);
        trs_disk_nocontroller = 0;
    }
    void TearDown() override { trs_disk_close_all(); }

    // Writes the snapshot, then reads it back as bytes. The stream has to be closed before the
    // reading, because its last bytes may still sit in the stdio buffer. Each call replaces the
    // previous snapshot.
    Bytes save()
    {
        FILE* f = snapshot_.create();
        trs_disk_save(f);
        fclose(f);
        return snapshot_.bytes();
    }

    // Loads whatever the snapshot file holds at that moment, so a test can change the file between
    // save() and load().
    void load()
    {
        FILE* f = snapshot_.open();
        trs_disk_load(f);
        fclose(f);
    }

    TempDir dir_;
    // The initializer uses dir_, and members are initialized in the order of their declaration, so
    // this one must stay below dir_.
    SnapshotFile snapshot_{dir_.file("snapshot")};
};

// These sums spell out the record sizes field by field. The settings take 36 bytes and a
// controller 76, so with two controllers the first drive record starts at byte 36 + 2 * 76 = 188.
constexpr size_t kSettingsBytes = 4 + 4 + 20 + 4 + 4;
constexpr size_t kControllerBytes = 5 + 6 * 4 + 5 * 4 + 2 + 3 * 4 + 1 + 4 + 8;
constexpr size_t kDriveHeadBytes = 5 * 4;
constexpr size_t kDmkShapedBytes = 9 * 4 + DMK_TRACKLEN_MAX;
constexpr size_t kJv3Bytes = 4 * 4 + 3 * 4 + JV3_IDS * 3 + JV3_IDS * 4 + JV3_IDS * 2 + JV3_TRACKS * 2 * 2;

TEST_F(DiskSnapshot, EachDriveRecordHasTheShapeOfItsImageType)
{
    const std::string jv1 = dir_.write("a.dsk", make_jv1(2, 0));
    const std::string jv3 = dir_.write("b.dsk", make_jv3({{0, 1, 0x80, Bytes(256, 1)}}));
    insert(0, jv1);
    insert(3, jv3);
    const Bytes bytes = save();
    // Every one of the eight drives has a head and two bytes besides the characters of its file
    // name. Only the JV3 drive has the JV3 record; the other seven, the JV1 drive and the empty
    // ones included, take the DMK-shaped one.
    const size_t expected = kSettingsBytes + 2 * kControllerBytes + 8 * kDriveHeadBytes + 8 * 2 + jv1.size() +
                            jv3.size() + 7 * kDmkShapedBytes + kJv3Bytes;
    EXPECT_EQ(bytes.size(), expected);
    const size_t drive0 = kSettingsBytes + 2 * kControllerBytes;
    const Bytes head(bytes.begin() + static_cast<long>(drive0), bytes.begin() + static_cast<long>(drive0 + 20));
    // Five four-byte integers, lowest byte first: 0, 0, 1, 1, 1.
    EXPECT_EQ(head, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}))
        << "writeprot 0, phytrack 0, JV1, step 1, open";
}

TEST_F(DiskSnapshot, RoundTripRestoresControllerAndDrives)
{
    const std::string jv3 = dir_.write("b.dsk", make_jv3({{0, 1, 0x80, pattern(256, 0, 0, 1, 0)},
                                                          {1, 1, 0x80, pattern(256, 1, 0, 1, 0)}}));
    Bytes dmk = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    DmkTrack track(0x1900, false);
    track.add({0, 0, 1, 1, true, pattern(256, 0, 0, 1, 7)});
    append(dmk, track.bytes());
    const std::string dmk_file = dir_.write("c.dmk", dmk);
    insert(1, jv3);
    insert(0, dmk_file);
    trs_disk_select_write(0x81);
    state.sector = 1;
    trs_disk_command_write(0x80);
    fire_event();
    // One byte is taken before the snapshot, so the save falls in the middle of a sector transfer,
    // with 255 of its 256 bytes still to come.
    trs_disk_data_read();
    disk[1].phytrack = 1;
    trs_disk_doubler = 1;
    trs_disk_truedam = 1;
    trs_disk_holewidth = 0.02f;
    other_state.track = 9;
    const Bytes first = save();

    trs_disk_close_all();
    reset_controller(MODEL_III);
    load();
    // Saving again and comparing the bytes covers every field in the record, including those that
    // no check below names. The comparison is with the copy in memory, as this save overwrites the
    // file.
    const Bytes second = save();
    // The loop indexes second by the length of first, so unequal sizes must end the test here.
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); i++) {
        if (second[i] != first[i]) {
            ADD_FAILURE() << "first difference at byte " << i;
            break;
        }
    }
    EXPECT_EQ(trs_disk_doubler, 1);
    EXPECT_EQ(trs_disk_truedam, 1);
    EXPECT_FLOAT_EQ(trs_disk_holewidth, 0.02f);
    EXPECT_EQ(other_state.track, 9);
    EXPECT_EQ(std::string(trs_disk_getfilename(1)), jv3);
    EXPECT_EQ(trs_disk_getdisktype(0), DISK_DMK);
    ASSERT_NE(disk[0].file, nullptr);
    ASSERT_NE(disk[1].file, nullptr);
    Bytes rest;
    while (state.bytecount > 0) {
        rest.push_back(trs_disk_data_read());
    }
    const Bytes data = pattern(256, 0, 0, 1, 7);
    EXPECT_EQ(rest, Bytes(data.begin() + 1, data.end())) << "the transfer goes on where it was";
    // The hole width is a global that outlives the test, so it is set to 0.01 for the tests that
    // follow in the same process.
    trs_disk_holewidth = 0.01f;
}

// An image whose own flag protects it stays protected when a snapshot
// reopens it, though its file could be written.
TEST_F(DiskSnapshot, ReopenedImagesKeepTheirProtection)
{
    Bytes dmk = dmk_header(1, 0x1900, DMK_SSIDE_OPT, 0xFF);
    dmk.resize(DMK_HDRSIZE + 0x1900, 0);
    const std::string flagged = dir_.write("flagged.dmk", dmk);
    const std::string plain = dir_.write("plain.dsk", make_jv1(2, 0));
    insert(0, flagged);
    insert(1, plain);
    ASSERT_EQ(disk[0].writeprot, 1);
    // The snapshot is taken while plain.dsk can still be written. Drive 1 coming back protected
    // therefore shows that loading looks at the file's present mode.
    save();
    ASSERT_EQ(chmod(plain.c_str(), 0444), 0);
    trs_disk_close_all();
    load();
    EXPECT_EQ(disk[0].writeprot, 1);
    EXPECT_EQ(disk[1].writeprot, 1) << "the file became read-only";
    ASSERT_NE(disk[0].file, nullptr);
    // A write may be refused at once or only when the buffer is flushed, so either failure counts.
    // The comparison after closing then shows that no byte slipped into the image.
    EXPECT_EQ(fputc(0, disk[0].file) == EOF || fflush(disk[0].file) != 0, true);
    trs_disk_close_all();
    EXPECT_EQ(read_bytes(flagged), dmk);
}

TEST_F(DiskSnapshot, AnImageGoneSinceTheSnapshotLeavesTheDriveEmpty)
{
    const std::string jv1 = dir_.write("gone.dsk", make_jv1(2, 0));
    insert(2, jv1);
    save();
    trs_disk_close_all();
    unlink(jv1.c_str());
    testing::internal::CaptureStdout();
    load();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("cannot reopen"), std::string::npos) << out;
    EXPECT_EQ(disk[2].file, nullptr);
    EXPECT_EQ(trs_disk_getdisktype(2), DISK_NONE);
    EXPECT_STREQ(trs_disk_getfilename(2), "");
}

// A drive whose stored type is none while its image is open, with
// nonsense in the track-buffer fields: every command finds nothing.
TEST_F(DiskSnapshot, AnOpenImageOfNoTypeAnswersNothing)
{
    insert(0, dir_.write("a.dsk", make_jv1(2, 0)));
    disk[0].emutype = DISK_NONE;
    DMKState& dmk = disk[0].u.dmk;
    // Drives that are not JV3 are stored in the DMK shape, so these values pass through the
    // snapshot file. Track 50 lies below ntracks, so a check against ntracks alone would not stop
    // a command from using the other fields.
    dmk.tracklen = -1000000000;
    dmk.nsides = INT_MAX;
    dmk.ntracks = 100;
    dmk.curbyte = INT_MAX;
    dmk.curtrack = -1;
    disk[0].phytrack = 50;
    save();
    trs_disk_close_all();
    load();
    ASSERT_NE(disk[0].file, nullptr);
    trs_disk_select_write(0x81);
    state.track = 50;
    for (unsigned char cmd : {0xC0, 0xE0, 0x80, 0xA0}) {
        SCOPED_TRACE(cmd);
        trs_disk_command_write(cmd);
        // Both limits only keep a command that never finishes from hanging the test: three events,
        // and 7000 bytes, which is more than a 6400-byte track.
        for (int guard = 0; guard < 3 && trs_event_scheduled(); guard++) {
            fire_event();
            for (int i = 0; i < 7000 && state.bytecount > 0; i++) {
                trs_disk_data_read();
            }
        }
        EXPECT_EQ(state.status & TRSDISK_BUSY, 0);
        EXPECT_NE(state.status & TRSDISK_NOTFOUND, 0);
        trs_disk_command_write(0xD0);
    }
}

// Snapshots cut short or filled with noise load into a controller that
// still works: every index stays inside its table.
TEST_F(DiskSnapshot, DamagedSnapshotsLoadIntoAWorkingController)
{
    const std::string jv3 = dir_.write("b.dsk", make_jv3({{0, 1, 0x80, Bytes(256, 1)}}));
    insert(0, jv3);
    const Bytes good = save();
    // The cuts give an empty file, one that ends inside the 36 bytes of settings, one cut at a
    // third, and one that lacks its last five bytes.
    for (size_t cut : {size_t{0}, size_t{10}, good.size() / 3, good.size() - 5}) {
        for (int noise = 0; noise < 2; noise++) {
            SCOPED_TRACE(std::to_string(cut) + (noise ? " noisy" : ""));
            Bytes damaged(good.begin(), good.begin() + static_cast<long>(cut));
            // The noisy variant scrambles the bytes that were kept and pads with 0x7F to full
            // length, so loading meets wrong values instead of an early end. With a cut of 0 the
            // whole file is 0x7F. The seed depends only on the cut, so each run repeats the same
            // noise.
            if (noise) {
                unsigned int seed = static_cast<unsigned int>(cut) + 1;
                for (unsigned char& b : damaged) {
                    seed = seed * 1103515245 + 12345;
                    b = static_cast<unsigned char>(seed >> 16);
                }
                damaged.resize(good.size(), 0x7F);
            }
            write_bytes(dir_.file("snapshot"), damaged);
            testing::internal::CaptureStdout();
            load();
            EXPECT_LT(state.curdrive, 8u);
            EXPECT_LE(state.curside, 1u);
            for (unsigned char cmd : {0x80, 0xC0, 0xE0, 0xA0, 0x14}) {
                trs_disk_command_write(cmd);
                for (int guard = 0; guard < 3 && trs_event_scheduled(); guard++) {
                    fire_event();
                    for (int i = 0; i < 7000 && state.bytecount > 0; i++) {
                        trs_disk_data_read();
                        // Reading and writing are both tried at each step, since the loop does not
                        // distinguish commands that read from those that write.
                        trs_disk_data_write(0);
                    }
                }
            }
            trs_disk_debug();
            testing::internal::GetCapturedStdout();
            trs_disk_close_all();
        }
    }
}

// Every orderly end of the program goes through trs_exit: bytes the guest
// has written, even half a sector, are in the image afterwards, whatever
// the format.
TEST(DiskExit, WritesReachTheImageWhenTheProgramEnds)
{
    TempDir dir;
    Bytes dmk = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    DmkTrack track(0x1900, false);
    track.add({0, 0, 4, 1, true, Bytes(256, 0x11)});
    append(dmk, track.bytes());
    Bytes dmk_want = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    Bytes data(256, 0x11);
    std::fill(data.begin(), data.begin() + 100, 0xAB);
    DmkTrack written(0x1900, false);
    written.add({0, 0, 4, 1, true, data});
    dmk_want.insert(dmk_want.end(), written.bytes().begin(), written.bytes().begin() + 0x1900);
    // The CRC is written only after the last byte: the old one stays.
    const size_t crc_at = DMK_HDRSIZE + 144 + 12 + 3 + 7 + 22 + 12 + 3 + 1 + 256;
    dmk_want[crc_at] = dmk[crc_at];
    dmk_want[crc_at + 1] = dmk[crc_at + 1];
    Bytes jv1_want = make_jv1(3, 0);
    // JV1 sectors count from 0, so sector 4 of track 0 starts at byte 4 * 256 = 1024. In the DMK
    // image the same number is found through the sector's ID.
    std::fill(jv1_want.begin() + 4 * 256, jv1_want.begin() + 4 * 256 + 100, 0xAB);
    struct ExitCase {
        const char* name;
        Bytes image;
        unsigned char select;
        Bytes want;
    };
    for (const ExitCase& c : {ExitCase{"JV1", make_jv1(3, 0), 0x01, jv1_want}, ExitCase{"DMK", dmk, 0x81, dmk_want}}) {
        SCOPED_TRACE(c.name);
        const std::string image = dir.write(c.name, c.image);
        // The statement runs in a child process, which opens the image, writes 100 of the 256
        // bytes and leaves through trs_exit. The parent then reads the file, so it sees only what
        // the child got out before it ended.
        EXPECT_EXIT(
            {
                reset_controller(MODEL_III);
                insert(0, image);
                trs_disk_init(0);
                trs_disk_select_write(c.select);
                state.sector = 4;
                trs_disk_command_write(0xA0);
                for (int i = 0; i < 100; i++) {
                    trs_disk_data_write(0xAB);
                }
                trs_exit();
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(read_bytes(image), c.want);
    }
}

}  // namespace
