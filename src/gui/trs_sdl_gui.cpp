// The main menu and the settings menus.
#include "gui/trs_sdl_gui.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "base/machine.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/trs_imp_exp.h"
#include "gui/trs_gui_browser.h"
#include "gui/trs_gui_joystick.h"
#include "gui/trs_gui_media.h"
#include "gui/trs_gui_toolkit.h"
#include "host/trs_printer.h"
#include "host/trs_uart.h"
#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"
#include "state/trs_config.h"
#include "state/trs_state_files.h"
#include "state/trs_state_save.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

// Runs the main menu and the settings menus under it, each as a loop that rebuilds its rows from
// the present values, runs the menu and acts on the row picked until a negative row comes back.
// Model, display and joystick choices are collected in trs_gui_pending, which trs_gui fills from
// the live settings on entry and applies when the user leaves the main menu. Printer, folder, ROM
// file and miscellaneous choices go straight into the live variables. Loading a snapshot or a
// configuration sets leave_menus, which ends the loops without applying the pending copy, since
// that copy describes the machine just replaced.
TrsGuiPending trs_gui_pending;

namespace {

// Indexed by the flag itself, so the "off" word has to stay first; the same holds for kNoYes.
const char* const kOffOn[] = {"Off", "On"};
const char* const kNoYes[] = {"No", "Yes"};
constexpr int kPathColumns = 60;
// Kept to one digit's worth of numbers: the joystick lines are laid out for 0 to 7.
constexpr int kMaxJoysticks = 8;

// Set when a snapshot or a configuration has replaced the machine: every
// menu then returns at once, and nothing pending is applied.
bool leave_menus;

// Falls back to "." when getcwd fails, for instance because the path does not fit the buffer.
std::string current_directory()
{
    char cwd[GUI_NAME_SIZE];
    return trs_gui_start_directory(getcwd(cwd, sizeof cwd) ? cwd : ".");
}

// Reads errno, so call it directly after the operation that failed, before anything else can
// change the value. A message too long for the buffer is cut short.
void say_failure(const char* what, const char* name)
{
    char message[GUI_NAME_SIZE + 128];
    snprintf(message, sizeof message, "%s %s: %s", what, trs_gui_last_part(name), strerror(errno));
    trs_gui_display_message("Error", message);
}

// Compares exactly the fields that make_display_live copies. A display setting added to one must
// be added to the other, or a change to it alone goes unnoticed and is dropped when the menu
// closes. The model and the joystick fields are left out because trs_gui_apply_pending deals with
// them separately.
bool display_changed()
{
    const TrsGuiPending& p = trs_gui_pending;
    return p.charset1 != trs_charset1 || p.charset3 != trs_charset3 || p.charset4 != trs_charset4 ||
           p.foreground != foreground || p.background != background || p.gui_foreground != gui_foreground ||
           p.gui_background != gui_background || p.show_led != trs_show_led || p.resize3 != resize3 ||
           p.resize4 != resize4 || p.border_width != window_border_width;
}

// Copies values and draws nothing; the caller must rebuild the screen or start a new machine
// afterwards for them to show.
void make_display_live()
{
    const TrsGuiPending& p = trs_gui_pending;
    trs_charset1 = p.charset1;
    trs_charset3 = p.charset3;
    trs_charset4 = p.charset4;
    foreground = p.foreground;
    background = p.background;
    gui_foreground = p.gui_foreground;
    gui_background = p.gui_background;
    trs_show_led = p.show_led;
    resize3 = p.resize3;
    resize4 = p.resize4;
    window_border_width = p.border_width;
}

// A popup over the choices; the value of the one chosen.
int choose_value(const char* title, const char* const* choices, const int* values, int count, int current)
{
    // Stays on the first choice when the current value is not in the list.
    int selection = 0;
    for (int i = 0; i < count; i++) {
        if (values[i] == current) {
            selection = i;
        }
    }
    // The popup gives an index, which is translated to the setting's value: in the Model 1
    // character sets, index 4 yields font 10.
    return values[trs_gui_display_popup(title, choices, count, selection)];
}

// Gives an empty string for a value not in the list, so the menu shows a blank setting instead of
// a wrong name.
const char* name_of_value(const char* const* choices, const int* values, int count, int current)
{
    for (int i = 0; i < count; i++) {
        if (values[i] == current) {
            return choices[i];
        }
    }
    return "";
}

// The popup's index is itself the new flag, so choices must hold the word for 0 first and the word
// for 1 second. Any nonzero current value selects the second.
int choose_flag(const char* title, const char* const* choices, int current)
{
    return trs_gui_display_popup(title, choices, 2, current ? 1 : 0);
}

// A text setting edited in a text input; true when it was changed.
bool edit_text(const char* title, char* setting, size_t size)
{
    // Edited in a buffer of its own, so that a cancelled or overlong input leaves the setting as
    // it was.
    char text[GUI_NAME_SIZE];
    if (trs_gui_input_string(title, setting, text, 0) != 0) {
        return false;
    }
    // A text as long as the buffer is refused too, because the terminating zero needs a byte: a
    // buffer of 256 takes 255 characters.
    if (strlen(text) >= size) {
        char message[96];
        snprintf(message, sizeof message, "The text can hold at most %zu characters", size - 1);
        trs_gui_display_message("Error", message);
        return false;
    }
    snprintf(setting, size, "%s", text);
    return true;
}

// Adds two rows, the heading and the path. Menus that switch on the row number must count both,
// which is why the path is row 3 in printer_menu and row 7 in misc_menu.
void add_path_lines(TrsMenu& menu, const char* heading, const char* path)
{
    trs_gui_menu_add(menu, MENU_TITLE_TYPE, "%s", heading);
    trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "  %s", trs_gui_shortened(path, kPathColumns - 1).c_str());
}

