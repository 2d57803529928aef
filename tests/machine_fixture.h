// One known machine for the tests: the CPU, the memory map and ports, the
// interrupt hardware and the timer as a power-on leaves them for a model and
// memory map, so that no test inherits another's register, line, latch,
// mask, pending event, tick period or host clock. RAM, ROM and video storage
// keep their contents.
//
// Usage: set trs_rom_size first where the test needs a ROM size (the map is
// decoded for it), then reset_machine(MODEL_4, 3); tests that run the CPU and
// want no timer tick call hold_off_timer_ticks() once t_count is set.
#pragma once

// Resets for `model` (MODEL_I, MODEL_III, MODEL_4 or MODEL_4P) with memory
// map `map` (0 to 3, chosen through port 0x84 on Models 4 and 4P, ignored on
// the others):
// - CPU: every field of z80_state 0 except clockMHz, which the timer sets
//   for the model; trs_continuous and last_t_count 0.
// - Bus: the port images as at start-up, mem_init() for the model (bank 0,
//   video page 0, the Model 4P boot ROM in), then the map.
// - Interrupts: every latch bit of either model family clear, both masks
//   written with 0 (only the reset button can raise an NMI), no event pending.
// - Timer: the model's clock at normal speed and its cycles_per_timer, the
//   timer on, turbo off, no delay saved, pacing on the host's own clock.
//   Getting there does no tick work (no clock interrupt, keyboard heartbeat
//   or motor time-out).
void reset_machine(int model, int map = 0);

// Pushes the CPU loop's timer tick out of reach from the current t_count:
// z80_run then never polls host events, sleeps or raises the clock interrupt.
void hold_off_timer_ticks();
