// The emulated digital joystick (four directions and fire) read at port 0,
// driven by every host joystick's axes, hat and buttons and by the keypad.
//
// Usage: start-up calls trs_open_joystick(); the event poll calls
// trs_joy_axis(), trs_joy_hat() and the button operations; the port map
// returns trs_joystick_in() for reads of port 0.
#pragma once

enum : int {
    JOY_UP = 0x01,
    JOY_DOWN = 0x02,
    JOY_LEFT = 0x04,
    JOY_RIGHT = 0x08,
    JOY_FIRE = 0x10,
};

enum { JOY_BUTTON_MAP_SIZE = 20, DEFAULT_JOYSTICK_NUM = 0, DEFAULT_JAXIS_MAPPED = 1 };

// The directions and fire held, a set of the JOY_* bits (initially 0).
extern int joystate;
// The configured host joystick number (default 0): kept and shown by the
// menus; every host joystick drives the same state.
extern int trs_joystick_num;
// Per host button: >= 0 a host key symbol, -1 fire, -10..-80 a function.
extern int jbutton_map[JOY_BUTTON_MAP_SIZE];
// The map the configuration's reset to defaults restores.
extern const int default_jbutton_map[JOY_BUTTON_MAP_SIZE];
// 1: the first two host axes and the hat press the arrow keys instead of
// moving the joystick (default 1).
extern int jaxis_mapped;

int trs_joystick_in();
void trs_joy_axis(unsigned char axis, short value);
void trs_joy_hat(unsigned char value);
void trs_joy_button_down();
void trs_joy_button_up();
void trs_open_joystick();