// The two rows behave differently: the model waits in trs_gui_pending until the pending settings
// are applied, while the Microlab switch takes effect as soon as it is chosen.
void model_menu()
{
    static const char* const models[] = {"TRS-80 Model I", "TRS-80 Model III", "TRS-80 Model 4", "TRS-80 Model 4P"};
    static const int numbers[] = {MODEL_I, MODEL_III, MODEL_4, MODEL_4P};
    // Kept outside the loop so that the menu opens again on the row last used.
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        trs_gui_menu_add_setting(menu, "Model", name_of_value(models, numbers, 4, trs_gui_pending.model), 40);
        trs_gui_menu_add_setting(menu, "Microlab Emulation", kOffOn[grafyx_get_microlabs() ? 1 : 0], 45);
        selection = trs_gui_menu_run("Kalomi Model Selection Menu", menu, selection);
        switch (selection) {
        case -1: return;
        case 0: trs_gui_pending.model = choose_value("Model", models, numbers, 4, trs_gui_pending.model); break;
        case 1: grafyx_set_microlabs(choose_flag("Microlabs", kOffOn, grafyx_get_microlabs())); break;
        default: break;
        }
    }
}

// Saving and writing come back to this menu; a successful load or read leaves it, and the main
// menu with it.
void config_menu()
{
    int selection = 0;
    while (!leave_menus) {
        TrsMenu menu;
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Save Emulator State      (ALT-S)");
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Load Emulator State      (ALT-L)");
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Write Configuration File (ALT-W)");
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Read Configuration File  (ALT-R)");
        selection = trs_gui_menu_run("Kalomi Configuration Files Menu", menu, selection);
        switch (selection) {
        case -1: return;
        case 0: trs_gui_save_state(); break;
        case 1:
            if (trs_gui_load_state() == 0) {
                // The pending settings were taken from the machine before the load. Returning to
                // the main menu and leaving it normally would apply them over the loaded state. A
                // failed or cancelled load stays in the menu.
                leave_menus = true;
            }
            break;
        case 2:
            // Writing makes everything pending live, the joystick number
            // too, which nothing else applies.
            trs_gui_apply_pending();
            trs_joystick_num = trs_gui_pending.joystick_num;
            // By now a pending model change has already started the new machine; cancelling the
            // file name does not undo that.
            trs_gui_write_config();
            break;
        case 3:
            if (trs_gui_read_config() == 0) {
                // trs_gui_read_config has already started the machine from the file, so the
                // pending copy is out of date here as well.
                leave_menus = true;
            }
            break;
        default: break;
        }
    }
}

