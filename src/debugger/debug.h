// The kmon debugger: a line-oriented command shell on the host's standard
// input and output, with up to 100 traps (breakpoints, temporary
// breakpoints, trace points, trace switches and memory watch points).
//
// Usage: start-up calls debug_init() once, then debug_shell(), which returns
// on "quit" or at the end of input. trs_debug() asks a running CPU loop to
// stop (the debugger hot key and the emulator's debug trap call it).
// Without a terminal or anything to read on its input (a program started
// from a desktop menu), the debugger cannot start: trs_debug() says so and
// lets the machine run on, and start-up asks debug_can_start() before it
// leaves the CPU loop for the shell.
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
// True when the shell's input is a terminal or has something to read;
// otherwise says that the debugger cannot start (terminal and caption) and
// returns false.
bool debug_can_start();
void debug_init();
void debug_shell();
void trs_debug();
void debug_run();
void set_trap(int address, int flag);
void clear_trap(int i);
void clear_trap_address(int address, int flag);
void print_memory(Ushort address, int num_bytes);
void debug_print_registers();
