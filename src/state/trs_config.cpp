// Configuration file and command line: one option table, its handlers, the
// defaults, the reader, the writer and the two-pass argument scan.
#include "state/trs_config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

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

char trs_config_file[CONFIG_NAME_SIZE];
int disksizes[CONFIG_DRIVES] = {5, 5, 5, 5, 8, 8, 8, 8};
int disksteps[CONFIG_DRIVES] = {1, 1, 1, 1, 2, 2, 2, 2};

namespace {

constexpr int kHardUnits = 4;
constexpr int kDefaultSizes[CONFIG_DRIVES] = {5, 5, 5, 5, 8, 8, 8, 8};
constexpr int kDefaultSteps[CONFIG_DRIVES] = {1, 1, 1, 1, 2, 2, 2, 2};

// Values are clamped to int so that no input can overflow a setting.
int clamp_to_int(long long value)
{
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int parse_number(const char* text, int base)
{
    return clamp_to_int(strtoll(text, nullptr, base));
}

int parse_colour(const char* text)
{
    return static_cast<int>(strtoull(text, nullptr, 16) & 0xFFFFFF);
}

size_t string_capacity(const char* target)
{
    return target == trs_printer_command ? sizeof trs_printer_command : CONFIG_NAME_SIZE;
}

void copy_name(char* target, size_t capacity, const char* text)
{
    snprintf(target, capacity, "%s", text);
}

void set_scale(int factor)
{
    scale_x = factor < 1 ? 1 : factor > 4 ? 4 : factor;
    scale_y = scale_x * 2;
}

void trs_opt_scale(const char* arg, int, char*)
{
    set_scale(parse_number(arg, 10));
}

void trs_opt_scale2(const char*, int intarg, char*)
{
    set_scale(intarg);
}

void trs_opt_resize3(const char*, int intarg, char*)
{
    resize3 = intarg;
}

void trs_opt_resize4(const char*, int intarg, char*)
{
    resize4 = intarg;
}

void trs_opt_fullscreen(const char*, int intarg, char*)
{
    fullscreen = intarg;
}

int model_from_word(const char* word)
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
    return MODEL_I;
}

void trs_opt_model(const char* arg, int, char*)
{
    trs_model = model_from_word(arg);
}

void trs_opt_model2(const char*, int intarg, char*)
{
    trs_model = intarg;
}

struct CharsetRule {
    const char* letters;
    int fonts[5];
    int low;
    int high;
    int extra;
    int out_of_range;
    int unknown;
};

constexpr CharsetRule kCharset1 = {"eslwg", {0, 1, 2, 3, 10}, 0, 3, 10, 3, 3};
constexpr CharsetRule kCharset3 = {"kib", {4, 5, 6}, 4, 6, -1, 4, 5};
constexpr CharsetRule kCharset4 = {"kib", {7, 8, 9}, 7, 9, -1, 8, 8};

int charset_from_value(const CharsetRule& rule, const char* value)
{
    if (value[0] >= '0' && value[0] <= '9') {
        int font = parse_number(value, 10);
        bool accepted = (font >= rule.low && font <= rule.high) || font == rule.extra;
        return accepted ? font : rule.out_of_range;
    }
    const char* hit = value[0] ? strchr(rule.letters, value[0]) : nullptr;
    return hit ? rule.fonts[hit - rule.letters] : rule.unknown;
}

void trs_opt_charset1(const char* arg, int, char*)
{
    trs_charset1 = charset_from_value(kCharset1, arg);
}

void trs_opt_charset3(const char* arg, int, char*)
{
    trs_charset3 = charset_from_value(kCharset3, arg);
}

void trs_opt_charset4(const char* arg, int, char*)
{
    trs_charset4 = charset_from_value(kCharset4, arg);
}

void trs_opt_string(const char* arg, int, char* stringarg)
{
    copy_name(stringarg, string_capacity(stringarg), arg);
}

// The media operations take writable names; an empty value empties the slot.
void trs_opt_disk(const char* arg, int intarg, char*)
{
    char name[CONFIG_NAME_SIZE];
    copy_name(name, sizeof name, arg);
    if (name[0]) {
        trs_disk_insert(intarg, name);
    } else {
        trs_disk_remove(intarg);
    }
}

void trs_opt_hard(const char* arg, int intarg, char*)
{
    char name[CONFIG_NAME_SIZE];
    copy_name(name, sizeof name, arg);
    if (name[0]) {
        trs_hard_attach(intarg, name);
    } else {
        trs_hard_remove(intarg);
    }
}

void trs_opt_cass(const char* arg, int, char*)
{
    char name[CONFIG_NAME_SIZE];
    copy_name(name, sizeof name, arg);
    if (name[0]) {
        trs_cassette_insert(name);
    } else {
        trs_cassette_remove();
    }
}

void trs_opt_keystretch(const char* arg, int, char*)
{
    stretch_amount = parse_number(arg, 0);
}

void trs_opt_borderwidth(const char* arg, int, char*)
{
    window_border_width = parse_number(arg, 0);
}

void trs_opt_samplerate(const char* arg, int, char*)
{
    cassette_default_sample_rate = parse_number(arg, 0);
}

void trs_opt_switches(const char* arg, int, char*)
{
    trs_uart_switches = parse_number(arg, 0);
}

void trs_opt_turborate(const char* arg, int, char*)
{
    int rate = parse_number(arg, 10);
    timer_overclock_rate = rate < 1 ? 1 : rate;
}

// Reads integers in drive order and stops at the first field that is not one.
void trs_opt_sizemap(const char* arg, int, char*)
{
    const char* cursor = arg;
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        char* end = nullptr;
        long long size = strtoll(cursor, &end, 10);
        if (end == cursor) {
            return;
        }
        disksizes[drive] = clamp_to_int(size);
        while (*end == ' ' || *end == '\t') {
            end++;
        }
        if (*end != ',') {
            return;
        }
        cursor = end + 1;
    }
}

