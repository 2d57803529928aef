// The menu tree on a running machine: each hot key reaches its menu, the
// pending-settings rules, blank media made from the menus, and bad input
// (a file that is no image, a path that is gone, numbers out of range, an
// existing file) said in a message with nothing harmed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bus/trs_memory.h"
#include "core/z80.h"
#include "gui/menu_fixture.h"
#include "gui/trs_gui_media.h"
#include "gui/trs_gui_toolkit.h"
#include "gui/trs_sdl_gui.h"
#include "host/trs_printer.h"
#include "input/trs_joystick.h"
#include "state/trs_config.h"
#include "timing/trs_interrupt.h"

namespace {

using namespace gui_test;

// Works the menus on a running machine: a test queues its keys, presses a hot key and then looks
// at the screens seen, the files written and the machine's global settings. Since the hot key call
// returns after the menu has closed, the path through the menus is queued first, with moves
// counted from the entry where a menu opens. Values that matter while a menu is open are sampled
// by the on_read callback, which runs as events are read. Settings and creation defaults are
// globals, so tests set them beforehand and put several back at the end.
void downs(int count)
{
    for (int i = 0; i < count; i++) {
        keys({GUI_KEY_DOWN});
    }
}

void ups(int count)
{
    for (int i = 0; i < count; i++) {
        keys({GUI_KEY_UP});
    }
}

struct HotKeyCase {
    const char* name;
    SDLKey sym;
    int mod;
    const char* shows;
};

std::ostream& operator<<(std::ostream& os, const HotKeyCase& c)
{
    return os << c.name;
}

// Alt with a digit goes straight to the image picker for a drive; further down, Alt+1 and Alt+2
// work on drives 1 and 2.
const HotKeyCase kHotKeys[] = {
    {"F7", SDLK_F7, KMOD_NONE, "Kalomi Main Menu"},
    {"AltD", SDLK_d, KMOD_LALT, "Kalomi Floppy Menu"},
    {"ShiftAltD", SDLK_d, KMOD_LALT | KMOD_LSHIFT, "Kalomi Hard Disk Menu"},
    {"AltT", SDLK_t, KMOD_LALT, "Kalomi Cassette Menu"},
    {"AltS", SDLK_s, KMOD_LALT, "Enter Filename (without extension), TAB selects directory"},
    {"AltL", SDLK_l, KMOD_LALT, "Select Saved State (.t8s) File To Load"},
    {"AltR", SDLK_r, KMOD_LALT, "Select Configuration (.t8c)File To Load"},
    {"AltW", SDLK_w, KMOD_LALT, "Enter Filename (without extension), TAB selects directory"},
    {"Alt0", SDLK_0, KMOD_LALT, "Select Floppy Disk Image File To Load"},
    {"Alt7", SDLK_7, KMOD_LALT, "Select Floppy Disk Image File To Load"},
    {"F12", SDLK_F12, KMOD_NONE, "Joystick GUI"},
};

class HotKeys : public MenuMachine, public ::testing::WithParamInterface<HotKeyCase> {};

// No keys are queued: the menu opens, asks for input, and closes when the script turns out to be
// empty.
TEST_P(HotKeys, OpenTheirMenuWithTheMachineStoppedAndLeaveTheScreenAsItWas)
{
    mem_write(0x3C00, ' ');
    mem_write(0x3C00, 'K');
    trs_screen_refresh();
    const tstate_t before = z80_state.t_count;
    int showing_while_open = 0;
    // The flag is sampled during the read, because it is back to 0 by the time hot_key returns.
    on_read = [&] { showing_while_open = trs_gui_showing; };
    hot_key(GetParam().sym, GetParam().mod);
    EXPECT_TRUE(was_shown(GetParam().shows)) << seen.size();
    EXPECT_EQ(showing_while_open, 1);
    EXPECT_EQ(trs_gui_showing, 0) << "the menu is closed again";
    EXPECT_EQ(z80_state.t_count, before);
    EXPECT_EQ(trs_screen[0], 'K');
}

INSTANTIATE_TEST_SUITE_P(Menus, HotKeys, ::testing::ValuesIn(kHotKeys),
                         [](const testing::TestParamInfo<HotKeyCase>& info) { return std::string(info.param.name); });

TEST_F(MenuMachine, AltPShowsThePauseNoticeAndAltPAgainEndsIt)
{
    hot_key(SDLK_p, KMOD_LALT);
    EXPECT_EQ(trs_paused, 1);
    EXPECT_NE(row_text(7).find("Emulation Paused"), std::string::npos);
    hot_key(SDLK_p, KMOD_LALT);
    EXPECT_EQ(trs_paused, 0);
}

TEST_F(MenuMachine, AModelChangeWaitsForTheMainMenuToBeLeftThenRebuildsTheMachine)
{
    // Main menu: TRS80 Model Selection; Model: III -> 4; back out.
    downs(3);
    // Return opens the model menu, Return opens its list on III, Down and Return take 4, and
    // Escape leaves. With the three Downs that makes the eight reads checked below.
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    std::vector<int> models;
    on_read = [&] { models.push_back(trs_model); };
    // A value that a reset would clear, so the 0 seen at the end proves that one happened.
    z80_state.pc.word = 0x1234;
    hot_key(SDLK_F7, KMOD_NONE);
    // The eight keys above; a message of the new machine (its ROM file) may
    // be shown after them.
    ASSERT_GE(models.size(), 8u);
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(models[i], MODEL_III) << "nothing changes while the menus are open";
    }
    EXPECT_EQ(trs_model, MODEL_4);
    EXPECT_EQ(z80_state.pc.word, 0x0000) << "a power-on reset";
}

