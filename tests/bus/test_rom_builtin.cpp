// The built-in ROMs run on the emulated CPU: what each leaves on the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "machine_fixture.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"

namespace {

constexpr int kColumns = 64;
constexpr tstate_t kRunTstates = 400000;

// Blank memory and screen, mapped for the model, with the ROM not yet loaded.
void power_up(int model)
{
    memset(memory, 0, sizeof memory);
    memset(video_4, 0, sizeof video_4);
    reset_machine(model);
}

// Runs the CPU one instruction at a time, with the host timer tick held off,
// for a fixed number of T-states.
void run_for_a_while()
{
    z80_state.t_count = 0;
    hold_off_timer_ticks();
    while (z80_state.t_count < kRunTstates) {
        z80_run(-1);
    }
}

// Boots the model with no ROM file.
void run_builtin_rom(int model)
{
    power_up(model);
    trs_disk_init(0);
    romfile[0] = romfile3[0] = romfile4p[0] = '\0';
    trs_rom_init();
    z80_reset();
    if (model == MODEL_4P) {
        z80_out(0x9C, 1);
    }
    run_for_a_while();
}

std::string screen_row(int row)
{
    std::string text;
    for (int col = 0; col < kColumns; col++) {
        text.push_back(static_cast<char>(mem_read(0x3C00 + row * kColumns + col)));
    }
    return text;
}

std::string padded(const std::string& text)
{
    return text + std::string(kColumns - text.size(), ' ');
}

struct BuiltinCase {
    const char* name;
    int model;
    const char* row7;
    const char* row8;
};

class BuiltinRom : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinRom, ShowsItsMessage)
{
    const BuiltinCase& c = GetParam();
    run_builtin_rom(c.model);
    EXPECT_EQ(screen_row(7), padded(c.row7));
    EXPECT_EQ(screen_row(8), padded(c.row8));
    for (int row : {0, 6, 9, 15}) {
        EXPECT_EQ(screen_row(row), padded("")) << "row " << row;
    }
}

const BuiltinCase kBuiltinCases[] = {
    {"Model1", MODEL_I, "You do not have a ROM image installed for Model 1", ""},
    {"Model3", MODEL_III, "You do not have a ROM image installed for Model 3", ""},
    {"Model4", MODEL_4, "You do not have a ROM image installed for Model 4",
     "(Model 4 mode requires a Model 3 ROM image)"},
    {"Model4PWithoutDisk", MODEL_4P, "You do not have a disk image loaded", ""},
};

// A ROM file that is not there: the screen says which file was looked for,
// why it was not used and how to set another, word-wrapped from row 10.
TEST(BuiltinRom, NamesTheMissingFileAndTheOptionOnTheScreen)
{
    struct NoteCase {
        int model;
        const char* rows[3];
    };
    const NoteCase cases[] = {
        {MODEL_I,
         {"Looked for /nonexistent/level2.rom: No such file or directory.",
          "Set the ROM image with -romfile FILE or romfile=FILE in the", "configuration file."}},
        {MODEL_4,
         {"Looked for /nonexistent/model3.rom: No such file or directory.",
          "Set the ROM image with -romfile3 FILE or romfile3=FILE in the", "configuration file."}},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.model);
        power_up(c.model);
        snprintf(romfile, sizeof romfile, "/nonexistent/level2.rom");
        snprintf(romfile3, sizeof romfile3, "/nonexistent/model3.rom");
        trs_rom_init();
        z80_reset();
        run_for_a_while();
        for (int row = 0; row < 3; row++) {
            EXPECT_EQ(screen_row(10 + row), padded(c.rows[row])) << "row " << 10 + row;
        }
        EXPECT_EQ(screen_row(13), padded(""));
    }
    romfile[0] = romfile3[0] = '\0';
}

INSTANTIATE_TEST_SUITE_P(Models, BuiltinRom, ::testing::ValuesIn(kBuiltinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltinRom, StaysInItsIdleLoopWithInterruptsOff)
{
    run_builtin_rom(MODEL_I);
    const int pc = z80_state.pc.word;
    EXPECT_LT(pc, trs_rom1_size);
    EXPECT_EQ(mem_read(pc), 0x18);  // JR $
    EXPECT_EQ(mem_read(pc + 1), 0xFE);
    EXPECT_EQ(z80_state.iff1, 0);
}

// The Model I/III program also names the 4P when run there, and the boot
// ROM refuses to run on another model.
TEST(BuiltinRom, MessageRomNamesModel4P)
{
    power_up(MODEL_4P);
    trs_load_compiled_rom(trs_rom1_size, trs_rom1);
    z80_reset();
    z80_out(0x9C, 1);
    run_for_a_while();
    EXPECT_EQ(screen_row(7), padded("You do not have a ROM image installed for Model 4P"));
}

struct WrongModelCase {
    int model;
    const char* row7;
};

class BootRomOnOtherModel : public ::testing::TestWithParam<WrongModelCase> {};

TEST_P(BootRomOnOtherModel, RefusesToRun)
{
    const WrongModelCase& c = GetParam();
    power_up(c.model);
    trs_load_compiled_rom(trs_rom4p_size, trs_rom4p);
    z80_reset();
    run_for_a_while();
    EXPECT_EQ(screen_row(7), padded(c.row7));
}

INSTANTIATE_TEST_SUITE_P(
    Models, BootRomOnOtherModel,
    ::testing::Values(WrongModelCase{MODEL_III, "This ROM code does NOT work when emulating Model 3"},
                      WrongModelCase{MODEL_4, "This ROM code does NOT work when emulating Model 4"}));

}  // namespace
