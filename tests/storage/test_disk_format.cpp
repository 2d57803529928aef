// WRITE TRACK through the controller's registers: what each image format
// records of a format stream, what JV1 and JV3 refuse or record as damage,
// the DMK track abandoned part of the way, write protection, and streams
// that must not reach any other track of the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "storage/disk_images.h"
#include "storage/trs_mkdisk.h"

namespace {

using namespace disktest;

// Each test feeds a format stream to the controller one byte at a time for as long as it raises
// DRQ, then reads the image file and compares it with bytes worked out by hand. Irregular streams
// come from Stream and regular ones from sd_format_stream, while format and read_sector play the
// part of the guest. All of them act on the controller's global state, so a loop over cases resets
// the controller each time round and closes its images before the next. Where a format must leave
// something alone, the whole image or the parts around the track are compared, not just a sector
// read back.
constexpr Uchar kRefused = 0xB0;  // the not-implemented path's status

// A format stream built field by field, for streams that break the rules.
class Stream {
public:
    explicit Stream(bool double_density) : dd_(double_density) {}

    Stream& gap(int count)
    {
        append(bytes_, dd_ ? 0x4E : 0xFF, count);
        return *this;
    }
    Stream& index()
    {
        sync();
        // In double density three F6 must come before the index mark FC; single density has the FC
        // alone.
        if (dd_) {
            append(bytes_, 0xF6, 3);
        }
        bytes_.push_back(0xFC);
        return gap(dd_ ? 32 : 11);
    }
    // The size code counts up from 128 bytes: 0 is 128, 1 is 256, 2 is 512. Values no image
    // accepts, such as 4, go through as given.
    Stream& id(int track, int side, int sector, int size, bool crc = true)
    {
        sync();
        mark(0xFE);
        append(bytes_, {static_cast<Uchar>(track), static_cast<Uchar>(side), static_cast<Uchar>(sector),
                        static_cast<Uchar>(size)});
        if (crc) {
            // F7 is one byte in the stream but makes the controller write the two bytes of the
            // CRC, so positions on the track run ahead of positions in the stream.
            bytes_.push_back(0xF7);
        }
        return gap(dd_ ? 22 : 11);
    }
    Stream& data(Uchar data_mark, const Bytes& content, bool crc = true)
    {
        sync();
        mark(data_mark);
        append(bytes_, content);
        // Without a CRC a plain 4E takes the place of F7, so the controller never gets the order
        // to write one and the field counts as damaged.
        bytes_.push_back(crc ? 0xF7 : 0x4E);
        return gap(dd_ ? 16 : 12);
    }
    Stream& sector(int track, int side, int sector)
    {
        // A regular sector: 256 bytes, the normal mark FB, and the content that format_fill gives
        // for this ID, so that a test can ask for the same bytes when it reads back.
        return id(track, side, sector, 1).data(0xFB, format_fill({track, side, sector, 1}));
    }
    // Goes in as it is, with no sync or F5 in front; a mark written this way in double density may
    // be meant to be taken as plain data.
    Stream& raw(const Bytes& more)
    {
        append(bytes_, more);
        return *this;
    }
    // Fills up with gap bytes past the length of a track, 6250 bytes in double density and 3125 in
    // single, so that the track ends before the stream does. It works on a copy and leaves the
    // stream itself unchanged.
    Bytes done(size_t length = 7000)
    {
        Bytes out = bytes_;
        if (out.size() < length) {
            append(out, dd_ ? 0x4E : 0xFF, static_cast<int>(length - out.size()));
        }
        return out;
    }

private:
    void sync() { append(bytes_, 0x00, dd_ ? 12 : 6); }
    void mark(Uchar value)
    {
        if (dd_) {
            // Each F5 is recorded as an A1 sync byte. In double density the controller takes FE as
            // an ID mark only after these.
            append(bytes_, 0xF5, 3);
        }
        bytes_.push_back(value);
    }

    bool dd_;
    Bytes bytes_;
};

// taken shows where the controller stopped asking: below the stream's length when the track was
// full or the format was refused.
struct FormatResult {
    Uchar status;     // once the command has ended
    std::string out;  // what the emulator reported
    size_t taken;     // stream bytes written while the controller asked for them
};

// The pointers stand at the start of the track, two bytes each with the low byte first. Bytes BF
// 80 make 80BF: the double-density flag and offset BF, which is 191 from the start of the track.
// Zero means no ID.
int dmk_pointer(const Bytes& image, long track_start, int index)
{
    return image[track_start + 2 * index] | (image[track_start + 2 * index + 1] << 8);
}

class DiskFormat : public DriveZeroTest {
protected:
    // Issues WRITE TRACK and writes the stream while the controller asks for
    // data (up to `limit` bytes), then lets the command end.
    static FormatResult format(const Bytes& stream, size_t limit = SIZE_MAX, unsigned char cmd = 0xF4)
    {
        testing::internal::CaptureStdout();
        trs_disk_command_write(cmd);
        size_t i = 0;
        // DRQ falls when the track is full or the format is refused, so the guest stops by the
        // status and not by counting.
        while (i < stream.size() && i < limit && (state.status & TRSDISK_DRQ)) {
            trs_disk_data_write(stream[i++]);
        }
        // Still asking for data: the guest has left the format.
        if (!(state.status & TRSDISK_DRQ)) {
            // With DRQ down the pending event is the one that ends the command. With DRQ up it
            // would be the lost-data timeout, and tests that stop halfway need to decide for
            // themselves what comes next.
            fire_event();
        }
        return {state.status, testing::internal::GetCapturedStdout(), i};
    }

