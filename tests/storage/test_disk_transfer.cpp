// Sector, address and track-read commands on each image format, through the
// controller's registers: record types and data marks, CRC errors, the
// lookup rules, READ ADDRESS timing and READ TRACK.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "storage/disk_images.h"

namespace {

using namespace disktest;

// What one read command produced. data holds only the bytes the controller offered, so a command
// that fails its lookup leaves it empty and status alone tells why.
struct Transfer {
    Uchar status;  // once the command has completed
    Bytes data;
};

// Runs a read-type command to its end, reading every byte it offers.
Transfer read_command(unsigned char cmd)
{
    // The command runs on whatever the track, sector and select registers hold, so a test sets
    // those first.
    trs_disk_command_write(cmd);
    Transfer result;
    // A successful lookup leaves trs_disk_firstdrq pending, and no byte is on offer until it
    // fires. Any other pending event is the one that completes the command, so it is left for the
    // fire_event() at the end.
    if (trs_event_scheduled() == trs_disk_firstdrq) {
        fire_event();
    }
    // bytecount is what the sector still owes and DRQ says a byte is waiting. Testing both ends
    // the loop on a failed command as well as after the last byte.
    while (state.bytecount > 0 && (state.status & TRSDISK_DRQ)) {
        result.data.push_back(trs_disk_data_read());
    }
    // Status is taken only after this event, because BUSY stays up until it has run.
    fire_event();
    result.status = state.status;
    return result;
}

// Runs a write-type command to its end and returns the final status. Unlike read_command() it
// fires no event before the data, since bytes are accepted right after the command. Data longer
// than the transfer is cut off where bytecount reaches zero.
Uchar write_command(unsigned char cmd, const Bytes& data)
{
    trs_disk_command_write(cmd);
    for (unsigned char b : data) {
        if (state.bytecount <= 0) {
            break;
        }
        trs_disk_data_write(b);
    }
    fire_event();
    return state.status;
}

// Adds nothing to the base fixture. It gives these tests their own suite name and a common parent
// for the parameterised suites below.
class DiskTransfer : public DriveZeroTest {};

TEST_F(DiskTransfer, Jv1DirectoryTrackReadsAsDeletedOnBothChips)
{
    // The directory track is known by its number alone here, so both chips must report the same
    // record type for track 17.
    for (int model : {MODEL_I, MODEL_III}) {
        SCOPED_TRACE(model);
        reset_controller(model);
        use("jv1", make_jv1(35, 0));
        go_to(17);
        state.sector = 0;
        // On the Model I, bit 0x08 of the command is the IBM bit. Without it the WD1771 would move
        // only 16 bytes and the comparison with 256 would fail.
        const Transfer t = read_command(model == MODEL_I ? 0x88 : 0x80);
        EXPECT_EQ(t.status, TRSDISK_RECTYPE);
        EXPECT_EQ(t.data, pattern(256, 17, 0, 0, 0));
        // The neighbouring track is the control: same image, same command, and no record type in
        // the status.
        go_to(16);
        EXPECT_EQ(read_command(model == MODEL_I ? 0x88 : 0x80).status, 0);
    }
}

// A JV1 file has no place for a data mark, so a write is accepted only when its mark is the one
// that a later read would report for that track.
TEST_F(DiskTransfer, Jv1RefusesMarksItCannotHold)
{
    struct MarkCase {
        int model;
        int track;
        unsigned char cmd;
        const char* message;
    };
    // The first two cases are the two sides of one rule: a normal mark (0xA0) on track 17 and a
    // deleted mark (0xA1) on track 3. The third asks the WD1771 for mark F9.
    for (const MarkCase& c : {MarkCase{MODEL_III, 17, 0xA0, "JV1 directory must be track 17"},
                              MarkCase{MODEL_III, 3, 0xA1, "JV1 directory must be track 17"},
                              MarkCase{MODEL_I, 3, 0xAA, "JV1 DAM cannot be F9"}}) {
        SCOPED_TRACE(c.cmd);
        reset_controller(c.model);
        const std::string file = use("jv1", make_jv1(35, 0));
        go_to(c.track);
        state.sector = 2;
        testing::internal::CaptureStdout();
        trs_disk_command_write(c.cmd);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(state.status, 0xB0);
        // Whatever the refused command may have left pending is run before the file is compared,
        // so that a late write would show as well.
        fire_event();
        EXPECT_EQ(read_bytes(file), make_jv1(35, 0));
        trs_disk_close_all();
    }
}

// A track of 2560 bytes holds ten 256-byte sectors numbered 0 to 9, so 10 is the first number
// outside it.
TEST_F(DiskTransfer, Jv1SectorTenIsNotFound)
{
    use("jv1", make_jv1(35, 0));
    go_to(2);
    state.sector = 10;
    trs_disk_command_write(0x80);
    // NOTFOUND is already visible while the command is busy. The event 512 T-states later only
    // takes BUSY away.
    EXPECT_EQ(state.status, TRSDISK_BUSY | TRSDISK_NOTFOUND);
    EXPECT_EQ(event_delay(), 512);
    fire_event();
    EXPECT_EQ(state.status, TRSDISK_NOTFOUND);
}

// A JV1 file may end before its last track: the missing bytes read 0xE5
// and the directory track's record type is then dropped.
TEST_F(DiskTransfer, Jv1ShortFileReadsE5PastItsEnd)
{
    Bytes image = make_jv1(18, 0);
    // Eighteen tracks would be 46080 bytes. The cut at 17 * 2560 + 5 * 256 + 100 = 44900 leaves
    // just the first 100 bytes of sector 5 on track 17.
    image.resize(17 * 2560 + 5 * 256 + 100);
    use("jv1", image);
    go_to(17);
    state.sector = 5;
    const Transfer t = read_command(0x80);
    // The expected sector is those 100 stored bytes followed by 156 bytes of 0xE5.
    Bytes want(image.begin() + 17 * 2560 + 5 * 256, image.end());
    want.resize(256, 0xE5);
    EXPECT_EQ(t.data, want);
    EXPECT_EQ(t.status, 0);
}

// One row for both the JV3 and the DMK tables. The tests compare want with the whole status, so a
// case also fails on a stray error bit.
struct RecordCase {
    const char* name;
    int model;
    unsigned int density;
    // Goes into trs_disk_truedam. Where the 1791 reads FA as deleted (0x20) with 0 here, it reads
    // FA as a normal record (0) with 1.
    int truedam;
    Uchar dam;  // JV3 field, or DMK mark byte
    Uchar want;
};

// The record-type bits of the status after a read, for each mark, chip,
// density and truedam setting.
const RecordCase kJv3RecordCases[] = {
    {"1771FB", MODEL_I, 0, 0, 0x00, 0x00},      {"1771FA", MODEL_I, 0, 0, 0x20, 0x20},
    {"1771F9", MODEL_I, 0, 0, 0x40, 0x40},      {"1771F8", MODEL_I, 0, 0, 0x60, 0x60},
    {"1791SingleFB", MODEL_III, 0, 0, 0x00, 0}, {"1791SingleFA", MODEL_III, 0, 0, 0x20, 0x20},
    {"1791SingleFATrue", MODEL_III, 0, 1, 0x20, 0}, {"1791SingleF9", MODEL_III, 0, 0, 0x40, 0x20},
    {"1791SingleF8", MODEL_III, 0, 1, 0x60, 0x20},  {"1791DoubleFB", MODEL_III, 1, 0, 0x00, 0},
    {"1791DoubleF8", MODEL_III, 1, 1, 0x20, 0x20},  {"1791Double40", MODEL_III, 1, 0, 0x40, 0},
    {"1791Double60", MODEL_III, 1, 0, 0x60, 0},
};

// The same question asked with real mark bytes. In both densities the 1791 gives 0x20 for FA while
// truedam is 0 and 0 once it is set, whereas the 1771 rows keep a separate value for each of the
// four marks.
const RecordCase kDmkRecordCases[] = {
    {"1771FB", MODEL_I, 0, 0, 0xFB, 0x00},       {"1771FA", MODEL_I, 0, 0, 0xFA, 0x20},
    {"1771F9", MODEL_I, 0, 0, 0xF9, 0x40},       {"1771F8", MODEL_I, 0, 1, 0xF8, 0x60},
    {"1791SingleFA", MODEL_III, 0, 0, 0xFA, 0x20}, {"1791SingleFATrue", MODEL_III, 0, 1, 0xFA, 0},
    {"1791SingleF9", MODEL_III, 0, 0, 0xF9, 0x20}, {"1791SingleF8", MODEL_III, 0, 0, 0xF8, 0x20},
    {"1791DoubleFB", MODEL_III, 1, 0, 0xFB, 0},    {"1791DoubleFA", MODEL_III, 1, 0, 0xFA, 0x20},
    {"1791DoubleFATrue", MODEL_III, 1, 1, 0xFA, 0}, {"1791DoubleF8", MODEL_III, 1, 1, 0xF8, 0x20},
};

// Every TEST_P of a suite runs with every value given to that suite, so the JV3 and DMK tables,
// whose dam fields mean different things, need a suite each.
class RecordTypes : public DiskTransfer, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordTypes, Jv3)
{
    const RecordCase& c = GetParam();
    reset_controller(c.model);
    trs_disk_truedam = c.truedam;
    // The entry's flag byte carries density and mark together: "1791DoubleF8" becomes JV3_DENSITY
    // | 0x20.
    const auto flags = static_cast<Uchar>((c.density ? JV3_DENSITY : 0) | c.dam);
    // Bit 0x80 of the select value chooses double density. It has to agree with the density flag
    // of the entry, or the lookup would miss the sector.
    use("jv3", make_jv3({{0, 1, flags, pattern(256, 0, 0, 1, 0)}}), c.density ? 0x81 : 0x01);
    state.sector = 1;
    const Transfer t = read_command(c.model == MODEL_I ? 0x88 : 0x80);
    EXPECT_EQ(t.status, c.want);
    EXPECT_EQ(t.data.size(), 256u);
}

