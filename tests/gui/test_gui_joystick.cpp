// Joystick mapping (binding through the virtual keyboard and the function
// popup, the map display, the live test, the configuration round trip) and
// the virtual keyboard with its commands.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "gui/gui_script.h"
#include "gui/trs_gui_joystick.h"
#include "gui/trs_sdl_events.h"
#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"
#include "state/trs_config.h"

namespace {

using namespace gui_test;

// Checks joystick button mapping and the on-screen keyboard by queueing keys and button presses,
// calling a menu function and reading back the global map, the screen and SDL's queue. The map,
// the axis flag and the shift flag are globals shared with the code under test, so the fixture
// saves or clears them and puts them back afterwards. SDL runs with its dummy video driver, which
// gives typed commands a real event queue without a display. Input has to be queued before the
// menu function is called.
struct JoystickMenus : ::testing::Test {
    ScriptedGui gui;
    int saved_map[JOY_BUTTON_MAP_SIZE];
    int saved_axis = jaxis_mapped;

    void SetUp() override
    {
        // The last argument 0 keeps a driver already chosen in the environment. SDL reads the
        // variable during SDL_Init, so it is set first.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
        std::copy(jbutton_map, jbutton_map + JOY_BUTTON_MAP_SIZE, saved_map);
        screen_chars = 1024;
        fakeshift = 0;
    }
    void TearDown() override
    {
        std::copy(saved_map, saved_map + JOY_BUTTON_MAP_SIZE, jbutton_map);
        jaxis_mapped = saved_axis;
        fakeshift = 0;
        SDL_Quit();
    }

    // The host key symbols that reached SDL's queue, presses only.
    static std::vector<int> queued_presses()
    {
        std::vector<int> pressed;
        SDL_Event event;
        // The loop takes releases and other events off the queue as well, so a call also serves to
        // empty it.
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN) {
                pressed.push_back(event.key.keysym.sym);
            }
        }
        return pressed;
    }
};

struct BindCase {
    const char* name;
    std::vector<int> moves;  // from cell "1"
    int code;
    int fakeshift;
    const char* shown;
};

std::ostream& operator<<(std::ostream& os, const BindCase& c)
{
    return os << c.name;
}

// Down and Right lead from "1" to Q. The shifted case goes three down to Shift, switches it with
// Return, then moves two up and one right, which ends on the same cell: 3 - 2 = 1 row down.
const BindCase kBinds[] = {
    {"Q", {GUI_KEY_DOWN, GUI_KEY_RIGHT}, 'q', 0, " Q "},
    {"ShiftedQ", {GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_UP, GUI_KEY_UP, GUI_KEY_RIGHT},
     'Q', 1, " Q "},
    {"DirCommandIsTheGuiFunction", {GUI_KEY_UP}, -10, 0, "<GUI>"},
    {"Break", {GUI_KEY_LEFT}, SDLK_ESCAPE, 0, "BRK"},
};

class Binding : public JoystickMenus, public ::testing::WithParamInterface<BindCase> {};

TEST_P(Binding, ButtonThreeTakesTheKeyChosenOnTheVirtualKeyboard)
{
    const BindCase& c = GetParam();
    // The cell is a global that outlives a call, and the moves are counted from cell 0.
    virtual_keyboard_cell = 0;
    for (int key : c.moves) {
        keys({key});
    }
    keys({GUI_KEY_RETURN});
    // The key is picked before the button is pressed, so the press goes last in the script.
    push(button_event(SDL_JOYBUTTONDOWN, 0, 3));
    trs_gui_joystick_map_button_to_key();
    EXPECT_EQ(jbutton_map[3], c.code);
    EXPECT_EQ(fakeshift, c.fakeshift);
    EXPECT_STREQ(trs_gui_joystick_binding_name(jbutton_map[3]), c.shown);
    EXPECT_TRUE(was_shown("Press Joystick Button"));
}

INSTANTIATE_TEST_SUITE_P(JoystickMenus, Binding, ::testing::ValuesIn(kBinds),
                         [](const testing::TestParamInfo<BindCase>& info) { return std::string(info.param.name); });

TEST_F(JoystickMenus, AButtonIsBoundToAFunctionFromThePopup)
{
    keys({GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN});  // Pause
    push(button_event(SDL_JOYBUTTONDOWN, 0, 7));
    trs_gui_joystick_map_button_to_function();
    EXPECT_EQ(jbutton_map[7], FUNCTION_PAUSE);
    EXPECT_TRUE(was_shown("   Select Function   "));
}

TEST_F(JoystickMenus, AButtonAbove19IsRefused)
{
    // With 20 buttons, number 20 is the first outside the map. The value in button 0 would reveal
    // a number that wrapped around to the start.
    jbutton_map[0] = 32;
    push(button_event(SDL_JOYBUTTONDOWN, 0, 20));
    keys({GUI_KEY_RETURN});
    trs_gui_joystick_unmap_button();
    EXPECT_TRUE(was_shown("Unsupported Joystick Button"));
    EXPECT_EQ(jbutton_map[0], 32);
    EXPECT_EQ(overruns, 0);
}

TEST_F(JoystickMenus, UnmapAllChangesNothingUnlessYes)
{
    jbutton_map[4] = 278;
    // No is the preselected answer, so a bare Return changes as little as Escape does; Yes takes a
    // Down first.
    for (int answer : {GUI_KEY_ESCAPE, GUI_KEY_RETURN}) {
        keys({answer});
        trs_gui_joystick_unmap_all_buttons();
        EXPECT_EQ(jbutton_map[4], 278);
    }
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN});
    trs_gui_joystick_unmap_all_buttons();
    for (int code : jbutton_map) {
        EXPECT_EQ(code, -1);
    }
}