    // Reads from the track under the head, so go_to comes first when that is not the wanted one.
    // The result is the final status: 0 for a good sector, otherwise the bits of what was wrong.
    static Uchar read_sector(int sector, Bytes* data = nullptr)
    {
        state.sector = static_cast<Uchar>(sector);
        trs_disk_command_write(0x80);
        // A sector that is not found schedules its ending straight away, without a first DRQ; the
        // event at the end of this function then delivers it.
        if (trs_event_scheduled() == trs_disk_firstdrq) {
            fire_event();
        }
        while (state.bytecount > 0 && (state.status & TRSDISK_DRQ)) {
            const unsigned char c = trs_disk_data_read();
            if (data) {
                data->push_back(c);
            }
        }
        // Ends the command after the last byte, or reports the sector as not found.
        fire_event();
        return state.status;
    }
};

// ---- DMK ----

TEST_F(DiskFormat, DmkDoubleDensityIdIsRecordedAtItsMarkWithItsCrc)
{
    const std::string file = use("dmk", dmk_header(0, 0x1900, 0), 0x81);
    const FormatResult r = format(Stream(true).index().sector(0, 0, 1).done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.taken, 6248u) << "6250 byte times, two of them the second bytes of CRCs; the last completes";
    const Bytes image = read_bytes(file);
    ASSERT_EQ(image.size(), static_cast<size_t>(DMK_HDRSIZE + 2 * 0x1900)) << "track 0 of both sides";
    EXPECT_EQ(image[DMK_NTRACKS], 1);
    const int pointer = dmk_pointer(image, DMK_HDRSIZE, 0);
    EXPECT_EQ(pointer & DMK_DDEN_FLAG, DMK_DDEN_FLAG);
    EXPECT_EQ(dmk_pointer(image, DMK_HDRSIZE, 1), 0);
    const size_t at = DMK_HDRSIZE + (pointer & DMK_IDAMP_MASK);
    // The index field takes 12 + 4 + 32 bytes, then come 12 syncs and three A1.
    EXPECT_EQ(pointer & DMK_IDAMP_MASK, DMK_TKHDRSIZE + 63);
    const Bytes id(image.begin() + static_cast<long>(at) - 3, image.begin() + static_cast<long>(at) + 7);
    const Ushort crc = crc16(0xFFFF, {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 1});
    EXPECT_EQ(id, (Bytes{0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 1, static_cast<Uchar>(crc >> 8), static_cast<Uchar>(crc)}));
    Bytes data;
    EXPECT_EQ(read_sector(1, &data), 0);
    EXPECT_EQ(data, format_fill({0, 0, 1, 1}));
}

TEST_F(DiskFormat, DmkDoubleDensityFeWithoutSyncIsAPlainByte)
{
    const std::string file = use("dmk", dmk_header(0, 0x1900, 0), 0x81);
    // The FE has only a zero before it and no F5.
    EXPECT_EQ(format(Stream(true).gap(10).raw({0x00, 0xFE, 0, 0, 1, 1, 0xF7}).done()).status, 0);
    const Bytes image = read_bytes(file);
    EXPECT_EQ(dmk_pointer(image, DMK_HDRSIZE, 0), 0) << "no ID recorded";
    // Ten gap bytes and the zero come first, so the FE is byte 11 after the track header.
    EXPECT_EQ(image[DMK_HDRSIZE + DMK_TKHDRSIZE + 11], 0xFE);
}

TEST_F(DiskFormat, DmkSingleDensityBytesAreStoredTwice)
{
    const std::string file = use("dmk", dmk_header(0, 0x1900, 0), 0x01);
    const FormatResult r = format(Bytes(4000, 0x11));
    EXPECT_EQ(r.taken, 3125u);
    EXPECT_EQ(r.status, 0);
    Bytes track(0x1900, 0);
    std::fill(track.begin() + DMK_TKHDRSIZE, track.begin() + DMK_TKHDRSIZE + 6248, 0x11);
    Bytes want = dmk_header(1, 0x1900, 0);
    append(want, track);
    append(want, Bytes(0x1900, 0));  // side 1, unformatted
    EXPECT_EQ(read_bytes(file), want);
}

TEST_F(DiskFormat, DmkTrackBeyondTheLastOneRaisesTheTrackCount)
{
    DmkTrack old(0x1900, false);
    old.add({0, 0, 1, 1, true, pattern(256, 0, 0, 1, 0)});
    Bytes image = dmk_header(2, 0x1900, DMK_SSIDE_OPT);
    append(image, old.bytes());
    append(image, old.bytes());
    const std::string file = use("dmk", image, 0x81);
    go_to(5);
    EXPECT_EQ(format(Stream(true).index().sector(5, 0, 1).done()).status, 0);
    const Bytes after = read_bytes(file);
    // Formatting track 5 makes six tracks, 0 to 5. Tracks 2 to 4 were never formatted, but the
    // file has to hold their room for track 5 to lie at its place.
    EXPECT_EQ(after[DMK_NTRACKS], 6);
    ASSERT_EQ(after.size(), static_cast<size_t>(DMK_HDRSIZE + 6 * 0x1900));
    EXPECT_EQ(Bytes(after.begin() + DMK_HDRSIZE, after.begin() + DMK_HDRSIZE + 2 * 0x1900),
              Bytes(image.begin() + DMK_HDRSIZE, image.end()));
    go_to(3);
    EXPECT_EQ(read_sector(1), TRSDISK_NOTFOUND) << "the tracks between hold nothing";
    go_to(5);
    EXPECT_EQ(read_sector(1), 0);
}

// A DMK file is as long as its header says, whichever track sides the
// guest formats: a one-sided format of a two-sided blank leaves side 1 of
// every track unformatted in the file, not missing from it (other tools
// refuse a file shorter than its header), and so does a format left
// halfway or a file that was short before.
TEST_F(DiskFormat, DmkFileIsAsLongAsItsHeaderSays)
{
    struct LengthCase {
        const char* name;
        Bytes image;
        int tracks;          // formatted on side 0 only
        size_t abandon_at;   // the last track's format left after this many bytes; 0 = none
        int header_tracks;   // the header's count afterwards
    };
    Bytes short_file = dmk_header(4, 0x1900, 0);
    append(short_file, Bytes(0x1900, 0));
    const LengthCase cases[] = {
        {"OneSidedFormatOfATwoSidedBlank", dmk_blank(0x1900, 0), 3, 0, 3},
        {"FormatLeftHalfway", dmk_blank(0x1900, 0), 2, 1000, 2},
        {"FileShorterThanItsHeader", short_file, 1, 0, 4},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_controller(MODEL_III);
        const std::string file = use("dmk", c.image, 0x81);
        for (int t = 0; t < c.tracks; t++) {
            go_to(t);
            const bool last = t == c.tracks - 1;
            format(Stream(true).index().sector(t, 0, 1).done(), last && c.abandon_at ? c.abandon_at : SIZE_MAX);
        }
        trs_disk_close_all();
        const Bytes after = read_bytes(file);
        EXPECT_EQ(after[DMK_NTRACKS], c.header_tracks);
        EXPECT_EQ(after.size(), static_cast<size_t>(DMK_HDRSIZE + c.header_tracks * 2 * 0x1900));
        insert(0, file);
        for (int t = 0; t < c.tracks; t++) {
            go_to(t);
            trs_disk_select_write(0x81);
            EXPECT_EQ(read_sector(1), 0) << "track " << t << " side 0";
            trs_disk_select_write(0x91);
            EXPECT_EQ(read_sector(1), TRSDISK_NOTFOUND) << "track " << t << " side 1";
        }
        trs_disk_close_all();
    }
}

// A DMK track the guest gives up on halfway: the new start of the track and
// the old IDs beyond it, in that order; the rest of the old track as it was.
TEST_F(DiskFormat, DmkFormatAbandonedHalfwayKeepsTheOldIdsBeyond)
{
    DmkTrack old(0x1900, false);
    for (int s = 1; s <= 10; s++) {
        // The old sectors are 1 to 10 and the new ones 21 to 30, so the number alone tells which
        // format a sector found later comes from.
        old.add({0, 0, s, 1, true, pattern(256, 0, 0, s, 0)});
    }
    Bytes image = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    append(image, old.bytes());
    const std::string file = use("dmk", image, 0x81);
    Stream stream(true);
    stream.index();
    for (int s = 21; s <= 30; s++) {
        stream.sector(0, 0, s);
    }
    const Bytes bytes = stream.done();
    const FormatResult r = format(bytes, 3000);
    EXPECT_EQ(r.status & TRSDISK_BUSY, TRSDISK_BUSY) << "still formatting";
    // Each F7 stands for the two bytes of a CRC.
    const int written = DMK_TKHDRSIZE + 3000 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + 3000, 0xF7));
    testing::internal::CaptureStdout();
    // A new command is what makes the controller write out the unfinished track.
    trs_disk_command_write(0x03);  // RESTORE
    testing::internal::GetCapturedStdout();
    fire_event();

    const Bytes after = read_bytes(file);
    ASSERT_EQ(after.size(), image.size());
    // From that place on the old bytes must be untouched. The pointer table before it does change,
    // as the two sets of IDs are merged there.
    EXPECT_EQ(Bytes(after.begin() + DMK_HDRSIZE + written, after.end()),
              Bytes(image.begin() + DMK_HDRSIZE + written, image.end()));
    std::vector<int> positions;
    // A full table has no zero at its end, hence the bound as well.
    for (int i = 0; i < DMK_IDAMS && dmk_pointer(after, DMK_HDRSIZE, i); i++) {
        positions.push_back(dmk_pointer(after, DMK_HDRSIZE, i) & DMK_IDAMP_MASK);
    }
    std::vector<int> kept;
    for (int i = 0; i < 10; i++) {
        const int p = dmk_pointer(image, DMK_HDRSIZE, i) & DMK_IDAMP_MASK;
        // An old ID survives if its mark lies at or beyond the end of the new data; those before
        // it have been overwritten.
        if (p >= written) {
            kept.push_back(p);
        }
    }
    ASSERT_FALSE(kept.empty());
    // At least one new ID must stand in front of the kept ones, or the index below would run off
    // the start.
    ASSERT_GE(positions.size(), kept.size() + 1);
    EXPECT_EQ(std::vector<int>(positions.end() - static_cast<long>(kept.size()), positions.end()), kept);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_LT(positions[positions.size() - kept.size() - 1], written) << "the new IDs come first";

    Bytes data;
    EXPECT_EQ(read_sector(21, &data), 0);
    EXPECT_EQ(data, format_fill({0, 0, 21, 1}));
    EXPECT_EQ(read_sector(1), TRSDISK_NOTFOUND) << "overwritten";
    data.clear();
    // The last old sector lies beyond the new data and still reads with its old content, found
    // through its kept pointer.
    EXPECT_EQ(read_sector(10, &data), 0);
    EXPECT_EQ(data, pattern(256, 0, 0, 10, 0));
}