void trs_opt_doubler(const char* arg, int, char*)
{
    switch (arg[0]) {
    case 'N':
    case 'n':
        trs_disk_doubler = 0;
        break;
    case 'P':
    case 'p':
        trs_disk_doubler = 1;
        break;
    case 'R':
    case 'r':
    case 'T':
    case 't':
        trs_disk_doubler = 2;
        break;
    default:
        trs_disk_doubler = 3;
        break;
    }
}

void trs_opt_joysticknum(const char* arg, int, char*)
{
    trs_joystick_num = strcasecmp(arg, "none") == 0 ? -1 : parse_number(arg, 10);
}

// A field that is empty keeps its entry; the last field repeats to the end.
void trs_opt_joybuttonmap(const char* arg, int, char*)
{
    const char* field = arg;
    for (int button = 0; button < JOY_BUTTON_MAP_SIZE; button++) {
        const char* comma = strchr(field, ',');
        if (field[0] != ',' && field[0] != '\0') {
            char* end = nullptr;
            long long key = strtoll(field, &end, 10);
            bool number = end != field;
            jbutton_map[button] = number ? clamp_to_int(key) : -1;
        }
        if (comma) {
            field = comma + 1;
        }
    }
}

void trs_opt_foreground(const char* arg, int, char*)
{
    foreground = parse_colour(arg);
}

void trs_opt_background(const char* arg, int, char*)
{
    background = parse_colour(arg);
}

void trs_opt_guiforeground(const char* arg, int, char*)
{
    gui_foreground = parse_colour(arg);
}

void trs_opt_guibackground(const char* arg, int, char*)
{
    gui_background = parse_colour(arg);
}

void trs_opt_microlabs(const char*, int intarg, char*)
{
    grafyx_microlabs = intarg;
}

