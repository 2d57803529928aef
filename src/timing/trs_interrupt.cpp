// Interrupt latches and masks, the real-time clock with its host pacing, and
// the one-slot event scheduler.
#include "timing/trs_interrupt.h"

#include <SDL.h>

#include <algorithm>

#include "base/machine.h"
#include "base/snapshot.h"
#include "base/z80_state.h"
// The tick's work reaches the devices it paces: the drive indicators, the
// floppy motor time-out, the keyboard heartbeat and the cassette edges.
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "video/trs_caption.h"
#include "video/trs_sdl_interface.h"

// Devices set or clear bits in two latches; the masks decide which bits drive the CPU's irq and
// nmi lines, except on the Model I, where irq ignores the mask and the reset button drives nmi
// directly. Each timer tick enters through trs_timer_sync_with_host(), which paces the host first
// and then raises the clock interrupt through trs_timer_event(). The scheduler keeps its function
// and argument here but its due time in z80_state.sched, so the two must change together. After a
// snapshot load, trs_interrupt_settle_after_load() brings these shared pieces back into agreement.
unsigned int cycles_per_timer;
int timer_hz;
int timer_on = 1;
int timer_overclock = 0;
int timer_overclock_rate = 5;
int trs_timer_unpaced = 0;
int saved_delay = 0;

