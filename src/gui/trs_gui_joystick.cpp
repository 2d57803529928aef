// Joystick mapping, the virtual keyboard and the joystick quick menu.
#include "gui/trs_gui_joystick.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/file_replace.h"
#include "core/trs.h"
#include "gui/trs_gui_state.h"
#include "gui/trs_gui_toolkit.h"
#include "gui/trs_sdl_events.h"
#include "gui/trs_sdl_gui.h"
#include "input/trs_sdl_keyboard.h"
#include "state/trs_config.h"
#include "video/trs_sdl_interface.h"

// Binds joystick buttons to keys or emulator functions and offers an on-screen keyboard for use
// without a real one. The bindings live in jbutton_map as one code per button, -1 for none; the
// mapping menu changes them in memory, and only trs_gui_joystick_save_mapping() writes them to the
// configuration file. A code is picked first, from the virtual keyboard or the function popup, and
// then the button that is to carry it is pressed. The same keyboard also types into the emulator,
// by pushing SDL key events or whole command words. Names and codes sit in parallel tables joined
// only by index.
int jbutton_active[JOY_BUTTON_MAP_SIZE];
// The cell last chosen, where the keyboard opens next time. Toggling Shift or leaving with Escape
// does not change it.
int virtual_keyboard_cell;

// Entry i here, in function_codes and in function_names is the same function. trs_gui_joy_gui()
// also relies on the order of the first six, so a change of order must be made in all of these
// places.
const char* const function_choices[FUNCTION_COUNT] = {
    "      GUI       ", "Virtual Keyboard", "   Save State   ", "   Load State   ",
    "     Reset      ", "      Exit      ", "     Pause      ", "  Joystick GUI  ",
};
const int function_codes[FUNCTION_COUNT] = {
    FUNCTION_GUI,   FUNCTION_VIRTUAL_KEYBOARD, FUNCTION_SAVE_STATE, FUNCTION_LOAD_STATE,
    FUNCTION_RESET, FUNCTION_EXIT,             FUNCTION_PAUSE,      FUNCTION_JOY_GUI,
};
// At most 8 characters, the width of a name in the map display.
const char* const function_names[FUNCTION_COUNT] = {
    "<GUI>", "<KEYBRD>", "<SAVE>", "<LOAD>", "<RESET>", "<EXIT>", "<PAUSE>", "<JOYGUI>",
};

namespace {

// A cell with either of these values sends nothing: the keyboard popup just opens again.
constexpr int N = VK_NOTHING;
constexpr int E = VK_EMPTY;
// The four command cells are coded -10, -20, -30 and -40; dividing by -10 gives the number
// sendcommand() takes.
constexpr int kCommandDir = -10;
constexpr int kCommandSys = -40;

}  // namespace

// Five rows of 13 cells. The cell index is shared by key_syms and the two shifted tables, so a key
// moved here has to move in all four.
const char* const key_names[VK_CELLS] = {
    " 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 ", " 7 ", " 8 ", " 9 ", " 0 ", " : ", " - ", "BRK",
    "UP ", " Q ", " W ", " E ", " R ", " T ", " Y ", " U ", " I ", " O ", " P ", "LFT", "RGT",
    "DWN", " A ", " S ", " D ", " F ", " G ", " H ", " J ", " K ", " L ", " ; ", "ENT", "CLR",
    "SHF", " Z ", " X ", " C ", " V ", " B ", " N ", " M ", " , ", " . ", " / ", " @ ", "SPC",
    "DIR", "BAS", "RUN", "SYS", "   ", "   ", "   ", "   ", "   ", "   ", "   ", "   ", "   ",
};
const int key_syms[VK_CELLS] = {
    '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', ':', '-', SDLK_ESCAPE,
    SDLK_UP, 'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', SDLK_LEFT, SDLK_RIGHT,
    SDLK_DOWN, 'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', SDLK_RETURN, SDLK_HOME,
    N, 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', '@', ' ',
    -10, -20, -30, -40, E, E, E, E, E, E, E, E, E,
};
const char* const key_names_shifted[VK_CELLS] = {
    " ! ", " \" ", " # ", " $ ", " % ", " & ", " ' ", " ( ", " ) ", "   ", " * ", " = ", "   ",
    "   ", " Q ", " W ", " E ", " R ", " T ", " Y ", " U ", " I ", " O ", " P ", "   ", "   ",
    "   ", " A ", " S ", " D ", " F ", " G ", " H ", " J ", " K ", " L ", " + ", "   ", "   ",
    "SHF", " Z ", " X ", " C ", " V ", " B ", " N ", " M ", " < ", " > ", " ? ", "   ", "   ",
    "DIR", "BAS", "RUN", "SYS", "   ", "   ", "   ", "   ", "   ", "   ", "   ", "   ", "   ",
};
// Enter, the arrows, Clear, Break and Space have no code in this layer, so Shift must be switched
// off again to reach them. The commands keep the same codes in both layers.
const int key_syms_shifted[VK_CELLS] = {
    '!', '"', '#', '$', '%', '&', '\'', '(', ')', N, '*', '=', N,
    N, 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', N, N,
    N, 'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', '+', N, N,
    N, 'Z', 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', N, N,
    -10, -20, -30, -40, E, E, E, E, E, E, E, E, E,
};

