// Host event dispatch, hot keys, full-screen switching and the host mouse.
#include "gui/trs_sdl_events.h"

#include <SDL.h>

#include <cstdio>

#include "base/z80_state.h"

#include "core/trs.h"
#include "debugger/debug.h"
#include "gui/trs_gui_joystick.h"
#include "gui/trs_gui_media.h"
#include "gui/trs_gui_state.h"
#include "gui/trs_gui_toolkit.h"
#include "gui/trs_sdl_gui.h"
#include "host/trs_uart.h"
#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"
#include "input/trs_typer.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "video/PasteManager.h"
#include "video/trs_caption.h"
#include "video/trs_clipboard.h"
#include "video/trs_grafyx.h"
#include "video/trs_screenshot.h"
#include "video/trs_sdl_interface.h"

// Holds, by host scancode, the value sent at the press, with 0 for none. The release must send the
// same value even if Shift or Caps Lock changed meanwhile, which the release event alone would not
// tell.
uint32_t last_key[LAST_KEY_SLOTS];
int trs_paused;
int mouse_x_size = 640;
int mouse_y_size = 240;
int mouse_sens = 3;
int mouse_old_style;
int mouse_last_x = -1;
int mouse_last_y = -1;
unsigned int mouse_last_buttons;

namespace {

// The gap between the two thresholds is deliberate slack: a stick trembling near one of them does
// not press and release the arrow over and over.
constexpr int kAxisPressThreshold = 20000;
constexpr int kAxisCentreThreshold = 2499;
constexpr int kMappedButtons = JOY_BUTTON_MAP_SIZE;

// Scale in force before entering full-screen mode.
int window_scale_x = 1;
int window_scale_y = 2;

// Joystick axes 0 and 1 driving the arrow keys.
struct AxisArrows {
    // Is -1, 0 or 1; pressed_key has a meaning only while this is not 0.
    int direction;
    int pressed_key;
    int negative_key;
    int positive_key;
};
AxisArrows axis_arrows[2] = {
    {0, 0, SDLK_LEFT, SDLK_RIGHT},
    {0, 0, SDLK_UP, SDLK_DOWN},
};

void draw_indicators_off()
{
    trs_disk_led(-1, 0);
    trs_hard_led(-1, 0);
}

void reinit_screen()
{
    trs_screen_init();
    trs_screen_refresh();
    trs_x_flush();
}

// Keeps the vertical scale at twice the horizontal one.
void set_scale(int x)
{
    scale_x = x;
    scale_y = 2 * x;
}

void step_scale(int delta)
{
    set_scale(trs_screen_step_scale(delta));
    reinit_screen();
}

// The sound stands still with the machine; the notice is drawn over the
// screen, which is redrawn when the pause ends.
void toggle_pause()
{
    trs_paused = !trs_paused;
    trs_pause_audio(trs_paused);
    if (trs_paused) {
        trs_gui_display_pause();
    } else {
        trs_screen_refresh();
        trs_x_flush();
    }
}

// A menu opened from a hot key or a mapped button.
template <typename Menu>
void open_menu(Menu menu, bool pause_sound = true)
{
    TrsGuiSession session(pause_sound);
    menu();
}

void reinit_screen_and_graphics()
{
    trs_screen_init();
    grafyx_redraw();
    trs_screen_refresh();
    trs_x_flush();
}

void press_key(int value)
{
    trs_xlate_keysym(value);
}

void release_key(int value)
{
    trs_xlate_keysym(value + KEY_RELEASE);
}

// Returns true when the key was one of F7-F12 or Print Screen and has been
// acted on.
bool handle_function_key(int sym, int mod)
{
    switch (sym) {
    case SDLK_F7: call_function(FUNCTION_GUI); return true;
    case SDLK_F8: trs_exit(); return true;
    case SDLK_F9:
        if (!fullscreen) {
            trs_debug();
        }
        return true;
    case SDLK_F10:
        if (mod & KMOD_SHIFT) {
            trs_reset(1);
            draw_indicators_off();
        } else {
            trs_reset(0);
        }
        return true;
    case SDLK_F11: trs_screen_caption(trs_timer_switch_turbo()); return true;
    case SDLK_F12: call_function(FUNCTION_JOY_GUI); return true;
    case SDLK_PRINT: trs_screenshot_take(); return true;
    default: return false;
    }
}

// Returns true when the key was Ctrl-A, Ctrl-C or Ctrl-V.
bool handle_clipboard_key(int sym)
{
    switch (sym) {
    case SDLK_c: PasteManagerStartCopy(trs_get_copy_data()); return true;
    case SDLK_v: PasteManagerStartPaste(); return true;
    case SDLK_a: requestSelectAll = 1; return true;
    default: return false;
    }
}

// Left Alt with 0-7 browses for a disk for that drive; with Shift it takes
// the disk out.
bool handle_drive_hot_key(int sym, int mod)
{
    if (sym < SDLK_0 || sym > SDLK_7) {
        return false;
    }
    const int drive = sym - SDLK_0;
    if (mod & KMOD_SHIFT) {
        trs_disk_remove(drive);
    } else {
        open_menu([drive] { trs_gui_browse_floppy(drive); }, false);
    }
    return true;
}

void handle_alt_hot_key(int sym, int mod)
{
    if (handle_drive_hot_key(sym, mod)) {
        return;
    }
    switch (sym) {
    case SDLK_RETURN:
        trs_flip_fullscreen();
        trs_screen_refresh();
        break;
    case SDLK_MINUS: step_scale(-1); break;
    case SDLK_EQUALS: step_scale(1); break;
    case SDLK_p: toggle_pause(); break;
    case SDLK_d:
        open_menu((mod & KMOD_SHIFT) ? trs_gui_hard_management : trs_gui_disk_management);
        break;
    case SDLK_t: open_menu(trs_gui_cassette_management); break;
    case SDLK_s: open_menu(trs_gui_save_state); break;
    // A loaded snapshot brings the window up to the loaded machine itself,
    // keeping its keyboard queue, which a second re-initialisation would empty.
    case SDLK_l: open_menu([] { trs_gui_load_state(); }); break;
    case SDLK_r: open_menu([] {
            if (trs_gui_read_config() == 0) {
                reinit_screen_and_graphics();
            }
        });
        break;
    case SDLK_w: open_menu(trs_gui_write_config); break;
    case SDLK_g: trs_screenshot_take(); break;
    default: break;
    }
}

bool is_shift_key(int sym)
{
    return sym == SDLK_LSHIFT || (trs_model == MODEL_I && sym == SDLK_RSHIFT);
}

// A key press of the user ends a paste; the key itself is swallowed, so
// that it does not land in the middle of a half-pasted line.
bool stops_paste()
{
    if (!trs_typer_active) {
        return false;
    }
    char message[64];
    snprintf(message, sizeof message, "Paste stopped (%zu characters left)", trs_typer_pending());
    trs_typer_stop();
    trs_caption_message(message);
    return true;
}

// Host keys pressed while the machine runs faster than real time, per
// scan code. Such a key reaches the machine as a press of human length in
// emulated time: it is let go after kTurboPressMs of emulated time, however
// long the host holds it, so the guest's auto-repeat does not fire on a
// key the user only tapped. A key the host still holds after kTurboHoldMs
// of host time goes down again and stays down until the host lets go, so
// that holding a key repeats as it does at the real speed.
constexpr int kTurboPressMs = 120;
constexpr Uint32 kTurboHoldMs = 500;

struct TurboPress {
    bool tracked;
    bool let_go;
    tstate_t down_at;
    Uint32 host_down_at;
};
TurboPress turbo_press[LAST_KEY_SLOTS];
int turbo_presses = 0;

// Shifts, Ctrl and the other modifiers of row 7, the right Alt that holds
// a shift, and keypad joystick keys are held as long as the host holds
// them.
bool tapped_in_turbo(int value)
{
    if (value < 0 || value >= KEY_TABLE_SIZE) {
        return false;
    }
    const KeyTable& entry = ascii_key_table[value];
    return entry.bit_action < 0x70 && entry.shift_action != SHIFT_FORCE_HELD;
}

void track_turbo_press(int scancode, int value)
{
    TurboPress& press = turbo_press[scancode];
    if (press.tracked) {
        turbo_presses--;
    }
    press = TurboPress{};
    if (trs_timer_running_fast() && tapped_in_turbo(value)) {
        press = TurboPress{true, false, z80_state.t_count, trs_timer_host_ms()};
        turbo_presses++;
    }
}

void untrack_turbo_press(TurboPress& press)
{
    press.tracked = false;
    turbo_presses--;
}

}  // namespace