TEST_F(JoystickMenus, TheMapShowsEachButtonsBinding)
{
    std::fill(jbutton_map, jbutton_map + JOY_BUTTON_MAP_SIZE, -1);
    jbutton_map[0] = ' ';
    jbutton_map[5] = FUNCTION_JOY_GUI;
    jbutton_map[19] = 12345;
    trs_gui_joystick_display_map(0);
    EXPECT_EQ(row_text(11).substr(2, 24), " 0: SPC      4: ---     ");
    EXPECT_EQ(row_text(12).substr(14, 12), " 5: <JOYGUI>");
    EXPECT_EQ(row_text(14).substr(50, 11), "19: ???    ");
}

TEST_F(JoystickMenus, TheLiveTestRunsWhileButtonsComeAndEndsAfterFourQuietSeconds)
{
    std::fill(jbutton_map, jbutton_map + JOY_BUTTON_MAP_SIZE, -1);
    push(button_event(SDL_JOYBUTTONDOWN, 0, 2));
    trs_gui_joystick_check_mapping();
    // After the press the countdown starts again: 40 quiet steps of 100 ms.
    EXPECT_EQ(delays.size(), 40u);
    EXPECT_TRUE(was_shown("Press Joystick Button (4 sec)"));
    EXPECT_TRUE(was_shown("Press Joystick Button (1 sec)"));
    EXPECT_EQ(jbutton_active[2], 1);
    // Button 2 sits on row 13 at column 2, and no release was queued, so it still counts as held.
    EXPECT_TRUE(trs_gui_screen_invert[13 * 64 + 2]) << "the held button is shown inverted";
}

TEST_F(JoystickMenus, SavingTheMappingReplacesItsLinesInTheConfigurationFile)
{
    TempDir dir("joymap");
    // The old lines are recognised despite their capitals, indentation or leading "no", and the
    // new ones go at the end.
    const std::string config = dir.write("my.t8c", "scale=2\nJoyButtonMap=1,2,3\n  nojoyaxismapped\nmodel=3\n");
    snprintf(trs_config_file, sizeof trs_config_file, "%s", config.c_str());
    for (int i = 0; i < JOY_BUTTON_MAP_SIZE; i++) {
        jbutton_map[i] = i == 3 ? 113 : -1;
    }
    jaxis_mapped = 1;
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN});
    trs_gui_joystick_save_mapping();
    EXPECT_TRUE(was_shown("Overwrite my.t8c?"));
    EXPECT_EQ(read_file(config), "scale=2\nmodel=3\njoybuttonmap=-1,-1,-1,113,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,"
                                 "-1,-1,-1\njoyaxismapped\n");
    // The file read back gives the same map.
    std::fill(jbutton_map, jbutton_map + JOY_BUTTON_MAP_SIZE, 0);
    // Map and flag are cleared before loading, so the values checked below must have come from the
    // file.
    jaxis_mapped = 0;
    trs_load_config_file(config.c_str());
    EXPECT_EQ(jbutton_map[3], 113);
    EXPECT_EQ(jbutton_map[0], -1);
    EXPECT_EQ(jaxis_mapped, 1);
    // Loading the file changed settings besides the joystick ones, which TearDown does not
    // restore.
    trs_set_to_defaults();
}

TEST_F(JoystickMenus, SavingIntoAFileThatIsNotThereSaysSoAndMakesNone)
{
    TempDir dir("joymap");
    snprintf(trs_config_file, sizeof trs_config_file, "%s", dir.file("none.t8c").c_str());
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_RETURN});
    trs_gui_joystick_save_mapping();
    EXPECT_TRUE(was_shown("Cannot Get Configuration File Info"));
    EXPECT_EQ(read_file(dir.file("none.t8c")), "");
    keys({GUI_KEY_RETURN});
    trs_gui_joystick_save_mapping();
    EXPECT_EQ(overruns, 0) << "No saves nothing and shows nothing";
}

TEST_F(JoystickMenus, TheVirtualKeyboardOpensWhereItWasLastChosen)
{
    virtual_keyboard_cell = 0;
    keys({GUI_KEY_DOWN, GUI_KEY_RIGHT, GUI_KEY_RETURN});
    EXPECT_EQ(trs_gui_virtual_keyboard(), 'q');
    keys({GUI_KEY_RIGHT, GUI_KEY_ESCAPE});
    EXPECT_EQ(trs_gui_virtual_keyboard(), -1);
    keys({GUI_KEY_RETURN});
    EXPECT_EQ(trs_gui_virtual_keyboard(), 'q') << "Escape kept the cell chosen before";
    EXPECT_TRUE(was_shown("Virtual Keyboard"));
}

TEST_F(JoystickMenus, CommandKeysTypeTheirCommands)
{
    queued_presses();
    sendcommand(3);
    EXPECT_EQ(queued_presses(), (std::vector<int>{'r', 'u', 'n'}));
    sendcommand(4);
    EXPECT_EQ(queued_presses(), (std::vector<int>{'s', 'y', 's', 't', 'e', 'm', SDLK_RETURN}));
    sendcommand(9);
    EXPECT_TRUE(queued_presses().empty());
    // DIR from the keyboard types dir and Return.
    virtual_keyboard_cell = 0;
    // Up from "1" reaches the cell that a button binding stores as -10; here it turns into typed
    // keys.
    keys({GUI_KEY_UP, GUI_KEY_RETURN});
    trs_gui_get_virtual_key();
    EXPECT_EQ(queued_presses(), (std::vector<int>{'d', 'i', 'r', SDLK_RETURN}));
}

}  // namespace