namespace {

// Maskable latch bits.
constexpr unsigned char M1_TIMER_BIT = 0x80;
constexpr unsigned char M1_DISK_BIT = 0x40;
constexpr unsigned char M3_UART_RCV_BIT = 0x20;
constexpr unsigned char M3_UART_SND_BIT = 0x10;
constexpr unsigned char M3_TIMER_BIT = 0x04;
constexpr unsigned char M3_CASSETTE_FALL_BIT = 0x02;
constexpr unsigned char M3_CASSETTE_RISE_BIT = 0x01;
constexpr unsigned char M3_CASSETTE_BITS = M3_CASSETTE_FALL_BIT | M3_CASSETTE_RISE_BIT;

// Non-maskable latch bits.
constexpr unsigned char M3_INTRQ_BIT = 0x80;
constexpr unsigned char M3_MOTOROFF_BIT = 0x40;
constexpr unsigned char M3_RESET_BIT = 0x20;

constexpr float MODEL1_MHZ = 1.77408f;
constexpr float MODEL3_MHZ = 2.02752f;
constexpr float MODEL4_FAST_MHZ = 4.05504f;
constexpr int MODEL1_TIMER_HZ = 40;
constexpr int MODEL3_TIMER_HZ = 30;
constexpr int MODEL4_FAST_TIMER_HZ = 60;
// Both Model 4 speeds share this count because clock and tick rate double together: 2027520 / 30
// and 4055040 / 60 are both 67584.
constexpr unsigned int MODEL4_CYCLES_PER_TIMER = 67584;

constexpr unsigned char INITIAL_INTERRUPT_LATCH = 0x00;
constexpr unsigned char INITIAL_INTERRUPT_MASK = 0x00;
// No mask bit used here covers bit 0, so this value leaves the NMI line low.
constexpr unsigned char INITIAL_NMI_LATCH = 0x01;
constexpr unsigned char INITIAL_NMI_MASK = M3_RESET_BIT;

unsigned char interrupt_latch = INITIAL_INTERRUPT_LATCH;
unsigned char interrupt_mask = INITIAL_INTERRUPT_MASK;
unsigned char nmi_latch = INITIAL_NMI_LATCH;
unsigned char nmi_mask = INITIAL_NMI_MASK;

// Null means the slot is free; z80_state.sched is then 0.
trs_event_func event_func = nullptr;
int event_arg = 0;

uint32_t sdl_ticks()
{
    return SDL_GetTicks();
}

void sdl_delay(uint32_t ms)
{
    SDL_Delay(ms);
}

trs_host_ticks_func host_ticks = sdl_ticks;
trs_host_delay_func host_delay = sdl_delay;

bool is_model1()
{
    return trs_model == MODEL_I;
}

// Models III, 4 and 4P: the line follows the enabled latch bits. Model I:
// raising a source raises the line at once, and only a read of the latch
// lets it fall, so clearing a bit or writing the mask leaves it alone.
void apply_irq_rule(bool raised)
{
    if (is_model1()) {
        if (raised) {
            z80_state.irq = 1;
        }
        return;
    }
    z80_state.irq = (interrupt_latch & interrupt_mask) != 0;
}

void update_nmi()
{
    // nmi_seen is cleared only when the line is low, so a second source arriving while the first
    // still holds the line high does not reset it.
    z80_state.nmi = (nmi_latch & nmi_mask) != 0;
    if (!z80_state.nmi) {
        z80_state.nmi_seen = 0;
    }
}

void change_bits(unsigned char& latch, unsigned char bits, bool set)
{
    if (set) {
        latch |= bits;
    } else {
        latch &= ~bits;
    }
}

void set_latch_bits(unsigned char bits, bool set)
{
    // The latch has to change first, because apply_irq_rule() derives the line from it on the
    // models with a mask.
    change_bits(interrupt_latch, bits, set);
    apply_irq_rule(set);
}

void model3_nmi_latch(unsigned char bit, int state)
{
    change_bits(nmi_latch, bit, state != 0);
    update_nmi();
}

void recompute_cycles_per_timer()
{
    // Callers set clockMHz and a non-zero timer_hz before this; the quotient is cut to a whole
    // number of T-states.
    cycles_per_timer = static_cast<unsigned int>(z80_state.clockMHz * 1000000.0f / static_cast<float>(timer_hz));
}

// Host pacing. A tick's period is 1000/rate ms, which is seldom a whole
// number of milliseconds (33 1/3 at 30 Hz), so the last tick's deadline is
// kept as host milliseconds plus the part of a millisecond below them,
// counted in 1/rate ms: the periods then add up exactly on any rate.
struct Pacing {
    bool started;          // false until the first host clock reading
    uint32_t lasttime;     // last deadline, whole host milliseconds
    long long fraction;    // and its part below them, 0 to rate - 1 (1/rate ms)
    long long rate;        // ticks per host second that fraction is counted in
};

Pacing pacing = {false, 0, 0, 0};

// Rates beyond a tick per microsecond are paced as that.
constexpr long long MAX_PACING_RATE = 1000000;

void restart_pacing(uint32_t now, long long rate)
{
    pacing = Pacing{true, now, 0, rate};
}

// Sleeps until the next deadline, one period after the last; a host more
// than a period behind it drops the backlog instead of catching it up.
void keep_pace(long long rate)
{
    uint32_t now = host_ticks();
    if (rate > MAX_PACING_RATE) {
        rate = MAX_PACING_RATE;
    }
    // The first tick has no earlier deadline to wait for, so it only sets the baseline. A rate of
    // zero or less also leaves here, before the divisions below.
    if (!pacing.started || rate <= 0) {
        restart_pacing(now, rate);
        return;
    }
    // The fraction is counted in units of 1/rate ms, so it means nothing under a new rate and is
    // dropped; the whole-millisecond deadline stays.
    if (rate != pacing.rate) {
        pacing.fraction = 0;
        pacing.rate = rate;
    }
    // At rate 30 each period adds 33 ms and 10/30 ms. Starting from fraction 0, the deadlines
    // advance by 33, 33 and then 34 ms, when part reaches 30 and carries, which makes exactly 100
    // ms for three ticks.
    long long part = pacing.fraction + 1000 % rate;
    uint32_t deadline = pacing.lasttime + static_cast<uint32_t>(1000 / rate + part / rate);
    // The signed difference keeps the comparison right when the millisecond counter wraps.
    if (static_cast<int32_t>(now - deadline) < 0) {
        host_delay(deadline - now);
    }
    pacing.lasttime = deadline;
    pacing.fraction = part % rate;
    // The clock is read again because the sleep may have overrun the deadline.
    now = host_ticks();
    // Lateness is in 1/rate ms, so one period is 1000 whatever the rate. At rate 30 with fraction
    // 10, 33 ms late gives 980 and is caught up, while 34 ms gives 1010 and restarts the pacing.
    long long behind = static_cast<long long>(static_cast<int32_t>(now - pacing.lasttime)) * rate - pacing.fraction;
    if (behind > 1000) {
        restart_pacing(now, rate);
    }
}

// Host polls: when the last one started and, in turbo, how long it took, in
// host milliseconds; false until the first poll on the current clock.
uint32_t poll_started;
uint32_t poll_cost;
bool polled = false;
constexpr uint32_t MIN_POLL_INTERVAL_MS = 20;
constexpr uint32_t POLL_COST_FACTOR = 20;
constexpr uint32_t MAX_POLL_INTERVAL_MS = 200;

}  // namespace

