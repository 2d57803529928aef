// The option table, the reader's line rules, the writer and the round trip
// between them, and the reader's behaviour on hostile input.
#include <sys/stat.h>

#include <functional>
#include <set>

#include "state/test_config_fixture.h"
#include "storage/trs_hard.h"

namespace {

// One row of the option table as the tests expect it. hasArg is 1 for a name that needs "=value".
// Otherwise intArg is the value the bare name stands for, so "model4p" sets the model to 5. For
// disk and hard drive names intArg is the unit number instead.
struct ExpectedRow {
    const char* name;
    int hasArg;
    int intArg;
};

// The bound is CONFIG_OPTION_COUNT, so more rows than that do not compile, while fewer would leave
// zeroed rows with a null name at the end. A new option therefore needs its row here in the same
// change.
constexpr ExpectedRow kExpectedRows[CONFIG_OPTION_COUNT] = {
    {"scale", 1, 0},        {"scale1", 0, 1},         {"scale2", 0, 2},          {"scale3", 0, 3},
    {"scale4", 0, 4},       {"resize3", 0, 1},        {"noresize3", 0, 0},       {"resize4", 0, 1},
    {"noresize4", 0, 0},    {"fullscreen", 0, 1},     {"nofullscreen", 0, 0},    {"model", 1, 0},
    {"model1", 0, 1},       {"model3", 0, 3},         {"model4", 0, 4},          {"model4p", 0, 5},
    {"charset1", 1, 0},     {"charset3", 1, 0},       {"charset4", 1, 0},        {"romfile", 1, 0},
    {"romfile3", 1, 0},     {"romfile4p", 1, 0},      {"disk0", 1, 0},           {"disk1", 1, 1},
    {"disk2", 1, 2},        {"disk3", 1, 3},          {"disk4", 1, 4},           {"disk5", 1, 5},
    {"disk6", 1, 6},        {"disk7", 1, 7},          {"hard0", 1, 0},           {"hard1", 1, 1},
    {"hard2", 1, 2},        {"hard3", 1, 3},          {"cassette", 1, 0},        {"diskdir", 1, 0},
    {"harddir", 1, 0},      {"cassdir", 1, 0},        {"disksetdir", 1, 0},      {"statedir", 1, 0},
    {"printerdir", 1, 0},   {"printercmd", 1, 0},     {"keystretch", 1, 0},      {"borderwidth", 1, 0},
    {"microlabs", 0, 1},    {"nomicrolabs", 0, 0},    {"showled", 0, 1},         {"hideled", 0, 0},
    {"doubler", 1, 0},      {"sizemap", 1, 0},        {"truedam", 0, 1},         {"notruedam", 0, 0},
    {"samplerate", 1, 0},   {"serial", 1, 0},         {"switches", 1, 0},        {"shiftbracket", 0, 1},
    {"noshiftbracket", 0, 0}, {"keypadjoy", 0, 1},    {"nokeypadjoy", 0, 0},     {"joysticknum", 1, 0},
    {"foreground", 1, 0},   {"background", 1, 0},     {"guiforeground", 1, 0},   {"guibackground", 1, 0},
    {"emtsafe", 0, 1},      {"noemtsafe", 0, 0},      {"turbo", 0, 1},           {"noturbo", 0, 0},
    {"turborate", 1, 0},    {"mousepointer", 0, 1},   {"nomousepointer", 0, 0},  {"joybuttonmap", 1, 0},
    {"joyaxismapped", 0, 1}, {"nojoyaxismapped", 0, 0}, {"fasttape", 0, 1},   {"nofasttape", 0, 0},
    {"screenshotdir", 1, 0},
};

// Checks the table in both directions: each expected row must be found by name, and the equal
// counts at the end then leave no room for an option that has no row here.
TEST(ConfigTable, EveryOptionIsListedOnceWithItsValueAndConstant)
{
    std::map<std::string, const trs_opt*> listed;
    for (const trs_opt& opt : options) {
        ASSERT_NE(opt.setting, nullptr) << opt.name;
        // emplace reports false when the name is already in the map, which is how a name listed
        // twice shows up.
        EXPECT_TRUE(listed.emplace(opt.name, &opt).second) << "duplicate " << opt.name;
    }
    for (const ExpectedRow& row : kExpectedRows) {
        SCOPED_TRACE(row.name);
        auto found = listed.find(row.name);
        ASSERT_NE(found, listed.end());
        EXPECT_EQ(found->second->hasArg, row.hasArg);
        EXPECT_EQ(found->second->intArg, row.intArg);
    }
    EXPECT_EQ(listed.size(), std::size(kExpectedRows));
}

// Each option name belongs to its setting: the key (of one drive, for a
// medium), the off name of a flag, or a preset; and every setting has a
// line of help.
TEST(ConfigTable, NamesBelongToTheirSettings)
{
    std::set<std::string> keys;
    for (const ConfigSetting& setting : trs_settings) {
        EXPECT_TRUE(keys.insert(setting.key).second) << "duplicate key " << setting.key;
        EXPECT_TRUE(setting.help && setting.help[0]) << setting.key;
        // The comparison works both ways: a flag without an off name fails, and so does an off
        // name on a setting that is not a flag.
        EXPECT_EQ(setting.off_key != nullptr, setting.kind == SETTING_FLAG) << setting.key;
    }
    for (const trs_opt& opt : options) {
        const ConfigSetting& setting = *opt.setting;
        // With several units, intArg picks the name to compare with, so "disk3" has to equal
        // unit_keys[3]. A wrong unit number in the table fails here even if the name itself is
        // right.
        bool is_key = setting.units == 1 ? strcmp(opt.name, setting.key) == 0
                                         : strcmp(opt.name, setting.unit_keys[opt.intArg]) == 0;
        bool is_off = setting.off_key && strcmp(opt.name, setting.off_key) == 0;
        bool is_preset = false;
        for (int preset = 0; preset < setting.preset_count; preset++) {
            is_preset |= strcmp(opt.name, setting.presets[preset].name) == 0;
        }
        // The three bools add up as integers. A sum of 0 means a name its setting does not know,
        // and 2 or more means a name with two roles, which would make its effect ambiguous.
        EXPECT_EQ(is_key + is_off + is_preset, 1) << opt.name;
    }
}

// Compares addresses, not contents: the text pointer of a setting must be the very buffer the
// emulator uses. Options outside the map must have a null text pointer, so a new string option has
// to be added to the map.
TEST(ConfigTable, PlainStringRowsNameTheirVariables)
{
    const std::map<std::string, char*> targets = {
        {"romfile", romfile},
        {"romfile3", romfile3},
        {"romfile4p", romfile4p},
        {"diskdir", trs_disk_dir},
        {"harddir", trs_hard_dir},
        {"cassdir", trs_cass_dir},
        {"disksetdir", trs_disk_set_dir},
        {"statedir", trs_state_dir},
        {"printerdir", trs_printer_dir},
        {"printercmd", trs_printer_command},
        {"serial", trs_uart_name},
        {"screenshotdir", trs_screenshot_dir},
    };
    for (const trs_opt& opt : options) {
        auto target = targets.find(opt.name);
        EXPECT_EQ(opt.setting->text, target == targets.end() ? nullptr : target->second) << opt.name;
    }
    // These sizes include the terminating zero, so 256 admits a command of 255 characters.
    // OverlongValuesAreRefused depends on both limits.
    EXPECT_EQ(trs_find_option("printercmd")->setting->size, 256);
    EXPECT_EQ(trs_find_option("serial")->setting->size, CONFIG_NAME_SIZE);
}

// Separates two relations that are easy to confuse: names that are different ways to set one
// setting, and settings that are merely handled alike.
TEST(ConfigTable, FamiliesShareOneSettingOrOneKind)
{
    const std::vector<std::vector<const char*>> one_setting = {
        {"scale", "scale1", "scale2", "scale3", "scale4"},
        {"model", "model1", "model3", "model4", "model4p"},
        {"showled", "hideled"},
        {"emtsafe", "noemtsafe"},
        {"disk0", "disk1", "disk2", "disk3", "disk4", "disk5", "disk6", "disk7"},
        {"hard0", "hard1", "hard2", "hard3"},
    };
    for (const auto& family : one_setting) {
        for (const char* name : family) {
            ASSERT_NE(trs_find_option(name), nullptr) << name;
            // Pointer equality is what makes "model3" and "model=3" act on the same setting, so
            // that whichever line comes later in a file takes effect.
            EXPECT_EQ(trs_find_option(name)->setting, trs_find_option(family[0])->setting) << name;
        }
    }
    const std::vector<std::pair<SettingKind, std::vector<const char*>>> one_kind = {
        {SETTING_MEDIUM, {"disk0", "hard0", "cassette"}},
        {SETTING_FILE, {"romfile", "romfile3", "romfile4p", "diskdir", "harddir", "cassdir", "disksetdir",
                        "statedir", "printerdir"}},
        {SETTING_TEXT, {"printercmd", "serial"}},
        {SETTING_COLOUR, {"foreground", "background", "guiforeground", "guibackground"}},
    };
    for (const auto& [kind, family] : one_kind) {
        std::set<const ConfigSetting*> settings;
        for (const char* name : family) {
            ASSERT_NE(trs_find_option(name), nullptr) << name;
            EXPECT_EQ(trs_find_option(name)->setting->kind, kind) << name;
            settings.insert(trs_find_option(name)->setting);
        }
        // A set drops repeated pointers, so its size equals the family's only if each name has a
        // setting of its own. Two names sharing one would overwrite each other's value.
        EXPECT_EQ(settings.size(), family.size());
    }
    // The last name of each family is looked up, so the unit count is checked together with the
    // existence of its highest unit.
    EXPECT_EQ(trs_find_option("disk7")->setting->units, CONFIG_DRIVES);
    EXPECT_EQ(trs_find_option("hard3")->setting->units, CONFIG_HARD_UNITS);
}

TEST(ConfigTable, LookupIgnoresCaseAndRejectsOtherNames)
{
    // Both spellings must lead to the same table entry, not just to entries that look alike. The
    // entry found for "MODEL4P" still carries the lower case name.
    EXPECT_EQ(trs_find_option("FullScreen"), trs_find_option("fullscreen"));
    ASSERT_NE(trs_find_option("MODEL4P"), nullptr);
    EXPECT_STREQ(trs_find_option("MODEL4P")->name, "model4p");
    EXPECT_EQ(trs_find_option("scale5"), nullptr);
    EXPECT_EQ(trs_find_option(""), nullptr);
    // A leading dash is not stripped by the lookup, so a caller holding a command line argument
    // has to remove it first.
    EXPECT_EQ(trs_find_option("-scale"), nullptr);
    EXPECT_EQ(trs_find_option("help"), nullptr);
}

// The blanks are space, tab, carriage return and line feed. The vertical tab case must come back
// unchanged, so replacing the set with isspace would break it.
TEST(ConfigStrip, RemovesSurroundingBlanksOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  scale \t", "scale"},     {"\r\n", ""},         {"", ""},
        {"a b", "a b"},              {"\tx\r\n", "x"},     {" \t lpr -P x  \n", "lpr -P x"},
        {"no-blanks", "no-blanks"},  {"\v v \v", "\v v \v"},
    };
    for (const auto& [input, expected] : cases) {
        // The function edits the string in place, so each input is copied into a writable buffer
        // with its own terminating zero.
        std::vector<char> buffer(input.begin(), input.end());
        buffer.push_back('\0');
        stripWhitespace(buffer.data());
        EXPECT_STREQ(buffer.data(), expected.c_str()) << '"' << input << '"';
    }
}

