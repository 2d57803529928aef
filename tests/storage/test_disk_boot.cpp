// The LS-DOS 6.3.1 master disk boots on the Model 4P from the built-in boot
// ROM through the CPU loop and the controller's ports, to its date prompt.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bus/trs_rom.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "debugger/dis.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"

namespace {

uint32_t host_ms;
uint32_t fake_ticks() { return host_ms; }
void fake_delay(uint32_t ms) { host_ms += ms; }

std::string screen_text()
{
    return std::string(reinterpret_cast<const char*>(trs_screen), sizeof trs_screen);
}

TEST(DiskBoot, Debug)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    trs_timer_set_host_clock(fake_ticks, fake_delay);
    system("cp ../../shared/fixtures/lsdos631-master.dmk /tmp/boot.dmk; chmod u+w /tmp/boot.dmk");
    char name[] = "/tmp/boot.dmk";
    trs_disk_insert(0, name);
    romfile4p[0] = '\0';
    trs_model = MODEL_4P;
    trs_gui_new_machine();
    trs_disk_debug_flags = getenv("DD") ? strtol(getenv("DD"), nullptr, 16) : 0;
    const tstate_t end = z80_state.t_count + 20ull * 2000000;
    while (z80_state.t_count < end) {
        z80_run(0);
        if (screen_text().find("Date") != std::string::npos) break;
    }
    for (int row = 0; row < 24; row++) printf("%.80s\n", screen_text().substr(row * 80, 80).c_str());
    printf("pc %04x t %llu\n", z80_state.pc.word, (unsigned long long)z80_state.t_count);
    trs_disk_debug();
    printf("nmi %d seen %d latch %02x irq %d iff1 %d sched %llu ev %p mem66 %02x %02x %02x\n", z80_state.nmi, z80_state.nmi_seen, trs_nmi_latch_read(), z80_state.irq, z80_state.iff1, (unsigned long long)z80_state.sched, (void*)trs_event_scheduled(), mem_read(0x66), mem_read(0x67), mem_read(0x68));
    for (int pc = 0x4300; pc < 0x4400;) pc = disassemble(pc);
    SDL_Quit();
}

}  // namespace
