// Time to save and to load a snapshot of a loaded machine: the 4P booted
// into LS-DOS from the master disk in drive 0 (write protected, as the
// fixtures are), with a JV3 data disk in drive 1 and the hi-res board's
// picture in the 80 x 24 window of SDL's dummy driver. A load includes
// checking the whole file, reopening the images and redrawing the window.
// Runs headless: build/bench_state [FIXTURE_DIR] [ROUNDS]
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bus/trs_io.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "state/trs_state_save.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

namespace {

using Clock = std::chrono::steady_clock;

// Emulator time in milliseconds. Only fake_delay moves it, so a sleep the timer asks for returns
// at once and the boot runs as fast as the host allows. The save and load timings don't use it:
// they read Clock, the real steady clock.
uint32_t host_ms;
uint32_t fake_ticks()
{
    return host_ms;
}
void fake_delay(uint32_t ms)
{
    host_ms += ms;
}

// Searches the whole screen array by its size, since it is screen memory and not a terminated
// string.
bool booted()
{
    const std::string text(reinterpret_cast<const char*>(trs_screen), sizeof trs_screen);
    return text.find("LS-DOS Ready") != std::string::npos;
}

// Inserts both disks before trs_gui_new_machine, so that the new machine starts with them in
// place, then runs until booted() sees the prompt. Returns false once the T-state limit is passed.
bool boot(const std::string& master, const std::string& data)
{
    trs_model = MODEL_4P;
    romfile4p[0] = '\0';
    // Writable copies, because the insert call takes a plain char pointer and the parameters are
    // const.
    std::string a = master;
    std::string b = data;
    trs_disk_insert(0, &a[0]);
    trs_disk_insert(1, &b[0]);
    trs_gui_new_machine();
    // 60 * 2027520 is 121,651,200 T-states beyond the current count.
    const tstate_t limit = z80_state.t_count + static_cast<tstate_t>(60 * 2027520.0);
    while (!booted()) {
        if (z80_state.t_count > limit) {
            return false;
        }
        // Scanning the screen after every z80_run(0) would cost far more than the step itself, so
        // prompt and limit are checked once per 1000 calls; the machine can run slightly past
        // either.
        for (int i = 0; i < 1000; i++) {
            z80_run(0);
        }
    }
    return true;
}

void draw_picture()
{
    grafyx_write_mode(0x01);
    // Writes 86 data bytes, at y = 0, 3, ... 255, with x rising to 127: a slanted line rather than
    // a full picture.
    for (int y = 0; y < 256; y += 3) {
        grafyx_write_y(y);
        grafyx_write_x(y / 2);
        grafyx_write_data(0xA5);
    }
    grafyx_write_overlay(1);
}

struct Timing {
    double mean_ms;
    double worst_ms;
};

// The action returns 0 for success; anything else ends the program, so no failed round enters the
// figures. Needs at least one round. Rounds of 4, 5 and 9 ms give a mean of 6 and a worst of 9.
template <typename Action>
Timing time_rounds(int rounds, Action action)
{
    std::vector<double> ms;
    for (int r = 0; r < rounds; r++) {
        const auto start = Clock::now();
        if (action() != 0) {
            fprintf(stderr, "bench_state: a save or load failed\n");
            exit(1);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    double sum = 0;
    for (double t : ms) sum += t;
    return {sum / rounds, *std::max_element(ms.begin(), ms.end())};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string fixtures = argc > 1 ? argv[1] : KALOMI_FIXTURE_DIR;
    const int rounds = argc > 2 ? atoi(argv[2]) : 20;
    const std::string master = fixtures + "/lsdos631-master.dmk";
    const std::string data = fixtures + "/lsdos631-data.jv3";
    if (access(master.c_str(), R_OK) != 0 || access(data.c_str(), R_OK) != 0) {
        fprintf(stderr, "bench_state: fixtures %s and %s not found\n", master.c_str(), data.c_str());
        return 2;
    }
    // The final 0 keeps a video driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "bench_state: %s\n", SDL_GetError());
        return 1;
    }
    trs_timer_set_host_clock(fake_ticks, fake_delay);
    trs_disk_setsize(0, 5);
    if (!boot(master, data)) {
        fprintf(stderr, "bench_state: LS-DOS did not come up\n");
        return 1;
    }
    draw_picture();
    char folder[] = "/tmp/kalomi_bench_state_XXXXXX";
    if (!mkdtemp(folder)) {
        perror("bench_state");
        return 1;
    }
    const std::string snapshot = std::string(folder) + "/bench.t8s";
    const Timing save = time_rounds(rounds, [&] { return trs_state_save(snapshot.c_str()); });
    // Must follow the saves: every round loads the file that the last save left at this path.
    const Timing load = time_rounds(rounds, [&] { return trs_state_load(snapshot.c_str()); });
    FILE* file = fopen(snapshot.c_str(), "rb");
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fclose(file);
    // The size has been read by now, and rmdir removes only an empty folder, so the file goes
    // first.
    unlink(snapshot.c_str());
    rmdir(folder);
    trs_disk_close_all();
    trs_sdl_cleanup();
    printf("Snapshot of the 4P in LS-DOS with a DMK and a JV3 disk and the hi-res picture (%ld bytes), %d rounds:\n",
           size, rounds);
    printf("  save  %7.2f ms on average, %7.2f ms at worst\n", save.mean_ms, save.worst_ms);
    printf("  load  %7.2f ms on average, %7.2f ms at worst (check, reopen the images, redraw the window)\n",
           load.mean_ms, load.worst_ms);
    return 0;
}