namespace {

constexpr int kMapTopRow = 11;
// Columns times buttons per column is 20; the map display indexes jbutton_map up to 19 without a
// check, so the product must not exceed JOY_BUTTON_MAP_SIZE.
constexpr int kMapColumns = 5;
constexpr int kMapButtonsPerColumn = 4;
constexpr int kTestMs = 4000;
constexpr int kTestStepMs = 100;

// The texts passed in are all 21 characters, padded with blanks where needed, which fills the
// 23-column frame between its borders.
void prompt(const char* text)
{
    trs_gui_frame(20, 1, 23, 3);
    trs_gui_write_text(text, 21, 2, 0);
    trs_x_flush();
}

// One map line: buttons row, row + 4, ... in 12-character columns.
std::string map_line(int row)
{
    std::string line;
    for (int column = 0; column < kMapColumns; column++) {
        // Buttons run down the columns: row 1 holds 1, 5, 9, 13 and 17. Each cell is 2 digits, a
        // colon, a blank and 8 for the name, 12 in all, so a line is 60 characters.
        const int button = column * kMapButtonsPerColumn + row;
        char cell[16];
        snprintf(cell, sizeof cell, "%2d: %-8s", button, trs_gui_joystick_binding_name(jbutton_map[button]));
        line += cell;
    }
    return line;
}

// Replaces whatever the button was bound to; -1 as the code unbinds it. A cancelled wait changes
// nothing. One code may sit on several buttons.
void bind_pressed_button(int code)
{
    prompt("Press Joystick Button");
    const int button = trs_gui_joystick_get_button();
    if (button >= 0) {
        jbutton_map[button] = code;
    }
}

// The remainder of a negative number is zero or negative in C++, so -20 passes and -15 does not.
// The -1 of a cancelled keyboard lies outside the range.
bool is_command(int code)
{
    return code <= kCommandDir && code >= kCommandSys && code % 10 == 0;
}

// Only the state and the key symbol are filled in; the rest of the event is zero. SDL copies the
// event into its queue, so the local one may go out of scope.
void push_key_event(Uint8 type, int key)
{
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = static_cast<SDLKey>(key);
    SDL_PushEvent(&event);
}

void type_text(const char* text)
{
    for (const char* c = text; *c; c++) {
        // A newline has to become the Return key's symbol, as the events carry keys and not
        // characters.
        sendkey(*c == '\n' ? static_cast<int>(SDLK_RETURN) : *c);
    }
}

const char* config_line_key(const char* line)
{
    while (*line == ' ' || *line == '\t') {
        line++;
    }
    return line;
}

// Matches the start of the line without regard to case, so "joybuttonmap=..." is found whatever
// its values. The "no" form needs its own entry because the match begins at the first letter.
bool mapping_line(const char* line)
{
    const char* key = config_line_key(line);
    for (const char* name : {"joybuttonmap", "joyaxismapped", "nojoyaxismapped"}) {
        if (strncasecmp(key, name, strlen(name)) == 0) {
            return true;
        }
    }
    return false;
}

void mapping_error(const char* message)
{
    trs_gui_display_message("Error", message);
}

}  // namespace