void trs_opt_led(const char*, int intarg, char*)
{
    trs_show_led = intarg;
}

void trs_opt_truedam(const char*, int intarg, char*)
{
    trs_disk_truedam = intarg;
}

void trs_opt_shiftbracket(const char*, int intarg, char*)
{
    trs_kb_bracket(intarg);
}

void trs_opt_keypadjoy(const char*, int intarg, char*)
{
    trs_keypad_joystick = intarg;
}

void trs_opt_emtsafe(const char*, int intarg, char*)
{
    trs_emtsafe = intarg;
}

void trs_opt_turbo(const char*, int intarg, char*)
{
    timer_overclock = intarg;
}

void trs_opt_mousepointer(const char*, int intarg, char*)
{
    mousepointer = intarg;
}

void trs_opt_joyaxismapped(const char*, int intarg, char*)
{
    jaxis_mapped = intarg;
}

bool takes_file_name(const trs_opt& opt)
{
    return opt.strArg || opt.handler == trs_opt_disk || opt.handler == trs_opt_hard || opt.handler == trs_opt_cass;
}

// Longest value the option can hold, or 0 where length does not matter.
size_t value_limit(const trs_opt& opt)
{
    if (!takes_file_name(opt)) {
        return 0;
    }
    return (opt.strArg ? string_capacity(opt.strArg) : CONFIG_NAME_SIZE) - 1;
}

// A value too long for its destination is refused rather than cut: a cut
// name would open, or create, some other file.
void apply_option(const trs_opt& opt, const char* value)
{
    if (!opt.hasArg) {
        opt.handler(nullptr, opt.intArg, opt.strArg);
        return;
    }
    size_t limit = value_limit(opt);
    if (limit && strlen(value) > limit) {
        error("value of %s is longer than %zu characters; ignored", opt.name, limit);
        return;
    }
    opt.handler(value, opt.intArg, opt.strArg);
}

}  // namespace

