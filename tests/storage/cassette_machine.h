// The machine of the cassette tests: a model with the tests' Z-80 tape
// reader and writer as its ROM (tests/storage/cassette_tape.z80), no timer
// ticks, and helpers for tape files and the third-party tape fixture.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/machine.h"
#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/z80.h"
#include "file_helpers.h"
#include "storage/trs_cassette.h"
#include "timing/trs_interrupt.h"

#if __has_include("storage/cassette_tape.h")
#include "storage/cassette_tape.h"
#define HAVE_CASSETTE_TAPE 1
#endif

namespace cassette_test {

using Bytes = std::vector<unsigned char>;

// Names of new files in a folder of the test's own, each ending in the
// suffix asked for; the files do not exist yet.
struct Scratch {
    TempDir dir{"cassette"};
    int named = 0;

    std::string name(const std::string& suffix) { return dir.file("tape" + std::to_string(++named) + suffix); }
};

// The tape fixture: a Model I SYSTEM tape at 500 baud, 255 leader bytes,
// the sync byte A5h and 12,799 bytes of records.
constexpr const char* kSporesName = "spores.cas";
constexpr size_t kSporesLeader = 256;  // leader and sync byte

inline std::string fixture_path(const char* name)
{
    return std::string(KALOMI_SOURCE_DIR) + "/../shared/fixtures/" + name;
}

inline bool fixtures_required()
{
    return getenv("KALOMI_REQUIRE_FIXTURES") != nullptr;
}

// Reads the fixture, or skips the test without it (fails it when fixtures
// are required).
template <typename Param>
class WithSpores : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        spores = read_bytes(fixture_path(kSporesName));
        if (spores.empty()) {
            if (fixtures_required()) {
                FAIL() << "missing fixture " << fixture_path(kSporesName);
            }
            GTEST_SKIP() << "missing fixture " << fixture_path(kSporesName);
        }
    }

    void TearDown() override { trs_cassette_remove(); }

    Bytes spores;
    Scratch scratch;
};

// The same records as a high-speed tape: the 1500-baud leader of 55h bytes
// and the sync byte 7Fh.
inline Bytes as_1500_baud(const Bytes& tape)
{
    Bytes fast(255, 0x55);
    fast.push_back(0x7F);
    fast.insert(fast.end(), tape.begin() + kSporesLeader, tape.end());
    return fast;
}

// Inserts the name as the tape (the insert takes a writable name).
inline void insert_tape(const std::string& name)
{
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    trs_cassette_insert(text.data());
}

#ifdef HAVE_CASSETTE_TAPE

// Sets up `model` with the tape program as its ROM and the given entry.
inline void boot_tape_program(int model, int entry, const Bytes& data, int count)
{
    trs_model = model;
    romin = 0;
    mem_init();
    trs_load_compiled_rom(cassette_tape_size, cassette_tape);
    mem_init();
    trs_timer_init();
    trs_cancel_event();
    trs_interrupt_mask_write(0);
    trs_nmi_mask_write(0);
    trs_cassette_clear_interrupts();
    trs_timer_interrupt(0);
    z80_reset();
    cycles_per_timer = UINT_MAX;
    z80_state.t_count = 1000;
    last_t_count = z80_state.t_count;
    const bool model1 = model == MODEL_I;
    mem_write(cassette_tape_mbits, model1 ? 0x04 : 0x00);
    mem_write(cassette_tape_motorport, model1 ? 0xFF : 0xEC);
    mem_write(cassette_tape_motoron, model1 ? 0x04 : 0x02);
    mem_write_word(cassette_tape_count, count);
    for (size_t i = 0; i < data.size(); i++) {
        mem_write(cassette_tape_buffer + static_cast<int>(i), data[i]);
    }
    z80_state.pc.word = static_cast<Ushort>(entry);
}

// The watchdog of run_tape_program: the timer tick's host clock asks the
// CPU loop to stop once the run has lasted too long.
inline tstate_t watchdog_end;
inline uint32_t watchdog_ticks()
{
    if (z80_state.t_count >= watchdog_end) {
        trs_continuous = 0;
    }
    return 0;
}
inline void no_sleep(uint32_t) {}

// Runs the program until it stops at its end, or gives up after about
// `limit` T-states; true when it stopped.
inline bool run_tape_program(tstate_t limit)
{
    constexpr unsigned kWatchdogPeriod = 20000000;
    watchdog_end = z80_state.t_count + limit;
    trs_timer_set_host_clock(watchdog_ticks, no_sleep);
    cycles_per_timer = kWatchdogPeriod;
    z80_run(1);
    trs_timer_set_host_clock(nullptr, nullptr);
    cycles_per_timer = UINT_MAX;
    return z80_state.pc.word == cassette_tape_stopped;
}

inline Bytes buffer_contents(size_t count)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; i++) {
        bytes[i] = static_cast<unsigned char>(mem_read(cassette_tape_buffer + static_cast<int>(i)));
    }
    return bytes;
}

#endif

}  // namespace cassette_test
