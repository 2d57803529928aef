/*
 * Saving and loading only pass the file name to error() and return void, so callers get no failure
 * status.
 */
#include "state/trs_state_save.h"

#include "base/error.h"

void trs_state_save(const char* filename)
{
    error("cannot save snapshot %s: snapshots are not available in this build", filename);
}

void trs_state_load(const char* filename)
{
    error("cannot load snapshot %s: snapshots are not available in this build", filename);
}