uint32_t trs_timer_host_ms(void)
{
    return host_ticks();
}

void trs_timer_set_host_clock(trs_host_ticks_func ticks, trs_host_delay_func delay)
{
    host_ticks = ticks ? ticks : sdl_ticks;
    host_delay = delay ? delay : sdl_delay;
    // Readings of the previous clock cannot be compared with the new one, so both pacing and
    // polling forget them.
    pacing.started = false;
    polled = false;
}

void trs_interrupt_init(void)
{
    interrupt_latch = INITIAL_INTERRUPT_LATCH;
    interrupt_mask = INITIAL_INTERRUPT_MASK;
    nmi_latch = INITIAL_NMI_LATCH;
    nmi_mask = INITIAL_NMI_MASK;
    // The line is cleared directly because apply_irq_rule() cannot lower it on the Model I.
    z80_state.irq = 0;
    update_nmi();
}

void trs_timer_interrupt(int state)
{
    set_latch_bits(is_model1() ? M1_TIMER_BIT : M3_TIMER_BIT, state != 0);
}

void trs_disk_intrq_interrupt(int state)
{
    if (is_model1()) {
        set_latch_bits(M1_DISK_BIT, state != 0);
    } else {
        model3_nmi_latch(M3_INTRQ_BIT, state);
    }
}

void trs_disk_motoroff_interrupt(int state)
{
    if (!is_model1()) {
        model3_nmi_latch(M3_MOTOROFF_BIT, state);
    }
}

void trs_disk_drq_interrupt(int)
{
}

void trs_uart_rcv_interrupt(int state)
{
    if (!is_model1()) {
        set_latch_bits(M3_UART_RCV_BIT, state != 0);
    }
}

void trs_uart_snd_interrupt(int state)
{
    if (!is_model1()) {
        set_latch_bits(M3_UART_SND_BIT, state != 0);
    }
}

void trs_reset_button_interrupt(int state)
{
    if (is_model1()) {
        z80_state.nmi = state;
        if (!state) {
            z80_state.nmi_seen = 0;
        }
    } else {
        model3_nmi_latch(M3_RESET_BIT, state);
    }
}

void trs_cassette_rise_interrupt(int)
{
    // An edge is latched only if its mask bit is set at that moment; otherwise the bit is cleared,
    // so enabling the interrupt later does not deliver an old edge.
    set_latch_bits(M3_CASSETTE_RISE_BIT, (interrupt_mask & M3_CASSETTE_RISE_BIT) != 0);
    trs_cassette_update(0);
}

void trs_cassette_fall_interrupt(int)
{
    set_latch_bits(M3_CASSETTE_FALL_BIT, (interrupt_mask & M3_CASSETTE_FALL_BIT) != 0);
    trs_cassette_update(0);
}

void trs_cassette_clear_interrupts(void)
{
    set_latch_bits(M3_CASSETTE_BITS, false);
}

int trs_cassette_interrupts_enabled(void)
{
    return interrupt_mask & M3_CASSETTE_BITS;
}

unsigned char trs_interrupt_latch_read(void)
{
    if (is_model1()) {
        // The value is taken before the read acknowledges the timer. With 0xC0 latched the caller
        // gets 0xC0, the timer bit goes, and the disk bit 0x40 stays and holds irq high until the
        // disk code lowers it.
        unsigned char value = interrupt_latch;
        trs_timer_interrupt(0);
        z80_state.irq = interrupt_latch != 0;
        return value;
    }
    // Here a pending source reads as a 0 bit, and reading acknowledges nothing.
    return static_cast<unsigned char>(~interrupt_latch);
}

void trs_interrupt_mask_write(unsigned char value)
{
    interrupt_mask = value;
    apply_irq_rule(false);
}

unsigned char trs_nmi_latch_read(void)
{
    return static_cast<unsigned char>(~nmi_latch);
}

void trs_nmi_mask_write(unsigned char value)
{
    // The reset bit is forced on, so the guest cannot mask the button: writing 0x00 leaves 0x20.
    nmi_mask = value | M3_RESET_BIT;
    update_nmi();
}

void trs_timer_init(void)
{
    if (is_model1()) {
        timer_hz = MODEL1_TIMER_HZ;
        z80_state.clockMHz = MODEL1_MHZ;
    } else {
        timer_hz = MODEL3_TIMER_HZ;
        z80_state.clockMHz = MODEL3_MHZ;
    }
    recompute_cycles_per_timer();
    // The first tick's work runs at once, after the rate and clock are set, without waiting for
    // the CPU loop.
    trs_timer_event();
}