const trs_opt options[CONFIG_OPTION_COUNT] = {
    {"scale", trs_opt_scale, 1, 0, nullptr},
    {"scale1", trs_opt_scale2, 0, 1, nullptr},
    {"scale2", trs_opt_scale2, 0, 2, nullptr},
    {"scale3", trs_opt_scale2, 0, 3, nullptr},
    {"scale4", trs_opt_scale2, 0, 4, nullptr},
    {"resize3", trs_opt_resize3, 0, 1, nullptr},
    {"noresize3", trs_opt_resize3, 0, 0, nullptr},
    {"resize4", trs_opt_resize4, 0, 1, nullptr},
    {"noresize4", trs_opt_resize4, 0, 0, nullptr},
    {"fullscreen", trs_opt_fullscreen, 0, 1, nullptr},
    {"nofullscreen", trs_opt_fullscreen, 0, 0, nullptr},
    {"model", trs_opt_model, 1, 0, nullptr},
    {"model1", trs_opt_model2, 0, 1, nullptr},
    {"model3", trs_opt_model2, 0, 3, nullptr},
    {"model4", trs_opt_model2, 0, 4, nullptr},
    {"model4p", trs_opt_model2, 0, 5, nullptr},
    {"charset1", trs_opt_charset1, 1, 0, nullptr},
    {"charset3", trs_opt_charset3, 1, 0, nullptr},
    {"charset4", trs_opt_charset4, 1, 0, nullptr},
    {"romfile", trs_opt_string, 1, 0, romfile},
    {"romfile3", trs_opt_string, 1, 0, romfile3},
    {"romfile4p", trs_opt_string, 1, 0, romfile4p},
    {"disk0", trs_opt_disk, 1, 0, nullptr},
    {"disk1", trs_opt_disk, 1, 1, nullptr},
    {"disk2", trs_opt_disk, 1, 2, nullptr},
    {"disk3", trs_opt_disk, 1, 3, nullptr},
    {"disk4", trs_opt_disk, 1, 4, nullptr},
    {"disk5", trs_opt_disk, 1, 5, nullptr},
    {"disk6", trs_opt_disk, 1, 6, nullptr},
    {"disk7", trs_opt_disk, 1, 7, nullptr},
    {"hard0", trs_opt_hard, 1, 0, nullptr},
    {"hard1", trs_opt_hard, 1, 1, nullptr},
    {"hard2", trs_opt_hard, 1, 2, nullptr},
    {"hard3", trs_opt_hard, 1, 3, nullptr},
    {"cassette", trs_opt_cass, 1, 0, nullptr},
    {"diskdir", trs_opt_string, 1, 0, trs_disk_dir},
    {"harddir", trs_opt_string, 1, 0, trs_hard_dir},
    {"cassdir", trs_opt_string, 1, 0, trs_cass_dir},
    {"disksetdir", trs_opt_string, 1, 0, trs_disk_set_dir},
    {"statedir", trs_opt_string, 1, 0, trs_state_dir},
    {"printerdir", trs_opt_string, 1, 0, trs_printer_dir},
    {"printercmd", trs_opt_string, 1, 0, trs_printer_command},
    {"keystretch", trs_opt_keystretch, 1, 0, nullptr},
    {"borderwidth", trs_opt_borderwidth, 1, 0, nullptr},
    {"microlabs", trs_opt_microlabs, 0, 1, nullptr},
    {"nomicrolabs", trs_opt_microlabs, 0, 0, nullptr},
    {"showled", trs_opt_led, 0, 1, nullptr},
    {"hideled", trs_opt_led, 0, 0, nullptr},
    {"doubler", trs_opt_doubler, 1, 0, nullptr},
    {"sizemap", trs_opt_sizemap, 1, 0, nullptr},
    {"truedam", trs_opt_truedam, 0, 1, nullptr},
    {"notruedam", trs_opt_truedam, 0, 0, nullptr},
    {"samplerate", trs_opt_samplerate, 1, 0, nullptr},
    {"serial", trs_opt_string, 1, 0, trs_uart_name},
    {"switches", trs_opt_switches, 1, 0, nullptr},
    {"shiftbracket", trs_opt_shiftbracket, 0, 1, nullptr},
    {"noshiftbracket", trs_opt_shiftbracket, 0, 0, nullptr},
    {"keypadjoy", trs_opt_keypadjoy, 0, 1, nullptr},
    {"nokeypadjoy", trs_opt_keypadjoy, 0, 0, nullptr},
    {"joysticknum", trs_opt_joysticknum, 1, 0, nullptr},
    {"foreground", trs_opt_foreground, 1, 0, nullptr},
    {"background", trs_opt_background, 1, 0, nullptr},
    {"guiforeground", trs_opt_guiforeground, 1, 0, nullptr},
    {"guibackground", trs_opt_guibackground, 1, 0, nullptr},
    {"emtsafe", trs_opt_emtsafe, 0, 1, nullptr},
    {"noemtsafe", trs_opt_emtsafe, 0, 0, nullptr},
    {"turbo", trs_opt_turbo, 0, 1, nullptr},
    {"noturbo", trs_opt_turbo, 0, 0, nullptr},
    {"turborate", trs_opt_turborate, 1, 0, nullptr},
    {"mousepointer", trs_opt_mousepointer, 0, 1, nullptr},
    {"nomousepointer", trs_opt_mousepointer, 0, 0, nullptr},
    {"joybuttonmap", trs_opt_joybuttonmap, 1, 0, nullptr},
    {"joyaxismapped", trs_opt_joyaxismapped, 0, 1, nullptr},
    {"nojoyaxismapped", trs_opt_joyaxismapped, 0, 0, nullptr},
};

const trs_opt* trs_find_option(const char* name)
{
    for (const trs_opt& opt : options) {
        if (strcasecmp(opt.name, name) == 0) {
            return &opt;
        }
    }
    return nullptr;
}

