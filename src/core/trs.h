// The machine's life: the program's start-up, the two kinds of reset, the
// new-machine sequence after a change of model or ROM, and the orderly exit.
//
// Usage: the process entry calls SDLmain(); resets, model changes and orderly
// exits go through trs_reset(), trs_gui_new_machine() and trs_exit().
#pragma once

#include "base/error.h"
#include "base/machine.h"

// Automatic speed-delay flag (0 off, 1 on); only shown by the debugger's
// register dump.
extern int trs_autodelay;
// Snapshot to load once start-up is done (empty: none); set from a command
// line argument ending in ".t8s".
extern char init_state_file[1024];

int SDLmain(int argc, char** argv);
void trs_reset(int poweron);
[[noreturn]] void trs_exit(void);
// The orderly exit with a status: media saved, the display released.
[[noreturn]] void trs_exit_status(int status);
void trs_gui_new_machine(void);

// Makes each missing media directory below a per-user media root, and
// replaces any other that does not exist by the media root.
void trs_fallback_media_dirs(void);

// Writes the host's local date and time where the ROMs and DOSes of the
// model keep them (start-up and a new machine do it after trs_timer_init()).
void trs_store_host_date_time(void);
