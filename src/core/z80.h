// The Z-80 CPU: the one register file of the emulated machine and the
// fetch-execute loop that also serves as the machine's clock.
//
// Usage: the machine calls z80_reset() on power-on, then z80_run(1), which
// returns only when a stop is requested. The debugger single-steps with
// z80_run(0) (may take an interrupt) and z80_run(-1) (never does).
#pragma once

#include <cstdio>

#include "base/z80_state.h"

// The running z80_run's mode: 1 runs until stopped, 0 runs one instruction
// (which may take an interrupt), -1 one instruction that never does. A stop
// request (the debugger key, the debug trap) sets a positive value to 0.
extern int trs_continuous;
// t_count at the last timer tick (T-states); the next falls due
// cycles_per_timer later.
extern tstate_t last_t_count;

int z80_run(int continuous);
void z80_reset(void);
// Snapshot share: the twelve register pairs AF to HL', I, the interrupt
// mode, irq, nmi, nmi_seen, delay, t_count, clockMHz, sched and
// last_t_count. The interrupt flip-flops are not in a snapshot; loading
// sets both to what the loaded machine shows (see trs_z80_load).
void trs_z80_save(FILE* file);
void trs_z80_load(FILE* file);
