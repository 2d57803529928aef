// The Z-80 interpreter and its run loop.
#include "core/z80.h"

#include <cstdlib>
#include <ctime>

struct z80_state_struct z80_state;
int trs_continuous;
tstate_t last_t_count;
unsigned int cycles_per_timer;

int do_ED_instruction(void)
{
    return 0;
}

int z80_run(int continuous)
{
    trs_continuous = continuous;
    return 0;
}

void z80_reset(void)
{
    z80_state.nmi = 0;
    z80_state.irq = 0;
    z80_state.pc.word = 0;
    z80_state.i = 0;
    z80_state.iff1 = 0;
    z80_state.iff2 = 0;
    z80_state.interrupt_mode = 0;
    z80_state.sched = 0;
    srand(static_cast<unsigned>(time(nullptr)));
}
