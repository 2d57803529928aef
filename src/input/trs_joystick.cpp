// Joystick state and its host sources.
#include "input/trs_joystick.h"

#include <SDL.h>

// Holds the emulated stick as one set of bits that host events update and the port read returns.
// Each of the two axes rewrites its own pair of directions, the hat rewrites all four and the
// buttons change only fire, so where sources overlap the latest event wins.
int joystate;
int trs_joystick_num = DEFAULT_JOYSTICK_NUM;
const int default_jbutton_map[JOY_BUTTON_MAP_SIZE] = {32, 27, 49, 0, 278, 13, 0, 0, 0, 32,
                                                      27, 0,  49, 0, 0,   0,  0, 278, 13, 0};
int jbutton_map[JOY_BUTTON_MAP_SIZE] = {32, 27, 49, 0, 278, 13, 0, 0, 0, 32,
                                        27, 0,  49, 0, 0,   0,  0, 278, 13, 0};
int jaxis_mapped = DEFAULT_JAXIS_MAPPED;

namespace {

// SDL axis readings run from -32768 to 32767, so 15000 still counts as centred while 25000 counts
// as right or down.
constexpr int kAxisThreshold = 20000;

int axis_direction(short value)
{
    if (value < -kAxisThreshold) {
        return -1;
    }
    return value > kAxisThreshold ? 1 : 0;
}

void set_axis_bits(int negative_bit, int positive_bit, int direction)
{
    // Both bits are cleared first, so a swing from left straight to right cannot leave opposite
    // directions held.
    joystate &= ~(negative_bit | positive_bit);
    if (direction < 0) {
        joystate |= negative_bit;
    } else if (direction > 0) {
        joystate |= positive_bit;
    }
}

int hat_bits(unsigned char value)
{
    switch (value) {
    case SDL_HAT_UP: return JOY_UP;
    case SDL_HAT_RIGHT: return JOY_RIGHT;
    case SDL_HAT_RIGHTUP: return JOY_UP | JOY_RIGHT;
    case SDL_HAT_DOWN: return JOY_DOWN;
    case SDL_HAT_RIGHTDOWN: return JOY_DOWN | JOY_RIGHT;
    case SDL_HAT_LEFT: return JOY_LEFT;
    case SDL_HAT_LEFTUP: return JOY_UP | JOY_LEFT;
    case SDL_HAT_LEFTDOWN: return JOY_DOWN | JOY_LEFT;
    default: return 0;
    }
}

}  // namespace

int trs_joystick_in()
{
    // The port is active low: with up and fire held joystate is 0x11 and the guest reads 0xEE.
    return ~joystate & 0xFF;
}

void trs_joy_axis(unsigned char axis, short value)
{
    if (axis == 0) {
        set_axis_bits(JOY_LEFT, JOY_RIGHT, axis_direction(value));
    } else if (axis == 1) {
        set_axis_bits(JOY_UP, JOY_DOWN, axis_direction(value));
    }
}

void trs_joy_hat(unsigned char value)
{
    joystate = (joystate & JOY_FIRE) | hat_bits(value);
}

void trs_joy_button_down()
{
    joystate |= JOY_FIRE;
}

void trs_joy_button_up()
{
    joystate &= ~JOY_FIRE;
}

void trs_open_joystick()
{
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) {
        // The handle is not kept, because opening the device is enough for SDL to deliver its
        // events.
        SDL_JoystickOpen(i);
    }
}
