// Switching between a window and full screen: the mode each switch asks
// for, the mouse pointer, and the colours mapped into the new pixel format.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "core/trs.h"
#include "gui/gui_script.h"
#include "gui/trs_gui_toolkit.h"
#include "gui/trs_sdl_events.h"
#include "timing/trs_interrupt.h"
#include "video/blit.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

namespace {

struct FullScreen : ModelIIIWindow {
    void SetUp() override
    {
        ModelIIIWindow::SetUp();
        saved_timer_hz = timer_hz;
        trs_show_led = 1;
    }
    void TearDown() override
    {
        foreground = 0xFFFFFF;
        timer_hz = saved_timer_hz;
        trs_screen_set_display_size(0, 0);
        scale_x = 1;
        scale_y = 2;
        ModelIIIWindow::TearDown();
    }

    static void open_window_at_scale(int scale)
    {
        scale_x = scale;
        scale_y = 2 * scale;
        trs_screen_init();
        ASSERT_NE(screen, nullptr);
    }

    int saved_timer_hz = 0;
};

// A host whose full-screen modes are all 16 bits deep.
SDL_Surface* sixteen_bit_modes(int width, int height, int, Uint32 flags)
{
    // SDL_ANYFORMAT is masked off because with it SDL may return a surface of another depth than
    // the 16 asked for.
    return SDL_SetVideoMode(width, height, 16, flags & ~SDL_ANYFORMAT);
}

TEST_F(FullScreen, ADisplayOfFewColoursKeepsThe32BitWindowFormatInFullScreen)
{
    trs_video_mode_setter = eight_bit_display;
    for (int scale : {1, 2}) {
        open_window_at_scale(scale);
        ASSERT_EQ(screen->format->BitsPerPixel, 32);
        trs_flip_fullscreen();
        EXPECT_EQ(screen->format->BitsPerPixel, 32) << "full screen from scale " << scale;
        EXPECT_NE(screen->flags & SDL_FULLSCREEN, 0u);
        trs_flip_fullscreen();
        EXPECT_EQ(screen->format->BitsPerPixel, 32) << "window again at scale " << scale;
        EXPECT_EQ(screen->flags & SDL_FULLSCREEN, 0u);
    }
}

TEST_F(FullScreen, IndicatorAndGraphicsColoursFollowTheNewPixelFormat)
{
    foreground = 0x00FF00;
    open_window_at_scale(1);
    ASSERT_EQ(screen->format->BitsPerPixel, 32);
    // Swapped in after the window is open, so the colours are first mapped for 32 bits and must be
    // mapped again at the switch; stale values would not match the 16-bit pixels.
    trs_video_mode_setter = sixteen_bit_modes;
    trs_flip_fullscreen();
    ASSERT_EQ(screen->format->BitsPerPixel, 16);

    EXPECT_EQ(window_pixel_at(border_width, OrigHeight - led_width / 2), mapped_colour(0x400000)) << "indicator off";
    timer_hz = 30;  // a lit indicator then stays lit for 60 ticks
    trs_disk_led(1, 1);
    trs_disk_led(-1, 0);
    EXPECT_EQ(window_pixel_at(border_width + 24 * scale_x, OrigHeight - led_width / 2), mapped_colour(0xFF0000)) << "indicator on";

    // The four high bits are set, so the row drawn at x 10 to 17 has the foreground in its left
    // half and black in its right; the first and last pixels show one of each.
    grafyx[0] = 0xF0;
    SDL_Rect src = {0, 0, 8, 1};
    SDL_Rect dst = {10, 10, 8, 1};
    ASSERT_EQ(TrsSoftBlit(image, &src, screen, &dst, 0), 0);
    EXPECT_EQ(window_pixel_at(10, 10), mapped_colour(0x00FF00)) << "set graphics bit";
    EXPECT_EQ(window_pixel_at(17, 10), mapped_colour(0x000000)) << "clear graphics bit";
}

struct PointerCase {
    int scale;
    int mousepointer;
};

TEST_F(FullScreen, ThePointerHidesInFullScreenAndReturnsWithTheWindowWhenSet)
{
    const PointerCase cases[] = {{1, 1}, {1, 0}, {2, 1}, {2, 0}};
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " mousepointer " << c.mousepointer);
        mousepointer = c.mousepointer;
        int in_window = c.mousepointer ? SDL_ENABLE : SDL_DISABLE;
        open_window_at_scale(c.scale);
        // SDL_QUERY reads the pointer's state without changing it, so the checks do not disturb
        // the next switch.
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), in_window);
        trs_flip_fullscreen();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
        trs_flip_fullscreen();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), in_window);
    }
}

