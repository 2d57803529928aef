// Start-up and the life of the emulated machine: the fixed start-up order,
// power-on and reset-button resets, the new-machine sequence after a change
// of model or ROM, and the orderly exit.
#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/trs_interrupt.h"
#include "core/z80.h"
#include "debugger/debug.h"
#include "host/trs_imp_exp.h"
#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"
#include "state/trs_config.h"
#include "state/trs_state_save.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

int trs_model = MODEL_I;
const char* program_name = "kalomi";
int trs_autodelay = 0;
char init_state_file[1024];
char trs_disk_dir[1024] = "disks";
char trs_hard_dir[1024] = "harddisks";
char trs_cass_dir[1024] = "cassettes";
char trs_state_dir[1024] = "savedstates";
char trs_disk_set_dir[1024] = "disksets";
char trs_printer_dir[1024] = "printer";

namespace {

constexpr const char* kMediaRoot = "/roms/trs80/";
// Every media directory name is a char[1024] like this one.
constexpr size_t kMediaDirSize = sizeof trs_disk_dir;
constexpr int kResetButtonHoldTstates = 2000;
constexpr Uint32 kSdlSubsystems = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK;

// The console mounts its SD card here; an ordinary host file system needs
// nothing.
void mount_console_storage() {}

const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void release_reset_button(int)
{
    trs_reset_button_interrupt(0);
}

void bring_up_machine()
{
    mem_init();
    trs_disk_init(0);
    trs_rom_init();
    trs_screen_init();
    screen_init();
    trs_timer_init();
    trs_reset(1);
}

}  // namespace

void trs_fallback_media_dirs(void)
{
    char* dirs[] = {trs_disk_dir, trs_hard_dir, trs_cass_dir, trs_state_dir, trs_disk_set_dir, trs_printer_dir};
    for (char* dir : dirs) {
        struct stat st;
        if (stat(dir, &st) != 0) {
            snprintf(dir, kMediaDirSize, "%s", kMediaRoot);
        }
    }
}

int SDLmain(int argc, char** argv)
{
    int debug_flag = 0;
    mount_console_storage();
    if (argc > 0 && argv[0]) {
        program_name = base_name(argv[0]);
    }
    putenv(const_cast<char*>("SDL_VIDEO_CENTERED=1"));
    if (SDL_Init(kSdlSubsystems) < 0) {
        fprintf(stderr, "Failed to initialize SDL library");
        exit(1);
    }
    SDL_EnableUNICODE(1);
    trs_parse_command_line(argc, argv, &debug_flag);
    trs_set_keypad_joystick();
    trs_open_joystick();
    trs_fallback_media_dirs();
    bring_up_machine();
    if (init_state_file[0]) {
        trs_state_load(init_state_file);
        trs_screen_init();
        trs_screen_refresh();
    }
    z80_run(1);
    puts("Entering debugger.");
    debug_init();
    debug_shell();
    puts("Quitting.");
    exit(0);
}

void trs_reset(int poweron)
{
    trs_emu_mouse = 0;
    do_emt_resetdisk();
    trs_cassette_reset();
    trs_timer_speed(0);
    trs_disk_init(poweron);
    trs_hard_out(0xC1, 0x18);
    if (trs_model == MODEL_4P) {
        z80_out(0x9C, 1);
    }
    if (trs_model >= MODEL_4) {
        z80_out(0x84, 0);
    }
    if (trs_model >= MODEL_III) {
        grafyx_write_mode(0);
        trs_interrupt_mask_write(0);
        trs_nmi_mask_write(0);
    }
    if (trs_model == MODEL_III) {
        grafyx_m3_reset();
    }
    if (trs_model == MODEL_I) {
        hrg_onoff(0);
    }
    trs_kb_reset();
    trs_cancel_event();
    trs_timer_interrupt(0);
    if (!poweron && trs_model <= MODEL_III) {
        trs_reset_button_interrupt(1);
        trs_schedule_event(release_reset_button, 0, kResetButtonHoldTstates);
    } else {
        z80_reset();
    }
}

void trs_gui_new_machine(void)
{
    trs_screen_var_reset();
    romin = 0;
    bring_up_machine();
}

void trs_exit(void)
{
    trs_sdl_cleanup();
    exit(0);
}
