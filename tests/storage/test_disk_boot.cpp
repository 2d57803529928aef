// A real operating system on the emulated machine: the LS-DOS 6.3.1 master
// disk (DMK) boots on the Model 4P from the built-in boot ROM, through the
// CPU loop, the timer tick and the controller's ports, to its ready prompt;
// typed at that prompt, FREE then reads both drives, the second holding the
// JV3 data disk. The built-in boot ROM names what stops a boot.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "storage/disk_images.h"
#include "script/kalomi_run.h"
#include "storage/dos_session.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

namespace {

using namespace disktest;
using namespace dostest;

constexpr tstate_t kSecond = 2027520;
const DosSession dos(kSecond);

// Run by the program itself as a user would, with the disks named on the
// command line in drive order.
TEST(DiskBoot, LsDosBootsOnThe4PAndReadsBothDrives)
{
    const std::string master = fixture_path("lsdos631-master.dmk");
    const std::string data = fixture_path("lsdos631-data.jv3");
    if (!fixtures_present({master, data})) {
        return;
    }
    TempDir dir("lsdosboot");
    dir.write("master.dmk", read_bytes(master));
    dir.write("data.jv3", read_bytes(data));
    const kalomirun::Run done = kalomirun::run(dir, "-model 4p master.dmk data.jv3 -script -",
                                               "wait \"LS-DOS Ready\" 30\n"
                                               "type \"FREE\\n\"\n"
                                               "wait \"Drive :1\" 10\n"
                                               "run 1\n"
                                               "screen\n");
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_NE(done.out.find("L631UTL"), std::string::npos) << "the data disk's name\n" << done.out;
    EXPECT_NE(done.out.find("LSDOS631"), std::string::npos) << "the master disk's name\n" << done.out;
    EXPECT_EQ(read_bytes(dir.file("master.dmk")), read_bytes(master)) << "the master protects itself";
}

struct RomBootCase {
    const char* name;
    Bytes image;  // empty: no disk in drive 0
    const char* row7;
};

// A boot sector that marks the screen and stops: 3E 4B 32 00 3C 18 FE.
Bytes boot_sector()
{
    Bytes sector = {0x3E, 0x4B, 0x32, 0x00, 0x3C, 0x18, 0xFE};
    sector.resize(256, 0);
    return sector;
}

Bytes one_sector_dmk(int sector, bool bad_data_crc)
{
    DmkTrack track(0x1900, false);
    DmkSector s{0, 0, sector, 1, true, boot_sector()};
    s.bad_data_crc = bad_data_crc;
    track.add(s);
    Bytes image = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    append(image, track.bytes());
    return image;
}

std::vector<RomBootCase> rom_boot_cases()
{
    return {
        {"Boots", one_sector_dmk(1, false), ""},
        {"BootsFromJv3", make_jv3({{0, 1, 0x80, boot_sector()}}), ""},
        {"NoDisk", {}, "You do not have a disk image loaded"},
        {"NoBootSector", one_sector_dmk(2, false), "Boot sector not found on disk"},
        {"BootSectorCrcError", one_sector_dmk(1, true), "Boot sector CRC error"},
    };
}

class RomBoot : public ::testing::TestWithParam<RomBootCase> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start_dummy_video());
        trs_timer_set_host_clock(fake_ticks, fake_delay);
    }
    void TearDown() override
    {
        trs_timer_set_host_clock(nullptr, nullptr);
        trs_sdl_cleanup();
    }
};

// The built-in boot ROM of the 4P reads track 0 sector 1 of drive 0 in
// double density to 4300h and runs it with the ROM switched out, or names
// what went wrong on screen row 7.
TEST_P(RomBoot, ReadsTheBootSectorOrSaysWhy)
{
    const RomBootCase& c = GetParam();
    TempDir dir;
    reset_controller(MODEL_4P);
    if (!c.image.empty()) {
        insert(0, dir.write("boot", c.image));
    }
    romfile4p[0] = '\0';
    trs_model = MODEL_4P;
    trs_gui_new_machine();
    dos.run_for(kSecond);
    std::string row7;
    for (int col = 0; col < 64; col++) {
        row7.push_back(static_cast<char>(mem_read(0x3C00 + 7 * 64 + col)));
    }
    if (c.row7[0]) {
        EXPECT_EQ(row7.substr(0, strlen(c.row7)), c.row7);
        EXPECT_EQ(romin, 1);
    } else {
        EXPECT_EQ(mem_read(0x3C00), 'K') << row7;
        EXPECT_EQ(romin, 0);
        EXPECT_EQ(z80_state.pc.word, 0x4305);
    }
    trs_disk_close_all();
}

INSTANTIATE_TEST_SUITE_P(Disks, RomBoot, ::testing::ValuesIn(rom_boot_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
