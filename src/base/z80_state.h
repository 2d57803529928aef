// The Z-80's register file and the lines and counters the CPU loop samples.
// The CPU (core/z80) owns and runs it; the interrupt hardware drives irq and
// nmi, the scheduler sets sched, and the traps and the debugger read and
// write the registers between instructions.
#pragma once

#include "base/types.h"

struct z80_state_struct {
    wordregister af;
    wordregister bc;
    wordregister de;
    wordregister hl;
    wordregister ix;
    wordregister iy;
    wordregister sp;
    wordregister pc;
    wordregister af_prime;
    wordregister bc_prime;
    wordregister de_prime;
    wordregister hl_prime;
    Uchar i;
    Uchar iff1;              // interrupts enabled
    Uchar iff2;              // copy of iff1 kept over a non-maskable interrupt
    Uchar interrupt_mode;    // 0, 1 or 2
    int irq;                 // maskable request line, 1 = asserted
    int nmi;                 // non-maskable request line, 1 = asserted
    int nmi_seen;            // 1 once the asserted nmi has been taken (edge)
    int delay;               // speed-delay setting; shown, not used for pacing
    tstate_t t_count;        // T-states since power-up
    float clockMHz;          // emulated CPU clock in MHz
    tstate_t sched;          // T-state the pending event is due; 0 = none
};

// The one CPU of the emulated machine (defined by core/z80).
extern struct z80_state_struct z80_state;

// Flag bits of F.
enum : Uchar {
    SIGN_MASK = 0x80,
    ZERO_MASK = 0x40,
    UNDOC5_MASK = 0x20,
    HALF_CARRY_MASK = 0x10,
    UNDOC3_MASK = 0x08,
    OVERFLOW_MASK = 0x04,
    PARITY_MASK = 0x04,
    SUBTRACT_MASK = 0x02,
    CARRY_MASK = 0x01,
};
