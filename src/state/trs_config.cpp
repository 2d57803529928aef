// Configuration file and command line: the settings table and the rules of
// each kind of setting, the defaults, the reader, the writer, the usage
// summary and the two-pass argument scan.
#include "state/trs_config.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/error.h"
#include "base/file_replace.h"
#include "base/user_dirs.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/trs_imp_exp.h"
#include "gui/trs_sdl_events.h"
#include "host/trs_printer.h"
#include "host/trs_uart.h"
#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

namespace {

// Drives 0 to 3 start as 5-inch drives and 4 to 7 as 8-inch ones; the step table below splits the
// drives in the same way.
constexpr std::array<int, CONFIG_DRIVES> kDefaultSizes = {5, 5, 5, 5, 8, 8, 8, 8};
constexpr std::array<int, CONFIG_DRIVES> kDefaultSteps = {1, 1, 1, 1, 2, 2, 2, 2};

}  // namespace

// The file that was last chosen by trs_load_config_file(), whether or not it could be read.
char trs_config_file[CONFIG_NAME_SIZE];
TrsRunRequest trs_run_request;
// Storage of the sizemap setting only. A change reaches the drives when trs_disk_setsizes() is
// called, which the loader and the command line do after their last setting.
std::array<int, CONFIG_DRIVES> disksizes = kDefaultSizes;
// No row of trs_settings stands for the steps, so they are neither read from nor written to the
// configuration file.
std::array<int, CONFIG_DRIVES> disksteps = kDefaultSteps;

