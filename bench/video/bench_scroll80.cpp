// Drawing cost in turbo: a Model 4 guest scrolls its 80 x 24 screen as a
// DOS does (map switched in, LDIR, new bottom line, map switched out) as
// fast as it can, in turbo on the host's own clock with sleeps that return
// at once, so the machine runs as fast as the CPU loop and the drawing let
// it while the window is served in host time as the emulator serves it.
// Scale 1 and scale 4 take turns, round by round; each round's ratio
// compares the two on the same host load.
// Runs on SDL's dummy video driver unless SDL_VIDEODRIVER says otherwise
// (SDL_VIDEODRIVER=x11 with DISPLAY set draws into a real window):
// build/bench_scroll80 [ROUNDS [SECONDS]]   (defaults: 5 rounds, 600 s)
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "display_bench.h"
#include "guest_run.h"
#include "timing/trs_interrupt.h"
#include "video/scroll80.h"
#include "video/trs_sdl_interface.h"

namespace {

// The scroller on a new Model 4 whose window is at `scale`.
void start_scroller(int scale)
{
    scale_x = scale;
    scale_y = 2 * scale;
    trs_model = MODEL_4;
    romfile3[0] = '\0';
    trs_gui_new_machine();
    for (int i = 0; i < scroll80_size; i++) {
        mem_write(scroll80_start + i, scroll80[i]);
    }
    z80_state.pc.word = static_cast<Ushort>(scroll80_start);
}

// Emulated seconds per host second over `seconds` of emulated time.
double speed(int scale, double seconds)
{
    start_scroller(scale);
    const auto start = Clock::now();
    guestrun::run_tstates(static_cast<tstate_t>(seconds * z80_state.clockMHz * 1e6));
    return seconds / seconds_since(start);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    const double seconds = argc > 2 ? atof(argv[2]) : 600;
    if (!start_dummy_video()) {
        return 1;
    }
    trs_timer_set_host_clock(guestrun::host_ticks, guestrun::no_delay);
    timer_overclock = 1;

    printf("Model 4 scrolling its 80 x 24 screen in turbo, %g emulated seconds per scale and round\n", seconds);
    printf("(times the real machine's speed):\n");
    printf("round   scale 1   scale 4   ratio 4/1\n");
    std::vector<double> ones;
    std::vector<double> fours;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; r++) {
        const double one = speed(1, seconds);
        const double four = speed(4, seconds);
        ones.push_back(one);
        fours.push_back(four);
        ratios.push_back(four / one);
        printf("%5d   %7.1f   %7.1f   %9.3f\n", r + 1, one, four, four / one);
    }
    printf("median  %7.1f   %7.1f   %9.3f\n", guestrun::median(ones), guestrun::median(fours), guestrun::median(ratios));
    trs_timer_set_host_clock(nullptr, nullptr);
    trs_sdl_cleanup();
    return 0;
}
