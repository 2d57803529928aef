// A Z-80 program of ours drives the hard-disk controller through the port
// map: it writes sectors across heads and cylinders, reads them back and
// records its verdict on the disk. Run once on the emulated CPU in this
// process, and once as the ROM of the emulator itself, which it leaves
// through the exit trap.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <climits>
#include <string>
#include <vector>

#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "storage/test_hard_image.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"

#if __has_include("storage/hard_rw.h")
#include "storage/hard_rw.h"
#define HAVE_HARD_RW 1
#endif

namespace {

using namespace hard_test;

#ifdef HAVE_HARD_RW

constexpr int kHeads = 4;

struct Target {
    int cyl;
    int head;
    int sec;
};

// The sectors the program writes, read from its own table.
std::vector<Target> program_table()
{
    std::vector<Target> targets;
    for (int at = hard_rw_table; hard_rw[at] != 0xFF; at += 4) {
        const unsigned char* entry = &hard_rw[at];
        targets.push_back({entry[0] | entry[1] << 8, entry[2], entry[3]});
    }
    return targets;
}

Bytes tagged(int entry)
{
    Bytes data(kSector);
    for (int i = 0; i < kSector; i++) data[i] = static_cast<Uchar>(i + 37 * entry + 1);
    return data;
}

off_t offset_of(const Target& t)
{
    return sector_offset(kHeads, t.cyl, t.head, t.sec % 32);
}

// What the disk holds after the program: every table sector with its
// pattern, the verdict with no fault counted, the header's directory
// cylinder from byte 2 of the first sector, and the part sector.
void expect_disk_after_program(const std::string& path, const Bytes& header_before)
{
    const std::vector<Target> targets = program_table();
    ASSERT_GE(targets.size(), 6u);
    for (size_t n = 0; n < targets.size(); n++) {
        const Target& t = targets[n];
        SCOPED_TRACE(testing::Message() << "cyl " << t.cyl << " hd " << t.head << " sec " << t.sec);
        EXPECT_EQ(file_bytes(path, offset_of(t), kSector), tagged(static_cast<int>(n)));
    }
    Bytes verdict(kSector, 0);
    verdict[0] = 0x5A;
    EXPECT_EQ(file_bytes(path, sector_offset(kHeads, 0, 0, 2), kSector), verdict);
    Bytes header = file_bytes(path, 0, kSector);
    EXPECT_EQ(header[31], tagged(0)[2]);
    header[31] = header_before[31];
    EXPECT_EQ(header, header_before);
    EXPECT_EQ(file_bytes(path, sector_offset(kHeads, 5, 1, 9), 100), Bytes(100, 0xEE));
}

struct HardProgram : ::testing::Test {
    TempDir dir;
    Bytes header = reed_header({});
    std::string disk;

    void SetUp() override
    {
        trs_hard_set_attach_hooks(nullptr, nullptr);
        power_up_controller();
        disk = dir.write("disk.hdv", as_text(header));
    }
    void TearDown() override { power_up_controller(); }
};

TEST_F(HardProgram, WritesAndReadsBackAcrossHeadsAndCylinders)
{
    trs_model = MODEL_4;
    mem_init();
    trs_timer_init();
    attach(0, disk);
    trs_reset(1);
    trs_load_compiled_rom(hard_rw_size, hard_rw);
    cycles_per_timer = UINT_MAX;
    z80_state.t_count = 0;
    last_t_count = 0;
    int steps = 0;
    while (z80_state.pc.word != hard_rw_done && steps < 2000000) {
        z80_run(-1);
        steps++;
    }
    ASSERT_EQ(z80_state.pc.word, hard_rw_done) << "the program did not finish";
    EXPECT_EQ(mem_read(hard_rw_errors), 0) << "bytes or statuses the program found wrong";
    trs_hard_flush();
    expect_disk_after_program(disk, header);
}

// The emulator as a user starts it, ended by the program's exit trap: every
// byte written must be in the file, including the unfinished sector.
TEST_F(HardProgram, EmulatorLeavesEveryWriteInTheFile)
{
    const std::string emulator = KALOMI_BINARY_DIR "/kalomi";
    ASSERT_EQ(access(emulator.c_str(), X_OK), 0) << emulator;
    const std::string rom = dir.write("hard_rw.rom", std::string(hard_rw, hard_rw + hard_rw_size));
    const std::string command = "cd '" + dir.path + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 '" +
                                emulator + "' -model 4 -romfile3 '" + rom + "' -hard0 '" + disk + "' '" + dir.path +
                                "/kalomi.t8c' > out.txt 2>&1";
    const int result = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(result)) << command;
    EXPECT_EQ(WEXITSTATUS(result), 0) << read_file(dir.path + "/out.txt");
    expect_disk_after_program(disk, header);
}

// Under a file-size limit too small for the program's sectors the host
// refuses the writes that grow the image: the guest's driver sees write
// errors, the user a message, and the emulator runs on to the exit trap.
TEST_F(HardProgram, AFileSizeLimitIsAWriteErrorNotTheEnd)
{
    const std::string emulator = KALOMI_BINARY_DIR "/kalomi";
    ASSERT_EQ(access(emulator.c_str(), X_OK), 0) << emulator;
    const std::string rom = dir.write("hard_rw.rom", std::string(hard_rw, hard_rw + hard_rw_size));
    const std::string command = "cd '" + dir.path + "' && ulimit -f 2 && SDL_VIDEODRIVER=dummy " +
                                "SDL_AUDIODRIVER=dummy timeout 60 '" + emulator + "' -model 4 -romfile3 '" + rom +
                                "' -hard0 '" + disk + "' '" + dir.path + "/kalomi.t8c' > out.txt 2>&1";
    const int result = system(command.c_str());
    const std::string out = read_file(dir.path + "/out.txt");
    ASSERT_TRUE(WIFEXITED(result)) << command;
    EXPECT_EQ(WEXITSTATUS(result), 0) << out;
    EXPECT_NE(out.find("trs_hard: errno 27 while writing drive 0"), std::string::npos) << out;
    EXPECT_LE(read_file(disk).size(), 1024u);
}

#else

TEST(HardProgram, NeedsPasmo)
{
    GTEST_SKIP() << "hard_rw.h was not generated (pasmo missing)";
}

#endif

}  // namespace
