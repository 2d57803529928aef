// End to end: host key events pushed into SDL's queue, drained by the event
// poll into the matrix, and seen by a Z-80 program that scans the keyboard
// and copies each row to video memory.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>

#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "gui/trs_sdl_events.h"
#include "input/keyboard_program.h"
#include "input/trs_sdl_keyboard.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

#if __has_include("input/kbscan.h")
#include "input/kbscan.h"
#define HAVE_KBSCAN 1
#endif

namespace {

constexpr int kVideo = 0x3C00;
constexpr int kReadings = 9;  // rows 0-7, then all rows at once
constexpr tstate_t kScanSlack = 400;

using Scan = std::array<int, kReadings>;

struct KeyboardScan : ::testing::Test {
    WindowRelease window;

    void SetUp() override
    {
#ifndef HAVE_KBSCAN
        GTEST_SKIP() << "kbscan.h was not generated (pasmo missing)";
#else
        ASSERT_NO_FATAL_FAILURE(open_plain_window());
        keyboard_test::start_keyboard_program(MODEL_III, kbscan, kbscan_size, kbscan_start);
        // No timer ticks: the test polls host events itself between scans.
        hold_off_timer_ticks();
#endif
    }

#ifdef HAVE_KBSCAN
    // Runs the program until it has stored one full set of readings.
    static Scan scan()
    {
        int steps = 0;
        do {
            z80_run(-1);
            steps++;
        } while (z80_state.pc.word != kbscan_done && steps < 200);
        EXPECT_LT(steps, 200) << "scanner never reached its end";
        Scan readings{};
        for (int i = 0; i < kReadings; i++) {
            readings[i] = mem_read(kVideo + i);
        }
        return readings;
    }

    // Scans until row `row` reads `value`; returns the T-state count then.
    static tstate_t scan_until(int row, int value)
    {
        for (int i = 0; i < 1000; i++) {
            Scan readings = scan();
            if (readings[row] == value) {
                return z80_state.t_count;
            }
        }
        ADD_FAILURE() << "row " << row << " never read " << value;
        return 0;
    }
#endif

    static void push_key(Uint8 type, SDLKey sym, Uint16 unicode, Uint8 scancode)
    {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = sym;
        event.key.keysym.unicode = unicode;
        event.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
};

#ifdef HAVE_KBSCAN

TEST_F(KeyboardScan, ScannerSeesATypedKeyForAtLeastOneStretch)
{
    EXPECT_EQ(scan(), Scan{});
    push_key(SDL_KEYDOWN, SDLK_g, 'g', 34);
    push_key(SDL_KEYUP, SDLK_g, 0, 34);
    trs_get_event(0);
    tstate_t down = scan_until(0, 0x80);
    Scan readings = scan();
    EXPECT_EQ(readings[0], 0x80);
    EXPECT_EQ(readings[8], 0x80);  // the all-rows read
    EXPECT_EQ(readings[7], 0x00);  // forced no-shift
    tstate_t up = scan_until(0, 0x00);
    // Both ends are seen at the end of a scan, so they are known to within
    // the length of one scan (under 400 T-states).
    EXPECT_GT(up - down, static_cast<tstate_t>(stretch_amount) - kScanSlack);
    EXPECT_LT(up - down, static_cast<tstate_t>(stretch_amount) + kScanSlack);
}

TEST_F(KeyboardScan, ShiftedCharacterShowsTheShiftBeforeTheKey)
{
    push_key(SDL_KEYDOWN, SDLK_1, '!', 2);
    trs_get_event(0);
    tstate_t shift = scan_until(7, 0x01);
    Scan readings = scan();
    EXPECT_EQ(readings[4], 0x00);
    tstate_t key = scan_until(4, 0x02);
    EXPECT_GT(key - shift, static_cast<tstate_t>(stretch_amount) - kScanSlack);
    readings = scan();
    EXPECT_EQ(readings[7], 0x01);
    EXPECT_EQ(readings[8], 0x03);
}

TEST_F(KeyboardScan, TwoKeysHeldTogetherOnDifferentRows)
{
    push_key(SDL_KEYDOWN, SDLK_SPACE, ' ', 57);
    push_key(SDL_KEYDOWN, SDLK_z, 'z', 44);
    trs_get_event(0);
    scan_until(3, 0x04);
    Scan readings = scan();
    EXPECT_EQ(readings[6], 0x80);
    EXPECT_EQ(readings[8], 0x84);
    push_key(SDL_KEYUP, SDLK_SPACE, 0, 57);
    trs_get_event(0);
    scan_until(6, 0x00);
    EXPECT_EQ(scan()[3], 0x04);
}

#endif

}  // namespace
