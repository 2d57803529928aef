// Host event dispatch: SDL events pushed into the queue and drained through
// trs_get_event into the keyboard matrix, the joystick and the hot keys.
#include <gtest/gtest.h>

#include <ostream>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/error.h"
#include "core/trs.h"
#include "core/z80.h"
#include "debugger/debug.h"
#include "file_helpers.h"
#include "gui/gui_script.h"
#include "gui/trs_sdl_events.h"
#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "video/trs_caption.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

namespace {

// Checks how host events become machine input. Most tests queue SDL events, let trs_get_event
// drain them and then compare the codes left in the key queue, the joystick bits or a flag with
// what is expected. The codes, last_key, joystate and the mode flags are globals that outlive a
// test, so the fixture puts them back to a known state before each one. Order matters: a test
// pushes first, polls next and takes the queue last, because taking it also empties it. Tests of
// menus feed the menu through the script of gui instead of the SDL queue.
struct EventTest : ::testing::Test {
    // Menus that a hot key opens read no keys and close at once.
    gui_test::ScriptedGui gui;
    // Declared after gui, so it is destroyed first, while the scripted event sources are still
    // installed.
    WindowRelease window;

    void SetUp() override
    {
        // A failed ASSERT inside a helper returns from that helper alone; this wrapper makes it
        // end SetUp too.
        ASSERT_NO_FATAL_FAILURE(open_plain_window(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK));
        trs_model = MODEL_III;
        // Without this, the forced shift state left by an earlier key would change the codes
        // queued for the first key of the next test.
        trs_xlate_keysym(KEY_RELEASE);  // back to neutral shift
        // Comes after the KEY_RELEASE translation, so that nothing that call may queue is counted
        // in the test.
        clear_key_queue();
        for (int& row : keystate) {
            row = 0;
        }
        // Indexed by scan code. A value left from an earlier test would be taken for a key still
        // down, and the next press on that scan code would queue a release first.
        for (uint32_t& key : last_key) {
            key = 0;
        }
        joystate = 0;
        fakeshift = 0;
        trs_paused = 0;
        // The F9 test and the wrapping of the scale keys depend on starting in a window.
        fullscreen = 0;
        copyStatus = COPY_IDLE;
    }

    static void push_key(Uint8 type, SDLKey sym, Uint16 unicode, Uint8 scancode, int mod = KMOD_NONE)
    {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        event.key.keysym.unicode = unicode;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = static_cast<SDLMod>(mod);
        // SDL_PushEvent returns 0 on success. A failure here is reported but ends just this
        // helper, not the test that called it.
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }

    static void press(SDLKey sym, Uint16 unicode, Uint8 scancode, int mod = KMOD_NONE)
    {
        push_key(SDL_KEYDOWN, sym, unicode, scancode, mod);
    }

    // The character is 0 on a release, so the code to let go has to come from what the press
    // recorded in last_key under the same scan code. Press and release must therefore use equal
    // scan codes.
    static void release(SDLKey sym, Uint8 scancode, int mod = KMOD_NONE)
    {
        push_key(SDL_KEYUP, sym, 0, scancode, mod);
    }

    static void push_axis(Uint8 axis, Sint16 value)
    {
        SDL_Event event{};
        event.type = SDL_JOYAXISMOTION;
        event.jaxis.axis = axis;
        event.jaxis.value = value;
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }

    static void push_hat(Uint8 value)
    {
        SDL_Event event{};
        event.type = SDL_JOYHATMOTION;
        event.jhat.value = value;
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }

    // The state field is derived from the type by button_event, so the two cannot disagree.
    static void push_button(Uint8 type, Uint8 which, Uint8 button)
    {
        SDL_Event event = gui_test::button_event(type, which, button);
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }

    // The events queued for the matrix, oldest first; empties the queue.
    static std::vector<int> take_queue()
    {
        std::vector<int> events;
        for (int i = 0; i < key_queue_entries; i++) {
            // The queue is a ring: entries run from the head and wrap at KEY_QUEUE_SIZE, so the
            // oldest is at i = 0 wherever the head stands.
            events.push_back(key_queue[(key_queue_head + i) % KEY_QUEUE_SIZE]);
        }
        clear_key_queue();
        return events;
    }
};

using Events = std::vector<int>;
// Added to a matrix code it marks the release of that key: 0x01 is A going down, 0x01 + R is A
// coming up.
constexpr int R = KEY_RELEASE;

// The lower-case letter is framed by shift codes: SHIFT_FORCE_NONE before the key goes down and
// SHIFT_NEUTRAL after it comes up. last_key holds the character while the key is down and goes
// back to 0.
TEST_F(EventTest, KeyPressAndReleaseReachTheMatrixQueue)
{
    press(SDLK_a, 'a', 30);
    trs_get_event(0);
    EXPECT_EQ(last_key[30], static_cast<uint32_t>('a'));
    release(SDLK_a, 30);
    trs_get_event(0);
    EXPECT_EQ(last_key[30], 0u);
    EXPECT_EQ(take_queue(), (Events{SHIFT_FORCE_NONE, 0x01, 0x01 + R, SHIFT_NEUTRAL}));
}

// An argument of 1 takes one event and leaves c in the SDL queue; 0 drains the rest. The second
// key queues 0x03 alone, since b has already forced the shift off.
TEST_F(EventTest, WaitingPollHandlesExactlyOneEvent)
{
    press(SDLK_b, 'b', 48);
    press(SDLK_c, 'c', 46);
    trs_get_event(1);
    EXPECT_EQ(take_queue(), (Events{SHIFT_FORCE_NONE, 0x02}));
    trs_get_event(0);
    EXPECT_EQ(take_queue(), (Events{0x03}));
}

// The press of x with Alt queues nothing for the matrix. Its release then arrives without the Alt
// modifier and with no recorded value to let go, and the result is a single ALL_KEYS_UP.
TEST_F(EventTest, AltReleasedBeforeTheKeyReleasesEveryKey)
{
    press(SDLK_x, 'x', 45, KMOD_LALT);
    release(SDLK_LALT, 56, KMOD_LALT);
    release(SDLK_x, 45);
    trs_get_event(0);
    EXPECT_EQ(take_queue(), (Events{ALL_KEYS_UP}));
}

// Both characters sit on matrix key 0x01 and differ in the shift alone. The second press must
// first undo the recorded 'a' (0x01 + R, SHIFT_NEUTRAL) before it queues SHIFT_FORCE and 0x01 for
// 'A'.
TEST_F(EventTest, AutoRepeatOnOneScanCodeReleasesTheRecordedValueFirst)
{
    press(SDLK_a, 'a', 30);
    press(SDLK_a, 'A', 30, KMOD_LSHIFT);
    trs_get_event(0);
    EXPECT_EQ(last_key[30], static_cast<uint32_t>('A'));
    EXPECT_EQ(take_queue(),
              (Events{SHIFT_FORCE_NONE, 0x01, 0x01 + R, SHIFT_NEUTRAL, SHIFT_FORCE, 0x01}));
}

struct PressCase {
    SDLKey sym;
    Uint16 unicode;
    int mod;
    int model;
    Events expected;
};

// Google Test finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of PressCase. Without it a failing case would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const PressCase& c)
{
    return os << "key " << c.sym << " character " << c.unicode << " mod " << c.mod << " model " << c.model;
}

// EventTest is a plain fixture, so the parameter access has to be mixed in here.
class KeyPress : public EventTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(KeyPress, TranslatesToTheseMatrixEvents)
{
    const PressCase& c = GetParam();
    trs_model = c.model;
    press(c.sym, c.unicode, 10, c.mod);
    trs_get_event(0);
    EXPECT_EQ(take_queue(), c.expected);
}

// The character decides the shift, not the modifier: 'A' with Caps and Shift together is sent
// unshifted, 'A' with Caps alone is sent shifted. An empty list means the key stayed with the
// host, as with left Alt or Ctrl and A, while the right Alt does reach the matrix as 0x64.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPress,
    ::testing::Values(
        PressCase{SDLK_a, 'A', KMOD_CAPS | KMOD_LSHIFT, MODEL_III, {SHIFT_FORCE_NONE, 0x01}},
        PressCase{SDLK_a, 'A', KMOD_CAPS, MODEL_III, {SHIFT_FORCE, 0x01}},
        PressCase{SDLK_UP, 0, KMOD_NONE, MODEL_4, {0x63}},
        PressCase{SDLK_RETURN, 13, KMOD_NONE, MODEL_4, {0x60}},
        PressCase{SDLK_1, '!', KMOD_LSHIFT, MODEL_4, {SHIFT_FORCE, 0x41}},
        PressCase{SDLK_RSHIFT, 0, KMOD_RSHIFT, MODEL_I, {0x70}},
        PressCase{SDLK_RSHIFT, 0, KMOD_RSHIFT, MODEL_III, {0x71}},
        PressCase{SDLK_RALT, 0, KMOD_RALT, MODEL_III, {SHIFT_FORCE_HELD, 0x64}},
        PressCase{SDLK_a, 'a', KMOD_LALT, MODEL_III, {}},
        PressCase{SDLK_a, 1, KMOD_LCTRL, MODEL_III, {}},
        // A menu lets go of every key when it closes: their releases went to it.
        PressCase{SDLK_F7, 0, KMOD_NONE, MODEL_III, {ALL_KEYS_UP}},
        PressCase{SDLK_F12, 0, KMOD_LSHIFT, MODEL_III, {ALL_KEYS_UP}}));

