// Settings from the configuration file and the command line. The settings
// themselves are globals of the devices that use them; this module gives
// them their defaults, reads them from a file of "name=value" lines (or
// "name" alone for an option without a value), writes them back in the same
// form, and applies command-line arguments "-name" followed, where the
// option takes one, by its value.
//
// One table, trs_settings, has a row per setting: its key, its kind (how a
// value is read, written and reset), where it is kept, its default and a
// line of help; one row holds the images of all drives of one kind. The
// defaults, the reader, the writer and the usage summary all walk it;
// options is the list of option names derived from it.
//
// Usage: start-up calls trs_parse_command_line() once, before any device is
// initialised; the menus call trs_load_config_file() and
// trs_write_config_file() to read and save configurations. Every read starts
// from trs_set_to_defaults(), so a file need hold only the settings that
// differ from the defaults.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

constexpr int CONFIG_NAME_SIZE = 1024;   // bytes of a file or directory name, with its NUL
constexpr int CONFIG_LINE_SIZE = 1536;   // bytes read as one line, with its NUL
constexpr int CONFIG_SETTING_COUNT = 46; // rows of trs_settings
constexpr int CONFIG_OPTION_COUNT = 77;  // option names, rows of options
constexpr int CONFIG_DRIVES = 8;         // floppy drives
constexpr int CONFIG_HARD_UNITS = 4;     // hard-disk units
constexpr const char* DEFAULT_CONFIG_FILE = "/roms/trs80/kalomi.t8c";

// Range of borderwidth, in pixels: the widest window (80 columns of 8 pixels
// at scale 4, and a border on either side) must keep its coordinates within
// the 16-bit signed range of SDL's rectangles. A value outside is clamped.
constexpr int CONFIG_BORDER_MAX = (32767 - 80 * 8 * 4) / 2;

// Range of turborate, 1 to CONFIG_TURBO_RATE_MAX times the real speed. The
// pacing multiplies the rate by the tick rate (at most 60 Hz) and waits
// 1000 / (rate x ticks) ms a tick, so every rate from about 34 on already
// runs unpaced; the bound keeps the product far from overflowing.
constexpr int CONFIG_TURBO_RATE_MAX = 1000;

// How a setting's value is read, written and reset.
enum SettingKind : int {
    SETTING_NUMBER,     // an integer kept within [low, high], in the row's base
    SETTING_FLAG,       // an on/off pair: key sets 1, off_key sets 0; no value
    SETTING_MODEL,      // 1, 3, 4, 4P (or I, III, IV, IVp): trs_model 1, 3, 4, 5
    SETTING_CHARSET,    // a font by number or by the first letter of its name
    SETTING_FILE,       // a file or directory name
    SETTING_TEXT,       // free text (a command, a device name)
    SETTING_COLOUR,     // 0xRRGGBB, read as hexadecimal with or without 0x
    SETTING_DOUBLER,    // Model I doubler by first letter: none, percom, tandy, both
    SETTING_SIZE_MAP,   // floppy sizes (5 or 8 inch) in drive order, comma-separated
    SETTING_BUTTON_MAP, // a key or function per joystick button, comma-separated
    SETTING_JOYSTICK,   // a host joystick index, or "none" (-1)
    SETTING_MEDIUM,     // the image in a drive: inserted when read, written while held
    SETTING_KIND_COUNT
};

// An option that sets a setting to a fixed value without taking one.
struct SettingPreset {
    const char* name;
    int value;
};

// The fonts a charset setting accepts: a number among fonts, or a name whose
// first letter (lower case) stands at the same place in letters.
struct CharsetRule {
    const char* letters;
    int fonts[5];
    int font_count;
    int out_of_range; // font for a number that is not among fonts
    int unknown;      // font for a letter that is not among letters
};

// The operations of one kind of drive; unit is the drive's number.
struct MediumOps {
    void (*insert)(int unit, char* name);
    void (*remove)(int unit);
    char* (*name)(int unit); // the image held, "" or null when none
};

