// Snapshot files: the complete machine state saved to and restored from a
// ".t8s" file. Until the device save and load operations exist, loading
// and saving report that snapshots are unavailable and change nothing.
//
// Usage: trs_state_save(name) writes the machine to a file, trs_state_load(name)
// restores it; start-up loads a snapshot named on the command line. The
// devices write their shares with the primitives of base/snapshot.h.
#pragma once

#include "base/snapshot.h"

void trs_state_save(const char* filename);
void trs_state_load(const char* filename);