// A file's text, a way to look at one result, and the number expected there.
struct LineCase {
    const char* content;
    // A function rather than a value, because the variable has to be read after the load, long
    // after the table was built.
    std::function<int()> read;
    // Some cases pack several results into one number. With scale2 and resize4 set, scale_x + 10 *
    // resize4 is 2 + 10 = 12, so one comparison covers both lines.
    int expected;
};

// Each load starts from the defaults, so most cases stand alone. Where the interesting outcome
// could pass for a default, the file first sets something else: "model3" followed by "model=2"
// must still read 3, which shows that an unknown model word leaves the earlier line in force.
TEST_F(ConfigTest, LinesSetTheirSettings)
{
    // Numbers accept C prefixes, so 0x10 is 16 and 010 is 8. Bounded ones are clamped: scale 9
    // becomes 4, and scale 0 or a word becomes 1. Values too big for an int end at the limit
    // instead of wrapping. Colours are hexadecimal with or without 0x. An unknown character set or
    // doubler word selects the default, whereas an unknown model word changes nothing.
    const std::vector<LineCase> cases = {
        {"Scale = 3\n", [] { return scale_x; }, 3},
        {"Scale = 3\n", [] { return scale_y; }, 6},
        {"scale=9\n", [] { return scale_x; }, 4},
        {"scale3\nscale=0\n", [] { return scale_x; }, 1},
        {"scale3\nscale=many\n", [] { return scale_x; }, 1},
        {"SCALE2\n", [] { return scale_y; }, 4},
        {"fullscreen=0\n", [] { return fullscreen; }, 1},
        {"fullscreen\nnofullscreen=1\n", [] { return fullscreen; }, 0},
        {"noresize3\n", [] { return resize3; }, 0},
        {"resize4\n", [] { return resize4; }, 1},
        {"model=4p\n", [] { return trs_model; }, 5},
        {"model=ivp\n", [] { return trs_model; }, 5},
        {"model=IVP\n", [] { return trs_model; }, 5},
        {"model=iv\n", [] { return trs_model; }, 4},
        {"model=4\n", [] { return trs_model; }, 4},
        {"model=iii\n", [] { return trs_model; }, 3},
        {"model=3\n", [] { return trs_model; }, 3},
        {"model3\nmodel=2\n", [] { return trs_model; }, 3},
        {"model3\nmodel=i\n", [] { return trs_model; }, 1},
        {"model3\nmodel=3 \n", [] { return trs_model; }, 3},
        {"model4\nmodel=03\n", [] { return trs_model; }, 4},
        {"model4p\n", [] { return trs_model; }, 5},
        {"charset1=genie\n", [] { return trs_charset1; }, 10},
        {"charset1=10\n", [] { return trs_charset1; }, 10},
        {"charset1=7\n", [] { return trs_charset1; }, 3},
        {"charset1=early\n", [] { return trs_charset1; }, 0},
        {"charset1=stock\n", [] { return trs_charset1; }, 1},
        {"charset1=lcmod\n", [] { return trs_charset1; }, 2},
        {"charset1=2\n", [] { return trs_charset1; }, 2},
        {"charset1=Early\n", [] { return trs_charset1; }, 3},
        {"charset3=x\n", [] { return trs_charset3; }, 5},
        {"charset3=9\n", [] { return trs_charset3; }, 4},
        {"charset3=bold\n", [] { return trs_charset3; }, 6},
        {"charset3=katakana\n", [] { return trs_charset3; }, 4},
        {"charset3=\n", [] { return trs_charset3; }, 5},
        {"charset4=katakana\n", [] { return trs_charset4; }, 7},
        {"charset4=bold\n", [] { return trs_charset4; }, 9},
        {"charset4=4\n", [] { return trs_charset4; }, 8},
        {"charset4=q\n", [] { return trs_charset4; }, 8},
        {"doubler=tandy\n", [] { return trs_disk_doubler; }, 2},
        {"doubler=radio\n", [] { return trs_disk_doubler; }, 2},
        {"doubler=x\n", [] { return trs_disk_doubler; }, 3},
        {"doubler=None\n", [] { return trs_disk_doubler; }, 0},
        {"doubler=percom\n", [] { return trs_disk_doubler; }, 1},
        {"doubler=tandy\ndoubler=\n", [] { return trs_disk_doubler; }, 3},
        {"keystretch=0x10\n", [] { return stretch_amount; }, 16},
        {"keystretch=010\n", [] { return stretch_amount; }, 8},
        {"keystretch=25\n", [] { return stretch_amount; }, 25},
        {"borderwidth=0x0A\n", [] { return window_border_width; }, 10},
        {"borderwidth=1073741824\n", [] { return window_border_width; }, CONFIG_BORDER_MAX},
        {"borderwidth=99999999999\n", [] { return window_border_width; }, CONFIG_BORDER_MAX},
        {"borderwidth=15103\n", [] { return window_border_width; }, 15103},
        {"borderwidth=-1\n", [] { return window_border_width; }, 0},
        {"borderwidth=-2147483648\n", [] { return window_border_width; }, 0},
        {"samplerate=22050\n", [] { return cassette_default_sample_rate; }, 22050},
        {"switches=0x55\n", [] { return trs_uart_switches; }, 0x55},
        {"switches=99999999999999999999\n", [] { return trs_uart_switches; }, 2147483647},
        {"turborate=0\n", [] { return timer_overclock_rate; }, 1},
        {"turborate=12\n", [] { return timer_overclock_rate; }, 12},
        {"turborate=1000\n", [] { return timer_overclock_rate; }, 1000},
        {"turborate=1001\n", [] { return timer_overclock_rate; }, CONFIG_TURBO_RATE_MAX},
        {"turborate=35791395\n", [] { return timer_overclock_rate; }, CONFIG_TURBO_RATE_MAX},
        {"turborate=-7\n", [] { return timer_overclock_rate; }, 1},
        {"turbo\n", [] { return timer_overclock; }, 1},
        {"turbo\nnoturbo\n", [] { return timer_overclock; }, 0},
        {"foreground=ff8000\n", [] { return foreground; }, 0xFF8000},
        {"foreground=0xFF8000\n", [] { return foreground; }, 0xFF8000},
        {"background=0x123456\n", [] { return background; }, 0x123456},
        {"guiforeground=abc\n", [] { return gui_foreground; }, 0xABC},
        {"guibackground=0\n", [] { return gui_background; }, 0},
        {"joysticknum=None\n", [] { return trs_joystick_num; }, -1},
        {"joysticknum=2\n", [] { return trs_joystick_num; }, 2},
        {"microlabs\n", [] { return grafyx_microlabs; }, 1},
        {"hideled\n", [] { return trs_show_led; }, 0},
        {"truedam\n", [] { return trs_disk_truedam; }, 1},
        {"shiftbracket\n", [] { return trs_kb_bracket_state; }, 1},
        {"nokeypadjoy\n", [] { return trs_keypad_joystick; }, 0},
        {"emtsafe\n", [] { return trs_emtsafe; }, 1},
        {"nomousepointer\n", [] { return mousepointer; }, 0},
        {"nojoyaxismapped\n", [] { return jaxis_mapped; }, 0},
        {"scale=2\nscale=3\n", [] { return scale_x; }, 3},
        {"#scale=2\n", [] { return scale_x; }, 1},
        {"scale\n", [] { return scale_x; }, 1},
        {"scale2\nscale\n", [] { return scale_x; }, 2},
        {"scale2\r\nresize4\r\n", [] { return scale_x + 10 * resize4; }, 12},
        {"sizemap=8,5\n", [] { return disksizes[0] * 10 + disksizes[1]; }, 85},
        {"sizemap=8,5\n", [] { return disksizes[2] * 10 + disksizes[7]; }, 58},
        {"sizemap=8,8,x,5\n", [] { return disksizes[1] * 100 + disksizes[2] * 10 + disksizes[3]; }, 855},
        {"sizemap=8, 8 ,8,8,5,5,5,5,8\n", [] { return disksizes[1] * 10 + disksizes[7]; }, 85},
    };
    // The size map differs from the joystick map in that fields left out or unusable keep their
    // defaults. "8,5" sets drives 0 and 1 only, so drive 2 stays 5 and drive 7 stays 8, giving 2nd
    // and 7th digits 58. In "8,8,x,5" drive 2 keeps its 5, and a ninth field is ignored.
    for (const LineCase& line : cases) {
        // The result says that the file was read, not that its lines were usable, so it is 1 for
        // files with nonsense values too.
        EXPECT_EQ(load_text(line.content), 1);
        EXPECT_EQ(line.read(), line.expected) << '"' << line.content << '"';
    }
}

