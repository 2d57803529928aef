// Speed of whole machines, unpaced: the Model III idling on its built-in
// ROM, and the Model 4P idling at the LS-DOS 6.3.1 prompt, where the DOS
// switches memory maps and banks all the time. Both run through the CPU
// loop as the emulator runs them, timer ticks and event polls included,
// with a host clock that never sleeps. Host time is the CPU time of the
// emulation thread, which other work on a busy host does not inflate. The
// two machines take turns, round by round, so that each round's ratio
// compares them on the same host load. The 4P's clock is twice the Model
// III's, so at the same cost per T-state its emulated speed is half the
// Model III's: the last column compares T-states per host second, the cost
// of the CPU loop itself on each machine's code.
// Runs headless: build/bench_guest_speed [FIXTURE_DIR [ROUNDS [SECONDS]]]
// (defaults: the shared fixtures, 5 rounds, 60 emulated seconds)
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"
#include "guest_run.h"

namespace {

double cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

tstate_t emulated(double seconds)
{
    return static_cast<tstate_t>(seconds * z80_state.clockMHz * 1e6);
}

// Runs `seconds` of emulated time as the emulator does (z80_run(1)) and
// returns the host CPU seconds it took.
double run_for(double seconds)
{
    const double start = cpu_seconds();
    guestrun::run_tstates(emulated(seconds));
    return cpu_seconds() - start;
}

bool shows(const char* text)
{
    const std::string screen(reinterpret_cast<const char*>(trs_screen), sizeof trs_screen);
    return screen.find(text) != std::string::npos;
}

void start_model3()
{
    trs_disk_close_all();
    trs_model = MODEL_III;
    romfile3[0] = '\0';
    trs_gui_new_machine();
    run_for(0.5);
}

// Boots to "LS-DOS Ready" and lets the DOS settle; false if it did not
// come within a minute of emulated time.
bool start_lsdos(char* image)
{
    trs_model = MODEL_4P;
    romfile4p[0] = '\0';
    trs_disk_insert(0, image);
    trs_gui_new_machine();
    for (int second = 0; second < 60 && !shows("LS-DOS Ready"); second++) {
        run_for(1);
    }
    if (!shows("LS-DOS Ready")) {
        return false;
    }
    run_for(1);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string fixtures = argc > 1 ? argv[1] : KALOMI_FIXTURE_DIR;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    const double seconds = argc > 3 ? atof(argv[3]) : 60;
    std::string master = guestrun::lsdos_master_with_video("bench_guest_speed", fixtures);
    if (master.empty()) {
        return 2;
    }
    trs_timer_set_host_clock(guestrun::unpaced_ticks, guestrun::unpaced_delay);
    trs_disk_setsize(0, 5);

    printf("%g emulated seconds per machine and round, unpaced (times the real machine's speed):\n", seconds);
    printf("round   Model III idle   Model 4P at LS-DOS Ready   ratio 4P/III   T-states ratio 4P/III\n");
    std::vector<double> model3_speeds;
    std::vector<double> model4_speeds;
    std::vector<double> ratios;
    std::vector<double> tstate_ratios;
    double mhz3 = 0;
    double mhz4 = 0;
    for (int r = 0; r < rounds; r++) {
        start_model3();
        mhz3 = z80_state.clockMHz;
        const double model3 = seconds / run_for(seconds);
        if (!start_lsdos(master.data())) {
            fprintf(stderr, "bench_guest_speed: no LS-DOS prompt within a minute of emulated time\n");
            return 1;
        }
        mhz4 = z80_state.clockMHz;
        const double model4 = seconds / run_for(seconds);
        model3_speeds.push_back(model3);
        model4_speeds.push_back(model4);
        ratios.push_back(model4 / model3);
        tstate_ratios.push_back(model4 * mhz4 / (model3 * mhz3));
        printf("%5d   %14.1f   %24.1f   %12.3f   %21.3f\n", r + 1, model3, model4, model4 / model3, tstate_ratios.back());
    }
    printf("median  %14.1f   %24.1f   %12.3f   %21.3f\n", guestrun::median(model3_speeds), guestrun::median(model4_speeds),
           guestrun::median(ratios), guestrun::median(tstate_ratios));
    // Other work on the host only ever slows a round down, so the fastest
    // round of each machine is the least disturbed measure of it.
    const double best3 = *std::max_element(model3_speeds.begin(), model3_speeds.end());
    const double best4 = *std::max_element(model4_speeds.begin(), model4_speeds.end());
    printf("best    %14.1f   %24.1f   %12.3f   %21.3f\n", best3, best4, best4 / best3, best4 * mhz4 / (best3 * mhz3));
    trs_disk_close_all();
    trs_timer_set_host_clock(nullptr, nullptr);
    SDL_Quit();
    return 0;
}
