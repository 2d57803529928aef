#include "machine_fixture.h"

#include <ftw.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "base/user_dirs.h"

#include "base/machine.h"
#include "base/z80_state.h"
#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/z80.h"
#include "timing/trs_interrupt.h"

namespace {

// No test may touch the user's own files: the tests, and the programs they
// start, get a home and XDG places of their own in a folder that goes away
// at exit, and the tests' own defaults are the classic media root.
int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

struct TestHome {
    char path[64] = "/tmp/kalomi-tests-XXXXXX";
    bool made = false;
    pid_t owner = getpid();  // a death test's child must not remove it

    TestHome()
    {
        made = mkdtemp(path) != nullptr;
        if (made) {
            setenv("HOME", path, 1);
            unsetenv("XDG_DATA_HOME");
            unsetenv("XDG_CONFIG_HOME");
        }
        trs_user_dirs_set(USER_DIRS_CLASSIC_ROOT, "/roms/trs80/kalomi.t8c");
    }
    ~TestHome()
    {
        if (made && getpid() == owner) {
            nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
};
TestHome test_home;

// Port 0xEC image at start-up: bit 3 set selects the standard character set.
constexpr int kModeImageAtStart = 0x08;
constexpr int kMemoryControlPort = 0x84;

// The latches outlive a change of model on their own; a new machine puts
// them back to their power-up values.
void reset_interrupts(int model)
{
    trs_model = model;
    trs_interrupt_init();
    trs_cancel_event();
}

void reset_cpu()
{
    z80_state = z80_state_struct{};
    trs_continuous = 0;
    last_t_count = 0;
}

void reset_bus(int model, int map)
{
    trs_model = model;
    romin = 0;
    modesel = 0;
    modeimage = kModeImageAtStart;
    ctrlimage = 0;
    rominimage = 0;
    mem_init();
    if (model >= MODEL_4) {
        z80_out(kMemoryControlPort, map);
    }
}

// With the timer off, initialising it sets the rates without a tick's work.
void reset_timer()
{
    timer_on = 0;
    trs_timer_init();
    trs_timer_speed(0);
    timer_on = 1;
    timer_overclock = 0;
    saved_delay = 0;
    trs_timer_set_host_clock(nullptr, nullptr);
}

}  // namespace

void reset_machine(int model, int map)
{
    reset_interrupts(model);
    reset_cpu();
    reset_bus(model, map);
    reset_timer();
}

void hold_off_timer_ticks()
{
    cycles_per_timer = UINT_MAX;
    last_t_count = z80_state.t_count;
}
