// Speed of the hi-res graphics board: a full-board rewrite (256 lines of 128
// bytes through the data port) on a Model 4, in place of the text and over
// it, at scales 1 and 4, against the 33 ms of one timer tick; and the cost
// of rebuilding the scaled bitmap after the window is re-created.
// Runs headless on SDL's dummy video driver: build/bench_grafyx
#include <cstdio>
#include <initializer_list>

#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "display_bench.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

namespace {

constexpr double kTickMs = 1000.0 / 30;
constexpr int kBoardBytes = 256 * 128;

void open_model4(int scale, int overlay)
{
    trs_model = MODEL_4;
    mem_init();
    open_display(MODEL_4, scale);
    z80_out(0x84, 0);
    z80_out(0x8E, overlay);
    z80_out(0x83, 0x81);  // shown, X steps after each write, Y holds
    trs_screen_refresh();
}

// Milliseconds per full-board rewrite; every byte changes from one round
// to the next.
double rewrite_ms(int scale, int overlay)
{
    open_model4(scale, overlay);
    const int rounds = scale == 1 ? 200 : 40;
    auto start = Clock::now();
    for (int r = 0; r < rounds; r++) {
        for (int line = 0; line < 256; line++) {
            z80_out(0x80, 0);
            z80_out(0x81, line);
            for (int column = 0; column < 128; column++) {
                z80_out(0x82, (column + line + r) * 0x35);
            }
        }
        drawnRectCount = 0;
    }
    return seconds_since(start) * 1000 / rounds;
}

double redraw_ms(int scale)
{
    open_model4(scale, 0);
    const int rounds = 100;
    auto start = Clock::now();
    for (int r = 0; r < rounds; r++) {
        grafyx_redraw();
    }
    return seconds_since(start) * 1000 / rounds;
}

}  // namespace

int main()
{
    if (!start_dummy_video()) {
        return 1;
    }
    for (int scale : {1, 4}) {
        for (int overlay : {0, 1}) {
            const double ms = rewrite_ms(scale, overlay);
            printf("scale %d, %-16s %6.2f ms per board (%.0f bytes/s), %3.0f%% of a 33 ms tick\n", scale,
                   overlay ? "over the text:" : "in place of text:", ms, kBoardBytes / ms * 1000, ms / kTickMs * 100);
        }
    }
    for (int scale : {1, 4}) {
        printf("scale %d: bitmap rebuild %.2f ms\n", scale, redraw_ms(scale));
    }
    trs_sdl_cleanup();
    return 0;
}
