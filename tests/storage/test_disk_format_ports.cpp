// Formatting end to end: a Z-80 program of ours (the job program of
// fdcjobs.z80 on the Model III ports, fdcjobs1.z80 on the Model I's
// memory-mapped registers) issues WRITE TRACK on a blank image with the byte
// stream of an IBM-style single- or double-density format, track by track;
// then it reads back every ID through READ ADDRESS and every sector through
// READ SECTOR. Each ID must come back with its track, side, sector, size and
// CRC, each sector with the bytes it was formatted with, on every format.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/disk_images.h"
#include "storage/fdc_jobs.h"
#include "storage/trs_mkdisk.h"

namespace {

using namespace disktest;

#ifdef HAVE_FDCJOBS

// Each case makes a blank image, formats its tracks through the Z-80 job program and reads them
// back through the same program. The program takes its track stream from emulated memory and
// leaves IDs and sector data there, so the three areas below must not overlap. A layout describes
// one side of one track and serves twice, as the source of the format stream and as the list of
// what the reads must return. The disk has to be in drive 0 before the controller is initialised,
// and the jobs come after that.
constexpr int kStream = 0x6000;
// An ID takes six bytes, so the largest layout, 26 sectors read twice, fills 26 * 2 * 6 = 312
// bytes and ends below kData.
constexpr int kAddresses = 0x9000;
constexpr int kData = 0x9400;

struct TrackLayout {
    int track;
    int side;
    bool double_density;
    std::vector<FormatSector> sectors;
};

struct ProgramFormatCase {
    const char* name;
    int model;
    const char* file;
    int (*create)(char* name);
    int inches;
    std::vector<TrackLayout> tracks;
    bool keeps_data;  // a JV1 format stores no data: its sectors read as E5
};

void PrintTo(const ProgramFormatCase& c, std::ostream* os)
{
    *os << c.name;
}

// The three blanks below differ in one argument each: the third is 1 for single density, the
// fourth is 1 for eight inch.
int blank_dmk(char* name)
{
    return trs_create_blank_dmk(name, 2, 2, 0, 0);
}

int blank_dmk_single_density(char* name)
{
    return trs_create_blank_dmk(name, 2, 1, 0, 0);
}

int blank_dmk_eight_inch(char* name)
{
    return trs_create_blank_dmk(name, 2, 2, 1, 0);
}

std::vector<int> numbers(int first, int count)
{
    std::vector<int> list;
    for (int i = 0; i < count; i++) {
        list.push_back(first + i);
    }
    return list;
}

// The two halves 0-4 and 5-9 alternate, so consecutive sector numbers lie two places apart on the
// track.
const std::vector<int> kJv1Order = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9};

// A sector holds 128 << size_code bytes, so the default code 1 gives 256 and code 3 gives 1024.
TrackLayout layout(int track, int side, bool dd, const std::vector<int>& sectors, int size_code = 1)
{
    return {track, side, dd, track_sectors(track, side, sectors, size_code)};
}

// Double density on both sides in three sector sizes, single density with
// 128-byte sectors.
std::vector<TrackLayout> mixed_tracks()
{
    return {layout(0, 0, true, numbers(1, 18)), layout(0, 1, true, numbers(1, 18)),
            layout(1, 0, true, numbers(1, 5), 3), layout(1, 1, true, numbers(1, 9), 2),
            layout(2, 0, false, numbers(0, 16), 0)};
}

std::vector<ProgramFormatCase> program_format_cases()
{
    const std::vector<TrackLayout> jv1 = {layout(0, 0, false, kJv1Order), layout(17, 0, false, kJv1Order)};
    const std::vector<TrackLayout> single = {layout(0, 0, false, numbers(0, 10)), layout(1, 1, false, numbers(0, 10))};
    return {
        {"Jv1Model3", MODEL_III, "blank.dsk", trs_create_blank_jv1, 5, jv1, false},
        {"Jv1Model1", MODEL_I, "blank.dsk", trs_create_blank_jv1, 5, jv1, false},
        {"Jv3Model3", MODEL_III, "blank.jv3", trs_create_blank_jv3, 5, mixed_tracks(), true},
        {"Jv3SingleDensityModel1", MODEL_I, "blank.jv3", trs_create_blank_jv3, 5, single, true},
        {"DmkModel3", MODEL_III, "blank.dmk", blank_dmk, 5, mixed_tracks(), true},
        {"DmkSingleDensityModel1", MODEL_I, "blank.dmk", blank_dmk, 5, single, true},
        {"DmkSingleDensityOnly", MODEL_III, "blank.dmk", blank_dmk_single_density, 5, single, true},
        {"DmkEightInch", MODEL_III, "blank.dmk", blank_dmk_eight_inch, 8,
         {layout(0, 0, true, numbers(1, 26)), layout(0, 1, false, numbers(1, 15))}, true},
    };
}

// The fixture turns a TrackLayout into jobs: format() runs one WRITE TRACK job, and read_back()
// runs a batch of reads whose statuses come back in job order.
class ProgramFormat : public ::testing::TestWithParam<ProgramFormatCase> {
protected:
    void SetUp() override
    {
        reset_controller(GetParam().model);
        trs_disk_setsize(0, GetParam().inches);
        hold_off_timer_ticks();
        load_job_program(program_);
    }
    // This also closes the image when a failed ASSERT ends the test early, and it runs before dir_
    // is destroyed.
    void TearDown() override { trs_disk_close_all(); }

    int select(const TrackLayout& t) const
    {
        if (GetParam().model == MODEL_I) {
            return 0x01 | (t.side ? 0x08 : 0);
        }
        return 0x01 | (t.side ? 0x10 : 0) | (t.double_density ? 0x80 : 0);
    }