TEST_F(FullScreen, ARefusedFullScreenModeIsReportedAndEndsTheProgram)
{
    open_window_at_scale(1);
    // Set after the window is open, or opening it would be what fails. The exit with code 1
    // happens in a child process, so the test program goes on.
    trs_video_mode_setter = refuse_every_mode;
    EXPECT_EXIT(
        {
            // error() writes to standard output; the death test reads the
            // error stream.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            trs_flip_fullscreen();
        },
        testing::ExitedWithCode(1), "error: cannot set a [0-9]+x[0-9]+ video mode: no such mode");
}

struct FitCase {
    int model;
    int display_w, display_h;
    int window_scale;
    int full_scale;  // the scale full screen takes
};

// Full screen fills the display: the largest scale at which the model's
// widest and tallest text fits, the picture in the middle with the text,
// indicators and graphics board inside it; leaving gives the window back
// as it was.
TEST_F(FullScreen, TheLargestScaleThatFitsTheDisplayCentred)
{
    const FitCase cases[] = {
        {MODEL_III, 1280, 1024, 1, 2}, {MODEL_III, 1280, 1024, 3, 2}, {MODEL_I, 1280, 1024, 1, 2},
        {MODEL_4, 1920, 1080, 1, 2},   {MODEL_4, 2560, 1600, 2, 3},   {MODEL_III, 640, 480, 2, 1},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " on " << c.display_w << "x" << c.display_h
                                        << " from scale " << c.window_scale);
        trs_model = c.model;
        trs_screen_set_display_size(c.display_w, c.display_h);
        open_window_at_scale(c.window_scale);
        const int window_w = OrigWidth;
        const int window_h = OrigHeight;
        const int margin_x = left_margin;

        trs_flip_fullscreen();
        EXPECT_EQ(scale_x, c.full_scale);
        EXPECT_EQ(scale_y, 2 * c.full_scale);
        EXPECT_EQ(screen->w, c.display_w);
        EXPECT_EQ(screen->h, c.display_h);
        EXPECT_EQ(trs_picture.x, (c.display_w - trs_picture.w) / 2);
        EXPECT_EQ(trs_picture.y, (c.display_h - trs_picture.h) / 2);
        EXPECT_GE(left_margin, trs_picture.x);
        EXPECT_LE(left_margin + row_chars * cur_char_width, trs_picture.x + trs_picture.w);
        EXPECT_EQ(window_pixel_at(trs_picture.x, trs_picture.y + trs_picture.h - led_width / 2),
                  mapped_colour(0x400000))
            << "the first indicator at the picture's bottom left";

        trs_flip_fullscreen();
        EXPECT_EQ(scale_x, c.window_scale);
        EXPECT_EQ(OrigWidth, window_w);
        EXPECT_EQ(OrigHeight, window_h);
        EXPECT_EQ(left_margin, margin_x);
        EXPECT_EQ(screen->w, window_w);
        EXPECT_EQ(trs_picture.x, 0);
    }
}

TEST_F(FullScreen, WithoutTheDisplaysSizeTheScaleIsOne)
{
    trs_screen_set_display_size(0, 0);
    open_window_at_scale(3);
    trs_flip_fullscreen();
    EXPECT_EQ(scale_x, 1);
    trs_flip_fullscreen();
    EXPECT_EQ(scale_x, 3);
}

// A host whose full-screen modes are those the display has: the largest
// asked for is kept, to be held against the display's size.
int widest_full_screen = 0;
int tallest_full_screen = 0;

SDL_Surface* display_modes(int width, int height, int bpp, Uint32 flags)
{
    if (flags & SDL_FULLSCREEN) {
        widest_full_screen = std::max(widest_full_screen, width);
        tallest_full_screen = std::max(tallest_full_screen, height);
    }
    return SDL_SetVideoMode(width, height, bpp, flags);
}

