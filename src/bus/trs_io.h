// The I/O port map: IN and OUT of the emulated CPU, decoded per model.
//
// Usage: the CPU calls z80_in(port) and z80_out(port, value) with the 8-bit
// port number. The images of the write-only control registers are kept here
// so that the ports that read them back, and snapshots, can see them.
#pragma once

#include <cstdio>

// Model I expanded (double-width) mode, 0 or 1: bit 3 of the last write to
// port 0xFF.
extern int modesel;
// Last byte written to ports 0xEC-0xEF (Models III, 4, 4P); 8 at start.
extern int modeimage;
// Last byte written to ports 0x84-0x87, the Model 4 memory and video control.
extern int ctrlimage;
// Model 4P boot ROM in (1) or out (0): bit 0 of the last write to 0x9C-0x9F.
extern int rominimage;

void z80_out(int port, int value);
int z80_in(int port);
// Snapshot share: modesel, modeimage, ctrlimage and rominimage. Loading
// restores the images only; the devices they drove restore their own state.
void trs_io_save(FILE* file);
void trs_io_load(FILE* file);