void trs_timer_speed(int fast)
{
    if (trs_model >= MODEL_4) {
        timer_hz = fast ? MODEL4_FAST_TIMER_HZ : MODEL3_TIMER_HZ;
        z80_state.clockMHz = fast ? MODEL4_FAST_MHZ : MODEL3_MHZ;
        cycles_per_timer = MODEL4_CYCLES_PER_TIMER;
    } else if (is_model1()) {
        z80_state.clockMHz = MODEL1_MHZ * static_cast<float>(1 + (fast & 1));
        recompute_cycles_per_timer();
    } else {
        recompute_cycles_per_timer();
    }
}

int trs_timer_loading_tape_fast(void)
{
    return trs_cassette_fast_load && trs_cassette_reading();
}

int trs_timer_draws_late(void)
{
    // Turbo counts here even at a factor of 1, unlike in trs_timer_running_fast().
    return timer_overclock || trs_timer_unpaced;
}

int trs_timer_running_fast(void)
{
    return (timer_overclock && timer_overclock_rate > 1) || trs_timer_loading_tape_fast();
}

// Unpaced ticks keep restarting the pacing, so that the first paced tick
// after them waits one period from then instead of catching up.
void trs_timer_sync_with_host(void)
{
    // The product is widened before multiplying so that a large turbo factor cannot overflow an
    // int. Factor 5 at 30 Hz gives 150 ticks per host second.
    long long rate = static_cast<long long>(timer_overclock ? timer_overclock_rate : 1) * timer_hz;
    if (trs_timer_unpaced || trs_timer_loading_tape_fast()) {
        restart_pacing(host_ticks(), rate);
    } else {
        keep_pace(rate);
    }
    // These calls run even with timer_on at 0; only trs_timer_event() tests that flag.
    trs_disk_led(0, 0);
    trs_hard_led(0, 0);
    trs_caption_tick();
    trs_timer_event();
}

void trs_timer_event(void)
{
    if (!timer_on) {
        return;
    }
    trs_timer_interrupt(1);
    // The current state is passed on every tick, so this also lowers the motor-off bit once the
    // time-out no longer holds.
    trs_disk_motoroff_interrupt(trs_disk_motoroff());
    trs_kb_heartbeat();
}

void trs_timer_off(void)
{
    timer_on = 0;
}

void trs_timer_on(void)
{
    // Turning on a timer that already runs does nothing, so no extra tick is raised.
    if (!timer_on) {
        timer_on = 1;
        trs_timer_event();
    }
}

int trs_timer_switch_turbo(void)
{
    timer_overclock = !timer_overclock;
    return timer_overclock;
}

int trs_timer_is_turbo(void)
{
    return timer_overclock;
}

int trs_timer_host_poll_due(void)
{
    // Without a tick rate there is no period to divide by, so the poll is simply due.
    if (timer_hz <= 0) {
        return 1;
    }
    const uint32_t now = host_ticks();
    uint32_t interval = MIN_POLL_INTERVAL_MS;
    if (trs_timer_draws_late()) {
        const uint32_t period = static_cast<uint32_t>(1000 / timer_hz);
        // At 30 Hz the period is 33 ms. A poll that took 1 ms leaves that interval, 5 ms stretches
        // it to 100, and 15 ms would ask for 300 but is held to 200.
        interval = std::min(std::max({interval, period, POLL_COST_FACTOR * poll_cost}), MAX_POLL_INTERVAL_MS);
    }
    if (polled && now - poll_started < interval) {
        return 0;
    }
    polled = true;
    // Taking the time before the poll lets trs_timer_host_poll_done() measure its cost, and makes
    // the interval run from start to start.
    poll_started = now;
    return 1;
}

void trs_timer_host_poll_done(void)
{
    if (trs_timer_draws_late()) {
        poll_cost = std::min(host_ticks() - poll_started, MAX_POLL_INTERVAL_MS);
    }
}

void trs_suspend_delay(void)
{
    // saved_delay doubles as the flag, so a repeated suspend neither halves again nor loses the
    // original value.
    if (!saved_delay) {
        saved_delay = z80_state.delay;
        z80_state.delay /= 2;
    }
}

void trs_restore_delay(void)
{
    if (saved_delay) {
        z80_state.delay = saved_delay;
        saved_delay = 0;
    }
}