struct StepCase {
    SDLKey sym;
    int scale;  // the scale the step gives
};

// In full screen the scale keys step through the scales that fit the
// display (a larger one has no full-screen mode, and asking for it ended
// the program): from the largest, "=" wraps to 1 and "-" from 1 wraps to
// the largest. The window comes back at the scale it had.
TEST_F(FullScreen, TheScaleKeysStayWithinTheScalesThatFitTheDisplay)
{
    const StepCase steps[] = {{SDLK_EQUALS, 1}, {SDLK_EQUALS, 2}, {SDLK_MINUS, 1}, {SDLK_MINUS, 2}};
    const std::function<void(SDLKey)> in_the_machine = [](SDLKey sym) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = KMOD_LALT;
        event.key.keysym.scancode = 12;
        ASSERT_EQ(SDL_PushEvent(&event), 0);
        trs_get_event(0);
    };
    const std::function<void(SDLKey)> in_a_menu = [](SDLKey sym) {
        gui_test::push(gui_test::key_event(sym, KMOD_LALT));
        gui_test::keys({GUI_KEY_ESCAPE});
        trs_gui_display_question("Step?");
    };
    gui_test::ScriptedGui gui;
    for (const auto& step_with : {in_the_machine, in_a_menu}) {
        trs_video_mode_setter = display_modes;
        trs_screen_set_display_size(1280, 1024);
        open_window_at_scale(3);
        trs_flip_fullscreen();
        ASSERT_EQ(scale_x, 2);
        widest_full_screen = tallest_full_screen = 0;
        for (const StepCase& step : steps) {
            SCOPED_TRACE(testing::Message() << "key " << int(step.sym) << " to scale " << step.scale);
            step_with(step.sym);
            EXPECT_EQ(scale_x, step.scale);
            EXPECT_EQ(scale_y, 2 * step.scale);
            ASSERT_NE(screen, nullptr);
            EXPECT_NE(screen->flags & SDL_FULLSCREEN, 0u);
        }
        EXPECT_LE(widest_full_screen, 1280);
        EXPECT_LE(tallest_full_screen, 1024);
        trs_flip_fullscreen();
        EXPECT_EQ(scale_x, 3);
        EXPECT_EQ(screen->flags & SDL_FULLSCREEN, 0u);
    }
}

struct ModelChangeCase {
    int from_model;
    int to_model;
    int from_scale;  // the scale full screen takes for the first model
    int to_scale;    // the largest at which the second one fits
};

// A machine of another model (a model change, a snapshot of another model)
// in full screen keeps its scale where the new model's widest text fits the
// display at it and else takes the largest that fits: at a larger one the
// Model 4P's 80 x 24 screen, in a window that follows the text, asked for a
// mode the display lacks, which ended the program.
TEST_F(FullScreen, ANewModelInFullScreenFitsTheDisplay)
{
    const ModelChangeCase cases[] = {
        {MODEL_I, MODEL_4P, 4, 3},
        {MODEL_I, MODEL_III, 4, 3},
        {MODEL_4, MODEL_I, 3, 3},
    };
    trs_video_mode_setter = display_modes;
    trs_screen_set_display_size(2560, 1600);
    for (const ModelChangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.from_model << " to model " << c.to_model);
        trs_model = c.from_model;
        open_window_at_scale(1);
        trs_flip_fullscreen();
        ASSERT_EQ(scale_x, c.from_scale);
        widest_full_screen = tallest_full_screen = 0;
        trs_model = c.to_model;
        trs_screen_init();
        EXPECT_EQ(scale_x, c.to_scale);
        EXPECT_EQ(scale_y, 2 * c.to_scale);
        if (c.to_model >= MODEL_4) {
            trs_screen_80x24(1);  // the DOS's screen, a larger window where it follows the text
        }
        EXPECT_LE(widest_full_screen, 2560);
        EXPECT_LE(tallest_full_screen, 1600);
        EXPECT_GE(trs_picture.y, 0);
        EXPECT_LE(trs_picture.y + trs_picture.h, 1600);
        trs_screen_80x24(0);
        trs_flip_fullscreen();
        EXPECT_EQ(scale_x, 1) << "the window comes back at its own scale";
    }
}

}  // namespace
