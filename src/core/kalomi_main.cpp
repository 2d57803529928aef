// Start-up and the life of the emulated machine: the fixed start-up order,
// power-on and reset-button resets, the new-machine sequence after a change
// of model or ROM, and the orderly exit.
#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/error.h"
#include "base/media_file.h"
#include "base/user_dirs.h"
#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/trs_imp_exp.h"
#include "core/z80.h"
#include "debugger/debug.h"
#include "gui/trs_sdl_events.h"
#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"
#include "script/trs_launch.h"
#include "state/trs_config.h"
#include "state/trs_state_save.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_caption.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

int trs_model = MODEL_I;
int trs_autodelay = 0;
char init_state_file[1024];
char trs_disk_dir[1024] = "disks";
char trs_hard_dir[1024] = "harddisks";
char trs_cass_dir[1024] = "cassettes";
char trs_state_dir[1024] = "savedstates";
char trs_disk_set_dir[1024] = "disksets";
char trs_printer_dir[1024] = "printer";
char trs_screenshot_dir[1024] = "screenshots";

namespace {

// Every media directory name is a char[1024] like this one.
constexpr size_t kMediaDirSize = sizeof trs_disk_dir;
constexpr int kResetButtonHoldTstates = 2000;
// No SDL timer subsystem: nothing here sets SDL timers, the millisecond clock
// and the sleep that pacing uses work without it, and on Unix it would start
// a thread that wakes every millisecond, which costs an idle machine more
// host time than the emulation itself. Audio starts on its own: a host
// without a sound device runs silent.
constexpr Uint32 kSdlSubsystems = SDL_INIT_VIDEO | SDL_INIT_JOYSTICK;

// The console mounts its SD card here; an ordinary host file system needs
// nothing.
void mount_console_storage() {}

const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void bring_up_machine()
{
    mem_init();
    trs_disk_init(0);
    trs_rom_init();
    trs_screen_init();
    screen_init();
    trs_timer_init();
    trs_store_host_date_time();
    trs_reset(1);
}

// Everything the guest wrote to a disk, a hard disk or a tape reaches its
// file before the program ends.
void save_media()
{
    trs_disk_close_all();
    trs_hard_flush();
    trs_cassette_flush();
}

}  // namespace

// Below a per-user root the folders are the program's to make (a headless
// run makes none); a folder the user named is never made, and one that does
// not exist stands for the media root, as on the console.
void trs_fallback_media_dirs(void)
{
    char* dirs[] = {trs_disk_dir, trs_hard_dir, trs_cass_dir, trs_state_dir,
                    trs_disk_set_dir, trs_printer_dir, trs_screenshot_dir};
    const TrsUserDirs& places = trs_user_dirs();
    const size_t root_length = strlen(places.media_root);
    for (char* dir : dirs) {
        struct stat st;
        if (stat(dir, &st) == 0) {
            continue;
        }
        const bool below_root = strncmp(dir, places.media_root, root_length) == 0;
        if (places.per_user && below_root && !trs_run_headless() && trs_make_folders(dir) == 0) {
            continue;
        }
        snprintf(dir, kMediaDirSize, "%s", places.media_root);
    }
}

void trs_store_host_date_time(void)
{
    time_t now = time(nullptr);
    const struct tm* lt = localtime(&now);
    int month = lt->tm_mon + 1;
    int years = lt->tm_year;
    struct DateSlots {
        int month_xor, day_a, year80, marker, month, day, year100, hour, minute, second;
    };
    constexpr DateSlots model1 = {0x4306, 0x4307, 0x4466, 0x43AB, 0x43B1, 0x43B0, 0x43AF, 0x43AE, 0x43AD, 0x43AC};
    constexpr DateSlots model3 = {0x442F, 0x4457, 0x4413, 0x42CB, 0x42D1, 0x42D0, 0x42CF, 0x42CE, 0x42CD, 0x42CC};
    const DateSlots& at = trs_model == MODEL_I ? model1 : model3;
    mem_write(at.month_xor, month ^ 0x50);
    mem_write(at.day_a, lt->tm_mday);
    mem_write(at.year80, years - 80);
    mem_write(at.marker, 0xA5);
    mem_write(at.month, month);
    mem_write(at.day, lt->tm_mday);
    mem_write(at.year100, years % 100);
    mem_write(at.hour, lt->tm_hour);
    mem_write(at.minute, lt->tm_min);
    mem_write(at.second, lt->tm_sec);
    if (trs_model >= MODEL_4) {
        memory[0x0035] = static_cast<Uchar>(month);
        memory[0x0034] = static_cast<Uchar>(lt->tm_mday);
        memory[0x0033] = static_cast<Uchar>(years);
    }
}


int SDLmain(int argc, char** argv)
{
    int debug_flag = 0;
    mount_console_storage();
    if (argc > 0 && argv[0]) {
        program_name = base_name(argv[0]);
    }
    if (trs_answer_info_request(argc, argv)) {
        exit(0);
    }
    trs_scan_run_request(argc, argv);
    const bool headless = trs_run_headless();
    putenv(const_cast<char*>("SDL_VIDEO_CENTERED=1"));
    if (headless) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        trs_timer_unpaced = 1;
    }
    if (SDL_Init(kSdlSubsystems) < 0) {
        // The reason follows, so that a user without a display learns why.
        fprintf(stderr, "Failed to initialize SDL library: %s\n", SDL_GetError());
        exit(1);
    }
    trs_set_error_sink(trs_caption_message);
    trs_media_survive_size_limit();
    if (!headless) {
        trs_audio_init();
    }
    SDL_EnableUNICODE(1);
    trs_hard_set_attach_hooks(trs_impexp_vornhard_attach, trs_impexp_vornhard_remove);
    trs_parse_command_line(argc, argv, &debug_flag);
    if (trs_launch_prepare() != 0) {
        SDL_Quit();
        exit(2);
    }
    trs_set_keypad_joystick();
    trs_open_joystick();
    trs_fallback_media_dirs();
    bring_up_machine();
    trs_fullscreen_at_start();
    if (init_state_file[0]) {
        trs_state_load(init_state_file);
    }
    // The emulator's debug stop instruction leaves the loop as F9 does; the
    // machine runs on when there is no debugger to enter.
    do {
        z80_run(1);
    } while (!debug_can_start());
    puts("Entering debugger.");
    debug_init();
    debug_shell();
    puts("Quitting.");
    save_media();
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
        trs_schedule_event(trs_reset_button_interrupt, 0, kResetButtonHoldTstates);
    } else {
        z80_reset();
    }
}

void trs_gui_new_machine(void)
{
    trs_screen_var_reset();
    romin = 0;
    trs_interrupt_init();
    bring_up_machine();
}

void trs_exit(void)
{
    trs_exit_status(0);
}

void trs_exit_status(int status)
{
    save_media();
    trs_sdl_cleanup();
    exit(status);
}
