// The keyboard tests' machine: one of our Z-80 keyboard programs (kbscan,
// kbtype, kbline) on a machine just reset for its model, with every key up,
// and a host clock of the tests' own that moves only by the sleeps pacing
// asks of it, so that the machine runs as fast as it can.
//
// Usage: open the window first (video/window_surface.h), then
// start_keyboard_program(); tests that pace put the clock in after it with
// trs_timer_set_host_clock(fake_ticks, fake_delay).
#pragma once

#include <cstdint>

#include "base/z80_state.h"
#include "bus/trs_memory.h"
#include "core/z80.h"
#include "gui/trs_sdl_events.h"
#include "input/trs_sdl_keyboard.h"
#include "machine_fixture.h"
#include "timing/fake_host_clock.h"
#include "video/trs_sdl_interface.h"

namespace keyboard_test {

using fake_host_clock::fake_delay;
using fake_host_clock::fake_ticks;
using fake_host_clock::host_ms;

// No key of an earlier test left down, queued or remembered as the host's,
// and the shift back to neutral.
inline void release_every_key()
{
    trs_xlate_keysym(KEY_RELEASE);
    clear_key_queue();
    for (int& row : keystate) {
        row = 0;
    }
    for (uint32_t& key : last_key) {
        key = 0;
    }
    fakeshift = 0;
}

// A machine of `model`, its screen set up, with the `size` bytes of
// `program` at `start` and the CPU about to run them at T-state 100 (the
// last tick counted from there).
inline void start_keyboard_program(int model, const unsigned char* program, int size, int start)
{
    reset_machine(model);
    trs_screen_init();
    for (int i = 0; i < size; i++) {
        mem_write(start + i, program[i]);
    }
    z80_state.t_count = 100;
    last_t_count = z80_state.t_count;
    z80_state.pc.word = static_cast<Ushort>(start);
    trs_kb_reset();
    release_every_key();
}

}  // namespace keyboard_test
