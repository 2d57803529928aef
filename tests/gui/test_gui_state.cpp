// Snapshots from the keyboard and the joystick: Alt-S asks for a name in the
// state folder (nothing typed: the next numbered file) and Alt-L browses the
// state folder, opening on the newest snapshot; the joystick's quick save
// and load use one file per medium and ask first.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "gui/gui_script.h"
#include "gui/trs_gui_state.h"
#include "gui/trs_sdl_events.h"
#include "state/state_fixture.h"
#include "state/trs_state_files.h"

namespace {

using namespace state_test;

// Gives each test a states folder of its own and a scripted keyboard. The state folder is a global
// buffer, so its old value is kept here and written back in TearDown.
struct StateKeys : StateTest {
    gui_test::ScriptedGui gui;
    std::string saved_state_dir;

    void SetUp() override
    {
        StateTest::SetUp();
        // Read before the first ASSERT: gtest runs TearDown even when SetUp fails, and TearDown
        // copies this string back.
        saved_state_dir = trs_state_dir;
        ASSERT_EQ(mkdir(path("states").c_str(), 0755), 0);
        snprintf(trs_state_dir, sizeof trs_state_dir, "%s", path("states").c_str());
        // The dummy driver needs no display; the final 0 leaves a driver already set in the
        // environment in place.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }

    void TearDown() override
    {
        SDL_Quit();
        snprintf(trs_state_dir, sizeof trs_state_dir, "%s", saved_state_dir.c_str());
        StateTest::TearDown();
    }

    // Queues the press and the release, then has the emulator handle them. The menu runs inside
    // this call, so a test must script its keys before calling it.
    static void alt_key(SDLKey sym)
    {
        for (Uint8 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event event{};
            event.type = type;
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = sym;
            event.key.keysym.scancode = 31;
            event.key.keysym.mod = KMOD_LALT;
            ASSERT_EQ(SDL_PushEvent(&event), 0);
        }
        trs_get_event(0);
    }

    bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
};

TEST_F(StateKeys, AltSSavesToTheNextNumberAndAltLLoadsTheNewest)
{
    using namespace gui_test;
    build_machine(MODEL_III, 0, {});
    write_file(path("states/state0041.t8s"), "not one of ours, but numbered");
    // The byte at 0x7000 marks each snapshot: 0x11 goes into state0042 and 0x22 into evening, so
    // reading it after a load tells which file was used.
    mem_write(0x7000, 0x11);
    keys({GUI_KEY_RETURN});
    alt_key(SDLK_s);
    ASSERT_TRUE(exists("states/state0042.t8s")) << "nothing typed after the folder";
    mem_write(0x7000, 0x22);
    type("evening");
    keys({GUI_KEY_RETURN});
    alt_key(SDLK_s);
    ASSERT_TRUE(exists("states/evening.t8s"));
    // Both files may be written within the same second, so their times are set apart by hand.
    const struct utimbuf soon = {time(nullptr) + 50, time(nullptr) + 50};
    ASSERT_EQ(utime(path("states/evening.t8s").c_str(), &soon), 0);
    // A value that neither snapshot holds, so a load that did nothing would show.
    mem_write(0x7000, 0x33);
    keys({GUI_KEY_RETURN});
    alt_key(SDLK_l);
    EXPECT_EQ(mem_read(0x7000), 0x22) << "the browser opens on the newest";

    // The newest is the one written last, whatever its name.
    const struct utimbuf later = {time(nullptr) + 100, time(nullptr) + 100};
    ASSERT_EQ(utime(path("states/state0042.t8s").c_str(), &later), 0);
    keys({GUI_KEY_RETURN});
    alt_key(SDLK_l);
    EXPECT_EQ(mem_read(0x7000), 0x11);
}

TEST_F(StateKeys, AltSAsksBeforeReplacingASnapshot)
{
    using namespace gui_test;
    build_machine(MODEL_III, 0, {});
    write_file(path("states/mine.t8s"), "keep");
    type("mine");
    // The first Return ends the name and the second answers the question on its opening choice,
    // No. Further down, the extra Down moves to Yes.
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN});
    alt_key(SDLK_s);
    EXPECT_TRUE(was_shown("Overwrite mine.t8s?"));
    EXPECT_EQ(read_file(path("states/mine.t8s")), "keep");
    type("mine");
    keys({GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN});
    alt_key(SDLK_s);
    EXPECT_NE(read_file(path("states/mine.t8s")), "keep");
}