void printer_menu()
{
    static const char* const types[] = {"None", "Text"};
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        // Any printer type other than 1 is shown as "None".
        trs_gui_menu_add_setting(menu, "Printer Type", types[trs_printer == 1 ? 1 : 0]);
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Close and Reopen Printer Output File");
        add_path_lines(menu, "Printer Command:", trs_printer_command);
        selection = trs_gui_menu_run("Kalomi Printer Management Menu", menu, selection);
        switch (selection) {
        case -1: return;
        case 0: trs_printer = trs_gui_display_popup("Printer", types, 2, trs_printer == 1 ? 1 : 0); break;
        case 1:
            // Just -1 means there was nothing to print; every other result is reported as success.
            if (trs_printer_reset() == -1) {
                trs_gui_display_message("Warning", "No Printer Output in File");
            } else {
                trs_gui_display_message("Status", "Printer file closed, printer command ran");
            }
            break;
        // Row 2 is the heading of the command, so the command itself is row 3.
        case 3: edit_text("Enter Printer Command", trs_printer_command, sizeof trs_printer_command); break;
        default: break;
        }
    }
}

// One row pair of a path menu. path points at the live setting, not at a copy, and must have room
// for GUI_NAME_SIZE bytes, the limit path_menu writes with; type is the label handed to the file
// browser.
struct PathSetting {
    const char* heading;
    char* path;
    const char* type;
};

// Where the browser starts for a setting: a folder setting's folder; a
// file setting's folder, or the current one while it names no file.
std::string browse_start(const PathSetting& setting, int folders)
{
    if (folders) {
        return trs_gui_start_directory(setting.path);
    }
    if (!setting.path[0]) {
        return current_directory();
    }
    char dir[GUI_NAME_SIZE];
    trs_remove_dir(setting.path, dir);
    return dir;
}

// A menu of path settings, two lines each; the browser (of folders when
// `folders` is set) replaces the one picked.
template <size_t N>
void path_menu(const char* title, const PathSetting (&settings)[N], int folders)
{
    // Row 0 is a heading, so the first path, row 1, is where the menu opens.
    int selection = 1;
    for (;;) {
        TrsMenu menu;
        for (const PathSetting& setting : settings) {
            add_path_lines(menu, setting.heading, setting.path);
        }
        selection = trs_gui_menu_run(title, menu, selection);
        if (selection < 0) {
            return;
        }
        // Two rows belong to each setting, so halving the row finds it: rows 4 and 5 both give
        // settings[2].
        const PathSetting& setting = settings[selection / 2];
        char chosen[GUI_NAME_SIZE];
        // A negative result means nothing was chosen, and the old path stays.
        if (trs_gui_file_browse(browse_start(setting, folders).c_str(), chosen, folders, setting.type) >= 0) {
            // The size is spelled out because path is a pointer here, and sizeof would give the
            // size of the pointer.
            snprintf(setting.path, GUI_NAME_SIZE, "%s", chosen);
        }
    }
}

// The chosen folders are written into the live settings at once, so leaving the main menu has
// nothing to apply for them.
void directory_menu()
{
    const PathSetting settings[] = {
        {"Default Floppy Disk Directory:", trs_disk_dir, " Floppy Disk "},
        {"Default Hard Disk Directory:", trs_hard_dir, " Hard Disk "},
        {"Default Cassette Directory:", trs_cass_dir, " Cassette "},
        {"Default Disk Set Directory:", trs_disk_set_dir, " Disk Set "},
        {"Default State Directory:", trs_state_dir, " Saved State "},
        {"Default Printer Output Directory:", trs_printer_dir, " Printer Output "},
    };
    path_menu("Kalomi Default Directory Menu", settings, 1);
}