// Looks among the functions first, then in the plain layer, then in the shifted one. 'a' and 'A'
// are different codes but both read " A ". The result points into constant tables or literals and
// must not be freed.
const char* trs_gui_joystick_binding_name(int code)
{
    if (code == -1) {
        return "---";
    }
    for (int i = 0; i < FUNCTION_COUNT; i++) {
        if (function_codes[i] == code) {
            return function_names[i];
        }
    }
    for (const auto* layer : {key_syms, key_syms_shifted}) {
        for (int cell = 0; cell < VK_CELLS; cell++) {
            // The Shift cell carries the same value as cells without a code, and the empty cells
            // share one value; neither stands for a key that could be named.
            if (layer[cell] == code && cell != VK_SHIFT_CELL && code != VK_EMPTY) {
                return layer == key_syms ? key_names[cell] : key_names_shifted[cell];
            }
        }
    }
    return "???";
}

void trs_gui_joystick_display_map(int show_active)
{
    trs_gui_clear_rect(1, kMapTopRow, GUI_COLUMNS - 2, kMapButtonsPerColumn);
    for (int row = 0; row < kMapButtonsPerColumn; row++) {
        for (int column = 0; column < kMapColumns; column++) {
            const int button = column * kMapButtonsPerColumn + row;
            // Highlights the number and name of a held button. Button 6 falls in column 1, row 2:
            // its number is written at column 14 and its name at 18, on screen row 13.
            const bool held = show_active && jbutton_active[button];
            char number[8];
            snprintf(number, sizeof number, "%2d:", button);
            char name[16];
            snprintf(name, sizeof name, "%-8s", trs_gui_joystick_binding_name(jbutton_map[button]));
            trs_gui_write_text(number, 2 + 12 * column, kMapTopRow + row, held);
            trs_gui_write_text(name, 6 + 12 * column, kMapTopRow + row, held);
        }
    }
    trs_x_flush();
}

// Waits until a button is pressed. Returns -1 for Escape, for a button beyond the map and when the
// event source ends, so callers have one test for "no button".
int trs_gui_joystick_get_button(void)
{
    for (;;) {
        SDL_Event event;
        if (!trs_gui_event_source(&event)) {
            return -1;
        }
        switch (event.type) {
        case SDL_JOYBUTTONDOWN:
            // The number is used as an index into jbutton_map, so this limit keeps the later write
            // inside the array.
            if (event.jbutton.button < JOY_BUTTON_MAP_SIZE) {
                return event.jbutton.button;
            }
            trs_gui_display_message("Error", "Unsupported Joystick Button");
            return -1;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_ESCAPE) {
                return -1;
            }
            if (event.key.keysym.sym == SDLK_F8) {
                trs_exit();
            }
            break;
        case SDL_QUIT: trs_exit(); break;
        default: break;
        }
    }
}

void trs_gui_joystick_map_button_to_key(void)
{
    prompt("     Select Key      ");
    const int key = trs_gui_virtual_keyboard();
    // Command cells give codes such as -20, so only -1 means cancelled; testing for a negative key
    // would lose them.
    if (key != -1) {
        bind_pressed_button(key);
    }
}

void trs_gui_joystick_map_button_to_function(void)
{
    prompt("   Select Function   ");
    // Four rows of two show all eight functions, and the cell chosen is the index into
    // function_codes.
    const int choice = trs_gui_display_popup_matrix("", function_choices, 4, 2, 0);
    if (choice >= 0) {
        bind_pressed_button(function_codes[choice]);
    }
}

void trs_gui_joystick_unmap_button(void)
{
    bind_pressed_button(-1);
}

// Clears the bindings in memory only; the configuration file keeps its old mapping until it is
// saved.
void trs_gui_joystick_unmap_all_buttons(void)
{
    if (trs_gui_display_question("Are You Sure?")) {
        for (int& code : jbutton_map) {
            code = -1;
        }
    }
}