TEST_F(MenuMachine, AColourChangeAloneRecreatesTheWindowWithoutAReset)
{
    // Display Settings: Emulator Background Color, typed over.
    downs(8);
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN});
    // Six Backspaces remove the six hex digits already in the field.
    for (int i = 0; i < 6; i++) {
        keys({GUI_KEY_BACKSPACE});
    }
    type("112233");
    keys({GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    std::vector<int> backgrounds;
    on_read = [&] { backgrounds.push_back(background); };
    z80_state.pc.word = 0x1234;
    hot_key(SDLK_F7, KMOD_NONE);
    EXPECT_EQ(backgrounds.back(), 0x000000) << "pending until the main menu is left";
    EXPECT_EQ(background, 0x112233);
    EXPECT_EQ(z80_state.pc.word, 0x1234);
    EXPECT_EQ(trs_model, MODEL_III);
    background = 0;
}

TEST_F(MenuMachine, TheJoystickNumberIsAppliedOnlyByWritingAConfiguration)
{
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The configuration is named without a folder and so lands in the current one, which is why
    // the test moves into its own folder and back.
    ASSERT_EQ(chdir(media.path.c_str()), 0);
    trs_joystick_num = 0;
    // Joystick Settings: USB Joystick/Gamepad -> None.
    downs(9);
    // Up from joystick 0 reaches None, which is stored as -1 once applied.
    keys({GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_UP, GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_F7, KMOD_NONE);
    EXPECT_TRUE(was_shown("None"));
    EXPECT_EQ(trs_joystick_num, 0) << "leaving the main menu does not apply it";
    downs(9);
    keys({GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_UP, GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    // Back in the main menu the cursor is still on entry 9, so five Ups give entry 4, whose third
    // item writes a configuration.
    ups(5);
    keys({GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN});
    type("pad");
    keys({GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_F7, KMOD_NONE);
    EXPECT_EQ(trs_joystick_num, -1);
    EXPECT_NE(read_file(file("pad.t8c")).find("joysticknum=none"), std::string::npos);
    trs_joystick_num = 0;
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(MenuMachine, MiscellaneousSettingsApplyAtOnce)
{
    // Misc: Turbo Mode -> On, seen while the misc menu is still open.
    downs(10);
    keys({GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN});
    std::vector<int> turbo;
    on_read = [&] { turbo.push_back(timer_overclock); };
    timer_overclock = 0;
    hot_key(SDLK_F7, KMOD_NONE);
    ASSERT_GE(turbo.size(), 1u);
    // The samples end before hot_key returns, so a 1 in the last one shows the setting at work
    // while the menu was open.
    EXPECT_EQ(turbo.back(), 1);
    timer_overclock = 0;
}

TEST_F(MenuMachine, ATurboRateOutOfRangeIsRefusedWithAMessage)
{
    downs(10);
    keys({GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN});
    type("99999");
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN});
    timer_overclock_rate = 5;
    hot_key(SDLK_F7, KMOD_NONE);
    EXPECT_TRUE(was_shown("Enter a number from"));
    EXPECT_EQ(timer_overclock_rate, 5);
}

TEST_F(MenuMachine, HelpGoesOnToTheAboutBox)
{
    downs(11);
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN});
    hot_key(SDLK_F7, KMOD_NONE);
    EXPECT_TRUE(was_shown("CHECK DISK CONTENT"));
    EXPECT_TRUE(was_shown("Type BASIC (Enter) and RUN\"game/bas\" (Enter)"));
    EXPECT_TRUE(was_shown("About Kalomi"));
}

// Floppy menu: Create Blank Floppy, DMK, two sides, double density, into
// drive 1, named blank.dmk.
void create_blank_dmk_keys(const std::string& name)
{
    downs(10);
    keys({GUI_KEY_RETURN});
    // The menu opens on its last entry, the one that creates the image, six below Type. The Downs
    // that follow add up to the same six: one to Sides, one to Density, three to Insert and one
    // back to the last entry.
    ups(6);
    keys({GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN});       // Type: JV3 -> DMK
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN});  // Sides: 2
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN});  // Density: Double
    downs(3);
    // The list starts at no drive (-1), so one Down is drive 0 and two are drive 1.
    keys({GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN});  // Insert: Drive 1
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN});
    type(name);
    keys({GUI_KEY_RETURN});
}