// Changes the names of the ROM files and nothing more; the menu itself does not restart the
// machine.
void rom_menu()
{
    const PathSetting settings[] = {
        {"Model 1 Romfile:", romfile, " Model 1 ROM "},
        {"Model 3 Romfile:", romfile3, " Model 3 ROM "},
        {"Model 4p Romfile:", romfile4p, " Model 4p ROM "},
    };
    path_menu("Kalomi ROM File Menu", settings, 0);
}

// A whole number typed over the setting's value; true when it was taken.
bool input_decimal(const char* title, int* setting, long low, long high)
{
    // Sixteen bytes hold any 32-bit number, the longest being "-2147483648" with its terminating
    // zero.
    char initial[16];
    snprintf(initial, sizeof initial, "%d", *setting);
    return trs_gui_input_number(title, initial, low, high, 10, nullptr, setting) == 0;
}

void input_colour(const char* title, int* colour)
{
    char initial[16];
    // Padding to six digits keeps the leading zeros that give the digits their places: pure green
    // appears as 00FF00, not FF00.
    snprintf(initial, sizeof initial, "%06X", static_cast<unsigned>(*colour));
    trs_gui_input_number(title, initial, 0, 0xFFFFFF, 16, "Enter the colour as six hexadecimal digits, RRGGBB",
                         colour);
}

// names and fonts run in parallel and both hold count entries: names[i] is what the user sees for
// font number fonts[i]. pending points into trs_gui_pending, so a choice made through it is not
// live yet.
struct Charsets {
    const char* title;
    const char* const* names;
    const int* fonts;
    int count;
    int* pending;
};

// Every row edits trs_gui_pending through the pointers in the tables below, so the screen keeps
// its look until the pending settings are applied.
void display_menu()
{
    static const char* const names1[] = {"early", "stock", "lcmod", "wider", "genie"};
    // The last number is 10 and not 4 because 4 to 9 belong to the Model 3 and Model 4 sets below.
    // The position in the list is therefore not the font number, and choose_value has to
    // translate.
    static const int fonts1[] = {0, 1, 2, 3, 10};
    static const char* const names3[] = {"katakana", "international", "bold"};
    static const int fonts3[] = {4, 5, 6};
    // Shares names3 with the Model 3, with font numbers of its own.
    static const int fonts4[] = {7, 8, 9};
    static const char* const leds[] = {"Hide", "Show"};
    TrsGuiPending& p = trs_gui_pending;
    const Charsets charsets[] = {
        {"Model 1 Character Set", names1, fonts1, 5, &p.charset1},
        {"Model 3 Character Set", names3, fonts3, 3, &p.charset3},
        {"Model 4/4p Character Set", names3, fonts4, 3, &p.charset4},
    };
    struct Colour {
        const char* name;
        const char* title;
        int* value;
    };
    const Colour colours[] = {
        {"Emulator Background Color", "Enter Background RGB color, in hex, RRGGBB", &p.background},
        {"Emulator Foreground Color", "Enter Foreground RGB color, in hex, RRGGBB", &p.foreground},
        {"GUI Background Color", "Enter GUI Background RGB color, in hex, RRGGBB", &p.gui_background},
        {"GUI Foreground Color", "Enter GUI Foreground RGB color, in hex, RRGGBB", &p.gui_foreground},
    };
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        char value[32];
        for (const Colour& colour : colours) {
            snprintf(value, sizeof value, "0x%06X", static_cast<unsigned>(*colour.value));
            trs_gui_menu_add_setting(menu, colour.name, value);
        }
        for (const Charsets& set : charsets) {
            trs_gui_menu_add_setting(menu, set.title, name_of_value(set.names, set.fonts, set.count, *set.pending), 40);
        }
        snprintf(value, sizeof value, "%8d", p.border_width);
        trs_gui_menu_add_setting(menu, "Border Width", value);
        trs_gui_menu_add_setting(menu, "Resize Window on Mode Change for Model 3", kNoYes[p.resize3 ? 1 : 0]);
        trs_gui_menu_add_setting(menu, "Resize Window on Mode Change for Model 4", kNoYes[p.resize4 ? 1 : 0]);
        trs_gui_menu_add_setting(menu, "Disk LED Display", leds[p.show_led ? 1 : 0]);
        selection = trs_gui_menu_run("Kalomi Display Setting Menu", menu, selection);
        if (selection < 0) {
            return;
        }
        // The tests follow the order in which the rows were added: 0 to 3 are colours, 4 to 6
        // character sets, 7 the border, 8 and 9 the resize flags and 10 the LEDs. A row inserted
        // above shifts all that come after it.
        if (selection < 4) {
            input_colour(colours[selection].title, colours[selection].value);
        } else if (selection < 7) {
            // Row 5, for example, gives charsets[1], the Model 3 set.
            const Charsets& set = charsets[selection - 4];
            *set.pending = choose_value("Charset", set.names, set.fonts, set.count, *set.pending);
        } else if (selection == 7) {
            input_decimal("Enter Window border width, in pixels", &p.border_width, 0, CONFIG_BORDER_MAX);
        } else if (selection == 8) {
            p.resize3 = choose_flag("Resize 3", kNoYes, p.resize3);
        } else if (selection == 9) {
            p.resize4 = choose_flag("Resize 4", kNoYes, p.resize4);
        } else {
            p.show_led = choose_flag("LED", leds, p.show_led);
        }
    }
}

