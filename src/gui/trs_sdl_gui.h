// The main menu and the settings menus: model, configuration and state
// files, printer, default directories, ROM files, display, joystick,
// miscellaneous settings, and the help page and About box.
//
// Pending settings: entering the main menu copies the model, the three
// fonts, the four colours, the drive indicators, the two resize settings,
// the border width, the keypad joystick and the joystick number into
// trs_gui_pending. The model, display and joystick menus change only that
// copy; leaving the main menu (or writing a configuration file) applies it:
// a changed model rebuilds the machine with a power-on reset, a changed
// font, colour, indicator, resize or border setting re-creates the window
// without a reset. The joystick number is applied only by writing a
// configuration file. Every other menu changes the live settings at once.
// Loading a snapshot or reading a configuration file leaves the menus at
// once, and what was pending is dropped.
//
// Usage: the hot keys and the joystick quick menu open trs_gui() and the
// file operations below inside a TrsGuiSession.
#pragma once

struct TrsGuiPending {
    int model;
    int charset1;
    int charset3;
    int charset4;
    int foreground;
    int background;
    int gui_foreground;
    int gui_background;
    int show_led;
    int resize3;
    int resize4;
    int border_width;
    int keypad_joystick;
    int joystick_num;
};
// The pending copy while the main menu is open.
extern TrsGuiPending trs_gui_pending;

void trs_gui(void);
void trs_gui_write_config(void);
// 0 when a configuration file was read, -1 when cancelled or refused.
int trs_gui_read_config(void);
void trs_gui_save_state(void);
// 0 when a snapshot was loaded, -1 otherwise.
int trs_gui_load_state(void);
// Takes the live settings into trs_gui_pending, and applies it.
void trs_gui_take_pending(void);
void trs_gui_apply_pending(void);