TEST_F(MenuMachine, ABlankFloppyIsMadeAndInsertedAndAnExistingOneIsReplacedOnlyOnYes)
{
    // The last field is the drive that gets the new image, with -1 for none.
    floppy_creation = {1, 1, 1, 0, 0, -1};
    create_blank_dmk_keys("blank.dmk");
    keys({GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT);
    const std::vector<unsigned char> header = read_bytes(file("blank.dmk"));
    ASSERT_EQ(header.size(), 16u);
    // The shift binds tighter than the or. The low byte comes first, so 0x00 and 0x19 give 0x1900,
    // the track length of the image.
    EXPECT_EQ(header[2] | header[3] << 8, 0x1900);
    EXPECT_EQ(header[4], 0x00) << "double-sided, double density";
    EXPECT_EQ(std::string(trs_disk_getfilename(1)), file("blank.dmk"));
    EXPECT_TRUE(was_shown(" Disk 1:" + file("blank.dmk")));

    // The same name again: "Overwrite blank.dmk?" answered No keeps it.
    trs_disk_remove(1);
    write_file(file("blank.dmk"), "keep me");
    // Setting the defaults directly replaces the walk through the choices; drive 1 would take the
    // image on Yes.
    floppy_creation = {2, 2, 2, 0, 0, 1};
    downs(10);
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN});
    type("blank.dmk");
    // Return enters the name, the next one takes the preselected No, and Escape leaves the menu.
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    seen.clear();
    hot_key(SDLK_d, KMOD_LALT);
    EXPECT_TRUE(was_shown("Overwrite blank.dmk?"));
    EXPECT_EQ(read_file(file("blank.dmk")), "keep me");
    EXPECT_STREQ(trs_disk_getfilename(1), "");
    floppy_creation = {1, 1, 1, 0, 0, -1};
}

TEST_F(MenuMachine, AFloppyThatCannotBeCreatedIsSaidAndNothingIsLeft)
{
    floppy_creation = {1, 1, 1, 0, 0, 0};
    downs(10);
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN});
    // The path leads through a folder that does not exist, and the failed attempt must not make
    // it.
    type("missing/blank.jv3");
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT);
    EXPECT_TRUE(was_shown("Error creating Disk Image"));
    EXPECT_FALSE(exists("missing"));
    EXPECT_STREQ(trs_disk_getfilename(0), "");
    floppy_creation = {1, 1, 1, 0, 0, -1};
}

TEST_F(MenuMachine, AFileThatIsNoImageIsSaidAndTheDriveKeepsItsDisk)
{
    const std::string disk = media.write("good.dsk", std::string(2560, '\xE5'));
    media.write("notes.txt", "not a disk image at all\n");
    char name[1024];
    snprintf(name, sizeof name, "%s", disk.c_str());
    trs_disk_insert(1, name);
    // The letter jumps to notes.txt, Return chooses it and the second Return answers the message.
    keys({'n', GUI_KEY_RETURN, GUI_KEY_RETURN});
    hot_key(SDLK_1, KMOD_LALT);
    EXPECT_TRUE(was_shown("notes.txt is not a floppy image"));
    EXPECT_EQ(std::string(trs_disk_getfilename(1)), disk);
    EXPECT_EQ(read_file(file("notes.txt")), "not a disk image at all\n");
}

std::string doomed;

// Hands scripted events on unchanged and deletes the file when the user event passes, which places
// the deletion between two keys of the script.
int delete_on_user_event(SDL_Event* event)
{
    const int got = scripted_event(event);
    if (got && event->type == SDL_USEREVENT) {
        unlink(doomed.c_str());
    }
    return got;
}