// disksizes records what the line said, while the drives take only sizes they know. The two can
// therefore differ, as drive 1 shows.
TEST_F(ConfigTest, SizemapReachesTheDrivesWhereItNamesAFloppySize)
{
    // Drive 1 starts at 8, which is neither the 3 in the file nor the default 5. Finding 8
    // afterwards shows that a refused size leaves the drive as it was.
    trs_disk_setsize(1, 8);
    load_text("sizemap=8,3,5,5,5,5,5,8\n");
    EXPECT_EQ(disksizes[1], 3);
    EXPECT_EQ(trs_disk_getsize(0), 8);
    EXPECT_EQ(trs_disk_getsize(1), 8);
    EXPECT_EQ(trs_disk_getsize(4), 5);
    EXPECT_EQ(trs_disk_getsize(7), 8);
}

struct MapCase {
    const char* line;
    std::vector<int> expected;
};

// The last field given fills the remaining buttons, an empty field keeps the button's present
// value, and text that is no number gives -1. Fields beyond the last button are dropped.
TEST_F(ConfigTest, JoystickMapRepeatsItsLastFieldAndKeepsEmptyOnes)
{
    std::vector<int> initial(default_jbutton_map, default_jbutton_map + JOY_BUTTON_MAP_SIZE);
    // For "7,,key,-10": button 0 gets 7, button 1 keeps its initial value because its field is
    // empty, button 2 gets -1 for the word, and button 3 gets -10, which then repeats to the end.
    std::vector<int> mixed = initial;
    mixed[0] = 7;
    mixed[2] = -1;
    for (int button = 3; button < JOY_BUTTON_MAP_SIZE; button++) {
        mixed[button] = -10;
    }
    // In "5,6," the comma at the end opens one more field, and that one is empty. The rest of the
    // buttons therefore keep their values instead of repeating the 6.
    std::vector<int> trailing = initial;
    trailing[0] = 5;
    trailing[1] = 6;
    const std::vector<MapCase> cases = {
        {"joybuttonmap=1,2,3\n", {1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"joybuttonmap=7,,key,-10\n", mixed},
        {"joybuttonmap=5,6,\n", trailing},
        {"joybuttonmap=x\n", std::vector<int>(JOY_BUTTON_MAP_SIZE, -1)},
        {"joybuttonmap=\n", initial},
        {"joybuttonmap=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const MapCase& map : cases) {
        // Loading does not reset the button map, so without this copy each case would start from
        // the result of the one before.
        std::copy(initial.begin(), initial.end(), jbutton_map);
        load_text(map.line);
        EXPECT_EQ(std::vector<int>(jbutton_map, jbutton_map + JOY_BUTTON_MAP_SIZE), map.expected) << map.line;
    }
}

// Covers keys without "=value", a value without a key, an unknown key, blank lines and a comment.
// None of them may stop the reading or alter a setting.
TEST_F(ConfigTest, LinesWithoutTheirValueOrKeyAreIgnored)
{
    load_text("diskdir\nromfile\nmodel\n=3\nbogus=1\n\n   \n# diskdir=/x\n");
    // The view has to be taken before the reset below, which overwrites the variables it was read
    // from.
    SettingsView after = capture_settings();
    trs_set_to_defaults();
    EXPECT_EQ(after, capture_settings());
}

// Only the first equals sign separates key and value, so "lpr -o a=b" arrives whole. Blanks are
// trimmed at both ends of the value but kept inside it, and an empty value clears the string.
TEST_F(ConfigTest, StringValuesKeepInnerSpacesAndLaterEquals)
{
    load_text("printercmd =  lpr -o a=b  \ndiskdir=\t/media/my disks\nserial=\n");
    EXPECT_STREQ(trs_printer_command, "lpr -o a=b");
    EXPECT_STREQ(trs_disk_dir, "/media/my disks");
    EXPECT_STREQ(trs_uart_name, "");
}

TEST_F(ConfigTest, DefaultsReplaceEverySettingThatHasOne)
{
    // The values differ from the defaults, so an expectation below fails if the reset skips its
    // setting.
    load_text("scale4\nmodel4p\ncharset1=0\ndiskdir=/elsewhere\nromfile=/r\nkeystretch=1\nhideled\n"
              "doubler=n\nsizemap=8,8,8,8,5,5,5,5\nswitches=1\nshiftbracket\nemtsafe\njoysticknum=none\n"
              "foreground=0x1\nguibackground=0x2\nnokeypadjoy\nmicrolabs\ntruedam\nsamplerate=8000\n");
    trs_set_to_defaults();
    EXPECT_EQ(scale_x, 1);
    EXPECT_EQ(scale_y, 2);
    EXPECT_EQ(trs_model, 1);
    EXPECT_EQ(trs_charset, 3);
    EXPECT_EQ(trs_charset1, 3);
    EXPECT_STREQ(trs_disk_dir, "/roms/trs80/disks");
    EXPECT_STREQ(trs_state_dir, "/roms/trs80/savedstates/");
    EXPECT_STREQ(romfile, "/roms/trs80/level2.rom");
    EXPECT_STREQ(romfile4p, "/roms/trs80/MODEL4P.ROM");
    EXPECT_EQ(stretch_amount, 4000);
    EXPECT_EQ(trs_show_led, 1);
    EXPECT_EQ(trs_disk_doubler, 3);
    // The file had the two halves of the map swapped, so both halves must change back. The step
    // counts follow the same split: 1 for the first four drives and 2 for the others.
    EXPECT_EQ(std::vector<int>(disksizes.begin(), disksizes.end()), (std::vector<int>{5, 5, 5, 5, 8, 8, 8, 8}));
    EXPECT_EQ(std::vector<int>(disksteps.begin(), disksteps.end()), (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(trs_uart_switches, 0x6F);
    EXPECT_EQ(trs_kb_bracket_state, 0);
    EXPECT_EQ(trs_emtsafe, 0);
    EXPECT_EQ(trs_joystick_num, 0);
    EXPECT_EQ(foreground, 0xFFFFFF);
    EXPECT_EQ(gui_background, 0x008010);
    EXPECT_EQ(trs_keypad_joystick, 1);
    EXPECT_EQ(grafyx_microlabs, 0);
    EXPECT_EQ(trs_disk_truedam, 0);
    EXPECT_EQ(cassette_default_sample_rate, 44100);
}

// trs_set_to_defaults leaves these settings alone, and loading a file does so too unless a line
// names them. A test that needs a known value in one of them has to assign it, as
// WrittenFileHoldsTheLinesInOrder does.
TEST_F(ConfigTest, SettingsWithoutDefaultsSurviveAReset)
{
    timer_overclock = 1;
    timer_overclock_rate = 9;
    mousepointer = 0;
    jaxis_mapped = 0;
    jbutton_map[4] = 99;
    snprintf(trs_printer_command, sizeof trs_printer_command, "%s", "lp");
    snprintf(trs_uart_name, sizeof trs_uart_name, "%s", "/dev/ttyS1");
    trs_set_to_defaults();
    EXPECT_EQ(timer_overclock, 1);
    EXPECT_EQ(timer_overclock_rate, 9);
    EXPECT_EQ(mousepointer, 0);
    EXPECT_EQ(jaxis_mapped, 0);
    EXPECT_EQ(jbutton_map[4], 99);
    EXPECT_STREQ(trs_printer_command, "lp");
    EXPECT_STREQ(trs_uart_name, "/dev/ttyS1");
}

// Stores a number the way the setting wants it: through its set function if it has one, else
// straight into its variable. The number pointer is used only in the second case, so a setting
// passed here needs one of the two.
void put(const ConfigSetting& setting, int value)
{
    if (setting.set) {
        setting.set(value);
    } else {
        *setting.number = value;
    }
}

// Gives every setting a value that follows from the round and the variant.
// The two variants of a round differ in every setting, and over four rounds
// each setting with words (model, doubler, joystick, flags) takes each of
// them. Media stay empty; their own test below reads and writes them.
void set_variant(int round, int variant)
{
    // Only values the writer has a word for belong here. Model 2 would be left out of the file and
    // could not survive the round trip.
    constexpr int kModels[] = {1, 3, 4, 5};
    constexpr int kJoysticks[] = {-1, 0, 2, 7};
    // The two variants of a round are neighbouring steps, so they differ under any modulus above
    // 1. Rounds 0 to 3 give steps 0 to 4, which covers all four remainders of 4.
    int step = round + variant;
    for (int row = 0; row < CONFIG_SETTING_COUNT; row++) {
        const ConfigSetting& setting = trs_settings[row];
        switch (setting.kind) {
        case SETTING_NUMBER:
            // Without an upper limit, high - low + 1 would overflow an int for a low of 0 or less.
            // A plain sum is used instead, in which the variants lie 50 apart.
            if (setting.high == INT_MAX) {
                put(setting, 1000 + 10 * row + 50 * variant + round);
            } else {
                // Wraps within the allowed range so that clamping never alters the value. With low
                // 1, high 4 and row 0, steps 0 to 4 give 1, 2, 3, 4 and 1.
                put(setting, setting.low + (7 * row + step) % (setting.high - setting.low + 1));
            }
            break;
        case SETTING_FLAG:
            put(setting, step % 2);
            break;
        case SETTING_MODEL:
            put(setting, kModels[step % 4]);
            break;
        case SETTING_CHARSET:
            // Picks from the setting's own list of fonts, since a number outside it would be
            // replaced by the default when read back.
            put(setting, setting.charset->fonts[step % setting.charset->font_count]);
            break;
        case SETTING_FILE:
        case SETTING_TEXT:
            // In round 2 diskdir becomes "/r2/v0/diskdir/" or "/r2/v1/diskdir lpr -P a=b %s". The
            // second form carries inner blanks, a second equals sign and a percent sign through
            // the file; the suffix is an argument here, so its %s stays literal.
            snprintf(setting.text, static_cast<size_t>(setting.size), "/r%d/v%d/%s%s", round, variant, setting.key,
                     variant ? " lpr -P a=b %s" : "/");
            break;
        case SETTING_COLOUR:
            // The mask keeps the colour within 24 bits. One step adds 1 to each component, so the
            // variants still differ after masking, and row + 1 keeps the first row from starting
            // at zero.
            put(setting, (0x102030 * (row + 1) + 0x010101 * step) & 0xFFFFFF);
            break;
        case SETTING_DOUBLER:
            put(setting, step % 4);
            break;
        case SETTING_SIZE_MAP:
            for (int drive = 0; drive < setting.size; drive++) {
                // Even steps give 5, 8, 5, 8 and so on, odd steps the reverse, so each drive
                // changes between the variants.
                setting.number[drive] = (drive + step) % 2 ? 8 : 5;
                // The drives must follow the map, because the saved size map reflects the sizes
                // the drives have. Setting the array alone would write the old sizes.
                trs_disk_setsize(drive, setting.number[drive]);
            }
            break;
        case SETTING_BUTTON_MAP:
            for (int button = 0; button < setting.size; button++) {
                // Starts at -30 in round 0, so negative, zero and positive codes all occur. The
                // variants are 100 apart.
                setting.number[button] = button * 3 - 30 + 100 * variant + round;
            }
            break;
        case SETTING_JOYSTICK:
            put(setting, kJoysticks[step % 4]);
            break;
        default:
            break;
        }
    }
}

// Writes one variant, switches to the other, then loads and expects the first one back. Both
// variants take a turn at being written.
TEST_F(ConfigTest, WritingAndReadingBackKeepsEverySettingButSafeMode)
{
    trs_set_to_defaults();
    SettingsView defaults = capture_settings();
    for (int round = 0; round < 4; round++) {
        for (int written : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", variant " << written);
            std::string name = temp_name();
            set_variant(round, written);
            SettingsView expected = capture_settings();
            ASSERT_EQ(trs_write_config_file(name.c_str()), 0);
            // Overwrites all that was saved, so a setting the file fails to restore cannot keep
            // the right value by accident.
            set_variant(round, 1 - written);
            SettingsView other = capture_settings();
            for (const ConfigSetting& setting : trs_settings) {
                if (setting.kind != SETTING_MEDIUM) {
                    // Guards the test itself: if both variants gave a setting the same value, the
                    // comparison after loading would prove nothing for it. A new kind missing from
                    // set_variant is caught here.
                    ASSERT_NE(expected[setting.key], other[setting.key]) << setting.key;
                }
                if (!setting.saved) {
                    // An unsaved setting has no line in the file, so loading leaves it at its
                    // default rather than at either variant.
                    expected[setting.key] = defaults[setting.key];
                }
            }
            EXPECT_EQ(trs_load_config_file(name.c_str()), 1);
            EXPECT_EQ(capture_settings(), expected);
        }
    }
    // Pins the default to which the unsaved emtsafe is expected to return.
    EXPECT_EQ(defaults["emtsafe"], "0");
}

// Fixes the exact text of the file, so adding, moving or rewording a line in the writer means
// changing the string here too.
TEST_F(ConfigTest, WrittenFileHoldsTheLinesInOrder)
{
    std::string name = temp_name();
    trs_set_to_defaults();
    // Resetting the settings changes the size map but not the drives. This call passes the map on
    // to them, and the sizemap line below depends on it.
    trs_disk_setsizes();
    // From here to jaxis_mapped the test sets what the reset leaves alone. Otherwise the text
    // would depend on the tests run before.
    snprintf(trs_printer_command, sizeof trs_printer_command, "%s", "lpr");
    trs_uart_name[0] = '\0';
    timer_overclock = 0;
    timer_overclock_rate = 5;
    mousepointer = 1;
    std::copy(default_jbutton_map, default_jbutton_map + JOY_BUTTON_MAP_SIZE, jbutton_map);
    jaxis_mapped = 1;
    ASSERT_EQ(trs_write_config_file(name.c_str()), 0);
    // A flag is written as its on or off name without a value. Switches come out in decimal, 0x6F
    // as 111, and colours in hexadecimal without padding, so 0x008010 appears as 0x8010. Empty
    // drives get no line, but an empty serial name does.
    EXPECT_EQ(read_file(name),
              "scale=1\nresize3\nnoresize4\nmodel=1\ncharset1=3\ncharset3=4\ncharset4=8\n"
              "romfile=/roms/trs80/level2.rom\nromfile3=/roms/trs80/model3.rom\n"
              "romfile4p=/roms/trs80/MODEL4P.ROM\ndiskdir=/roms/trs80/disks\n"
              "harddir=/roms/trs80/harddisks\ncassdir=/roms/trs80/cassettes\n"
              "disksetdir=/roms/trs80/disksets\nstatedir=/roms/trs80/savedstates/\n"
              "printerdir=/roms/trs80/printer\nprintercmd=lpr\nkeystretch=4000\nborderwidth=2\n"
              "nofullscreen\nnomicrolabs\nshowled\ndoubler=both\nsizemap=5,5,5,5,8,8,8,8\nnotruedam\n"
              "samplerate=44100\nserial=\nswitches=111\nnoshiftbracket\njoysticknum=0\nkeypadjoy\n"
              "foreground=0xffffff\nbackground=0x0\nguiforeground=0xffffff\nguibackground=0x8010\n"
              "noturbo\nturborate=5\nmousepointer\n"
              "joybuttonmap=32,27,49,0,278,13,0,0,0,32,27,0,49,0,0,0,0,278,13,0\njoyaxismapped\n"
              "fasttape\nscreenshotdir=/roms/trs80/screenshots\n");
}

// The last case uses numbers without a word of their own: the model line is then left out, while
// the doubler is written as "both".
TEST_F(ConfigTest, WrittenWordsForModelAndDoubler)
{
    const std::vector<std::tuple<int, int, const char*, const char*>> cases = {
        {1, 0, "model=1\n", "doubler=nodoubler\n"},
        {3, 1, "model=3\n", "doubler=percom\n"},
        {4, 2, "model=4\n", "doubler=tandy\n"},
        {5, 3, "model=4P\n", "doubler=both\n"},
        {2, 7, "", "doubler=both\n"},
    };
    for (const auto& [model, doubler, model_line, doubler_line] : cases) {
        std::string name = temp_name();
        trs_set_to_defaults();
        trs_model = model;
        trs_disk_doubler = doubler;
        ASSERT_EQ(trs_write_config_file(name.c_str()), 0);
        std::string text = read_file(name);
        EXPECT_NE(text.find(std::string("charset4=8\n")), std::string::npos);
        // The search text includes the neighbouring lines. For model 2 the middle part is empty,
        // so a match proves that nothing stands between noresize4 and charset1.
        EXPECT_NE(text.find(std::string("noresize4\n") + model_line + "charset1="), std::string::npos) << model;
        EXPECT_NE(text.find(std::string("\n") + doubler_line), std::string::npos) << doubler;
        EXPECT_EQ(text.find("emtsafe"), std::string::npos);
    }
}

// A missing file is created from the defaults, and the result is still 0 because nothing was read.
// The next load finds the file and returns 1.
TEST_F(ConfigTest, MissingFileIsCreatedWithTheDefaults)
{
    std::string name = temp_name();
    // temp_name leaves an empty file behind, which would be read as a configuration without lines.
    // It has to go for the name to count as missing.
    unlink(name.c_str());
    scale_x = 4;
    trs_model = 3;
    EXPECT_EQ(trs_load_config_file(name.c_str()), 0);
    EXPECT_STREQ(trs_config_file, name.c_str());
    SettingsView defaults = capture_settings();
    EXPECT_EQ(scale_x, 1);
    EXPECT_EQ(trs_model, 1);
    std::string written = read_file(name);
    EXPECT_NE(written.find("scale=1\nresize3\n"), std::string::npos);
    // Moves the scale away from its default, so the second load has to restore it.
    scale_x = 2;
    EXPECT_EQ(trs_load_config_file(name.c_str()), 1);
    EXPECT_EQ(capture_settings(), defaults);
}

// The drives take the default sizes with the other defaults, so that the
// file made for a missing name holds the default size map, not the sizes
// the drives had before.
TEST_F(ConfigTest, MissingFileIsCreatedWithTheDefaultDriveSizes)
{
    // Size 8 is wrong for drives 0 to 3 by default, so a file made from the drives' earlier sizes
    // would show 8 there.
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        trs_disk_setsize(drive, 8);
    }
    std::string name = temp_name();
    unlink(name.c_str());
    EXPECT_EQ(trs_load_config_file(name.c_str()), 0);
    EXPECT_NE(read_file(name).find("\nsizemap=5,5,5,5,8,8,8,8\n"), std::string::npos);
    EXPECT_EQ(trs_disk_getsize(0), 5);
    EXPECT_EQ(trs_disk_getsize(7), 8);
}

// The path runs through a regular file, so no directory can exist there and opening fails even for
// the superuser. Loading falls back to the defaults with 0, while the writer reports -1.
TEST_F(ConfigTest, NoFileIsMadeWhereTheDirectoryIsMissing)
{
    std::string blocker = temp_name();
    std::string inside = blocker + "/sub/kalomi.t8c";
    EXPECT_EQ(trs_load_config_file(inside.c_str()), 0);
    struct stat info;
    EXPECT_EQ(stat(blocker.c_str(), &info), 0);
    // Still empty, so the file standing in the way was not written to.
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(trs_write_config_file(inside.c_str()), -1);
    // The writer refuses a null name, whereas the loader takes it as a request for the default
    // file.
    EXPECT_EQ(trs_write_config_file(nullptr), -1);
}

// A FIFO would block the reader until someone writes to it, and the writer
// until someone reads; the child proves that neither waits.
TEST_F(ConfigTest, FifoIsRefusedWithoutWaiting)
{
    std::string fifo = temp_name();
    // mkfifo fails if the name exists, so the placeholder file is removed first.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The exit check runs in a child process. If either call blocks, the alarm kills the child
    // after five seconds, and death by a signal does not count as exit code 0, so the test fails
    // instead of hanging.
    ASSERT_EXIT(
        {
            alarm(5);
            bool refused = trs_load_config_file(fifo.c_str()) == 0 && trs_write_config_file(fifo.c_str()) == -1;
            _exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // What the child changed is not visible here, so the load is repeated in this process.
    // Starting from 3 shows that a refused file still resets the settings to their defaults.
    scale_x = 3;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(trs_load_config_file(fifo.c_str()), 0);
    std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("configuration file " + fifo + " is not a regular file; ignored"), std::string::npos) << said;
    EXPECT_EQ(scale_x, 1);
    struct stat info;
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    // The name must still be a FIFO: neither the loader nor the writer may replace it with a
    // regular file.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Loading accepts regular files only. A directory and a character device stand for the other
// types, and both must be named in the message rather than read.
TEST_F(ConfigTest, DirectoryAndDeviceAreRefused)
{
    for (const char* name : {P_tmpdir, "/dev/null"}) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(trs_load_config_file(name), 0) << name;
        std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("is not a regular file"), std::string::npos) << said;
    }
}

// A file that exists but cannot be opened must not be treated like a missing one, since writing
// the defaults over it would destroy the user's settings.
TEST_F(ConfigTest, UnreadableFileIsLeftAlone)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind the superuser";
    }
    std::string name = temp_file("scale=3\n");
    chmod(name.c_str(), 0);
    EXPECT_EQ(trs_load_config_file(name.c_str()), 0);
    // Read permission is given back so that the contents can be compared.
    chmod(name.c_str(), 0600);
    EXPECT_EQ(read_file(name), "scale=3\n");
}