void stripWhitespace(char* inputStr)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t start = 0;
    while (blank(inputStr[start])) {
        start++;
    }
    size_t length = strlen(inputStr + start);
    while (length > 0 && blank(inputStr[start + length - 1])) {
        length--;
    }
    memmove(inputStr, inputStr + start, length);
    inputStr[length] = '\0';
}

void trs_disk_setsizes()
{
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        if (disksizes[drive] == 5 || disksizes[drive] == 8) {
            trs_disk_setsize(drive, disksizes[drive]);
        }
    }
}

void trs_disk_setsteps()
{
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        if (disksteps[drive] == 1 || disksteps[drive] == 2) {
            trs_disk_setstep(drive, disksteps[drive]);
        }
    }
}

namespace {

void remove_all_media()
{
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        trs_disk_remove(drive);
    }
    for (int unit = 0; unit < kHardUnits; unit++) {
        trs_hard_remove(unit);
    }
    trs_cassette_remove();
}

void set_default_names()
{
    copy_name(romfile, sizeof romfile, ROMFILE_DEFAULT);
    copy_name(romfile3, sizeof romfile3, ROMFILE3_DEFAULT);
    copy_name(romfile4p, sizeof romfile4p, ROMFILE4P_DEFAULT);
    copy_name(trs_disk_dir, sizeof trs_disk_dir, "/roms/trs80/disks");
    copy_name(trs_hard_dir, sizeof trs_hard_dir, "/roms/trs80/harddisks");
    copy_name(trs_cass_dir, sizeof trs_cass_dir, "/roms/trs80/cassettes");
    copy_name(trs_disk_set_dir, sizeof trs_disk_set_dir, "/roms/trs80/disksets");
    copy_name(trs_state_dir, sizeof trs_state_dir, "/roms/trs80/savedstates/");
    copy_name(trs_printer_dir, sizeof trs_printer_dir, "/roms/trs80/printer");
}

}  // namespace

void trs_set_to_defaults()
{
    remove_all_media();
    set_scale(1);
    resize3 = 1;
    resize4 = 0;
    fullscreen = 0;
    trs_model = MODEL_I;
    trs_charset = 3;
    trs_charset1 = 3;
    trs_charset3 = 4;
    trs_charset4 = 8;
    set_default_names();
    stretch_amount = 4000;
    window_border_width = 2;
    grafyx_microlabs = 0;
    trs_show_led = 1;
    trs_disk_doubler = 3;
    memcpy(disksizes, kDefaultSizes, sizeof disksizes);
    memcpy(disksteps, kDefaultSteps, sizeof disksteps);
    trs_disk_truedam = 0;
    cassette_default_sample_rate = 44100;
    trs_uart_switches = 0x6F;
    trs_kb_bracket(0);
    trs_keypad_joystick = 1;
    trs_joystick_num = 0;
    foreground = 0xFFFFFF;
    background = 0x000000;
    gui_foreground = 0xFFFFFF;
    gui_background = 0x008010;
    trs_emtsafe = 0;
}