TEST_F(StateKeys, AltLOnAFileThatIsNoSnapshotSaysSoAndChangesNothing)
{
    using namespace gui_test;
    build_machine(MODEL_III, 0, {});
    write_file(path("states/junk.t8s"), "not a snapshot");
    mem_write(0x7000, 0x77);
    // One Return picks the only file, the other closes the error message.
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN});
    alt_key(SDLK_l);
    EXPECT_TRUE(was_shown("cannot load snapshot junk.t8s:"));
    EXPECT_EQ(mem_read(0x7000), 0x77);
}

struct QuickCase {
    const char* name;
    Media media;
    const char* file;  // in the state folder
};

class QuickState : public StateKeys, public testing::WithParamInterface<QuickCase> {};

// The file is named after the disk in drive 1, else drive 0, else the
// tape, else "save", cut at its first dot.
TEST_P(QuickState, SavesAndLoadsTheMediumsFile)
{
    build_machine(MODEL_4, 0, GetParam().media);
    using namespace gui_test;
    mem_write(0x7000, 0x44);
    // Queued before the call because the question opens on No: Down, then Return, accepts it.
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN});
    call_function(FUNCTION_SAVE_STATE);
    ASSERT_TRUE(exists(std::string("states/") + GetParam().file));
    EXPECT_TRUE(was_shown("Save State? (/"));
    mem_write(0x7000, 0x55);
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN});
    call_function(FUNCTION_LOAD_STATE);
    EXPECT_TRUE(was_shown("Load State?"));
    EXPECT_EQ(mem_read(0x7000), 0x44);
}

// The Floppies row also sets the flag that the Tape row sets, yet expects b.t8s: a disk comes
// before the tape.
INSTANTIATE_TEST_SUITE_P(Media, QuickState,
                         testing::Values(QuickCase{"Nothing", {}, "save.t8s"},
                                         QuickCase{"Tape", {false, false, true, false, false}, "tape.t8s"},
                                         QuickCase{"Floppies", {true, false, true, false, false}, "b.t8s"}),
                         [](const testing::TestParamInfo<QuickCase>& info) { return std::string(info.param.name); });

TEST_F(StateKeys, QuickLoadWithoutItsFileSaysSo)
{
    using namespace gui_test;
    build_machine(MODEL_4, 0, {});
    // The only key in the script. With overruns at 0, nothing after the notice asked for another.
    keys({GUI_KEY_RETURN});
    trs_gui_load_single_state();
    EXPECT_TRUE(was_shown("No Saved State"));
    EXPECT_EQ(overruns, 0);
}

TEST_F(StateKeys, QuickSaveOverAnExistingFileAsksToOverwrite)
{
    using namespace gui_test;
    build_machine(MODEL_4, 0, {});
    write_file(path("states/save.t8s"), "old");
    // Escape counts as No, so the old file must survive.
    keys({GUI_KEY_ESCAPE});
    trs_gui_save_single_state();
    EXPECT_TRUE(was_shown("Overwrite State?"));
    EXPECT_EQ(read_file(path("states/save.t8s")), "old");
}

TEST_F(StateKeys, AQuickNameLongerThanItsBufferIsRefused)
{
    build_machine(MODEL_4, 0, {});
    char name[32];
    // The name includes the whole folder path. For 32 bytes to be too few, the states path must be
    // longer than 22 characters, as "/save.t8s" takes 9 and the final null 1.
    EXPECT_EQ(trs_state_quick_name(name, sizeof name), -1);
    char room[1024];
    ASSERT_EQ(trs_state_quick_name(room, sizeof room), 0);
    EXPECT_EQ(std::string(room), path("states") + "/save.t8s");
}

}  // namespace