// Linux offers /dev/full as a device on which writes fail for lack of space. The caller must get
// -1 there, not a report of success.
TEST_F(ConfigTest, WriteFailureIsReported)
{
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    EXPECT_EQ(trs_write_config_file("/dev/full"), -1);
}

TEST_F(ConfigTest, DefaultNameIsUsedWhenNoneIsGiven)
{
    struct stat info;
    // Where the directory exists, the load would read the user's own file or create one, so the
    // test runs only without it.
    if (stat("/roms/trs80", &info) == 0) {
        GTEST_SKIP() << "/roms/trs80 exists here; reading the default file would change it";
    }
    EXPECT_EQ(trs_load_config_file(nullptr), 0);
    EXPECT_STREQ(trs_config_file, "/roms/trs80/kalomi.t8c");
    EXPECT_NE(stat("/roms/trs80/kalomi.t8c", &info), 0);
}

// The name passed in is the buffer that the loader itself stores the name in. Clearing that buffer
// before copying would lose the name.
TEST_F(ConfigTest, LoadingTheCurrentFileByItsOwnBufferWorks)
{
    std::string name = temp_file("scale=4\n");
    trs_load_config_file(name.c_str());
    scale_x = 1;
    EXPECT_EQ(trs_load_config_file(trs_config_file), 1);
    EXPECT_STREQ(trs_config_file, name.c_str());
    EXPECT_EQ(scale_x, 4);
}

