// The emulator's window on SDL's dummy video driver, for the tests of what
// it shows and the tests that run a machine with a window: SDL started
// there, the window let go of at the end of a test, the window's pixels and
// colours in its pixel format, and hosts whose video modes differ from the
// dummy driver's.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/trs.h"
#include "video/trs_sdl_interface.h"

inline void start_dummy_video(Uint32 subsystems = SDL_INIT_VIDEO)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(subsystems), 0) << SDL_GetError();
}

// SDL started as above with a plain 640 x 480 window as the emulator's
// `screen`, for tests that draw without the window's own set-up.
inline void open_plain_window(Uint32 subsystems = SDL_INIT_VIDEO)
{
    ASSERT_NO_FATAL_FAILURE(start_dummy_video(subsystems));
    screen = SDL_SetVideoMode(640, 480, 0, SDL_ANYFORMAT);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
}

// Held by a test that opens a window, directly or through the new-machine
// sequence: when it goes, trs_sdl_cleanup() frees the glyphs, the graphics
// image and the clipboard's connection, forgets `screen` and shuts SDL
// down. SDL_Quit() alone would leave `screen` pointing at a freed surface
// for the next test of the process.
struct WindowRelease {
    WindowRelease() = default;
    ~WindowRelease() { trs_sdl_cleanup(); }
    WindowRelease(const WindowRelease&) = delete;
    WindowRelease& operator=(const WindowRelease&) = delete;
};

// A Model III window, not yet open, with the mouse pointer as it starts;
// the host's own video modes come back after the test.
struct ModelIIIWindow : testing::Test {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start_dummy_video());
        trs_model = MODEL_III;
        fullscreen = 0;
        mousepointer = DEFAULT_MOUSEPOINTER;
        trs_screen_var_reset();
    }
    void TearDown() override
    {
        trs_video_mode_setter = SDL_SetVideoMode;
        fullscreen = 0;
        mousepointer = DEFAULT_MOUSEPOINTER;
        trs_sdl_cleanup();
    }
};

inline Uint32 window_pixel_at(int x, int y)
{
    const Uint8* row = static_cast<const Uint8*>(screen->pixels) + y * screen->pitch;
    switch (screen->format->BytesPerPixel) {
    case 1: return row[x];
    case 2: return reinterpret_cast<const Uint16*>(row)[x];
    case 4: return reinterpret_cast<const Uint32*>(row)[x];
    default: return 0;
    }
}

// The bytes of the window's text area, row by row.
inline std::vector<Uint8> text_area_pixels()
{
    std::vector<Uint8> out;
    int bytes = row_chars * cur_char_width * screen->format->BytesPerPixel;
    for (int y = top_margin; y < top_margin + col_chars * cur_char_height; y++) {
        const Uint8* row = static_cast<const Uint8*>(screen->pixels) + y * screen->pitch + left_margin * screen->format->BytesPerPixel;
        out.insert(out.end(), row, row + bytes);
    }
    return out;
}

inline Uint32 mapped_colour(int rgb)
{
    return SDL_MapRGB(screen->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

inline SDL_Surface* refuse_every_mode(int, int, int, Uint32)
{
    SDL_SetError("no such mode");
    return nullptr;
}

// An 8-bit X display: any-format (or depth 0) hands back the display's own
// 8 bits; only a request for a given depth without any-format gets that
// depth, through a shadow surface.
inline SDL_Surface* eight_bit_display(int width, int height, int bpp, Uint32 flags)
{
    bool display_depth = bpp == 0 || (flags & SDL_ANYFORMAT);
    return SDL_SetVideoMode(width, height, display_depth ? 8 : bpp, flags & ~SDL_ANYFORMAT);
}
