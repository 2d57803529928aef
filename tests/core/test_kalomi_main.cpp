/*
 * Puts an emulated machine through reset, a change of model and the storing of the host's date,
 * then checks registers, latches, pending events and guest memory. The processor state, chosen
 * model, ROM file names and media folders are globals of the process, so a test sets up those it
 * depends on before it acts. Most tests call the emulator's functions directly, and some run Z80
 * code for a while and read the screen through guest memory. One test starts the built program as
 * a child process and judges it by its exit status and output.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>
#include <string>

#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "file_helpers.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"
#include "video/window_surface.h"

namespace {

// Leaves the model as after power-on. The argument of trs_reset makes the difference in these
// tests: 1 is power-on, 0 is the reset button.
void start_machine(int model)
{
    reset_machine(model);
    trs_reset(1);
}

// On these two models the button only raises NMI: registers and RAM stay, and a scheduled event
// lets the line go later.
TEST(MachineReset, ResetButtonOnModelIKeepsRegistersAndHoldsNmi)
{
    for (int model : {MODEL_I, MODEL_III}) {
        SCOPED_TRACE(model);
        start_machine(model);
        z80_state.pc.word = 0x1234;
        z80_state.sp.word = 0x7F00;
        z80_state.hl.word = 0xBEEF;
        mem_write(0x5000, 0xA5);

        trs_reset(0);

        EXPECT_EQ(z80_state.pc.word, 0x1234);
        EXPECT_EQ(z80_state.sp.word, 0x7F00);
        EXPECT_EQ(z80_state.hl.word, 0xBEEF);
        EXPECT_EQ(mem_read(0x5000), 0xA5);
        EXPECT_NE(z80_state.nmi, 0);
        ASSERT_EQ(trs_event_scheduled() != nullptr, true);

        // Moving the clock one T-state past the due time lets the event run without executing any
        // instructions, which would change the registers.
        z80_state.t_count = z80_state.sched + 1;
        trs_do_event();
        EXPECT_EQ(z80_state.nmi, 0);
    }
}

TEST(MachineReset, ResetButtonOnModel4IsPowerOn)
{
    for (int model : {MODEL_4, MODEL_4P}) {
        SCOPED_TRACE(model);
        start_machine(model);
        z80_state.pc.word = 0x1234;
        // The interrupt state is set to values that differ from the reset ones, so the zeros below
        // must come from the reset. No NMI is held and no release is scheduled on these models.
        z80_state.iff1 = z80_state.iff2 = 1;
        z80_state.interrupt_mode = 1;

        trs_reset(0);

        EXPECT_EQ(z80_state.pc.word, 0x0000);
        EXPECT_EQ(z80_state.iff1, 0);
        EXPECT_EQ(z80_state.interrupt_mode, 0);
        EXPECT_EQ(z80_state.nmi, 0);
        EXPECT_EQ(trs_event_scheduled(), nullptr);
    }
}

TEST(MachineReset, PowerOnDropsPendingEventAndKeepsRam)
{
    start_machine(MODEL_III);
    mem_write(0x6000, 0x5A);
    // The event is a plain function pointer, so its lambda can capture nothing and needs a static
    // counter. It is set to 0 separately so that a repeated run of the test starts afresh.
    static int fired;
    fired = 0;
    trs_schedule_event([](int) { ++fired; }, 0, 100000);
    z80_state.pc.word = 0x4321;

    // The reset must drop the event, not run it early: the counter stays 0 and nothing remains
    // scheduled.
    trs_reset(1);

    EXPECT_EQ(trs_event_scheduled(), nullptr);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(z80_state.pc.word, 0x0000);
    EXPECT_EQ(mem_read(0x6000), 0x5A);
}

// Started with nothing on standard input (from a desktop menu), the
// emulator has no debugger to enter: a guest's debug stop is reported and
// the machine runs on, here to the exit trap that follows it.
TEST(Program, DebugStopWithoutATerminalRunsOn)
{
    const std::string emulator = KALOMI_BINARY_DIR "/kalomi";
    TempDir dir("debugstop");
    // ED 2F (debug stop); LD A,1; ED 3C (exit); JR $
    const std::string rom = dir.write("stop.rom", std::string("\xED\x2F\x3E\x01\xED\x3C\x18\xFE", 8));
    // Input from /dev/null gives the debugger nothing to read. If the machine stopped instead of
    // running on, timeout would end it after 20 seconds with status 124, and the check for 0 would
    // fail.
    const std::string command = "cd '" + dir.path + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 20 '" +
                                emulator + "' -model 3 -romfile3 '" + rom + "' '" + dir.path +
                                "/kalomi.t8c' < /dev/null > out.txt 2>&1";
    const int result = system(command.c_str());
    const std::string out = read_file(dir.file("out.txt"));
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), 0) << out;
    EXPECT_NE(out.find("the debugger needs a terminal, and standard input has nothing to read"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Entering debugger."), std::string::npos) << out;
}

TEST(MediaDirectories, MissingOnesFallBackToTheMediaRoot)
{
    // The folders mix names that do not exist, an empty one and ones that do exist. Only the first
    // two kinds may be replaced, and an existing one must keep its exact spelling, down to the
    // relative ".".
    snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", "/nonexistent/kalomi/disks");
    snprintf(trs_hard_dir, sizeof trs_hard_dir, "%s", "/tmp");
    snprintf(trs_cass_dir, sizeof trs_cass_dir, "%s", "");
    snprintf(trs_state_dir, sizeof trs_state_dir, "%s", ".");
    snprintf(trs_disk_set_dir, sizeof trs_disk_set_dir, "%s", "/nonexistent");
    snprintf(trs_printer_dir, sizeof trs_printer_dir, "%s", "/tmp");

    trs_fallback_media_dirs();

    EXPECT_STREQ(trs_disk_dir, "/roms/trs80/");
    EXPECT_STREQ(trs_hard_dir, "/tmp");
    EXPECT_STREQ(trs_cass_dir, "/roms/trs80/");
    EXPECT_STREQ(trs_state_dir, ".");
    EXPECT_STREQ(trs_disk_set_dir, "/roms/trs80/");
    EXPECT_STREQ(trs_printer_dir, "/tmp");
}

}  // namespace

namespace {

// Reads 64 characters through the guest's memory map, so video memory must be mapped at 0x3C00.
// Row 7 starts at 0x3C00 + 7 * 64, which is 0x3DC0.
std::string screen_row(int row)
{
    std::string text;
    for (int col = 0; col < 64; col++) {
        text.push_back(static_cast<char>(mem_read(0x3C00 + row * 64 + col)));
    }
    return text;
}

// Runs the processor until at least the given number of T-states has passed; the last call may go
// somewhat beyond it. Timer ticks are held off first.
void run_for(tstate_t tstates)
{
    hold_off_timer_ticks();
    const tstate_t end = z80_state.t_count + tstates;
    while (z80_state.t_count < end) {
        z80_run(-1);
    }
}

// A change of model through the new-machine sequence leaves no trace of the
// previous machine's ROM mapping: the 4P boot ROM switched in gives way to
// the new model's ROM, which runs from 0.
TEST(NewMachine, SwitchingFromThe4PRunsTheNewModelsRom)
{
    // An ASSERT that fails inside a helper returns only from the helper, so this wrapper is needed
    // to stop the test as well.
    ASSERT_NO_FATAL_FAILURE(start_dummy_video());
    WindowRelease release;
    romfile[0] = romfile3[0] = romfile4p[0] = '\0';
    trs_model = MODEL_4P;
    trs_gui_new_machine();
    run_for(400000);
    EXPECT_EQ(romin, 1);
    EXPECT_NE(screen_row(7).find("You do not have a disk image loaded"), std::string::npos) << screen_row(7);

    trs_model = MODEL_I;
    trs_gui_new_machine();
    EXPECT_EQ(romin, 0);
    EXPECT_EQ(z80_state.pc.word, 0x0000);
    run_for(400000);
    // rfind with position 0 matches only at the start of the row, so the message must begin in the
    // first column.
    EXPECT_EQ(screen_row(7).rfind("You do not have a ROM image installed for Model 1", 0), 0u) << screen_row(7);
}

// One byte of the stored date: where it lies on a Model I, where on the other models, and how to
// work out the expected value from the host's local time.
struct DateSlot {
    int model1_address;
    int model3_address;
    int (*value)(const struct tm&);
};

// For 5 March 2024, tm_mon is 2 and tm_year is 124. The first row then expects 3 ^ 0x50, or 0x53,
// the third 124 - 80, or 44, and the two-digit year is 24.
const DateSlot kDateSlots[] = {
    {0x4306, 0x442F, [](const struct tm& t) { return (t.tm_mon + 1) ^ 0x50; }},
    {0x4307, 0x4457, [](const struct tm& t) { return t.tm_mday; }},
    {0x4466, 0x4413, [](const struct tm& t) { return (t.tm_year - 80) & 0xFF; }},
    {0x43AB, 0x42CB, [](const struct tm&) { return 0xA5; }},
    {0x43B1, 0x42D1, [](const struct tm& t) { return t.tm_mon + 1; }},
    {0x43B0, 0x42D0, [](const struct tm& t) { return t.tm_mday; }},
    {0x43AF, 0x42CF, [](const struct tm& t) { return t.tm_year % 100; }},
    {0x43AE, 0x42CE, [](const struct tm& t) { return t.tm_hour; }},
    {0x43AD, 0x42CD, [](const struct tm& t) { return t.tm_min; }},
    {0x43AC, 0x42CC, [](const struct tm& t) { return t.tm_sec; }},
};

TEST(MachineStart, StoresTheHostDateInGuestRam)
{
    for (int model : {MODEL_I, MODEL_III, MODEL_4, MODEL_4P}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        trs_model = model;
        mem_init();
        // These models also get the date in low memory, checked below through the memory array
        // itself. Clearing the first 0x40 bytes makes sure that the values found there were stored
        // by this call.
        if (model >= MODEL_4) {
            mem_map(0);
            memset(memory, 0, 0x40);
        }
        time_t before;
        // Stores the date again if the second changed meanwhile. After the loop, before is the
        // very second that was stored, so the seconds byte cannot be one off.
        do {
            before = time(nullptr);
            trs_store_host_date_time();
        } while (time(nullptr) != before);
        const struct tm t = *localtime(&before);
        for (const DateSlot& slot : kDateSlots) {
            int address = model == MODEL_I ? slot.model1_address : slot.model3_address;
            EXPECT_EQ(mem_read(address), slot.value(t)) << "address 0x" << std::hex << address;
        }
        if (model >= MODEL_4) {
            EXPECT_EQ(memory[0x0035], t.tm_mon + 1);
            EXPECT_EQ(memory[0x0034], t.tm_mday);
            EXPECT_EQ(memory[0x0033], t.tm_year & 0xFF);
        }
    }
}

}  // namespace

namespace {

// The pending release of the reset button is the interrupt source itself,
// so that a snapshot can name it among the functions that may be pending.
TEST(MachineReset, ResetButtonReleaseIsTheSourceItself)
{
    for (int model : {MODEL_I, MODEL_III}) {
        SCOPED_TRACE(model);
        start_machine(model);
        trs_reset(0);
        EXPECT_EQ(trs_event_scheduled(), trs_reset_button_interrupt);
        // The button is held for 2000 T-states from the moment of the reset.
        EXPECT_EQ(z80_state.sched, z80_state.t_count + 2000);
    }
}

// Opens both masks and then raises the clock, disk, serial and cassette sources, leaving as much
// behind in the latches as these calls can.
void raise_every_source()
{
    trs_interrupt_mask_write(0xFF);
    trs_nmi_mask_write(0xFF);
    trs_timer_interrupt(1);
    trs_disk_intrq_interrupt(1);
    trs_disk_motoroff_interrupt(1);
    trs_uart_rcv_interrupt(1);
    trs_uart_snd_interrupt(1);
    trs_cassette_rise_interrupt(0);
    trs_cassette_fall_interrupt(0);
}

// A new machine starts with the latches of a machine just switched on,
// whatever the previous model left in them. A clock bit of the Model III
// left over on a Model I, where no read acknowledges it, would keep the
// interrupt line up for good.
TEST(NewMachine, StartsWithClearLatchesWhateverTheModelBefore)
{
    ASSERT_NO_FATAL_FAILURE(start_dummy_video());
    WindowRelease release;
    romfile[0] = romfile3[0] = romfile4p[0] = '\0';
    struct Switch {
        int from;
        int to;
    };
    const Switch switches[] = {
        {MODEL_III, MODEL_I}, {MODEL_4, MODEL_I}, {MODEL_4P, MODEL_I},
        {MODEL_I, MODEL_III}, {MODEL_I, MODEL_4}, {MODEL_III, MODEL_4P},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(testing::Message() << "model " << s.from << " to " << s.to);
        trs_model = s.from;
        trs_gui_new_machine();
        // Done after the first machine is set up and before the switch, so only the second
        // new-machine sequence can clear what is raised here.
        raise_every_source();
        trs_model = s.to;
        trs_gui_new_machine();
        EXPECT_EQ(z80_state.irq, 0);
        EXPECT_EQ(z80_state.nmi, 0);
        if (s.to == MODEL_I) {
            // The clock bit is then raised on purpose: the first read shows 0x80, and that read
            // must also drop the interrupt line.
            EXPECT_EQ(trs_interrupt_latch_read(), 0x00);
            trs_timer_interrupt(1);
            EXPECT_EQ(trs_interrupt_latch_read(), 0x80);
            EXPECT_EQ(z80_state.irq, 0) << "reading the latch acknowledges the clock";
        } else {
            // On these models a pending source reads as a 0 bit, so 0xFF means that nothing is
            // waiting.
            EXPECT_EQ(trs_interrupt_latch_read(), 0xFF);
            EXPECT_EQ(trs_nmi_latch_read(), 0xBE) << "only the idle drives' motor-off time-out is pending";
            // A source left pending behind a closed mask would not show on the line, so the masks
            // are opened and the lines checked again. The NMI mask gets only 0x80, the floppy
            // controller's bit, because the motor-off time-out is pending by rights and would
            // raise NMI if enabled.
            trs_interrupt_mask_write(0xFF);
            trs_nmi_mask_write(0x80);
            EXPECT_EQ(z80_state.irq, 0) << "no maskable source is pending once all are enabled";
            EXPECT_EQ(z80_state.nmi, 0) << "the floppy controller's request is not pending";
        }
    }
}

}  // namespace