void trs_end_turbo_presses(void)
{
    if (turbo_presses == 0) {
        return;
    }
    const tstate_t press_length = static_cast<tstate_t>(kTurboPressMs * 1000.0 * z80_state.clockMHz);
    const Uint32 now = trs_timer_host_ms();
    for (int scancode = 0; scancode < LAST_KEY_SLOTS && turbo_presses > 0; scancode++) {
        TurboPress& press = turbo_press[scancode];
        if (!press.tracked) {
            continue;
        }
        const int value = static_cast<int>(last_key[scancode]);
        if (!press.let_go && z80_state.t_count - press.down_at >= press_length) {
            release_key(value);
            press.let_go = true;
        } else if (press.let_go && now - press.host_down_at >= kTurboHoldMs) {
            press_key(value);
            untrack_turbo_press(press);
        }
    }
}

namespace {

void press_matrix_key(const SDL_keysym& key, int sym, int character)
{
    // A hot key (turbo during a paste, or the Ctrl-V that started it) has
    // been acted on and presses nothing.
    if ((sym != 0 || character != 0) && stops_paste()) {
        return;
    }
    // The shift press travels through the key queue like any other key:
    // raising fakeshift here would show it to the Model I before keys that
    // were typed earlier and are still waiting in the queue.
    if (is_shift_key(sym)) {
        sym = SDLK_LSHIFT;
    }
    if ((key.mod & KMOD_CAPS) && (key.mod & KMOD_SHIFT) && character >= 'A' && character <= 'Z') {
        character += 'a' - 'A';
    }
    uint32_t& recorded = last_key[key.scancode];
    if (recorded != 0) {
        release_key(static_cast<int>(recorded));
    }
    int value = 0;
    if (sym >= 256) {
        value = sym;
    } else if (character >= 0x20 && character <= 0xFF) {
        value = character;
    } else {
        value = sym;
    }
    if (value != 0) {
        recorded = static_cast<uint32_t>(value);
        press_key(value);
        track_turbo_press(key.scancode, value);
    }
}

void key_down(const SDL_keysym& key)
{
    int sym = key.sym;
    int character = key.unicode;
    // C and the Ctrl keys are left out because Ctrl-C needs the selection: clearing it on the way
    // to that combination would leave nothing to copy.
    if (sym != SDLK_c && sym != SDLK_LCTRL && sym != SDLK_RCTRL) {
        if (copyStatus != COPY_IDLE) {
            copyStatus = COPY_CLEAR;
        }
        if (handle_function_key(sym, key.mod)) {
            // Zero for both makes press_matrix_key send nothing, so a key acted on here does not
            // also reach the emulated keyboard.
            sym = 0;
            character = 0;
        }
    }
    if ((key.mod & KMOD_CTRL) && handle_clipboard_key(sym)) {
        sym = 0;
        character = 0;
    }
    if (key.mod & KMOD_LALT) {
        handle_alt_hot_key(sym, key.mod);
    } else {
        press_matrix_key(key, sym, character);
    }
}

void key_up(const SDL_keysym& key)
{
    if (is_shift_key(key.sym)) {
        fakeshift = 0;
    }
    uint32_t& recorded = last_key[key.scancode];
    // A hot key's release, with Alt held, presses nothing back; a key that
    // went down before Alt (the shift of Shift-Alt-0) still comes up.
    if ((key.mod & KMOD_LALT) && recorded == 0) {
        return;
    }
    // A hot key's release would let go of every key, the one the typist
    // holds included.
    if (recorded == 0 && trs_typer_active) {
        return;
    }
    TurboPress& press = turbo_press[key.scancode];
    const bool already_up = press.tracked && press.let_go;
    if (press.tracked) {
        untrack_turbo_press(press);
    }
    if (!already_up) {
        trs_xlate_keysym(static_cast<int>(recorded) + KEY_RELEASE);
    }
    recorded = 0;
}

// Keeps the current direction between the thresholds. A value of 21000 gives 1, falling back to
// 10000 keeps 1, and 2000 gives 0; a jump straight to -21000 gives -1.
int axis_arrow_direction(int value, int current)
{
    if (value < -kAxisPressThreshold) {
        return -1;
    }
    if (value > kAxisPressThreshold) {
        return 1;
    }
    if (value >= -kAxisCentreThreshold && value <= kAxisCentreThreshold) {
        return 0;
    }
    return current;
}

void axis_as_arrows(AxisArrows& axis, int value)
{
    int direction = axis_arrow_direction(value, axis.direction);
    if (direction == axis.direction) {
        return;
    }
    // The old arrow goes up before the new one goes down, so a jump from one side to the other
    // does not leave opposite arrows held together.
    if (axis.direction != 0) {
        release_key(axis.pressed_key);
    }
    axis.direction = direction;
    if (direction != 0) {
        axis.pressed_key = direction < 0 ? axis.negative_key : axis.positive_key;
        press_key(axis.pressed_key);
    }
}

void joystick_axis(const SDL_JoyAxisEvent& event)
{
    // The axis test is also the bound for axis_arrows, which has two elements; further axes go to
    // the emulated joystick even when mapping is on.
    if (jaxis_mapped == 1 && event.axis < 2) {
        axis_as_arrows(axis_arrows[event.axis], event.value);
    } else {
        trs_joy_axis(event.axis, event.value);
    }
}

// Diagonals are combinations of these bits, match no case and give 0, so they press no arrow.
int hat_arrow(int value)
{
    switch (value) {
    case SDL_HAT_UP: return SDLK_UP;
    case SDL_HAT_DOWN: return SDLK_DOWN;
    case SDL_HAT_LEFT: return SDLK_LEFT;
    case SDL_HAT_RIGHT: return SDLK_RIGHT;
    default: return 0;
    }
}

void joystick_hat(const SDL_JoyHatEvent& event)
{
    if (jaxis_mapped != 1) {
        trs_joy_hat(event.value);
        return;
    }
    // The hat keeps no record of the arrow it pressed, so a release without a key symbol, which
    // lets go of all keys, is sent before any new arrow.
    trs_xlate_keysym(KEY_RELEASE);
    int arrow = hat_arrow(event.value);
    if (arrow != 0) {
        press_key(arrow);
    }
}

bool opens_joystick_menu(const SDL_JoyButtonEvent& event)
{
    return (event.which == 0 && event.button == 6) || event.button == 19 || (event.which == 4 && event.button == 7);
}

void joystick_button_down(const SDL_JoyButtonEvent& event)
{
    if (event.button >= kMappedButtons) {
        trs_joy_button_down();
    } else {
        // Values from 0 up are key symbols, -1 is the emulated joystick button, and anything lower
        // is a function number for call_function. Buttons beyond the map act as the joystick
        // button too.
        int action = jbutton_map[event.button];
        if (action >= 0) {
            press_key(action);
        } else if (action == -1) {
            trs_joy_button_down();
        } else {
            call_function(action);
        }
    }
    if (opens_joystick_menu(event)) {
        call_function(FUNCTION_JOY_GUI);
    }
}

void joystick_button_up(const SDL_JoyButtonEvent& event)
{
    if (event.button >= kMappedButtons) {
        trs_joy_button_up();
        return;
    }
    // Mirrors the press for keys and the joystick button. Functions act once on the press and have
    // nothing to undo here.
    int action = jbutton_map[event.button];
    // Key symbol 0 is no key: its release must not let go of every key.
    if (action > 0) {
        release_key(action);
    } else if (action == -1) {
        trs_joy_button_up();
    }
}

void dispatch(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_ACTIVEEVENT:
        // The active state returning means the window was restored from its icon, so its contents
        // are drawn again.
        if ((event.active.state & SDL_APPACTIVE) && event.active.gain) {
            trs_screen_refresh();
        }
        break;
    case SDL_KEYDOWN: key_down(event.key.keysym); break;
    case SDL_KEYUP: key_up(event.key.keysym); break;
    case SDL_JOYAXISMOTION: joystick_axis(event.jaxis); break;
    case SDL_JOYHATMOTION: joystick_hat(event.jhat); break;
    case SDL_JOYBUTTONDOWN: joystick_button_down(event.jbutton); break;
    case SDL_JOYBUTTONUP: joystick_button_up(event.jbutton); break;
    case SDL_QUIT: trs_exit(); break;
    default: break;
    }
}

