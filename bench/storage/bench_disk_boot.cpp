// Speed of a disk boot: the LS-DOS 6.3.1 master disk boots on the Model 4P
// from the built-in boot ROM to "LS-DOS Ready", unpaced (the host clock is
// replaced so that the timer never sleeps). Reports the emulated seconds
// the boot takes, which at normal speed is the time a user waits, and the
// host seconds it takes unpaced.
// Runs headless: build/bench_disk_boot [FIXTURE_DIR] [ROUNDS]
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"
#include "guest_run.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ready()
{
    const std::string text(reinterpret_cast<const char*>(trs_screen), sizeof trs_screen);
    return text.find("LS-DOS Ready") != std::string::npos;
}

// One boot from power-on; returns the emulated seconds to the prompt, or a
// negative value if it did not come within a minute.
double boot(char* image)
{
    trs_model = MODEL_4P;
    romfile4p[0] = '\0';
    trs_disk_insert(0, image);
    trs_gui_new_machine();
    const tstate_t start = z80_state.t_count;
    const tstate_t limit = start + static_cast<tstate_t>(60 * 2027520.0);
    while (!ready()) {
        if (z80_state.t_count > limit) {
            return -1;
        }
        for (int i = 0; i < 1000; i++) {
            z80_run(0);
        }
    }
    return static_cast<double>(z80_state.t_count - start) / (z80_state.clockMHz * 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string fixtures = argc > 1 ? argv[1] : KALOMI_FIXTURE_DIR;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    const std::string master = guestrun::lsdos_master_with_video("bench_disk_boot", fixtures);
    if (master.empty()) {
        return 2;
    }
    trs_timer_set_host_clock(guestrun::unpaced_ticks, guestrun::unpaced_delay);
    trs_disk_setsize(0, 5);
    std::string name = master;
    double emulated = 0;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; r++) {
        const double seconds = boot(name.data());
        if (seconds < 0) {
            fprintf(stderr, "bench_disk_boot: no prompt within a minute of emulated time\n");
            return 1;
        }
        emulated += seconds;
    }
    const double host = std::chrono::duration<double>(Clock::now() - start).count();
    trs_disk_close_all();
    SDL_Quit();
    printf("LS-DOS 6.3.1 boot on the 4P to its prompt, %d rounds:\n", rounds);
    printf("  emulated time per boot  %.3f s (what a user waits at normal speed)\n", emulated / rounds);
    printf("  host time per boot      %.3f s unpaced\n", host / rounds);
    printf("  speed                   %.1f times the real machine\n", emulated / host);
    return 0;
}