void trs_gui_joystick_check_mapping(void)
{
    // An earlier test may have ended with a button still down, whose release was then not seen
    // here.
    for (int& held : jbutton_active) {
        held = 0;
    }
    int countdown = kTestMs;
    while (countdown > 0) {
        char text[48];
        // The division rounds down, hence the + 1: 4000 ms shows 5 sec, 3900 shows 4 and the last
        // 100 shows 1.
        snprintf(text, sizeof text, "Press Joystick Button (%d sec)", countdown / 1000 + 1);
        const int width = static_cast<int>(strlen(text)) + 4;
        trs_gui_frame((GUI_COLUMNS - width) / 2, 1, width, 3);
        trs_gui_center_text(text, 2, 0);
        trs_gui_joystick_display_map(1);
        SDL_Event event;
        // Time is counted only when no event is waiting, so the countdown measures idle steps of
        // 100 ms and not the clock.
        if (!trs_gui_poll_source(&event)) {
            trs_gui_delay(kTestStepMs);
            countdown -= kTestStepMs;
            continue;
        }
        switch (event.type) {
        case SDL_JOYBUTTONDOWN:
            if (event.jbutton.button < JOY_BUTTON_MAP_SIZE) {
                jbutton_active[event.jbutton.button] = 1;
                // A press starts the four seconds afresh; a release does not.
                countdown = kTestMs;
            }
            break;
        case SDL_JOYBUTTONUP:
            if (event.jbutton.button < JOY_BUTTON_MAP_SIZE) {
                jbutton_active[event.jbutton.button] = 0;
            }
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_ESCAPE) {
                countdown = 0;
            } else if (event.key.keysym.sym == SDLK_F8) {
                trs_exit();
            }
            break;
        case SDL_QUIT: trs_exit(); break;
        default: break;
        }
    }
}

// Copies the configuration file without its old mapping lines, adds the current mapping at the end
// and replaces the file in one go. The other lines keep their text and order. Since the new text
// is complete in memory before the replacement, a failure to read leaves the file untouched.
void trs_gui_joystick_save_mapping(void)
{
    char question[CONFIG_NAME_SIZE + 16];
    snprintf(question, sizeof question, "Overwrite %s?", trs_gui_last_part(trs_config_file));
    if (!trs_gui_display_question(question)) {
        return;
    }
    struct stat st;
    if (!trs_config_file[0] || stat(trs_config_file, &st) != 0) {
        mapping_error("Cannot Get Configuration File Info");
        return;
    }
    FILE* file = fopen(trs_config_file, "r");
    if (!file) {
        mapping_error("Cannot Open Configuration File for Reading");
        return;
    }
    std::string kept;
    char* line = nullptr;
    size_t capacity = 0;
    // getline() keeps the newline in the line and reuses one buffer, growing it as needed, so a
    // single free() after the loop is enough.
    while (getline(&line, &capacity, file) >= 0) {
        if (!mapping_line(line)) {
            kept += line;
        }
    }
    free(line);
    fclose(file);
    // Without this, a last line lacking its newline would run together with "joybuttonmap=" and
    // both settings would be lost.
    if (!kept.empty() && kept.back() != '\n') {
        kept += '\n';
    }
    kept += "joybuttonmap=";
    for (int button = 0; button < JOY_BUTTON_MAP_SIZE; button++) {
        // Codes are written as decimal numbers with commas between them; the last is followed by
        // the newline instead.
        kept += std::to_string(jbutton_map[button]) + (button + 1 < JOY_BUTTON_MAP_SIZE ? "," : "\n");
    }
    kept += jaxis_mapped ? "joyaxismapped\n" : "nojoyaxismapped\n";
    if (trs_replace_file(trs_config_file, kept.data(), kept.size()) != 0) {
        mapping_error("Cannot Open Configuration File for Writing");
    }
}

