// The emulated joystick: axes, hat, fire and the port value.
#include <gtest/gtest.h>

#include <ostream>

#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"

namespace {

// Two axis events sent in a row and the joystate expected after each. The second event starts from
// the state the first one left, so a case can show a direction being cleared or reversed.
struct AxisCase {
    unsigned char axis;
    short first;
    short second;
    int after_first;
    int after_second;
};

std::ostream& operator<<(std::ostream& os, const AxisCase& c)
{
    // The axis is cast to int because a stream prints an unsigned char as a character, not as a
    // number.
    return os << "axis " << int(c.axis) << ": " << c.first << " then " << c.second;
}

class JoystickAxis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(JoystickAxis, EachEventRecomputesTheDirection)
{
    const AxisCase& c = GetParam();
    // joystate is a global that outlives a test, so it is cleared before the first event.
    joystate = 0;
    trs_joy_axis(c.axis, c.first);
    EXPECT_EQ(joystate, c.after_first);
    trs_joy_axis(c.axis, c.second);
    EXPECT_EQ(joystate, c.after_second);
}

// The values pin the threshold: 20000 gives no direction, while 20001 and -20001 do. In the first
// case -30000 sets left and -10000 takes it away again, with no separate centre event. Axis 2
// changes nothing.
INSTANTIATE_TEST_SUITE_P(Axes, JoystickAxis,
                         ::testing::Values(AxisCase{0, -30000, -10000, JOY_LEFT, 0},
                                           AxisCase{0, 30000, -30000, JOY_RIGHT, JOY_LEFT},
                                           AxisCase{1, -20001, 20001, JOY_UP, JOY_DOWN},
                                           AxisCase{1, 25000, 20000, JOY_DOWN, 0},
                                           AxisCase{2, -30000, 30000, 0, 0}));

TEST(Joystick, AxisLeavesTheOtherAxisAndFireAlone)
{
    // Up belongs to the vertical axis and fire to the button, so an event on axis 0 may only add
    // right to them.
    joystate = JOY_UP | JOY_FIRE;
    trs_joy_axis(0, 32767);
    EXPECT_EQ(joystate, JOY_UP | JOY_FIRE | JOY_RIGHT);
}

struct HatCase {
    unsigned char value;
    int bits;
};

std::ostream& operator<<(std::ostream& os, const HatCase& c)
{
    return os << "hat " << int(c.value);
}

class JoystickHat : public ::testing::TestWithParam<HatCase> {};

TEST_P(JoystickHat, SetsTheHatDirectionsAndKeepsFire)
{
    // Right is set beforehand so that a stale direction would show: hat value 0 must leave fire
    // alone.
    joystate = JOY_RIGHT | JOY_FIRE;
    trs_joy_hat(GetParam().value);
    EXPECT_EQ(joystate, GetParam().bits | JOY_FIRE);
}

// The hat value is a sum of 1 up, 2 right, 4 down and 8 left, so 9 is up and left. The value 5
// would be up and down together and yields no direction.
INSTANTIATE_TEST_SUITE_P(Values, JoystickHat,
                         ::testing::Values(HatCase{0, 0}, HatCase{1, JOY_UP}, HatCase{2, JOY_RIGHT},
                                           HatCase{3, JOY_UP | JOY_RIGHT}, HatCase{4, JOY_DOWN},
                                           HatCase{6, JOY_DOWN | JOY_RIGHT}, HatCase{8, JOY_LEFT},
                                           HatCase{9, JOY_UP | JOY_LEFT}, HatCase{12, JOY_DOWN | JOY_LEFT},
                                           HatCase{5, 0}));

// Pressed bits read as 0. Fire is 0x10, so 0xFF becomes 0xEF; hat 9 adds up and left, 0x05, giving
// 0xEA; letting fire go leaves 0xFA.
TEST(Joystick, PortReadsTheComplementOfTheState)
{
    joystate = 0;
    EXPECT_EQ(trs_joystick_in(), 0xFF);
    trs_joy_button_down();
    EXPECT_EQ(trs_joystick_in(), 0xEF);
    trs_joy_hat(9);
    EXPECT_EQ(trs_joystick_in(), 0xEA);
    trs_joy_button_up();
    EXPECT_EQ(trs_joystick_in(), 0xFA);
}

struct KeypadJoystick : ::testing::Test {
    void SetUp() override
    {
        joystate = 0;
        // The release of all keys comes before the queue is cleared, so that an event it queues is
        // dropped too.
        trs_xlate_keysym(KEY_RELEASE);
        clear_key_queue();
        // The flag is set first, then the call rewrites the keypad entries of the shared key table
        // to match it.
        trs_keypad_joystick = 1;
        trs_set_keypad_joystick();
    }
};

TEST_F(KeypadJoystick, ReleaseClearsOnlyItsOwnBits)
{
    trs_xlate_keysym(263);  // keypad 7: up and left
    trs_xlate_keysym(264);  // keypad 8: up
    EXPECT_EQ(joystate, JOY_UP | JOY_LEFT);
    // Up is one shared bit with no count per key: releasing keypad 8 clears it although keypad 7
    // is still down.
    trs_xlate_keysym(264 + KEY_RELEASE);
    EXPECT_EQ(joystate, JOY_LEFT);
    // Joystick keys change joystate directly and put nothing in the matrix queue.
    EXPECT_EQ(key_queue_entries, 0);
}

TEST_F(KeypadJoystick, FireAndDiagonals)
{
    trs_xlate_keysym(256);  // keypad 0
    EXPECT_EQ(joystate, JOY_FIRE);
    trs_xlate_keysym(259);  // keypad 3
    EXPECT_EQ(joystate, JOY_FIRE | JOY_DOWN | JOY_RIGHT);
    trs_xlate_keysym(261);  // keypad 5 maps to nothing
    EXPECT_EQ(joystate, JOY_FIRE | JOY_DOWN | JOY_RIGHT);
    trs_xlate_keysym(256 + KEY_RELEASE);
    EXPECT_EQ(joystate, JOY_DOWN | JOY_RIGHT);
}

TEST_F(KeypadJoystick, DigitsWhenNotAJoystick)
{
    trs_keypad_joystick = 0;
    trs_set_keypad_joystick();
    trs_xlate_keysym(265);  // keypad 9
    EXPECT_EQ(joystate, 0);
    // One entry only: a keypad digit has a neutral shift action, so no shift event goes ahead of
    // it.
    ASSERT_EQ(key_queue_entries, 1);
    // 0x51 is row 5, bit 1, the matrix position of the 9 key.
    EXPECT_EQ(key_queue[key_queue_head], 0x51);
    EXPECT_EQ(ascii_key_table[256].bit_action, 0x40);
    EXPECT_EQ(ascii_key_table[264].bit_action, 0x50);
}

}  // namespace