struct HeldKeyCase {
    const char* name;
    SDLKey sym;
    Uint8 scancode;
    int model;
    bool let_go_in_menu;  // else after the menu has closed
};

// A key of the shift row (SHIFT, CTRL) held as a menu opens, Shift-Alt-D
// for one, comes up in the matrix once the menu has closed, whether its
// release went to the menu or comes after: the machine went on seeing it
// held, typing capitals and shifted keys, until the key was pressed again.
TEST_F(EventTest, AShiftRowKeyHeldAsAMenuOpensIsLetGoOnceItCloses)
{
    const HeldKeyCase cases[] = {
        {"shift released in the menu", SDLK_LSHIFT, 42, MODEL_III, true},
        {"shift released after it", SDLK_LSHIFT, 42, MODEL_III, false},
        {"ctrl released in the menu", SDLK_LCTRL, 29, MODEL_4, true},
    };
    for (const HeldKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        trs_model = c.model;
        const int mod = c.sym == SDLK_LSHIFT ? KMOD_LSHIFT : KMOD_LCTRL;
        press(c.sym, 0, c.scancode, mod);
        trs_get_event(0);
        // No machine runs here, so the test applies the queued codes to keystate itself.
        for (int event : take_queue()) {
            change_keystate(event);
        }
        // Row 7 holds the shift keys. Without this check the final comparison with 0 would also
        // pass if the press had never arrived.
        ASSERT_NE(keystate[7], 0) << "held in the matrix";
        if (c.let_go_in_menu) {
            SDL_Event up{};
            up.type = SDL_KEYUP;
            up.key.keysym.sym = c.sym;
            up.key.keysym.scancode = c.scancode;
            // The open menu reads the script and not the SDL queue, so a release meant for the
            // menu has to go there.
            gui_test::push(up);
        }
        // Alt with D opens a menu, which runs inside the next trs_get_event and unwinds on Escape
        // once the script is used up.
        press(SDLK_d, 'D', 32, KMOD_LALT | mod);
        trs_get_event(0);
        EXPECT_TRUE(gui_test::script.empty()) << "the menu had the release";
        if (!c.let_go_in_menu) {
            release(c.sym, c.scancode);
            trs_get_event(0);
        }
        for (int event : take_queue()) {
            change_keystate(event);
        }
        EXPECT_EQ(keystate[7], 0);
        // A failed case must not leave a key held for the next one.
        keystate[7] = 0;
    }
}