TEST_F(MenuMachine, AChosenFileThatHasGoneIsSaidAndNothingIsInserted)
{
    doomed = media.write("gone.dsk", "");
    // The jump puts the cursor on the file while it exists; the user event deletes it before
    // Return chooses it.
    keys({'g'});
    SDL_Event remove_it{};
    remove_it.type = SDL_USEREVENT;
    push(remove_it);
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN});
    trs_gui_event_source = delete_on_user_event;
    hot_key(SDLK_2, KMOD_LALT);
    EXPECT_TRUE(was_shown("gone.dsk: No such file or directory"));
    EXPECT_STREQ(trs_disk_getfilename(2), "");
}

TEST_F(MenuMachine, EjectAndWriteProtectFromTheFloppyMenu)
{
    const std::string disk = media.write("game.dsk", std::string(2560, '\xE5'));
    char name[1024];
    snprintf(name, sizeof name, "%s", disk.c_str());
    trs_disk_insert(0, name);
    // The cursor starts on drive 0, where Space switches write protection and Backspace ejects.
    keys({' ', GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT);
    EXPECT_EQ(trs_disk_getwriteprotect(0), 1);
    EXPECT_TRUE(was_shown("*Disk 0:"));
    keys({' ', GUI_KEY_BACKSPACE, GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT);
    EXPECT_EQ(trs_disk_getwriteprotect(0), 0);
    EXPECT_STREQ(trs_disk_getfilename(0), "");
    EXPECT_TRUE(was_shown(" Disk 0:Empty"));
}

TEST_F(MenuMachine, DiskSetsSaveAndLoadTheDrives)
{
    const std::string disk = media.write("set.dsk", std::string(2560, '\xE5'));
    char name[1024];
    snprintf(name, sizeof name, "%s", disk.c_str());
    trs_disk_insert(3, name);
    downs(8);
    keys({GUI_KEY_RETURN});
    type("evening");
    keys({GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT);
    ASSERT_TRUE(exists("evening.set"));
    // Empties the drive, so the name found at the end must come from the loaded set.
    trs_disk_remove(3);
    downs(9);
    keys({GUI_KEY_RETURN, 'e', GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT);
    EXPECT_EQ(std::string(trs_disk_getfilename(3)), disk);
}

struct HardRuleCase {
    const char* name;
    // Downs from the first entry: 0 cylinders, 1 sectors, 2 granularity, 3 directory sector.
    int entry;
    const char* typed;
    // A pointer to member lets one test body check whichever field the row is about.
    int HardCreation::*field;
    int value;
    std::vector<std::string> messages;
};

std::ostream& operator<<(std::ostream& os, const HardRuleCase& c)
{
    return os << c.name;
}

// A warned value is kept and a refused one leaves the old value in place: 204 cylinders stays, 257
// falls back to 202. Forty sectors bring two warnings, the first because 40 is no multiple of 32.
// With 202 cylinders the directory sector may be at most 201, so 202 is refused.
const HardRuleCase kHardRules[] = {
    {"Cylinders204Warn", 0, "204", &HardCreation::cylinders, 204,
     {"Cylinder Count > 203 is incompatible with VORNHARD/DCT"}},
    {"Cylinders257Refused", 0, "257", &HardCreation::cylinders, 202, {"Cylinder Count must be between 3 and 256"}},
    {"Sectors40WarnTwice", 1, "40", &HardCreation::sectors, 40,
     {"Sector not a mult of 32 is incompatible with WD1000/1010", "Sector is incompatible with Orlen's emulators"}},
    {"Sectors264Refused", 1, "264", &HardCreation::sectors, 256, {"Sector Count must be between 4 and 256"}},
    {"Granularity9Refused", 2, "9", &HardCreation::granularity, 8, {"Granularity must be between 1 and 8"}},
    {"DirectorySectorPastTheCylinders", 3, "202", &HardCreation::dir_sector, 1,
     {"Directory Sector must be between 1 and Cylinder Count-1"}},
};

class HardRules : public MenuMachine, public ::testing::WithParamInterface<HardRuleCase> {};

TEST_P(HardRules, AreCheckedWhenEntered)
{
    const HardRuleCase& c = GetParam();
    hard_creation = {202, 256, 8, 1, -1};
    downs(6);
    keys({GUI_KEY_RETURN});
    downs(c.entry);
    keys({GUI_KEY_RETURN});
    for (int i = 0; i < 6; i++) {
        keys({GUI_KEY_BACKSPACE});
    }
    type(c.typed);
    keys({GUI_KEY_RETURN});
    // Messages wait for a key, so one Return is queued per expected message; a missing or extra
    // message would put the rest of the script out of step.
    for (size_t i = 0; i < c.messages.size(); i++) {
        keys({GUI_KEY_RETURN});
    }
    keys({GUI_KEY_ESCAPE, GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT | KMOD_LSHIFT);
    for (const std::string& message : c.messages) {
        EXPECT_TRUE(was_shown(message)) << message;
    }
    EXPECT_EQ(hard_creation.*c.field, c.value);
    EXPECT_EQ(overruns, 0) << "every message waited for its key";
    hard_creation = {202, 256, 8, 1, -1};
}

INSTANTIATE_TEST_SUITE_P(Menus, HardRules, ::testing::ValuesIn(kHardRules),
                         [](const testing::TestParamInfo<HardRuleCase>& info) { return std::string(info.param.name); });

TEST_F(MenuMachine, HardDiskGeometryIsCheckedAgainWhenCreating)
{
    // A granularity of 3 is allowed by itself, but 256 / 3 leaves 1 over, so the pair is rejected
    // at creation.
    hard_creation = {202, 256, 3, 1, -1};
    downs(6);
    keys({GUI_KEY_RETURN});
    downs(5);
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT | KMOD_LSHIFT);
    EXPECT_TRUE(was_shown("Sector Count must be multiple of Granularity"));

    // 32 sectors divide into units of 4, so this geometry passes, and the last field puts the
    // image in drive 0.
    hard_creation = {10, 32, 4, 1, 0};
    downs(6);
    keys({GUI_KEY_RETURN});
    downs(5);
    keys({GUI_KEY_RETURN});
    type("new.hdv");
    keys({GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT | KMOD_LSHIFT);
    // A new image is 256 bytes long although the geometry describes far more; the sectors are not
    // written in advance.
    EXPECT_EQ(read_bytes(file("new.hdv")).size(), 256u);
    EXPECT_EQ(std::string(trs_hard_getfilename(0)), file("new.hdv"));
    hard_creation = {202, 256, 8, 1, -1};
}

TEST_F(MenuMachine, ACassettePositionPastTheTapeIsRefused)
{
    const std::string tape = media.write("tape.cas", std::string(100, '\x55'));
    char name[1024];
    snprintf(name, sizeof name, "%s", tape.c_str());
    trs_cassette_insert(name);
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN});
    type("101");
    // The first Return enters 101, the second answers the message, and the third opens the field
    // again for 40.
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN, GUI_KEY_RETURN});
    type("40");
    keys({GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_t, KMOD_LALT);
    EXPECT_TRUE(was_shown("Enter a number from 0 to 100"));
    char line[80];
    // Rebuilds the menu line character for character: the label fills 34 columns and the numbers
    // 10 each.
    snprintf(line, sizeof line, "%-34s%10d of %10d", "Cassette Position", 0, 100);
    EXPECT_TRUE(was_shown(line));
    EXPECT_EQ(trs_get_cassette_position(), 40);
}

TEST_F(MenuMachine, ABlankWavTapeHasItsHeaderAndGoesIn)
{
    cassette_creation = {2, 1};
    keys({GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_RETURN});
    type("blank");
    keys({GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_t, KMOD_LALT);
    const std::string header = read_file(file("blank.wav"));
    // 44 bytes are a plain WAV header with no samples after it.
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    EXPECT_EQ(std::string(trs_cassette_getfilename()), file("blank.wav"));
    cassette_creation = {0, 1};
}

TEST_F(MenuMachine, WritingAConfigurationAsksBeforeReplacingOne)
{
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(media.path.c_str()), 0);
    type("evening");
    keys({GUI_KEY_RETURN});
    hot_key(SDLK_w, KMOD_LALT);
    const std::string written = read_file(file("evening.t8c"));
    EXPECT_NE(written.find("model=3"), std::string::npos);
    // A marker in place of the real settings shows whether the file was touched.
    write_file(file("evening.t8c"), "mine");
    type("evening");
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN});
    seen.clear();
    hot_key(SDLK_w, KMOD_LALT);
    EXPECT_TRUE(was_shown("Overwrite evening.t8c?"));
    EXPECT_EQ(read_file(file("evening.t8c")), "mine");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(MenuMachine, PrinterCanBeSwitchedOnAndItsOutputClosed)
{
    // Printer Management: Printer Type -> Text; Close and Reopen with nothing printed.
    downs(5);
    // Return opens printer management and Return its type list; Down and Return take Text, then
    // Down and Return ask to close the output, and the last Return answers the message.
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_RETURN,
          GUI_KEY_ESCAPE});
    trs_printer = 0;
    hot_key(SDLK_F7, KMOD_NONE);
    EXPECT_EQ(trs_printer, 1);
    EXPECT_TRUE(was_shown("No Printer Output in File"));
    EXPECT_EQ(overruns, 1);
    trs_printer = 0;
}

}  // namespace
