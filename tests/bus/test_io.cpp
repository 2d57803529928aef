// Port decoding: the memory control port, the mode ports, the clock chip
// and the ports that nothing answers.
#include <gtest/gtest.h>

#include <ctime>

#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"

namespace {

// The undo call takes the effect back without going through the port, so ctrlimage still holds the
// value when it is written a second time.
struct ControlCase {
    const char* field;
    int value;
    bool (*applied)();
    void (*undo)();
};

// 0x20 is bank command 2, which moves the upper half by 0x8000, and 0x03 is map 3, which joins the
// Model 4 base 0x40 to give 0x43.
const ControlCase kControlCases[] = {
    {"video page", 0x80, [] { return video_offset == -0x3800; }, [] { mem_video_page(0); }},
    {"bank", 0x20, [] { return bank_offset[1] == 0x8000; }, [] { mem_bank(0); }},
    {"map", 0x03, [] { return memory_map == 0x43; }, [] { mem_map(0); }},
};

TEST(IoMemoryControl, OnlyChangedFieldsAct)
{
    for (const ControlCase& c : kControlCases) {
        SCOPED_TRACE(c.field);
        reset_machine(MODEL_4);
        z80_out(0x84, c.value);
        EXPECT_TRUE(c.applied());
        EXPECT_EQ(ctrlimage, c.value);
        c.undo();
        // The image already equals this value while its effect is undone, so a handler that
        // compares fields finds nothing to do.
        z80_out(0x84, c.value);
        EXPECT_FALSE(c.applied()) << "rewriting the same value must not act again";
        // Zero clears the image, which makes the next write of the value a change again.
        z80_out(0x87, 0);
        EXPECT_FALSE(c.applied());
        z80_out(0x86, c.value);
        EXPECT_TRUE(c.applied()) << "ports 0x84-0x87 are one register";
    }
}

TEST(IoMemoryControl, FieldsActInOrderFromOneWrite)
{
    reset_machine(MODEL_4);
    // The value 0xB2 carries page 1, bank command 3 and map 2, and all three have to take effect
    // from the single write.
    z80_out(0x84, 0x80 | 0x30 | 0x02);
    EXPECT_EQ(video_offset, -0x3800);
    EXPECT_EQ(bank_offset[1], 0x10000);
    EXPECT_EQ(memory_map, 0x42);
    z80_out(0x84, 0);
    EXPECT_EQ(video_offset, -0x3C00);
    EXPECT_EQ(bank_offset[1], 0);
    EXPECT_EQ(memory_map, 0x40);
}

TEST(IoMemoryControl, IgnoredOnModelIII)
{
    reset_machine(MODEL_III);
    // A non-zero image would show both a stored and a cleared value; 0x83 would ask for page 1 and
    // map 3.
    ctrlimage = 0x11;
    z80_out(0x84, 0x83);
    EXPECT_EQ(ctrlimage, 0x11);
    EXPECT_EQ(memory_map, 0x30);
    EXPECT_EQ(video_offset, -0x3C00);
}

TEST(IoBootRom, PortReadsBackOnlyOnThe4P)
{
    reset_machine(MODEL_4);
    z80_out(0x9C, 1);
    EXPECT_EQ(z80_in(0x9C), 0xFF);
    EXPECT_EQ(romin, 0);
    reset_machine(MODEL_4P);
    z80_out(0x9F, 0);
    EXPECT_EQ(z80_in(0x9D), 0);
    EXPECT_EQ(romin, 0);
    // Writing 3 reads back as 1, so the port reports whether the boot ROM is in, not the byte
    // written.
    z80_out(0x9E, 3);
    EXPECT_EQ(z80_in(0x9C), 1);
    EXPECT_EQ(romin, 1);
}

// Clock and timer rate double together, so a tick stays at 67584 cycles: 4055040 / 60 and 2027520
// / 30.
TEST(IoModeport, Model4SpeedFollowsBit6)
{
    reset_machine(MODEL_4);
    z80_out(0xEC, 0x40);
    EXPECT_EQ(modeimage, 0x40);
    EXPECT_FLOAT_EQ(z80_state.clockMHz, 4.05504f);
    EXPECT_EQ(timer_hz, 60);
    z80_out(0xEF, 0x00);
    EXPECT_FLOAT_EQ(z80_state.clockMHz, 2.02752f);
    EXPECT_EQ(timer_hz, 30);
}

TEST(IoModeport, ReadBackThroughPortFF)
{
    reset_machine(MODEL_III);
    z80_out(0xEC, 0xFF);
    EXPECT_EQ(z80_in(0xFF) & 0x7E, 0x7E);
    z80_out(0xEC, 0x08);
    EXPECT_EQ(z80_in(0xFF) & 0x7E, 0x08);
}

TEST(IoModeport, ReadAcknowledgesTheClockInterrupt)
{
    reset_machine(MODEL_III);
    trs_interrupt_mask_write(0x04);
    trs_timer_interrupt(1);
    EXPECT_EQ(z80_state.irq, 1);
    EXPECT_EQ(z80_in(0xE0) & 0x04, 0) << "the latch reads active low";
    EXPECT_EQ(z80_in(0xEE), 0xFF);
    EXPECT_EQ(z80_state.irq, 0);
    EXPECT_EQ(z80_in(0xE0) & 0x04, 0x04);
}

TEST(IoModel1, ExpandedModeReadsBackInBit6)
{
    reset_machine(MODEL_I);
    z80_out(0xFF, 0x08);
    EXPECT_EQ(modesel, 1);
    // The switch is written as bit 3 but read as bit 6, so 0x08 comes back as 0x40.
    EXPECT_EQ(z80_in(0xFF) & 0x40, 0x40);
    z80_out(0xFF, 0x00);
    EXPECT_EQ(z80_in(0xFF) & 0x40, 0x00);
}

TEST(IoModel1, SpeedUpKitDoublesTheClock)
{
    reset_machine(MODEL_I);
    z80_out(0xFE, 1);
    EXPECT_FLOAT_EQ(z80_state.clockMHz, 3.54816f);
    // 3548160 cycles a second over 88704 a tick is 40 ticks a second; 44352 keeps that rate at
    // half the clock.
    EXPECT_EQ(cycles_per_timer, 88704u);
    z80_out(0xFE, 0);
    EXPECT_EQ(cycles_per_timer, 44352u);
}

TEST(IoMasks, MaskPortsReachTheLatches)
{
    reset_machine(MODEL_4);
    z80_out(0xE4, 0x00);
    // The request arrives while the mask is closed, so the latch shows it with bit 7 low but nmi
    // stays 0. It is kept, and opening the mask through 0xE6 raises nmi without a new request.
    trs_disk_intrq_interrupt(1);
    EXPECT_EQ(z80_state.nmi, 0);
    EXPECT_EQ(z80_in(0xE4) & 0x80, 0);
    EXPECT_EQ(z80_in(0xE5), 0xFF);
    z80_out(0xE6, 0x80);
    EXPECT_EQ(z80_state.nmi, 1);
    z80_out(0xE1, 0xFF);
    trs_timer_interrupt(1);
    EXPECT_EQ(z80_state.irq, 0) << "only 0xE0 writes the interrupt mask";
}

TEST(IoUnassigned, NothingAnswers)
{
    const int models[] = {MODEL_I, MODEL_III, MODEL_4, MODEL_4P};
    // The clock answers 13 ports from 0x70 and from 0xB0, so 0x7D and 0xBD are the first addresses
    // past its last digit.
    const int ports[] = {0x7D, 0x7F, 0xBD, 0xC2, 0xC5, 0xC7, 0x06, 0x50};
    for (int model : models) {
        reset_machine(model);
        for (int port : ports) {
            EXPECT_EQ(z80_in(port), 0xFF) << "model " << model << " port " << port;
        }
    }
}

int expected_digit(const struct tm& t, int which)
{
    // The index is the port's offset from the clock's base. The tens of hours carry 0x08, so 23 h
    // gives 2 | 8 = 10. The tens of days carry 0x04 in a leap year, so the 29th gives 2 | 4 = 6.
    // tm_year counts from 1900, itself a multiple of four, so 124 % 4 answers for 2024.
    const int digits[] = {
        t.tm_sec % 10,
        t.tm_sec / 10,
        t.tm_min % 10,
        t.tm_min / 10,
        t.tm_hour % 10,
        (t.tm_hour / 10) | 0x08,
        t.tm_wday,
        t.tm_mday % 10,
        (t.tm_mday / 10) | (t.tm_year % 4 == 0 ? 0x04 : 0),
        (t.tm_mon + 1) % 10,
        (t.tm_mon + 1) / 10,
        t.tm_year % 10,
        (t.tm_year / 10) % 10,
    };
    return digits[which];
}

TEST(IoClock, DigitsFollowHostLocalTime)
{
    for (int model : {MODEL_I, MODEL_4}) {
        reset_machine(model);
        for (int base : {0x70, 0xB0}) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                time_t before = time(nullptr);
                int read[13];
                for (int i = 0; i < 13; ++i) {
                    read[i] = z80_in(base + i);
                }
                // If the second changed during the 13 reads, the digits may belong to two
                // different times, so the set is read again.
                if (time(nullptr) != before) {
                    continue;
                }
                struct tm t = *localtime(&before);
                for (int i = 0; i < 13; ++i) {
                    EXPECT_EQ(read[i], expected_digit(t, i)) << "model " << model << " port " << base + i;
                }
                break;
            }
        }
    }
}

}  // namespace

namespace {

TEST(IoDisplay, ModePortsSwitchTheDisplayModes)
{
    reset_machine(MODEL_I);
    currentmode = 0;
    z80_out(0xFF, 0x08);
    EXPECT_TRUE(currentmode & EXPANDED);
    z80_out(0xFF, 0x00);
    EXPECT_FALSE(currentmode & EXPANDED);

    reset_machine(MODEL_4);
    currentmode = 0;
    z80_out(0xEC, 0x04);
    EXPECT_TRUE(currentmode & EXPANDED);
    EXPECT_TRUE(currentmode & ALTERNATE) << "bit 3 clear selects the alternate set";
    z80_out(0xEC, 0x08);
    EXPECT_FALSE(currentmode & (EXPANDED | ALTERNATE));
    z80_out(0x84, 0x08);
    EXPECT_TRUE(currentmode & INVERSE);
    // This write replaces the whole register, so it drops the inverse bit 0x08 and selects 80x24
    // text in one step.
    z80_out(0x84, 0x04);
    EXPECT_FALSE(currentmode & INVERSE);
    EXPECT_EQ(text80x24, 1);
    EXPECT_EQ(screen, nullptr) << "no window opens for a mode change before start-up opens one";
}

}  // namespace