namespace {

// Values are clamped to int so that no input can overflow a setting.
int clamp_to_int(long long value)
{
    // For example 3000000000 becomes 2147483647 instead of wrapping to a negative number.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Text without a leading number gives 0. Base 0 follows the C prefixes, so "0x10" is 16 and "010"
// is 8.
int parse_number(const char* text, int base)
{
    return clamp_to_int(strtoll(text, nullptr, base));
}

// The result is cut to the capacity and always ends with a zero byte; callers that must not cut a
// name check its length first.
void copy_name(char* target, size_t capacity, const char* text)
{
    snprintf(target, capacity, "%s", text);
}

// Every scalar change goes through here, resets included, so that a setting with a setter does not
// miss its side effects, such as the second scale factor.
void store(const ConfigSetting& setting, int value)
{
    if (setting.set) {
        setting.set(value);
    } else {
        *setting.number = value;
    }
}

// The value a text stands for, per scalar kind.

int number_from_text(const ConfigSetting& setting, const char* text)
{
    return parse_number(text, setting.base);
}

constexpr int kUnknownModel = -1;

int model_from_text(const ConfigSetting&, const char* word)
{
    if (strcmp(word, "1") == 0 || strcasecmp(word, "I") == 0) {
        return MODEL_I;
    }
    if (strcmp(word, "3") == 0 || strcasecmp(word, "III") == 0) {
        return MODEL_III;
    }
    if (strcmp(word, "4") == 0 || strcasecmp(word, "IV") == 0) {
        return MODEL_4;
    }
    if (strcasecmp(word, "4P") == 0 || strcasecmp(word, "IVp") == 0) {
        return MODEL_4P;
    }
    return kUnknownModel;
}

int charset_from_text(const ConfigSetting& setting, const char* text)
{
    const CharsetRule& rule = *setting.charset;
    const int* fonts_end = rule.fonts + rule.font_count;
    if (text[0] >= '0' && text[0] <= '9') {
        int font = parse_number(text, 10);
        return std::find(rule.fonts, fonts_end, font) != fonts_end ? font : rule.out_of_range;
    }
    // The test for an empty text is needed because strchr() finds the terminating zero as well,
    // which would give a place past the last font.
    const char* hit = text[0] ? strchr(rule.letters, text[0]) : nullptr;
    return hit ? rule.fonts[hit - rule.letters] : rule.unknown;
}

int colour_from_text(const ConfigSetting&, const char* text)
{
    // Base 16 accepts the text with or without 0x, so what format_colour() writes reads back. Bits
    // above the 24 of a colour are dropped.
    return static_cast<int>(strtoull(text, nullptr, 16) & 0xFFFFFF);
}

// The doubler by the first letter of its name; the words are the writer's.
struct DoublerWord {
    // First letters that choose this row, in both cases; empty for the row that takes all the
    // rest.
    const char* letters;
    const char* word;
};

// The place of a row is the value of the setting, so rows cannot be moved without changing what
// the number means.
constexpr DoublerWord kDoublers[] = {
    {"Nn", "nodoubler"},
    {"Pp", "percom"},
    {"RrTt", "tandy"},
    {"", "both"},
};
// Must remain the place of the last row: it bounds the search, and it is the answer when no letter
// matches.
constexpr int kDoublerBoth = 3;

// "tandy" and "Radio" both give 2 by their first letter, "none" gives 0, and "both", an empty text
// or any unknown word gives 3.
int doubler_from_text(const ConfigSetting&, const char* text)
{
    for (int doubler = 0; doubler < kDoublerBoth; doubler++) {
        // As with the fonts, an empty text must be kept from strchr(), which would match the end
        // of the first row's letters.
        if (text[0] && strchr(kDoublers[doubler].letters, text[0])) {
            return doubler;
        }
    }
    return kDoublerBoth;
}

constexpr int kNoJoystick = -1;

int joystick_from_text(const ConfigSetting&, const char* text)
{
    // Text that is neither none nor a number is read as joystick 0.
    return strcasecmp(text, "none") == 0 ? kNoJoystick : parse_number(text, 10);
}

// Readers: a flag or preset brings its value as choice and no text.

void read_choice(const ConfigSetting& setting, int choice, const char*)
{
    // The choice comes from list_options(): 1 for the plain name of a flag and 0 for its off name.
    store(setting, choice);
}

template <int (*from_text)(const ConfigSetting&, const char*)>
void read_scalar(const ConfigSetting& setting, int choice, const char* text)
{
    // A preset such as -scale2 comes without text and brings its number as choice; a value in text
    // goes through the kind's own conversion.
    int value = text ? from_text(setting, text) : choice;
    // Only the number kind has limits to keep. With scale limited to 1 to 4, a value of 9 is
    // stored as 4.
    if (setting.kind == SETTING_NUMBER) {
        value = std::clamp(value, setting.low, setting.high);
    }
    store(setting, value);
}

// A model that does not exist is refused, and the model stays as it was.
void read_model(const ConfigSetting& setting, int choice, const char* text)
{
    const int model = text ? model_from_text(setting, text) : choice;
    // The presets carry real models, so this is reached only with a text, and the message has a
    // word to show.
    if (model == kUnknownModel) {
        error("there is no model \"%s\": the models are 1, 3, 4 and 4P (also written I, III, IV and IVp)", text);
        return;
    }
    store(setting, model);
}

// apply_option() has already refused a text that does not fit, so nothing is cut here.
void read_text(const ConfigSetting& setting, int, const char* text)
{
    copy_name(setting.text, static_cast<size_t>(setting.size), text);
}

// Reads integers in drive order and stops at the first field that is not one.
void read_size_map(const ConfigSetting& setting, int, const char* text)
{
    // "5,5,8" sets drives 0 to 2 and leaves the others as they are. Sizes are stored as given;
    // trs_disk_setsizes() passes on only 5 and 8.
    const char* cursor = text;
    for (int drive = 0; drive < setting.size; drive++) {
        char* end = nullptr;
        long long size = strtoll(cursor, &end, 10);
        if (end == cursor) {
            return;
        }
        setting.number[drive] = clamp_to_int(size);
        // Blanks before a comma are skipped here, and those after it by strtoll().
        while (*end == ' ' || *end == '\t') {
            end++;
        }
        if (*end != ',') {
            return;
        }
        cursor = end + 1;
    }
}

// A field that is empty keeps its entry; the last field repeats to the end.
void read_button_map(const ConfigSetting& setting, int, const char* text)
{
    // "1,,3" gives button 0 the value 1, leaves button 1 alone and gives 3 to button 2 and all
    // after it. A field that is not a number stores -1.
    const char* field = text;
    for (int button = 0; button < setting.size; button++) {
        const char* comma = strchr(field, ',');
        if (field[0] != ',' && field[0] != '\0') {
            char* end = nullptr;
            long long key = strtoll(field, &end, 10);
            setting.number[button] = end != field ? clamp_to_int(key) : -1;
        }
        // Without a further comma the field stays where it is, which is what repeats the last one
        // for the remaining buttons.
        if (comma) {
            field = comma + 1;
        }
    }
}

// The media operations take writable names; an empty value empties the drive.
void read_medium(const ConfigSetting& setting, int drive, const char* text)
{
    // Works on a copy, since text may be an argument or part of a line that the media operation
    // must not change.
    char name[CONFIG_NAME_SIZE];
    copy_name(name, sizeof name, text);
    if (name[0]) {
        setting.medium->insert(drive, name);
    } else {
        setting.medium->remove(drive);
    }
}

// A value to show: numbers for the scalar kinds and the maps, text for the
// others; either the setting's current value or its default.
struct Shown {
    // Points at values held elsewhere: the setting's storage, its table row or a buffer of the
    // caller, which must last until the value has been formatted.
    const int* numbers;
    const char* text;
};

bool format_number(const ConfigSetting&, Shown value, char* out, size_t size)
{
    snprintf(out, size, "%d", value.numbers[0]);
    return true;
}

// Gives a whole line, not a value: the name of the flag when it is on and its off name when it is
// not.
bool format_flag(const ConfigSetting& setting, Shown value, char* out, size_t size)
{
    snprintf(out, size, "%s", value.numbers[0] ? setting.key : setting.off_key);
    return true;
}

struct ModelWord {
    int model;
    const char* word;
};

constexpr ModelWord kModelWords[] = {
    {MODEL_I, "1"},
    {MODEL_III, "3"},
    {MODEL_4, "4"},
    {MODEL_4P, "4P"},
};

// Another model number has no word, and no line is written for it.
bool format_model(const ConfigSetting&, Shown value, char* out, size_t size)
{
    for (const ModelWord& known : kModelWords) {
        if (known.model == value.numbers[0]) {
            snprintf(out, size, "%s", known.word);
            return true;
        }
    }
    return false;
}

bool format_text(const ConfigSetting&, Shown value, char* out, size_t size)
{
    snprintf(out, size, "%s", value.text);
    return true;
}

bool format_colour(const ConfigSetting&, Shown value, char* out, size_t size)
{
    // The 0x is for the reader's eye; 00FF00 is written as 0xff00 and reads back as the same
    // colour.
    snprintf(out, size, "0x%x", static_cast<unsigned>(value.numbers[0]));
    return true;
}

bool format_doubler(const ConfigSetting&, Shown value, char* out, size_t size)
{
    int doubler = value.numbers[0];
    // A number outside the table is shown as both, the same answer that doubler_from_text() gives
    // to an unknown word.
    bool named = doubler >= 0 && doubler < kDoublerBoth;
    snprintf(out, size, "%s", kDoublers[named ? doubler : kDoublerBoth].word);
    return true;
}

bool format_list(const ConfigSetting& setting, Shown value, char* out, size_t size)
{
    size_t used = 0;
    out[0] = '\0';
    // snprintf() returns the length it wanted, so used can pass size when the buffer is full. The
    // loop test then stops before size - used could wrap to a huge number.
    for (int entry = 0; entry < setting.size && used < size; entry++) {
        int wrote = snprintf(out + used, size - used, entry ? ",%d" : "%d", value.numbers[entry]);
        used += static_cast<size_t>(std::max(wrote, 0));
    }
    return true;
}

bool format_joystick(const ConfigSetting&, Shown value, char* out, size_t size)
{
    if (value.numbers[0] == kNoJoystick) {
        snprintf(out, size, "none");
    } else {
        snprintf(out, size, "%d", value.numbers[0]);
    }
    return true;
}

// An empty drive writes no line.
bool format_medium(const ConfigSetting&, Shown value, char* out, size_t size)
{
    // Returning false makes write_setting() skip the unit.
    if (!value.text || !value.text[0]) {
        return false;
    }
    snprintf(out, size, "%s", value.text);
    return true;
}

void reset_scalar(const ConfigSetting& setting)
{
    // Goes through store(), so that resetting scale, for example, sets both scale factors.
    store(setting, setting.fallback);
}

void reset_text(const ConfigSetting& setting)
{
    copy_name(setting.text, static_cast<size_t>(setting.size), setting.fallback_text);
}

void reset_list(const ConfigSetting& setting)
{
    std::copy(setting.fallback_list, setting.fallback_list + setting.size, setting.number);
}

void reset_medium(const ConfigSetting& setting)
{
    // The default of a drive is to be empty, so every unit of the setting is emptied.
    for (int drive = 0; drive < setting.units; drive++) {
        setting.medium->remove(drive);
    }
}

// What each kind of setting does; the rows stand in SettingKind order.
struct KindRules {
    // Repeats the row's place in kKinds, only so that kinds_in_order() can check it while
    // compiling.
    SettingKind kind;
    const char* placeholder; // the value in the usage summary; null: the kind takes none
    bool bounded_text;       // a longer value than size - 1 bytes is refused
    // The text is null when the name takes no value, and then choice holds the value; otherwise
    // choice matters only to media, as the drive number.
    void (*read)(const ConfigSetting& setting, int choice, const char* text);
    // Returns false when there is nothing to write, as for an empty drive.
    bool (*format)(const ConfigSetting& setting, Shown value, char* out, size_t size);
    void (*reset)(const ConfigSetting& setting);
};

// rules_of() indexes this table with the kind itself, so a row out of place would read one kind of
// setting by the rules of another.
constexpr KindRules kKinds[SETTING_KIND_COUNT] = {
    {SETTING_NUMBER, "N", false, read_scalar<number_from_text>, format_number, reset_scalar},
    {SETTING_FLAG, nullptr, false, read_choice, format_flag, reset_scalar},
    {SETTING_MODEL, "1|3|4|4P", false, read_model, format_model, reset_scalar},
    {SETTING_CHARSET, "FONT", false, read_scalar<charset_from_text>, format_number, reset_scalar},
    {SETTING_FILE, "PATH", true, read_text, format_text, reset_text},
    {SETTING_TEXT, "TEXT", true, read_text, format_text, reset_text},
    {SETTING_COLOUR, "RRGGBB", false, read_scalar<colour_from_text>, format_colour, reset_scalar},
    {SETTING_DOUBLER, "none|percom|tandy|both", false, read_scalar<doubler_from_text>, format_doubler,
     reset_scalar},
    {SETTING_SIZE_MAP, "5|8,...", false, read_size_map, format_list, reset_list},
    {SETTING_BUTTON_MAP, "KEY,...", false, read_button_map, format_list, reset_list},
    {SETTING_JOYSTICK, "N|none", false, read_scalar<joystick_from_text>, format_joystick, reset_scalar},
    {SETTING_MEDIUM, "FILE", true, read_medium, format_medium, reset_medium},
};

constexpr bool kinds_in_order()
{
    for (int kind = 0; kind < SETTING_KIND_COUNT; kind++) {
        if (kKinds[kind].kind != kind) {
            return false;
        }
    }
    return true;
}
static_assert(kinds_in_order(), "kKinds must list the kinds in SettingKind order");

const KindRules& rules_of(const ConfigSetting& setting)
{
    return kKinds[setting.kind];
}

// Builders of the table rows, one per kind. A default given as std::nullopt
// makes a setting that trs_set_to_defaults() leaves alone.

constexpr ConfigSetting scalar(const char* key, SettingKind kind, int* storage, std::optional<int> fallback,
                               const char* help)
{
    ConfigSetting setting;
    setting.key = key;
    setting.kind = kind;
    setting.number = storage;
    // Without a default the reset flag is off, and the 0 put into fallback is then not used by the
    // reset or the usage summary.
    setting.reset = fallback.has_value();
    setting.fallback = fallback.value_or(0);
    setting.help = help;
    return setting;
}

// An integer in the given base (10, or 0 for any C literal), unbounded.
constexpr ConfigSetting number(const char* key, int* storage, std::optional<int> fallback, int base,
                               const char* help)
{
    ConfigSetting setting = scalar(key, SETTING_NUMBER, storage, fallback, help);
    setting.base = base;
    return setting;
}

// This and the other wrappers take a row by value and return the changed copy, so that they can be
// nested around a builder in the table.
constexpr ConfigSetting within(ConfigSetting setting, int low, int high)
{
    setting.low = low;
    setting.high = high;
    return setting;
}

constexpr ConfigSetting flag(const char* key, const char* off_key, int* storage, std::optional<int> fallback,
                             const char* help)
{
    ConfigSetting setting = scalar(key, SETTING_FLAG, storage, fallback, help);
    // The off name also makes list_options() add a second option, which stores 0.
    setting.off_key = off_key;
    return setting;
}

constexpr ConfigSetting charset(const char* key, int* storage, int fallback, const CharsetRule& rule,
                                const char* help)
{
    ConfigSetting setting = scalar(key, SETTING_CHARSET, storage, fallback, help);
    // Only the address is kept, so the rule has to live as long as the table.
    setting.charset = &rule;
    return setting;
}

template <size_t N>
constexpr ConfigSetting with_presets(ConfigSetting setting, const SettingPreset (&presets)[N])
{
    // The array's length is deduced from the argument, so the count cannot drift from the presets
    // listed.
    setting.presets = presets;
    setting.preset_count = static_cast<int>(N);
    return setting;
}

constexpr ConfigSetting with_setter(ConfigSetting setting, void (*set)(int))
{
    // The setting keeps its storage pointer as well: the setter is used for writing, and the
    // current value is still read from number.
    setting.set = set;
    return setting;
}

constexpr ConfigSetting unsaved(ConfigSetting setting)
{
    // The setting still works as an option and as a line read from a file, but
    // trs_write_config_file() leaves it out.
    setting.saved = false;
    return setting;
}

template <size_t N>
constexpr ConfigSetting text(const char* key, SettingKind kind, char (&storage)[N],
                             std::optional<const char*> fallback, const char* help)
{
    ConfigSetting setting;
    setting.key = key;
    setting.kind = kind;
    setting.text = storage;
    // Deduced from the storage array, so the length check in apply_option() follows when the array
    // changes its size.
    setting.size = static_cast<int>(N);
    setting.reset = fallback.has_value();
    // For folders and ROM files this points at the path buffer of a DefaultPath. The address is
    // fixed when compiling, while the text is filled in at run time.
    setting.fallback_text = fallback.value_or("");
    setting.help = help;
    return setting;
}

constexpr ConfigSetting list(const char* key, SettingKind kind, int* storage, int entries, const int* fallback,
                             const char* help)
{
    ConfigSetting setting;
    setting.key = key;
    setting.kind = kind;
    setting.number = storage;
    setting.size = entries;
    // A list is left alone by the reset when no default is given, as the joystick button map is.
    setting.reset = fallback != nullptr;
    setting.fallback_list = fallback;
    setting.help = help;
    return setting;
}

template <size_t N>
constexpr ConfigSetting medium(const char* const (&keys)[N], const MediumOps& ops, const char* help)
{
    ConfigSetting setting;
    // The first unit's key stands for the whole setting in the usage summary; key_of() gives the
    // name of each unit.
    setting.key = keys[0];
    setting.kind = SETTING_MEDIUM;
    // No storage belongs to the row. The size is that of the name buffer in read_medium() and
    // bounds the text accepted.
    setting.size = CONFIG_NAME_SIZE;
    setting.medium = &ops;
    setting.unit_keys = keys;
    setting.units = static_cast<int>(N);
    setting.help = help;
    return setting;
}

// The vertical factor is twice the horizontal one, so scale2 gives 2 across and 4 down. Writing
// scale_x alone would break the proportion.
void set_scale(int factor)
{
    scale_x = factor;
    scale_y = 2 * factor;
}

constexpr SettingPreset kScalePresets[] = {{"scale1", 1}, {"scale2", 2}, {"scale3", 3}, {"scale4", 4}};
constexpr SettingPreset kModelPresets[] = {
    {"model1", MODEL_I}, {"model3", MODEL_III}, {"model4", MODEL_4}, {"model4p", MODEL_4P}};

constexpr CharsetRule kCharset1 = {"eslwg", {0, 1, 2, 3, 10}, 5, 3, 3};
// The place of a letter is the place of its font: k is 4, i is 5 and b is 6.
constexpr CharsetRule kCharset3 = {"kib", {4, 5, 6}, 3, 4, 5};
constexpr CharsetRule kCharset4 = {"kib", {7, 8, 9}, 3, 8, 8};

// The defaults below the media root (base/user_dirs.h), made again before
// every reset to the defaults: the root is decided at the first one.
struct DefaultPath {
    const char* name;  // below the media root
    // The settings table holds the address of this buffer, so the text may be rewritten but the
    // object must stay where it is.
    char path[CONFIG_NAME_SIZE];
};
DefaultPath rom_default = {"level2.rom", ""};
DefaultPath rom3_default = {"model3.rom", ""};
DefaultPath rom4p_default = {"MODEL4P.ROM", ""};
DefaultPath disk_dir_default = {"disks", ""};
DefaultPath hard_dir_default = {"harddisks", ""};
DefaultPath cass_dir_default = {"cassettes", ""};
DefaultPath disk_set_dir_default = {"disksets", ""};
DefaultPath state_dir_default = {"savedstates/", ""};
DefaultPath printer_dir_default = {"printer", ""};
DefaultPath screenshot_dir_default = {"screenshots", ""};

// The root and the name are joined as they stand, so the root has to end with its own slash. A new
// DefaultPath must be added to this list too, or its path stays empty.
void make_default_paths()
{
    DefaultPath* paths[] = {&rom_default,     &rom3_default,       &rom4p_default,     &disk_dir_default,
                            &hard_dir_default, &cass_dir_default,    &disk_set_dir_default, &state_dir_default,
                            &printer_dir_default, &screenshot_dir_default};
    const char* root = trs_user_dirs().media_root;
    for (DefaultPath* path : paths) {
        snprintf(path->path, sizeof path->path, "%s%s", root, path->name);
    }
}

constexpr MediumOps kFloppy = {trs_disk_insert, trs_disk_remove, trs_disk_getfilename};
constexpr MediumOps kHard = {trs_hard_attach, trs_hard_remove, trs_hard_getfilename};
constexpr const char* kFloppyKeys[] = {"disk0", "disk1", "disk2", "disk3", "disk4", "disk5", "disk6", "disk7"};
constexpr const char* kHardKeys[] = {"hard0", "hard1", "hard2", "hard3"};
constexpr const char* kCassetteKeys[] = {"cassette"};
// The keys are indexed by drive number, so there must be exactly one for each drive and unit.
static_assert(std::size(kFloppyKeys) == CONFIG_DRIVES && std::size(kHardKeys) == CONFIG_HARD_UNITS);

// There is one tape unit, so the drive number is dropped. The address of this object also tells
// report_missing_tape() that an option is the tape's.
constexpr MediumOps kCassette = {
    [](int, char* name) { trs_cassette_insert(name); },
    [](int) { trs_cassette_remove(); },
    [](int) { return trs_cassette_getfilename(); },
};

}  // namespace

// The option names, the defaults, the saved file and the usage summary are all made from these
// rows, in this order. A new row, a new preset or an off name changes the number of names, and
// CONFIG_OPTION_COUNT has to follow.
constexpr ConfigSetting trs_settings[] = {
    with_setter(with_presets(within(number("scale", &scale_x, DEFAULT_SCALE, 10, "window scale"), 1, 4), kScalePresets),
                set_scale),
    flag("resize3", "noresize3", &resize3, DEFAULT_RESIZE3, "resize the window when a Model III changes its text mode"),
    flag("resize4", "noresize4", &resize4, DEFAULT_RESIZE4, "resize the window when a Model 4 changes its text mode"),
    with_presets(scalar("model", SETTING_MODEL, &trs_model, MODEL_I, "model emulated"), kModelPresets),
    charset("charset1", &trs_charset1, DEFAULT_CHARSET1, kCharset1, "Model I font: early, stock, lcmod, wider, genie, or 0-3, 10"),
    charset("charset3", &trs_charset3, DEFAULT_CHARSET3, kCharset3, "Model III font: katakana, international, bold, or 4-6"),
    charset("charset4", &trs_charset4, DEFAULT_CHARSET4, kCharset4, "Model 4 and 4P font: katakana, international, bold, or 7-9"),
    text("romfile", SETTING_FILE, romfile, rom_default.path, "Model I ROM image"),
    text("romfile3", SETTING_FILE, romfile3, rom3_default.path, "Model III ROM image"),
    text("romfile4p", SETTING_FILE, romfile4p, rom4p_default.path, "Model 4P boot ROM image"),
    text("diskdir", SETTING_FILE, trs_disk_dir, disk_dir_default.path, "folder of floppy images"),
    text("harddir", SETTING_FILE, trs_hard_dir, hard_dir_default.path, "folder of hard-disk images"),
    text("cassdir", SETTING_FILE, trs_cass_dir, cass_dir_default.path, "folder of tape images"),
    text("disksetdir", SETTING_FILE, trs_disk_set_dir, disk_set_dir_default.path, "folder of disk sets"),
    text("statedir", SETTING_FILE, trs_state_dir, state_dir_default.path, "folder of saved states"),
    text("printerdir", SETTING_FILE, trs_printer_dir, printer_dir_default.path, "folder of printer output"),
    text("printercmd", SETTING_TEXT, trs_printer_command, std::nullopt,
         "command run on each closed printer file; %s stands for its name"),
    number("keystretch", &stretch_amount, DEFAULT_STRETCH_AMOUNT, 0,
           "T-states a key change is held for the guest to see"),
    within(number("borderwidth", &window_border_width, DEFAULT_BORDER_WIDTH, 0, "window border in pixels"), 0, CONFIG_BORDER_MAX),
    flag("fullscreen", "nofullscreen", &fullscreen, DEFAULT_FULLSCREEN, "start in full screen"),
    flag("microlabs", "nomicrolabs", &grafyx_microlabs, DEFAULT_GRAFYX_MICROLABS,
         "Model III graphics board works as the Micro-Labs board"),
    flag("showled", "hideled", &trs_show_led, DEFAULT_SHOW_LED, "show the drive indicators"),
    scalar("doubler", SETTING_DOUBLER, &trs_disk_doubler, DEFAULT_DISK_DOUBLER, "Model I double-density adapter"),
    list("sizemap", SETTING_SIZE_MAP, disksizes.data(), CONFIG_DRIVES, kDefaultSizes.data(),
         "floppy size per drive, 0 to 7"),
    flag("truedam", "notruedam", &trs_disk_truedam, DEFAULT_DISK_TRUEDAM,
         "data address marks as a real WD179x reports them"),
    number("samplerate", &cassette_default_sample_rate, DEFAULT_SAMPLE_RATE, 0,
           "sample rate of new WAV tapes, per second"),
    text("serial", SETTING_TEXT, trs_uart_name, std::nullopt, "host serial device"),
    number("switches", &trs_uart_switches, DEFAULT_UART_SWITCHES, 0, "serial port switch settings"),
    with_setter(flag("shiftbracket", "noshiftbracket", &trs_kb_bracket_state, 0,
                     "host [ \\ ] ^ _ reach the guest shifted, { | } ~ unshifted"),
                trs_kb_bracket),
    scalar("joysticknum", SETTING_JOYSTICK, &trs_joystick_num, DEFAULT_JOYSTICK_NUM,
           "host joystick shown in the menus"),
    flag("keypadjoy", "nokeypadjoy", &trs_keypad_joystick, DEFAULT_KEYPAD_JOYSTICK, "the keypad works as a joystick"),
    scalar("foreground", SETTING_COLOUR, &foreground, DEFAULT_FOREGROUND, "text colour"),
    scalar("background", SETTING_COLOUR, &background, DEFAULT_BACKGROUND, "background colour"),
    scalar("guiforeground", SETTING_COLOUR, &gui_foreground, DEFAULT_GUI_FOREGROUND, "menu text colour"),
    scalar("guibackground", SETTING_COLOUR, &gui_background, DEFAULT_GUI_BACKGROUND, "menu background colour"),
    flag("turbo", "noturbo", &timer_overclock, std::nullopt, "run faster than the real machine"),
    within(number("turborate", &timer_overclock_rate, std::nullopt, 10, "times the real speed in turbo"), 1,
           CONFIG_TURBO_RATE_MAX),
    medium(kFloppyKeys, kFloppy, "floppy image of each drive, 0 to 7"),
    medium(kHardKeys, kHard, "hard-disk image of each unit, 0 to 3"),
    medium(kCassetteKeys, kCassette, "tape image"),
    flag("mousepointer", "nomousepointer", &mousepointer, std::nullopt, "show the host pointer over the window"),
    list("joybuttonmap", SETTING_BUTTON_MAP, jbutton_map, JOY_BUTTON_MAP_SIZE, nullptr,
        "per joystick button: a key symbol, -1 fire, or -10 to -80 a menu function"),
    flag("joyaxismapped", "nojoyaxismapped", &jaxis_mapped, std::nullopt,
         "the first joystick axes and the hat drive the arrow keys"),
    flag("fasttape", "nofasttape", &trs_cassette_fast_load, DEFAULT_CASSETTE_FAST_LOAD,
         "load tapes unpaced, as fast as the host allows"),
    text("screenshotdir", SETTING_FILE, trs_screenshot_dir, screenshot_dir_default.path, "folder of screenshots"),
    unsaved(flag("emtsafe", "noemtsafe", &trs_emtsafe, 0,
                 "safe mode: traps may not change host files or run commands")),
};

namespace {

constexpr const char* key_of(const ConfigSetting& setting, int drive)
{
    return setting.unit_keys ? setting.unit_keys[drive] : setting.key;
}

// Turns each row into all the names it answers to: resize3 gives resize3 with 1 and noresize3 with
// 0, and the floppy row gives disk0 to disk7 with the drive number. It runs while compiling, so a
// name beyond the end of the array is a compile error.
constexpr std::array<trs_opt, CONFIG_OPTION_COUNT> list_options()
{
    std::array<trs_opt, CONFIG_OPTION_COUNT> list{};
    size_t next = 0;
    for (const ConfigSetting& setting : trs_settings) {
        bool is_flag = setting.kind == SETTING_FLAG;
        for (int drive = 0; drive < setting.units; drive++) {
            // The last field is what the reader gets as choice: 1 turns a flag on, a medium gets
            // its drive, and other settings have the single unit 0.
            list[next++] = {key_of(setting, drive), &setting, is_flag ? 0 : 1, is_flag ? 1 : drive};
        }
        if (setting.off_key) {
            list[next++] = {setting.off_key, &setting, 0, 0};
        }
        for (int preset = 0; preset < setting.preset_count; preset++) {
            list[next++] = {setting.presets[preset].name, &setting, 0, setting.presets[preset].value};
        }
    }
    return list;
}

// Catches the opposite case, fewer names than CONFIG_OPTION_COUNT: the entries left over have a
// null name, which trs_find_option() would hand to strcasecmp().
constexpr bool all_names_listed(const std::array<trs_opt, CONFIG_OPTION_COUNT>& list)
{
    for (const trs_opt& opt : list) {
        if (!opt.name) {
            return false;
        }
    }
    return true;
}

}  // namespace

constexpr std::array<trs_opt, CONFIG_OPTION_COUNT> options = list_options();
static_assert(all_names_listed(options), "CONFIG_OPTION_COUNT exceeds the names of trs_settings");

// Takes the name without its dash and in any case. Returns null for an unknown name; the entry
// found is part of a constant table and is not to be freed.
const trs_opt* trs_find_option(const char* name)
{
    for (const trs_opt& opt : options) {
        if (strcasecmp(opt.name, name) == 0) {
            return &opt;
        }
    }
    return nullptr;
}

// Works in place. A string of blanks only becomes empty.
void stripWhitespace(char* inputStr)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t start = 0;
    // The terminating zero is not a blank, so this loop stops at the end of the string.
    while (blank(inputStr[start])) {
        start++;
    }
    size_t length = strlen(inputStr + start);
    while (length > 0 && blank(inputStr[start + length - 1])) {
        length--;
    }
    // The two ranges overlap when there were leading blanks, which memmove() allows and memcpy()
    // does not.
    memmove(inputStr, inputStr + start, length);
    inputStr[length] = '\0';
}