    int format(const TrackLayout& t)
    {
        // The budget counts the double-density bytes of one turn, and single density gets half:
        // 6250 / 2 + 100 = 3225. The extra 100 bytes ask for more than a turn, since WRITE TRACK
        // takes bytes until the index hole comes round.
        const size_t budget = GetParam().inches == 5 ? 6250 : 10416;
        const Bytes stream = t.double_density ? dd_format_stream(t.sectors, budget + 100)
                                              : sd_format_stream(t.sectors, budget / 2 + 100);
        for (size_t i = 0; i < stream.size(); i++) {
            mem_write(kStream + static_cast<int>(i), stream[i]);
        }
        return run_fdc_jobs(program_, {{t.track, select(t), 0, 0xF4, kStream}}).at(0);
    }

    // Reads the track's IDs twice round and every sector once; checks what
    // comes back.
    void read_back(const TrackLayout& t)
    {
        // Bit 3 of READ SECTOR on the Model I's FD1771 selects the IBM sector lengths, so those
        // jobs send 0x88.
        const int read = GetParam().model == MODEL_I ? 0x88 : 0x80;
        std::vector<FdcJob> jobs;
        // The address jobs come first, so the status of sector i is at ids + i. With 18 sectors
        // there are 36 address jobs, and sector 0's status is entry 36.
        const size_t ids = 2 * t.sectors.size();
        for (size_t i = 0; i < ids; i++) {
            jobs.push_back({t.track, select(t), 0, 0xC0, kAddresses + 6 * static_cast<int>(i)});
        }
        int buffer = kData;
        for (const FormatSector& s : t.sectors) {
            jobs.push_back({t.track, select(t), s.sector, read, buffer});
            buffer += 128 << s.size_code;
        }
        const std::vector<int> status = run_fdc_jobs(program_, jobs);
        // Keyed by sector number, so the second round overwrites the first. An ID with a wrong
        // number adds a key and shows up in the size check at the end.
        std::map<int, Bytes> seen;
        for (size_t i = 0; i < ids; i++) {
            EXPECT_EQ(status[i], 0) << "READ ADDRESS " << i;
            Bytes id;
            for (int k = 0; k < 6; k++) {
                id.push_back(static_cast<unsigned char>(mem_read(kAddresses + 6 * static_cast<int>(i) + k)));
            }
            seen[id[2]] = id;
        }
        buffer = kData;
        for (size_t i = 0; i < t.sectors.size(); i++) {
            const FormatSector& s = t.sectors[i];
            SCOPED_TRACE("sector " + std::to_string(s.sector));
            // A failure here leaves read_back() but not the test, so the remaining tracks are
            // still read.
            ASSERT_EQ(seen.count(s.sector), 1u) << "READ ADDRESS never returned the sector's ID";
            const Bytes header = {0xFE, static_cast<Uchar>(s.track), static_cast<Uchar>(s.side),
                                  static_cast<Uchar>(s.sector), static_cast<Uchar>(s.size_code)};
            // The CRC covers the 0xFE mark and the four ID bytes. In double density it also covers
            // the three A1 sync bytes before the mark, and 0xCDB4 is the value a CRC started at
            // 0xFFFF has after them.
            const Ushort crc = crc16(t.double_density ? 0xCDB4 : 0xFFFF, header);
            EXPECT_EQ(seen[s.sector], (Bytes{header[1], header[2], header[3], header[4],
                                             static_cast<Uchar>(crc >> 8), static_cast<Uchar>(crc & 0xFF)}));
            EXPECT_EQ(status[ids + i], 0) << "READ SECTOR";
            const int size = 128 << s.size_code;
            Bytes got;
            for (int k = 0; k < size; k++) {
                got.push_back(static_cast<unsigned char>(mem_read(buffer + k)));
            }
            EXPECT_EQ(got, GetParam().keeps_data ? format_fill(s) : Bytes(static_cast<size_t>(size), 0xE5));
            // This must advance exactly as it did when the jobs were queued, or later sectors are
            // compared with the wrong memory.
            buffer += size;
        }
        EXPECT_EQ(seen.size(), t.sectors.size()) << "READ ADDRESS found IDs that were not formatted";
    }

    // gtest sets the parameter before it constructs the fixture, so GetParam() can be used in this
    // initialiser.
    JobProgram program_ = job_program(GetParam().model);
    TempDir dir_;
};

TEST_P(ProgramFormat, EverySectorReadsBackAsFormatted)
{
    const ProgramFormatCase& c = GetParam();
    // Not const, because create() takes a plain char pointer.
    std::string image = dir_.file(c.file);
    ASSERT_EQ(c.create(image.data()), 0);
    insert(0, image);
    ASSERT_NE(disk[0].file, nullptr);
    trs_disk_init(0);
    for (const TrackLayout& t : c.tracks) {
        SCOPED_TRACE("formatting track " + std::to_string(t.track) + " side " + std::to_string(t.side));
        EXPECT_EQ(format(t), 0);
    }
    // All tracks are read after all are formatted: no format may touch
    // another track.
    for (const TrackLayout& t : c.tracks) {
        SCOPED_TRACE("reading track " + std::to_string(t.track) + " side " + std::to_string(t.side));
        read_back(t);
    }
    trs_disk_close_all();
    testing::internal::CaptureStderr();
    EXPECT_EQ(trs_describe_image(image.c_str(), nullptr, stderr), IMAGE_FLOPPY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Formats, ProgramFormat, ::testing::ValuesIn(program_format_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