// Shift-Alt-1 takes the disk out of drive 1; the shift, pressed first and
// let go while Alt is still down, comes up in the matrix (its release was
// dropped with the hot key's, and the machine saw SHIFT held).
TEST_F(EventTest, AKeyPressedBeforeAltComesUpWhileAltIsHeld)
{
    press(SDLK_LSHIFT, 0, 42, KMOD_LSHIFT);
    press(SDLK_1, '!', 2, KMOD_LSHIFT | KMOD_LALT);
    release(SDLK_LSHIFT, 42, KMOD_LALT);
    release(SDLK_1, 2, KMOD_LALT);
    release(SDLK_LALT, 56, KMOD_LALT);
    trs_get_event(0);
    // The 1 was pressed and released under Alt and leaves no code; what remains is the shift going
    // down and coming up.
    EXPECT_EQ(take_queue(), (Events{0x70, 0x70 + R}));
    EXPECT_EQ(last_key[42], 0u);
}

class TurboKey : public EventTest, public ::testing::WithParamInterface<int> {};

TEST_P(TurboKey, F11TogglesTurboWhateverTheModifiers)
{
    // The toggle is tested from off, so the first press must give 1 and the second 0.
    timer_overclock = 0;
    press(SDLK_F11, 0, 87, GetParam());
    trs_get_event(0);
    EXPECT_EQ(trs_timer_is_turbo(), 1);
    press(SDLK_F11, 0, 87, GetParam());
    trs_get_event(0);
    EXPECT_EQ(trs_timer_is_turbo(), 0);
    EXPECT_TRUE(take_queue().empty());
}

INSTANTIATE_TEST_SUITE_P(Modifiers, TurboKey,
                         ::testing::Values(KMOD_NONE, KMOD_LSHIFT, KMOD_LALT, KMOD_LCTRL, KMOD_RALT | KMOD_CAPS));

// The host shift reaches the Model I through the queue, in order with the
// keys typed before it; only its release ends a virtual keyboard shift.
TEST_F(EventTest, ModelOneLeftShiftTravelsThroughTheQueue)
{
    trs_model = MODEL_I;
    press(SDLK_a, 'a', 30);
    press(SDLK_LSHIFT, 0, 42, KMOD_LSHIFT);
    trs_get_event(0);
    EXPECT_EQ(fakeshift, 0);
    // SHIFT_NEUTRAL ends the state forced for the letter a before the shift key itself, 0x70, goes
    // down.
    EXPECT_EQ(take_queue(), (Events{SHIFT_FORCE_NONE, 0x01, SHIFT_NEUTRAL, 0x70}));
    fakeshift = 1;
    release(SDLK_LSHIFT, 42);
    trs_get_event(0);
    EXPECT_EQ(fakeshift, 0);
    EXPECT_EQ(take_queue(), (Events{0x70 + R}));
}

// The release has to carry 0x70 as well; letting go of another code would leave the machine's
// shift held.
TEST_F(EventTest, ModelOneRightShiftActsAsLeftShift)
{
    trs_model = MODEL_I;
    press(SDLK_RSHIFT, 0, 54, KMOD_RSHIFT);
    trs_get_event(0);
    EXPECT_EQ(take_queue(), (Events{0x70}));
    release(SDLK_RSHIFT, 54);
    trs_get_event(0);
    EXPECT_EQ(fakeshift, 0);
    EXPECT_EQ(take_queue(), (Events{0x70 + R}));
}

