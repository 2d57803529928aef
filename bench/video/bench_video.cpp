// Speed of the text display: characters drawn per second at scale 1 and 4,
// and the cost of one scroll of the 64x16 screen against redrawing it.
// Runs headless on SDL's dummy video driver: build/bench_video
#include <cstdio>
#include <initializer_list>

#include "core/trs.h"
#include "display_bench.h"
#include "video/trs_sdl_interface.h"

namespace {

// Alternating codes so that every write really changes the cell.
double chars_per_second(int model, int scale)
{
    open_display(model, scale);
    const int rounds = scale == 1 ? 400 : 60;
    auto start = Clock::now();
    long drawn = 0;
    for (int r = 0; r < rounds; r++) {
        for (int pos = 0; pos < screen_chars; pos++) {
            trs_screen_write_char(pos, 0x21 + (pos + r) % 0x5E);
            drawn++;
        }
        drawnRectCount = 0;
    }
    return drawn / seconds_since(start);
}

void scroll_cost(int scale, double* scroll_us, double* redraw_us)
{
    open_display(MODEL_I, scale);
    for (int pos = 0; pos < screen_chars; pos++) {
        trs_screen_write_char(pos, 0x21 + pos % 0x5E);
    }
    const int rounds = 2000 / scale;
    auto start = Clock::now();
    for (int r = 0; r < rounds; r++) {
        trs_screen_scroll();
        drawnRectCount = 0;
    }
    *scroll_us = seconds_since(start) * 1e6 / rounds;
    start = Clock::now();
    for (int r = 0; r < rounds / 10; r++) {
        trs_screen_refresh();
        drawnRectCount = 0;
    }
    *redraw_us = seconds_since(start) * 1e6 / (rounds / 10);
}

}  // namespace

int main()
{
    if (!start_dummy_video()) {
        return 1;
    }
    for (int scale : {1, 4}) {
        printf("scale %d: %.0f characters/s (Model I), %.0f characters/s (Model 4)\n", scale,
               chars_per_second(MODEL_I, scale), chars_per_second(MODEL_4, scale));
    }
    for (int scale : {1, 4}) {
        double scroll_us = 0;
        double redraw_us = 0;
        scroll_cost(scale, &scroll_us, &redraw_us);
        printf("scale %d: scroll %.1f us, full redraw %.1f us\n", scale, scroll_us, redraw_us);
    }
    trs_sdl_cleanup();
    return 0;
}
