// The paced typist and host keys in turbo, end to end: text typed into the
// keyboard matrix, or host key events drained by the CPU loop's own timer
// tick, reach a TRS-80 line reader (a Z-80 program with a ROM driver's
// debounce and auto-repeat) as exactly the same text, whether the reader
// scans as fast as a ROM waiting for a key or a few dozen times a second,
// at the real speed and in turbo. The host clock moves only when pacing
// waits.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "gui/trs_sdl_events.h"
#include "input/keyboard_program.h"
#include "input/trs_sdl_keyboard.h"
#include "input/trs_typer.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

#if __has_include("input/kbline.h")
#include "input/kbline.h"
#define HAVE_KBLINE 1
#endif

namespace {

using namespace keyboard_test;

TEST(TyperKeys, CharactersTakeTheirKeysAndShifts)
{
    trs_kb_bracket(0);
    trs_model = MODEL_I;
    struct KeyCase {
        unsigned int code;
        int action;
        int shift;
    };
    const KeyCase cases[] = {
        {'A', 0x01, SHIFT_FORCE_NONE}, {'a', 0x01, SHIFT_FORCE},     {'Z', 0x32, SHIFT_FORCE_NONE},
        {'z', 0x32, SHIFT_FORCE},      {'0', 0x40, SHIFT_FORCE_NONE}, {'!', 0x41, SHIFT_FORCE},
        {'"', 0x42, SHIFT_FORCE},      {'(', 0x50, SHIFT_FORCE},     {':', 0x52, SHIFT_FORCE_NONE},
        {'*', 0x52, SHIFT_FORCE},      {'=', 0x55, SHIFT_FORCE},     {'?', 0x57, SHIFT_FORCE},
        {'@', 0x00, SHIFT_FORCE_NONE}, {' ', 0x67, SHIFT_FORCE_NONE}, {'\n', 0x60, SHIFT_FORCE_NONE},
        {'\r', 0x60, SHIFT_FORCE_NONE}, {'\t', 0x66, SHIFT_FORCE_NONE}, {0xC4, 0x33, SHIFT_FORCE},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.code);
        TrsTypedKey key{};
        ASSERT_EQ(trs_typer_key_for(c.code, &key), 1);
        EXPECT_EQ(key.action, c.action);
        EXPECT_EQ(key.shift, c.shift);
    }
    TrsTypedKey key{};
    for (unsigned int none : {0x07u, 0x1Bu, 0x7Fu, 0x100u, 0x20ACu}) {
        EXPECT_EQ(trs_typer_key_for(none, &key), 0) << none;
    }
    // The Model 4's DOS starts with the plain letter keys giving small
    // letters.
    for (int model : {MODEL_4, MODEL_4P}) {
        trs_model = model;
        ASSERT_EQ(trs_typer_key_for('A', &key), 1);
        EXPECT_EQ(key.shift, SHIFT_FORCE);
        ASSERT_EQ(trs_typer_key_for('a', &key), 1);
        EXPECT_EQ(key.shift, SHIFT_FORCE_NONE);
        ASSERT_EQ(trs_typer_key_for('1', &key), 1);
        EXPECT_EQ(key.shift, SHIFT_FORCE_NONE);
    }
    trs_model = MODEL_I;
}

TEST(TyperText, LineEndsAreOneEnterAndWhatHasNoKeyIsCounted)
{
    trs_typer_stop();
    EXPECT_EQ(trs_typer_type("A\r\nB\nC\rD"), 0u);
    EXPECT_EQ(trs_typer_pending(), 7u) << "A ENTER B ENTER C ENTER D";
    trs_typer_stop();
    // A Euro sign, a bell, a lone continuation byte and a cut-off sequence.
    EXPECT_EQ(trs_typer_type("1\xE2\x82\xAC" "2\x07" "3\x80" "4\xC3"), 4u);
    EXPECT_EQ(trs_typer_pending(), 4u);
    EXPECT_EQ(trs_typer_active, 1);
    trs_typer_stop();
    EXPECT_EQ(trs_typer_pending(), 0u);
    EXPECT_EQ(trs_typer_active, 0);
    EXPECT_EQ(trs_typer_type("\xC3\xA4"), 0u) << "a-umlaut, Latin-1, has a key";
    trs_typer_stop();
}

