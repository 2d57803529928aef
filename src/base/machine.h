// What every part may know of the machine as a whole: which model is
// emulated, and the folders where the user keeps each kind of medium.
// Start-up (core/kalomi_main) defines them; the configuration and the menus
// change them, a model change through the new-machine sequence.
#pragma once

enum {
    MODEL_I = 1,
    MODEL_III = 3,
    MODEL_4 = 4,
    MODEL_4P = 5,
};

// The emulated model: MODEL_I, MODEL_III, MODEL_4 or MODEL_4P (a value above
// MODEL_III means a Model 4 or 4P).
extern int trs_model;

// Media folders, each a path of at most 1023 characters; start-up makes a
// missing default folder below a per-user media root and replaces any other
// folder that does not exist by the media root (base/user_dirs.h).
extern char trs_disk_dir[1024];      // floppy images
extern char trs_hard_dir[1024];      // hard-disk images
extern char trs_cass_dir[1024];      // tapes
extern char trs_state_dir[1024];     // snapshots
extern char trs_disk_set_dir[1024];  // disk-set files
extern char trs_printer_dir[1024];   // printer output
extern char trs_screenshot_dir[1024];  // screenshots
