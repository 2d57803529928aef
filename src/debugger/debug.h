// The kmon debugger: a line-oriented command shell on the host's standard
// input and output, with up to 100 traps (breakpoints, temporary
// breakpoints, trace points, trace switches and memory watch points).
//
// Usage: start-up calls debug_init() once, then debug_shell(), which returns
// on "quit" or at the end of input. trs_debug() asks a running CPU loop to
// stop (the debugger hot key and the emulator's debug trap call it).
// debug_set_streams() points the shell and the disassembler at other streams
// (tests feed it from memory); both default to standard input and output.
#pragma once

#include <cstdio>

#include "base/types.h"

// Trap kinds; the traps byte of an address is the OR of those set there.
enum : int {
    BREAKPOINT_FLAG = 0x01,
    TRACE_FLAG = 0x02,
    TRACEON_FLAG = 0x04,
    TRACEOFF_FLAG = 0x08,
    TEMPORARY_BREAKPOINT_FLAG = 0x10,
    WATCHPOINT_FLAG = 0x20,
};

// Entries of the trap table; trap numbers run from 0 to MAX_TRAPS - 1.
constexpr int MAX_TRAPS = 100;

void debug_set_streams(FILE* in, FILE* out);
void debug_init();
void debug_shell();
void trs_debug();
void debug_run();
void set_trap(int address, int flag);
void clear_trap(int i);
void clear_trap_address(int address, int flag);
void print_memory(Ushort address, int num_bytes);
void debug_print_registers();