namespace {

void write_flag(FILE* file, int on, const char* on_word, const char* off_word)
{
    fprintf(file, "%s\n", on ? on_word : off_word);
}

void write_model(FILE* file)
{
    switch (trs_model) {
    case MODEL_I:
        fputs("model=1\n", file);
        break;
    case MODEL_III:
        fputs("model=3\n", file);
        break;
    case MODEL_4:
        fputs("model=4\n", file);
        break;
    case MODEL_4P:
        fputs("model=4P\n", file);
        break;
    default:
        break;
    }
}

const char* doubler_word(int doubler)
{
    switch (doubler) {
    case 0:
        return "nodoubler";
    case 1:
        return "percom";
    case 2:
        return "tandy";
    default:
        return "both";
    }
}

void write_display(FILE* file)
{
    fprintf(file, "scale=%d\n", scale_x);
    write_flag(file, resize3, "resize3", "noresize3");
    write_flag(file, resize4, "resize4", "noresize4");
    write_model(file);
    fprintf(file, "charset1=%d\n", trs_charset1);
    fprintf(file, "charset3=%d\n", trs_charset3);
    fprintf(file, "charset4=%d\n", trs_charset4);
}

void write_names(FILE* file)
{
    fprintf(file, "romfile=%s\n", romfile);
    fprintf(file, "romfile3=%s\n", romfile3);
    fprintf(file, "romfile4p=%s\n", romfile4p);
    fprintf(file, "diskdir=%s\n", trs_disk_dir);
    fprintf(file, "harddir=%s\n", trs_hard_dir);
    fprintf(file, "cassdir=%s\n", trs_cass_dir);
    fprintf(file, "disksetdir=%s\n", trs_disk_set_dir);
    fprintf(file, "statedir=%s\n", trs_state_dir);
    fprintf(file, "printerdir=%s\n", trs_printer_dir);
    fprintf(file, "printercmd=%s\n", trs_printer_command);
}

void write_devices(FILE* file)
{
    fprintf(file, "keystretch=%d\n", stretch_amount);
    fprintf(file, "borderwidth=%d\n", window_border_width);
    write_flag(file, fullscreen, "fullscreen", "nofullscreen");
    write_flag(file, grafyx_microlabs, "microlabs", "nomicrolabs");
    write_flag(file, trs_show_led, "showled", "hideled");
    fprintf(file, "doubler=%s\n", doubler_word(trs_disk_doubler));
    fputs("sizemap=", file);
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        fprintf(file, drive < CONFIG_DRIVES - 1 ? "%d," : "%d\n", trs_disk_getsize(drive));
    }
    write_flag(file, trs_disk_truedam, "truedam", "notruedam");
    fprintf(file, "samplerate=%d\n", cassette_default_sample_rate);
    fprintf(file, "serial=%s\n", trs_uart_name);
    fprintf(file, "switches=%d\n", trs_uart_switches);
    write_flag(file, trs_kb_bracket_state, "shiftbracket", "noshiftbracket");
    if (trs_joystick_num == -1) {
        fputs("joysticknum=none\n", file);
    } else {
        fprintf(file, "joysticknum=%d\n", trs_joystick_num);
    }
    write_flag(file, trs_keypad_joystick, "keypadjoy", "nokeypadjoy");
}

void write_colours_and_speed(FILE* file)
{
    fprintf(file, "foreground=0x%x\n", foreground);
    fprintf(file, "background=0x%x\n", background);
    fprintf(file, "guiforeground=0x%x\n", gui_foreground);
    fprintf(file, "guibackground=0x%x\n", gui_background);
    write_flag(file, timer_overclock, "turbo", "noturbo");
    fprintf(file, "turborate=%d\n", timer_overclock_rate);
}

bool has_name(const char* name)
{
    return name && name[0];
}

void write_media(FILE* file)
{
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        if (has_name(trs_disk_getfilename(drive))) {
            fprintf(file, "disk%d=%s\n", drive, trs_disk_getfilename(drive));
        }
    }
    for (int unit = 0; unit < kHardUnits; unit++) {
        if (has_name(trs_hard_getfilename(unit))) {
            fprintf(file, "hard%d=%s\n", unit, trs_hard_getfilename(unit));
        }
    }
    if (has_name(trs_cassette_getfilename())) {
        fprintf(file, "cassette=%s\n", trs_cassette_getfilename());
    }
}

void write_joystick(FILE* file)
{
    write_flag(file, mousepointer, "mousepointer", "nomousepointer");
    fputs("joybuttonmap=", file);
    for (int button = 0; button < JOY_BUTTON_MAP_SIZE; button++) {
        fprintf(file, button < JOY_BUTTON_MAP_SIZE - 1 ? "%d," : "%d\n", jbutton_map[button]);
    }
    write_flag(file, jaxis_mapped, "joyaxismapped", "nojoyaxismapped");
}

}  // namespace