int clamp(int value, int low, int high)
{
    if (value < low) {
        return low;
    }
    return value > high ? high : value;
}

}  // namespace

void trs_get_event(int wait)
{
    if (trs_model != MODEL_I) {
        trs_uart_check_avail();
    }
    trs_x_flush();
    trs_clipboard_poll();
    SDL_Event event;
    while (wait ? SDL_WaitEvent(&event) : SDL_PollEvent(&event)) {
        dispatch(event);
        if (trs_paused) {
            trs_gui_display_pause();
        }
        if (wait) {
            return;
        }
    }
}

void call_function(int function)
{
    switch (function) {
    case FUNCTION_RESET:
        trs_reset(1);
        draw_indicators_off();
        break;
    case FUNCTION_EXIT: trs_exit(); break;
    case FUNCTION_SAVE_STATE: open_menu(trs_gui_save_single_state); break;
    case FUNCTION_LOAD_STATE: open_menu(trs_gui_load_single_state); break;
    case FUNCTION_PAUSE: toggle_pause(); break;
    case FUNCTION_GUI: open_menu(trs_gui); break;
    case FUNCTION_VIRTUAL_KEYBOARD: open_menu(trs_gui_get_virtual_key); break;
    case FUNCTION_JOY_GUI: open_menu(trs_gui_joy_gui); break;
    default: break;
    }
}

