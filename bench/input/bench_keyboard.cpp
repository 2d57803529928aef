// Cost of the keyboard matrix read as the guest polls it: with no event
// pending the read must take the same time whatever keys are down and
// whichever rows are addressed.
#include <chrono>
#include <cstdio>

#include "core/trs.h"
#include "core/z80.h"
#include "input/trs_sdl_keyboard.h"

namespace {

constexpr int kReads = 20'000'000;

double nanoseconds_per_read(int address_step)
{
    volatile int sink = 0;
    auto start = std::chrono::steady_clock::now();
    int address = 0x3800;
    for (int i = 0; i < kReads; i++) {
        z80_state.t_count += 30;
        sink = sink + trs_kb_mem_read(address);
        address = 0x3800 | ((address + address_step) & 0xFF);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / kReads;
}

void report(const char* label, int address_step)
{
    printf("%-44s %6.2f ns/read\n", label, nanoseconds_per_read(address_step));
}

}  // namespace

int main()
{
    for (int model : {MODEL_I, MODEL_4}) {
        trs_model = model;
        printf("Model %s\n", model == MODEL_I ? "I" : "4");
        for (int& row : keystate) {
            row = 0;
        }
        report("  no key down, one row per read", 0);
        report("  no key down, every address pattern", 1);
        for (int& row : keystate) {
            row = 0x5A;
        }
        force_shift = SHIFT_FORCE;
        report("  keys down in every row, one row per read", 0);
        report("  keys down in every row, every pattern", 1);
        force_shift = SHIFT_NEUTRAL;
    }
    return 0;
}
