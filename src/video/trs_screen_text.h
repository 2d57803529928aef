// The text screen as text: each row of the emulated screen as the window
// shows it, in ASCII, for the script commands that wait for a text and
// print the screen.
//
// Rows follow the mode: 16 of 64 characters, 16 of 32 in the double-width
// mode (every other cell), 24 of 80 on the Model 4's 80 x 24 screen.
// Characters 0x20 to 0x7E are themselves, codes 0x00 to 0x1F the capitals
// and signs the fonts draw for them (0x40 higher); in inverse video a code
// with bit 7 set is its character shown inverted, so the character; a
// graphics block is '#', or a blank when it is empty; every other code
// (the alternate and katakana sets) is a blank.
//
// Usage: trs_screen_text_rows() rows, each trs_screen_row_text(row) (the
// second form fills a string the caller keeps, without allocating once it
// has grown).
#pragma once

#include <string>

int trs_screen_text_rows(void);
// The row's characters, trailing blanks dropped; "" for a row that does
// not exist.
std::string trs_screen_row_text(int row);
void trs_screen_row_text(int row, std::string* text);
// The character shown for a screen code in the current model and mode.
char trs_screen_char_text(int code);