// Full screen shows the machine at the largest scale that fits the display,
// in its middle (scale 1 where the display's size is not known); the
// window comes back at the scale it had.
void trs_flip_fullscreen()
{
    copyStatus = COPY_IDLE;
    fullscreen = !fullscreen;
    if (fullscreen) {
        window_scale_x = scale_x;
        window_scale_y = scale_y;
        const int fit = trs_screen_fullscreen_scale();
        set_scale(fit > 0 ? fit : 1);
    } else {
        scale_x = window_scale_x;
        scale_y = window_scale_y;
    }
    reinit_screen();
    if (trs_show_led) {
        draw_indicators_off();
    }
}

void trs_fullscreen_at_start()
{
    if (!fullscreen) {
        return;
    }
    fullscreen = 0;
    trs_flip_fullscreen();
}

void trs_get_mouse_pos(int* x, int* y, unsigned int* buttons)
{
    int host_x = 0;
    int host_y = 0;
    Uint8 state = SDL_GetMouseState(&host_x, &host_y);
    int area_width = OrigWidth - 2 * left_margin;
    int area_height = OrigHeight - 2 * top_margin;
    // With the pointer outside, or no screen yet, the previous position and buttons are reported
    // again.
    bool inside = screen && host_x >= 0 && host_x < OrigWidth && host_y >= 0 && host_y < OrigHeight;
    if (inside && area_width > 0 && area_height > 0) {
        // A pointer on the border counts as being at the nearest edge. With a width of 1300 and
        // margins of 10, x is held to 10 to 1289, which scales to 0 to 639 for a mouse_x_size of
        // 640.
        host_x = clamp(host_x, left_margin, OrigWidth - left_margin - 1);
        host_y = clamp(host_y, top_margin, OrigHeight - top_margin - 1);
        mouse_last_x = (host_x - left_margin) * mouse_x_size / area_width;
        mouse_last_y = (host_y - top_margin) * mouse_y_size / area_height;
        // Buttons are active low: 7 means none pressed, and the left button alone gives 3.
        unsigned int pressed = 7;
        if (state & SDL_BUTTON(SDL_BUTTON_LEFT)) {
            pressed &= ~4u;
        }
        if (state & SDL_BUTTON(SDL_BUTTON_MIDDLE)) {
            pressed &= ~2u;
        }
        if (state & SDL_BUTTON(SDL_BUTTON_RIGHT)) {
            pressed &= ~1u;
        }
        mouse_last_buttons = pressed;
    }
    *x = mouse_last_x;
    *y = mouse_last_y;
    *buttons = mouse_last_buttons;
}