// Row 0 of the popup is "None" and row i + 1 is joystick i. Subtracting 1 from the chosen row
// gives the joystick number, so row 3 means joystick 2 and "None" becomes -1.
void choose_joystick()
{
    // Room for any number the format could print, not only 0 to 7.
    static char lines[kMaxJoysticks + 1][72];
    const char* choices[kMaxJoysticks + 1];
    snprintf(lines[0], sizeof lines[0], "%60s", "None");
    choices[0] = lines[0];
    // Joysticks beyond the eighth are not offered, as the arrays have no room for them.
    const int count = std::min(SDL_NumJoysticks(), kMaxJoysticks);
    for (int i = 0; i < count; i++) {
        const char* name = SDL_JoystickName(i);
        // SDL may have no name for a device and return null. The name is padded or cut to 47
        // characters, which with the 13 in front makes 60, the width of the "None" line.
        snprintf(lines[i + 1], sizeof lines[i + 1], "Joystick %1d - %47.47s", i, name ? name : "");
        choices[i + 1] = lines[i + 1];
    }
    const int current = trs_gui_pending.joystick_num;
    // A configured joystick that is not plugged in falls back to the "None" row.
    const int selection = current >= 0 && current < count ? current + 1 : 0;
    trs_gui_pending.joystick_num = trs_gui_display_popup("Joystick", choices, count + 1, selection) - 1;
}

void joystick_menu()
{
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        // Stays "None" for a negative number, the value choose_joystick stores for no joystick.
        char joystick[32] = "None";
        if (trs_gui_pending.joystick_num >= 0) {
            snprintf(joystick, sizeof joystick, "Joystick %1d", trs_gui_pending.joystick_num);
        }
        trs_gui_menu_add_setting(menu, "Use Keypad for Joystick", kNoYes[trs_gui_pending.keypad_joystick ? 1 : 0]);
        trs_gui_menu_add_setting(menu, "USB Joystick/Gamepad", joystick, 48);
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Map Joystick to Keys/Functions");
        selection = trs_gui_menu_run("Kalomi Joystick Setting Menu", menu, selection);
        switch (selection) {
        case -1: return;
        case 0: trs_gui_pending.keypad_joystick = choose_flag("Keypad", kNoYes, trs_gui_pending.keypad_joystick); break;
        case 1: choose_joystick(); break;
        case 2: trs_gui_joystick_map_joystick(); break;
        default: break;
        }
    }
}


