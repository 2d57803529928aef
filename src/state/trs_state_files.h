// Where snapshots go when the user does not name them: a new numbered file
// in the state folder (trs_state_dir) for each save, the newest snapshot
// there for a load, and one file per medium for the joystick's quick save
// and load.
//
// Usage: the hot keys call trs_state_save_numbered() and
// trs_state_load_newest(); the quick functions take trs_state_quick_name().
// Each returns 0, or -1 after the message has been given.
#pragma once

#include <cstddef>

// Saves to "stateNNNN.t8s" in the state folder, NNNN one above the highest
// number there (0000 in an empty folder); the name chosen goes to `chosen`
// when it is not null.
int trs_state_save_numbered(char* chosen, size_t size);
// Loads the most recently written ".t8s" file of the state folder, whose
// name goes to `chosen` when it is not null.
int trs_state_load_newest(char* chosen, size_t size);
// The name of the most recently written ".t8s" file of the state folder into
// `name`; -1, without a message, when the folder cannot be read or holds none.
int trs_state_newest_name(char* name, size_t size);
// The medium the quick save is named after: the name of the disk in drive
// 1, else of the one in drive 0, else of the tape, else "save".
const char* trs_state_quick_medium(void);
// The quick save's file: the state folder, then the last part of the
// medium's name, cut at its first "." and with ".t8s" added. -1 when the
// name does not fit `size` bytes.
int trs_state_quick_name(char* name, size_t size);
