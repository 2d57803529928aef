// The Z-80 run loop and instruction set: interrupt acceptance, HALT, the
// flags of DAA, BIT and the block instructions, T-state counts and the
// prefix rules. Programs run from RAM on a Model 4 in memory map 3.
#include <cerrno>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"

namespace {

// Programs are loaded and started here, clear of the interrupt entry points at 0x0038 and 0x0066,
// which some tests fill or jump to.
constexpr int ORIGIN = 0x0100;
constexpr int STACK = 0xF000;

// Each test starts on a freshly reset Model 4 whose memory map 3 lets programs and handlers be
// written at low addresses. Timer ticks are held off so that they do not disturb T-state counts or
// interrupt lines.
class Z80Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine(MODEL_4, 3);
        hold_off_timer_ticks();
        z80_state.sp.word = STACK;
        z80_state.pc.word = ORIGIN;
    }

    static void load(int address, std::initializer_list<int> bytes)
    {
        for (int b : bytes) {
            mem_write(address++, b);
        }
    }

    static void program(std::initializer_list<int> bytes) { load(ORIGIN, bytes); }

    // Serves the case tables, which keep their code in vectors; a braced list of bytes picks the
    // overload above.
    static void program(const std::vector<int>& bytes)
    {
        int address = ORIGIN;
        for (int b : bytes) {
            mem_write(address++, b);
        }
    }

    // Runs one z80_run(mode) call and returns the T-states it took.
    static tstate_t step(int mode = -1)
    {
        // Mode -1 runs one instruction and accepts no interrupt, 0 runs one and may then accept an
        // interrupt within the same call, and 1 runs on until the debug stop.
        tstate_t before = z80_state.t_count;
        z80_run(mode);
        return z80_state.t_count - before;
    }

    // After an interrupt this is the return address, as the stack pointer is left at the word
    // pushed last.
    static int stacked_word() { return mem_read_word(z80_state.sp.word); }

    // Sets the flip-flops directly instead of running EI, so no hold-off applies and the very next
    // step(0) can accept the interrupt.
    static void enable_irq(int mode)
    {
        z80_state.iff1 = 1;
        z80_state.iff2 = 1;
        z80_state.interrupt_mode = static_cast<Uchar>(mode);
        z80_state.irq = 1;
    }
};

Uchar flags()
{
    return z80_state.af.byte.low;
}

// The reset leaves nmi_seen alone. It marks an NMI already taken, so a line that stays high
// through the reset does not count as a new edge.
TEST_F(Z80Test, ResetStartsAtZeroWithInterruptsDisabledInModeZero)
{
    z80_state.iff1 = 1;
    z80_state.iff2 = 1;
    z80_state.interrupt_mode = 2;
    z80_state.i = 0x12;
    z80_state.sched = 1234;
    z80_state.nmi_seen = 1;
    z80_reset();
    EXPECT_EQ(z80_state.pc.word, 0x0000);
    EXPECT_EQ(z80_state.iff1, 0);
    EXPECT_EQ(z80_state.iff2, 0);
    EXPECT_EQ(z80_state.interrupt_mode, 0);
    EXPECT_EQ(z80_state.i, 0);
    EXPECT_EQ(z80_state.sched, 0u);
    EXPECT_EQ(z80_state.nmi_seen, 1);
}

// The first step runs EI and accepts nothing. The second runs the NOP and then takes the
// interrupt, so the address pushed is ORIGIN + 2. This gap lets a handler end with EI and RET
// without being interrupted in between.
TEST_F(Z80Test, InterruptIsHeldOffForOneInstructionAfterEi)
{
    program({0xFB, 0x00, 0x00});
    z80_state.interrupt_mode = 1;
    z80_state.irq = 1;
    step(0);
    EXPECT_EQ(z80_state.pc.word, ORIGIN + 1);
    EXPECT_EQ(z80_state.iff1, 1);
    step(0);
    EXPECT_EQ(z80_state.pc.word, 0x0038);
    EXPECT_EQ(stacked_word(), ORIGIN + 2);
    EXPECT_EQ(z80_state.iff1, 0);
    EXPECT_EQ(z80_state.iff2, 1);
}

// Both lines are up, yet mode -1 goes straight on to the next instruction. The request is not
// lost: the following step(0) runs the second NOP and then takes the NMI.
TEST_F(Z80Test, SingleStepWithoutInterruptsNeverAcceptsOne)
{
    program({0x00, 0x00});
    enable_irq(1);
    z80_state.nmi = 1;
    step(-1);
    EXPECT_EQ(z80_state.pc.word, ORIGIN + 1);
    EXPECT_EQ(z80_state.sp.word, STACK);
    step(0);
    EXPECT_EQ(z80_state.pc.word, 0x0066);
}

