// The emulator traps that are no file traps: the emulator controls, the
// mouse, the clock, error texts, the disk folder, the host folder and the
// command line, and safe mode over every trap that can change the host.
// Called as a guest calls them, through the trap callers of trap_calls.z80.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "core/test_imp_exp_fixture.h"
#include "core/trs.h"
#include "core/trs_imp_exp.h"
#include "core/z80.h"
#include "debugger/debug.h"
#include "debugger/debug.h"
#include "gui/trs_sdl_events.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_disk.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

namespace {

using namespace trap_test;

// Registers before and after one call of do_emt_misc. The function code goes in A; A and F have no
// expected-value fields because every row demands that both come back unchanged.
struct MiscCase {
    int function;
    Ushort bc_in;
    Ushort hl_in;
    Ushort hl_out;
    Ushort bc_out;
};

// Calls do_emt_misc directly, with no guest code around it. Codes 0, 4, 5, 12 and 18 answer in HL,
// and 12 also clears BC; the other rows expect both pairs back as they went in. Code 5 returns the
// model number, which is why trs_model is set first.
TEST(EmulatorControlTrap, ReportsAndClearsWithoutTouchingAF)
{
    trs_model = MODEL_4P;
    const MiscCase cases[] = {
        {0, 0x1111, 0x2222, 0x0000, 0x1111},
        {4, 0x1111, 0x2222, 0x0000, 0x1111},
        {18, 0x1111, 0x2222, 0x0000, 0x1111},
        {5, 0x1111, 0x2222, MODEL_4P, 0x1111},
        {12, 0x1111, 0x2222, 0x0000, 0x0000},
        {13, 0x1111, 0x2222, 0x2222, 0x1111},
        {19, 0x1111, 0x2222, 0x2222, 0x1111},
        {8, 0x1111, 0x2222, 0x2222, 0x1111},
        {9, 0x1111, 0x2222, 0x2222, 0x1111},
        {22, 0x1111, 0x2222, 0x2222, 0x1111},
        {255, 0x1111, 0x2222, 0x2222, 0x1111},
    };
    for (const MiscCase& c : cases) {
        SCOPED_TRACE(c.function);
        z80_state.af.byte.high = static_cast<Uchar>(c.function);
        // 0xD7 has a mix of set and clear flag bits, Z among the set ones, so a handler that
        // computes flags is likely to show.
        z80_state.af.byte.low = 0xD7;
        z80_state.bc.word = c.bc_in;
        z80_state.hl.word = c.hl_in;
        do_emt_misc();
        EXPECT_EQ(z80_state.hl.word, c.hl_out);
        EXPECT_EQ(z80_state.bc.word, c.bc_out);
        EXPECT_EQ(z80_state.af.byte.high, c.function);
        EXPECT_EQ(z80_state.af.byte.low, 0xD7);
    }
}

// Each setting has a pair of function codes, the setter one above the getter, and both pass the
// value through HL. The variable itself is checked between the two calls, so a setter and getter
// that agreed on a wrong place would still fail.
TEST(EmulatorControlTrap, SetThenReportSettings)
{
    struct SetGet {
        int set;
        int get;
        int* variable;
    };
    const SetGet pairs[] = {
        {15, 14, &stretch_amount},
        {17, 16, &trs_disk_doubler},
        {21, 20, &trs_disk_truedam},
    };
    for (const SetGet& p : pairs) {
        SCOPED_TRACE(p.set);
        // These are globals shared with the other tests in the process, so the old value is put
        // back at the end of the pass. The EXPECT checks do not return early, so that step is
        // reached even after a mismatch.
        const int saved = *p.variable;
        z80_state.af.byte.high = static_cast<Uchar>(p.set);
        z80_state.hl.word = 3;
        do_emt_misc();
        EXPECT_EQ(*p.variable, 3);
        z80_state.af.byte.high = static_cast<Uchar>(p.get);
        // HL still holds the 3 from the set call. Overwriting it with 0xFFFF makes sure that the 3
        // seen below was written by the getter.
        z80_state.hl.word = 0xFFFF;
        do_emt_misc();
        EXPECT_EQ(z80_state.hl.word, 3);
        *p.variable = saved;
    }
}

// Returns what the action prints to standard output; standard error is not captured. GoogleTest
// allows one such capture at a time, so an action must not call output_of itself.
std::string output_of(const std::function<void()>& action)
{
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

using TrapControl = TrapTest;

// Unlike the table test above, this goes through the trap caller in guest memory, so it also
// covers the path by which a guest reaches the handler.
TEST_F(TrapControl, UnsupportedFunctionIsReportedAndChangesNoRegister)
{
    // The fields of Regs are A, F, BC, DE and HL, in that order. Every register gets a different
    // value, so a swap of two would be noticed.
    const Regs in{8, 0x93, 0x1234, 0x5678, 0x9ABC};
    Regs out;
    const std::string said = output_of([&] { out = call(trap_calls_misc, in); });
    EXPECT_NE(said.find("unsupported function code to emt_misc"), std::string::npos) << said;
    EXPECT_EQ(out.a, in.a);
    EXPECT_EQ(out.f, in.f);
    EXPECT_EQ(out.bc, in.bc);
    EXPECT_EQ(out.de, in.de);
    EXPECT_EQ(out.hl, in.hl);
}

// Function 7 sets the size of the drive in BC to the value in HL and function 6 reads it back; 11
// and 10 do the same for the MicroLabs setting, without a drive number. The host-side getters are
// asked as well, to show that the trap changed the real setting and not a copy.
TEST_F(TrapControl, FloppySizeAndMicroLabsSettingsGoThroughTheirOwners)
{
    // Both settings outlive the test, so they are read here and put back through their setters at
    // the end.
    const int saved_size = trs_disk_getsize(2);
    const int saved_microlabs = grafyx_get_microlabs();
    call(trap_calls_misc, {7, 0, 2, 0, 8});
    EXPECT_EQ(trs_disk_getsize(2), 8);
    EXPECT_EQ(call(trap_calls_misc, {6, 0, 2, 0, 0}).hl, 8);
    call(trap_calls_misc, {7, 0, 2, 0, 5});
    EXPECT_EQ(call(trap_calls_misc, {6, 0, 2, 0, 0}).hl, 5);
    call(trap_calls_misc, {11, 0, 0, 0, 1});
    EXPECT_EQ(grafyx_get_microlabs(), 1);
    EXPECT_EQ(call(trap_calls_misc, {10, 0, 0, 0, 0}).hl, 1);
    trs_disk_setsize(2, saved_size);
    grafyx_set_microlabs(saved_microlabs);
}

// With commands for the debugger waiting, the debug function stops the
// loop; with nothing for it to read, the machine runs on.
TEST_F(TrapControl, DebugFunctionStopsTheRunningLoop)
{
    FILE* commands = tmpfile();
    fputs("cont\n", commands);
    // Without the rewind the debugger would start reading at the end of the file and find no
    // command, just as with the empty stream.
    rewind(commands);
    FILE* nothing = tmpfile();
    for (FILE* input : {commands, nothing}) {
        debug_set_streams(input, nullptr);
        // Set again on each pass, because the first pass is expected to leave it at 0 and the
        // second must show that it stays 1.
        trs_continuous = 1;
        z80_state.af.byte.high = 2;
        const std::string said = output_of([] { do_emt_misc(); });
        EXPECT_EQ(trs_continuous, input == commands ? 0 : 1);
        // Both sides are truth values: the message must be absent when commands are waiting and
        // present when the stream is empty.
        EXPECT_EQ(said.find("the debugger needs a terminal") == std::string::npos, input == commands) << said;
    }
    // The debugger lets go of the streams before they are closed, so that it is not left with a
    // pointer to a closed FILE.
    debug_set_streams(nullptr, nullptr);
    fclose(commands);
    fclose(nothing);
}

// The same function code has two outcomes. On a Model 4 the PC goes to 0 at once; on a Model III
// the PC stays and an NMI is left pending. PC is loaded with 0x1234 before each call so that
// neither result can be a leftover.
TEST_F(TrapControl, ResetFunctionPressesTheResetButton)
{
    use_model(MODEL_4);
    z80_state.pc.word = 0x1234;
    z80_state.af.byte.high = 3;
    do_emt_misc();
    EXPECT_EQ(z80_state.pc.word, 0) << "a Model 4 reset button restarts the CPU";
    use_model(MODEL_III);
    z80_state.pc.word = 0x1234;
    z80_state.af.byte.high = 3;
    do_emt_misc();
    EXPECT_EQ(z80_state.pc.word, 0x1234) << "the Model III ROM's NMI handler does the reset";
    EXPECT_EQ(z80_state.nmi, 1);
}

// Without the fixture: the exit leaves no destructor to remove a folder.
TEST(EmulatorControlTrap, ExitFunctionEndsTheEmulator)
{
    // In this style the child process starts the test program afresh and runs just this test,
    // instead of carrying on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            z80_state.af.byte.high = 1;
            do_emt_misc();
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- the mouse

struct MouseFixture : TrapTest {
    // Old values of seven mouse globals. The index is the only link between SetUp and TearDown, so
    // a new entry needs the same slot in both and a larger array.
    int saved[7] = {};

    // The base fixture is set up first and torn down last, so the mouse globals are saved and
    // restored while it is in place.
    void SetUp() override
    {
        TrapTest::SetUp();
        saved[0] = mouse_x_size;
        saved[1] = mouse_y_size;
        saved[2] = mouse_sens;
        saved[3] = mouse_old_style;
        saved[4] = mouse_last_x;
        saved[5] = mouse_last_y;
        saved[6] = static_cast<int>(mouse_last_buttons);
        // Starts at 0 so that a test can see a mouse trap turn it to 1. TearDown also writes 0,
        // not an earlier value.
        trs_emu_mouse = 0;
    }
    void TearDown() override
    {
        mouse_x_size = saved[0];
        mouse_y_size = saved[1];
        mouse_sens = saved[2];
        mouse_old_style = saved[3];
        mouse_last_x = saved[4];
        mouse_last_y = saved[5];
        mouse_last_buttons = static_cast<unsigned int>(saved[6]);
        trs_emu_mouse = 0;
        TrapTest::TearDown();
    }
};

// Without a window the host pointer is never inside it: function 1 then
// hands back the last reading, which the test sets.
TEST_F(MouseFixture, FunctionsAnswerFromTheHostMouse)
{
    struct Case {
        const char* what;
        Uchar buttons;
        Uchar a;
        bool z;
    };
    // A clear bit means a held button: 7 is none held, 0 is all three, and 3 has bit 2 clear for
    // the left one. A returns these bits, and Z is set just when A is 0.
    const Case cases[] = {
        {"all three released", 7, 7, false},
        {"left, middle and right held", 0, 0, true},
        {"left held", 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mouse_last_x = 321;
        mouse_last_y = 123;
        mouse_last_buttons = c.buttons;
        // The function code is in B, so 0x0100 is function 1. F goes in with Z the opposite of
        // what is expected (0x81 has it clear, 0xC1 set), so a trap that left Z alone would fail
        // every row.
        const Regs out = call(trap_calls_mouse, {0x55, static_cast<Uchar>(c.z ? 0x81 : 0xC1), 0x0100, 0, 0});
        EXPECT_EQ(out.hl, 321);
        EXPECT_EQ(out.de, 123);
        EXPECT_EQ(out.a, c.a);
        EXPECT_EQ(out.z(), c.z);
        // Sign and carry, the 0x81 part, must survive; the trap may change no flag but Z.
        EXPECT_EQ(out.f & ~kZ, 0x81);
    }
    EXPECT_EQ(trs_emu_mouse, 1);
}

// Function 4 takes the highest coordinates, not the sizes: HL 639 and DE 239 give sizes of 640 and
// 240. Function 3 subtracts the one again. The 5 passed in C with function 4 is what function 3
// returns in A.
TEST_F(MouseFixture, LimitsSetAndReadBack)
{
    mouse_old_style = 0;
    Regs out = call(trap_calls_mouse, {0x55, 0x00, 0x0405, 239, 639});
    EXPECT_EQ(out.a, 0);
    EXPECT_TRUE(out.z());
    EXPECT_EQ(mouse_x_size, 640);
    EXPECT_EQ(mouse_y_size, 240);
    out = call(trap_calls_mouse, {0x55, 0xFF, 0x0300, 0, 0});
    EXPECT_EQ(out.hl, 639);
    EXPECT_EQ(out.de, 239);
    EXPECT_EQ(out.a, 5);
    EXPECT_FALSE(out.z());
    EXPECT_EQ(out.f, 0xFF & ~kZ);
}

// Function 5 answers 1 in A and clears Z, as A is not 0. Codes 0, 6 and 0xFF print a message and
// must leave the registers alone.
TEST_F(MouseFixture, TypeIsOneAndUndefinedFunctionsChangeNothing)
{
    Regs out = call(trap_calls_mouse, {0, 0xFF, 0x0500, 0, 0});
    EXPECT_EQ(out.a, 1);
    EXPECT_EQ(out.f, 0xFF & ~kZ);
    for (Ushort function : {0x0000, 0x0600, 0xFF00}) {
        SCOPED_TRACE(function);
        // The call before has set this to 1. Clearing it shows that even an undefined function
        // code switches the mouse emulation on.
        trs_emu_mouse = 0;
        const Regs in{0x77, 0x41, function, 0x2222, 0x3333};
        const std::string said = output_of([&] { out = call(trap_calls_mouse, in); });
        EXPECT_NE(said.find("undefined emt_mouse function code"), std::string::npos);
        EXPECT_EQ(out.a, in.a);
        EXPECT_EQ(out.f, in.f);
        EXPECT_EQ(out.bc, in.bc);
        EXPECT_EQ(out.de, in.de);
        EXPECT_EQ(out.hl, in.hl);
        EXPECT_EQ(trs_emu_mouse, 1);
    }
}

// ---- the clock

// Sets the host's time zone for one test and puts the old one back.
struct TimeZone {
    // The old value is kept as a copy, because the pointer from getenv may no longer be valid
    // after setenv. The flag beside it tells a TZ that was unset from one that was set but empty.
    std::string saved;
    bool had = false;

    explicit TimeZone(const char* zone)
    {
        if (const char* old = getenv("TZ")) {
            saved = old;
            had = true;
        }
        setenv("TZ", zone, 1);
        // The C library keeps its own reading of TZ, so it is told to read the variable again
        // after each change, here and in the destructor.
        tzset();
    }
    ~TimeZone()
    {
        if (had) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
};

// Builds a time from a calendar date in UTC. timegm ignores TZ, so the tables can be filled before
// a zone is set. struct tm counts years from 1900 and months from 0: June 2024 becomes 124 and 5.
time_t utc_of(int year, int month, int day, int hour, int minute)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return timegm(&t);
}

TEST(TrapClock, LocalTimeAddsTheZoneOffsetAcrossDayMonthAndYearEnds)
{
    struct Case {
        const char* zone;
        time_t utc;
        long offset;
    };
    // POSIX zone strings have the sign reversed: EAST-3 is three hours ahead of UTC, so its offset
    // is +10800. The times are picked so that the local date often differs: 29 February 22:00 plus
    // 3 hours is 1 March 01:00, and 1 January 2024 03:00 less 11 hours is 31 December 2023 16:00.
    const Case cases[] = {
        {"UTC0", utc_of(2024, 6, 15, 12, 0), 0},
        {"EAST-3", utc_of(2024, 6, 15, 12, 0), 3 * 3600},
        {"EAST-3", utc_of(2024, 6, 15, 22, 30), 3 * 3600},
        {"EAST-3", utc_of(2024, 3, 31, 22, 30), 3 * 3600},
        {"EAST-3", utc_of(2024, 2, 29, 22, 0), 3 * 3600},
        {"EAST-14", utc_of(2023, 12, 31, 12, 0), 14 * 3600},
        {"HALF-5:30", utc_of(2024, 4, 30, 20, 0), 5 * 3600 + 1800},
        {"WEST+5", utc_of(2024, 6, 15, 2, 0), -5 * 3600},
        {"WEST+5", utc_of(2024, 5, 1, 2, 0), -5 * 3600},
        {"WEST+10", utc_of(2023, 3, 1, 5, 0), -10 * 3600},
        {"WEST+11", utc_of(2024, 1, 1, 3, 0), -11 * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " at " << c.utc);
        // Lives for one pass of the loop, so the host's zone is back before the next row sets its
        // own.
        TimeZone zone(c.zone);
        EXPECT_EQ(trs_emt_local_time(c.utc) - c.utc, c.offset);
    }
}

TEST_F(TrapTest, ClockReturnsSecondsInBCAndDEAndLeavesAAndF)
{
    TimeZone zone("EAST-2");
    struct Case {
        Uchar function;
        long offset;
        bool reported;
    };
    // Function 0 gives UTC and function 1 local time, 7200 seconds ahead in this zone. Other codes
    // are reported on standard output but still return UTC.
    const Case cases[] = {{0, 0, false}, {1, 7200, false}, {2, 0, true}, {0xFF, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        Regs out;
        // The clock may move on during the call, so the answer is checked against a reading from
        // before and one from after, not for equality.
        const time_t before = time(nullptr);
        const std::string said = output_of([&] { out = call(trap_calls_time, {c.function, 0xD5, 0, 0, 0x4444}); });
        const time_t after = time(nullptr);
        // BC holds the upper 16 bits of the seconds and DE the lower 16.
        const uint32_t seconds = static_cast<uint32_t>(out.bc) << 16 | out.de;
        EXPECT_GE(seconds, static_cast<uint32_t>(before + c.offset));
        EXPECT_LE(seconds, static_cast<uint32_t>(after + c.offset));
        EXPECT_EQ(out.a, c.function);
        EXPECT_EQ(out.f, 0xD5);
        EXPECT_EQ(out.hl, 0x4444);
        EXPECT_EQ(said.find("unsupported function code to emt_time") != std::string::npos, c.reported) << said;
    }
}

// ---- error texts

TEST_F(TrapTest, ErrorTextWithCarriageReturnAndNulOrCutToTheBuffer)
{
    // The expected text comes from the host's own strerror, so the sizes below are relative to its
    // length and do not depend on its wording.
    const std::string text = strerror(ENOENT);
    const int length = static_cast<int>(text.size());
    struct Case {
        int size;
        Uchar a;
        Ushort bc;
        std::string stored;
    };
    // The whole text needs room for a carriage return and a NUL. With 25 characters, a buffer of
    // 27 succeeds and BC is 26, the NUL not counted. A buffer of 26 gets 24 characters, the
    // carriage return and the NUL; A is then 34 and BC is the buffer size. A buffer of 1 has room
    // for the NUL alone.
    const Case cases[] = {
        {length + 10, 0, static_cast<Ushort>(length + 1), text + "\r"},
        {length + 2, 0, static_cast<Ushort>(length + 1), text + "\r"},
        {length + 1, 34, static_cast<Ushort>(length + 1), text.substr(0, length - 1) + "\r"},
        {3, 34, 3, text.substr(0, 1) + "\r"},
        {2, 34, 2, "\r"},
        {1, 34, 1, ""},
    };
    constexpr int kAt = 0x7000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The 0xEE filling shows afterwards which bytes were written. It covers 80 bytes, which
        // must stay above the largest buffer size in the table.
        put_bytes(kAt, Bytes(80, 0xEE));
        const Regs out = call(trap_calls_strerror, {ENOENT, 0x00, static_cast<Ushort>(c.size), 0, kAt});
        EXPECT_EQ(out.a, c.a);
        EXPECT_EQ(out.z(), c.a == 0);
        EXPECT_EQ(out.bc, c.bc);
        EXPECT_EQ(get_string(kAt), c.stored);
        EXPECT_EQ(mem_read(kAt + static_cast<int>(c.stored.size())), 0);
        EXPECT_EQ(get_bytes(kAt + c.size, 80 - c.size), Bytes(80 - c.size, 0xEE)) << "written past the buffer";
    }
    put_bytes(kAt, Bytes(4, 0xEE));
    const Regs out = call(trap_calls_strerror, {ENOENT, 0x00, 0, 0, kAt});
    EXPECT_EQ(out.a, 34);
    EXPECT_EQ(get_bytes(kAt, 4), Bytes(4, 0xEE)) << "an empty buffer holds nothing";
}

// ---- the disk folder

TEST_F(TrapTest, DiskFolderIsHandedOutWhenItAndItsNulFit)
{
    // Eight characters, so nine bytes with the NUL; the limits in the table follow from that. From
    // 0xFFF7 nine bytes end exactly at 0xFFFF.
    snprintf(trs_disk_dir, sizeof trs_disk_dir, "/x/disks");
    struct Case {
        int hl;
        int bc;
        bool fits;
    };
    const Case cases[] = {
        {0x7000, 8, false},  // the NUL does not fit
        {0x7000, 9, true},
        {0x7000, 200, true},
        {0xFFF7, 9, true},   // ends at 0xFFFF
        {0xFFF8, 9, false},  // one byte more
        {0xFFFF, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hl << " " << c.bc);
        // Near the top of memory fewer than nine bytes are left: from 0xFFF8 the minimum gives 8,
        // and from 0xFFFF it gives 1.
        put_bytes(c.hl, Bytes(std::min(9, 0x10000 - c.hl), 0xEE));
        // Z starts opposite to the expected result and the other flags start all set or all clear,
        // so the checks below see both the change of Z and the rest being kept.
        const Uchar f = c.fits ? 0xBF : 0x40;
        const Regs out = call(trap_calls_getddir, {0, f, static_cast<Ushort>(c.bc), 0, static_cast<Ushort>(c.hl)});
        EXPECT_EQ(out.a, c.fits ? 0 : 14);
        EXPECT_EQ(out.z(), c.fits);
        EXPECT_EQ(out.f & ~kZ, c.fits ? 0xBF & ~kZ : 0);
        EXPECT_EQ(out.bc, c.fits ? 8 : kNone);
        if (c.fits) {
            EXPECT_EQ(get_string(c.hl), "/x/disks");
        } else {
            EXPECT_EQ(mem_read(c.hl), 0xEE);
        }
    }
}

TEST_F(TrapTest, SettingTheDiskFolderExpandsTheHomeFolder)
{
    const char* saved_home = getenv("HOME");
    // Copied at once, since the loop changes HOME and the pointer may then be stale. After that
    // saved_home serves just to tell whether HOME was set.
    const std::string home_before = saved_home ? saved_home : "";
    struct Case {
        const char* given;
        const char* home;
        Uchar a;
        std::string folder;
    };
    const std::string long_home(1020, 'h');
    // A tilde is replaced by HOME and a slash, and the rest follows with its own slash, hence the
    // double one in /home/u//x. This happens for a tilde alone or before a slash; ~x stays as
    // given, and so does ~/x when HOME is unset. The last row would make 1020 + 1 + 5 = 1026
    // characters, too many for the buffer, and the old folder must remain.
    const Case cases[] = {
        {"/abs/disks", "/home/u", 0, "/abs/disks"},
        {"~/x", "/home/u", 0, "/home/u//x"},
        {"~", "/home/u", 0, "/home/u/"},
        {"~x", "/home/u", 0, "~x"},
        {"~/x", nullptr, 0, "~/x"},
        {"rel", "/home/u", 0, "rel"},
        {"~/abcd", long_home.c_str(), ENAMETOOLONG, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        snprintf(trs_disk_dir, sizeof trs_disk_dir, "unchanged");
        if (c.home) {
            setenv("HOME", c.home, 1);
        } else {
            unsetenv("HOME");
        }
        put_string(0x7000, c.given);
        const Regs out = call(trap_calls_setddir, {0x11, 0x00, 0x1111, 0x2222, 0x7000});
        EXPECT_EQ(out.a, c.a);
        EXPECT_EQ(out.z(), c.a == 0);
        EXPECT_EQ(trs_disk_dir, c.folder);
    }
    if (saved_home) {
        setenv("HOME", home_before.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

TEST_F(TrapTest, GuestStringsMustEndInsideTheAddressSpaceAndFitANameBuffer)
{
    snprintf(trs_disk_dir, sizeof trs_disk_dir, "unchanged");
    // Fills 0xFFF0 to 0xFFFF with no NUL, so the string would run off the end of memory; the trap
    // must answer 14 and not wrap round to address 0.
    put_bytes(0xFFF0, Bytes(16, 'a'));
    Regs out = call(trap_calls_setddir, {0, 0xFF, 0, 0, 0xFFF0});
    EXPECT_EQ(out.a, 14);
    EXPECT_FALSE(out.z());
    // 1024 characters leave no room for the NUL in a name buffer, while the 1023 tried next are
    // the longest name accepted.
    put_string(0x7000, std::string(1024, 'd'));
    out = call(trap_calls_setddir, {0, 0xFF, 0, 0, 0x7000});
    EXPECT_EQ(out.a, ENAMETOOLONG);
    put_string(0x7000, std::string(1023, 'd'));
    out = call(trap_calls_setddir, {0, 0xFF, 0, 0, 0x7000});
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(strlen(trs_disk_dir), 1023u);
}

// ---- the host folder

TEST_F(TrapTest, ChangingFolderAndAskingForIt)
{
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    put_string(0x7000, "sub");
    Regs out = call(trap_calls_chdir, {0, 0xBF, 0, 0, 0x7000});
    EXPECT_EQ(out.a, 0);
    // F went in as 0xBF, every flag but Z, so 0xFF means that Z was added and nothing else was
    // lost.
    EXPECT_EQ(out.f, 0xFF);
    EXPECT_EQ(current_dir(), path("sub"));

    const int length = static_cast<int>(path("sub").size());
    struct Case {
        int hl;
        int bc;
        Uchar a;
    };
    // The size in BC must include the NUL, though the length returned in BC does not. The last two
    // rows move the buffer by one byte: the first ends at 0xFFFF and fits, the second would pass
    // the end of memory and gives 14.
    const Case cases[] = {
        {0x7000, length + 1, 0},
        {0x7000, length, ERANGE},
        {0x7000, 0, EINVAL},
        {0x10000 - (length + 1), length + 1, 0},
        {0x10000 - length, length + 1, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hl << " " << c.bc);
        out = call(trap_calls_getcwd, {0, 0x40, static_cast<Ushort>(c.bc), 0, static_cast<Ushort>(c.hl)});
        EXPECT_EQ(out.a, c.a);
        EXPECT_EQ(out.z(), c.a == 0);
        EXPECT_EQ(out.bc, c.a == 0 ? length : kNone);
        if (c.a == 0) {
            EXPECT_EQ(get_string(c.hl), path("sub"));
        }
    }

    put_string(0x7000, "no-such-folder");
    out = call(trap_calls_chdir, {0, 0x40, 0, 0, 0x7000});
    EXPECT_EQ(out.a, ENOENT);
    EXPECT_FALSE(out.z());
    EXPECT_EQ(current_dir(), path("sub"));
}

// ---- the command line

TEST_F(TrapTest, CommandRunsInTheHostFolderAndReturnsItsStatus)
{
    // The command fails on purpose with status 3. A is still 0 with Z set, because A tells whether
    // the trap could run the command, not how the command ended.
    put_string(0x7000, "echo ran > ran.txt; exit 3");
    const Regs out = call(trap_calls_system, {0x99, 0x00, 0, 0x1111, 0x7000});
    EXPECT_EQ(out.a, 0);
    EXPECT_TRUE(out.z());
    // BC holds the wait status as the host's system call returns it, so the exit code has to be
    // taken out with the wait macros.
    ASSERT_TRUE(WIFEXITED(out.bc));
    EXPECT_EQ(WEXITSTATUS(out.bc), 3);
    EXPECT_EQ(read_file(path("ran.txt")), "ran\n");
    EXPECT_EQ(out.de, 0x1111);
}

// ---- safe mode

// One row per kind of trap that safe mode refuses: the registers, what the
// host would show had it run, and the registers it must leave alone.
struct SafeCase {
    const char* what;
    // Guest address of the trap caller to run.
    int entry;
    Ushort bc;
    Ushort de;
    Ushort hl;
    std::string string;  // stored at HL when not empty
};

TEST_F(TrapTest, SafeModeRefusesEveryTrapThatCouldChangeTheHost)
{
    const std::string before = "the user's data";
    file("data.txt", before);
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    // Opened before safe mode goes on, since opening for writing is itself refused there. The
    // write and truncate rows need a valid descriptor, so that the refusal cannot be put down to a
    // bad one.
    const int fd = guest_open("data.txt", G_RDWR);
    const Ushort guest_fd = static_cast<Ushort>(fd);
    put_bytes(0x7800, offset_bytes(3));
    put_bytes(0x7900, text_bytes("overwritten"));
    snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", dir.path.c_str());
    const std::string disk_dir_before = trs_disk_dir;
    trs_emtsafe = 1;
    // In the row that writes past the address space the expected error is still 13, so the safe
    // mode check has to come before the check of the buffer. The open rows show that creating,
    // exclusive, truncating and appending flags are each refused even without a write mode beside
    // them.
    const SafeCase cases[] = {
        {"command line", trap_calls_system, 0x1111, 0x2222, 0x7000, "echo ran > ran.txt"},
        {"set the disk folder", trap_calls_setddir, 0x1111, 0x2222, 0x7000, "/elsewhere"},
        {"change the host folder", trap_calls_chdir, 0x1111, 0x2222, 0x7000, "sub"},
        {"write", trap_calls_write, 11, guest_fd, 0x7900, ""},
        {"write past the address space", trap_calls_write, 0xFFFF, guest_fd, 0xFFFF, ""},
        {"truncate", trap_calls_ftruncate, 0x1111, guest_fd, 0x7800, ""},
        {"open to write", trap_calls_open, G_WRONLY, 0x2222, 0x7000, "data.txt"},
        {"open to read and write", trap_calls_open, G_RDWR, 0x2222, 0x7000, "data.txt"},
        {"open to create", trap_calls_open, G_CREAT, 0x2222, 0x7000, "new.txt"},
        {"open exclusive", trap_calls_open, G_EXCL, 0x2222, 0x7000, "data.txt"},
        {"open and truncate", trap_calls_open, G_TRUNC, 0x2222, 0x7000, "data.txt"},
        {"open to append", trap_calls_open, G_APPEND, 0x2222, 0x7000, "data.txt"},
        {"open a disk to write", trap_calls_opendisk, G_RDWR, 0x2222, 0x7000, "data.txt"},
        {"open a disk to create", trap_calls_opendisk, G_WRONLY | G_CREAT, 0x2222, 0x7000, "new.dsk"},
    };
    for (const SafeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored anew for each row, because the rows share the address 0x7000.
        if (!c.string.empty()) put_string(c.hl, c.string);
        Regs out;
        const std::string said =
            output_of([&] { out = call(c.entry, {0x5A, 0xD5, c.bc, c.de, c.hl}); });
        EXPECT_NE(said.find("potentially dangerous emulator trap blocked"), std::string::npos) << said;
        EXPECT_EQ(out.a, 13);
        EXPECT_EQ(out.f, 0xD5 & ~kZ);
        EXPECT_EQ(out.bc, c.bc);
        EXPECT_EQ(out.de, c.de);
        EXPECT_EQ(out.hl, c.hl);
    }
    // The registers show just what the guest was told. These checks look at the host itself: no
    // file created, the data intact, and both folders as they were.
    EXPECT_FALSE(exists(path("ran.txt")));
    EXPECT_FALSE(exists(path("new.txt")));
    EXPECT_FALSE(exists(path("new.dsk")));
    EXPECT_EQ(read_file(path("data.txt")), before);
    EXPECT_EQ(current_dir(), dir.path);
    EXPECT_EQ(trs_disk_dir, disk_dir_before);
}

TEST_F(TrapTest, SafeModeStillReads)
{
    file("data.txt", "readable");
    ASSERT_EQ(mkdir(path("disks").c_str(), 0755), 0);
    file("disks/old.dsk", "disk bytes");
    snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", path("disks").c_str());
    trs_emtsafe = 1;
    // G_ACCESS3 is let through in safe mode like G_RDONLY, and the file then reads the same way.
    for (Ushort flags : {G_RDONLY, G_ACCESS3}) {
        SCOPED_TRACE(flags);
        const int fd = guest_open("data.txt", flags);
        ASSERT_GE(fd, 0);
        Regs out = call(trap_calls_read, {0, 0, 64, static_cast<Ushort>(fd), 0x7000});
        EXPECT_EQ(out.a, 0);
        EXPECT_EQ(out.bc, 8);
        EXPECT_EQ(get_bytes(0x7000, 8), text_bytes("readable"));
        put_bytes(0x7800, offset_bytes(4));
        out = call(trap_calls_lseek, {0, 0, 0, static_cast<Ushort>(fd), 0x7800});
        EXPECT_EQ(out.a, 0);
        EXPECT_EQ(call(trap_calls_close, {0, 0, 0, static_cast<Ushort>(fd), 0}).a, 0);
    }
    // The name is looked up in the disk folder, not in the current one: old.dsk exists just under
    // disks.
    const int disk = guest_opendisk("old.dsk", G_RDONLY);
    ASSERT_GE(disk, 0);
    Regs out = call(trap_calls_read, {0, 0, 64, static_cast<Ushort>(disk), 0x7000});
    EXPECT_EQ(out.bc, 10);
    put_string(0x7100, ".");
    out = call(trap_calls_opendir, {0, 0, 0, 0, 0x7100});
    EXPECT_EQ(out.a, 0);
    // The handle that opendir returned in DE is passed on in DE; it is read before out is
    // overwritten with the result.
    out = call(trap_calls_readdir, {0, 0, 64, out.de, 0x7200});
    EXPECT_EQ(out.a, 0);
    out = call(trap_calls_getcwd, {0, 0, 512, 0, 0x7400});
    EXPECT_EQ(get_string(0x7400), dir.path);
    EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, kNone, 0}).a, 0);
}

}  // namespace
