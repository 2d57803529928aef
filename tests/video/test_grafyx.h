// Shared set-up of the graphics board tests: a machine of one model with its
// window on SDL's dummy driver, Z-80 programs run on it, and the window's
// text area compared with the pixels a test expects.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"
#include "video/trs_chars.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

struct GraphicsBoardTest : testing::Test {
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start_dummy_video());
        saved_scale = scale_x;
        saved_charset1 = trs_charset1;
        saved_resize3 = resize3;
        saved_resize4 = resize4;
        saved_microlabs = grafyx_microlabs;
        saved_cycles_per_timer = cycles_per_timer;
        fullscreen = 0;
    }

    void TearDown() override
    {
        grafyx_var_reset();
        grafyx_xoffset = 0;
        grafyx_yoffset = 0;
        grafyx_microlabs = saved_microlabs;
        scale_x = saved_scale;
        scale_y = 2 * saved_scale;
        trs_charset1 = saved_charset1;
        resize3 = saved_resize3;
        resize4 = saved_resize4;
        cycles_per_timer = saved_cycles_per_timer;
        fullscreen = 0;
        currentmode = 0;
        trs_sdl_cleanup();
    }

    int saved_scale = 1;
    int saved_charset1 = 3;
    int saved_resize3 = 1;
    int saved_resize4 = 0;
    int saved_microlabs = 0;
    unsigned saved_cycles_per_timer = 0;
};

// Powers up `model` at `scale` with a blank 64 x 16 text screen, both
// boards out, the window offsets at 0 and the board's mode register clear.
inline void start_machine(int model, int scale)
{
    reset_machine(model);
    scale_x = scale;
    scale_y = 2 * scale;
    currentmode = 0;
    trs_screen_var_reset();
    trs_screen_init();
    screen_init();
    if (model >= MODEL_4) {
        z80_out(0x8C, 0);
        z80_out(0x8D, 0);
        z80_out(0x8E, 0);
    }
    if (model >= MODEL_III) {
        grafyx_write_mode(0);
    }
    for (int i = 0; i < 1024; i++) {
        mem_write(0x3C00 + i, ' ');
    }
    trs_screen_refresh();
}

inline void load_program(const unsigned char* program, int length, int start)
{
    for (int i = 0; i < length; i++) {
        mem_write(start + i, program[i]);
    }
}

// Runs the loaded program from `start` until it reaches `done`, without
// timer ticks or interrupts.
inline void run_program(int start, int done)
{
    z80_reset();
    z80_state.t_count = 0;
    hold_off_timer_ticks();
    z80_state.pc.word = static_cast<Ushort>(start);
    long steps = 0;
    while (z80_state.pc.word != done && steps < 5000000) {
        z80_run(-1);
        steps++;
    }
    ASSERT_EQ(z80_state.pc.word, done) << "the program did not reach its end";
}

// Whether the character at the text cell under text-area pixel (x, y)
// lights that pixel: codes 0x80-0xBF are block graphics, lower ones glyphs
// (no display mode set).
inline bool text_lit(int x, int y)
{
    const int position = (y / cur_char_height) * row_chars + x / cur_char_width;
    const int code = trs_screen[position];
    const int cx = x % cur_char_width;
    const int cy = y % cur_char_height;
    if (code >= 0x80 && code <= 0xBF) {
        const int h = 12 * scale_y;
        const int band = cy < h / 3 ? 0 : (cy < 2 * h / 3 ? 1 : 2);
        const int side = cx < cur_char_width / 2 ? 0 : 1;
        return (code - 0x80) >> (band * 2 + side) & 1;
    }
    return trs_char_data[trs_charset][code][cy / scale_y] >> (cx / scale_x) & 1;
}

// A picture as a test expects it: whether text-area pixel (x, y) shows the
// foreground colour.
using Expected = std::function<bool(int x, int y)>;

// Whether every pixel of the text area shows the expected picture; the
// failure names how many differ and where the first few are.
inline testing::AssertionResult window_shows(const Expected& lit)
{
    const Uint32 fg = mapped_colour(foreground);
    const Uint32 bg = mapped_colour(background);
    int wrong = 0;
    std::string where;
    for (int y = 0; y < col_chars * cur_char_height; y++) {
        for (int x = 0; x < row_chars * cur_char_width; x++) {
            const Uint32 want = lit(x, y) ? fg : bg;
            if (window_pixel_at(left_margin + x, top_margin + y) != want) {
                if (wrong < 5) {
                    where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
                }
                wrong++;
            }
        }
    }
    if (wrong == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << wrong << " pixels differ, first at" << where;
}