struct AbandonCase {
    const char* name;
    std::function<void()> then;
};

// However the guest leaves a DMK format (a new command, another drive, the
// disk taken out, the emulator closing the images), the part formatted goes
// to the track it belongs to, and no other image is touched.
TEST_F(DiskFormat, DmkFormatLeftBeforeItsEndGoesToItsOwnTrack)
{
    const std::vector<AbandonCase> cases = {
        {"force interrupt", [] { trs_disk_command_write(0xD0); }},
        {"other drive", [] { trs_disk_select_write(0x82); }},
        {"other drive, then a command", [] {
             trs_disk_select_write(0x82);
             trs_disk_command_write(0x80);
         }},
        {"disk removed", [] { trs_disk_remove(0); }},
        {"images closed", [] { trs_disk_close_all(); }},
    };
    for (const AbandonCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_controller(MODEL_III);
        DmkTrack other(0x1900, false);
        // The last argument of pattern sets this content apart from other patterns, so a stray
        // write into the second image would show.
        other.add({0, 0, 1, 1, true, pattern(256, 0, 0, 1, 3)});
        Bytes second = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
        append(second, other.bytes());
        const std::string second_file = dir_.write("second", second);
        insert(1, second_file);
        use("dmk", dmk_header(0, 0x1900, DMK_SSIDE_OPT), 0x81);
        // Index field and sector take 48 + 43 + 289 = 380 bytes, so the sector is complete within
        // the first 1000 and the rest is gap.
        format(Stream(true).index().sector(0, 0, 7).done(), 1000);
        testing::internal::CaptureStdout();
        // The status after the action does not matter here; what counts is what has reached the
        // files.
        c.then();
        testing::internal::GetCapturedStdout();
        trs_disk_close_all();
        EXPECT_EQ(read_bytes(second_file), second);
        // Two of the actions take the disk out themselves, so the image is inserted afresh in each
        // case, and the sector is read from the file rather than from what was still in memory.
        insert(0, dir_.file("dmk"));
        trs_disk_select_write(0x81);
        go_to(0);
        EXPECT_EQ(read_sector(7), 0) << "the formatted sector is on the disk";
        trs_disk_close_all();
    }
}

