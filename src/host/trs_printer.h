// The printer port: printed bytes are captured into numbered text files
// (trsprn0000.txt, trsprn0001.txt, ...) in the printer folder trs_printer_dir.
//
// Usage: the memory map (Model I, 0x37E8) and the port map (0xF8-0xFB, and
// 0xFD on the Model I) call trs_printer_write/trs_printer_read; the menus
// close the output with trs_printer_reset(), which hands the file to
// trs_printer_command.
#pragma once

// Printer type: 0 none (printed bytes are dropped), 1 text file.
extern int trs_printer;
// Host command run when an output file is closed; its first "%s" stands for
// the file's name (at most 255 characters; empty runs an empty command).
extern char trs_printer_command[256];

void trs_printer_write(int value);
int trs_printer_read(void);
int trs_printer_reset(void);
void trs_printer_open(void);