void trs_disk_setsizes()
{
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        // Any other number in the size map leaves that drive at the size it has.
        if (disksizes[drive] == 5 || disksizes[drive] == 8) {
            trs_disk_setsize(drive, disksizes[drive]);
        }
    }
}

void trs_disk_setsteps()
{
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        // As with the sizes, a step other than 1 or 2 is not passed on to the drive.
        if (disksteps[drive] == 1 || disksteps[drive] == 2) {
            trs_disk_setstep(drive, disksteps[drive]);
        }
    }
}

void trs_set_to_defaults()
{
    // Has to come first, because the text defaults point at the buffers it fills.
    make_default_paths();
    for (const ConfigSetting& setting : trs_settings) {
        if (setting.reset) {
            rules_of(setting).reset(setting);
        }
    }
    // The active font is the Model I one until a screen of another model
    // picks its own.
    trs_charset = trs_charset1;
    // The steps have no row in trs_settings, so the loop above does not reach them.
    disksteps = kDefaultSteps;
}

namespace {

// The size map is written from the drives' sizes, not from disksizes, so that
// it records what the drives were last set to.
Shown current_value(const ConfigSetting& setting, int drive, std::array<int, CONFIG_DRIVES>& drive_sizes)
{
    // The size map is collected into drive_sizes, which belongs to the caller because the result
    // points into it. For the other kinds the result points at the live setting, and for a medium
    // at the name its operation gives.
    switch (setting.kind) {
    case SETTING_FILE:
    case SETTING_TEXT:
        return {nullptr, setting.text};
    case SETTING_MEDIUM:
        return {nullptr, setting.medium->name(drive)};
    case SETTING_SIZE_MAP:
        for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
            drive_sizes[drive] = trs_disk_getsize(drive);
        }
        return {drive_sizes.data(), nullptr};
    default:
        return {setting.number, nullptr};
    }
}