TEST_F(DiskFormat, DmkImageOfOneDensityOrSideRefusesTheOther)
{
    const Bytes single_density = dmk_header(0, 0x0CC0, DMK_SDEN_OPT);
    std::string file = use("sden", single_density, 0x81);
    FormatResult r = format(Stream(true).index().sector(0, 0, 1).done());
    EXPECT_NE(r.out.find("DMK disk created as single density only"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, TRSDISK_WRITEFLT);
    EXPECT_EQ(read_bytes(file).size(), static_cast<size_t>(DMK_HDRSIZE + 2 * 0x0CC0))
        << "recorded as well as it goes";

    DmkTrack track(0x1900, false);
    track.add({0, 0, 1, 1, true, pattern(256, 0, 0, 1, 0)});
    Bytes one_side = dmk_header(2, 0x1900, DMK_SSIDE_OPT);
    append(one_side, track.bytes());
    append(one_side, track.bytes());
    file = use("sside", one_side, 0x91);
    r = format(Stream(true).index().sector(0, 1, 1).done());
    EXPECT_NE(r.out.find("DMK disk created as single sided only"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, TRSDISK_WRITEFLT);
    EXPECT_EQ(read_bytes(file), one_side) << "side 1 would land on track 1";
}

TEST_F(DiskFormat, DmkIdsBeyondWhatATrackHoldsAreReported)
{
    std::string file = use("dmk", dmk_header(0, 0x1900, 0), 0x81);
    Bytes many;
    // A track has 64 pointers, so 70 IDs overflow the table. Nine bytes each and no data fields
    // make them all fit on the track.
    for (int i = 0; i < 70; i++) {
        append(many, {0xF5, 0xF5, 0xF5, 0xFE, 0, 0, static_cast<Uchar>(i), 0, 0xF7});
    }
    FormatResult r = format(Stream(true).raw(many).done());
    EXPECT_NE(r.out.find("DMK formatting too many address marks on track"), std::string::npos);
    Bytes image = read_bytes(file);
    for (int i = 0; i < DMK_IDAMS; i++) {
        // The surplus IDs are dropped from the end; the 64 already recorded are kept.
        EXPECT_NE(dmk_pointer(image, DMK_HDRSIZE, i), 0) << i;
    }

    // A track shorter than the stream: what does not fit is dropped.
    DmkTrack next(0x0400, false);
    Bytes short_tracks = dmk_header(2, 0x0400, DMK_SSIDE_OPT);
    append(short_tracks, Bytes(0x0400, 0));
    // Track 1 is filled with 5A so that any byte running over from track 0 would be seen.
    append(short_tracks, Bytes(0x0400, 0x5A));
    file = use("short", short_tracks, 0x81);
    Stream stream(true);
    for (int s = 1; s <= 10; s++) {
        // Ten sectors of 332 bytes are more than three times what a track of 1024 can hold.
        stream.sector(0, 0, s);
    }
    r = format(stream.done());
    EXPECT_NE(r.out.find("DMK address mark past end of track"), std::string::npos) << r.out;
    image = read_bytes(file);
    ASSERT_EQ(image.size(), short_tracks.size());
    EXPECT_EQ(Bytes(image.begin() + DMK_HDRSIZE + 0x0400, image.end()), Bytes(0x0400, 0x5A));
}

// ---- JV1 ----

TEST_F(DiskFormat, Jv1DirectoryTrackTakesNormalMarksAndThenRefusesThem)
{
    const Bytes image = make_jv1(35, 0);
    const std::string file = use("jv1", image);
    go_to(17);
    // All ten sectors are given, in interleaved order, with the normal data mark.
    const FormatResult r = format(sd_format_stream(track_sectors(17, 0, {0, 5, 1, 6, 2, 7, 3, 8, 4, 9})));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_bytes(file), image) << "a JV1 format writes no data";
    // A0 writes a sector with the normal mark. The format let that mark pass on track 17, but a
    // write there is refused.
    state.sector = 3;
    testing::internal::CaptureStdout();
    trs_disk_command_write(0xA0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("JV1 directory must be track 17"), std::string::npos);
}

// select carries side and density as well as the drive, and message is looked for right after the
// words "not implemented - ". The JV3 test uses the same cases.
struct RefusalCase {
    const char* name;
    int track;              // head position
    unsigned char select;
    std::function<Bytes()> stream;
    const char* message;
};

// The stream functions copy what they use ([=]), because they are called after this function has
// returned and its locals are gone.
std::vector<RefusalCase> jv1_refusals()
{
    // Gives a new stream at each call, so no case adds to another's.
    auto sd = [] { return Stream(false).index(); };
    const Bytes fill = format_fill({2, 0, 1, 1});
    Bytes with_fe = fill;
    // In single density any FE counts as an ID mark, so this one in the middle of the data breaks
    // the sector off, which JV1 cannot record.
    with_fe[40] = 0xFE;
    // Single-density streams are filled to 3200 bytes, a little more than the 3125 of a track, so
    // a case that were wrongly accepted would run to the end of the track.
    return {
        {"DoubleDensity", 2, 0x81, [] { return Stream(true).index().sector(2, 0, 1).done(); }, "JV1 double density"},
        {"SideOne", 2, 0x01, [=] { return sd().sector(2, 1, 1).done(3200); }, "JV1 double sided"},
        {"SecondHead", 2, 0x11, [=] { return sd().sector(2, 0, 1).done(3200); }, "JV1 double sided"},
        {"SectorTen", 2, 0x01, [=] { return sd().sector(2, 0, 10).done(3200); }, "JV1 sector number >= 10"},
        {"Size512", 2, 0x01, [=] { return sd().id(2, 0, 1, 2).done(3200); }, "sector size != 256"},
        {"SizeCodeFour", 2, 0x01, [=] { return sd().id(2, 0, 1, 4).done(3200); }, "invalid sector size"},
        {"FalseTrack", 2, 0x01, [=] { return sd().sector(3, 0, 1).done(3200); }, "false track number"},
        {"MarkF9", 2, 0x01, [=] { return sd().id(2, 0, 1, 1).data(0xF9, fill).done(3200); }, "JV1 DAM cannot be F9"},
        {"MarkFA", 2, 0x01, [=] { return sd().id(2, 0, 1, 1).data(0xFA, fill).done(3200); },
         "JV1 directory track must be 17"},
        {"DataCrcError", 2, 0x01, [=] { return sd().id(2, 0, 1, 1).data(0xFB, fill, false).done(3200); },
         "intentional CRC error"},
        {"IdWithoutData", 2, 0x01, [=] { return sd().id(2, 0, 1, 1).sector(2, 0, 2).done(3200); },
         "false sector ID (no data)"},
        {"NonIbm", 2, 0x01, [=] { return sd().id(2, 0, 1, 1).data(0xFB, with_fe).done(3200); }, "JV1 non-IBM sector"},
    };
}

// What JV1 cannot hold ends the command as not implemented, status 0xB0
// with no lost data (the guest would take that for a slow transfer and try
// again forever), INTRQ, and the image as it was.
TEST_F(DiskFormat, Jv1RefusesWhatItCannotHold)
{
    for (const RefusalCase& c : jv1_refusals()) {
        SCOPED_TRACE(c.name);
        reset_controller(MODEL_III);
        // INTRQ is let through to the NMI, so that the refusal can be seen to end the command for
        // the guest.
        trs_nmi_mask_write(0x80);
        const Bytes image = make_jv1(18, 0);
        const std::string file = use("jv1", image, c.select);
        go_to(c.track);
        const FormatResult r = format(c.stream());
        EXPECT_NE(r.out.find(std::string("not implemented - ") + c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.status, kRefused);
        EXPECT_EQ(static_cast<Uchar>(~trs_nmi_latch_read()) & 0x80, 0x80) << "INTRQ";
        trs_disk_command_write(0xD0);
        // Closing comes before the comparison, so that anything written late would still be
        // noticed.
        trs_disk_close_all();
        EXPECT_EQ(read_bytes(file), image);
    }
}

// ---- JV3 ----

// The format of track 0 side 0 frees that side's old entries, reuses their
// room, allocates one entry per ID with the track's density, and records
// each sector's mark and CRC; the other track sides keep theirs.
TEST_F(DiskFormat, Jv3FormatReplacesTheSectorsOfOneTrackSide)
{
    // Entries stand in the table in this order: 0 to 9 are the side being formatted, 10 is side 1
    // of the same track and 11 is track 1.
    std::vector<Jv3Sector> old;
    for (int s = 0; s < 10; s++) {
        old.push_back({0, s, 0x00, pattern(256, 0, 0, s, 1)});
    }
    old.push_back({0, 1, JV3_SIDE | JV3_DENSITY, pattern(256, 0, 1, 1, 1)});
    old.push_back({1, 1, JV3_DENSITY, pattern(256, 1, 0, 1, 1)});
    const Bytes image = make_jv3(old);
    const std::string file = use("jv3", image, 0x81);
    Stream stream(true);
    stream.index();
    for (int s = 1; s <= 18; s++) {
        // Sector 5 gets the deleted data mark F8 and sector 7 no CRC; the other sixteen are
        // regular.
        stream.id(0, 0, s, 1).data(s == 5 ? 0xF8 : 0xFB, format_fill({0, 0, s, 1}), s != 7);
    }
    const FormatResult r = format(stream.done());
    EXPECT_EQ(r.status, 0) << r.out;
    const Bytes after = read_bytes(file);
    // Entries 0-9 are reused, 10 and 11 stay, 12-19 are new.
    const std::vector<int> slots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int s = 1; s <= 18; s++) {
        // An entry has three bytes: track, sector and flags.
        const size_t entry = 3 * static_cast<size_t>(slots[s - 1]);
        const Uchar dam = s == 5 ? JV3_DAMDDF8 : 0;
        const Uchar crc = s == 7 ? JV3_ERROR : 0;
        EXPECT_EQ(Bytes(after.begin() + static_cast<long>(entry), after.begin() + static_cast<long>(entry) + 3),
                  (Bytes{0, static_cast<Uchar>(s), static_cast<Uchar>(JV3_DENSITY | dam | crc)}))
            << "sector " << s;
    }
    for (size_t i = 30; i < 36; i++) {
        // Bytes 30 to 35 are entries 10 and 11, three bytes each.
        EXPECT_EQ(after[i], image[i]) << "entries 10 and 11";
    }
    for (int s = 1; s <= 18; s++) {
        Bytes data;
        // Mark and CRC error are not only in the table but come back as the status of a read:
        // record type for sector 5, CRC error for sector 7.
        EXPECT_EQ(read_sector(s, &data), s == 5 ? TRSDISK_RECTYPE : s == 7 ? TRSDISK_CRCERR : 0) << s;
        EXPECT_EQ(data, format_fill({0, 0, s, 1})) << s;
    }
    // Side 1 of the same track must still hold its old sector 1, whose number the format also used
    // on side 0.
    trs_disk_select_write(0x91);
    Bytes data;
    EXPECT_EQ(read_sector(1, &data), 0);
    EXPECT_EQ(data, pattern(256, 0, 1, 1, 1));
}

// entry is the sector's place in the table. Entries are handed out in the order of the IDs, so
// sector 1 is entry 1 when sector 2 was formatted before it.
struct Jv3RecordCase {
    const char* name;
    std::function<Bytes()> stream;
    const char* message;  // "" when none
    int entry;
    Uchar flags;          // the entry's, as in the file
};

// What a JV3 entry can record of a damaged format: an ID without data and a
// data field without its CRC become CRC errors, an ID mark inside a data
// field makes the sector non-IBM, the field's data ending there.
TEST_F(DiskFormat, Jv3RecordsDamagedFieldsInTheEntry)
{
    const Bytes fill = format_fill({0, 0, 1, 1});
    // The data field breaks off after 40 bytes, and the ID of sector 2 follows at once.
    const Bytes short_data(fill.begin(), fill.begin() + 40);
    const std::vector<Jv3RecordCase> cases = {
        {"IdWithoutData", [] { return Stream(true).index().id(0, 0, 1, 1).sector(0, 0, 2).done(); },
         "warning: recording false sector ID as CRC error", 0, JV3_DENSITY | JV3_ERROR},
        {"IdAtTheEnd", [] { return Stream(true).index().sector(0, 0, 2).raw({0xF5, 0xF5, 0xF5, 0xFE, 0, 0, 1, 1})
                                       .done(); },
         "warning: recording false sector ID as CRC error", 1, JV3_DENSITY | JV3_ERROR},
        {"NoDataCrc", [=] { return Stream(true).index().id(0, 0, 1, 1).data(0xFB, fill, false).done(); }, "", 0,
         JV3_DENSITY | JV3_ERROR},
        {"NonIbm", [=] {
             return Stream(true).index().id(0, 0, 1, 1).raw({0xF5, 0xF5, 0xF5, 0xFB}).raw(short_data)
                 .raw({0xFE, 0, 0, 2, 1, 0xF7}).gap(22).data(0xFB, format_fill({0, 0, 2, 1})).done();
         }, "", 0, JV3_DENSITY | JV3_NONIBM | JV3_ERROR},
    };
    for (const Jv3RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_controller(MODEL_III);
        // The table starts empty, so the first ID of the stream gets entry 0.
        const std::string file = use("jv3", make_jv3({}), 0x81);
        const FormatResult r = format(c.stream());
        EXPECT_EQ(r.status, 0) << r.out;
        if (c.message[0]) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        }
        const Bytes after = read_bytes(file);
        // All cases are about sector 1 of track 0: these two bytes make sure that the flags
        // compared below are that sector's.
        EXPECT_EQ(after[3 * c.entry], 0);
        EXPECT_EQ(after[3 * c.entry + 1], 1);
        EXPECT_EQ(after[3 * c.entry + 2], c.flags);
        trs_disk_close_all();
    }
}