// The name field becomes part of the test name, so names must be unique within a table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Marks, RecordTypes, ::testing::ValuesIn(kJv3RecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DmkRecordTypes : public DiskTransfer, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(DmkRecordTypes, Dmk)
{
    const RecordCase& c = GetParam();
    reset_controller(c.model);
    // The chip is set outright, so that the mark is judged by the WD1771 whatever controller the
    // reset has left active.
    if (c.model == MODEL_I) {
        state.controller = TRSDISK_WD1771;
    }
    trs_disk_truedam = c.truedam;
    // 0x1900 is the track length including its pointer table. The false means single-density bytes
    // are laid down twice, which must match a header without DMK_SDEN_OPT and DMK_IGNDEN_OPT.
    DmkTrack track(0x1900, false);
    // The fields are track, side, sector, size code, density, data and mark. Size code 1 stands
    // for 256 bytes, as 128 << 1.
    track.add({0, 0, 1, 1, c.density != 0, pattern(256, 0, 0, 1, 0), c.dam});
    Bytes image = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    append(image, track.bytes());
    use("dmk", image, c.density ? 0x81 : 0x01);
    state.density = c.density;
    state.sector = 1;
    const Transfer t = read_command(c.model == MODEL_I ? 0x88 : 0x80);
    EXPECT_EQ(t.status, c.want);
    EXPECT_EQ(t.data, pattern(256, 0, 0, 1, 0));
}

