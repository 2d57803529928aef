#include "debugger/debug.h"

#include "debugger/dis.h"

Uchar* traps = nullptr;
TrapEntry trap_table[MAX_TRAPS];
int num_traps = 0;
int num_watchpoints = 0;
int print_instructions = 0;
volatile int stop_signaled = 0;

static FILE* in_stream = nullptr;
static FILE* out_stream = nullptr;

void debug_set_streams(FILE* in, FILE* out)
{
    in_stream = in;
    out_stream = out;
    dis_set_output(out);
}

void debug_init() {}
void debug_shell() {}
void trs_debug()
{
    stop_signaled = 1;
    if (trs_continuous > 0) trs_continuous = 0;
}
void debug_run() {}
void set_trap(int, int) {}
void clear_trap(int) {}
void clear_trap_address(int, int) {}
void print_memory(Ushort, int) {}
void debug_print_registers() {}