#ifdef HAVE_KBLINE

// A short BASIC listing with every kind of character the typist shifts,
// doubled keys and the two cases of letters.
constexpr const char* kListing =
    "10 REM Paste: \"Hello, World!\" 1+2=3\n"
    "20 FOR I=1 TO 10:PRINT I;:NEXT I\n"
    "30 A$=\"abc DEF\":B=A*2/3-1 ' all ll 11 ..\n"
    "40 IF A<>B THEN PRINT \"#$%&'()*+<=>?@\"\n"
    "50 GOTO 10\n";

std::string as_read(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c == '\n' ? '\r' : c;
    }
    return out;
}

constexpr double kWaitLoopTstates = 26.0;
constexpr double kRepeatSeconds = 0.3;
// The longest tick period of any model, in host milliseconds.
constexpr uint32_t kTickPeriodMs = 34;

struct ReaderCase {
    const char* name;
    int model;
    int scan_ms;      // delay between scans; 0 scans as fast as a ROM waiting for a key
    int debounce_ms;  // delay before the second read that confirms a key
    int turbo;        // turbo rate, 1 for the real speed
};

class Reader : public ::testing::TestWithParam<ReaderCase> {
protected:
    WindowRelease window;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_plain_window());
        start_keyboard_program(GetParam().model, kbline, kbline_size, kbline_start);
        trs_timer_set_host_clock(fake_ticks, fake_delay);
        mem_write_word(kbline_scanwait, loops(GetParam().scan_ms));
        mem_write_word(kbline_debounce, loops(GetParam().debounce_ms));
        mem_write(kbline_smallplain, GetParam().model >= MODEL_4 ? 1 : 0);
        calibrate_repeat();
        timer_overclock = GetParam().turbo > 1;
        timer_overclock_rate = GetParam().turbo;
    }

    void TearDown() override
    {
        trs_typer_stop();
        timer_overclock = 0;
        timer_overclock_rate = 5;
        trs_timer_set_host_clock(nullptr, nullptr);
    }

    static int loops(int ms)
    {
        return static_cast<int>(ms * 1000.0 * z80_state.clockMHz / kWaitLoopTstates);
    }

    static tstate_t seconds(double s)
    {
        return static_cast<tstate_t>(s * 1e6 * z80_state.clockMHz);
    }

    // The reader repeats a key held for about 0.3 s: its count of scans in
    // one emulated second with no key down gives the scans that takes.
    void calibrate_repeat()
    {
        run_for(seconds(1));
        const int per_second = mem_read_word(kbline_scans);
        ASSERT_GT(per_second, 10);
        mem_write_word(kbline_repeats, static_cast<int>(per_second * kRepeatSeconds));
        mem_write_word(kbline_tail, kbline_buffer);
    }

    static void run_for(tstate_t tstates)
    {
        const tstate_t end = z80_state.t_count + tstates;
        while (z80_state.t_count < end) {
            z80_run(-1);
        }
    }

    static std::string typed()
    {
        std::string text;
        const int end = mem_read_word(kbline_tail);
        for (int at = kbline_buffer; at < end; at++) {
            text += static_cast<char>(mem_read(at));
        }
        return text;
    }

    // Runs until the typist is done, for at most `limit` emulated seconds,
    // then one more second for any repeat to show.
    void type_and_wait(const std::string& text, double limit)
    {
        ASSERT_EQ(trs_typer_type(text.c_str()), 0u) << "every character has a key";
        const tstate_t end = z80_state.t_count + seconds(limit);
        while (trs_typer_active && z80_state.t_count < end) {
            run_for(seconds(0.1));
        }
        EXPECT_EQ(trs_typer_active, 0) << trs_typer_pending() << " characters left";
        run_for(seconds(1));
    }

    // Runs for `ms` of host time. The host's events are read at least once
    // a tick period of host time, in turbo too.
    static void run_host_ms(uint32_t ms)
    {
        const uint32_t until = host_ms + ms;
        while (host_ms < until) {
            run_for(cycles_per_timer);
        }
    }

    // A host key as SDL delivers it, held for `hold_ms` of host time.
    void tap_host_key(SDLKey sym, Uint16 unicode, uint32_t hold_ms)
    {
        push_key(SDL_KEYDOWN, sym, unicode);
        run_host_ms(hold_ms);
        push_key(SDL_KEYUP, sym, 0);
        run_for(cycles_per_timer);
    }

    static void push_key(Uint8 type, SDLKey sym, Uint16 unicode)
    {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        event.key.keysym.unicode = unicode;
        event.key.keysym.scancode = static_cast<Uint8>(sym);
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
};