void trs_schedule_event(trs_event_func f, int arg, int countdown)
{
    // A loop is needed because the pending function may itself schedule another event. Events
    // flushed here run before their due time.
    while (event_func) {
        trs_do_event();
    }
    event_func = f;
    event_arg = arg;
    z80_state.sched = z80_state.t_count + static_cast<tstate_t>(static_cast<int64_t>(countdown));
    // A sched of 0 means that nothing is due, so a sum that lands on 0 is stored as the all-ones
    // value instead.
    if (z80_state.sched == 0) {
        z80_state.sched = ~static_cast<tstate_t>(0);
    }
}

void trs_do_event(void)
{
    trs_event_func f = event_func;
    if (!f) {
        return;
    }
    // The slot is emptied before the call so that the function can schedule a new event without it
    // being wiped afterwards, and without the loop in trs_schedule_event() running the same one
    // again.
    event_func = nullptr;
    z80_state.sched = 0;
    f(event_arg);
}

void trs_cancel_event(void)
{
    event_func = nullptr;
    z80_state.sched = 0;
}

trs_event_func trs_event_scheduled(void)
{
    return event_func;
}

namespace {

int event_code_of(trs_event_func func, const TrsEventCode* codes, int count)
{
    for (int i = 0; func && i < count; i++) {
        if (codes[i].func == func) {
            return codes[i].code;
        }
    }
    return 0;
}

trs_event_func event_of_code(int code, const TrsEventCode* codes, int count)
{
    for (int i = 0; code != 0 && i < count; i++) {
        if (codes[i].code == code) {
            return codes[i].func;
        }
    }
    return nullptr;
}

}  // namespace

void trs_interrupt_save(FILE* file, const TrsEventCode* codes, int count)
{
    // The order and widths written here must match trs_interrupt_load() exactly.
    const Uchar latches[] = {interrupt_latch, interrupt_mask, nmi_latch};
    trs_save_uchar(file, latches, 3);
    trs_save_int(file, &timer_hz, 1);
    const uint32_t cycles = cycles_per_timer;
    trs_save_uint32(file, &cycles, 1);
    const int timer_fields[] = {timer_on, saved_delay};
    trs_save_int(file, timer_fields, 2);
    const int event[] = {event_code_of(event_func, codes, count), event_arg};
    trs_save_int(file, event, 2);
}

void trs_interrupt_load(FILE* file, const TrsEventCode* codes, int count)
{
    Uchar latches[] = {interrupt_latch, interrupt_mask, nmi_latch};
    trs_load_uchar(file, latches, 3);
    interrupt_latch = latches[0];
    interrupt_mask = latches[1];
    nmi_latch = latches[2];
    trs_load_int(file, &timer_hz, 1);
    uint32_t cycles = cycles_per_timer;
    trs_load_uint32(file, &cycles, 1);
    cycles_per_timer = cycles;
    int timer_fields[] = {timer_on, saved_delay};
    trs_load_int(file, timer_fields, 2);
    timer_on = timer_fields[0] != 0;
    saved_delay = timer_fields[1];
    int event[] = {0, 0};
    trs_load_int(file, event, 2);
    event_func = event_of_code(event[0], codes, count);
    event_arg = event[1];
    // The last deadline belongs to the session before the load, so the next tick sets a new
    // baseline.
    pacing.started = false;
}

void trs_interrupt_settle_after_load(void)
{
    if (!event_func) {
        z80_state.sched = 0;
    } else if (z80_state.sched == 0) {
        // The event falls due now; 1 stands in for a t_count of 0, which would read as no event.
        z80_state.sched = z80_state.t_count ? z80_state.t_count : 1;
    }
    if (is_model1()) {
        return;
    }
    // The reset bit is left out because it has to stay enabled. With motor-off latched (0x40),
    // mask 0x20 and the line high, the mask becomes 0x60; with 0x80 latched, mask 0xA0 and the
    // line low, it becomes 0x20.
    const unsigned char device_bits = nmi_latch & (M3_INTRQ_BIT | M3_MOTOROFF_BIT);
    if (z80_state.nmi && !(nmi_latch & nmi_mask)) {
        nmi_mask |= device_bits;
    } else if (!z80_state.nmi && (nmi_latch & nmi_mask)) {
        nmi_mask &= ~device_bits;
    }
}

int trs_interrupt_sources_enabled(void)
{
    return is_model1() || interrupt_mask != 0;
}