// Values that do not fit are refused whole; the longest that fit are kept.
TEST_F(ConfigTest, OverlongValuesAreRefused)
{
    // The name buffers hold 1024 bytes with the terminating zero, so 1023 characters are the
    // longest value and 1024 are one too many. For the printer command the same edge lies at 255
    // and 256.
    std::string fits(1023, 'a');
    std::string too_long(1024, 'b');
    std::string command_fits(255, 'c');
    std::string command_too_long(256, 'd');
    load_text("romfile=/" + fits.substr(1) + "\nstatedir=" + too_long + "\nprintercmd=" + command_fits +
              "\nserial=" + too_long + "\n");
    EXPECT_EQ(std::string(romfile), "/" + fits.substr(1));
    // The refused value is not cut to size: the directory keeps its default.
    EXPECT_STREQ(trs_state_dir, "/roms/trs80/savedstates/");
    EXPECT_EQ(std::string(trs_printer_command), command_fits);
    // The printer command survives a load, so the value from the first file must still be there
    // after the refusal. The serial name now gets a value that just fits, and the media get names
    // too long to insert.
    load_text("printercmd=" + command_too_long + "\nserial=" + fits + "\ndisk0=" + too_long + "\ncassette=" +
              too_long + "\nhard1=" + too_long + "\n");
    EXPECT_EQ(std::string(trs_printer_command), command_fits);
    EXPECT_EQ(std::string(trs_uart_name), fits);
    EXPECT_STREQ(trs_disk_getfilename(0), "");
    // A copy is needed because the next call could change the buffer. A file name that is too long
    // must leave the current one in place.
    std::string current = trs_config_file;
    EXPECT_EQ(trs_load_config_file(too_long.c_str()), 0);
    EXPECT_EQ(std::string(trs_config_file), current);
}

