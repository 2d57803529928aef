// The menu toolkit: text windows on a character screen of 64 columns by 16
// rows, shown in place of the machine's display while a menu is open, the
// menu key reader (keyboard and joystick), the dialogs (list and grid
// popups, message, yes/no question, pause notice, one-line text input) and
// the menu loop with its entry record.
//
// The screen model is the video module's menu buffers, trs_gui_screen and
// trs_gui_screen_invert (position = row * 64 + column): every drawing
// operation here goes through trs_gui_write_char, which keeps them whether
// or not a window exists, so that tests read what a menu shows without one.
//
// Usage: every entry point that opens a menu from the running machine holds
// a TrsGuiSession for as long as the menu is open; dialogs draw, flush and
// then block in trs_gui_get_key() until they return. The machine does not
// run meanwhile, its sound is paused, and messages that error() reports are
// shown in the menu's own message dialog instead of the window's caption.
// Leaving the outermost session redraws the machine's screen as it was.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

// Menu keys besides the printable characters 32 to 126 (SDL 1.2 symbols).
enum : int {
    GUI_KEY_BACKSPACE = SDLK_BACKSPACE,
    GUI_KEY_TAB = SDLK_TAB,
    GUI_KEY_RETURN = SDLK_RETURN,
    GUI_KEY_ESCAPE = SDLK_ESCAPE,
    GUI_KEY_DELETE = SDLK_DELETE,
    GUI_KEY_UP = SDLK_UP,
    GUI_KEY_DOWN = SDLK_DOWN,
    GUI_KEY_RIGHT = SDLK_RIGHT,
    GUI_KEY_LEFT = SDLK_LEFT,
    GUI_KEY_HOME = SDLK_HOME,
};

enum {
    GUI_COLUMNS = 64,
    GUI_ROWS = 16,
    GUI_NAME_SIZE = 1024,  // bytes of every file name and text a dialog edits
};

// Entry types known to the menu loop; every other type is a plain entry.
enum {
    MENU_NORMAL_TYPE = 1,
    MENU_TITLE_TYPE = 2,   // not selectable: headings, spacers, information
    MENU_FLOPPY_BROWSE_TYPE = 3,  // floppy drive: the entry's index
    MENU_HARD_BROWSE_TYPE = 4,    // hard-disk unit: the entry's index
    MENU_CASS_BROWSE_TYPE = 5,    // the cassette
};

// One line of a menu. A record whose value is -1 ends the list.
typedef struct menu_entry_type {
    char title[80];  // shown from column 2
    int type;        // one of the MENU_*_TYPE values, or any other for a plain entry
    int value;       // the owner's; -1 ends the list
} MENU_ENTRY;

// Where the key reader takes host events from: SDL_WaitEvent, or a test's
// script. A source that answers 0 (no event can come) reads as Escape, so
// that every menu unwinds.
using TrsGuiEventSource = int (*)(SDL_Event* event);
extern TrsGuiEventSource trs_gui_event_source;
// The non-blocking poll and the sleep of the joystick test screen
// (SDL_PollEvent and SDL_Delay unless a test replaces them).
extern TrsGuiEventSource trs_gui_poll_source;
extern void (*trs_gui_delay)(Uint32 ms);

// Holds the window for the menus while it exists: key repeat on (500 ms,
// 30 ms), the sound paused, the copy selection idle, error() messages kept
// for the menu's message dialog. Sessions nest; the outermost one, when it
// ends, shows any message still waiting, gives the messages back to the
// caption, turns key repeat off, resumes the sound and redraws the
// machine's screen and the graphics board exactly as they were.
struct TrsGuiSession {
    explicit TrsGuiSession(bool pause_sound = true);
    ~TrsGuiSession();
    TrsGuiSession(const TrsGuiSession&) = delete;
    TrsGuiSession& operator=(const TrsGuiSession&) = delete;
    bool paused_sound;
};
// Shows the messages error() reported since the last call, one dialog each
// ("Error"); does nothing when there are none. Returns how many were shown.
int trs_gui_show_pending_messages(void);

// Drawing.
void trs_gui_frame(int x, int y, int w, int h);
void trs_gui_write_text(const char* text, int x, int y, int invert);
void trs_gui_clear_rect(int x, int y, int w, int h);
void trs_gui_center_text(const char* text, int y, int invert);
// Clears the screen, frames it whole and writes the title on the top edge
// at column 2.
void trs_gui_draw_screen_frame(const char* title);

// Input and dialogs.
int trs_gui_get_key(void);
int trs_gui_display_popup(const char* title, const char* const* entry, int entry_count, int selection);
int trs_gui_display_popup_matrix(const char* title, const char* const* entry, int rows, int columns, int selection);
// A message longer than one line of the box is wrapped onto more lines.
void trs_gui_display_message(const char* title, const char* message);
int trs_gui_display_question(const char* text);
void trs_gui_display_pause(void);
int trs_gui_display_menu(const char* title, MENU_ENTRY* entry, int selection);
// `output` holds GUI_NAME_SIZE bytes; the text never grows past 1023
// characters. With `file` set, Tab or Up picks a directory in the browser.
int trs_gui_input_string(const char* title, const char* input, char* output, int file);
// A number typed into a text input "title" opening with `initial`: 0 and
// the value when the text is a whole number in `base` (10 or 16) from low
// to high; -1 for Escape; -2 when the text is no such number, after the
// message `range_message` (title "Error"), or, when that is null, one that
// gives the range.
int trs_gui_input_number(const char* title, const char* initial, long low, long high, int base,
                         const char* range_message, int* value);

// Building menus. A menu is a vector of entries; trs_gui_menu_run() ends it
// with the record of value -1 and shows it.
using TrsMenu = std::vector<MENU_ENTRY>;
void trs_gui_menu_add(TrsMenu& menu, int type, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// A setting's line: the name, then from `column` on the value.
void trs_gui_menu_add_setting(TrsMenu& menu, const char* name, const char* value, int column = 50);
int trs_gui_menu_run(const char* title, TrsMenu& menu, int selection);
// The name shortened to fit a menu line of `limit` characters.
std::string trs_gui_shortened(const char* name, int limit);
// The part of a file name after its last "/", as messages name files.
const char* trs_gui_last_part(const char* name);
// True when nothing is at `name`, or the user answered Yes to "Overwrite
// <last part of the name>?".
bool trs_gui_confirm_replace(const char* name);
// True (after a message) when `name` is empty or names a directory, so that
// no file can be written there.
bool trs_gui_refuse_file_name(const char* name);
