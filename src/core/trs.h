// The machine as a whole: the emulated model, the program's start-up and
// lifecycle (resets, new machine, exit) and the two diagnostic reporters
// that every module uses.
//
// Usage: the process entry calls SDLmain(); devices read trs_model (a value
// above MODEL_III means Model 4 or 4P) and the media directories; resets,
// model changes and orderly exits go through trs_reset(), trs_gui_new_machine()
// and trs_exit().
#pragma once

#include "core/error.h"

enum {
    MODEL_I = 1,
    MODEL_III = 3,
    MODEL_4 = 4,
    MODEL_4P = 5,
};

extern int trs_model;
extern const char* program_name;
extern int trs_autodelay;
extern char init_state_file[1024];
extern char trs_disk_dir[1024];
extern char trs_hard_dir[1024];
extern char trs_cass_dir[1024];
extern char trs_state_dir[1024];
extern char trs_disk_set_dir[1024];
extern char trs_printer_dir[1024];

int SDLmain(int argc, char** argv);
void trs_reset(int poweron);
void trs_exit(void);
void trs_gui_new_machine(void);

// Replaces each media directory that does not exist by the media root.
void trs_fallback_media_dirs(void);