// These settings are live as soon as they are entered; none of them passes through
// trs_gui_pending. Those that need more than a new value make the extra call in their own case.
void misc_menu()
{
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        char value[32];
        trs_gui_menu_add_setting(menu, "Shift Bracket Emulation", kOffOn[trs_kb_bracket_state ? 1 : 0]);
        trs_gui_menu_add_setting(menu, "Turbo Mode", kOffOn[timer_overclock ? 1 : 0]);
        snprintf(value, sizeof value, "%10d", timer_overclock_rate);
        trs_gui_menu_add_setting(menu, "Turbo Speed", value, 48);
        snprintf(value, sizeof value, "%10d", stretch_amount);
        trs_gui_menu_add_setting(menu, "Keystretch Value", value, 48);
        trs_gui_menu_add_setting(menu, "Emtsafe", kOffOn[trs_emtsafe ? 1 : 0]);
        // Masked to one byte, so the value shown has two digits.
        snprintf(value, sizeof value, "0x%02X", static_cast<unsigned>(trs_uart_switches & 0xFF));
        trs_gui_menu_add_setting(menu, "Serial Switches", value, 54);
        add_path_lines(menu, "Serial Port Name:", trs_uart_name);
        selection = trs_gui_menu_run("Kalomi Misc Settings Menu", menu, selection);
        switch (selection) {
        case -1: return;
        case 0: trs_kb_bracket(choose_flag("Shift", kOffOn, trs_kb_bracket_state)); break;
        case 1:
            timer_overclock = choose_flag("Turbo", kOffOn, timer_overclock);
            // Passes the new turbo state on to the window caption, as the F11 key does.
            trs_screen_caption(timer_overclock);
            break;
        case 2: {
            // Typed into a copy, so that the limit below is applied before the live rate changes.
            // Zero and negative numbers are accepted by the input and raised to 1: entering -5
            // gives a rate of 1.
            int rate = timer_overclock_rate;
            if (input_decimal("Enter Turbo Rate multiplier", &rate, INT_MIN, CONFIG_TURBO_RATE_MAX)) {
                timer_overclock_rate = std::max(rate, 1);
            }
            break;
        }
        case 3: input_decimal("Enter Keystretch in cycles", &stretch_amount, 0, INT_MAX); break;
        case 4: trs_emtsafe = choose_flag("Safe", kOffOn, trs_emtsafe); break;
        case 5: {
            char initial[16];
            snprintf(initial, sizeof initial, "%2X", static_cast<unsigned>(trs_uart_switches & 0xFF));
            if (trs_gui_input_number("Enter Serial Switches in Hex, XX", initial, 0, 0xFF, 16, nullptr,
                                     &trs_uart_switches) == 0) {
                // The serial port is set up again after a new value has been accepted; a cancelled
                // input leaves it alone.
                trs_uart_init(0);
            }
            break;
        }
        case 7:
            // Row 6 is the heading, so the name is row 7. An unchanged or refused name does not
            // restart the serial port.
            if (edit_text("Enter Serial Port Name", trs_uart_name, sizeof trs_uart_name)) {
                trs_uart_init(0);
            }
            break;
        default: break;
        }
    }
}

// Other keys are read and dropped, so they do not reach whatever is opened next.
void wait_for_return_or_escape()
{
    for (;;) {
        const int key = trs_gui_get_key();
        if (key == GUI_KEY_RETURN || key == GUI_KEY_ESCAPE) {
            return;
        }
    }
}

// trs_write_version writes to a stream, so its output is caught in memory. The first word of the
// line is then replaced by "Version": "abc 1.2" becomes "Version 1.2".
std::string version_line()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&text, &size);
    if (!memory) {
        return "Kalomi";
    }
    trs_write_version(memory);
    // The text pointer and the size are valid only once the stream has been flushed or closed, so
    // this must come before text is read. The buffer then belongs to this function, which frees it
    // after copying.
    fclose(memory);
    std::string line = text ? text : "";
    free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    // A line without a space is kept whole.
    return "Version " + line.substr(line.find(' ') == std::string::npos ? 0 : line.find(' ') + 1);
}

void about_box()
{
    trs_gui_draw_screen_frame("About Kalomi");
    trs_gui_center_text("Kalomi", 3, 0);
    trs_gui_center_text(version_line().c_str(), 4, 0);
    trs_gui_center_text("An emulator of the TRS-80 Model I, III, 4 and 4P", 6, 0);
    trs_gui_center_text("F7 opens this menu, F8 quits, F12 the joystick menu", 8, 0);
    trs_gui_center_text("Alt-D floppies, Alt-T tape, Alt-S/Alt-L states", 9, 0);
    trs_gui_center_text("Bring your own ROM images", 11, 0);
    trs_gui_center_text("Return or Escape goes back", 12, 0);
    // The drawing has to be flushed before the wait, or the box might not be on the screen while
    // the program waits for a key.
    trs_x_flush();
    wait_for_return_or_escape();
}