void trs_gui_joystick_map_joystick(void)
{
    static const char* const off_on[] = {"Off", "On"};
    int selection = 0;
    for (;;) {
        // The menu is built anew each round, so its map lines and the stick setting show what the
        // last action changed. `selection` is passed back in to reopen on the same entry.
        TrsMenu menu;
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Map Button to Key");
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Map Button to Function");
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Unmap Button");
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Unmap All Buttons");
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Check Button Mapping");
        trs_gui_menu_add_setting(menu, "Map Analog Stick to Arrow Keys", off_on[jaxis_mapped ? 1 : 0]);
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Save Mapping to Configuration File");
        trs_gui_menu_add(menu, MENU_TITLE_TYPE, " ");
        trs_gui_menu_add(menu, MENU_TITLE_TYPE, " ");
        for (int row = 0; row < kMapButtonsPerColumn; row++) {
            // Passed through "%s" because a binding can be named " % ", which would be taken for a
            // conversion in a format string.
            trs_gui_menu_add(menu, MENU_TITLE_TYPE, "%s", map_line(row).c_str());
        }
        selection = trs_gui_menu_run("Kalomi Map Joystick to Keys/Functions Menu", menu, selection);
        // The numbers are the positions in which the entries were added above, so inserting an
        // entry means renumbering the cases.
        switch (selection) {
        case -1: return;
        case 0: trs_gui_joystick_map_button_to_key(); break;
        case 1: trs_gui_joystick_map_button_to_function(); break;
        case 2: trs_gui_joystick_unmap_button(); break;
        case 3: trs_gui_joystick_unmap_all_buttons(); break;
        case 4: trs_gui_joystick_check_mapping(); break;
        case 5: jaxis_mapped = trs_gui_display_popup("Stick", off_on, 2, jaxis_mapped ? 1 : 0); break;
        case 6: trs_gui_joystick_save_mapping(); break;
        default: break;
        }
    }
}

// Returns the code of the chosen key, or -1 when left. `fakeshift` reports the layer it came from:
// it is cleared on entry and set only with a real choice, so a cancelled keyboard leaves it 0.
int trs_gui_virtual_keyboard(void)
{
    fakeshift = 0;
    bool shifted = false;
    int cell = virtual_keyboard_cell;
    for (;;) {
        const int chosen = trs_gui_display_popup_matrix("Virtual Keyboard", shifted ? key_names_shifted : key_names,
                                                         VK_ROWS, VK_COLUMNS, cell);
        if (chosen < 0) {
            return -1;
        }
        cell = chosen;
        // Shift swaps the layer and shows the keyboard again on the Shift cell; it is never
        // returned as a key.
        if (chosen == VK_SHIFT_CELL) {
            shifted = !shifted;
            continue;
        }
        const int code = shifted ? key_syms_shifted[chosen] : key_syms[chosen];
        if (code == VK_EMPTY || code == VK_NOTHING) {
            continue;
        }
        fakeshift = shifted ? 1 : 0;
        virtual_keyboard_cell = chosen;
        return code;
    }
}

void sendkey(int key)
{
    // Drops the -1 of a cancelled keyboard as well as other negative codes, which are not key
    // symbols.
    if (key < 0) {
        return;
    }
    push_key_event(SDL_KEYDOWN, key);
    push_key_event(SDL_KEYUP, key);
}

void sendcommand(int command)
{
    switch (command) {
    case 1: type_text("dir\n"); break;
    case 2: type_text("basic\n"); break;
    // "run" goes without Return, so the line stays open for more typing; the other three are
    // entered at once.
    case 3: type_text("run"); break;
    case 4: type_text("system\n"); break;
    default: break;
    }
}

void trs_gui_get_virtual_key(void)
{
    const int key = trs_gui_virtual_keyboard();
    if (is_command(key)) {
        // -30 / -10 is 3, which types "run".
        sendcommand(key / -10);
    } else {
        sendkey(key);
    }
}

void trs_gui_joy_gui(void)
{
    // Three rows of two show only the first six entries of function_choices; the cases below
    // follow that order.
    const int choice = trs_gui_display_popup_matrix("Joystick GUI", function_choices, 3, 2, 1);
    switch (choice) {
    case 0: trs_gui(); break;
    case 1: trs_gui_get_virtual_key(); break;
    case 2: trs_gui_save_single_state(); break;
    case 3: trs_gui_load_single_state(); break;
    case 4:
        trs_reset(1);
        trs_disk_led(-1, 0);
        trs_hard_led(-1, 0);
        break;
    case 5: trs_exit(); break;
    default: break;
    }
}