TEST_F(ConfigTest, LongLinesAreReadInPieces)
{
    // One piece holds CONFIG_LINE_SIZE - 1 characters, so the filler uses up the first piece
    // exactly. The text after it is then read as a line of its own, and scale=4 takes effect.
    std::string filler(CONFIG_LINE_SIZE - 1, 'x');
    load_text(filler + "scale=4\n" + "romfile=" + std::string(1600, 'r') + "\nmodel3\n");
    EXPECT_EQ(scale_x, 4);
    // The oversized romfile line is refused in all its pieces, and model3 after it shows that
    // reading carries on at the next line.
    EXPECT_STREQ(romfile, "/roms/trs80/level2.rom");
    EXPECT_EQ(trs_model, 3);
}

TEST_F(ConfigTest, BinaryGarbageAndAnUnterminatedLastLineDoNoHarm)
{
    // The zero byte ends the first line early: "scale=3" counts and "trailing" is ignored. The
    // lines after it hold keys and values that match no option.
    const char raw[] = "scale=3\0trailing\n\xff\xfe=\x01\x02\n=\n==\n\0\0\0\n";
    // The length is given explicitly, since building the string from the pointer alone would stop
    // at the first zero byte.
    std::string garbage(raw, sizeof raw - 1);
    for (int byte = 0; byte < 256; byte++) {
        garbage += static_cast<char>(byte);
    }
    // The line feed ends the garbage, and model4 itself has none, so it is read only if the last
    // line needs no terminator.
    garbage += "\nmodel4";
    EXPECT_EQ(load_text(garbage), 1);
    EXPECT_EQ(scale_x, 3);
    EXPECT_EQ(trs_model, 4);
}

