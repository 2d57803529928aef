// Host event dispatch: drains SDL's event queue once per timer tick and hands
// each event to the keyboard matrix, the joystick, a hot key or an emulator
// function; also full-screen switching and the host side of the emulated
// mouse.
//
// Beyond the machine's keys: Print Screen and Alt-G write a screenshot
// (video/trs_screenshot.h), Ctrl-V pastes the host clipboard through the
// paced typist (any key that would reach the machine stops a paste and is
// swallowed; the emulator's own hot keys work on), and while the machine
// runs faster than real time a tapped key reaches it as a press of human
// length in emulated time.
//
// Usage: the CPU loop calls trs_get_event(0) every tick and trs_get_event(1)
// while trs_paused is set; the menus call trs_flip_fullscreen(); the mouse
// trap calls the trs_*_mouse_* operations.
#pragma once

#include <cstdint>

enum { LAST_KEY_SLOTS = 256 };

// Emulator functions a joystick button can be mapped to.
enum : int {
    FUNCTION_GUI = -10,
    FUNCTION_VIRTUAL_KEYBOARD = -20,
    FUNCTION_SAVE_STATE = -30,
    FUNCTION_LOAD_STATE = -40,
    FUNCTION_RESET = -50,
    FUNCTION_EXIT = -60,
    FUNCTION_PAUSE = -70,
    FUNCTION_JOY_GUI = -80,
};

// Per host scan code: the value handed to the keyboard translator when the
// key went down (a Latin-1 character or an SDL key symbol), so that its
// release sends the same value; 0 while the key is up.
extern uint32_t last_key[LAST_KEY_SLOTS];
// 1 while the machine is paused (Alt-P or the Pause function).
extern int trs_paused;
// The emulated mouse's range in its own units, 0 to size - 1 (initially 640
// x 240); the guest sets it through the mouse trap.
extern int mouse_x_size;
extern int mouse_y_size;
// The sensitivity the guest last set, kept and handed back (initially 3).
extern int mouse_sens;
// 1 once the guest has set an even maximum: the sizes are then taken and
// reported as given instead of as maximum + 1. Stays set for the run.
extern int mouse_old_style;
// The last position (in the emulated mouse's units; -1 before the first
// reading) and buttons (bits 2, 1, 0 for left, middle, right, clear while
// pressed) read with the host pointer inside the window.
extern int mouse_last_x;
extern int mouse_last_y;
extern unsigned int mouse_last_buttons;

void trs_get_event(int wait);
// Called at every timer tick, between host polls too: lets go of the keys
// the user tapped while the machine runs faster than real time once they
// have been down a human press of emulated time.
void trs_end_turbo_presses(void);
void call_function(int function);
void trs_flip_fullscreen();
// Start-up with the full-screen setting: fits the scale to the display as
// the switch does (leaving full screen then restores the configured scale).
void trs_fullscreen_at_start();

void trs_get_mouse_pos(int* x, int* y, unsigned int* buttons);
void trs_set_mouse_pos(int x, int y);
void trs_get_mouse_max(int* x, int* y, unsigned int* sens);
void trs_set_mouse_max(int x, int y, unsigned int sens);
int trs_get_mouse_type();
