// Snapshots from the keyboard and the joystick: Alt-S saves to the next
// numbered file of the state folder and Alt-L loads the newest one there;
// the joystick's quick save and load use one file per medium.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "gui/trs_gui_state.h"
#include "gui/trs_sdl_events.h"
#include "state/state_fixture.h"
#include "state/trs_state_files.h"

namespace {

using namespace state_test;

struct StateKeys : StateTest {
    std::string saved_state_dir;

    void SetUp() override
    {
        StateTest::SetUp();
        saved_state_dir = trs_state_dir;
        ASSERT_EQ(mkdir(path("states").c_str(), 0755), 0);
        snprintf(trs_state_dir, sizeof trs_state_dir, "%s", path("states").c_str());
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }

    void TearDown() override
    {
        SDL_Quit();
        snprintf(trs_state_dir, sizeof trs_state_dir, "%s", saved_state_dir.c_str());
        StateTest::TearDown();
    }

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
    build_machine(MODEL_III, 0, {});
    write_file(path("states/state0041.t8s"), "not one of ours, but numbered");
    mem_write(0x7000, 0x11);
    alt_key(SDLK_s);
    ASSERT_TRUE(exists("states/state0042.t8s"));
    mem_write(0x7000, 0x22);
    alt_key(SDLK_s);
    ASSERT_TRUE(exists("states/state0043.t8s"));
    mem_write(0x7000, 0x33);
    alt_key(SDLK_l);
    EXPECT_EQ(mem_read(0x7000), 0x22);

    // The newest is the one written last, whatever its number.
    const struct utimbuf later = {time(nullptr) + 100, time(nullptr) + 100};
    ASSERT_EQ(utime(path("states/state0042.t8s").c_str(), &later), 0);
    alt_key(SDLK_l);
    EXPECT_EQ(mem_read(0x7000), 0x11);
}

TEST_F(StateKeys, AltLWithNothingToLoadSaysSo)
{
    build_machine(MODEL_III, 0, {});
    testing::internal::CaptureStdout();
    alt_key(SDLK_l);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no saved state to load in " + path("states")), std::string::npos) << out;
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
    mem_write(0x7000, 0x44);
    call_function(FUNCTION_SAVE_STATE);
    ASSERT_TRUE(exists(std::string("states/") + GetParam().file));
    mem_write(0x7000, 0x55);
    call_function(FUNCTION_LOAD_STATE);
    EXPECT_EQ(mem_read(0x7000), 0x44);
}

INSTANTIATE_TEST_SUITE_P(Media, QuickState,
                         testing::Values(QuickCase{"Nothing", {}, "save.t8s"},
                                         QuickCase{"Tape", {false, false, true, false, false}, "tape.t8s"},
                                         QuickCase{"Floppies", {true, false, true, false, false}, "b.t8s"}),
                         [](const testing::TestParamInfo<QuickCase>& info) { return std::string(info.param.name); });

TEST_F(StateKeys, QuickLoadWithoutItsFileSaysSo)
{
    build_machine(MODEL_4, 0, {});
    testing::internal::CaptureStdout();
    trs_gui_load_single_state();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no saved state " + path("states") + "/save.t8s"), std::string::npos) << out;
}

TEST_F(StateKeys, AQuickNameLongerThanItsBufferIsRefused)
{
    build_machine(MODEL_4, 0, {});
    char name[32];
    EXPECT_EQ(trs_state_quick_name(name, sizeof name), -1);
    char room[1024];
    ASSERT_EQ(trs_state_quick_name(room, sizeof room), 0);
    EXPECT_EQ(std::string(room), path("states") + "/save.t8s");
}

}  // namespace
