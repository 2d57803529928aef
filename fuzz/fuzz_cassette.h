// Shared by the tape fuzz targets: plays a tape made of the fuzzer's bytes
// through the cassette port as the CPU loop would, with emulated time moving
// in steps and the scheduled events firing as they fall due, or records
// level changes taken from the bytes into a tape.
//
// The first input byte is a control byte: bit 0 Model III (else Model I),
// bit 1 the cassette edge interrupts enabled (the high-speed reader starts),
// bit 2 the latch cleared by a port write whenever it is seen, bit 3 record
// instead of play, bits 4-7 the size of a time step.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/z80_state.h"
#include "storage/trs_cassette.h"
#include "timing/trs_interrupt.h"

namespace fuzz_cassette {

constexpr int kSteps = 2000;

// A file of this process's own ending in `suffix`, written anew for each
// input; messages go nowhere.
inline const char* tape_file(const char* suffix)
{
    static std::string name;
    if (name.empty()) {
        freopen("/dev/null", "w", stdout);
        std::string pattern = std::string(P_tmpdir) + "/kalomi_fuzz_tape_XXXXXX" + suffix;
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        int fd = mkstemps(text.data(), static_cast<int>(std::string(suffix).size()));
        if (fd >= 0) {
            close(fd);
        }
        name = text.data();
    }
    return name.c_str();
}

inline bool write_tape(const char* name, const uint8_t* data, size_t size)
{
    FILE* f = fopen(name, "wb");
    if (!f) {
        return false;
    }
    bool written = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && written;
}

inline void advance(tstate_t tstates)
{
    const tstate_t target = z80_state.t_count + tstates;
    while (z80_state.sched != 0 && z80_state.sched <= target) {
        z80_state.t_count = z80_state.sched;
        trs_do_event();
    }
    z80_state.t_count = target;
}

inline void set_up(uint8_t control, const char* name)
{
    trs_model = control & 1 ? MODEL_III : MODEL_I;
    trs_timer_init();
    trs_cancel_event();
    trs_cassette_clear_interrupts();
    trs_interrupt_mask_write(control & 2 ? 3 : 0);
    z80_state.t_count = 1000;
    std::vector<char> text(name, name + std::string(name).size() + 1);
    trs_cassette_insert(text.data());
}

inline void finish()
{
    trs_cassette_motor(0);
    trs_cassette_remove();
    trs_cancel_event();
    trs_interrupt_mask_write(0);
}

inline tstate_t step_of(uint8_t control)
{
    return static_cast<tstate_t>(20) << (control >> 4);
}

// Reads the port every step while the tape plays.
inline void play(uint8_t control)
{
    const tstate_t step = step_of(control);
    trs_cassette_motor(1);
    for (int i = 0; i < kSteps; i++) {
        advance(step);
        int bits = trs_cassette_in();
        if ((control & 4) && (bits & 0x80)) {
            trs_cassette_out(0);
        }
    }
}

// Each byte is a level change: the level in bits 0-1, after bits 2-7 steps.
inline void record(uint8_t control, const uint8_t* data, size_t size)
{
    const tstate_t step = step_of(control);
    trs_cassette_motor(1);
    for (size_t i = 0; i < size; i++) {
        advance(step * (data[i] >> 2));
        trs_cassette_out(data[i] & 3);
    }
}

// The whole target: the control byte, then the tape (or the changes to record).
inline int run(const uint8_t* data, size_t size, const char* suffix)
{
    if (size == 0) {
        return 0;
    }
    const char* name = tape_file(suffix);
    const uint8_t control = data[0];
    if (control & 8) {
        // Recording writes into the tape of the remaining bytes, after the
        // first 32 of them, which are the level changes.
        size_t changes = size - 1 < 32 ? size - 1 : 32;
        if (!write_tape(name, data + 1 + changes, size - 1 - changes)) {
            return 0;
        }
        set_up(control, name);
        record(control, data + 1, changes);
    } else {
        if (!write_tape(name, data + 1, size - 1)) {
            return 0;
        }
        set_up(control, name);
        play(control);
    }
    finish();
    return 0;
}

}  // namespace fuzz_cassette
