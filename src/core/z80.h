// The Z-80 CPU: the one register file of the emulated machine and the
// fetch-execute loop that also serves as the machine's clock.
//
// Usage: the machine calls z80_reset() on power-on, then z80_run(1), which
// returns only when a stop is requested. The debugger single-steps with
// z80_run(0) (may take an interrupt) and z80_run(-1) (never does).
#pragma once

#include <cstdint>

typedef unsigned char Uchar;
typedef unsigned short Ushort;
typedef uint64_t tstate_t;

struct twobyte {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    Uchar low;
    Uchar high;
#else
    Uchar high;
    Uchar low;
#endif
};

union wordregister {
    Ushort word;
    struct twobyte byte;
};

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
    Uchar iff1;
    Uchar iff2;
    Uchar interrupt_mode;
    int irq;
    int nmi;
    int nmi_seen;
    int delay;
    tstate_t t_count;
    float clockMHz;
    tstate_t sched;
};

extern struct z80_state_struct z80_state;

extern int trs_continuous;
extern tstate_t last_t_count;
extern unsigned int cycles_per_timer;

int z80_run(int continuous);
void z80_reset(void);
int do_ED_instruction(void);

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
