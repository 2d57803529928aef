// The hard-disk controller (WD1010 style) and its four units with images in
// the Reed format.
//
// Usage: the port map calls trs_hard_in/trs_hard_out for ports 0xC0, 0xC1
// and 0xC8-0xCF; the configuration and the menus attach and remove images.
// Until the controller is built no controller is present: every register
// reads 0xFF and writes are ignored.
#pragma once

enum { HARD_UNITS = 4 };

int trs_hard_in(int port);
void trs_hard_out(int port, int value);
void trs_hard_init(void);
void trs_hard_attach(int drive, char* diskname);
void trs_hard_remove(int drive);
char* trs_hard_getfilename(int unit);
int trs_hard_getwriteprotect(int unit);
