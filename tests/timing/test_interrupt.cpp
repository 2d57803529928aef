// Interrupt latch line rules, the event scheduler and host pacing.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"

namespace {

// Drives the interrupt latches, the one-slot event scheduler and the tick pacing directly through
// their functions, then checks the lines, due times and sleeps they leave in globals such as
// z80_state. Tests that depend on the model begin by resetting the machine, since masks, latches
// and clock rates outlive a test. Scheduler callbacks record their arguments in a shared list that
// a test must clear before reading it. Pacing tests replace the host clock with one that moves
// only when a test or a sleep advances it, and pass null for both clock functions when they
// finish.
void start_machine(int model)
{
    reset_machine(model);
}

// One interrupt source and how to reach it: raise(1) requests, raise(0) withdraws, and bit is the
// source's position in both the latch and the mask. non_maskable chooses the NMI latch, mask and
// line over the IRQ ones.
struct Model3Source {
    const char* name;
    void (*raise)(int);
    unsigned char bit;
    bool non_maskable;
};

const Model3Source kModel3Sources[] = {
    {"timer", trs_timer_interrupt, 0x04, false},
    {"uart receive", trs_uart_rcv_interrupt, 0x20, false},
    {"uart send", trs_uart_snd_interrupt, 0x10, false},
    {"disk intrq", trs_disk_intrq_interrupt, 0x80, true},
    {"motor off", trs_disk_motoroff_interrupt, 0x40, true},
};

TEST(InterruptModel3, EachSourceRaisesItsLineOnlyWhenEnabled)
{
    for (int model : {MODEL_III, MODEL_4, MODEL_4P}) {
        for (const Model3Source& source : kModel3Sources) {
            SCOPED_TRACE(source.name);
            // A fresh machine for each pair of model and source, because the mask written below
            // would otherwise stay open for the next source.
            start_machine(model);
            source.raise(1);
            // A reference, so the later checks see the line as it is after the mask write and
            // after the withdrawal.
            int& line = source.non_maskable ? z80_state.nmi : z80_state.irq;
            EXPECT_EQ(line, 0) << "masked source must not raise the line";
            // The request shows in the latch even while masked: a pending timer reads with bit
            // 0x04 clear, though the line is still 0.
            unsigned char latch = source.non_maskable ? trs_nmi_latch_read() : trs_interrupt_latch_read();
            EXPECT_EQ(latch & source.bit, 0) << "latch bits read active low";
            if (source.non_maskable) {
                trs_nmi_mask_write(source.bit);
            } else {
                trs_interrupt_mask_write(source.bit);
            }
            EXPECT_EQ(line, 1) << "enabling a pending source raises the line at once";
            source.raise(0);
            EXPECT_EQ(line, 0);
        }
    }
}

TEST(InterruptModel3, MaskZeroLeavesResetButtonEnabled)
{
    start_machine(MODEL_III);
    trs_nmi_mask_write(0);
    trs_reset_button_interrupt(1);
    EXPECT_EQ(z80_state.nmi, 1);
    // No instruction runs here, so the flag is set by hand; withdrawing the request must clear it
    // along with the line.
    z80_state.nmi_seen = 1;
    trs_reset_button_interrupt(0);
    EXPECT_EQ(z80_state.nmi, 0);
    EXPECT_EQ(z80_state.nmi_seen, 0) << "a falling NMI line forgets that it was seen";
}

TEST(InterruptModel3, LatchReadChangesNothing)
{
    start_machine(MODEL_III);
    trs_interrupt_mask_write(0x04);
    trs_timer_interrupt(1);
    // 0xFB is 0xFF with the timer's 0x04 pulled low. The same value twice, with the line still up,
    // shows that reading does not acknowledge, unlike on the Model I.
    EXPECT_EQ(trs_interrupt_latch_read(), 0xFB);
    EXPECT_EQ(trs_interrupt_latch_read(), 0xFB);
    EXPECT_EQ(z80_state.irq, 1);
}

TEST(InterruptModel1, ClockTickRaisesIrqAndLatchReadAcknowledges)
{
    start_machine(MODEL_I);
    trs_timer_interrupt(1);
    EXPECT_EQ(z80_state.irq, 1);
    EXPECT_EQ(trs_interrupt_latch_read() & 0x80, 0x80);
    EXPECT_EQ(z80_state.irq, 0);
    EXPECT_EQ(trs_interrupt_latch_read() & 0x80, 0);
}

TEST(InterruptModel1, LineFollowsLatchOnlyWhenRead)
{
    start_machine(MODEL_I);
    trs_disk_intrq_interrupt(1);
    trs_timer_interrupt(1);
    trs_disk_intrq_interrupt(0);
    EXPECT_EQ(z80_state.irq, 1) << "clearing a latch bit leaves the line alone";
    // The withdrawn disk request has left the latch, so only the timer's 0x80 is returned; the
    // read then lowers the line.
    EXPECT_EQ(trs_interrupt_latch_read(), 0x80);
    EXPECT_EQ(z80_state.irq, 0);

    // A request raised and withdrawn between two reads leaves an empty latch but a raised line,
    // which stays up until a read returns 0x00.
    trs_disk_intrq_interrupt(1);
    trs_disk_intrq_interrupt(0);
    EXPECT_EQ(z80_state.irq, 1);
    EXPECT_EQ(trs_interrupt_latch_read(), 0x00);
    EXPECT_EQ(z80_state.irq, 0);
}

TEST(InterruptModel1, OnlyALatchReadLowersTheLine)
{
    struct Case {
        const char* name;
        void (*act)();
    };
    const Case cases[] = {
        {"cassette interrupts cleared", [] { trs_cassette_clear_interrupts(); }},
        {"mask written", [] { trs_interrupt_mask_write(0); }},
        {"cassette rise while not enabled", [] { trs_cassette_rise_interrupt(0); }},
        {"cassette fall while not enabled", [] { trs_cassette_fall_interrupt(0); }},
        {"clock request withdrawn", [] { trs_timer_interrupt(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_machine(MODEL_I);
        trs_timer_interrupt(1);
        // None of the actions reads the latch, so the line raised by the timer just before must
        // still be up afterwards, even when the timer's own request is withdrawn.
        c.act();
        EXPECT_EQ(z80_state.irq, 1);
    }
}

TEST(InterruptModel1, SourcesOfOtherModelsDoNothing)
{
    start_machine(MODEL_I);
    trs_uart_rcv_interrupt(1);
    trs_uart_snd_interrupt(1);
    trs_disk_motoroff_interrupt(1);
    EXPECT_EQ(z80_state.irq, 0);
    EXPECT_EQ(z80_state.nmi, 0);
    EXPECT_EQ(trs_interrupt_latch_read(), 0x00);
    trs_reset_button_interrupt(1);
    EXPECT_EQ(z80_state.nmi, 1);
}

TEST(InterruptCassette, EdgeLatchesFollowTheMask)
{
    start_machine(MODEL_III);
    trs_interrupt_mask_write(0x01);
    trs_cassette_rise_interrupt(0);
    trs_cassette_fall_interrupt(0);
    // Active low again: of the two cassette bits, 0x01 (rise) reads 0 because it is pending, and
    // 0x02 (fall) reads 1 because its mask bit was off when the edge came. After the clear both
    // read 1.
    EXPECT_EQ(trs_interrupt_latch_read() & 0x03, 0x02) << "only the enabled rise edge latches";
    EXPECT_EQ(z80_state.irq, 1);
    EXPECT_EQ(trs_cassette_interrupts_enabled(), 0x01);
    trs_cassette_clear_interrupts();
    EXPECT_EQ(trs_interrupt_latch_read() & 0x03, 0x03);
    EXPECT_EQ(z80_state.irq, 0);
}

// Arguments of the events that ran, in the order they ran. Resetting the machine does not empty
// it, so tests that read it clear it first.
std::vector<int> fired;

void record_event(int arg)
{
    fired.push_back(arg);
}

// An event that schedules its own successor from inside the callback. This works because the slot
// is already empty: scheduling onto an occupied slot runs the occupant first.
void chain_event(int arg)
{
    fired.push_back(arg);
    EXPECT_EQ(trs_event_scheduled(), nullptr) << "the slot is cleared before the call";
    EXPECT_EQ(z80_state.sched, 0u);
    trs_schedule_event(record_event, arg + 1, 1000);
}

TEST(Scheduler, SchedulingWhilePendingFiresThePendingEventFirst)
{
    start_machine(MODEL_III);
    fired.clear();
    z80_state.t_count = 500;
    trs_schedule_event(record_event, 1, 100);
    EXPECT_EQ(z80_state.sched, 600u);
    // Event 1 runs at once, although the clock still stands at 500 and it was due at 600. Event 2
    // then takes the slot, due at 500 + 50 = 550.
    trs_schedule_event(record_event, 2, 50);
    ASSERT_EQ(fired, std::vector<int>{1});
    EXPECT_EQ(z80_state.sched, 550u);
    EXPECT_EQ(trs_event_scheduled(), record_event);
}

TEST(Scheduler, ChainedSuccessorsAllFireBeforeTheNewEvent)
{
    start_machine(MODEL_III);
    fired.clear();
    trs_schedule_event(chain_event, 10, 100);
    // Making room for 99 takes two rounds: event 10 runs and schedules 11, which now occupies the
    // slot and must run too before 99 can be stored.
    trs_schedule_event(record_event, 99, 5);
    EXPECT_EQ(fired, (std::vector<int>{10, 11}));
    // Runs the pending event without regard to its due time; the clock has not moved.
    trs_do_event();
    EXPECT_EQ(fired, (std::vector<int>{10, 11, 99}));
    EXPECT_EQ(trs_event_scheduled(), nullptr);
}

// The due time is t_count plus countdown, except that 0 means no event is scheduled. A sum of 0,
// as in 10 - 10, is therefore stored as the largest value. A negative countdown may give a time
// already past (1000 - 10 = 990), and the last row needs more than 32 bits.
TEST(Scheduler, DueTimeTable)
{
    struct Case {
        tstate_t t_count;
        int countdown;
        tstate_t sched;
    };
    const Case cases[] = {
        {100, 0, 100},
        {0, 0, ~static_cast<tstate_t>(0)},
        {1000, -10, 990},
        {10, -10, ~static_cast<tstate_t>(0)},
        {0xFFFFFFFFull, 1, 0x100000000ull},
    };
    for (const Case& c : cases) {
        start_machine(MODEL_III);
        z80_state.t_count = c.t_count;
        trs_schedule_event(record_event, 0, c.countdown);
        EXPECT_EQ(z80_state.sched, c.sched) << "t_count " << c.t_count << " countdown " << c.countdown;
    }
}

TEST(Scheduler, CancelDropsTheEventUnrun)
{
    start_machine(MODEL_III);
    fired.clear();
    trs_schedule_event(record_event, 7, 10);
    trs_cancel_event();
    EXPECT_EQ(trs_event_scheduled(), nullptr);
    EXPECT_EQ(z80_state.sched, 0u);
    // With the slot empty this must do nothing; it would run event 7 if the cancel had cleared
    // only the due time.
    trs_do_event();
    EXPECT_TRUE(fired.empty());
}

// Runs NOPs from RAM one instruction at a time and reports after which
// instruction the event fired.
int instructions_until_fired(int countdown)
{
    reset_machine(MODEL_4, 3);
    // Sixteen NOPs, twice as many as the loop below can execute, so the program counter stays
    // inside them.
    for (int a = 0x8000; a < 0x8010; ++a) {
        mem_write(a, 0x00);
    }
    z80_state.pc.word = 0x8000;
    // Starts above zero so that a countdown of 0 gives the due time 100 and not the reserved 0,
    // which would be replaced by the largest value.
    z80_state.t_count = 100;
    last_t_count = 100;
    fired.clear();
    trs_schedule_event(record_event, 1, countdown);
    for (int n = 1; n <= 8; ++n) {
        z80_run(-1);
        if (!fired.empty()) {
            return n;
        }
    }
    // Nothing fired within eight NOPs of 4 T-states, which is the result for a countdown of 32 or
    // more.
    return -1;
}

TEST(Scheduler, FiresAfterTheFirstInstructionEndingPastDue)
{
    EXPECT_EQ(instructions_until_fired(0), 1) << "a zero countdown fires after the next instruction";
    EXPECT_EQ(instructions_until_fired(3), 1);
    // A NOP takes 4 T-states, so the first ends at 104, equal to the due time 100 + 4; the event
    // waits for the second, ending at 108.
    EXPECT_EQ(instructions_until_fired(4), 2) << "ending exactly at the due time is not past it";
    EXPECT_EQ(instructions_until_fired(5), 2);
    EXPECT_EQ(instructions_until_fired(8), 3);
}

// The host as the pacing sees it. now also moves when a test adds emulation work by hand, so slept
// and sleeps separately record what the pacing itself asked for.
struct FakeHost {
    uint32_t now;
    uint32_t slept;
    int sleeps;
};

FakeHost host;

uint32_t fake_ticks()
{
    return host.now;
}

void fake_delay(uint32_t ms)
{
    host.now += ms;
    host.slept += ms;
    host.sleeps++;
}

// Starts a model on the fake clock and runs one tick to set the first deadline. The counters are
// cleared only after that tick, so a test sees just its own sleeps, and its next tick is due one
// full period later.
void start_paced(int model)
{
    start_machine(model);
    host = FakeHost{1000000, 0, 0};
    trs_timer_set_host_clock(fake_ticks, fake_delay);
    trs_timer_sync_with_host();
    host.slept = 0;
    host.sleeps = 0;
}

// Over 30 seconds of ticks, each with a millisecond of emulation work, the
// host clock advances by 30 seconds on every model, speed and turbo setting,
// whether or not a period is a whole number of milliseconds.
TEST(Pacing, TickPeriodsAddUpToRealTimePerModelAndTurbo)
{
    // ticks_per_second is the model's normal rate, times the factor of 5 when turbo is on: 40
    // becomes 200, 30 becomes 150 and 60 becomes 300.
    struct Case {
        int model;
        int fast;
        int turbo;
        int ticks_per_second;
    };
    const Case cases[] = {
        {MODEL_I, 0, 0, 40},   {MODEL_I, 1, 0, 40},   {MODEL_III, 0, 0, 30}, {MODEL_4, 0, 0, 30},
        {MODEL_4, 1, 0, 60},   {MODEL_4P, 0, 0, 30},  {MODEL_4P, 1, 0, 60},  {MODEL_I, 0, 1, 200},
        {MODEL_III, 0, 1, 150}, {MODEL_4, 0, 1, 150}, {MODEL_4, 1, 1, 300},
    };
    constexpr int kSeconds = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " fast " << c.fast << " turbo " << c.turbo);
        start_paced(c.model);
        trs_timer_speed(c.fast);
        timer_overclock = c.turbo;
        timer_overclock_rate = 5;
        // One tick at the new rate before measuring, since the deadline set in start_paced belongs
        // to the old one.
        trs_timer_sync_with_host();
        const uint32_t started = host.now;
        for (int i = 0; i < kSeconds * c.ticks_per_second; ++i) {
            host.now += 1;
            trs_timer_sync_with_host();
        }
        // The tolerance is 30 ms in 30 seconds, tight enough to expose a dropped fraction: 9000
        // ticks of 3.33 ms cut to 3 ms would last only 27 seconds.
        EXPECT_NEAR(host.now - started, kSeconds * 1000.0, kSeconds * 1000.0 * 0.001);
        timer_overclock = 0;
    }
    trs_timer_set_host_clock(nullptr, nullptr);
}

TEST(Pacing, SleepsOnlyForTheRestOfThePeriod)
{
    start_paced(MODEL_I);
    host.now += 10;
    trs_timer_sync_with_host();
    // At 40 ticks a second a period is 25 ms; 10 were spent working, so 15 remain to sleep.
    EXPECT_EQ(host.slept, 15u);
    host.now += 25;
    trs_timer_sync_with_host();
    EXPECT_EQ(host.slept, 15u) << "a host that is on time needs no sleep";
    trs_timer_set_host_clock(nullptr, nullptr);
}

TEST(Pacing, BacklogIsDroppedNotCaughtUp)
{
    start_paced(MODEL_I);
    // Eight periods of 25 ms late. The late tick does not sleep, and the deadline restarts from
    // the present; had the backlog been kept, the following tick would not sleep either.
    host.now += 200;
    trs_timer_sync_with_host();
    EXPECT_EQ(host.sleeps, 0);
    trs_timer_sync_with_host();
    EXPECT_EQ(host.slept, 25u) << "after falling behind the next tick waits a full period";
    trs_timer_set_host_clock(nullptr, nullptr);
}

TEST(Pacing, TimerOffSuppressesTickWork)
{
    start_paced(MODEL_I);
    trs_timer_off();
    trs_interrupt_latch_read();
    trs_timer_sync_with_host();
    EXPECT_EQ(z80_state.irq, 0);
    EXPECT_EQ(trs_interrupt_latch_read(), 0x00);
    EXPECT_EQ(host.slept, 25u) << "time still passes while the timer is off";
    trs_timer_on();
    EXPECT_EQ(z80_state.irq, 1) << "switching the timer on runs the tick work at once";
    trs_timer_set_host_clock(nullptr, nullptr);
}

TEST(Timer, ClockRatesPerModelAndSpeed)
{
    struct Case {
        int model;
        int fast;
        float mhz;
        int hz;
        unsigned int cycles;
    };
    const Case cases[] = {
        {MODEL_I, 0, 1.77408f, 40, 44352},  {MODEL_I, 1, 3.54816f, 40, 88704},   {MODEL_I, 2, 1.77408f, 40, 44352},
        {MODEL_III, 0, 2.02752f, 30, 67584}, {MODEL_III, 1, 2.02752f, 30, 67584}, {MODEL_4, 0, 2.02752f, 30, 67584},
        {MODEL_4, 1, 4.05504f, 60, 67584},  {MODEL_4P, 1, 4.05504f, 60, 67584},
    };
    for (const Case& c : cases) {
        start_machine(c.model);
        trs_timer_speed(c.fast);
        EXPECT_FLOAT_EQ(z80_state.clockMHz, c.mhz) << "model " << c.model << " fast " << c.fast;
        EXPECT_EQ(timer_hz, c.hz);
        EXPECT_EQ(cycles_per_timer, c.cycles);
    }
}

TEST(Timer, TurboSwitchToggles)
{
    // The switch toggles whatever is there and returns the new state, so the start is fixed; the
    // second toggle leaves turbo off again.
    timer_overclock = 0;
    EXPECT_EQ(trs_timer_switch_turbo(), 1);
    EXPECT_EQ(trs_timer_is_turbo(), 1);
    EXPECT_EQ(trs_timer_switch_turbo(), 0);
}

TEST(Timer, DelaySuspensionSavesOnce)
{
    z80_state.delay = 101;
    // Zero marks that nothing is saved. The odd 101 halves to 50, so getting 101 back proves the
    // saved value was restored and not 50 doubled; a second halving would have given 25.
    saved_delay = 0;
    trs_suspend_delay();
    EXPECT_EQ(z80_state.delay, 50);
    trs_suspend_delay();
    EXPECT_EQ(z80_state.delay, 50) << "a second suspension keeps the first saved value";
    trs_restore_delay();
    EXPECT_EQ(z80_state.delay, 101);
    EXPECT_EQ(saved_delay, 0);
}

}  // namespace

namespace {

// The first tick after a new host clock is on time wherever that clock
// stands: pacing starts from its first reading, not from a deadline of
// another clock.
TEST(Pacing, StartsFromTheFirstReadingOfANewClock)
{
    // Starts chosen around the old deadline near 1000000: close to it, more than half the 32-bit
    // range ahead, far behind, and 16 ms before the counter wraps, so that the first period
    // crosses zero.
    const uint32_t starts[] = {1000000, 0x90000000u, 5, 0xFFFFFFF0u};
    for (uint32_t start : starts) {
        SCOPED_TRACE(testing::Message() << "clock at " << start);
        start_paced(MODEL_III);
        trs_timer_sync_with_host();
        trs_timer_set_host_clock(fake_ticks, fake_delay);
        host = FakeHost{start, 0, 0};
        trs_timer_sync_with_host();
        // A period is 1000 / 30 = 33.3 ms, so a sleep is 33 or 34 ms; a longer one would mean
        // waiting for the old clock's deadline.
        EXPECT_LE(host.slept, 34u);
        host.slept = 0;
        trs_timer_sync_with_host();
        EXPECT_GE(host.slept, 33u);
        EXPECT_LE(host.slept, 34u) << "the next tick waits one period";
    }
    trs_timer_set_host_clock(nullptr, nullptr);
}

// At normal speed a tick polls the host once 20 ms have passed since the
// last poll: every tick, or every other one of the Model 4 in fast mode.
TEST(Pacing, NormalSpeedPollsTheHostEveryTickOrEveryOtherAtSixtyTicks)
{
    struct Case {
        const char* name;
        int model;
        int fast;
        int ticks_per_poll;
    };
    const Case cases[] = {
        {"Model I", MODEL_I, 0, 1},
        {"Model III", MODEL_III, 0, 1},
        {"Model 4", MODEL_4, 0, 1},
        {"Model 4 fast", MODEL_4, 1, 2},
        {"Model 4P fast", MODEL_4P, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_paced(c.model);
        trs_timer_speed(c.fast);
        // Puts the last poll well over 20 ms back, so that the first tick already polls and the
        // count comes out exact.
        host.now += 1000;
        int polls = 0;
        constexpr int kTicks = 600;
        for (int i = 0; i < kTicks; ++i) {
            trs_timer_sync_with_host();
            // An answer of 1 also restarts the wait, as no poll is reported done here. Fast Model
            // 4 ticks are 16.7 ms apart, so one falls short of 20 ms and the second passes it: 300
            // polls in 600 ticks.
            polls += trs_timer_host_poll_due();
        }
        EXPECT_EQ(polls, kTicks / c.ticks_per_poll);
    }
    trs_timer_set_host_clock(nullptr, nullptr);
}

// In turbo a poll waits a tick period of host time after the last, at
// least 20 ms, or twenty times what the last poll took when that is longer,
// at most a fifth of a second.
TEST(Pacing, TurboPollsTheHostAtTheTickRateOrLessOftenWhenPollsAreDear)
{
    struct Case {
        const char* name;
        int model;
        int fast;
        uint32_t poll_ms;  // host time each poll takes
        uint32_t interval;
    };
    // The intervals worked out: 1000 / 30 gives 33; 1000 / 60 gives 16, raised to 20; for 1 ms
    // polls 20 * 1 is less than the 25 ms period; 20 * 3 gives 60; 20 * 50 gives 1000, cut to 200.
    const Case cases[] = {
        {"Model III, cheap polls", MODEL_III, 0, 0, 33},
        {"Model 4 fast, cheap polls", MODEL_4, 1, 0, 20},
        {"Model I, 1 ms polls", MODEL_I, 0, 1, 25},
        {"Model III, 3 ms polls", MODEL_III, 0, 3, 60},
        {"Model III, 50 ms polls", MODEL_III, 0, 50, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_paced(c.model);
        trs_timer_speed(c.fast);
        timer_overclock = 1;
        host.now += 1000;
        std::vector<uint32_t> polls;
        for (int ms = 0; ms < 2000; ++ms) {
            if (trs_timer_host_poll_due()) {
                // Noted before the poll's own time is added, so intervals run from the start of
                // one poll to the start of the next.
                polls.push_back(host.now);
                host.now += c.poll_ms;
                // Must follow the clock's advance, because the time between the due answer and
                // this call is what the poll is taken to have cost.
                trs_timer_host_poll_done();
            }
            host.now += 1;
        }
        // Guards the loop below, which skips the first gap and would check nothing with fewer than
        // three polls.
        ASSERT_GE(polls.size(), 3u);
        for (size_t i = 2; i < polls.size(); ++i) {
            EXPECT_EQ(polls[i] - polls[i - 1], c.interval) << "poll " << i;
        }
        timer_overclock = 0;
    }
    trs_timer_set_host_clock(nullptr, nullptr);
}

// A turbo factor far beyond what a host can pace still leaves the deadline
// arithmetic sound and the host unslept.
TEST(Pacing, HugeTurboFactorNeverSleeps)
{
    start_paced(MODEL_4);
    trs_timer_speed(1);
    timer_overclock = 1;
    // 60 ticks times this factor is 120000000000 a second, beyond 32 bits, and the period is far
    // below a millisecond.
    timer_overclock_rate = 2000000000;
    for (int i = 0; i < 1000; ++i) {
        trs_timer_sync_with_host();
    }
    EXPECT_LE(host.slept, 1u);
    timer_overclock = 0;
    timer_overclock_rate = 5;
    trs_timer_set_host_clock(nullptr, nullptr);
}

}  // namespace
