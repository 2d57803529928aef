// How fast the menus answer: the time from a hot key to the menu drawn and
// waiting for its first key (against the timer tick of 1/30 s), at scales
// 1 and 4 and in the 80 x 24 layout, and the browser on a folder of 10,000
// files: the time to list it and the time per page moved.
//
// Runs with SDL's dummy video driver unless SDL_VIDEODRIVER says otherwise
// (under Xvfb, SDL_VIDEODRIVER=x11 measures a real window).
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/machine.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "gui/trs_gui_browser.h"
#include "gui/trs_gui_toolkit.h"
#include "gui/trs_sdl_events.h"
#include "video/trs_sdl_interface.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point first_read;
bool read_once;
int page_keys_left;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The first read marks the menu as shown; every read answers Escape.
int mark_and_escape(SDL_Event*)
{
    if (!read_once) {
        first_read = Clock::now();
        read_once = true;
    }
    return 0;
}

double open_menu_ms(SDLKey sym, int mod)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = static_cast<SDLMod>(mod);
    SDL_PushEvent(&event);
    read_once = false;
    const Clock::time_point start = Clock::now();
    trs_get_event(0);
    return std::chrono::duration<double, std::milli>(first_read - start).count();
}

void report_hot_keys(const char* layout)
{
    const struct {
        const char* name;
        SDLKey sym;
        int mod;
    } keys[] = {
        {"F7 main menu", SDLK_F7, KMOD_NONE},
        {"Alt-D floppy menu", SDLK_d, KMOD_LALT},
        {"Alt-T cassette menu", SDLK_t, KMOD_LALT},
        {"F12 joystick menu", SDLK_F12, KMOD_NONE},
    };
    for (const auto& key : keys) {
        double worst = 0;
        double total = 0;
        const int runs = 20;
        for (int i = 0; i < runs; i++) {
            const double ms = open_menu_ms(key.sym, key.mod);
            total += ms;
            worst = ms > worst ? ms : worst;
        }
        printf("  %-22s %-28s mean %6.2f ms, worst %6.2f ms (tick 33.3 ms)\n", key.name, layout, total / runs, worst);
    }
}

// Page Down until the keys run out, then Escape.
int page_down(SDL_Event* event)
{
    if (page_keys_left-- <= 0) {
        return 0;
    }
    *event = SDL_Event{};
    event->type = SDL_KEYDOWN;
    event->key.keysym.sym = page_keys_left % 50 == 0 ? SDLK_HOME : SDLK_PAGEDOWN;
    return 1;
}

void report_browser()
{
    char folder[] = "/tmp/kalomi_bench_gui_XXXXXX";
    if (!mkdtemp(folder)) {
        perror("mkdtemp");
        return;
    }
    const int files = 10000;
    for (int i = 0; i < files; i++) {
        char name[64];
        snprintf(name, sizeof name, "%s/game number %05d.dsk", folder, (i * 7919) % files);
        FILE* file = fopen(name, "w");
        if (file) {
            fclose(file);
        }
    }
    const std::string path = std::string(folder) + "/";
    Clock::time_point start = Clock::now();
    const int runs = 10;
    for (int i = 0; i < runs; i++) {
        trs_gui_readdirectory(path.c_str(), 0);
        trs_gui_delete_filename_list();
    }
    printf("  list and sort %d files: %.2f ms\n", files, ms_since(start) / runs);

    const int pages = 2000;
    page_keys_left = pages;
    trs_gui_event_source = page_down;
    char chosen[GUI_NAME_SIZE];
    start = Clock::now();
    trs_gui_file_browse(path.c_str(), chosen, 0, " Bench ");
    const double total = ms_since(start);
    printf("  browse: open, %d page moves and redraws: %.1f ms, %.3f ms a page\n", pages, total, total / pages);
    trs_gui_event_source = mark_and_escape;

    for (int i = 0; i < files; i++) {
        char name[64];
        snprintf(name, sizeof name, "%s/game number %05d.dsk", folder, i);
        unlink(name);
    }
    rmdir(folder);
}

}  // namespace

int main()
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    romfile[0] = romfile3[0] = romfile4p[0] = '\0';
    trs_gui_event_source = mark_and_escape;
    printf("hot key to menu shown:\n");
    for (int scale : {1, 4}) {
        scale_x = scale;
        scale_y = 2 * scale;
        trs_model = MODEL_III;
        trs_gui_new_machine();
        char layout[64];
        snprintf(layout, sizeof layout, "Model III 64x16, scale %d", scale);
        report_hot_keys(layout);
        trs_model = MODEL_4P;
        trs_gui_new_machine();
        trs_screen_80x24(1);
        snprintf(layout, sizeof layout, "Model 4P 80x24, scale %d", scale);
        report_hot_keys(layout);
    }
    printf("browser on a folder of 10,000 files:\n");
    report_browser();
    SDL_Quit();
    return 0;
}