Shown default_value(const ConfigSetting& setting)
{
    // A scalar's default is shown through the address of the fallback in its own row, so the
    // formatters can treat it as a list of one number.
    return {setting.fallback_list ? setting.fallback_list : &setting.fallback, setting.fallback_text};
}

void write_setting(FILE* file, const ConfigSetting& setting)
{
    std::array<int, CONFIG_DRIVES> drive_sizes{};
    char value[CONFIG_LINE_SIZE];
    // A medium writes a line for each unit that holds an image; other settings have one unit and
    // write at most one line.
    for (int drive = 0; drive < setting.units; drive++) {
        if (!rules_of(setting).format(setting, current_value(setting, drive, drive_sizes), value, sizeof value)) {
            continue;
        }
        // A kind without a value has already formatted its whole line, so no name and equals sign
        // go before it.
        if (rules_of(setting).placeholder) {
            fprintf(file, "%s=%s\n", key_of(setting, drive), value);
        } else {
            fprintf(file, "%s\n", value);
        }
    }
}

}  // namespace

// A write that fails part-way (disk full, I/O error) is reported as a failure
// too, so that the menus never claim a saved configuration that is not there;
// the file is replaced only once the whole text is written, so that such a
// failure leaves the previous configuration as it was.
int trs_write_config_file(const char* filename)
{
    if (!filename) {
        return -1;
    }
    char* text = nullptr;
    size_t length = 0;
    // The text is built in memory first, so the file on disk is not touched until all settings are
    // formatted.
    FILE* file = open_memstream(&text, &length);
    if (!file) {
        return -1;
    }
    for (const ConfigSetting& setting : trs_settings) {
        if (setting.saved) {
            write_setting(file, setting);
        }
    }
    bool failed = ferror(file) != 0;
    // text and length are settled only once the stream is closed, so this has to come before the
    // replacement, and it is done even after an earlier error.
    failed |= fclose(file) != 0;
    failed = failed || trs_replace_file(filename, text, length) != 0;
    // The buffer of open_memstream() belongs to the caller and is freed on success and on failure
    // alike.
    free(text);
    return failed ? -1 : 0;
}

