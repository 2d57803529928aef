// Joystick mapping and the virtual keyboard. A pad has few buttons and no
// keyboard: each of 20 host buttons can press a key of the emulated
// keyboard or call an emulator function (jbutton_map, input/trs_joystick),
// the bindings can be tested live and saved into the configuration file,
// and an on-screen keyboard (a 5 x 13 grid with a shift layer and four
// command keys that type DIR, BASIC, RUN and SYSTEM) types any key.
//
// Usage: the joystick settings menu opens the mapping menu; the event
// dispatch opens the virtual keyboard and the joystick quick menu (F12, the
// mapped buttons) inside a TrsGuiSession.
#pragma once

#include "input/trs_joystick.h"

enum {
    VK_ROWS = 5,
    VK_COLUMNS = 13,
    VK_CELLS = VK_ROWS * VK_COLUMNS,
    VK_SHIFT_CELL = 3 * VK_COLUMNS,  // SHF
    VK_NOTHING = -1,                 // a shift-layer cell that types nothing (and SHF)
    VK_EMPTY = -100,                 // the unused cells of the last row
    FUNCTION_COUNT = 8,
};

// The cell the virtual keyboard opens on: the one chosen last (row * 13 +
// column, initially 0); it lasts for the run.
extern int virtual_keyboard_cell;
// Buttons held during the live test, for its display only.
extern int jbutton_active[JOY_BUTTON_MAP_SIZE];
// The functions a button can call: the popup's 16-character choices, their
// codes (FUNCTION_GUI ... FUNCTION_JOY_GUI) and the names the map shows.
extern const char* const function_choices[FUNCTION_COUNT];
extern const int function_codes[FUNCTION_COUNT];
extern const char* const function_names[FUNCTION_COUNT];
// The virtual keyboard's layers: 3-character cell names and the host key
// symbol each cell types (VK_NOTHING, VK_EMPTY, or -10 to -40 for the
// command keys DIR, BAS, RUN and SYS).
extern const char* const key_names[VK_CELLS];
extern const int key_syms[VK_CELLS];
extern const char* const key_names_shifted[VK_CELLS];
extern const int key_syms_shifted[VK_CELLS];

void trs_gui_joystick_map_joystick(void);
int trs_gui_joystick_get_button(void);
void trs_gui_joystick_map_button_to_key(void);
void trs_gui_joystick_map_button_to_function(void);
void trs_gui_joystick_unmap_button(void);
void trs_gui_joystick_unmap_all_buttons(void);
void trs_gui_joystick_check_mapping(void);
void trs_gui_joystick_save_mapping(void);
void trs_gui_joystick_display_map(int show_active);
// What the map shows for a button's binding.
const char* trs_gui_joystick_binding_name(int code);

// The key chosen (a host key symbol or a command key's code), or -1.
// Opens on the cell chosen last time.
int trs_gui_virtual_keyboard(void);
void trs_gui_get_virtual_key(void);
void sendkey(int key);
// 1 DIR, 2 BASIC, 3 RUN (without Return), 4 SYSTEM.
void sendcommand(int command);
void trs_gui_joy_gui(void);
