// End to end: text typed on the host keyboard, as SDL delivers it, reaches a
// TRS-80 keyboard driver as the same text on every model. The driver (a
// Z-80 program) scans the matrix like a ROM driver and decodes each new key
// with the shift row into ASCII; the CPU loop's own timer tick drains the
// host events, with the host clock replaced so that pacing never sleeps.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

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

#if __has_include("input/kbtype.h")
#include "input/kbtype.h"
#define HAVE_KBTYPE 1
#endif

namespace {

using namespace keyboard_test;

// One physical key of a US host keyboard and what SDL reports for it.
struct HostKey {
    SDLKey sym;
    Uint16 unicode;
    bool shifted;
};

constexpr Uint8 kLeftShiftScancode = 250;

Uint8 scancode_of(SDLKey sym)
{
    return sym == SDLK_LSHIFT ? kLeftShiftScancode : static_cast<Uint8>(sym);
}

// The key and shift state a US layout needs to produce `c`.
HostKey host_key(char c)
{
    static const std::string shifted_symbols = "!@#$%^&*()_+:\"<>?";
    static const std::string base_symbols = "1234567890-=;',./";
    auto unicode = static_cast<Uint16>(static_cast<unsigned char>(c));
    if (c >= 'A' && c <= 'Z') {
        return {static_cast<SDLKey>(c - 'A' + 'a'), unicode, true};
    }
    size_t at = shifted_symbols.find(c);
    if (at != std::string::npos) {
        return {static_cast<SDLKey>(base_symbols[at]), unicode, true};
    }
    if (c == '\r') {
        return {SDLK_RETURN, unicode, false};
    }
    return {static_cast<SDLKey>(c), unicode, false};
}

void push_key(Uint8 type, SDLKey sym, Uint16 unicode, bool shift_held)
{
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    event.key.keysym.unicode = type == SDL_KEYDOWN ? unicode : 0;
    event.key.keysym.scancode = scancode_of(sym);
    event.key.keysym.mod = shift_held ? KMOD_LSHIFT : KMOD_NONE;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

// A fast typist: each key goes down before the previous one comes up,
// except where the previous key is the same one or the shift must be let go
// first (a key pressed while shift is held would come out shifted).
struct Typist {
    bool shift_down = false;
    bool holding = false;
    HostKey held{};

    void shift(bool down)
    {
        shift_down = down;
        push_key(down ? SDL_KEYDOWN : SDL_KEYUP, SDLK_LSHIFT, 0, down);
    }

    void let_go()
    {
        if (holding) {
            push_key(SDL_KEYUP, held.sym, 0, shift_down);
            holding = false;
        }
    }

    void type(char c)
    {
        HostKey key = host_key(c);
        if (holding && held.sym == key.sym) {
            let_go();
        }
        if (key.shifted != shift_down) {
            if (!key.shifted) {
                let_go();
            }
            shift(key.shifted);
        }
        push_key(SDL_KEYDOWN, key.sym, key.unicode, shift_down);
        let_go();
        held = key;
        holding = true;
    }

    void finish()
    {
        let_go();
        if (shift_down) {
            shift(false);
        }
    }
};

#ifdef HAVE_KBTYPE

constexpr int kSettleTicks = 10;

struct Typing : ::testing::TestWithParam<int> {
    WindowRelease window;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_plain_window());
        start_keyboard_program(GetParam(), kbtype, kbtype_size, kbtype_start);
        trs_timer_set_host_clock(fake_ticks, fake_delay);
        run_ticks(1);
        ASSERT_EQ(mem_read_word(kbtype_tail), kbtype_buffer) << "driver did not start";
    }

    // Runs the driver through `count` timer ticks of the CPU loop; each tick
    // drains the host events pushed before it. The queue must never fill,
    // or the test would be typing faster than the matrix is designed for.
    static void run_ticks(int count)
    {
        for (int i = 0; i < count; i++) {
            tstate_t mark = last_t_count;
            while (last_t_count == mark) {
                z80_run(-1);
            }
            ASSERT_LT(key_queue_entries, KEY_QUEUE_SIZE) << "key queue overflowed";
        }
    }

    // Types `text`, `per_tick` characters within each timer tick.
    static void type_text(const std::string& text, size_t per_tick)
    {
        Typist typist;
        for (size_t i = 0; i < text.size(); i++) {
            typist.type(text[i]);
            if ((i + 1) % per_tick == 0) {
                run_ticks(1);
            }
        }
        typist.finish();
        run_ticks(1);
    }

    static void settle()
    {
        while (key_queue_entries > 0) {
            run_ticks(1);
        }
        run_ticks(kSettleTicks);
    }

    static std::string typed()
    {
        std::string text;
        int end = mem_read_word(kbtype_tail);
        for (int at = kbtype_buffer; at < end; at++) {
            text += static_cast<char>(mem_read(at));
        }
        return text;
    }
};

std::string model_name(const ::testing::TestParamInfo<int>& info)
{
    return "Model" + std::to_string(info.param);
}

struct TextCase {
    const char* text;
    size_t per_tick;
};

TEST_P(Typing, FastTypingArrivesAsTheSameText)
{
    for (const TextCase& c : {TextCase{"Hello, World! 123 ;:=+?", 2}, TextCase{"Hello, World! 123 ;:=+?", 3},
                              TextCase{"aA!1 Zz\"'(9)0<,>./?", 2}, TextCase{"look: book; keep...\r", 3}}) {
        SCOPED_TRACE(c.text);
        int start = mem_read_word(kbtype_tail);
        type_text(c.text, c.per_tick);
        settle();
        EXPECT_EQ(typed().substr(start - kbtype_buffer), c.text) << c.per_tick << " keys per tick";
    }
}

// Host auto-repeat sends more presses of a key that is still down; each
// one first lets go of the key, so the machine sees a distinct press and
// the character once per repeat.
TEST_P(Typing, HostKeyRepeatGivesOneCharacterPerRepeat)
{
    struct RepeatCase {
        char c;
        int repeats;  // key-down events, the first press included
        int per_tick;
    };
    for (const RepeatCase& c : {RepeatCase{'k', 5, 1}, RepeatCase{'?', 4, 1}, RepeatCase{'M', 6, 3}}) {
        SCOPED_TRACE(std::string(1, c.c));
        int start = mem_read_word(kbtype_tail);
        HostKey key = host_key(c.c);
        if (key.shifted) {
            push_key(SDL_KEYDOWN, SDLK_LSHIFT, 0, true);
        }
        for (int i = 0; i < c.repeats; i++) {
            push_key(SDL_KEYDOWN, key.sym, key.unicode, key.shifted);
            if ((i + 1) % c.per_tick == 0) {
                run_ticks(1);
            }
        }
        push_key(SDL_KEYUP, key.sym, 0, key.shifted);
        if (key.shifted) {
            push_key(SDL_KEYUP, SDLK_LSHIFT, 0, false);
        }
        run_ticks(1);
        settle();
        EXPECT_EQ(typed().substr(start - kbtype_buffer), std::string(c.repeats, c.c));
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Typing, ::testing::Values(MODEL_I, MODEL_III, MODEL_4), model_name);

#endif

}  // namespace
