// Each image format end to end: a Z-80 program of ours reads every sector of
// a small image built here through the controller's registers (the Model III
// ports, or the Model I's memory-mapped registers, there also in double
// density through the Percom doubler) into memory, then writes new data to
// every sector; the memory must hold the sectors' bytes and the image file
// must then be byte for byte the image built with the new data.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "storage/disk_images.h"
#include "storage/fdc_jobs.h"

namespace {

using namespace disktest;

#ifdef HAVE_FDCJOBS

// Each case builds an image from a list of sectors, has the Z-80 job program read them into
// memory, then puts new data there and has the program write it back. The sector list drives the
// whole test: the image builder, the job list and both checks walk it in the same order and
// advance the buffer address by the sector sizes. The data comes from a pattern computed from the
// sector's place and a salt, with salt 1 for the original contents and 2 for the new ones.
// Building the image again with salt 2 therefore gives the exact file expected at the end.
constexpr int kBuffers = 0x6000;

struct Sector {
    int track;
    int side;
    int sector;
    int size;
    bool double_density;
    // The low bit of WRITE SECTOR selects the deleted-data mark, so a directory sector uses 0xA1
    // where a normal one uses 0xA0.
    unsigned char write_command = 0xA0;
};

struct FormatCase {
    const char* name;
    std::vector<Sector> sectors;
    // The image whose every sector holds pattern(..., salt).
    std::function<Bytes(const std::vector<Sector>&, int salt)> build;
    int model = MODEL_III;
    unsigned char read_command = 0x80;
    unsigned char doubler_command = 0;  // a Percom switch before the jobs; 0 = none
};

Bytes sector_data(const Sector& s, int salt)
{
    return pattern(s.size, s.track, s.side, s.sector, salt);
}

// Sectors the test does not touch keep the first pattern.
Bytes build_jv1(const std::vector<Sector>& sectors, int salt)
{
    // Eighteen tracks are needed for track 17 to exist. The salt stays 1 whichever salt is asked
    // for, since untouched sectors must look the same before and after the writes.
    Bytes image = make_jv1(18, 1);
    for (const Sector& s : sectors) {
        const Bytes data = sector_data(s, salt);
        // JV1 is a plain array of 256-byte sectors, ten to a track: track 17 sector 3 starts at
        // (170 + 3) * 256 = 44288.
        std::copy(data.begin(), data.end(), image.begin() + (s.track * 10 + s.sector) * 256);
    }
    return image;
}

Bytes build_jv3(const std::vector<Sector>& sectors, int salt)
{
    std::vector<Jv3Sector> entries;
    for (const Sector& s : sectors) {
        const int code = s.size == 128 ? 0 : s.size == 256 ? 1 : s.size == 512 ? 2 : 3;
        // JV3 stores the size code XOR 1, so 256 bytes (code 1) is stored as 0 and 1024 bytes
        // (code 3) as 2.
        const auto flags = static_cast<Uchar>((s.double_density ? JV3_DENSITY : 0) | (s.side ? JV3_SIDE : 0) | (code ^ 1));
        entries.push_back({s.track, s.sector, flags, sector_data(s, salt)});
    }
    return make_jv3(entries);
}

constexpr int kDmkTrackLen = 0x1900;

Bytes build_dmk(const std::vector<Sector>& sectors, int salt)
{
    constexpr int kTracks = 3;
    std::vector<DmkTrack> tracks;
    // Both sides of the three tracks exist even when a case puts no sector on them. They lie in
    // file order, track * 2 + side, so track 2 side 1 is index 5.
    for (int i = 0; i < kTracks * 2; i++) {
        tracks.emplace_back(kDmkTrackLen, false);
    }
    for (const Sector& s : sectors) {
        const int code = s.size == 128 ? 0 : s.size == 256 ? 1 : s.size == 512 ? 2 : 3;
        tracks[static_cast<size_t>(s.track * 2 + s.side)].add(
            {s.track, s.side, s.sector, code, s.double_density, sector_data(s, salt)});
    }
    Bytes image = dmk_header(kTracks, kDmkTrackLen, 0);
    for (const DmkTrack& t : tracks) {
        append(image, t.bytes());
    }
    return image;
}

// The directory track takes the TRS-80's deleted-data mark.
std::vector<Sector> jv1_sectors(unsigned char normal, unsigned char deleted)
{
    std::vector<Sector> list;
    for (int track : {0, 1, 17}) {
        for (int sector : {0, 5, 1, 6, 2, 7, 3, 8, 4, 9}) {
            list.push_back({track, 0, sector, 256, false, track == 17 ? deleted : normal});
        }
    }
    return list;
}

std::vector<Sector> double_density_sectors()
{
    std::vector<Sector> list;
    for (int track = 0; track < 3; track++) {
        for (int sector = 1; sector <= 18; sector++) {
            list.push_back({track, 0, sector, 256, true});
        }
    }
    return list;
}

std::vector<Sector> jv3_sectors()
{
    std::vector<Sector> list;
    for (int track = 0; track < 2; track++) {
        for (int side = 0; side < 2; side++) {
            for (int sector = 1; sector <= 10; sector++) {
                list.push_back({track, side, sector, 256, true});
            }
        }
    }
    // The last track holds the odd sizes: 128 bytes in single density on side 0, and 1024 and 512
    // bytes in double density on side 1.
    for (int sector = 0; sector < 5; sector++) {
        list.push_back({2, 0, sector, 128, false});
    }
    list.push_back({2, 1, 3, 1024, true});
    list.push_back({2, 1, 4, 512, true});
    return list;
}

std::vector<Sector> dmk_sectors()
{
    std::vector<Sector> list;
    for (int sector = 0; sector < 10; sector++) {
        list.push_back({0, 0, sector, 256, false});
    }
    // Both densities share this side. The double-density sectors are numbered from 10, so no
    // number occurs twice on the track.
    for (int sector = 0; sector < 4; sector++) {
        list.push_back({0, 1, sector, 256, false});
        list.push_back({0, 1, sector + 10, 256, true});
    }
    for (int track = 1; track < 3; track++) {
        for (int side = 0; side < 2; side++) {
            for (int sector = 1; sector <= 18; sector++) {
                list.push_back({track, side, sector, 256, true});
            }
        }
    }
    list.push_back({0, 1, 30, 128, false});
    return list;
}

struct PortTransfer : ::testing::TestWithParam<FormatCase> {
    void SetUp() override
    {
        reset_controller(GetParam().model);
        hold_off_timer_ticks();
        load_job_program(program);
    }
    void TearDown() override { trs_disk_close_all(); }