// 1 and 3 are the ASCII control characters of Ctrl-A and Ctrl-C. Ctrl-A moves a shown selection to
// COPY_CLEAR, while Ctrl-C leaves it at COPY_SHOWN. Neither reaches the matrix.
TEST_F(EventTest, CtrlASelectsAllAndAnyOtherKeyClearsAFinishedSelection)
{
    requestSelectAll = 0;
    copyStatus = COPY_SHOWN;
    press(SDLK_a, 1, 30, KMOD_LCTRL);
    trs_get_event(0);
    EXPECT_EQ(requestSelectAll, 1);
    EXPECT_EQ(copyStatus, COPY_CLEAR);
    copyStatus = COPY_SHOWN;
    press(SDLK_c, 3, 46, KMOD_LCTRL);
    trs_get_event(0);
    EXPECT_EQ(copyStatus, COPY_SHOWN);
    EXPECT_TRUE(take_queue().empty());
}

// Each press toggles, though no release comes between the two.
TEST_F(EventTest, AltPTogglesThePause)
{
    trs_paused = 0;
    press(SDLK_p, 'p', 25, KMOD_LALT);
    trs_get_event(0);
    EXPECT_EQ(trs_paused, 1);
    press(SDLK_p, 'p', 25, KMOD_LALT);
    trs_get_event(0);
    EXPECT_EQ(trs_paused, 0);
    EXPECT_TRUE(take_queue().empty());
}

struct ScaleCase {
    SDLKey sym;
    int from;
    int to;
};

std::ostream& operator<<(std::ostream& os, const ScaleCase& c)
{
    return os << "key " << int(c.sym) << " at scale " << c.from;
}

class ScaleHotKey : public EventTest, public ::testing::WithParamInterface<ScaleCase> {};

