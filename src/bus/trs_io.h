// The I/O port map: IN and OUT of the emulated CPU, decoded per model.
//
// Usage: the CPU calls z80_in(port) and z80_out(port, value) with the 8-bit
// port number. The images of the write-only control registers are kept here
// so that the ports that read them back, and snapshots, can see them.
#pragma once

extern int modesel;
extern int modeimage;
extern int ctrlimage;
extern int rominimage;

void z80_out(int port, int value);
int z80_in(int port);