TEST_F(DiskFormat, Jv3RefusesIdsOfAnotherTrackOrSideAndBadSizes)
{
    const std::vector<RefusalCase> cases = {
        {"FalseTrack", 3, 0x81, [] { return Stream(true).index().sector(4, 0, 1).done(); }, "false track number"},
        {"FalseHead", 3, 0x91, [] { return Stream(true).index().sector(3, 0, 1).done(); }, "false head number"},
        {"SizeCodeFour", 3, 0x81, [] { return Stream(true).index().id(3, 0, 1, 4).done(); }, "invalid sector size"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_controller(MODEL_III);
        // One sector on another track gives the table content that has to survive unchanged.
        const Bytes image = make_jv3({{0, 1, JV3_DENSITY, pattern(256, 0, 0, 1, 0)}});
        const std::string file = use("jv3", image, c.select);
        go_to(c.track);
        const FormatResult r = format(c.stream());
        EXPECT_NE(r.out.find(std::string("not implemented - ") + c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.status, kRefused);
        trs_disk_command_write(0xD0);
        trs_disk_close_all();
        EXPECT_EQ(read_bytes(file), image) << "no entry for the refused ID";
    }
}

// A full table: write fault, the rest of the stream is ignored, and the
// command ends through the lost-data timeout.
TEST_F(DiskFormat, Jv3WithNoEntryLeftStopsRecording)
{
    // The image is built by hand as two blocks, each a full table followed by its sectors. The
    // smallest sector size keeps the file short.
    Bytes image(JV3_BLOCKBYTES, 0);
    // FF here leaves the image writable; a zero would protect it, and the format would be refused
    // for that reason instead.
    image[JV3_WPBYTE] = 0xFF;
    for (int i = 0; i < JV3_SECSPERBLK; i++) {
        image[3 * i] = 1;
        image[3 * i + 1] = static_cast<Uchar>(i);
        image[3 * i + 2] = JV3_SIZE ^ 2;  // 128 bytes
    }
    // Copied before any data is appended, so that it can serve as the second table.
    const Bytes block = image;
    append(image, Bytes(JV3_SECSPERBLK * 128, 0x33));
    append(image, block);
    append(image, Bytes(JV3_SECSPERBLK * 128, 0x44));
    const std::string file = use("jv3", image, 0x81);
    // Makes sure that both tables were read and that the last possible entry is in use.
    ASSERT_EQ(disk[0].u.jv3.last_used_id, JV3_SECSMAX - 1);
    const FormatResult r = format(Stream(true).index().sector(0, 0, 1).done(), 2000);
    EXPECT_NE(r.out.find("has no room for more sectors"), std::string::npos) << r.out;
    EXPECT_EQ(r.status & TRSDISK_WRITEFLT, TRSDISK_WRITEFLT);
    // Data is still being asked for after the fault, so format left the timeout pending for the
    // checks below.
    EXPECT_EQ(state.format, 15);
    EXPECT_EQ(trs_event_scheduled(), trs_disk_lostdata);
    fire_event();
    EXPECT_EQ(state.status, TRSDISK_WRITEFLT | TRSDISK_DRQ | TRSDISK_LOSTDATA);
    trs_disk_close_all();
    EXPECT_EQ(read_bytes(file), image);
}

// A format cut off by the lost-data timeout leaves each sector it reached
// in the file's table where its data lies, so that the image reads the same
// when it is inserted again.
TEST_F(DiskFormat, Jv3FormatCutOffLeavesAConsistentTable)
{
    const std::string file = use("jv3", make_jv3({}), 0x81);
    Stream stream(true);
    stream.index();
    for (int s = 1; s <= 6; s++) {
        // Size code 2 gives 512 bytes, so a sector with its ID and gaps takes 588 bytes of the
        // stream.
        stream.id(0, 0, s, 2).data(0xFB, format_fill({0, 0, s, 2}));
    }
    // The index field takes 48 bytes and two sectors 1176, so sector 3 starts at 1224 and its data
    // at 1283. Stopping at 1700 cuts it 417 bytes into its data.
    format(stream.done(), 1700);
    // DRQ is still up, so this is the lost-data timeout.
    fire_event();
    EXPECT_EQ(state.status & TRSDISK_LOSTDATA, TRSDISK_LOSTDATA);
    std::vector<Bytes> before;
    for (int s = 1; s <= 3; s++) {
        Bytes data;
        read_sector(s, &data);
        // Whatever the cut-off sector 3 reads as is taken as it comes; it only has to read the
        // same after the image is inserted again.
        before.push_back(data);
    }
    trs_disk_close_all();
    insert(0, file);
    trs_disk_select_write(0x81);
    for (int s = 1; s <= 3; s++) {
        Bytes data;
        read_sector(s, &data);
        EXPECT_EQ(data, before[static_cast<size_t>(s - 1)]) << s;
    }
    EXPECT_EQ(before[0], format_fill({0, 0, 1, 2}));
}

TEST_F(DiskFormat, GapsOfTheLastFormatAreMeasured)
{
    use("jv3", make_jv3({}), 0x01);
    const Bytes stream = sd_format_stream(track_sectors(0, 0, {0, 1, 2}));
    EXPECT_EQ(format(stream).status, 0);
    // Index gap FF x 16 and 00 x 6; after the index 11 + 6; after an ID its
    // CRC, 11 + 6; after a data field 12 + 6; gap 4 from the last data
    // field to the end of the track. Of the track's 6250 half-byte times a
    // byte takes two and each data field's F7 two more (an ID's F7 counts in
    // gap 2): 3121 bytes are taken before the one that ends the track.
    const int sector = 6 + 6 + 11 + 6 + 1 + 256 + 1 + 12;
    // The first sector starts after 16 + 6 + 1 + 11 = 34 bytes. Three of 299 less the last gap of
    // 12 end at 919, which leaves 3121 - 919 = 2202 for gap 4.
    const int last_data_end = 34 + 3 * sector - 12;
    EXPECT_EQ((std::vector<int>(state.format_gap, state.format_gap + 5)),
              (std::vector<int>{22, 17, 18, 18, 3121 - last_data_end}));
}

// ---- All formats ----

struct ProtectedCase {
    const char* name;
    Bytes image;
    bool read_only_file;
};

TEST_F(DiskFormat, WriteProtectedImagesRefuseTheFormatAtOnce)
{
    Bytes dmk = dmk_header(0, 0x1900, 0, 0xFF);
    const std::vector<ProtectedCase> cases = {
        {"Jv3Flag", make_jv3({}, 0x00), false},
        {"DmkFlag", dmk, false},
        {"Jv1ReadOnly", make_jv1(3, 0), true},
    };
    for (const ProtectedCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_controller(MODEL_III);
        const std::string file = dir_.write(c.name, c.image);
        if (c.read_only_file) {
            // The permissions must be set before the disk is inserted, which is why these cases do
            // not go through use.
            ASSERT_EQ(chmod(file.c_str(), 0444), 0);
        }
        insert(0, file);
        trs_disk_init(0);
        trs_disk_select_write(0x01);
        ASSERT_EQ(disk[0].writeprot, 1);
        trs_disk_command_write(0xF4);
        EXPECT_EQ(state.status, TRSDISK_WRITEPRT);
        // The command is over as soon as it is written: no BUSY, no DRQ and no event to wait for.
        EXPECT_EQ(trs_event_scheduled(), nullptr);
        for (unsigned char b : sd_format_stream(track_sectors(0, 0, {0, 1}))) {
            // The guest may go on writing its stream; the bytes must change neither the status nor
            // the image.
            trs_disk_data_write(b);
        }
        EXPECT_EQ(state.status, TRSDISK_WRITEPRT);
        trs_disk_close_all();
        EXPECT_EQ(read_bytes(file), c.image);
    }
}

TEST_F(DiskFormat, DriveWithoutADiskStaysBusyUntilForceInterrupt)
{
    trs_disk_nocontroller = 0;
    trs_disk_select_write(0x01);
    trs_disk_command_write(0xF4);
    // BUSY without DRQ: the controller never asks for a byte, so the bytes below, more than a
    // whole track, get it no further.
    EXPECT_EQ(state.status, TRSDISK_BUSY);
    for (int i = 0; i < 7000; i++) {
        trs_disk_data_write(0x4E);
    }
    EXPECT_EQ(state.status, TRSDISK_BUSY);
    trs_disk_command_write(0xD0);
    EXPECT_EQ(state.status & TRSDISK_BUSY, 0);
}

TEST_F(DiskFormat, TracksBeyondWhatAnImageNumbersAreRefused)
{
    for (const Bytes& image : {make_jv3({}), dmk_header(0, 0x1900, 0)}) {
        reset_controller(MODEL_III);
        const std::string file = use("image", image, 0x81);
        // A track number is one byte, so 255 can be reached. A DMK header counts tracks in one
        // byte too, and formatting track 255 would need a count of 256.
        go_to(255);
        const FormatResult r = format(Stream(true).index().sector(255, 0, 1).done());
        EXPECT_NE(r.out.find("format of a track above 254"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, kRefused);
        trs_disk_close_all();
        EXPECT_EQ(read_bytes(file), image);
    }
}

// Random streams, cut off anywhere and followed by other commands, reach
// only the track side being formatted.
TEST_F(DiskFormat, RandomStreamsReachNoOtherTrack)
{
    // The fixed seed makes each run use the same streams, so a failing round can be repeated by
    // its number.
    std::mt19937 random(1234);
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE(round);
        reset_controller(MODEL_III);
        const int kind = round % 3;
        // Density is picked at random as well, which also covers the JV1 refusal of double
        // density.
        const unsigned char select = (random() & 1 ? 0x80 : 0) | 0x01;
        Bytes image;
        if (kind == 0) {
            image = make_jv1(4, 0);
        } else if (kind == 1) {
            image = make_jv3({{0, 1, 0x80, pattern(256, 0, 0, 1, 0)}, {2, 1, 0x80, pattern(256, 2, 0, 1, 0)},
                              {1, 3, 0x00, pattern(256, 1, 0, 3, 0)}});
        } else {
            DmkTrack track(0x1900, false);
            track.add({0, 0, 1, 1, true, pattern(256, 0, 0, 1, 0)});
            image = dmk_header(3, 0x1900, DMK_SSIDE_OPT);
            for (int t = 0; t < 3; t++) {
                append(image, track.bytes());
            }
        }
        const std::string file = use("image", image, select);
        // Track 1 has tracks with data on both sides of it, so a write that strays either way is
        // caught.
        go_to(1);
        Bytes stream(static_cast<size_t>(random() % 8000));
        for (unsigned char& b : stream) {
            const unsigned int r = random();
            // About a third of the bytes are F5 to FF (F5 plus 0 to 10), the range that holds the
            // sync, CRC and mark bytes. Evenly random bytes would form few fields.
            b = static_cast<Uchar>(r % 3 == 0 ? 0xF5 + (r >> 8) % 11 : r >> 8);
        }
        // The limit may be longer or shorter than the stream, so some formats run out of bytes and
        // others are cut off; either may leave the command unfinished.
        format(stream, random() % 9000);
        testing::internal::CaptureStdout();
        // The format is left by a force interrupt or by a restore.
        trs_disk_command_write(random() & 1 ? 0xD0 : 0x00);
        testing::internal::GetCapturedStdout();
        trs_disk_close_all();
        const Bytes after = read_bytes(file);
        if (kind == 0) {
            // A JV1 format writes nothing to the image, whether it is accepted or refused.
            EXPECT_EQ(after, image);
        } else if (kind == 1) {
            // Entries 0 and 1 are of tracks 0 and 2; entry 2 is track 1's.
            EXPECT_EQ(Bytes(after.begin(), after.begin() + 6), Bytes(image.begin(), image.begin() + 6));
            // The 512 bytes after the table are the data of entries 0 and 1, 256 each.
            EXPECT_EQ(Bytes(after.begin() + JV3_BLOCKBYTES, after.begin() + JV3_BLOCKBYTES + 512),
                      Bytes(image.begin() + JV3_BLOCKBYTES, image.begin() + JV3_BLOCKBYTES + 512));
        } else {
            ASSERT_GE(after.size(), image.size());
            // The file header and track 0 come before the formatted track; the header must be the
            // same too, as track 1 does not raise the count of 3.
            EXPECT_EQ(Bytes(after.begin(), after.begin() + DMK_HDRSIZE + 0x1900),
                      Bytes(image.begin(), image.begin() + DMK_HDRSIZE + 0x1900));
            // Comparing up to the end of both files means the image must not have grown either.
            EXPECT_EQ(Bytes(after.begin() + DMK_HDRSIZE + 2 * 0x1900, after.end()),
                      Bytes(image.begin() + DMK_HDRSIZE + 2 * 0x1900, image.end()));
        }
    }
}

}  // namespace