void trs_set_mouse_pos(int x, int y)
{
    // Several host pixels can share one emulated position, so warping to the position already
    // reported could shift the host pointer for nothing. The size tests guard the divisions below.
    if ((x == mouse_last_x && y == mouse_last_y) || mouse_x_size <= 0 || mouse_y_size <= 0) {
        return;
    }
    // Reverses the scaling of trs_get_mouse_pos: with a width of 1300, margins of 10 and a
    // mouse_x_size of 640, x = 320 gives 10 + 1280 * 320 / 640 = 650.
    int host_x = left_margin + (OrigWidth - 2 * left_margin) * x / mouse_x_size;
    int host_y = top_margin + (OrigHeight - 2 * top_margin) * y / mouse_y_size;
    SDL_WarpMouse(static_cast<Uint16>(host_x), static_cast<Uint16>(host_y));
}

void trs_get_mouse_max(int* x, int* y, unsigned int* sens)
{
    // The old style reports the sizes themselves, the other style the highest coordinates, so a
    // size of 640 is reported as 639.
    int adjust = mouse_old_style ? 0 : 1;
    *x = mouse_x_size - adjust;
    *y = mouse_y_size - adjust;
    *sens = static_cast<unsigned int>(mouse_sens);
}

void trs_set_mouse_max(int x, int y, unsigned int sens)
{
    // Two even values are taken as sizes, which marks the old style; 639 and 239 are taken as
    // highest coordinates and stored as 640 and 240.
    if (x % 2 == 0 && y % 2 == 0) {
        mouse_old_style = 1;
    }
    int adjust = mouse_old_style ? 0 : 1;
    mouse_x_size = x + adjust;
    mouse_y_size = y + adjust;
    mouse_sens = static_cast<int>(sens);
}

int trs_get_mouse_type()
{
    return 1;
}