    JobProgram program = job_program(GetParam().model);

    // Runs one pass over the sectors with the given command kind; returns
    // the status each job ended with.
    std::vector<int> run_jobs(const std::vector<Sector>& sectors, bool writing)
    {
        const bool model1 = GetParam().model == MODEL_I;
        // Sectors are packed without gaps. The largest set, the DMK one, takes 90 * 256 + 128 =
        // 23168 bytes and ends at 0xBA80.
        int buffer = kBuffers;
        std::vector<FdcJob> jobs;
        for (const Sector& s : sectors) {
            const int select = model1 ? 0x01 | (s.side ? 0x08 : 0)
                                      : 0x01 | (s.side ? 0x10 : 0) | (s.double_density ? 0x80 : 0);
            jobs.push_back({s.track, select, s.sector, writing ? s.write_command : GetParam().read_command, buffer});
            buffer += s.size;
        }
        return run_fdc_jobs(program, jobs);
    }
};

int expected_read_status(const FormatCase& c, const Sector& s)
{
    // JV1 images report the directory track's deleted-data mark as 0x20. The format is recognised
    // by the case name, so a renamed or new JV1 case must keep "JV1" in its name.
    return std::string(c.name).find("JV1") != std::string::npos && s.track == 17 ? 0x20 : 0x00;
}

TEST_P(PortTransfer, ReadsEverySectorAndWritesItBackInPlace)
{
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string image = dir.write("image", c.build(c.sectors, 1));
    insert(0, image);
    ASSERT_EQ(disk[0].file != nullptr, true);
    trs_disk_init(0);  // a controller answers once drive 0 holds a disk at reset
    // The switch goes straight to the command register, not through the job program, and has to
    // come before the first double-density job.
    if (c.doubler_command) {
        trs_disk_command_write(c.doubler_command);
    }

    const std::vector<int> read_status = run_jobs(c.sectors, false);
    int buffer = kBuffers;
    for (size_t i = 0; i < c.sectors.size(); i++) {
        const Sector& s = c.sectors[i];
        SCOPED_TRACE("track " + std::to_string(s.track) + " side " + std::to_string(s.side) + " sector " +
                     std::to_string(s.sector));
        EXPECT_EQ(read_status[i], expected_read_status(c, s));
        Bytes got;
        for (int k = 0; k < s.size; k++) {
            got.push_back(static_cast<unsigned char>(mem_read(buffer + k)));
        }
        EXPECT_EQ(got, sector_data(s, 1));
        buffer += s.size;
    }

    // The read left the old bytes in these buffers. They are replaced with salt 2 data, so a write
    // that did nothing would leave the old pattern in the file and fail the comparison.
    buffer = kBuffers;
    for (const Sector& s : c.sectors) {
        const Bytes data = sector_data(s, 2);
        for (int k = 0; k < s.size; k++) {
            mem_write(buffer + k, data[static_cast<size_t>(k)]);
        }
        buffer += s.size;
    }
    const std::vector<int> write_status = run_jobs(c.sectors, true);
    for (size_t i = 0; i < c.sectors.size(); i++) {
        EXPECT_EQ(write_status[i], 0) << "job " << i;
    }
    // The whole file is compared, so a write that strays into a header, a sector table or another
    // sector is noticed too. The disk is still in the drive here, so the data must have reached
    // the file without a close.
    EXPECT_EQ(read_bytes(image), c.build(c.sectors, 2));
}

INSTANTIATE_TEST_SUITE_P(Formats, PortTransfer,
                         ::testing::Values(FormatCase{"JV1", jv1_sectors(0xA0, 0xA1), build_jv1},
                                           FormatCase{"JV3", jv3_sectors(), build_jv3},
                                           FormatCase{"DMK", dmk_sectors(), build_dmk},
                                           FormatCase{"Model1JV1", jv1_sectors(0xA8, 0xA9), build_jv1, MODEL_I, 0x88},
                                           FormatCase{"Model1PercomJV3", double_density_sectors(), build_jv3,
                                                      MODEL_I, 0x80, 0xFF},
                                           FormatCase{"Model1PercomDMK", double_density_sectors(), build_dmk,
                                                      MODEL_I, 0x80, 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
