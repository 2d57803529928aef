// The graphics add-on boards.
//
// - The hi-res board of the Model III and 4: 256 lines of 128 bytes (1024 x
//   256 pixels, bit 7 of a byte leftmost), reached through an X (byte
//   column) and Y (line) address register and a data port that steps the
//   address as the mode register says. A window of the board the size of
//   the text area is shown either instead of the text, in the 80 x 24
//   layout, or over it, toggling the text's pixels where the board has set
//   bits. The Model 4 moves the window with two offset registers.
// - The Micro-Labs board: the same board on a Model III, switched by cassette
//   port writes with bit 5 set; while its memory bit is on, the video memory
//   addresses reach the board instead of the text, 12 board lines per text
//   row, one line of each row at a time.
// - The HRG1B of the Model I: 12 planes of 1024 bytes, six pixels in the low
//   bits of each byte (bit 0 leftmost), 6 x 12 pixels per text cell, shown
//   together with the text (a pixel is lit when the text or the board lights
//   it).
//
// Usage: the port map and the memory map call the register operations;
// reset calls grafyx_write_mode(0), grafyx_m3_reset() and hrg_onoff(0); the
// text display calls hrg_update_char() for every cell it draws and
// grafyx_redraw() after it re-creates the window; the display's snapshot
// share calls grafyx_save() and grafyx_load().
#pragma once

#include <cstdio>

// 1: the Model III board behaves as the Micro-Labs board (configuration and
// the emulator trap; default 0).
extern int grafyx_microlabs;
// 1 while the hi-res board's picture is shown.
extern int grafyx_enable;
// 1 while the text is shown with the picture (the picture toggles the text's
// pixels), 0 while the picture replaces the text.
extern int grafyx_overlay;
// Top-left corner of the shown window in the board memory: 0-127 in bytes
// and 0-255 in lines; the window wraps around both edges.
extern int grafyx_xoffset;
extern int grafyx_yoffset;
// 1 while the Model I's HRG1B board is switched on.
extern int hrg_enable;

enum { DEFAULT_GRAFYX_MICROLABS = 0 };

// Hi-res board registers (ports 0x80-0x83, and 0x8C-0x8E on the Model 4).
void grafyx_write_x(int value);
void grafyx_write_y(int value);
void grafyx_write_data(int value);
int grafyx_read_data(void);
void grafyx_write_mode(int value);
void grafyx_write_xoffset(int value);
void grafyx_write_yoffset(int value);
void grafyx_write_overlay(int value);
// Stores byte at column x (0-127) of line y (0-255), brings the scaled
// bitmap up to date and draws it where the window shows it.
void grafyx_write_byte(int x, int y, int byte);

// Micro-Labs board. grafyx_m3_write_byte() returns 1 when the video memory
// write at position (0-1023) went to the board instead of the text.
void grafyx_m3_write_mode(int value);
int grafyx_m3_write_byte(int position, int byte);
unsigned char grafyx_m3_read_byte(int position);
// 1 on a Model III with the Micro-Labs board configured and its memory bit
// on: video memory accesses then reach the board.
int grafyx_m3_active(void);
void grafyx_m3_reset(void);
int grafyx_get_microlabs(void);
void grafyx_set_microlabs(int on_off);

// Rebuilds the scaled bitmap from the board memory at the current scale.
void grafyx_redraw(void);
// The board's share of the display snapshot: the memory, row by row, then
// the bytes X, Y, enable, overlay, X offset, Y offset and X once more.
void grafyx_save(FILE* file);
void grafyx_load(FILE* file);
// The same place in a Model I's snapshot holds the HRG1B, since that model
// has no hi-res board: its 12 planes, zeros up to the hi-res board's size,
// then the address's low byte, its high byte, the on flag, three zeros and
// the low byte once more. hrg_load() turns the board on or off without
// drawing, and the hi-res board out, which a Model I does not have; the
// caller redraws the screen.
void hrg_save(FILE* file);
void hrg_load(FILE* file);
// Takes both boards out without drawing, for a new machine whose model may
// not have them fitted; their memories stay.
void grafyx_var_reset(void);

// HRG1B board (Model I ports 0-5).
void hrg_onoff(int enable);
void hrg_write_addr(int addr, int mask);
void hrg_write_data(int data);
int hrg_read_data(void);
// Lays the board's pixels of the text cell at position over the cell.
void hrg_update_char(int position);
