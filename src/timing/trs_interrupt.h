// Interrupt hardware, the real-time clock and the one-slot event scheduler.
//
// Usage: device code raises and lowers its interrupt lines through the
// trs_*_interrupt(state) calls; the latches drive z80_state.irq and
// z80_state.nmi, which this module alone writes. The CPU loop calls
// trs_timer_sync_with_host() once every cycles_per_timer T-states and
// trs_do_event() after the first instruction that ends past z80_state.sched.
// Devices ask for a call-back after a number of T-states with
// trs_schedule_event(); there is one slot, and scheduling while an event is
// pending runs the pending one first.
//
// Pacing sleeps until each tick's deadline, one period after the last:
// 1000 / timer_hz ms, divided by timer_overclock_rate in turbo, kept exactly
// with its fraction of a millisecond. A host more than a period late drops
// the backlog. Tests and kalomi-cpm replace the host clock with
// trs_timer_set_host_clock() so that pacing runs without real sleeps.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/types.h"

// Host millisecond clock (a count that may wrap) and sleep used for pacing,
// SDL's by default (null restores them). Setting a clock starts pacing
// afresh from its first reading.
typedef uint32_t (*trs_host_ticks_func)(void);
typedef void (*trs_host_delay_func)(uint32_t ms);
void trs_timer_set_host_clock(trs_host_ticks_func ticks, trs_host_delay_func delay);
// The host clock pacing reads, in milliseconds.
uint32_t trs_timer_host_ms(void);

// The latches and masks as at power-up, with both lines low. A new machine
// starts from here: a latch bit of the previous model's sources would stay
// set for good on a model where nothing clears it.
void trs_interrupt_init(void);

// Interrupt sources: non-zero asserts the line.
void trs_timer_interrupt(int state);
void trs_disk_intrq_interrupt(int state);
void trs_disk_motoroff_interrupt(int state);
void trs_disk_drq_interrupt(int state);
void trs_uart_rcv_interrupt(int state);
void trs_uart_snd_interrupt(int state);
void trs_reset_button_interrupt(int state);

// Cassette edge interrupts (scheduled events; the argument is unused).
void trs_cassette_rise_interrupt(int dummy);
void trs_cassette_fall_interrupt(int dummy);
void trs_cassette_clear_interrupts(void);
int trs_cassette_interrupts_enabled(void);

// Latch and mask registers as the memory map and the ports see them.
unsigned char trs_interrupt_latch_read(void);
void trs_interrupt_mask_write(unsigned char value);
unsigned char trs_nmi_latch_read(void);
void trs_nmi_mask_write(unsigned char value);

// Timer.
// T-states per timer tick: 44352 on the Model I (88704 with its speed-up),
// 67584 on the others; the CPU loop ticks when t_count has moved this far.
extern unsigned int cycles_per_timer;
// Timer ticks per emulated second: 40 on the Model I, 30 on the others, 60
// in Model 4 fast mode.
extern int timer_hz;
// 1 runs the tick work (clock interrupt, motor time-out, keyboard
// heartbeat); 0 suppresses it (the debugger's "timeroff").
extern int timer_on;
// Turbo: 1 paces timer_overclock_rate ticks to the host period of one, 0
// runs at the machine's own speed.
extern int timer_overclock;
// Turbo speed factor, 1 or more (default 5).
extern int timer_overclock_rate;
// 1: no pacing at all, the machine runs as fast as the host allows (a
// headless run, until its script asks for real time); the screen is then
// drawn as in turbo, once per host poll. 0 (the start): paced.
extern int trs_timer_unpaced;
// 1 while the screen is drawn once per host poll instead of at every
// write: in turbo or unpaced.
int trs_timer_draws_late(void);
// z80_state.delay as it was before trs_suspend_delay() halved it; 0 when
// nothing is saved.
extern int saved_delay;

// 1 while pacing is off because a tape is being loaded with fast loading
// on (storage/trs_cassette.h): the machine then runs as fast as the host
// allows, and is paced again from the tick after the motor stops.
int trs_timer_loading_tape_fast(void);
// 1 while emulated time runs ahead of host time: turbo at a rate above 1,
// or fast tape loading. Host key presses are then shortened to a human
// length of emulated time (gui/trs_sdl_events.h).
int trs_timer_running_fast(void);

void trs_timer_init(void);
void trs_timer_speed(int fast);
void trs_timer_sync_with_host(void);
void trs_timer_event(void);
void trs_timer_off(void);
void trs_timer_on(void);
int trs_timer_switch_turbo(void);
int trs_timer_is_turbo(void);
// Whether this tick polls the host's events and pushes the window. At the
// machine's own speed a tick polls when 20 ms of host time have passed
// since the last poll: every tick of the Models I, III and 4, every other
// one of the Model 4 in fast mode (60 ticks a second), so the host is
// served 30 to 40 times a second on every model. In turbo (and unpaced) the machine
// changes the screen far more often than a host can show it, so a poll
// also waits a tick period of host time (1000 / timer_hz ms), and longer
// when polls are dear: twenty times what the last one took, up to a fifth
// of a second, which keeps drawing and pushing a large window that changes
// all the time to a small share of the host. The CPU loop calls
// trs_timer_host_poll_done() after each poll.
int trs_timer_host_poll_due(void);
void trs_timer_host_poll_done(void);
void trs_suspend_delay(void);
void trs_restore_delay(void);

// The one-shot event scheduler.
void trs_schedule_event(trs_event_func f, int arg, int countdown);
void trs_do_event(void);
void trs_cancel_event(void);
trs_event_func trs_event_scheduled(void);

// Snapshot share: the three latch and mask bytes, timer_hz,
// cycles_per_timer, timer_on, saved_delay, then the pending event as the
// code of its function and its argument. The table of codes belongs to the
// snapshot file, which knows every device's call-backs; a function not in
// it is saved as code 0, and loading code 0 or one not in it leaves no
// event pending. The event's due time travels with the CPU (its sched).
// Loading also restarts host pacing from the next tick.
struct TrsEventCode {
    int code;
    trs_event_func func;
};
void trs_interrupt_save(FILE* file, const TrsEventCode* codes, int count);
void trs_interrupt_load(FILE* file, const TrsEventCode* codes, int count);
// What a snapshot cannot hold, settled once the CPU's lines and sched are
// loaded too. The NMI mask is not in a snapshot: the mask in force is kept
// but a source is enabled where the loaded line shows it was (the line is
// high with only that source pending) and disabled where it shows it was
// not (the line is low with it pending), so that the latch, the mask and
// the line agree as the hardware makes them. An event whose function is
// unknown leaves no due time behind, and a known one without a due time
// falls due at once.
void trs_interrupt_settle_after_load(void);
// 1 when a maskable interrupt source is enabled: always on the Model I,
// which has no mask; else when the interrupt mask has a bit set.
int trs_interrupt_sources_enabled(void);
