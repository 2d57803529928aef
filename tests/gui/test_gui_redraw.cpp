// Leaving a menu gives back the machine's window pixel for pixel: in the
// text modes of each model, with the hi-res board showing (alone and over
// the text), at scales 1 and 3 and in full screen.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bus/trs_memory.h"
#include "gui/menu_fixture.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"

namespace {

using namespace gui_test;

// One row of kRedraws. The test sets the globals from it, starts a new machine and only then runs
// modes, so the mode calls act on that machine.
struct RedrawCase {
    const char* name;
    int model;
    int scale;
    bool full_screen;
    std::function<void()> modes;
};

// Lets a failing case print its name, where gtest would otherwise dump the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const RedrawCase& c)
{
    return os << c.name;
}

void fill_text()
{
    for (int i = 0; i < 2048; i++) {
        // Codes run from 0x20 to 0xF9 in steps of 7 and repeat every 32 cells (cell 32: 224 % 224
        // = 0, so 0x20 again). The 2048 cells cover both 64x16 (1024) and 80x24 (1920).
        trs_screen_write_char(i, 0x20 + (i * 7) % 0xE0);
    }
}

void fill_board()
{
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 128; x++) {
            grafyx_write_byte(x, y, (x * 13 + y * 5) & 0xFF);
        }
    }
}

const RedrawCase kRedraws[] = {
    {"ModelI64x16", MODEL_I, 1, false, [] {}},
    {"ModelIExpanded", MODEL_I, 1, false, [] { trs_screen_expanded(1); }},
    {"ModelIIIScale3", MODEL_III, 3, false, [] {}},
    {"Model4Inverse80x24", MODEL_4, 1, false, [] { trs_screen_80x24(1); trs_screen_inverse(1); }},
    {"Model4PAlternate", MODEL_4P, 1, false, [] { trs_screen_alternate(1); }},
    {"Model4PBoardAlone", MODEL_4P, 1, false, [] { fill_board(); grafyx_write_mode(1); }},
    {"Model4PBoardOverText", MODEL_4P, 3, false, [] {
         fill_board();
         grafyx_write_overlay(1);
         grafyx_write_mode(1);
     }},
    {"ModelIIIFullScreen", MODEL_III, 1, true, [] {}},
    {"Model4P80x24FullScreen", MODEL_4P, 2, true, [] { trs_screen_80x24(1); }},
};

// The turbo test below uses this fixture through TEST_F and so has no parameter; it must not call
// GetParam().
class Redraw : public MenuMachine, public ::testing::WithParamInterface<RedrawCase> {};

// Returns a copy, so later drawing cannot change it. Rows are taken at their full pitch, any
// padding included, and the surface is locked while its pixels are read.
std::vector<Uint8> window_pixels()
{
    SDL_LockSurface(screen);
    const Uint8* start = static_cast<const Uint8*>(screen->pixels);
    std::vector<Uint8> pixels(start, start + screen->pitch * screen->h);
    SDL_UnlockSurface(screen);
    return pixels;
}

TEST_P(Redraw, LeavingEveryMenuGivesTheWindowBackAsItWas)
{
    const RedrawCase& c = GetParam();
    scale_x = c.scale;
    scale_y = 2 * c.scale;
    fullscreen = c.full_screen ? 1 : 0;
    trs_model = c.model;
    trs_gui_new_machine();
    c.modes();
    fill_text();
    trs_screen_refresh();
    trs_x_flush();
    const std::vector<Uint8> before = window_pixels();
    for (SDLKey sym : {SDLK_F7, SDLK_F12}) {
        bool menu_drawn = false;
        // Without this check, a menu that never drew would leave the window unchanged and pass the
        // comparison below.
        on_read = [&] { menu_drawn = window_pixels() != before; };
        hot_key(sym, KMOD_NONE);
        // The callback holds a reference to menu_drawn, which ends with this pass of the loop.
        on_read = nullptr;
        EXPECT_TRUE(menu_drawn) << "the menu showed in the window";
        EXPECT_TRUE(window_pixels() == before) << "key " << sym;
    }
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_ESCAPE});
    hot_key(SDLK_d, KMOD_LALT);
    EXPECT_TRUE(window_pixels() == before) << "after a submenu and a popup";
    // These globals outlive the test, so they are put back for the next case.
    fullscreen = 0;
    scale_x = 1;
    scale_y = 2;
    grafyx_write_mode(0);
    grafyx_write_overlay(0);
}

// In turbo the machine's text reaches the window at the next push. Cells
// written before a menu opens must not be drawn over the menu, and the
// window shows them once the menu has closed.
TEST_F(Redraw, TextWrittenInTurboWaitsForTheMenuToClose)
{
    trs_model = MODEL_III;
    trs_gui_new_machine();
    fill_text();
    trs_screen_refresh();
    trs_x_flush();
    std::vector<Uint8> menu_alone;
    on_read = [&] { menu_alone = window_pixels(); };
    hot_key(SDLK_F7, KMOD_NONE);

    for (int i = 0; i < 1024; i++) {
        trs_screen_write_char(i, 0x41 + i % 26);
    }
    trs_screen_refresh();
    trs_x_flush();
    const std::vector<Uint8> new_text = window_pixels();
    // The old pattern goes back into the window, so that the turbo writes below are real changes
    // and the last comparison can fail.
    fill_text();
    trs_screen_refresh();
    trs_x_flush();

    // No refresh or flush follows the writes below, so they are still waiting when the menu opens.
    timer_overclock = 1;
    for (int i = 0; i < 1024; i++) {
        trs_screen_write_char(i, 0x41 + i % 26);
    }
    std::vector<Uint8> menu_over_turbo;
    on_read = [&] {
        // Forces a push while the menu is open, the moment when waiting cells could land on it.
        trs_x_flush();
        menu_over_turbo = window_pixels();
    };
    hot_key(SDLK_F7, KMOD_NONE);
    on_read = nullptr;
    timer_overclock = 0;
    trs_x_flush();
    EXPECT_TRUE(menu_over_turbo == menu_alone) << "the menu is drawn alone";
    EXPECT_TRUE(window_pixels() == new_text) << "the text written in turbo shows after the menu";
}

INSTANTIATE_TEST_SUITE_P(Menus, Redraw, ::testing::ValuesIn(kRedraws),
                         [](const testing::TestParamInfo<RedrawCase>& info) { return std::string(info.param.name); });

}  // namespace