namespace {

// A value too long for its destination is refused rather than cut: a cut
// name would open, or create, some other file.
void apply_option(const trs_opt& opt, const char* value)
{
    const ConfigSetting& setting = *opt.setting;
    const KindRules& rules = rules_of(setting);
    // A flag or a preset carries its value in the option entry. Any value given in a configuration
    // line is not looked at.
    if (!opt.hasArg) {
        rules.read(setting, opt.intArg, nullptr);
        return;
    }
    // The size counts the terminating zero, so storage of 256 bytes takes 255 characters. The
    // limit is used only for kinds with bounded text; for the others the size means something
    // else.
    size_t limit = static_cast<size_t>(setting.size) - 1;
    if (rules.bounded_text && strlen(value) > limit) {
        error("value of %s is longer than %zu characters; ignored", opt.name, limit);
        return;
    }
    rules.read(setting, opt.intArg, value);
}

void apply_config_line(char* line)
{
    // Splits at the first equals sign, so a value may itself contain more of them. The line is
    // changed in place.
    char* value = strchr(line, '=');
    if (value) {
        *value++ = '\0';
        stripWhitespace(value);
    }
    stripWhitespace(line);
    const trs_opt* opt = trs_find_option(line);
    // A name that is not known, or one that lacks its value, is passed over without a message;
    // blank lines and remarks go this way too.
    if (!opt || (opt->hasArg && !value)) {
        return;
    }
    apply_option(*opt, value);
}

// Opened without waiting for a writer, and refused unless it is a regular
// file: a FIFO, a device or a directory would block the reader or read as
// nothing. *missing tells whether the file does not exist.
FILE* open_for_reading(const char* filename, bool* missing)
{
    *missing = false;
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return nullptr;
    }
    struct stat info;
    // Checks the descriptor already open rather than the name, so the file tested is the file that
    // is read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error("configuration file %s is not a regular file; ignored", filename);
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (!file) {
        // When fdopen() fails, no stream has taken over the descriptor, so it must be closed here.
        close(fd);
    }
    return file;
}