// In a window the scale runs from 1 to 4: minus from 1 wraps to 4, equals from 4 wraps to 1. The
// vertical scale has to stay twice the horizontal one.
TEST_P(ScaleHotKey, StepsAndWraps)
{
    scale_x = GetParam().from;
    scale_y = 2 * scale_x;
    press(GetParam().sym, GetParam().sym, 12, KMOD_LALT);
    trs_get_event(0);
    EXPECT_EQ(scale_x, GetParam().to);
    EXPECT_EQ(scale_y, 2 * GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(Keys, ScaleHotKey,
                         ::testing::Values(ScaleCase{SDLK_MINUS, 1, 4}, ScaleCase{SDLK_MINUS, 3, 2},
                                           ScaleCase{SDLK_EQUALS, 4, 1}, ScaleCase{SDLK_EQUALS, 2, 3}));

// No display size is set here, and without one full screen takes scale 1, so 3 by 6 becomes 1 by
// 2. The second flip must bring back the saved window scale, not a default.
TEST_F(EventTest, FullScreenRemembersTheWindowScale)
{
    fullscreen = 0;
    scale_x = 3;
    scale_y = 6;
    trs_flip_fullscreen();
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(scale_x, 1);
    EXPECT_EQ(scale_y, 2);
    EXPECT_EQ(copyStatus, COPY_IDLE);
    trs_flip_fullscreen();
    EXPECT_EQ(fullscreen, 0);
    EXPECT_EQ(scale_x, 3);
    EXPECT_EQ(scale_y, 6);
}

TEST_F(EventTest, F9EntersTheDebuggerOnlyInAWindow)
{
    // Gives the debugger a command to read, so that entering it does not wait on a terminal. The
    // rewind is needed because writing leaves the file position at the end.
    FILE* commands = tmpfile();
    fputs("cont\n", commands);
    rewind(commands);
    debug_set_streams(commands, nullptr);
    trs_continuous = 1;
    fullscreen = 1;
    press(SDLK_F9, 0, 67);
    trs_get_event(0);
    EXPECT_EQ(trs_continuous, 1);
    fullscreen = 0;
    press(SDLK_F9, 0, 67);
    trs_get_event(0);
    EXPECT_EQ(trs_continuous, 0);
    // The debugger must drop the stream before it is closed, or it would keep a dangling FILE
    // pointer.
    debug_set_streams(nullptr, nullptr);
    fclose(commands);
}

// Started from a desktop menu, with nothing on standard input, F9 has no
// debugger to open: the window's caption says so and the machine runs on.
TEST_F(EventTest, F9WithoutATerminalSaysSoAndRunsOn)
{
    // Reads from here end at once, and it is not a terminal.
    FILE* nothing = fopen("/dev/null", "r");
    debug_set_streams(nothing, nullptr);
    trs_set_error_sink(trs_caption_message);
    trs_continuous = 1;
    testing::internal::CaptureStdout();
    press(SDLK_F9, 0, 67);
    trs_get_event(0);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(trs_continuous, 1);
    EXPECT_NE(said.find("the debugger needs a terminal"), std::string::npos) << said;
    char* caption = nullptr;
    SDL_WM_GetCaption(&caption, nullptr);
    // SDL may hand back a null caption, and building a std::string from null is undefined.
    EXPECT_NE(std::string(caption ? caption : "").find("the debugger needs a terminal"), std::string::npos);
    // The sink and the caption are global, so they are reset for the tests that follow.
    trs_set_error_sink(nullptr);
    trs_caption_clear();
    debug_set_streams(nullptr, nullptr);
    fclose(nothing);
}

TEST_F(EventTest, QuitRequestEndsTheProgram)
{
    // The statement runs in a child process, so the exit does not end the test program. Pushing
    // the event inside it also keeps SDL_QUIT out of the parent's queue, where a later poll would
    // act on it.
    EXPECT_EXIT(
        {
            SDL_Event event{};
            event.type = SDL_QUIT;
            SDL_PushEvent(&event);
            trs_get_event(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// 25000 presses right (0x66); 15000 and even -15000 keep it held without pressing left, and 2000
// lets go. -25000 presses left (0x65), -2499 is close enough to the centre to release it, and
// -2500 after that does nothing more.
TEST_F(EventTest, AxisArrowsHaveHysteresis)
{
    jaxis_mapped = 1;
    const Sint16 values[] = {25000, 15000, -15000, 2000, -25000, -2499, -2500};
    const Events queued[] = {{0x66}, {}, {}, {0x66 + R}, {0x65}, {0x65 + R}, {}};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; i++) {
        push_axis(0, values[i]);
        trs_get_event(0);
        EXPECT_EQ(take_queue(), queued[i]) << "step " << i << " value " << values[i];
    }
    EXPECT_EQ(joystate, 0);
}

// The stick jumps from one end to the other with no event near the centre, so the second event
// must release up (0x63) before it presses down (0x64).
TEST_F(EventTest, VerticalAxisPressesUpAndDown)
{
    jaxis_mapped = 1;
    push_axis(1, -30000);
    push_axis(1, 30000);
    trs_get_event(0);
    EXPECT_EQ(take_queue(), (Events{0x63, 0x63 + R, 0x64}));
}

// Each axis sets its own direction bits, so left and down add up. Axis 2 is neither horizontal nor
// vertical and changes nothing, in the joystick or in the queue.
TEST_F(EventTest, UnmappedAxesDriveTheJoystick)
{
    jaxis_mapped = 0;
    push_axis(0, -30000);
    push_axis(1, 30000);
    trs_get_event(0);
    EXPECT_EQ(joystate, JOY_LEFT | JOY_DOWN);
    jaxis_mapped = 1;
    push_axis(2, 30000);
    trs_get_event(0);
    EXPECT_EQ(joystate, JOY_LEFT | JOY_DOWN);
    EXPECT_TRUE(take_queue().empty());
}

// Releasing everything first saves tracking which arrow the hat held. A diagonal such as
// SDL_HAT_LEFTUP names no single arrow, so it ends with the release, just like the centre.
TEST_F(EventTest, MappedHatReleasesAllThenPressesOneArrow)
{
    jaxis_mapped = 1;
    const Uint8 hats[] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_LEFTUP, SDL_HAT_CENTERED};
    const Events expected[] = {{ALL_KEYS_UP, 0x63}, {ALL_KEYS_UP, 0x66}, {ALL_KEYS_UP, 0x64},
                               {ALL_KEYS_UP, 0x65}, {ALL_KEYS_UP},       {ALL_KEYS_UP}};
    // sizeof counts the entries here because a Uint8 is one byte.
    for (size_t i = 0; i < sizeof hats; i++) {
        push_hat(hats[i]);
        trs_get_event(0);
        EXPECT_EQ(take_queue(), expected[i]) << "hat " << int(hats[i]);
    }
}

TEST_F(EventTest, UnmappedHatDrivesTheJoystick)
{
    jaxis_mapped = 0;
    // The hat replaces the direction bits and keeps the fire bit: right gives way to up and left,
    // and JOY_FIRE survives.
    joystate = JOY_RIGHT | JOY_FIRE;
    push_hat(SDL_HAT_LEFTUP);
    trs_get_event(0);
    EXPECT_EQ(joystate, JOY_UP | JOY_LEFT | JOY_FIRE);
}

// A map entry is a key symbol, -1 for fire, or a FUNCTION_ code. A key or fire follows the button
// down and up, while a function acts on the press alone: after down and up the pause is still on.
// Button 25, which gets no entry here, acts as fire.
TEST_F(EventTest, ButtonsPressMappedKeysFireOrFunctions)
{
    jbutton_map[0] = SDLK_SPACE;
    jbutton_map[1] = -1;
    jbutton_map[2] = FUNCTION_PAUSE;
    trs_paused = 0;
    push_button(SDL_JOYBUTTONDOWN, 1, 0);
    push_button(SDL_JOYBUTTONUP, 1, 0);
    trs_get_event(0);
    EXPECT_EQ(take_queue(), (Events{0x67, 0x67 + R}));
    push_button(SDL_JOYBUTTONDOWN, 1, 1);
    trs_get_event(0);
    EXPECT_EQ(joystate, JOY_FIRE);
    push_button(SDL_JOYBUTTONUP, 1, 1);
    trs_get_event(0);
    EXPECT_EQ(joystate, 0);
    push_button(SDL_JOYBUTTONDOWN, 1, 2);
    push_button(SDL_JOYBUTTONUP, 1, 2);
    trs_get_event(0);
    EXPECT_EQ(trs_paused, 1);
    call_function(FUNCTION_PAUSE);
    EXPECT_EQ(trs_paused, 0);
    push_button(SDL_JOYBUTTONDOWN, 1, 25);
    trs_get_event(0);
    EXPECT_EQ(joystate, JOY_FIRE);
    push_button(SDL_JOYBUTTONUP, 1, 25);
    trs_get_event(0);
    EXPECT_EQ(joystate, 0);
    EXPECT_TRUE(take_queue().empty());
}

// An entry of 0 must not be translated like a key: an ALL_KEYS_UP in the queue would let go of
// keys the user is holding on the keyboard.
TEST_F(EventTest, ButtonMappedToNoKeyLeavesHeldKeysAlone)
{
    jbutton_map[3] = 0;
    push_button(SDL_JOYBUTTONDOWN, 0, 3);
    push_button(SDL_JOYBUTTONUP, 0, 3);
    trs_get_event(0);
    EXPECT_TRUE(take_queue().empty());
}

TEST_F(EventTest, AltShiftDigitRemovesTheDiskFromThatDrive)
{
    const TempDir dir{"events"};
    // A blank image of 35 * 10 * 256 = 89600 bytes.
    std::string name = dir.write("disk.dsk", std::string(35 * 10 * 256, '\0'));
    trs_disk_insert(3, name.data());
    trs_disk_insert(4, name.data());
    ASSERT_STREQ(trs_disk_getfilename(3), name.c_str());
    // With Shift the character is '#', so the drive number has to come from the key symbol. Drive
    // 4 holds the same image to show that the other drive is left alone.
    press(SDLK_3, '#', 4, KMOD_LALT | KMOD_LSHIFT);
    trs_get_event(0);
    EXPECT_STREQ(trs_disk_getfilename(3), "");
    EXPECT_STRNE(trs_disk_getfilename(4), "");
    EXPECT_TRUE(take_queue().empty());
    trs_disk_remove(4);
}

// The order shows that the mapped key goes first: Enter (0x60) is queued before the menu opens,
// and the closing menu adds ALL_KEYS_UP.
TEST_F(EventTest, JoystickZeroButtonSixStillPerformsItsMappedAction)
{
    jbutton_map[6] = SDLK_RETURN;
    push_button(SDL_JOYBUTTONDOWN, 0, 6);
    trs_get_event(0);
    // The joystick menu it opens lets go of the key when it closes.
    EXPECT_EQ(take_queue(), (Events{0x60, ALL_KEYS_UP}));
}

TEST_F(EventTest, ExitFunctionEndsTheProgram)
{
    EXPECT_EXIT(call_function(FUNCTION_EXIT), ::testing::ExitedWithCode(0), "");
}

// The text area is what the margins leave: 400 - 2 * 10 = 380 wide and 300 - 2 * 20 = 260 high.
// The window's centre, 200 by 150, scales to 190 * 640 / 380 = 320 and 130 * 240 / 260 = 120, the
// centre of the mouse range.
TEST_F(EventTest, MouseOutsideTheWindowReportsTheLastPositionInside)
{
    OrigWidth = 400;
    OrigHeight = 300;
    left_margin = 10;
    top_margin = 20;
    mouse_x_size = 640;
    mouse_y_size = 240;
    SDL_WarpMouse(200, 150);
    int x = 0;
    int y = 0;
    unsigned int buttons = 0;
    trs_get_mouse_pos(&x, &y, &buttons);
    EXPECT_EQ(x, (200 - 10) * 640 / 380);
    EXPECT_EQ(y, (150 - 20) * 240 / 260);
    EXPECT_EQ(buttons, 7u);
    SDL_WarpMouse(5, 299);  // inside the window, outside the text area: clamped
    // x = 5 is left of the margin and clamps to 10, giving 0. y = 299 clamps to 279, the last line
    // of the text area, and 259 * 240 / 260 gives 239, the top of the range.
    trs_get_mouse_pos(&x, &y, &buttons);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, (279 - 20) * 240 / 260);
    // Outside the 400 by 300 window, so the previous answer is repeated.
    SDL_WarpMouse(500, 400);
    trs_get_mouse_pos(&x, &y, &buttons);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, (279 - 20) * 240 / 260);
}

// A range that was set reads back unchanged in either style. The style flag is 0 after 799 by 599
// and 1 after 320 by 200.
TEST_F(EventTest, MouseMaximumAndOldStyle)
{
    int x = 0;
    int y = 0;
    unsigned int sens = 0;
    trs_get_mouse_max(&x, &y, &sens);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 239);
    EXPECT_EQ(sens, 3u);
    trs_set_mouse_max(799, 599, 2);
    trs_get_mouse_max(&x, &y, &sens);
    EXPECT_EQ(x, 799);
    EXPECT_EQ(y, 599);
    EXPECT_EQ(mouse_old_style, 0);
    trs_set_mouse_max(320, 200, 1);
    EXPECT_EQ(mouse_old_style, 1);
    trs_get_mouse_max(&x, &y, &sens);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 200);
    trs_set_mouse_max(101, 51, 1);
    trs_get_mouse_max(&x, &y, &sens);
    EXPECT_EQ(x, 101);
    EXPECT_EQ(trs_get_mouse_type(), 1);
}

TEST_F(EventTest, ZeroMouseRangeDoesNotDivideByZero)
{
    // The flag is global and may still be 1 from an earlier test; the case needs the new style.
    mouse_old_style = 0;
    // In the new style the maximum is one less than the size, as 639 is for 640, so -1 means a
    // size of 0. Scaling a position by it would be an integer division by zero, which would end
    // the test program at trs_set_mouse_pos.
    trs_set_mouse_max(-1, -1, 1);
    mouse_last_x = 5;
    trs_set_mouse_pos(3, 3);
    int x = 0;
    int y = 0;
    unsigned int sens = 0;
    trs_get_mouse_max(&x, &y, &sens);
    EXPECT_EQ(x, -1);
}

}  // namespace
