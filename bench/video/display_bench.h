// What the display benchmarks share: the clock they time with, SDL's video
// on the dummy driver, and the window opened for a model and scale.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/trs.h"
#include "video/trs_sdl_interface.h"

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// False, after saying why, when SDL's video does not start.
inline bool start_dummy_video()
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "SDL video start-up failed: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

// The window of `model` at `scale`, showing the 64x16 text screen.
inline void open_display(int model, int scale)
{
    trs_model = model;
    scale_x = scale;
    scale_y = 2 * scale;
    trs_screen_var_reset();
    trs_screen_init();
    screen_init();
}