TEST_F(Z80Test, NmiIsTakenOncePerRisingEdge)
{
    program({0x00, 0x00});
    // NOPs at the entry point make the handler predictable: the second step moves from 0x0066 to
    // 0x0067, and the third runs to 0x0068 before the new edge is taken, which is the address
    // pushed.
    load(0x0066, {0x00, 0x00, 0x00});
    z80_state.iff1 = 1;
    z80_state.iff2 = 1;
    z80_state.nmi = 1;
    step(0);
    EXPECT_EQ(z80_state.pc.word, 0x0066);
    EXPECT_EQ(stacked_word(), ORIGIN + 1);
    EXPECT_EQ(z80_state.nmi_seen, 1);
    EXPECT_EQ(z80_state.iff1, 0);
    EXPECT_EQ(z80_state.iff2, 1);

    step(0);
    EXPECT_EQ(z80_state.pc.word, 0x0067) << "a line that stays high is not taken again";

    // The processor remembers the edge in nmi_seen, so whoever lowers the line must clear both
    // fields. Clearing nmi alone would leave the next rise unnoticed.
    z80_state.nmi = 0;
    z80_state.nmi_seen = 0;
    z80_state.nmi = 1;
    step(0);
    EXPECT_EQ(z80_state.pc.word, 0x0066);
    EXPECT_EQ(stacked_word(), 0x0068);
}

// With both requests pending after the NOP, the processor must go to 0x0066 and not to the
// maskable entry at 0x0038.
TEST_F(Z80Test, NmiComesBeforeMaskableInterrupt)
{
    program({0x00});
    enable_irq(1);
    z80_state.nmi = 1;
    step(0);
    EXPECT_EQ(z80_state.pc.word, 0x0066);
}

// The line is up but iff1 is clear, so nothing ends the wait. The program counter stays on the
// HALT, which runs again at each step and so keeps time moving.
TEST_F(Z80Test, HaltWithoutInterruptsRepeatsAtFourTStates)
{
    program({0x76, 0x00});
    z80_state.irq = 1;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(step(0), 4u);
        EXPECT_EQ(z80_state.pc.word, ORIGIN);
    }
}

struct HaltInterruptCase {
    const char* name;
    bool nmi;
    int vector;
};

class HaltInterruptTest : public Z80Test, public ::testing::WithParamInterface<HaltInterruptCase> {};