// The drives take the default sizes first: the file is to hold the defaults,
// and the size map is written from the drives.
void create_default_file(bool named)
{
    trs_disk_setsizes();
    trs_disk_setsteps();
    // Only the per-user default file gets its folder made; a file named by the user must be in a
    // folder that exists.
    if (!named && trs_user_dirs().per_user && trs_make_parent_folder(trs_config_file) != 0) {
        error("cannot make the folder of %s: %s", trs_config_file, strerror(errno));
        return;
    }
    if (trs_write_config_file(trs_config_file) != 0) {
        // Failing to make the default file is not reported: the program runs on the defaults in
        // any case. For a file the user named it is said.
        if (named) {
            error("configuration file %s does not exist and cannot be made: %s", trs_config_file, strerror(errno));
        }
        return;
    }
    if (named) {
        error("configuration file %s did not exist: made it with the default settings", trs_config_file);
    }
}

}  // namespace

// The defaults are written only where no file exists, and not by a
// headless run, which leaves the user's files alone: a file that exists but
// cannot be read is the user's, and is left alone.
int trs_load_config_file(const char* alternate_file)
{
    // Returns 1 when a file was read and 0 when the defaults alone are in force, which includes
    // the case where a default file has just been made.
    const char* name = alternate_file ? alternate_file : trs_user_dirs().config_file;
    // The reset comes before the file, so that settings the file does not mention have their
    // defaults and not values from an earlier load.
    trs_set_to_defaults();
    if (strlen(name) >= sizeof trs_config_file) {
        error("configuration file name is longer than %zu characters; ignored", sizeof trs_config_file - 1);
        return 0;
    }
    // The caller may pass trs_config_file itself, to load the same file again; copying a buffer
    // onto itself with snprintf() is undefined.
    if (name != trs_config_file) {
        copy_name(trs_config_file, sizeof trs_config_file, name);
    }
    bool missing = false;
    FILE* file = open_for_reading(trs_config_file, &missing);
    if (!file) {
        // Whether the run is headless comes from trs_run_request, so trs_scan_run_request() has to
        // be called before the configuration is loaded.
        if (missing && !trs_run_headless()) {
            create_default_file(alternate_file != nullptr);
        }
        return 0;
    }
    char line[CONFIG_LINE_SIZE];
    while (fgets(line, sizeof line, file)) {
        apply_config_line(line);
    }
    fclose(file);
    // Lines of the file change only the tables; these calls bring the sizes and steps to the
    // drives.
    trs_disk_setsizes();
    trs_disk_setsteps();
    return 1;
}

