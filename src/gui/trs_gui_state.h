// The quick snapshot of the joystick functions "Save State" and "Load
// State": one file per medium in the state folder, named after the disk in
// drive 1, else the one in drive 0, else the tape, else "save". Saving asks
// "Save State? (<medium>...)", or "Overwrite State?" when the file exists;
// loading says "No Saved State" when there is none and asks "Load State?"
// otherwise. Each says on standard output what it saved or loaded;
// failures are shown in the menu's message dialog.
//
// Usage: the event dispatch and the joystick quick menu call these inside a
// TrsGuiSession.
#pragma once

void trs_gui_save_single_state(void);
void trs_gui_load_single_state(void);
// save non-zero saves the quick snapshot, zero loads it.
void trs_gui_save_or_load_single_state(int save);