// A write that fails part-way (disk full, I/O error) is reported as a failure
// too, so that the menus never claim a saved configuration that is not there.
int trs_write_config_file(const char* filename)
{
    FILE* file = filename ? fopen(filename, "w") : nullptr;
    if (!file) {
        return -1;
    }
    write_display(file);
    write_names(file);
    write_devices(file);
    write_colours_and_speed(file);
    write_media(file);
    write_joystick(file);
    bool failed = ferror(file) != 0;
    failed |= fclose(file) != 0;
    return failed ? -1 : 0;
}

namespace {

void apply_config_line(char* line)
{
    char* value = strchr(line, '=');
    if (value) {
        *value++ = '\0';
        stripWhitespace(value);
    }
    stripWhitespace(line);
    const trs_opt* opt = trs_find_option(line);
    if (!opt || (opt->hasArg && !value)) {
        return;
    }
    apply_option(*opt, value);
}

}  // namespace

// The defaults are written only where no file exists: a file that exists but
// cannot be read is the user's, and is left alone.
int trs_load_config_file(const char* alternate_file)
{
    const char* name = alternate_file ? alternate_file : DEFAULT_CONFIG_FILE;
    trs_set_to_defaults();
    if (strlen(name) >= sizeof trs_config_file) {
        error("configuration file name is longer than %zu characters; ignored", sizeof trs_config_file - 1);
        return 0;
    }
    if (name != trs_config_file) {
        copy_name(trs_config_file, sizeof trs_config_file, name);
    }
    FILE* file = fopen(trs_config_file, "r");
    if (!file) {
        if (errno == ENOENT) {
            trs_write_config_file(trs_config_file);
        }
        return 0;
    }
    char line[CONFIG_LINE_SIZE];
    while (fgets(line, sizeof line, file)) {
        apply_config_line(line);
    }
    fclose(file);
    trs_disk_setsizes();
    trs_disk_setsteps();
    return 1;
}

namespace {

bool ends_with(const char* text, const char* tail)
{
    size_t length = strlen(text);
    size_t tail_length = strlen(tail);
    return length >= 4 && length >= tail_length && strcmp(text + length - tail_length, tail) == 0;
}

const trs_opt* option_argument(const char* arg)
{
    return arg[0] == '-' ? trs_find_option(arg + 1) : nullptr;
}

void remember_state_file(const char* arg)
{
    if (strlen(arg) >= sizeof init_state_file) {
        error("snapshot file name is longer than %zu characters; ignored", sizeof init_state_file - 1);
        return;
    }
    copy_name(init_state_file, sizeof init_state_file, arg);
}

// The configuration file named last, or null; also notes a snapshot to load.
const char* find_files(int argc, char** argv)
{
    const char* config = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (arg[0] == '-') {
            const trs_opt* opt = option_argument(arg);
            if (opt && opt->hasArg) {
                i++;
            }
        } else if (ends_with(arg, ".t8c")) {
            config = arg;
        } else if (ends_with(arg, ".t8s")) {
            remember_state_file(arg);
        }
    }
    return config;
}

void apply_arguments(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        const trs_opt* opt = option_argument(argv[i]);
        if (!opt) {
            continue;
        }
        if (!opt->hasArg) {
            apply_option(*opt, nullptr);
            continue;
        }
        if (i + 1 >= argc) {
            return;
        }
        apply_option(*opt, argv[++i]);
    }
}

}  // namespace

int trs_parse_command_line(int argc, char** argv, int*)
{
    trs_load_config_file(find_files(argc, argv));
    apply_arguments(argc, argv);
    trs_disk_setsizes();
    trs_disk_setsteps();
    return 1;
}