TEST_P(Reader, AListingArrivesExactly)
{
    type_and_wait(kListing, 120);
    EXPECT_EQ(typed(), as_read(kListing));
}

TEST_P(Reader, HostKeysTappedForHumanTimesGiveOneCharacterEach)
{
    for (SDLKey sym : {SDLK_l, SDLK_i, SDLK_s, SDLK_t}) {
        tap_host_key(sym, static_cast<Uint16>(sym), 80);
        run_host_ms(40);
    }
    run_for(seconds(1));
    // The host's small letters are the TRS-80's unshifted keys: capitals on
    // the Model I and III.
    EXPECT_EQ(typed(), GetParam().model >= MODEL_4 ? "list" : "LIST");
}

TEST_P(Reader, AHostKeyHeldLongRepeats)
{
    tap_host_key(SDLK_k, 'k', 1500);
    run_for(seconds(1));
    const std::string got = typed();
    EXPECT_GE(got.size(), 2u) << got;
    EXPECT_EQ(got.find_first_not_of(GetParam().model >= MODEL_4 ? 'k' : 'K'), std::string::npos) << got;
}

TEST_P(Reader, AKeyOfTheUserStopsThePaste)
{
    ASSERT_EQ(trs_typer_type(kListing), 0u);
    run_for(seconds(0.5));
    const std::string before = typed();
    ASSERT_LT(before.size(), std::string(kListing).size() / 2);
    push_key(SDL_KEYDOWN, SDLK_x, 'x');
    run_host_ms(kTickPeriodMs + 1);
    EXPECT_EQ(trs_typer_active, 0) << "stopped at the next read of the host's keys";
    const std::string at_stop = typed();
    push_key(SDL_KEYUP, SDLK_x, 0);
    run_for(seconds(2));
    const std::string after = typed();
    EXPECT_LE(after.size(), at_stop.size() + 1) << after;
    EXPECT_EQ(after.find_first_of("Xx"), std::string::npos) << "the stopping key is swallowed: " << after;
}

TEST_P(Reader, TheEmulatorsHotKeysLeaveAPasteGoing)
{
    ASSERT_EQ(trs_typer_type(kListing), 0u);
    run_for(seconds(0.3));
    const int turbo = timer_overclock;
    push_key(SDL_KEYDOWN, SDLK_F11, 0);
    run_host_ms(kTickPeriodMs + 1);
    push_key(SDL_KEYUP, SDLK_F11, 0);
    EXPECT_NE(timer_overclock, turbo) << "F11 switched turbo";
    EXPECT_EQ(trs_typer_active, 1);
    type_and_wait("", 120);
    EXPECT_EQ(typed(), as_read(kListing));
}

constexpr ReaderCase kReaders[] = {
    {"ModelI_LevelIIPace", MODEL_I, 0, 51, 1},   {"ModelI_LevelIIPace_Turbo", MODEL_I, 0, 51, 5},
    {"ModelI_Slow", MODEL_I, 33, 0, 1},          {"ModelI_Slow_Turbo20", MODEL_I, 33, 0, 20},
    {"ModelIII_RomPace", MODEL_III, 0, 10, 1},   {"ModelIII_RomPace_Turbo20", MODEL_III, 0, 10, 20},
    {"ModelIII_Slow", MODEL_III, 33, 0, 1},      {"ModelIII_Slow_Turbo", MODEL_III, 33, 0, 5},
    {"Model4_RomPace", MODEL_4, 0, 10, 1},       {"Model4_60Hz_Turbo", MODEL_4, 16, 0, 5},
};

INSTANTIATE_TEST_SUITE_P(Scans, Reader, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

#endif

}  // namespace