struct ConfigSetting {
    const char* key = nullptr;         // option name, and the key the writer writes
    SettingKind kind = SETTING_NUMBER;
    const char* help = nullptr;        // one line for the usage summary
    int* number = nullptr;             // scalar kinds: the owner's global; maps: its first entry
    char* text = nullptr;              // SETTING_FILE, SETTING_TEXT: the owner's buffer
    int size = 0;                      // bytes of text (media: the longest name + 1); entries of a map
    void (*set)(int value) = nullptr;  // the owner's setter where storing the number is not enough
    bool reset = true;                 // false: trs_set_to_defaults() leaves the value alone
    bool saved = true;                 // false: never written to a file
    int fallback = 0;                  // default of a scalar kind
    const char* fallback_text = "";    // default of a text kind ("" also empties a drive)
    const int* fallback_list = nullptr; // default of a map, size entries
    int low = INT_MIN;                 // SETTING_NUMBER: the value is clamped to [low, high]
    int high = INT_MAX;
    int base = 10;                     // 10, or 0 for decimal, octal (0...) or hexadecimal (0x...)
    const char* off_key = nullptr;     // SETTING_FLAG: the name that turns it off
    const SettingPreset* presets = nullptr; // further names that set fixed values
    int preset_count = 0;
    const CharsetRule* charset = nullptr;   // SETTING_CHARSET
    const MediumOps* medium = nullptr;      // SETTING_MEDIUM: the operations of its drives
    const char* const* unit_keys = nullptr; // SETTING_MEDIUM: the key of each drive; key is the first
    int units = 1;                          // drives of a medium, 1 for every other kind
};

// One option name: a setting's key (a medium's key of one drive), its
// off_key or one of its presets.
struct trs_opt_struct {
    const char* name = nullptr;
    const ConfigSetting* setting = nullptr;
    int hasArg = 0; // 1 if the option takes a value
    int intArg = 0; // the value a flag or preset sets (1 or 0 for a flag); a medium's drive
};
typedef struct trs_opt_struct trs_opt;

// The settings in the order the writer writes them.
extern const ConfigSetting trs_settings[CONFIG_SETTING_COUNT];
// Every option name: for each setting its key, then its off_key or presets.
extern const std::array<trs_opt, CONFIG_OPTION_COUNT> options;

// The current configuration file: the one named to the last read, whether
// or not it could be read (at most 1023 characters); "" before any read.
extern char trs_config_file[CONFIG_NAME_SIZE];
// Requested size per floppy drive, 5 or 8 (inch); other values are not applied.
extern std::array<int, CONFIG_DRIVES> disksizes;
// Requested step rate per floppy drive, 1 or 2; no option sets it.
extern std::array<int, CONFIG_DRIVES> disksteps;

// What the command line asks to run besides the settings, filled by
// trs_scan_run_request(); none of it is read from or written to a
// configuration file.
struct TrsRunRequest {
    std::vector<std::string> files; // named files other than .t8c and .t8s, in order
    std::string script;             // -script FILE ("-": standard input); "" for none
    std::string type_text;          // -type TEXT (several join in order); "" for none
    bool headless = false;          // -headless
    bool window = false;            // -window
    std::string missing_value;      // a run option given last, without its value ("-script"); "" for none
};
extern TrsRunRequest trs_run_request;

// Fills trs_run_request from the arguments (start-up does it before SDL
// starts, which a headless run starts without a window).
void trs_scan_run_request(int argc, char** argv);
// 1 when no window opens: -headless, or a script without -window.
int trs_run_headless(void);

// The option whose name matches without regard to case, or null.
const trs_opt* trs_find_option(const char* name);

int trs_load_config_file(const char* alternate_file);
int trs_write_config_file(const char* filename);
void trs_set_to_defaults();
// Applies the arguments over the configuration file they name. "-h", "-help"
// or "--help" prints the usage summary, "--version" or "-version" the
// version, and either then ends the program with status 0.
int trs_parse_command_line(int argc, char** argv, int* debug);
// If the command line asks for help (-h, -help, --help) or the version
// (-version, --version), prints it to standard output and returns 1;
// otherwise returns 0. Start-up asks before it starts SDL.
int trs_answer_info_request(int argc, char** argv);
void trs_write_usage(FILE* out);
void trs_write_version(FILE* out);
void trs_disk_setsizes();
void trs_disk_setsteps();
void stripWhitespace(char* inputStr);
