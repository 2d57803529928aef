// Emulator traps: the instructions ED 28-ED 3F (all but ED 2F, the debug
// stop) through which guest programs reach host files and directories, disk
// and hard-disk images ("disk" files, with a table of their own), the host
// clock, a host command line, the host mouse and the emulator's controls.
//
// Register convention: arguments and results live in z80_state. A trap that
// succeeds leaves A = 0 and the Z flag set; one that fails leaves an error
// number in A (the host's errno, or 9 bad descriptor or slot, 13 refused in
// safe mode, 14 buffer past the 64 KB address space, 24 table full, 34
// result too long for the buffer) and Z clear. No other bit of F changes. A
// guest buffer is HL (address) and BC (bytes), and must end by 0x10000; an
// 8-byte value (a signed little-endian file offset or length) lies at HL,
// which must then be at most 0xFFF8. Descriptors the guest hands back must be
// ones it opened through the traps; anything else is a bad descriptor.
//
// Usage: the CPU calls one do_emt_* routine per trap opcode. trs_reset calls
// do_emt_resetdisk() to close the guest's disk files (its directories and
// plain files stay open). Start-up installs trs_impexp_vornhard_attach and
// _remove as the hard-disk controller's attach hooks, so that disk files
// opened on a unit's image by its name ("hard4-0") follow the unit. The
// snapshot saves and restores the directory and disk tables through
// trs_imp_exp_save/_load. The mouse trap hands the host mouse to the guest
// by setting trs_emu_mouse (video/trs_sdl_interface).
#pragma once

#include <cstdio>
#include <ctime>

// Safe mode, 0 off or 1 on: the traps that can change host files or run
// host commands (the command line, setting the disk folder, changing the
// host folder, writing, truncating, and opening a file or disk for anything
// but plain reading) refuse with A = 13 and leave the host alone.
extern int trs_emtsafe;

void do_emt_system(void);
void do_emt_mouse(void);
void do_emt_getddir(void);
void do_emt_setddir(void);
void do_emt_open(void);
void do_emt_close(void);
void do_emt_read(void);
void do_emt_write(void);
void do_emt_lseek(void);
void do_emt_strerror(void);
void do_emt_time(void);
void do_emt_opendir(void);
void do_emt_closedir(void);
void do_emt_readdir(void);
void do_emt_chdir(void);
void do_emt_getcwd(void);
void do_emt_misc(void);
void do_emt_ftruncate(void);
void do_emt_opendisk(void);
void do_emt_closedisk(void);

// Closes every disk file the guest has open, as the close-all disk trap does
// but without touching the registers.
void do_emt_resetdisk(void);

// Hard-disk unit `drive` (0 to 3) got the image `filename`: disk files the
// guest opened on the unit by its name are opened again on the new image.
void trs_impexp_vornhard_attach(int drive, char* filename);
// The unit was emptied: its disk files stay the guest's but lose their file.
void trs_impexp_vornhard_remove(int drive);

// The traps' share of a snapshot: the directory and disk tables. Loading
// closes what is open and opens the recorded directories and disk files
// again by name, at position 0.
void trs_imp_exp_save(FILE* file);
void trs_imp_exp_load(FILE* file);

// The local time of the host's time zone at the instant `utc` (seconds since
// 1970-01-01 00:00 UTC), counted as if it were UTC: what the clock trap
// returns for local time.
time_t trs_emt_local_time(time_t utc);
