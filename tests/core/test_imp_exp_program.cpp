// A guest program of ours (trap_user.z80) uses the traps as a user's program
// would: host files, a folder listing, disk files, a host command, the disk
// and host folders, the clock, the model and a setting. It runs as the ROM
// of every model, with and without safe mode, once on the CPU in this
// process and once as the ROM of the emulator itself, started as a user
// starts it and left through the exit trap.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <climits>
#include <ctime>
#include <set>
#include <string>
#include <tuple>

#include "bus/trs_rom.h"
#include "core/test_imp_exp_fixture.h"
#include "core/trap_user.h"
#include "core/trs.h"
#include "timing/trs_interrupt.h"

namespace {

using namespace trap_test;

constexpr int kBlock = trap_user_block;

// Addresses are the guest's own, as the program's symbols give them, and the block starts at
// `trap_user_results`. The same lookup thus serves a block copied from memory and one read from
// the results file.
int cell(const Bytes& block, int address)
{
    return block[static_cast<size_t>(address - trap_user_results)];
}

// The guest stores words low byte first.
int word(const Bytes& block, int address)
{
    return cell(block, address) | cell(block, address + 1) << 8;
}

std::string text(const Bytes& block, int address)
{
    std::string s;
    for (int at = address; cell(block, at) != 0; at++) s += static_cast<char>(cell(block, at));
    return s;
}

// The folder the program runs in, as the user left it: a file to read, a
// folder to change into and a disk folder with a disk in it.
std::string make_work(const std::string& root)
{
    const std::string work = root + "/work";
    EXPECT_EQ(mkdir(work.c_str(), 0755), 0);
    EXPECT_EQ(mkdir((work + "/sub").c_str(), 0755), 0);
    EXPECT_EQ(mkdir((work + "/disks").c_str(), 0755), 0);
    // The lengths matter: expect_results looks for the 10 bytes of this text and the 14 of the old
    // disk's.
    EXPECT_TRUE(write_file(work + "/given.txt", "given text"));
    EXPECT_TRUE(write_file(work + "/disks/old.dsk", "old disk bytes"));
    return work;
}

// Collects the names of everything below the folder, relative to it, so that two listings can be
// compared. It does not look into the files. The folder stands in single quotes in the command and
// so must not contain one itself.
std::set<std::string> listing(const std::string& folder)
{
    std::set<std::string> names;
    std::string command = "cd '" + folder + "' && find . | sort";
    FILE* pipe = popen(command.c_str(), "r");
    char line[1024];
    while (pipe && fgets(line, sizeof line, pipe)) names.insert(line);
    if (pipe) pclose(pipe);
    return names;
}

// What the program must have found, trap by trap and cell by cell.
void expect_results(const Bytes& block, const std::string& work, bool safe, int model)
{
    // One value of A for each of the 22 traps, in the order the program calls them. ENOENT is
    // expected in both modes, so that call is meant to fail.
    const Bytes normal_a = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ENOENT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 13 marks the eight traps safe mode refuses. The three 9s follow from the refused ones before
    // them: with no file opened, the program has no valid descriptor to pass on.
    const Bytes safe_a = {13, 13, 13, 9, 9, 9, 0, 0, 0, 0, ENOENT, 0, 13, 13, 0, 0, 0, 13, 0, 13, 0, 13};
    const Bytes& expected = safe ? safe_a : normal_a;
    EXPECT_EQ(Bytes(block.begin(), block.begin() + static_cast<long>(expected.size())), expected) << "A of each trap";
    // The cell after the last value must still be 0, so a trap added to the program without a new
    // entry here is noticed.
    EXPECT_EQ(cell(block, trap_user_results + static_cast<int>(expected.size())), 0) << "no trap after these";
    if (safe) {
        EXPECT_EQ(word(block, trap_user_readlen), kNone);
        // The five are ".", "..", given.txt, sub and disks. Without safe mode there is one more, a
        // file the program has made by then.
        EXPECT_EQ(cell(block, trap_user_entries), 5);
        EXPECT_EQ(cell(block, trap_user_found), 0);
        EXPECT_EQ(text(block, trap_user_ddirbuf), work + "/disks");
        EXPECT_EQ(text(block, trap_user_cwdbuf), work);
    } else {
        EXPECT_EQ(word(block, trap_user_readlen), 5);
        EXPECT_EQ(text(block, trap_user_buffer), "Hello");
        EXPECT_EQ(cell(block, trap_user_entries), 6);
        EXPECT_EQ(cell(block, trap_user_found), 1);
        EXPECT_EQ(word(block, trap_user_status), 0);
        // Outside safe mode both folders have moved by the time the program asks for them, whereas
        // in safe mode they are still the ones it was started with.
        EXPECT_EQ(text(block, trap_user_ddirbuf), "elsewhere");
        EXPECT_EQ(text(block, trap_user_cwdbuf), work + "/sub");
    }
    EXPECT_EQ(word(block, trap_user_givenlen), 10);
    EXPECT_EQ(text(block, trap_user_given_in), "given text");
    EXPECT_EQ(word(block, trap_user_disklen), 14);
    EXPECT_EQ(text(block, trap_user_disk_in), "old disk bytes");
    EXPECT_EQ(word(block, trap_user_model), model);
    EXPECT_EQ(word(block, trap_user_stretch), 1234);
    // The clock is four bytes with the low word first: 0x5678 at the address and 0x1234 two bytes
    // on make 0x12345678.
    const uint32_t seconds = static_cast<uint32_t>(word(block, trap_user_clock)) |
                             static_cast<uint32_t>(word(block, trap_user_clock + 2)) << 16;
    const long clock = static_cast<long>(seconds);
    // The clock was read during the run and is compared after it, so the two may differ. The 60
    // seconds match the time limit given to the emulator's run.
    EXPECT_NEAR(clock, static_cast<long>(trs_emt_local_time(time(nullptr))), 60) << "local time";
}

// The host after the program: what it made, or in safe mode nothing.
void expect_host(const std::string& work, bool safe, const std::set<std::string>& before)
{
    if (safe) {
        // Only names are compared here. The contents of the files that were there before are
        // checked below, in both modes.
        EXPECT_EQ(listing(work), before) << "safe mode left the folder as it was";
    } else {
        EXPECT_EQ(read_file(work + "/hello.txt"), "Hello");
        EXPECT_EQ(read_file(work + "/ran.txt"), "ran\n");
        EXPECT_TRUE(exists(work + "/disks/new.dsk"));
        EXPECT_EQ(read_file(work + "/results.bin").size(), static_cast<size_t>(kBlock));
    }
    // The program only reads these two files, so they must be unchanged with or without safe mode.
    EXPECT_EQ(read_file(work + "/given.txt"), "given text");
    EXPECT_EQ(read_file(work + "/disks/old.dsk"), "old disk bytes");
}

using Run = std::tuple<int, bool>;

std::string run_name(const testing::TestParamInfo<Run>& info)
{
    // The model's number is the index, with empty strings at the numbers that no run uses. Test
    // names may hold only letters and digits here, which is why they have no spaces.
    const char* models[] = {"", "ModelI", "", "ModelIII", "Model4", "Model4P"};
    return std::string(models[std::get<0>(info.param)]) + (std::get<1>(info.param) ? "Safe" : "Normal");
}

struct UserProgram : TrapTest, testing::WithParamInterface<Run> {
    int model() const { return std::get<0>(GetParam()); }
    bool safe() const { return std::get<1>(GetParam()); }
};

TEST_P(UserProgram, RunsOnTheCpu)
{
    const std::string work = make_work(dir.path);
    // The listing is taken before the program starts, as the state safe mode must preserve.
    const std::set<std::string> before = listing(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
    snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s/disks", work.c_str());
    // SetUp has switched safe mode off, so it is set here, before the program's first instruction.
    trs_emtsafe = safe() ? 1 : 0;
    trs_model = model();
    mem_init();
    trs_load_compiled_rom(trap_user_size, trap_user);
    mem_init();
    trs_timer_init();
    trs_reset(1);
    hold_off_timer_ticks();
    ::testing::internal::CaptureStdout();
    // The loop stops when the program counter reaches `trap_user_leave`, before the instruction
    // there is run, so the program does not leave through the exit trap and take the test process
    // with it. The step limit ends a program that gets lost.
    int steps = 0;
    while (z80_state.pc.word != trap_user_leave && steps++ < 1000000) z80_run(-1);
    // What the traps printed is kept so that it can be shown if the program did not finish.
    const std::string said = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(z80_state.pc.word, trap_user_leave) << "the program did not finish\n" << said;
    // The results say the program was in "sub" at one point, so it must have changed back by the
    // end.
    EXPECT_EQ(current_dir(), work);
    // The block is taken from memory and not from results.bin, which does not exist in safe mode.
    // That lets both modes be checked in full here.
    const Bytes block = get_bytes(trap_user_results, kBlock);
    expect_results(block, work, safe(), model());
    expect_host(work, safe(), before);
    if (!safe()) {
        EXPECT_EQ(trs_disk_dir, std::string("elsewhere"));
        // The file must hold the very bytes still in memory, which checks the program's last write
        // to the host.
        EXPECT_EQ(read_file(work + "/results.bin"), std::string(block.begin(), block.end()));
    } else {
        EXPECT_EQ(trs_disk_dir, work + "/disks");
    }
}

TEST_P(UserProgram, RunsAsTheEmulatorsRom)
{
    const std::string emulator = KALOMI_BINARY_DIR "/kalomi";
    ASSERT_EQ(access(emulator.c_str(), X_OK), 0) << emulator;
    const std::string work = make_work(dir.path);
    const std::set<std::string> before = listing(work);
    // The ROM, the output and the emulator's configuration file lie beside the work folder and not
    // in it. Inside it they would appear in the listing compared afterwards and in the folder the
    // program counts.
    const std::string rom = dir.write("trap_user.rom", std::string(trap_user, trap_user + trap_user_size));
    // Indexed by model number like the names in run_name, with each entry ending in the option
    // that takes the ROM's path.
    const char* rom_options[] = {"", "-model 1 -romfile", "", "-model 3 -romfile3", "-model 4 -romfile3",
                                 "-model 4p -romfile4p"};
    // The dummy drivers let SDL run without a display or sound device, and `timeout` ends an
    // emulator that never leaves. Such a run gives a nonzero status and fails below, with the
    // output as the message.
    const std::string command = "cd '" + work + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 '" +
                                emulator + "' " + rom_options[model()] + " '" + rom + "' -diskdir '" + work +
                                "/disks' " + (safe() ? "-emtsafe " : "") + "'" + dir.path + "/kalomi.t8c' > '" +
                                dir.path + "/out.txt' 2>&1";
    const int status = system(command.c_str());
    const std::string said = read_file(dir.path + "/out.txt");
    // This must come before WEXITSTATUS, which has a meaning only for a process that exited by
    // itself.
    ASSERT_TRUE(WIFEXITED(status)) << command;
    ASSERT_EQ(WEXITSTATUS(status), 0) << said;
    expect_host(work, safe(), before);
    if (safe()) {
        // In safe mode the program cannot write its results out, so the messages about refused
        // traps are counted instead: one for each 13 in `safe_a` and one for the attempt to create
        // results.bin.
        size_t refusals = 0;
        for (size_t at = said.find("potentially dangerous emulator trap blocked"); at != std::string::npos;
             at = said.find("potentially dangerous emulator trap blocked", at + 1)) {
            refusals++;
        }
        EXPECT_EQ(refusals, 9u) << "eight refused traps and the results file\n" << said;
    } else {
        const std::string results = read_file(work + "/results.bin");
        ASSERT_EQ(results.size(), static_cast<size_t>(kBlock));
        expect_results(Bytes(results.begin(), results.end()), work, false, model());
    }
}

// Four models with safe mode off and on make eight runs of each of the two tests.
INSTANTIATE_TEST_SUITE_P(Models, UserProgram,
                         testing::Combine(testing::Values(MODEL_I, MODEL_III, MODEL_4, MODEL_4P), testing::Bool()),
                         run_name);

}  // namespace
