// The shared machine set-up leaves nothing of the machine before it: lines,
// latches of either model family, masks, the pending event, the map, bank
// and page, the port images, the CPU and the timer's rates and switches.
#include <gtest/gtest.h>

#include <cstdint>

#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"

namespace {

// Does no work; its address is what makes the event slot occupied.
void no_event(int) {}

constexpr void (*kSources[])(int) = {
    trs_timer_interrupt,    trs_disk_intrq_interrupt, trs_disk_motoroff_interrupt,
    trs_uart_rcv_interrupt, trs_uart_snd_interrupt,   trs_reset_button_interrupt,
};

// Every source raised and enabled under each family, a Model 4P in fast
// mode on map 3 with bank 2 and video page 1, a running CPU, an event due,
// turbo on and the timer off.
void leave_a_busy_machine()
{
    // Setting the model directly lets each family's own latches fill up without calling the reset
    // under test. The masks are opened before the sources are raised because a cassette edge is
    // latched only while enabled. Model 4P comes last, so the port writes after the loop act on
    // that model.
    for (int model : {MODEL_I, MODEL_III, MODEL_4P}) {
        trs_model = model;
        mem_init();
        trs_interrupt_mask_write(0xFF);
        trs_nmi_mask_write(0xFF);
        for (auto raise : kSources) {
            raise(1);
        }
        trs_cassette_rise_interrupt(0);
        trs_cassette_fall_interrupt(0);
    }
    z80_out(0x84, 0x80 | 0x20 | 0x03);
    z80_out(0xEC, 0x48);
    modesel = 1;
    z80_state.pc.word = 0x1234;
    z80_state.iff1 = 1;
    z80_state.t_count = 999;
    // Must be nonzero before trs_suspend_delay below, which saves it in saved_delay; with 0 the
    // later check of saved_delay would prove nothing.
    z80_state.delay = 6;
    trs_continuous = 1;
    last_t_count = 5;
    trs_schedule_event(no_event, 0, 100);
    timer_overclock = 1;
    trs_suspend_delay();
    trs_timer_off();
}

// The high digit of memory_map follows the model and the low digit the map; the 4P rows add 4, so
// map 1 gives 0x55. The period is the clock divided by the tick rate: 1774080 / 40 = 44352 and
// 2027520 / 30 = 67584.
struct ResetCase {
    int model;
    int map;
    int memory_map;
    unsigned int cycles_per_timer;
    float mhz;
};

const ResetCase kResetCases[] = {
    {MODEL_I, 0, 0x10, 44352, 1.77408f},  {MODEL_III, 0, 0x30, 67584, 2.02752f},
    {MODEL_4, 0, 0x40, 67584, 2.02752f},  {MODEL_4, 3, 0x43, 67584, 2.02752f},
    {MODEL_4P, 1, 0x55, 67584, 2.02752f}, {MODEL_4P, 2, 0x56, 67584, 2.02752f},
};

TEST(MachineFixture, ResetLeavesNothingOfTheMachineBefore)
{
    for (const ResetCase& c : kResetCases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " map " << c.map);
        leave_a_busy_machine();
        reset_machine(c.model, c.map);

        EXPECT_EQ(z80_state.pc.word, 0);
        EXPECT_EQ(z80_state.iff1, 0);
        EXPECT_EQ(z80_state.t_count, 0u);
        EXPECT_EQ(z80_state.delay, 0);
        EXPECT_EQ(z80_state.irq, 0);
        EXPECT_EQ(z80_state.nmi, 0);
        EXPECT_EQ(trs_continuous, 0);
        EXPECT_EQ(last_t_count, 0u);
        EXPECT_EQ(z80_state.sched, 0u);
        EXPECT_EQ(trs_event_scheduled(), nullptr);

        EXPECT_EQ(memory_map, c.memory_map);
        EXPECT_EQ(bank_offset[0], 0);
        EXPECT_EQ(bank_offset[1], 0);
        EXPECT_EQ(video_offset, -0x3C00);
        EXPECT_EQ(ctrlimage, c.model >= MODEL_4 ? c.map : 0);
        EXPECT_EQ(modeimage, 0x08);
        EXPECT_EQ(modesel, 0);
        EXPECT_EQ(rominimage, c.model == MODEL_4P ? 1 : 0);

        EXPECT_EQ(cycles_per_timer, c.cycles_per_timer);
        EXPECT_FLOAT_EQ(z80_state.clockMHz, c.mhz);
        EXPECT_EQ(timer_on, 1);
        EXPECT_EQ(timer_overclock, 0);
        EXPECT_EQ(saved_delay, 0);

        if (c.model == MODEL_I) {
            EXPECT_EQ(trs_interrupt_latch_read(), 0x00);
            EXPECT_EQ(z80_state.irq, 0);
        } else {
            EXPECT_EQ(trs_interrupt_latch_read(), 0xFF) << "no maskable source left pending";
            EXPECT_EQ(trs_nmi_latch_read() & 0xE0, 0xE0) << "no non-maskable source left pending";
            EXPECT_EQ(trs_cassette_interrupts_enabled(), 0);
            // Opening the masks would raise a line at once for a source that was pending but
            // masked. This must follow the cassette check above, because writing 0xFF enables
            // those interrupts too.
            trs_interrupt_mask_write(0xFF);
            trs_nmi_mask_write(0xE0);
            EXPECT_EQ(z80_state.irq, 0);
            EXPECT_EQ(z80_state.nmi, 0);
        }
    }
}

int host_clock_reads;

// Counts the readings and returns a clock that stands still; a timer tick would show up as a
// reading.
uint32_t counting_host_ticks()
{
    ++host_clock_reads;
    return 0;
}

void no_host_delay(uint32_t) {}

TEST(MachineFixture, HeldOffTimerTickNeverComes)
{
    reset_machine(MODEL_III);
    trs_timer_set_host_clock(counting_host_ticks, no_host_delay);
    // Cleared after the clock is installed, so that a reading made by the installation would not
    // count.
    host_clock_reads = 0;
    mem_write(0x8000, 0x18);  // JR $
    mem_write(0x8001, 0xFE);
    z80_state.pc.word = 0x8000;
    z80_state.t_count = 1000;
    // Called after t_count is set, since last_t_count is expected to hold that 1000 at the end.
    hold_off_timer_ticks();
    // Ten periods are 675840 T-states. The jump takes 12 each time, so the loop runs 56320
    // instructions, far past the point where a tick would have come.
    const tstate_t ten_ticks = 10 * 67584;
    while (z80_state.t_count < 1000 + ten_ticks) {
        z80_run(-1);
    }
    EXPECT_EQ(host_clock_reads, 0);
    EXPECT_EQ(last_t_count, 1000u);
    trs_timer_set_host_clock(nullptr, nullptr);
}

}  // namespace