INSTANTIATE_TEST_SUITE_P(Marks, DmkRecordTypes, ::testing::ValuesIn(kDmkRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A write command and the mark it must leave, once as the JV3 flag field and once as the DMK mark
// byte.
struct WriteMarkCase {
    const char* name;
    int model;
    unsigned int density;
    int truedam;
    unsigned char cmd;
    Uchar jv3_dam;
    Uchar dmk_mark;
};

// With truedam 0, a single-density F8 is stored as FA: 0xAB on the 1771 and 0xA1 on the 1791 both
// give 0x20 and FA. With truedam 1 they give 0x60 and F8. In double density the deleted mark is F8
// in a DMK file but still 0x20 in a JV3 entry.
const WriteMarkCase kWriteMarkCases[] = {
    {"1771Normal", MODEL_I, 0, 0, 0xA8, 0x00, 0xFB},
    {"1771FA", MODEL_I, 0, 0, 0xA9, 0x20, 0xFA},
    {"1771F9", MODEL_I, 0, 0, 0xAA, 0x40, 0xF9},
    {"1771F8AsFA", MODEL_I, 0, 0, 0xAB, 0x20, 0xFA},
    {"1771F8True", MODEL_I, 0, 1, 0xAB, 0x60, 0xF8},
    {"1791SingleNormal", MODEL_III, 0, 0, 0xA0, 0x00, 0xFB},
    {"1791SingleDeletedAsFA", MODEL_III, 0, 0, 0xA1, 0x20, 0xFA},
    {"1791SingleDeletedTrue", MODEL_III, 0, 1, 0xA1, 0x60, 0xF8},
    {"1791DoubleNormal", MODEL_III, 1, 0, 0xA0, 0x00, 0xFB},
    {"1791DoubleDeleted", MODEL_III, 1, 0, 0xA1, 0x20, 0xF8},
};

class WriteMarks : public DiskTransfer, public ::testing::WithParamInterface<WriteMarkCase> {};

// After a write with another mark, the entry records the new mark, its
// CRC-error flag is gone, and a read reports the new record type.
TEST_P(WriteMarks, Jv3RecordsTheMarkInTheEntry)
{
    const WriteMarkCase& c = GetParam();
    reset_controller(c.model);
    trs_disk_truedam = c.truedam;
    // The entry starts with both mark bits and the error flag set, so the test proves that a write
    // clears old bits and does not merely add new ones.
    const auto old_flags = static_cast<Uchar>((c.density ? JV3_DENSITY : 0) | 0x60 | JV3_ERROR);
    const std::string file = use("jv3", make_jv3({{0, 1, old_flags, Bytes(256, 0x11)}}), c.density ? 0x81 : 0x01);
    state.sector = 1;
    EXPECT_EQ(write_command(c.cmd, pattern(256, 0, 0, 1, 9)), 0);
    const Bytes after = read_bytes(file);
    // Entries are three bytes: track, sector, flags. The mask 0x97 drops the mark field 0x60 and
    // the error flag 0x08 and keeps the rest. For "1791DoubleDeleted" that is 0xE8 & 0x97 = 0x80,
    // then | 0x20 = 0xA0.
    EXPECT_EQ(after[2], (old_flags & 0x97) | c.jv3_dam);
    // Sector data starts right behind the entry block, in the order of the entries.
    EXPECT_EQ(Bytes(after.begin() + JV3_BLOCKBYTES, after.end()), pattern(256, 0, 0, 1, 9));
    const Transfer t = read_command(c.model == MODEL_I ? 0x88 : 0x80);
    EXPECT_EQ(t.status & JV3_ERROR, 0);
    EXPECT_EQ(t.data, pattern(256, 0, 0, 1, 9));
}

// Builds the track twice, as it is before the write and as it should be after, and compares whole
// files. The mark, the data and the data CRC must all be right, and nothing else on the track may
// move.
TEST_P(WriteMarks, DmkWritesTheMarkBeforeTheData)
{
    const WriteMarkCase& c = GetParam();
    reset_controller(c.model);
    if (c.model == MODEL_I) {
        state.controller = TRSDISK_WD1771;
    }
    trs_disk_truedam = c.truedam;
    DmkTrack before(0x1900, false);
    before.add({0, 0, 1, 1, c.density != 0, Bytes(256, 0x11)});
    DmkTrack after(0x1900, false);
    after.add({0, 0, 1, 1, c.density != 0, pattern(256, 0, 0, 1, 9), c.dmk_mark});
    Bytes image = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    Bytes want = image;
    append(image, before.bytes());
    append(want, after.bytes());
    const std::string file = use("dmk", image, c.density ? 0x81 : 0x01);
    state.density = c.density;
    state.sector = 1;
    EXPECT_EQ(write_command(c.cmd, pattern(256, 0, 0, 1, 9)), 0);
    EXPECT_EQ(read_bytes(file), want);
}

INSTANTIATE_TEST_SUITE_P(Commands, WriteMarks, ::testing::ValuesIn(kWriteMarkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two entries agree in track and sector and differ only in flag 0x80, so density alone decides
// which data comes back. The select write between the reads changes nothing else.
TEST_F(DiskTransfer, Jv3SameSectorInTwoDensitiesAnswersTheControllersDensity)
{
    use("jv3", make_jv3({{0, 3, 0x00, pattern(256, 0, 0, 3, 1)}, {0, 3, 0x80, pattern(256, 0, 0, 3, 2)}}));
    state.sector = 3;
    EXPECT_EQ(read_command(0x80).data, pattern(256, 0, 0, 3, 1));
    trs_disk_select_write(0x81);
    EXPECT_EQ(read_command(0x80).data, pattern(256, 0, 0, 3, 2));
}

TEST_F(DiskTransfer, Jv3SideComparedOnlyWhenTheCommandAsks)
{
    // Select bit 0x10 puts the head on side 1, where the only sector lies.
    use("jv3", make_jv3({{0, 1, JV3_SIDE, pattern(256, 0, 1, 1, 0)}}), 0x11);
    state.sector = 1;
    EXPECT_EQ(read_command(0x80).status, 0);
    // On this chip bit 0x02 asks for the side comparison and bit 0x08 names the side wanted. 0x8A
    // therefore wants side 1 and 0x82 side 0; 0x80 does not compare at all.
    EXPECT_EQ(read_command(0x8A).status, 0) << "side 1 asked, side 1 found";
    EXPECT_EQ(read_command(0x82).status, TRSDISK_NOTFOUND) << "side 0 asked";
}

// JV3 data has no CRC bytes of its own, so the flag in the entry is what makes the read report an
// error.
TEST_F(DiskTransfer, Jv3CrcErrorSectorReportsIt)
{
    use("jv3", make_jv3({{0, 1, JV3_ERROR, pattern(256, 0, 0, 1, 0)}}));
    state.sector = 1;
    EXPECT_EQ(read_command(0x80).status, TRSDISK_CRCERR);
}

// The WD1771 without the IBM bit moves 16-byte units; a non-IBM sector
// written takes the place of the sector after it.
TEST_F(DiskTransfer, Jv3NonIbmSectorsOnTheWd1771)
{
    reset_controller(MODEL_I);
    const std::string file = use("jv3", make_jv3({{0, 1, JV3_NONIBM, pattern(256, 0, 0, 1, 0)},
                                                  {0, 2, 0x00, pattern(256, 0, 0, 2, 0)}}));
    state.sector = 1;
    // Bit 0x08 is absent, so this is a non-IBM read. It returns the first 16 of the 256 bytes that
    // the file keeps for the sector.
    const Transfer t = read_command(0x80);
    const Bytes first = pattern(256, 0, 0, 1, 0);
    EXPECT_EQ(t.data, Bytes(first.begin(), first.begin() + 16));
    EXPECT_EQ(write_command(0xA0, Bytes(16, 0x77)), 0);
    const Bytes after = read_bytes(file);
    // Bytes 3 and 4 are the track and sector of the second entry. Both turn to JV3_FREE, so even
    // an IBM read no longer finds sector 2.
    EXPECT_EQ(after[3], JV3_FREE) << "sector 2 is freed";
    EXPECT_EQ(after[4], JV3_FREE);
    state.sector = 2;
    EXPECT_EQ(read_command(0x88).status, TRSDISK_NOTFOUND);
}

// Makes a one-track image. Header and track are both derived from options and tracklen, so they
// cannot disagree on the track length or on whether single-density bytes are stored once or twice.
Bytes dmk_image(const std::vector<DmkSector>& sectors, Uchar options = DMK_SSIDE_OPT, int tracklen = 0x1900)
{
    DmkTrack track(tracklen, (options & (DMK_SDEN_OPT | DMK_IGNDEN_OPT)) != 0);
    for (const DmkSector& s : sectors) {
        track.add(s);
    }
    Bytes image = dmk_header(1, tracklen, options);
    append(image, track.bytes());
    return image;
}

// The error is known only after the data has passed, so all 256 bytes are delivered first and the
// status tells afterwards.
TEST_F(DiskTransfer, DmkDataCrcErrorReadsTheWholeSectorThenReportsIt)
{
    DmkSector bad{0, 0, 1, 1, true, pattern(256, 0, 0, 1, 0)};
    bad.bad_data_crc = true;
    use("dmk", dmk_image({bad}), 0x81);
    state.sector = 1;
    const Transfer t = read_command(0x80);
    EXPECT_EQ(t.data, pattern(256, 0, 0, 1, 0));
    EXPECT_EQ(t.status, TRSDISK_CRCERR);
}

TEST_F(DiskTransfer, DmkBadIdCrcIsPassedOverForAGoodIdOfTheSameSector)
{
    DmkSector bad{0, 0, 4, 1, true, pattern(256, 0, 0, 4, 1)};
    bad.bad_id_crc = true;
    // The bad ID comes first on the track and its data differs from the good one's, so a lookup
    // that stopped at the first match would return the wrong pattern.
    use("dmk", dmk_image({bad, {0, 0, 4, 1, true, pattern(256, 0, 0, 4, 2)}}), 0x81);
    state.sector = 4;
    const Transfer t = read_command(0x80);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.data, pattern(256, 0, 0, 4, 2));
    DmkSector only = bad;
    use("dmk2", dmk_image({only}), 0x81);
    state.sector = 4;
    // With no good ID left, the status carries both bits: the sector was not found, and a CRC
    // error was met while looking.
    EXPECT_EQ(read_command(0x80).status, TRSDISK_NOTFOUND | TRSDISK_CRCERR);
}

// Single density in an image that stores every byte twice: each data byte
// takes two buffer places and goes to the file twice.
TEST_F(DiskTransfer, DmkSingleDensityBytesAreDoubled)
{
    // Size code 0 is 128 bytes, which take up 256 places in the file.
    const std::string file = use("dmk", dmk_image({{0, 0, 7, 0, false, pattern(128, 0, 0, 7, 0)}}), 0x01);
    state.sector = 7;
    EXPECT_EQ(read_command(0x80).data, pattern(128, 0, 0, 7, 0));
    EXPECT_EQ(write_command(0xA0, pattern(128, 0, 0, 7, 5)), 0);
    const Bytes after = read_bytes(file);
    EXPECT_EQ(after, dmk_image({{0, 0, 7, 0, false, pattern(128, 0, 0, 7, 5)}}));
    const Bytes data = pattern(128, 0, 0, 7, 5);
    size_t at = 0;
    // Finds the data mark as the first doubled FB. The bound at + 1 keeps the pair inside the
    // file, and if none is found the ASSERT below fails before anything is indexed.
    while (at + 1 < after.size() && !(after[at] == 0xFB && after[at + 1] == 0xFB)) {
        at++;
    }
    ASSERT_LT(at + 2 + 2 * data.size(), after.size());
    for (size_t i = 0; i < data.size(); i++) {
        // Data byte i sits at at + 2 + 2i and again one place later: the mark fills the first two
        // places, so byte 0 is at +2 and +3 and byte 1 at +4 and +5.
        EXPECT_EQ(after[at + 2 + 2 * i], data[i]);
        EXPECT_EQ(after[at + 3 + 2 * i], data[i]);
    }
}

// How an image stores and flags one single-density sector, and whether a controller set by select
// can find it.
struct DensityOptionCase {
    const char* name;
    Uchar options;
    unsigned char select;
    bool flagged_double;  // the pointer's density flag
    bool found;
};

// Single-density-only and ignore-density images store single-density bytes
// once; ignore-density images match every ID whatever its flag.
TEST_F(DiskTransfer, DmkDensityOptions)
{
    const std::vector<DensityOptionCase> cases = {
        {"single-density image", DMK_SSIDE_OPT | DMK_SDEN_OPT, 0x01, false, true},
        {"ignore density, single read", DMK_SSIDE_OPT | DMK_IGNDEN_OPT, 0x01, false, true},
        {"ignore density, double-flagged ID read single", DMK_SSIDE_OPT | DMK_IGNDEN_OPT, 0x01, true, true},
        {"double-flagged ID read single", DMK_SSIDE_OPT, 0x01, true, false},
    };
    for (const DensityOptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_controller(MODEL_III);
        DmkSector sector{0, 0, 2, 1, false, pattern(256, 0, 0, 2, 0)};
        Bytes image = dmk_image({sector}, c.options);
        if (c.flagged_double) {
            // Pointers are stored low byte first, so this is the high byte of the first one.
            // Setting bit 0x80 makes it claim double density while the track bytes stay single.
            image[DMK_HDRSIZE + 1] |= 0x80;
        }
        const std::string file = use("dmk", image, c.select);
        state.sector = 2;
        const Transfer t = read_command(0x80);
        if (!c.found) {
            EXPECT_EQ(t.status, TRSDISK_NOTFOUND);
            continue;
        }
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(t.data, pattern(256, 0, 0, 2, 0));
        EXPECT_EQ(write_command(0xA0, pattern(256, 0, 0, 2, 3)), 0);
        Bytes want = dmk_image({{0, 0, 2, 1, false, pattern(256, 0, 0, 2, 3)}}, c.options);
        // dmk_image() builds the pointer without the changed flag, so the flag is carried over: a
        // write must leave the pointer as it was.
        want[DMK_HDRSIZE + 1] = image[DMK_HDRSIZE + 1];
        EXPECT_EQ(read_bytes(file), want);
        trs_disk_close_all();
    }
}

TEST_F(DiskTransfer, DmkWithoutADataMarkIsNotFound)
{
    Bytes image = dmk_image({{0, 0, 1, 1, true, pattern(256, 0, 0, 1, 0)}});
    // Starts behind the pointer table so that the pointers stay intact. FB inside the sector data
    // is replaced too, which is harmless because the sector must never be delivered.
    for (size_t i = DMK_HDRSIZE + DMK_TKHDRSIZE; i < image.size(); i++) {
        if (image[i] == 0xFB) {
            image[i] = 0x4E;
        }
    }
    use("dmk", image, 0x81);
    state.sector = 1;
    trs_disk_command_write(0x80);
    // The ID is there and matches, yet the delay and the status are those of a sector that does
    // not exist.
    EXPECT_EQ(event_delay(), 512);
    fire_event();
    EXPECT_EQ(state.status, TRSDISK_NOTFOUND);
}

// A sector written with more data than the room before the next ID
// overwrites that ID, which then leaves the pointer table.
TEST_F(DiskTransfer, DmkWriteOverAnIdDropsItsPointer)
{
    DmkTrack track(0x1900, false);
    track.add({0, 0, 1, 1, true, pattern(256, 0, 0, 1, 0)});
    track.add({0, 0, 2, 1, true, pattern(256, 0, 0, 2, 0)});
    track.add({0, 0, 3, 1, true, pattern(256, 0, 0, 3, 0)});
    Bytes image = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    append(image, track.bytes());
    // Sector 1 claims 512 bytes: its data field reaches over sector 2's ID
    // but not sector 3's.
    const int first_id = (image[DMK_HDRSIZE] | (image[DMK_HDRSIZE + 1] << 8)) & DMK_IDAMP_MASK;
    image[DMK_HDRSIZE + first_id + 4] = 2;
    // The changed size code makes the old ID CRC wrong, and a bad ID is passed over. The new one
    // covers FE, track, side, sector and size. 0xCDB4 is the CRC of the three A1 sync bytes before
    // them, starting from 0xFFFF.
    const Ushort crc = crc16(0xCDB4, Bytes(image.begin() + DMK_HDRSIZE + first_id,
                                           image.begin() + DMK_HDRSIZE + first_id + 5));
    image[DMK_HDRSIZE + first_id + 5] = static_cast<unsigned char>(crc >> 8);
    image[DMK_HDRSIZE + first_id + 6] = static_cast<unsigned char>(crc & 0xFF);
    const std::string file = use("dmk", image, 0x81);
    // Taken before the write, since this pointer must move from the third place to the second when
    // sector 2's pointer is dropped.
    const int third_pointer = image[DMK_HDRSIZE + 4] | (image[DMK_HDRSIZE + 5] << 8);
    state.sector = 1;
    EXPECT_EQ(write_command(0xA0, Bytes(512, 0x33)), 0);
    const Bytes after = read_bytes(file);
    EXPECT_EQ(after[DMK_HDRSIZE + 2] | (after[DMK_HDRSIZE + 3] << 8), third_pointer);
    EXPECT_EQ(after[DMK_HDRSIZE + 4] | (after[DMK_HDRSIZE + 5] << 8), 0);
    state.sector = 2;
    EXPECT_EQ(read_command(0x80).status, TRSDISK_NOTFOUND);
    state.sector = 3;
    EXPECT_EQ(read_command(0x80).data, pattern(256, 0, 0, 3, 0));
}

TEST_F(DiskTransfer, WriteProtectedDiskRefusesWritesAtOnce)
{
    // The second argument goes into the image's write-protect byte, and 0x00 makes the disk
    // protected.
    const Bytes image = make_jv3({{0, 1, 0x80, pattern(256, 0, 0, 1, 0)}}, 0x00);
    const std::string file = use("jv3", image, 0x81);
    EXPECT_EQ(disk[0].writeprot, 1);
    state.sector = 1;
    trs_disk_command_write(0xA0);
    // The refusal is immediate: BUSY never shows and no event is left to complete the command.
    EXPECT_EQ(state.status, TRSDISK_WRITEPRT);
    EXPECT_EQ(trs_event_scheduled(), nullptr);
    for (int i = 0; i < 256; i++) {
        trs_disk_data_write(0x55);
    }
    // The latch bits are active low, so they are inverted before the test and 0 means that no
    // interrupt is requested.
    EXPECT_EQ(static_cast<Uchar>(~trs_nmi_latch_read()) & 0x80, 0) << "no interrupt";
    // Closing first lets anything still buffered reach the file, so that the comparison would
    // catch it.
    trs_disk_close_all();
    EXPECT_EQ(read_bytes(file), image);
}

TEST_F(DiskTransfer, MultipleSectorReadGoesOnToTheEndOfTheTrack)
{
    std::vector<Jv3Sector> sectors;
    Bytes want;
    for (int s = 1; s <= 5; s++) {
        sectors.push_back({0, s, 0x80, pattern(256, 0, 0, s, 0)});
        const Bytes data = pattern(256, 0, 0, s, 0);
        want.insert(want.end(), data.begin(), data.end());
    }
    const std::string file = use("jv3", make_jv3(sectors), 0x81);
    state.sector = 2;
    // 0x90 is the read command with the multiple-sector bit 0x10.
    trs_disk_command_write(0x90);
    Bytes got;
    // Each pass fires the event that starts the next sector and then drains it. The guard turns a
    // controller that never drops BUSY into a failed test instead of a hang.
    for (int guard = 0; guard < 100 && (state.status & TRSDISK_BUSY); guard++) {
        fire_event();
        while (state.bytecount > 0 && (state.status & TRSDISK_DRQ)) {
            got.push_back(trs_disk_data_read());
        }
    }
    EXPECT_EQ(got, Bytes(want.begin() + 256, want.end()));
    // NOTFOUND is the normal end here: after sector 5 the register steps to 6, and that lookup
    // fails.
    EXPECT_EQ(state.status, TRSDISK_NOTFOUND);
    EXPECT_EQ(state.sector, 6);

    state.sector = 4;
    trs_disk_command_write(0xB0);
    // The 512 bytes fill sectors 4 and 5 without an event between them, so the step to the next
    // sector happens inside the data writes. The single event afterwards only completes the
    // command.
    for (int i = 0; i < 512; i++) {
        trs_disk_data_write(static_cast<unsigned char>(i));
    }
    fire_event();
    EXPECT_EQ(state.status, TRSDISK_NOTFOUND);
    const Bytes after = read_bytes(file);
    for (int i = 0; i < 512; i++) {
        // Sector 4 is the fourth entry, so its data begins 3 * 256 bytes into the data area and
        // runs on into sector 5.
        EXPECT_EQ(after[JV3_BLOCKBYTES + 3 * 256 + i], static_cast<unsigned char>(i));
    }
}

TEST_F(DiskTransfer, ForceInterruptEndsAMultipleSectorRead)
{
    use("jv3", make_jv3({{0, 1, 0x80, Bytes(256, 1)}, {0, 2, 0x80, Bytes(256, 2)}}), 0x81);
    state.sector = 1;
    trs_disk_command_write(0x90);
    fire_event();
    // Emptying sector 1 brings the command to the gap between sectors, where it is still busy and
    // about to fetch the next.
    for (int i = 0; i < 256; i++) {
        trs_disk_data_read();
    }
    trs_disk_command_write(0xD0);
    EXPECT_EQ(state.status & TRSDISK_BUSY, 0);
    // The pending event must go too, or sector 2 would arrive after the command had been ended.
    EXPECT_EQ(trs_event_scheduled(), nullptr);
}

// READ ADDRESS on JV1: ten IDs at fixed places of the revolution.
TEST_F(DiskTransfer, ReadAddressOnJv1ReturnsTheNextIdAndLoadsTheRegisters)
{
    use("jv1", make_jv1(35, 0));
    go_to(5);
    // One turn takes 200000 microseconds at 2.02752 T-states each. The float product is truncated
    // once, here, so that all the sums below use the same whole number.
    const tstate_t revolution = static_cast<tstate_t>(200000 * 2.02752f);
    // Puts the head exactly halfway round a turn. The next ID is then sector 3, 0.078 of a turn
    // further on.
    z80_state.t_count = 50 * revolution + revolution / 2;
    trs_disk_command_write(0xC0);
    EXPECT_NEAR(static_cast<double>(event_delay()) / static_cast<double>(revolution), 0.078, 0.0005);
    fire_event();
    Bytes id;
    while (state.bytecount > 0) {
        id.push_back(trs_disk_data_read());
    }
    // This CRC starts at 0xFFFF with the FE byte and has no A1 sync bytes in front, which is the
    // single-density form.
    const Ushort crc = crc16(0xFFFF, {0xFE, 5, 0, 3, 1});
    EXPECT_EQ(id, (Bytes{5, 0, 3, 1, static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc & 0xFF)}));
    EXPECT_EQ(state.track, 5);
    EXPECT_EQ(state.sector, 3);
    fire_event();
    EXPECT_EQ(state.status, 0);
}

// Successive READ ADDRESS commands walk the IDs of a track in the order they
// pass the head, round and round.
std::vector<int> address_walk(int count)
{
    std::vector<int> sectors;
    for (int i = 0; i < count; i++) {
        trs_disk_command_write(0xC0);
        // Any other event means that the search failed. The walk stops with the sectors found so
        // far, so the caller's comparison fails too.
        if (trs_event_scheduled() != trs_disk_firstdrq) {
            ADD_FAILURE() << "no ID found";
            return sectors;
        }
        fire_event();
        Bytes id;
        while (state.bytecount > 0) {
            id.push_back(trs_disk_data_read());
        }
        fire_event();
        EXPECT_EQ(state.status & TRSDISK_CRCERR, 0);
        // The six ID bytes are track, side, sector, size and two of CRC. at() throws if fewer than
        // three arrived.
        sectors.push_back(id.at(2));
        // Lets a little time pass, as a guest would need between commands, so that the next search
        // starts behind the ID just read.
        z80_state.t_count += 100;
    }
    return sectors;
}

TEST_F(DiskTransfer, ReadAddressWalksJv3AndDmkTracksInOrder)
{
    const std::vector<int> order = {1, 6, 2, 7, 3, 8, 4, 9, 5, 10};
    std::vector<Jv3Sector> jv3;
    DmkTrack track(0x1900, false);
    for (int s : order) {
        jv3.push_back({0, s, 0x80, Bytes(256, 0)});
        track.add({0, 0, s, 1, true, Bytes(256, 0)});
    }
    Bytes dmk = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    append(dmk, track.bytes());
    std::vector<int> twice = order;
    // Twenty reads of a ten-sector track must go past the index hole once and begin again with
    // sector 1.
    twice.insert(twice.end(), order.begin(), order.end());
    for (const Bytes& image : {make_jv3(jv3), dmk}) {
        reset_controller(MODEL_III);
        use("image", image, 0x81);
        // A whole number of turns puts the head at the start of the track, which makes the first
        // sector of the order the first ID found.
        z80_state.t_count = 1000 * static_cast<tstate_t>(200000 * 2.02752f);
        EXPECT_EQ(address_walk(20), twice);
        trs_disk_close_all();
    }
}

TEST_F(DiskTransfer, ReadAddressWithoutADiskFailsAfterOneSecond)
{
    // Without this the machine would count as having no controller at all, and the test is about
    // an empty drive.
    trs_disk_nocontroller = 0;
    trs_disk_select_write(0x01);
    trs_disk_command_write(0xC0);
    EXPECT_EQ(state.status, TRSDISK_BUSY);
    // One second is five turns of the disk, after which the search gives up.
    EXPECT_EQ(event_delay(), static_cast<long long>(1000000 * 2.02752f));
    fire_event();
    EXPECT_EQ(state.status, TRSDISK_NOTFOUND);
}

TEST_F(DiskTransfer, ReadTrackOfDmkReturnsTheRawTrack)
{
    // step is the distance in the file between bytes handed to the guest. A double-density read
    // takes every byte, 6250 in all; a single-density read takes every second one, 3125, over the
    // same stretch of track.
    struct TrackCase {
        unsigned char select;
        int step;
        size_t bytes;
    };
    for (const TrackCase& c : {TrackCase{0x81, 1, 6250}, TrackCase{0x01, 2, 3125}}) {
        SCOPED_TRACE(c.step);
        reset_controller(MODEL_III);
        const Bytes image = dmk_image({{0, 0, 1, 1, true, pattern(256, 0, 0, 1, 0)},
                                       {0, 0, 2, 0, false, pattern(128, 0, 0, 2, 0)}});
        use("dmk", image, c.select);
        trs_disk_command_write(0xE0);
        // Data is on offer as soon as the command is written, so no event is fired before the
        // bytes are read.
        EXPECT_EQ(state.status, TRSDISK_BUSY | TRSDISK_DRQ);
        Bytes got;
        while (state.bytecount > 0) {
            got.push_back(trs_disk_data_read());
        }
        ASSERT_EQ(got.size(), c.bytes);
        for (size_t i = 0; i < got.size(); i++) {
            // The raw track starts behind the pointer table, which belongs to the file format and
            // is not something the head would see.
            const size_t at = DMK_HDRSIZE + DMK_TKHDRSIZE + i * static_cast<size_t>(c.step);
            ASSERT_EQ(got[i], at < image.size() ? image[at] : 0) << i;
        }
        fire_event();
        EXPECT_EQ(state.status, 0);
        trs_disk_close_all();
    }
}

TEST_F(DiskTransfer, ReadTrackOfOtherFormatsIsNotImplemented)
{
    use("jv1", make_jv1(2, 0));
    testing::internal::CaptureStdout();
    trs_disk_command_write(0xE4);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("not implemented - read track"), std::string::npos);
    // The same status as for a refused JV1 write, and it is set at once.
    EXPECT_EQ(state.status, 0xB0);
}

}  // namespace
