// The graphics add-on boards: the hi-res board of the Model III and 4 (with
// its Micro-Labs variant on the Model III) and the HRG1B of the Model I.
//
// Usage: the port map and the memory map call the register operations;
// reset calls grafyx_write_mode(0), grafyx_m3_reset() and hrg_onoff(0).
// Until the boards are drawn, they are absent: nothing is shown, reads
// answer 0xFF and Model III video memory reads show the text.
#pragma once

// 1: the Model III board behaves as the Micro-Labs board (configuration and
// the emulator trap; default 0).
extern int grafyx_microlabs;
// 1 while the hi-res board's picture is shown.
extern int grafyx_enable;
// 1 while the text is shown over the picture (exclusive drawing), 0 while
// the picture replaces it.
extern int grafyx_overlay;
// Top-left corner of the shown window in the board memory: 0-127 in bytes
// and 0-255 in lines; the window wraps around both edges.
extern int grafyx_xoffset;
extern int grafyx_yoffset;
// 1 while the Model I's HRG1B board is switched on.
extern int hrg_enable;

enum { DEFAULT_GRAFYX_MICROLABS = 0 };

void grafyx_write_x(int value);
void grafyx_write_y(int value);
void grafyx_write_data(int value);
int grafyx_read_data(void);
void grafyx_write_mode(int value);
void grafyx_write_xoffset(int value);
void grafyx_write_yoffset(int value);
void grafyx_write_overlay(int value);
void grafyx_m3_write_mode(int value);
int grafyx_m3_write_byte(int position, int byte);
unsigned char grafyx_m3_read_byte(int position);
int grafyx_m3_active(void);
void grafyx_m3_reset(void);
int grafyx_get_microlabs(void);
void grafyx_set_microlabs(int on_off);
void grafyx_redraw(void);

void hrg_onoff(int enable);
void hrg_write_addr(int addr, int mask);
void hrg_write_data(int data);
int hrg_read_data(void);
void hrg_update_char(int position);