// How to reach one kind of medium without the configuration code: insert puts a file in directly,
// and name returns the inserted file's name, or an empty string if there is none.
struct MediumCase {
    const char* key;
    std::function<void(char*)> insert;
    std::function<const char*()> name;
};

// The storage modules decide which files they accept; a kind of medium they
// refuse outright cannot show whether its lines are read and written.
TEST_F(ConfigTest, MediaLinesInsertAndRecordTheirFiles)
{
    const std::vector<MediumCase> cases = {
        {"disk2", [](char* file) { trs_disk_insert(2, file); }, [] { return trs_disk_getfilename(2); }},
        {"hard1", [](char* file) { trs_hard_attach(1, file); }, [] { return trs_hard_getfilename(1); }},
        {"cassette", [](char* file) { trs_cassette_insert(file); }, [] { return trs_cassette_getfilename(); }},
    };
    std::vector<std::string> refused;
    for (const MediumCase& medium : cases) {
        SCOPED_TRACE(medium.key);
        std::string image = temp_file(std::string(89600, '\xE5'), ".dsk");
        // The insert functions take a char pointer that is not const, so they get a writable copy
        // of the name.
        std::vector<char> writable(image.begin(), image.end());
        writable.push_back('\0');
        trs_set_to_defaults();
        medium.insert(writable.data());
        // Trying the module directly first keeps the blame apart: a file it refuses here says
        // nothing about the configuration lines, so that kind is set aside.
        if (std::string(medium.name()) != image) {
            refused.push_back(medium.key);
            continue;
        }
        // Resetting the settings also empties the drives, which the next check confirms. Without
        // it, the line below could appear to work because of the direct insert.
        trs_set_to_defaults();
        EXPECT_STREQ(medium.name(), "");
        load_text(std::string(medium.key) + " = " + image + "\n");
        EXPECT_EQ(std::string(medium.name()), image);
        std::string saved = temp_name();
        ASSERT_EQ(trs_write_config_file(saved.c_str()), 0);
        std::string text = read_file(saved);
        size_t line = text.find(std::string("\n") + medium.key + "=" + image + "\n");
        EXPECT_NE(line, std::string::npos);
        // Media lines belong between turborate and mousepointer, which stand next to each other
        // when no medium is in use.
        EXPECT_LT(text.find("\nturborate="), line);
        EXPECT_GT(text.find("\nmousepointer\n"), line);
        trs_set_to_defaults();
        EXPECT_EQ(trs_load_config_file(saved.c_str()), 1);
        EXPECT_EQ(std::string(medium.name()), image);
        // The second line has an empty value, which takes out the medium the first one inserted.
        load_text(std::string(medium.key) + "=" + image + "\n" + medium.key + "=\n");
        EXPECT_STREQ(medium.name(), "");
    }
    // Skips only if no kind could be tried. A single accepted kind is enough for the test to count
    // as run.
    if (refused.size() == cases.size()) {
        GTEST_SKIP() << "this build inserts no media";
    }
}

}  // namespace
