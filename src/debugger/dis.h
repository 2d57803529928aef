// Z-80 disassembler: prints one instruction per line as address, bytes and
// mnemonic, reading the bytes through the emulated memory map.
//
// Usage: next = disassemble(pc) prints the instruction at pc and returns the
// address of the following one. Output goes to standard output unless
// dis_set_output() names another stream (the debugger shares its own).
#pragma once

#include <cstdio>

int disassemble(unsigned short pc);
void dis_set_output(FILE* out);