namespace {

// The options that say what to run rather than set a setting.
struct RunOption {
    const char* name;
    const char* placeholder; // null: takes no value
    // Gets null when the option has no placeholder, so only an option that has one may use the
    // value.
    void (*apply)(const char* value);
    const char* help;
};

// A second -script replaces the first, while -type adds up: -type A -type B types AB. These names
// are not in trs_settings, so a configuration file cannot set them.
constexpr RunOption kRunOptions[] = {
    {"script", "FILE", [](const char* value) { trs_run_request.script = value; },
     "run the commands of FILE (- reads them from standard input); implies -headless"},
    {"type", "TEXT", [](const char* value) { trs_run_request.type_text += value; },
     "type TEXT once the machine has started (\\n is ENTER; see the guide)"},
    {"headless", nullptr, [](const char*) { trs_run_request.headless = true; },
     "no window and no sound; the machine runs as fast as it can"},
    {"window", nullptr, [](const char*) { trs_run_request.window = true; },
     "open the window for a script too"},
};

// Returns null for anything without a dash, for a dash alone and for options that set a setting.
const RunOption* run_option_argument(const char* arg)
{
    if (arg[0] != '-') {
        return nullptr;
    }
    for (const RunOption& option : kRunOptions) {
        if (strcasecmp(arg + 1, option.name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// The column where the help text starts in the usage summary.
constexpr int kNamesColumn = 34;

// The names of a setting as the usage summary lists them.
void write_names(FILE* out, const ConfigSetting& setting, const char* placeholder)
{
    // fprintf() returns the number of characters written, and their sum is the width reached on
    // the line.
    int width = fprintf(out, "  -%s", setting.key);
    for (int drive = 1; drive < setting.units; drive++) {
        width += fprintf(out, " | -%s", key_of(setting, drive));
    }
    if (placeholder) {
        width += fprintf(out, " %s", placeholder);
    }
    if (setting.off_key) {
        width += fprintf(out, " | -%s", setting.off_key);
    }
    for (int preset = 0; preset < setting.preset_count; preset++) {
        width += fprintf(out, " | -%s", setting.presets[preset].name);
    }
    // Names that reach the help column get the line to themselves, and the help goes below them
    // after 34 blanks. Names 20 wide are followed by 14 blanks instead.
    if (width >= kNamesColumn) {
        fprintf(out, "\n%*s", kNamesColumn, "");
    } else {
        fprintf(out, "%*s", kNamesColumn - width, "");
    }
}

// A setting that is not reset shows the value it starts the program with.
void write_usage_line(FILE* out, const ConfigSetting& setting)
{
    const KindRules& rules = rules_of(setting);
    write_names(out, setting, rules.placeholder);
    fputs(setting.help, out);
    // A number without limits keeps the widest int range, and printing that would tell the user
    // nothing.
    if (setting.kind == SETTING_NUMBER && (setting.low != INT_MIN || setting.high != INT_MAX)) {
        fprintf(out, ", %d to %d", setting.low, setting.high);
    }
    std::array<int, CONFIG_DRIVES> drive_sizes{};
    Shown value = setting.reset ? default_value(setting) : current_value(setting, 0, drive_sizes);
    char shown[CONFIG_LINE_SIZE];
    // An empty text or an empty drive has no default worth showing, so the bracket is left out.
    if (rules.format(setting, value, shown, sizeof shown) && shown[0]) {
        fprintf(out, " (default %s)", shown);
    }
    fputc('\n', out);
}

}  // namespace

void trs_write_usage(FILE* out)
{
    // The summary can be asked for before any defaults have been set, and the path defaults would
    // then still be empty.
    make_default_paths();
    const char* program = program_name ? program_name : "kalomi";
    fprintf(out,
            "Usage: %s [-option [value]]... [CONFIG.t8c] [STATE.t8s] [FILE]...\n"
            "Runs the emulator with the settings of CONFIG.t8c (by default %s) and\n"
            "then of the options given, and loads the saved state STATE.t8s. Each FILE\n"
            "is run or put into a drive by its kind: a program (.cmd), a BASIC listing\n"
            "(.bas), a tape (.cas, .cpt, .wav), a floppy (.dsk, .jv1, .jv3, .dmk) or a\n"
            "hard disk (.hdv). In a configuration file an option is a line name=value,\n"
            "or its name alone.\n\n",
            program, trs_user_dirs().config_file);
    // The format begins with two blanks of its own, so the names are padded to two less than the
    // help column.
    fprintf(out, "  %-*s%s\n", kNamesColumn - 2, "-h | -help | --help", "show this summary and exit");
    fprintf(out, "  %-*s%s\n", kNamesColumn - 2, "--version | -version", "show the version and exit");
    for (const RunOption& option : kRunOptions) {
        char names[64];
        snprintf(names, sizeof names, "-%s%s%s", option.name, option.placeholder ? " " : "",
                 option.placeholder ? option.placeholder : "");
        fprintf(out, "  %-*s%s\n", kNamesColumn - 2, names, option.help);
    }
    for (const ConfigSetting& setting : trs_settings) {
        write_usage_line(out, setting);
    }
}

void trs_write_version(FILE* out)
{
    fprintf(out, "kalomi %s\n", KALOMI_VERSION);
}

namespace {

enum CommandRequest { REQUEST_RUN, REQUEST_HELP, REQUEST_VERSION };

CommandRequest request_of(const char* arg)
{
    // The whole argument is compared, dashes included and in any case, so a file named help is not
    // taken for a request.
    for (const char* help : {"-h", "-help", "--help"}) {
        if (strcasecmp(arg, help) == 0) {
            return REQUEST_HELP;
        }
    }
    for (const char* version : {"-version", "--version"}) {
        if (strcasecmp(arg, version) == 0) {
            return REQUEST_VERSION;
        }
    }
    return REQUEST_RUN;
}

// The case of the tail matters here, and a text shorter than four characters does not match at
// all.
bool ends_with(const char* text, const char* tail)
{
    size_t length = strlen(text);
    size_t tail_length = strlen(tail);
    return length >= 4 && length >= tail_length && strcmp(text + length - tail_length, tail) == 0;
}

// Only one dash is taken off, so a setting written with two dashes is not found.
const trs_opt* option_argument(const char* arg)
{
    return arg[0] == '-' ? trs_find_option(arg + 1) : nullptr;
}

// When several states are named, the last one whose name fits is kept.
void remember_state_file(const char* arg)
{
    if (strlen(arg) >= sizeof init_state_file) {
        error("snapshot file name is longer than %zu characters; ignored", sizeof init_state_file - 1);
        return;
    }
    copy_name(init_state_file, sizeof init_state_file, arg);
}

struct FoundFiles {
    const char* config;      // the configuration file named last, or null
    CommandRequest request;  // the first request for help or the version
};

// Also notes a snapshot to load. An option's value is never taken for a
// file or a request.
FoundFiles find_files(int argc, char** argv)
{
    FoundFiles found = {nullptr, REQUEST_RUN};
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // The first request stays: with -version -help the version is shown.
        if (found.request == REQUEST_RUN) {
            found.request = request_of(arg);
        }
        if (arg[0] == '-') {
            const trs_opt* opt = option_argument(arg);
            const RunOption* run = run_option_argument(arg);
            // Steps over the value, so that in "-type -help" the second word is text to type and
            // not a request for help.
            if ((opt && opt->hasArg) || (run && run->placeholder)) {
                i++;
            }
        } else if (ends_with(arg, ".t8c")) {
            found.config = arg;
        } else if (ends_with(arg, ".t8s")) {
            remember_state_file(arg);
        }
    }
    return found;
}

// An unknown option is said, and left alone; a file to run is the
// launcher's, which refuses one of a kind it does not know.
void report_stray_argument(const char* arg)
{
    // Requests for help or the version, a dash alone and plain file names are passed over in
    // silence.
    if (request_of(arg) == REQUEST_RUN && arg[0] == '-' && arg[1]) {
        error("there is no option %s (%s --help lists them); ignored", arg, program_name ? program_name : "kalomi");
    }
}

// A tape named to play that does not exist is said: it is made only when
// the machine records on it.
void report_missing_tape(const trs_opt& opt, const char* value)
{
    struct stat info;
    // The tape is recognised by the address of its operations. An empty value means an empty
    // drive, so there is no file to look for.
    if (opt.setting->kind == SETTING_MEDIUM && opt.setting->medium == &kCassette && value[0] &&
        stat(value, &info) != 0) {
        error("tape %s does not exist; recording on it will make it", value);
    }
}

// Options take effect from left to right, so the last of two that set the same thing holds. Plain
// file names change no setting here.
void apply_arguments(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        // trs_scan_run_request() reads these options; here they and their values are only stepped
        // over, so that a value is not taken for an option.
        const RunOption* run = run_option_argument(argv[i]);
        if (run) {
            i += run->placeholder ? 1 : 0;
            continue;
        }
        const trs_opt* opt = option_argument(argv[i]);
        if (!opt) {
            report_stray_argument(argv[i]);
            continue;
        }
        if (!opt->hasArg) {
            apply_option(*opt, nullptr);
            continue;
        }
        // The missing value can only be at the end of the line, so there is nothing left to apply.
        if (i + 1 >= argc) {
            error("option %s needs a value; ignored", argv[i]);
            return;
        }
        report_missing_tape(*opt, argv[i + 1]);
        apply_option(*opt, argv[++i]);
    }
}

}  // namespace

// Starts from an empty request, so a second call does not add to the first. It uses only the
// arguments and changes no setting, which lets it run before the configuration is loaded.
void trs_scan_run_request(int argc, char** argv)
{
    trs_run_request = TrsRunRequest{};
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const RunOption* run = run_option_argument(arg);
        if (run && run->placeholder) {
            if (i + 1 >= argc) {
                // Noted rather than reported: trs_launch_prepare() names the option and refuses to
                // start.
                trs_run_request.missing_value = arg;
                return;
            }
            run->apply(argv[++i]);
        } else if (run) {
            run->apply(nullptr);
        } else if (arg[0] == '-' && arg[1]) {
            // The value of a setting must be stepped over, or the image in "-disk0 game.dsk" would
            // be listed a second time as a file to run.
            const trs_opt* opt = option_argument(arg);
            i += (opt && opt->hasArg) ? 1 : 0;
        } else if (!ends_with(arg, ".t8c") && !ends_with(arg, ".t8s")) {
            trs_run_request.files.push_back(arg);
        }
    }
}

int trs_run_headless(void)
{
    // A script alone runs without a window and -window brings the window back, but an explicit
    // -headless wins over -window.
    return trs_run_request.headless || (!trs_run_request.script.empty() && !trs_run_request.window);
}

int trs_answer_info_request(int argc, char** argv)
{
    // Returns non-zero when the summary or the version was printed, and the caller is then
    // expected to end the program.
    CommandRequest request = find_files(argc, argv).request;
    if (request == REQUEST_HELP) {
        trs_write_usage(stdout);
    } else if (request == REQUEST_VERSION) {
        trs_write_version(stdout);
    }
    return request != REQUEST_RUN;
}

// A request for help or the version is answered before any file is read or
// created, and the emulator does not start.
int trs_parse_command_line(int argc, char** argv, int*)
{
    if (trs_answer_info_request(argc, argv)) {
        trs_exit();
    }
    FoundFiles found = find_files(argc, argv);
    // The file is loaded before the options are applied, so the command line overrides it. With no
    // file named, null selects the user's default one.
    trs_load_config_file(found.config);
    apply_arguments(argc, argv);
    // Needed again after the load, since a -sizemap option changes only the table, and the load
    // does not reach the drives when no file could be read.
    trs_disk_setsizes();
    trs_disk_setsteps();
    return 1;
}