// Return or Escape leads on to the about box, which waits for a second key before the main menu
// comes back.
void help_page()
{
    static const struct {
        int row;
        const char* text;
    } lines[] = {
        {1, "CHECK DISK CONTENT"},
        {2, "Type DIR Drive# (Enter) For ex. DIR 1"},
        {4, "LOADING DISK"},
        {5, "- For a CMD File called game/cmd : "},
        {6, "Type game (Enter)"},
        {7, "- For a BAS File called game/bas : "},
        {8, "Type BASIC (Enter) and RUN\"game/bas\" (Enter)"},
        {10, "LOADING CASSETTE"},
        {11, "Type SYSTEM (Enter), game (Enter), / (Enter)"},
        {12, "Or Type CLOAD (Enter), RUN (enter)"},
        {14, "Some commands can be sent by the virtual keyboard."},
    };
    trs_gui_draw_screen_frame("HELP");
    for (const auto& line : lines) {
        trs_gui_write_text(line.text, 2, line.row, 0);
    }
    trs_x_flush();
    wait_for_return_or_escape();
    about_box();
}

// Opens the file just to see whether it can be read, and returns true after telling the user that
// it cannot. trs_gui_read_config depends on this check, because it looks at no result from loading
// the file.
bool refuse_unreadable(const char* name)
{
    FILE* file = fopen(name, "rb");
    if (!file) {
        say_failure("Cannot read", name);
        return true;
    }
    fclose(file);
    return false;
}

// The newest snapshot's name without its folder, to open the browser on.
std::string newest_snapshot()
{
    char name[GUI_NAME_SIZE] = "";
    // The empty string stands for no snapshot; trs_gui_load_state turns it into a null pointer for
    // the browser.
    if (trs_state_newest_name(name, sizeof name) != 0) {
        return "";
    }
    return trs_gui_last_part(name);
}

}  // namespace

// The values are matched to the fields of TrsGuiPending by position. Reordering the fields there
// without reordering this list would mix up settings, mostly without a compile error.
void trs_gui_take_pending(void)
{
    trs_gui_pending = {trs_model, trs_charset1, trs_charset3, trs_charset4, foreground, background,
                       gui_foreground, gui_background, trs_show_led, resize3, resize4, window_border_width,
                       trs_keypad_joystick, trs_joystick_num};
}

// Does as little as the changes require: a new model starts a new machine, a display change alone
// rebuilds the screen, and with neither the screen is left untouched.
void trs_gui_apply_pending(void)
{
    if (trs_gui_pending.keypad_joystick != trs_keypad_joystick) {
        trs_keypad_joystick = trs_gui_pending.keypad_joystick;
        // Must follow the assignment, so that the keypad is set up for the new value.
        trs_set_keypad_joystick();
    }
    if (trs_gui_pending.model != trs_model) {
        // Display settings go live before the new machine starts, so that it comes up with them
        // and needs no second screen setup here.
        make_display_live();
        trs_model = trs_gui_pending.model;
        trs_gui_new_machine();
    } else if (display_changed()) {
        make_display_live();
        trs_screen_init();
        grafyx_redraw();
    }
}

namespace {

// The main menu's entries and what each opens.
struct MainMenuEntry {
    const char* title;
    void (*open)();
};

// The row number is the index into this table, so the text and its action cannot drift apart, and
// a new entry needs no change in trs_gui.
constexpr MainMenuEntry kMainMenu[] = {
    {"Floppy Disk Management (ALT-D)", trs_gui_disk_management},
    {"Hard Disk Management   (SHIFT-ALT-D)", trs_gui_hard_management},
    {"Cassette Management    (ALT-T)", trs_gui_cassette_management},
    {"TRS80 Model Selection", model_menu},
    {"Configuration/State File Management", config_menu},
    {"Printer Management", printer_menu},
    {"Select Default Directories", directory_menu},
    {"Select ROM Files", rom_menu},
    {"Display Settings", display_menu},
    {"Joystick Settings", joystick_menu},
    {"Miscellaneous Settings", misc_menu},
    {"HELP", help_page},
    {"About Kalomi", about_box},
};

}  // namespace

