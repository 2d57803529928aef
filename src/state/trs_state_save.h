// Snapshot files: the complete machine state saved to and restored from a
// ".t8s" file. Until the device save and load operations exist, loading
// and saving report that snapshots are unavailable and change nothing.
//
// Usage: trs_state_save(name) writes the machine to a file, trs_state_load(name)
// restores it; start-up loads a snapshot named on the command line. The
// primitives every device's share is written with are in base/trs_state_io.h,
// below the devices, so that every floor can use them.
#pragma once

#include "base/trs_state_io.h"

void trs_state_save(const char* filename);
void trs_state_load(const char* filename);