// While waiting, the program counter rests on the HALT itself. Accepting an interrupt has to push
// the address after it, or the handler's return would halt again.
TEST_P(HaltInterruptTest, InterruptReturnsPastTheHalt)
{
    program({0x76, 0x00});
    step(0);
    ASSERT_EQ(z80_state.pc.word, ORIGIN);
    if (GetParam().nmi) {
        z80_state.nmi = 1;
    } else {
        enable_irq(1);
    }
    step(0);
    EXPECT_EQ(z80_state.pc.word, GetParam().vector);
    EXPECT_EQ(stacked_word(), ORIGIN + 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, HaltInterruptTest,
                         ::testing::Values(HaltInterruptCase{"maskable", false, 0x0038},
                                           HaltInterruptCase{"nmi", true, 0x0066}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Z80Test, ModelOneHaltPressesTheResetButton)
{
    reset_machine(MODEL_I);
    hold_off_timer_ticks();
    z80_state.sp.word = 0x8000;
    z80_state.pc.word = 0x5000;
    load(0x5000, {0x76, 0x00});
    step(0);
    EXPECT_EQ(z80_state.pc.word, 0x0066);
    EXPECT_EQ(stacked_word(), 0x5001) << "returns to the instruction after the HALT";
    EXPECT_EQ(z80_state.nmi_seen, 0) << "the button is released as the NMI is taken";
    EXPECT_EQ(z80_state.nmi, 0);
}

struct UnsupportedModeCase {
    int mode;
    const char* message;
};

class UnsupportedModeTest : public Z80Test, public ::testing::WithParamInterface<UnsupportedModeCase> {};

// The return address is pushed and iff1 cleared as for a normal interrupt, but there is no jump,
// so the program simply carries on at ORIGIN + 1 with two more bytes on the stack.
TEST_P(UnsupportedModeTest, ReportsAndContinuesWithInterruptsDisabled)
{
    program({0x00, 0x00});
    enable_irq(GetParam().mode);
    ::testing::internal::CaptureStdout();
    step(0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(GetParam().message), std::string::npos) << out;
    EXPECT_EQ(z80_state.pc.word, ORIGIN + 1);
    EXPECT_EQ(z80_state.sp.word, STACK - 2);
    EXPECT_EQ(stacked_word(), ORIGIN + 1);
    EXPECT_EQ(z80_state.iff1, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, UnsupportedModeTest,
                         ::testing::Values(UnsupportedModeCase{0, "interrupt in im0 not supported"},
                                           UnsupportedModeCase{2, "interrupt in im2 not supported"}));

TEST_F(Z80Test, InterruptModeInstructionsSelectTheMode)
{
    const int opcodes[][2] = {{0x46, 0}, {0x56, 1}, {0x5E, 2}, {0x66, 0}, {0x76, 1}, {0x7E, 2}};
    for (const auto& c : opcodes) {
        // No opcode in the table selects 3, so an instruction that changed nothing would show,
        // even where mode 0 is expected.
        z80_state.interrupt_mode = 3;
        z80_state.pc.word = ORIGIN;
        program({0xED, c[0]});
        EXPECT_EQ(step(), 8u);
        EXPECT_EQ(z80_state.interrupt_mode, c[1]) << std::hex << c[0];
    }
}

struct DaaCase {
    int a;
    int op;  // 0xC6 ADD A,n or 0xD6 SUB n
    int n;
    int result;
    int flags;
};

class DaaTest : public Z80Test, public ::testing::WithParamInterface<DaaCase> {};

// The three steps are LD A,n, then the addition or subtraction, then DAA. Both operations go
// before it because DAA works from the flags they leave. The whole flag byte is compared.
TEST_P(DaaTest, AdjustsAfterArithmetic)
{
    const DaaCase& c = GetParam();
    program({0x3E, c.a, c.op, c.n, 0x27});
    step();
    step();
    EXPECT_EQ(step(), 4u);
    EXPECT_EQ(z80_state.af.byte.high, c.result);
    EXPECT_EQ(flags(), c.flags);
}

// For 10 - 20 the subtraction leaves 0xF0 with carry. DAA takes off 0x60 and gives 0x90, keeping
// the carry as the borrow. The flags 0x87 are sign, even parity, subtract and carry.
INSTANTIATE_TEST_SUITE_P(Cases, DaaTest,
                         ::testing::Values(DaaCase{0x15, 0xC6, 0x27, 0x42, 0x14},  // 15+27: H from the low digit
                                           DaaCase{0x99, 0xC6, 0x01, 0x00, 0x55},  // 99+1 wraps to 00, C
                                           DaaCase{0x50, 0xC6, 0x60, 0x10, 0x01},  // 50+60 = 110
                                           DaaCase{0x42, 0xD6, 0x15, 0x27, 0x26},  // 42-15 borrows a digit
                                           DaaCase{0x10, 0xD6, 0x20, 0x90, 0x87},  // 10-20 = -90
                                           DaaCase{0x05, 0xD6, 0x05, 0x00, 0x46}));

struct BitCase {
    const char* name;
    std::vector<int> code;
    int value;
    int flags_in;
    int flags_out;
    tstate_t tstates;
};

class BitTest : public Z80Test, public ::testing::WithParamInterface<BitCase> {};

TEST_P(BitTest, SetsFlagsFromTheTestedBit)
{
    const BitCase& c = GetParam();
    program(c.code);
    // The value goes both to the byte at HL and to register B, so one test body serves the memory
    // and the register forms.
    z80_state.hl.word = 0x8000;
    mem_write(0x8000, c.value);
    z80_state.bc.byte.high = static_cast<Uchar>(c.value);
    z80_state.af.byte.low = static_cast<Uchar>(c.flags_in);
    EXPECT_EQ(step(), c.tstates);
    EXPECT_EQ(flags(), c.flags_out);
}

// Carry passes through and a clear bit sets zero and parity together: bit 7 of 0x7F with carry set
// gives 0x55, which is zero, half carry, parity and carry. For register value 0x28, bit 0 gives
// 0x54 plus the copied 0x28, so 0x7C.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitTest,
    ::testing::Values(
        // Memory forms: bits 5 and 3 are 0 whatever the byte holds.
        BitCase{"bit7_hl_set", {0xCB, 0x7E}, 0xFF, 0x00, 0x90, 12},
        BitCase{"bit7_hl_clear", {0xCB, 0x7E}, 0x7F, 0x01, 0x55, 12},
        BitCase{"bit0_hl_set", {0xCB, 0x46}, 0x29, 0x00, 0x10, 12},
        // Register forms take bits 5 and 3 from the register.
        BitCase{"bit0_b_clear", {0xCB, 0x40}, 0x28, 0x00, 0x7C, 8},
        BitCase{"bit3_b_set", {0xCB, 0x58}, 0x08, 0x01, 0x19, 8},
        BitCase{"bit7_b_set", {0xCB, 0x78}, 0xA0, 0x00, 0xB0, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Z80Test, IndexedBitTakesTwentyTStates)
{
    program({0xDD, 0xCB, 0x02, 0x7E});
    z80_state.ix.word = 0x8000;
    mem_write(0x8002, 0x80);
    EXPECT_EQ(step(), 20u);
    // Bits 5 and 3 are left out of the comparison, as are parity, subtract and carry.
    EXPECT_EQ(flags() & (SIGN_MASK | ZERO_MASK | HALF_CARRY_MASK), SIGN_MASK | HALF_CARRY_MASK);
}

// The first instruction rotates 0x81 to 0x03 in memory and sets carry, leaving B alone. The second
// has register code 0 in its last byte, so its result, 0x06, goes to memory and to B.
TEST_F(Z80Test, IndexedRotateWritesMemoryAndOptionallyARegister)
{
    program({0xDD, 0xCB, 0x05, 0x06, 0xDD, 0xCB, 0x05, 0x00});
    z80_state.ix.word = 0x8000;
    z80_state.bc.byte.high = 0x11;
    mem_write(0x8005, 0x81);
    EXPECT_EQ(step(), 23u);
    EXPECT_EQ(mem_read(0x8005), 0x03);
    EXPECT_EQ(z80_state.bc.byte.high, 0x11);
    EXPECT_EQ(flags() & CARRY_MASK, CARRY_MASK);
    EXPECT_EQ(step(), 23u);
    EXPECT_EQ(mem_read(0x8005), 0x06);
    EXPECT_EQ(z80_state.bc.byte.high, 0x06);
}

// The low three bits of the last byte, 4, name H. In other instructions the 0xDD prefix turns H
// into the high half of IX, but here 0x81 rotated to 0x03 must land in HL, giving 0x0322.
TEST_F(Z80Test, IndexedRegisterCopyGoesToTheRealHNotTheIndexHalf)
{
    program({0xDD, 0xCB, 0x05, 0x04});  // RLC (IX+5) copied into H
    z80_state.ix.word = 0x8000;
    z80_state.hl.word = 0x1122;
    mem_write(0x8005, 0x81);
    step();
    EXPECT_EQ(z80_state.hl.word, 0x0322);
    EXPECT_EQ(z80_state.ix.word, 0x8000);
}

// A prefix that the next opcode has no use for is a step of its own, so prefix and NOP take two
// steps of 4 T-states instead of one.
TEST_F(Z80Test, PrefixWithoutIndexedFormIsAFourTStateNoOperation)
{
    const int prefixes[] = {0xDD, 0xFD};
    for (int prefix : prefixes) {
        z80_state.pc.word = ORIGIN;
        program({prefix, 0x00, 0x00});
        EXPECT_EQ(step(), 4u);
        EXPECT_EQ(z80_state.pc.word, ORIGIN + 1);
        EXPECT_EQ(step(), 4u);
        EXPECT_EQ(z80_state.pc.word, ORIGIN + 2);
    }
}

// The address pushed is that of the 0x04, so after the return it runs without its prefix. That is
// harmless because the prefix had no effect on it.
TEST_F(Z80Test, InterruptMayComeBetweenLonePrefixAndItsByte)
{
    program({0xDD, 0x04});
    enable_irq(1);
    step(0);
    EXPECT_EQ(z80_state.pc.word, 0x0038);
    EXPECT_EQ(stacked_word(), ORIGIN + 1);
}

// The prefix is a separate step before EI. The hold-off must still cover the NOP after EI, so the
// interrupt comes on the third step.
TEST_F(Z80Test, EiAfterLonePrefixStillHoldsOffOneInstruction)
{
    program({0xFD, 0xFB, 0x00});
    z80_state.interrupt_mode = 1;
    z80_state.irq = 1;
    step(0);  // the lone prefix
    step(0);  // EI itself holds off
    EXPECT_EQ(z80_state.pc.word, ORIGIN + 2);
    step(0);
    EXPECT_EQ(z80_state.pc.word, 0x0038);
}

struct TimingCase {
    const char* name;
    std::vector<int> code;
    tstate_t tstates;
    int pc_after;
};

class TimingTest : public Z80Test, public ::testing::WithParamInterface<TimingCase> {};

// The numbers pin what the emulator itself counts and need not agree with a processor data sheet.
// Guest timing depends on them.
TEST_P(TimingTest, CountsTheEmulatorsFigure)
{
    program(GetParam().code);
    z80_state.ix.word = 0x8000;
    z80_state.hl.word = 0x8000;
    // B is 1, so DJNZ counts down to 0 and falls through, and C is 0x50, the port used by the IN
    // and OUT cases.
    z80_state.bc.word = 0x0150;
    EXPECT_EQ(step(), GetParam().tstates);
    EXPECT_EQ(z80_state.pc.word, GetParam().pc_after);
}

// The conditional cases rely on zero and carry being clear after the fixture's reset. A relative
// jump counts from the next instruction: 0x20 0x10 leads to ORIGIN + 2 + 0x10, or ORIGIN + 0x12.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimingTest,
    ::testing::Values(TimingCase{"in_a_n", {0xDB, 0x50}, 10, ORIGIN + 2},
                      TimingCase{"in_r_c", {0xED, 0x78}, 11, ORIGIN + 2},
                      TimingCase{"in_flags_c", {0xED, 0x70}, 11, ORIGIN + 2},
                      TimingCase{"out_c_r", {0xED, 0x79}, 12, ORIGIN + 2},
                      TimingCase{"ld_r_a", {0xED, 0x4F}, 9, ORIGIN + 2},
                      TimingCase{"jp_z_not_taken", {0xCA, 0x00, 0x90}, 10, ORIGIN + 3},
                      TimingCase{"jr_nz_taken", {0x20, 0x10}, 12, ORIGIN + 0x12},
                      TimingCase{"jr_z_not_taken", {0x28, 0xFE}, 7, ORIGIN + 2},
                      TimingCase{"call_c_not_taken", {0xDC, 0x00, 0x90}, 10, ORIGIN + 3},
                      TimingCase{"ret_c_not_taken", {0xD8}, 5, ORIGIN + 1},
                      TimingCase{"djnz_last", {0x10, 0x10}, 8, ORIGIN + 2},
                      TimingCase{"ld_ixh_n", {0xDD, 0x26, 0x12}, 11, ORIGIN + 3},
                      TimingCase{"add_a_ixl", {0xDD, 0x85}, 8, ORIGIN + 2},
                      TimingCase{"inc_ix_d", {0xDD, 0x34, 0x01}, 23, ORIGIN + 3},
                      TimingCase{"ld_ix_d_n", {0xDD, 0x36, 0x01, 0x55}, 19, ORIGIN + 4},
                      TimingCase{"ex_sp_ix", {0xDD, 0xE3}, 23, ORIGIN + 2},
                      TimingCase{"rlc_hl", {0xCB, 0x06}, 15, ORIGIN + 2},
                      TimingCase{"trap", {0xED, 0x36}, 0, ORIGIN + 2},
                      TimingCase{"rld", {0xED, 0x6F}, 18, ORIGIN + 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct BlockCase {
    const char* name;
    std::vector<int> code;
    int bc;
    int a;
    tstate_t tstates;
    int bc_after;
    int hl_after;
    int flag_mask;
    int flags_after;
};

class BlockTest : public Z80Test, public ::testing::WithParamInterface<BlockCase> {};

// A repeating instruction runs to its end within one z80_run call, so the program counter is
// already past it. Flags are compared under a mask, because the cases fix different bits.
TEST_P(BlockTest, CompletesInOneStep)
{
    const BlockCase& c = GetParam();
    program(c.code);
    // Source bytes 0x10, 0x20, 0x30, 0x40 at 0x8000 (the middle also seen
    // from 0x8002 downwards).
    load(0x8000, {0x10, 0x20, 0x30, 0x40});
    z80_state.hl.word = 0x8000;
    // Bit 3 of the opcode marks the decrementing forms, which have to start from the last source
    // byte.
    if (c.code[1] & 0x08) {
        z80_state.hl.word = 0x8003;
    }
    z80_state.de.word = 0x9000;
    z80_state.bc.word = static_cast<Ushort>(c.bc);
    z80_state.af.byte.high = static_cast<Uchar>(c.a);
    EXPECT_EQ(step(), c.tstates);
    EXPECT_EQ(z80_state.pc.word, ORIGIN + 2);
    EXPECT_EQ(z80_state.bc.word, c.bc_after);
    EXPECT_EQ(z80_state.hl.word, c.hl_after);
    EXPECT_EQ(flags() & c.flag_mask, c.flags_after);
}

// For these instructions the parity flag means that BC has not reached 0 yet.
constexpr int PV = PARITY_MASK;
constexpr int ZN = ZERO_MASK | SUBTRACT_MASK;

// A repeat costs 21 T-states and the last pass 16, so LDIR over 3 bytes takes 2 * 21 + 16 = 58.
// CPDR looking for 0x30 passes 0x40 and finds it at 0x8002 as BC reaches 0, so zero is set and
// parity clear.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockTest,
    ::testing::Values(
        // A + last byte = 0x10 + 0x0A = 0x1A: bit 3 set, bit 1 -> bit 5 set.
        BlockCase{"ldi", {0xED, 0xA0}, 2, 0x0A, 16, 1, 0x8001, PV | 0x28 | 0x12, PV | 0x28},
        BlockCase{"ldi_last", {0xED, 0xA0}, 1, 0x00, 16, 0, 0x8001, PV | 0x12, 0x00},
        BlockCase{"ldir", {0xED, 0xB0}, 3, 0x0A, 58, 0, 0x8003, PV | 0x28 | 0x12, 0x28},
        BlockCase{"lddr", {0xED, 0xB8}, 2, 0x00, 37, 0, 0x8001, PV | 0x12, 0x00},
        BlockCase{"cpi_no_match", {0xED, 0xA1}, 2, 0x20, 16, 1, 0x8001, PV | ZN, PV | SUBTRACT_MASK},
        // A - (HL) = 0x1B - 0x10 = 0x0B with no half borrow: bit 1 -> bit 5, bit 3 stays.
        BlockCase{"cpi_undocumented_bits", {0xED, 0xA1}, 2, 0x1B, 16, 1, 0x8001, 0x38 | PV | ZN, 0x28 | PV | SUBTRACT_MASK},
        BlockCase{"cpir_first_byte", {0xED, 0xB1}, 4, 0x10, 16, 3, 0x8001, PV | ZN, PV | ZN},
        BlockCase{"cpir_third_byte", {0xED, 0xB1}, 4, 0x30, 58, 1, 0x8003, PV | ZN, PV | ZN},
        BlockCase{"cpir_no_match", {0xED, 0xB1}, 3, 0x77, 58, 0, 0x8003, PV | ZN, SUBTRACT_MASK},
        BlockCase{"cpdr_match_on_last", {0xED, 0xB9}, 2, 0x30, 37, 0, 0x8001, PV | ZN, ZN}),
    [](const auto& info) { return std::string(info.param.name); });

// A count of 0 means 65536 bytes. With the destination one above the source, each copy is the
// source of the next, so the 0x5A at 0x8000 spreads round the whole memory and both pointers wrap
// to where they began. The program is overwritten too, but the instruction is fetched once, so it
// still completes.
TEST_F(Z80Test, LdirWithZeroCountMovesTheWholeAddressSpace)
{
    for (int a = 0; a < 0x10000; a++) {
        mem_write(a, a & 0x7F);
    }
    mem_write(0x8000, 0x5A);
    program({0xED, 0xB0});
    z80_state.hl.word = 0x8000;
    z80_state.de.word = 0x8001;
    z80_state.bc.word = 0;
    // Parity is set beforehand, so finding it clear proves that the instruction did it.
    z80_state.af.byte.low = PARITY_MASK;
    EXPECT_EQ(step(), 65535u * 21 + 16);
    EXPECT_EQ(z80_state.bc.word, 0);
    EXPECT_EQ(z80_state.hl.word, 0x8000);
    EXPECT_EQ(z80_state.de.word, 0x8001);
    EXPECT_EQ(flags() & PARITY_MASK, 0);
    int differing = 0;
    for (int a = 0; a < 0x10000; a++) {
        differing += mem_read(a) != 0x5A;
    }
    EXPECT_EQ(differing, 0);
}

struct IoBlockCase {
    const char* name;
    int opcode;
    int b;
    tstate_t tstates;
    int hl_after;
};

class IoBlockTest : public Z80Test, public ::testing::WithParamInterface<IoBlockCase> {};

// Carry and sign are set first and must come through unchanged, while zero and subtract are set at
// the end. B holds the count and C the port, so BC is built as (b << 8) | 0x50.
TEST_P(IoBlockTest, CountsBAndSetsZeroAtTheEnd)
{
    const IoBlockCase& c = GetParam();
    program({0xED, c.opcode});
    z80_state.hl.word = 0x8000;
    z80_state.bc.word = static_cast<Ushort>((c.b << 8) | 0x50);
    z80_state.af.byte.low = CARRY_MASK | SIGN_MASK;
    EXPECT_EQ(step(), c.tstates);
    EXPECT_EQ(z80_state.bc.byte.high, 0);
    EXPECT_EQ(z80_state.hl.word, c.hl_after);
    EXPECT_EQ(flags(), CARRY_MASK | SIGN_MASK | ZERO_MASK | SUBTRACT_MASK);
}

// A repeat costs 20 T-states and the last pass 15: INIR with B = 3 takes 2 * 20 + 15 = 55.
INSTANTIATE_TEST_SUITE_P(Cases, IoBlockTest,
                         ::testing::Values(IoBlockCase{"ini", 0xA2, 1, 15, 0x8001},
                                           IoBlockCase{"outd", 0xAB, 1, 15, 0x7FFF},
                                           IoBlockCase{"inir", 0xB2, 3, 55, 0x8003},
                                           IoBlockCase{"otdr", 0xBB, 2, 35, 0x7FFE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Z80Test, InRegisterKeepsCarryAndUndocumentedBits)
{
    program({0xED, 0x78});
    z80_state.bc.byte.low = 0x50;
    // Asks the port directly for the expected byte, so the test does not depend on what the port
    // returns, only on two reads agreeing.
    int expected = z80_in(0x50);
    z80_state.af.byte.low = CARRY_MASK | UNDOC5_MASK | UNDOC3_MASK | HALF_CARRY_MASK | SUBTRACT_MASK;
    step();
    EXPECT_EQ(z80_state.af.byte.high, expected);
    Uchar f = flags();
    EXPECT_EQ(f & (CARRY_MASK | UNDOC5_MASK | UNDOC3_MASK), CARRY_MASK | UNDOC5_MASK | UNDOC3_MASK);
    EXPECT_EQ(f & (HALF_CARRY_MASK | SUBTRACT_MASK), 0);
    EXPECT_EQ(f & SIGN_MASK, expected & SIGN_MASK);
    EXPECT_EQ((f & ZERO_MASK) != 0, expected == 0);
}

// RETI, 0x4D, leaves iff1 as it is, while RETN, 0x45, copies iff2 into it. That restores the
// interrupt state an NMI saved by clearing iff1 alone.
TEST_F(Z80Test, ReturnsFromInterruptHandleTheFlipFlopsDifferently)
{
    const int cases[][2] = {{0x4D, 0}, {0x45, 1}};
    for (const auto& c : cases) {
        z80_state.pc.word = ORIGIN;
        z80_state.sp.word = STACK;
        mem_write_word(STACK, 0x1234);
        program({0xED, c[0]});
        z80_state.iff1 = 0;
        z80_state.iff2 = 1;
        EXPECT_EQ(step(), 14u);
        EXPECT_EQ(z80_state.pc.word, 0x1234);
        EXPECT_EQ(z80_state.iff1, c[1]) << std::hex << c[0];
    }
}

struct LdAICase {
    const char* name;
    int i;
    int iff2;
    int flags_in;
    int flags_out;
};

class LdAITest : public Z80Test, public ::testing::WithParamInterface<LdAICase> {};

TEST_P(LdAITest, TakesFlagsFromTheValueAndParityFromIff2)
{
    const LdAICase& c = GetParam();
    program({0xED, 0x57});
    z80_state.i = static_cast<Uchar>(c.i);
    z80_state.iff2 = static_cast<Uchar>(c.iff2);
    z80_state.af.byte.low = static_cast<Uchar>(c.flags_in);
    EXPECT_EQ(step(), 9u);
    EXPECT_EQ(z80_state.af.byte.high, c.i);
    EXPECT_EQ(flags(), c.flags_out);
}

INSTANTIATE_TEST_SUITE_P(Cases, LdAITest,
                         ::testing::Values(LdAICase{"sign_and_undocumented_bits", 0xA8, 1, 0x01, 0xAD},
                                           LdAICase{"zero_with_iff2_clear", 0x00, 0, 0xFF, 0x41}),
                         [](const auto& info) { return std::string(info.param.name); });

// No particular sequence is required of LD A,R, only that 64 reads give more than 8 different
// values, which is enough for programs that use R as a source of chance.
TEST_F(Z80Test, LdARVariesAndLdRAChangesNothing)
{
    std::set<int> values;
    for (int i = 0; i < 64; i++) {
        z80_state.pc.word = ORIGIN;
        program({0xED, 0x5F});
        step();
        values.insert(z80_state.af.byte.high);
    }
    EXPECT_GT(values.size(), 8u);

    z80_state.pc.word = ORIGIN;
    program({0xED, 0x4F});
    z80_state.af.word = 0x1234;
    struct z80_state_struct before = z80_state;
    step();
    EXPECT_EQ(z80_state.af.word, before.af.word);
    EXPECT_EQ(z80_state.i, before.i);
    EXPECT_EQ(z80_state.pc.word, ORIGIN + 2);
}

// ED 2F ends the run with result 1, clears trs_continuous and leaves the program counter after
// itself, so a later run resumes with the next instruction.
TEST_F(Z80Test, DebugStopEndsAContinuousRunWithResultOne)
{
    program({0x00, 0x00, 0xED, 0x2F, 0x00});
    EXPECT_EQ(z80_run(1), 1);
    EXPECT_EQ(z80_state.pc.word, ORIGIN + 4);
    EXPECT_EQ(trs_continuous, 0);
}

// The result 1 belongs to the call that met the stop; the NEG and NOP that follow return 0 again.
TEST_F(Z80Test, StepResultReportsOnlyTheDebugStop)
{
    program({0xED, 0x2F, 0xED, 0x44, 0x00});
    EXPECT_EQ(z80_run(-1), 1);
    EXPECT_EQ(z80_run(-1), 0);
    EXPECT_EQ(z80_run(-1), 0);
}

// The opcode costs no T-states and leaves AF alone, but both its bytes are skipped, or the run
// would stay on it forever.
TEST_F(Z80Test, UndefinedEdOpcodeIsReportedAndSkipped)
{
    program({0xED, 0x00, 0x00});
    z80_state.af.word = 0x1234;
    ::testing::internal::CaptureStdout();
    tstate_t t = step();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("unsupported instruction"), std::string::npos) << out;
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(z80_state.pc.word, ORIGIN + 2);
    EXPECT_EQ(z80_state.af.word, 0x1234);
}

// Failure shows as a nonzero A with the zero flag clear. Starting from flags of 0xFF shows that
// the other seven bits are kept.
TEST_F(Z80Test, TrapWithoutHostServiceFailsInTheTrapConvention)
{
    program({0xED, 0x30});
    z80_state.af.word = 0x00FF;
    step();
    EXPECT_NE(z80_state.af.byte.high, 0);
    EXPECT_EQ(flags(), 0xFF & ~ZERO_MASK);
}

// Event handlers are plain functions with one int argument, so the count has to live outside the
// test, which sets it to 0 itself.
int fired;

void count_event(int arg)
{
    fired += arg;
}

// The event is due after 4 T-states. The first NOP ends exactly then and does not fire it; the
// second ends at 8 and does. A sched of 0 afterwards means that no event is pending.
TEST_F(Z80Test, EventFiresAfterTheInstructionThatEndsPastItsTime)
{
    program({0x00, 0x00, 0x00});
    fired = 0;
    trs_schedule_event(count_event, 1, 4);
    step();
    EXPECT_EQ(fired, 0) << "an instruction ending exactly on the due time does not fire it";
    step();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(z80_state.sched, 0u);
}

// LD B,5 takes 7 T-states, four taken jumps 13 each and the last DJNZ 8, 67 in all. The debug stop
// adds none.
TEST_F(Z80Test, ContinuousRunStopsOnlyAtTheDebugStop)
{
    // LD B,5; DJNZ $; ED 2F
    program({0x06, 0x05, 0x10, 0xFE, 0xED, 0x2F});
    tstate_t t = step(1);
    EXPECT_EQ(t, 7u + 4 * 13 + 8);
    EXPECT_EQ(z80_state.bc.byte.high, 0);
}

// Counts the timer's looks at the host clock, which is how the test tells that a tick took place.
int host_clock_reads;

uint32_t fake_host_ticks()
{
    host_clock_reads++;
    return 1000000;
}

void no_host_delay(uint32_t) {}

struct TickCase {
    const char* name;
    tstate_t last_tick_offset;  // last_t_count relative to t_count
    unsigned int period;
    bool ticks_before_first;
};

class TickTest : public Z80Test, public ::testing::WithParamInterface<TickCase> {};

// The tick is decided before the instruction runs, so last_t_count becomes the start time and not
// the time 4 T-states later. The fixture has held ticks off, so period and last tick are set again
// here.
TEST_P(TickTest, ComesOnceCyclesPerTimerTStatesHavePassed)
{
    const TickCase& c = GetParam();
    trs_timer_set_host_clock(fake_host_ticks, no_host_delay);
    host_clock_reads = 0;
    program({0x00, 0x00, 0x00});
    cycles_per_timer = c.period;
    tstate_t start = z80_state.t_count;
    last_t_count = start + c.last_tick_offset;
    step();
    EXPECT_EQ(host_clock_reads > 0, c.ticks_before_first);
    EXPECT_EQ(last_t_count, c.ticks_before_first ? start : start + c.last_tick_offset);
    // The timer's clock is global, so the fake one must not stay in place for later tests.
    trs_timer_set_host_clock(nullptr, nullptr);
}

// A tick comes when 8 T-states have passed since the last one. It also comes when the last tick
// lies a full period in the future, as after the counter was set back; 7 ahead is still within the
// period and waits.
INSTANTIATE_TEST_SUITE_P(Cases, TickTest,
                         ::testing::Values(TickCase{"not_yet", 0, 8, false},
                                           TickCase{"due", static_cast<tstate_t>(-8), 8, true},
                                           TickCase{"counter_went_back", 8, 8, true},
                                           TickCase{"counter_went_back_less", 7, 8, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