void trs_gui(void)
{
    int selection = 0;
    // Still set if an earlier visit ended by loading a machine; without the reset the menu would
    // close before it was shown.
    leave_menus = false;
    trs_gui_take_pending();
    while (!leave_menus) {
        TrsMenu menu;
        for (const MainMenuEntry& entry : kMainMenu) {
            trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "%s", entry.title);
        }
        const int chosen = trs_gui_menu_run("Kalomi Main Menu", menu, selection);
        if (chosen < 0) {
            // The one way out that applies the pending settings.
            trs_gui_apply_pending();
            return;
        }
        selection = chosen;
        if (chosen < static_cast<int>(std::size(kMainMenu))) {
            kMainMenu[chosen].open();
        }
    }
    // Reached after a snapshot or configuration has replaced the machine; the pending settings are
    // deliberately not applied on this path.
    trs_gui_show_pending_messages();
}

void trs_gui_write_config(void)
{
    char name[GUI_NAME_SIZE];
    if (trs_gui_input_string("Enter Filename (without extension), TAB selects directory", current_directory().c_str(),
                             name, 1) != 0 ||
        trs_gui_refuse_file_name(name)) {
        return;
    }
    // Added before the question about replacing a file, so that the question concerns the name
    // that will really be written.
    trs_add_extension(name, ".t8c");
    if (trs_gui_confirm_replace(name) && trs_write_config_file(name) != 0) {
        say_failure("Cannot write", name);
    }
}

// Returns 0 once the new machine has been started and -1 when nothing was changed. config_menu
// closes the menus on 0, and the Alt-R hot key redraws the screen on it.
int trs_gui_read_config(void)
{
    char name[GUI_NAME_SIZE];
    if (trs_gui_file_browse(current_directory().c_str(), name, 0, " Configuration (.t8c)") < 0 ||
        refuse_unreadable(name)) {
        return -1;
    }
    trs_load_config_file(name);
    // Starts the machine afresh from the settings just loaded.
    trs_gui_new_machine();
    return 0;
}

void trs_gui_save_state(void)
{
    char name[GUI_NAME_SIZE];
    const std::string dir = trs_gui_start_directory(trs_state_dir);
    if (trs_gui_input_string("Enter Filename (without extension), TAB selects directory", dir.c_str(), name, 1) != 0) {
        return;
    }
    // Nothing typed after the folder: the next numbered snapshot there.
    const size_t length = strlen(name);
    // Comparing with dir limits this to the folder first offered: if that was "/states/" and comes
    // back unaltered, a numbered snapshot is made. Any other name goes on to the check below.
    if (length > 0 && name[length - 1] == '/' && name == dir) {
        trs_state_save_numbered(nullptr, 0);
        return;
    }
    if (trs_gui_refuse_file_name(name)) {
        return;
    }
    // As with the configuration file, the extension comes first so that the right file is checked
    // for replacement.
    trs_add_extension(name, ".t8s");
    if (trs_gui_confirm_replace(name)) {
        trs_state_save(name);
    }
}

// Opens the browser on the newest snapshot if there is one. Cancelling and a failed load both
// return -1, so config_menu closes the menus only for a machine that was really loaded.
int trs_gui_load_state(void)
{
    char name[GUI_NAME_SIZE];
    const std::string newest = newest_snapshot();
    if (trs_gui_file_browse_at(trs_gui_start_directory(trs_state_dir).c_str(), name, 0, " Saved State (.t8s) ",
                               newest.empty() ? nullptr : newest.c_str()) < 0) {
        return -1;
    }
    return trs_state_load(name) == 0 ? 0 : -1;
}
