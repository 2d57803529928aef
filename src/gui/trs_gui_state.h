// Saving and loading the machine from the keyboard and the joystick: Alt-S
// saves to a new numbered snapshot in the state folder and Alt-L loads the
// newest there; the joystick functions "Save State" and "Load State" save
// and load the quick snapshot named after the disk or tape in use. Each
// says on standard output what it saved or loaded; failures are reported
// where they happen.
//
// Usage: the event dispatch calls these; the sound is paused meanwhile.
#pragma once

void trs_gui_save_state_numbered(void);
void trs_gui_load_newest_state(void);
void trs_gui_save_single_state(void);
void trs_gui_load_single_state(void);
// save non-zero saves the quick snapshot, zero loads it.
void trs_gui_save_or_load_single_state(int save);
