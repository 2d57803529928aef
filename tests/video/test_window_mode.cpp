// The window's video mode: a mode the host refuses, the depth asked of a
// display with few colours, and the mouse pointer over the window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "core/trs.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

namespace {

struct WindowMode : ModelIIIWindow {
    void SetUp() override
    {
        ModelIIIWindow::SetUp();
        scale_x = 1;
        scale_y = 2;
    }
};

TEST_F(WindowMode, ARefusedModeIsReportedAndEndsTheProgram)
{
    trs_video_mode_setter = refuse_every_mode;
    EXPECT_EXIT(
        {
            // error() writes to standard output; the death test reads the
            // error stream.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            trs_screen_init();
        },
        testing::ExitedWithCode(1), "error: cannot set a [0-9]+x[0-9]+ video mode: no such mode");
}

TEST_F(WindowMode, ADisplayOfFewColoursGetsA32BitWindowAndFullScreen)
{
    trs_video_mode_setter = eight_bit_display;
    for (int full : {0, 1}) {
        fullscreen = full;
        trs_screen_init();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->format->BitsPerPixel, 32) << "fullscreen " << full;
        EXPECT_EQ((screen->flags & SDL_FULLSCREEN) != 0, full == 1);
    }
}

struct PointerCase {
    int fullscreen;
    int mousepointer;
    int shown;
};

TEST_F(WindowMode, ThePointerShowsOverAWindowWhenTheSettingAsks)
{
    const PointerCase cases[] = {
        {0, 1, SDL_ENABLE},
        {0, 0, SDL_DISABLE},
        {1, 1, SDL_DISABLE},
        {1, 0, SDL_DISABLE},
    };
    for (const PointerCase& c : cases) {
        fullscreen = c.fullscreen;
        mousepointer = c.mousepointer;
        SDL_ShowCursor(c.shown == SDL_ENABLE ? SDL_DISABLE : SDL_ENABLE);
        trs_screen_init();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), c.shown) << "fullscreen " << c.fullscreen << " mousepointer " << c.mousepointer;
    }
}

}  // namespace
