// Emulator traps: the ED-prefixed instructions through which guest programs
// reach host files, directories, the clock, the mouse and emulator controls.
// The mouse trap sets the window's trs_emu_mouse (video/trs_sdl_interface).
//
// Usage: the CPU calls one do_emt_* routine per trap opcode; each takes its
// arguments from z80_state and reports back through it (A = 0 and Z set on
// success, A = an error number and Z cleared on failure). trs_reset calls
// do_emt_resetdisk() to close the guest's disk files. Start-up installs
// trs_impexp_vornhard_attach/remove as the hard-disk controller's attach
// hooks, so that disk slots opened on a unit's image follow its changes.
#pragma once

// Safe mode (non-zero on, 0 off): blocks every trap that can change host
// files or run host commands.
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
void do_emt_resetdisk(void);

// A hard-disk unit got a new image (filename) or was emptied.
void trs_impexp_vornhard_attach(int drive, char* filename);
void trs_impexp_vornhard_remove(int drive);
