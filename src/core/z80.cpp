// The Z-80 interpreter and its run loop.
//
// Every instruction is decoded by one switch per opcode group and works on
// z80_state directly, because the emulator traps, the event callbacks and the
// debugger read and change the registers between instructions. Flags come
// from small constant tables; block instructions finish in one step.
#include "core/z80.h"

#include <array>
#include <cstdlib>
#include <ctime>

#include "base/snapshot.h"
#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/trs_imp_exp.h"
#include "debugger/dis.h"
#include "gui/trs_sdl_events.h"
#include "script/script_runner.h"
#include "timing/trs_interrupt.h"

// Runs guest Z-80 code: z80_run fetches an opcode, execute carries it out, and prefixed opcodes go
// on to the CB, ED and indexed handlers. All of them share z80_state, except for the program
// counter, which lives in cpu_pc during the loop and is exchanged through PcShared around outside
// calls. Each pass runs a due timer tick first, then one instruction, then a due event, then at
// most one interrupt. Cycles are added to t_count as instructions finish, and ticks and events are
// timed from it. The snapshot functions at the end store and restore the same state.
struct z80_state_struct z80_state;
// Run control, read after each instruction: positive keeps the loop going, 0 stops it once
// interrupts have been checked, and negative stops it before they are. Outside code called from
// the loop may change it to end the run.
int trs_continuous;
// The t_count at the last timer tick. tick_due measures from here, and it travels in snapshots
// together with t_count so that the distance between them survives a load.
tstate_t last_t_count;

namespace {

// The instruction loop's small helpers are folded into it whatever the
// compiler's own weighing says: one out-of-line call costs as much as the
// instruction it serves.
#define HOT_PATH [[gnu::always_inline]] inline

// Byte and pair names reach the same storage, so a write to REG_B shows in REG_BC at once. REG_PC
// is the one name that does not lead into z80_state.
#define REG_A z80_state.af.byte.high
#define REG_F z80_state.af.byte.low
#define REG_B z80_state.bc.byte.high
#define REG_C z80_state.bc.byte.low
#define REG_D z80_state.de.byte.high
#define REG_E z80_state.de.byte.low
#define REG_H z80_state.hl.byte.high
#define REG_L z80_state.hl.byte.low
#define REG_AF z80_state.af.word
#define REG_BC z80_state.bc.word
#define REG_DE z80_state.de.word
#define REG_HL z80_state.hl.word
#define REG_IX z80_state.ix.word
#define REG_IY z80_state.iy.word
#define REG_SP z80_state.sp.word
#define REG_PC cpu_pc

// The program counter while the loop runs. It is kept apart from z80_state
// so that the compiler may hold it in a register: no pointer into guest
// memory can reach it, where z80_state must be read again after every store
// into guest memory. z80_state.pc is brought up to date before anything
// outside the CPU runs (a device, a trap, an event, the timer tick, the
// debugger after a return) and read back afterwards, since any of those
// may look at it or change it.
Ushort cpu_pc;

// Hands the program counter over for the length of a scope: out in the constructor, back in the
// destructor. Do not run the fetch or memory helpers inside such a scope after outside code has
// changed z80_state.pc. A nested PcShared would write the stale cpu_pc over the new value.
struct PcShared {
    PcShared() { z80_state.pc.word = cpu_pc; }
    ~PcShared() { cpu_pc = z80_state.pc.word; }
    PcShared(const PcShared&) = delete;
    PcShared& operator=(const PcShared&) = delete;
};

// Guest memory and ports as the instructions reach them: the page tables
// directly, anything else through the bus with the program counter shared.
HOT_PATH int cpu_read(int address)
{
    if (const Uchar* byte = mem_read_direct(address)) {
        return *byte;
    }
    const PcShared shared;
    // The mask wraps addresses beyond 64K: the high byte of a word read at 0xFFFF is asked for at
    // 0x10000 and comes from 0x0000.
    return mem_read_decoded(address & 0xFFFF);
}

HOT_PATH void cpu_write(int address, int value)
{
    // A null pointer means that the page cannot be written directly, so the store has to go
    // through the bus, which decides what it does.
    if (Uchar* byte = mem_write_direct(address)) {
        *byte = static_cast<Uchar>(value);
        return;
    }
    const PcShared shared;
    mem_write_decoded(address & 0xFFFF, value);
}

HOT_PATH int cpu_read_word(int address)
{
    return cpu_read(address) | (cpu_read(address + 1) << 8);
}

HOT_PATH void cpu_write_word(int address, int value)
{
    // The low byte goes to the lower address, as the Z-80 stores words. Each half picks its own
    // route, so a word may straddle a directly mapped page and a decoded one.
    cpu_write(address, value & 0xFF);
    cpu_write(address + 1, (value >> 8) & 0xFF);
}

int cpu_in(int port)
{
    // The port value is computed before the destructor runs, so a device that changes the program
    // counter during the read still has its change picked up.
    const PcShared shared;
    return z80_in(port);
}

void cpu_out(int port, int value)
{
    const PcShared shared;
    z80_out(port, value);
}

// Flags that accumulator rotates, SCF, CCF, CPL and 16-bit ADD leave alone. Since H and N are not
// in the mask, keeping only these bits also clears H and N unless the instruction sets them again.
constexpr Uchar SZP_KEPT = SIGN_MASK | ZERO_MASK | PARITY_MASK;
constexpr Uchar UNDOC_MASKS = UNDOC5_MASK | UNDOC3_MASK;
constexpr Uchar OPCODE_EI = 0xFB;
constexpr Uchar OPCODE_HALT = 0x76;

// These four tables are indexed by three bits: the top bit of a (4), of b (2) and of the result
// (1), taken at the nibble or byte boundary. Those bits alone reveal the carry. With a and b clear
// and the result set, a carry came in from below, which for the sign bit means S and overflow,
// 0x84.
constexpr Uchar half_carry_table[8] = {0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x10};
constexpr Uchar subtract_half_carry_table[8] = {0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10};
constexpr Uchar sign_carry_overflow_table[8] = {0x00, 0x84, 0x01, 0x80, 0x01, 0x80, 0x05, 0x81};
constexpr Uchar subtract_sign_carry_overflow_table[8] = {0x00, 0x81, 0x01, 0x85, 0x04, 0x80, 0x00, 0x81};

constexpr std::array<Uchar, 256> make_parity_table()
{
    std::array<Uchar, 256> table{};
    for (int i = 0; i < 256; i++) {
        int bits = 0;
        for (int v = i; v != 0; v >>= 1) {
            bits += v & 1;
        }
        // The entry is 1 for an even number of set bits, as the Z-80's P flag wants: 0x03 has two
        // bits and gives 1, 0x07 has three and gives 0.
        table[i] = (bits & 1) ? 0 : 1;
    }
    return table;
}

constexpr std::array<Uchar, 256> parity_table = make_parity_table();

// S, Z, bits 5 and 3 and parity of a result byte: the flags that logic
// operations, shifts and reads with flags all share.
constexpr std::array<Uchar, 256> make_sz53p_table()
{
    std::array<Uchar, 256> table{};
    for (int i = 0; i < 256; i++) {
        // Bits 7, 5 and 3 of the result sit at the same places in F, so they are copied by mask.
        // For 0 the entry is Z plus P, as zero set bits count as even.
        table[i] = static_cast<Uchar>((i & (SIGN_MASK | UNDOC_MASKS)) | (i == 0 ? ZERO_MASK : 0) |
                                      (parity_table[i] ? PARITY_MASK : 0));
    }
    return table;
}

constexpr std::array<Uchar, 256> sz53p_table = make_sz53p_table();

HOT_PATH void add_t(tstate_t count)
{
    z80_state.t_count += count;
}

HOT_PATH int fetch_byte()
{
    // The program counter is 16 bits wide, so fetching at 0xFFFF continues at 0x0000.
    return cpu_read(REG_PC++);
}

HOT_PATH int fetch_word()
{
    int value = cpu_read_word(REG_PC);
    REG_PC += 2;
    return value;
}

HOT_PATH int fetch_displacement()
{
    // The signed cast makes 0x80 to 0xFF negative, giving displacements from -128 to 127.
    return static_cast<signed char>(fetch_byte());
}

HOT_PATH void push_word(int value)
{
    REG_SP -= 2;
    cpu_write_word(REG_SP, value);
}

HOT_PATH int pop_word()
{
    int value = cpu_read_word(REG_SP);
    REG_SP += 2;
    return value;
}

inline int flag_index(int a, int b, int r)
{
    // Packs bits 3 and 7 of both operands and the result into one number: the low three bits
    // select the half-carry entry, the bits from 4 up the sign, carry and overflow entry. For 0x7F
    // + 0x01 = 0x80 the index is 0x14, so half carry comes from entry 4 (0x10) and the rest from
    // entry 1 (0x84: S and overflow).
    return ((b & 0x88) >> 2) | ((a & 0x88) >> 1) | ((r & 0x88) >> 3);
}

inline int flag_index_word(int a, int b, int r)
{
    // The same layout taken from bits 11 and 15, so the byte tables serve 16-bit arithmetic, where
    // H means a carry out of bit 11.
    return ((b & 0x8800) >> 10) | ((a & 0x8800) >> 9) | ((r & 0x8800) >> 11);
}

inline Uchar zero_flag(int result)
{
    // Results arrive here before they are cut to a byte, so the mask is needed: 0x80 + 0x80 gives
    // 0x100, which must count as zero.
    return (result & 0xFF) == 0 ? ZERO_MASK : 0;
}

inline void add_flags(int a, int b, int r)
{
    int idx = flag_index(a, b, r);
    REG_F = static_cast<Uchar>(half_carry_table[idx & 7] | sign_carry_overflow_table[idx >> 4] |
                               (r & UNDOC_MASKS) | zero_flag(r));
}

inline void do_sub_flags(int a, int b, int r)
{
    int idx = flag_index(a, b, r);
    REG_F = static_cast<Uchar>(subtract_half_carry_table[idx & 7] |
                               subtract_sign_carry_overflow_table[idx >> 4] | (r & UNDOC_MASKS) |
                               zero_flag(r) | SUBTRACT_MASK);
}

inline void do_add_byte(int value)
{
    int a = REG_A;
    int r = a + value;
    add_flags(a, value, r);
    REG_A = static_cast<Uchar>(r);
}

inline void do_adc_byte(int value)
{
    int a = REG_A;
    // The incoming carry needs no place in the flag index, because its effect already shows in the
    // result bits. 0x0F + 0x00 with carry gives 0x10: bit 3 is set in a and clear in the result,
    // so entry 4 reports the half carry.
    int r = a + value + (REG_F & CARRY_MASK);
    add_flags(a, value, r);
    REG_A = static_cast<Uchar>(r);
}

inline void do_sub_byte(int value)
{
    int a = REG_A;
    int r = a - value;
    do_sub_flags(a, value, r);
    REG_A = static_cast<Uchar>(r);
}

inline void do_sbc_byte(int value)
{
    int a = REG_A;
    int r = a - value - (REG_F & CARRY_MASK);
    do_sub_flags(a, value, r);
    REG_A = static_cast<Uchar>(r);
}

inline void do_cp(int value)
{
    int a = REG_A;
    int r = a - value;
    do_sub_flags(a, value, r);
    // CP takes bits 5 and 3 from the operand, not from the difference, which is why the values set
    // by do_sub_flags are replaced. A is left unchanged.
    REG_F = static_cast<Uchar>((REG_F & ~UNDOC_MASKS) | (value & UNDOC_MASKS));
}

inline void do_and_byte(int value)
{
    REG_A &= static_cast<Uchar>(value);
    REG_F = sz53p_table[REG_A] | HALF_CARRY_MASK;
}

inline void do_or_byte(int value)
{
    REG_A |= static_cast<Uchar>(value);
    REG_F = sz53p_table[REG_A];
}

inline void do_xor_byte(int value)
{
    REG_A ^= static_cast<Uchar>(value);
    REG_F = sz53p_table[REG_A];
}

HOT_PATH void do_flags_inc_byte(int r)
{
    // Works from the result alone. The low nibble becomes 0 only by a carry out of bit 3, and 0x80
    // is reached only from 0x7F, the one signed overflow. Carry is kept, so loops can count with
    // INC while a multi-byte sum carries over.
    REG_F = static_cast<Uchar>((REG_F & CARRY_MASK) | (r & (SIGN_MASK | UNDOC_MASKS)) | zero_flag(r) |
                               ((r & 0x0F) == 0 ? HALF_CARRY_MASK : 0) |
                               (r == 0x80 ? OVERFLOW_MASK : 0));
}

HOT_PATH void do_flags_dec_byte(int r)
{
    // The mirror of the increment case: a low nibble of 0x0F means a borrow from bit 4, and 0x7F
    // is reached only from 0x80.
    REG_F = static_cast<Uchar>((REG_F & CARRY_MASK) | (r & (SIGN_MASK | UNDOC_MASKS)) | zero_flag(r) |
                               ((r & 0x0F) == 0x0F ? HALF_CARRY_MASK : 0) |
                               (r == 0x7F ? OVERFLOW_MASK : 0) | SUBTRACT_MASK);
}

HOT_PATH Uchar inc_byte(int value)
{
    Uchar r = static_cast<Uchar>(value + 1);
    do_flags_inc_byte(r);
    return r;
}

HOT_PATH Uchar dec_byte(int value)
{
    Uchar r = static_cast<Uchar>(value - 1);
    do_flags_dec_byte(r);
    return r;
}

inline void do_add_word_index(Ushort* regp, int value)
{
    int a = *regp;
    int r = a + value;
    int idx = flag_index_word(a, value, r);
    // 16-bit ADD changes only H, N, C and bits 5 and 3, so just the carry is taken from the
    // combined table. For 0x8000 + 0x8000 the entry is 6 (0x05), and the mask drops its overflow
    // bit.
    REG_F = static_cast<Uchar>((REG_F & SZP_KEPT) | half_carry_table[idx & 7] |
                               (sign_carry_overflow_table[idx >> 4] & CARRY_MASK) |
                               ((r >> 8) & UNDOC_MASKS));
    *regp = static_cast<Ushort>(r);
}

inline void do_add_word(int value)
{
    do_add_word_index(&REG_HL, value);
}

inline void do_adc_word(int value)
{
    int a = REG_HL;
    int r = a + value + (REG_F & CARRY_MASK);
    int idx = flag_index_word(a, value, r);
    // Unlike ADD, ADC sets S, Z and overflow as well. Zero must be tested on all 16 bits: a result
    // of 0x0100 has a zero low byte but is not zero.
    REG_F = static_cast<Uchar>(half_carry_table[idx & 7] | sign_carry_overflow_table[idx >> 4] |
                               ((r >> 8) & UNDOC_MASKS) | ((r & 0xFFFF) == 0 ? ZERO_MASK : 0));
    REG_HL = static_cast<Ushort>(r);
}

inline void do_sbc_word(int value)
{
    int a = REG_HL;
    int r = a - value - (REG_F & CARRY_MASK);
    int idx = flag_index_word(a, value, r);
    // Traced for 0x0000 - 0x0001 = 0xFFFF: only the result bits are set, so entry 1 of each table
    // gives H (0x10) and S with C (0x81).
    REG_F = static_cast<Uchar>(subtract_half_carry_table[idx & 7] |
                               subtract_sign_carry_overflow_table[idx >> 4] | ((r >> 8) & UNDOC_MASKS) |
                               ((r & 0xFFFF) == 0 ? ZERO_MASK : 0) | SUBTRACT_MASK);
    REG_HL = static_cast<Ushort>(r);
}

inline void do_test_bit(int op, int value, int bit)
{
    bool set = (value >> bit) & 1;
    Uchar f = static_cast<Uchar>((REG_F & CARRY_MASK) | HALF_CARRY_MASK);
    if (!set) {
        // A clear bit sets both Z and P. S can be set only when bit 7 is the one tested and is
        // set.
        f |= ZERO_MASK | PARITY_MASK;
    } else if (bit == 7) {
        f |= SIGN_MASK;
    }
    // Bits 5 and 3 follow the tested value only when the operand field names a register. For field
    // 6, the memory form, they are left clear.
    if ((op & 7) != 6) {
        f |= value & UNDOC_MASKS;
    }
    REG_F = f;
}

// Common end of the rotates and shifts. The result may carry bits above bit 7, which the cast
// drops, and only bit 0 of carry counts. Left shifts therefore pass value >> 7 and right shifts
// pass the value itself.
inline int shift_result(int result, int carry)
{
    Uchar r = static_cast<Uchar>(result);
    REG_F = static_cast<Uchar>(sz53p_table[r] | (carry & CARRY_MASK));
    return r;
}

int rlc_byte(int value)
{
    return shift_result((value << 1) | (value >> 7), value >> 7);
}

int rrc_byte(int value)
{
    return shift_result((value >> 1) | (value << 7), value);
}

int rl_byte(int value)
{
    // The old carry is read while the arguments are built, before shift_result overwrites F.
    return shift_result((value << 1) | (REG_F & CARRY_MASK), value >> 7);
}

int rr_byte(int value)
{
    return shift_result((value >> 1) | ((REG_F & CARRY_MASK) << 7), value);
}

int sla_byte(int value)
{
    return shift_result(value << 1, value >> 7);
}

int sra_byte(int value)
{
    // Bit 7 is put back so that the sign survives: 0x82 (-126) becomes 0xC1 (-63) with carry
    // clear.
    return shift_result((value >> 1) | (value & 0x80), value);
}

int slia_byte(int value)
{
    // Shifts a 1 into bit 0 where SLA shifts in a 0: 0x80 becomes 0x01 with carry set.
    return shift_result((value << 1) | 1, value >> 7);
}

int srl_byte(int value)
{
    return shift_result(value >> 1, value);
}

// Result of the CB rotate, shift, RES or SET selected by op (BIT excluded).
int cb_operation(int op, int value)
{
    int bit = (op >> 3) & 7;
    // The top two bits choose the group: 0 rotates and shifts, 2 is RES and the remainder is SET.
    // A BIT opcode passed in by mistake would act as SET, so callers filter it first. RES and SET
    // do not touch the flags.
    switch (op >> 6) {
    case 0:
        switch (bit) {
        case 0: return rlc_byte(value);
        case 1: return rrc_byte(value);
        case 2: return rl_byte(value);
        case 3: return rr_byte(value);
        case 4: return sla_byte(value);
        case 5: return sra_byte(value);
        case 6: return slia_byte(value);
        default: return srl_byte(value);
        }
    case 2:
        return value & ~(1 << bit);
    default:
        return value | (1 << bit);
    }
}

// Register operand of CB and ED opcodes by the three-bit field r
// (B, C, D, E, H, L, (HL), A). The callers handle 6 themselves; its slot
// points at F only so that the table has no hole.
inline Uchar& reg8(int r)
{
    static Uchar* const regs[8] = {
        &REG_B, &REG_C, &REG_D, &REG_E, &REG_H, &REG_L, &REG_F, &REG_A,
    };
    return *regs[r];
}

void do_CB_instruction()
{
    int op = fetch_byte();
    int r = op & 7;
    bool memory = r == 6;
    int value = memory ? cpu_read(REG_HL) : reg8(r);
    // BIT only tests, so it returns before the write-back. A store here would reach devices mapped
    // into memory.
    if ((op & 0xC0) == 0x40) {
        do_test_bit(op, value, (op >> 3) & 7);
        add_t(memory ? 12 : 8);
        return;
    }
    int result = cb_operation(op, value);
    if (memory) {
        cpu_write(REG_HL, result);
        add_t(15);
    } else {
        reg8(r) = static_cast<Uchar>(result);
        add_t(8);
    }
}

void do_indexed_CB_instruction(Ushort* ixp)
{
    // In the DD CB and FD CB forms the displacement stands before the final opcode, so it must be
    // fetched first.
    int address = (*ixp + fetch_displacement()) & 0xFFFF;
    int op = fetch_byte();
    int value = cpu_read(address);
    if ((op & 0xC0) == 0x40) {
        do_test_bit(op, value, (op >> 3) & 7);
        add_t(20);
        return;
    }
    int result = cb_operation(op, value);
    cpu_write(address, result);
    // Forms whose operand field is not 6 also copy the result into that register. This is the real
    // H or L, never half of the index register.
    if ((op & 7) != 6) {
        reg8(op & 7) = static_cast<Uchar>(result);
    }
    add_t(23);
}

inline int index_high(const Ushort* ixp)
{
    return *ixp >> 8;
}

inline int index_low(const Ushort* ixp)
{
    return *ixp & 0xFF;
}

inline void set_index_high(Ushort* ixp, int value)
{
    *ixp = static_cast<Ushort>((*ixp & 0x00FF) | ((value & 0xFF) << 8));
}

inline void set_index_low(Ushort* ixp, int value)
{
    *ixp = static_cast<Ushort>((*ixp & 0xFF00) | (value & 0xFF));
}

// 8-bit operand r of an indexed instruction where H and L mean the index
// register's halves; r = 6 is not accepted here.
inline int index_operand(Ushort* ixp, int r)
{
    switch (r) {
    case 4: return index_high(ixp);
    case 5: return index_low(ixp);
    default: return reg8(r);
    }
}

inline void set_index_operand(Ushort* ixp, int r, int value)
{
    switch (r) {
    case 4: set_index_high(ixp, value); break;
    case 5: set_index_low(ixp, value); break;
    // Field 6 must not come here, since reg8(6) is F and the store would destroy the flags.
    // do_indexed_load deals with memory operands first.
    default: reg8(r) = static_cast<Uchar>(value); break;
    }
}

// Fetches the displacement as a side effect, so call it exactly once per instruction and before
// any immediate byte is fetched. The sum wraps at 64K: with the index at 0x0005 and a displacement
// byte of 0xFE (-2) the address is 0x0003.
inline int index_address(const Ushort* ixp)
{
    return (*ixp + fetch_displacement()) & 0xFFFF;
}

void do_alu(int operation, int value)
{
    switch (operation) {
    case 0: do_add_byte(value); break;
    case 1: do_adc_byte(value); break;
    case 2: do_sub_byte(value); break;
    case 3: do_sbc_byte(value); break;
    case 4: do_and_byte(value); break;
    case 5: do_xor_byte(value); break;
    case 6: do_or_byte(value); break;
    default: do_cp(value); break;
    }
}

bool uses_index_half(int r)
{
    return r == 4 || r == 5;
}

// LD r,r' (0x40-0x7F) after a prefix; false when the opcode has no indexed
// form and runs unprefixed.
bool do_indexed_load(Ushort* ixp, int op)
{
    int dst = (op >> 3) & 7;
    int src = op & 7;
    if (src == 6) {
        // When memory is involved, H and L keep their plain meaning, so LD H,(IX+d) loads the real
        // H. Only register-to-register forms use the index halves.
        reg8(dst) = static_cast<Uchar>(cpu_read(index_address(ixp)));
        add_t(19);
        return true;
    }
    if (dst == 6) {
        cpu_write(index_address(ixp), reg8(src));
        add_t(19);
        return true;
    }
    // Nothing has been fetched beyond the opcode at this point, which lets the caller step back by
    // one byte and run it unprefixed.
    if (!uses_index_half(dst) && !uses_index_half(src)) {
        return false;
    }
    set_index_operand(ixp, dst, index_operand(ixp, src));
    add_t(8);
    return true;
}

// ALU A,r (0x80-0xBF) after a prefix; false when it has no indexed form.
bool do_indexed_alu(Ushort* ixp, int op)
{
    int src = op & 7;
    if (src == 6) {
        do_alu((op >> 3) & 7, cpu_read(index_address(ixp)));
        add_t(19);
        return true;
    }
    if (!uses_index_half(src)) {
        return false;
    }
    do_alu((op >> 3) & 7, index_operand(ixp, src));
    add_t(8);
    return true;
}

// Handles the indexed opcodes outside the LD and ALU blocks. It returns false for unlisted ones
// before it fetches or changes anything, as do_indexed_instruction relies on when it backs up.
bool do_indexed_other(Ushort* ixp, int op)
{
    switch (op) {
    case 0x09: do_add_word_index(ixp, REG_BC); add_t(15); break;
    case 0x19: do_add_word_index(ixp, REG_DE); add_t(15); break;
    case 0x29: do_add_word_index(ixp, *ixp); add_t(15); break;
    case 0x39: do_add_word_index(ixp, REG_SP); add_t(15); break;
    case 0x21: *ixp = static_cast<Ushort>(fetch_word()); add_t(14); break;
    case 0x22: cpu_write_word(fetch_word(), *ixp); add_t(20); break;
    case 0x2A: *ixp = static_cast<Ushort>(cpu_read_word(fetch_word())); add_t(20); break;
    case 0x23: ++*ixp; add_t(10); break;
    case 0x2B: --*ixp; add_t(10); break;
    case 0x24: set_index_high(ixp, inc_byte(index_high(ixp))); add_t(8); break;
    case 0x25: set_index_high(ixp, dec_byte(index_high(ixp))); add_t(8); break;
    case 0x26: set_index_high(ixp, fetch_byte()); add_t(11); break;
    case 0x2C: set_index_low(ixp, inc_byte(index_low(ixp))); add_t(8); break;
    case 0x2D: set_index_low(ixp, dec_byte(index_low(ixp))); add_t(8); break;
    case 0x2E: set_index_low(ixp, fetch_byte()); add_t(11); break;
    case 0x34: {
        // The address is kept for both the read and the write, because working it out again would
        // fetch another displacement byte.
        int address = index_address(ixp);
        cpu_write(address, inc_byte(cpu_read(address)));
        add_t(23);
        break;
    }
    case 0x35: {
        int address = index_address(ixp);
        cpu_write(address, dec_byte(cpu_read(address)));
        add_t(23);
        break;
    }
    case 0x36: {
        // The displacement comes before the immediate value in the instruction, so the address has
        // to be settled in its own statement.
        int address = index_address(ixp);
        cpu_write(address, fetch_byte());
        add_t(19);
        break;
    }
    case 0xCB: do_indexed_CB_instruction(ixp); break;
    case 0xE1: *ixp = static_cast<Ushort>(pop_word()); add_t(14); break;
    case 0xE3: {
        int value = cpu_read_word(REG_SP);
        cpu_write_word(REG_SP, *ixp);
        *ixp = static_cast<Ushort>(value);
        add_t(23);
        break;
    }
    case 0xE5: push_word(*ixp); add_t(15); break;
    case 0xE9: REG_PC = *ixp; add_t(8); break;
    case 0xF9: REG_SP = *ixp; add_t(10); break;
    default: return false;
    }
    return true;
}

void do_indexed_instruction(Ushort* ixp)
{
    int op = fetch_byte();
    bool done;
    // 0x76 lies inside the LD block but is HALT. It is sent to do_indexed_other, which does not
    // know it, so it runs unprefixed. A second DD or FD byte takes the same way out and replaces
    // the first prefix.
    if (op >= 0x40 && op < 0x80 && op != OPCODE_HALT) {
        done = do_indexed_load(ixp, op);
    } else if (op >= 0x80 && op < 0xC0) {
        done = do_indexed_alu(ixp, op);
    } else {
        done = do_indexed_other(ixp, op);
    }
    if (!done) {
        // The prefix acts alone; the byte after it runs in the next pass.
        REG_PC--;
        add_t(4);
    }
}

int in_with_flags(int port)
{
    int value = cpu_in(port);
    // IN r,(C) sets S, Z and P from the byte and clears H and N. Carry and bits 5 and 3 stay as
    // they were.
    REG_F = static_cast<Uchar>((REG_F & (CARRY_MASK | UNDOC_MASKS)) |
                               (sz53p_table[value & 0xFF] & ~UNDOC_MASKS));
    return value;
}

// Turns A back into two decimal digits after an addition or subtraction, with N telling which one
// it was. After 0x15 + 0x27 = 0x3C the low digit is above 9, so 6 is added and A becomes 0x42 with
// H set.
void do_daa()
{
    int a = REG_A;
    int f = REG_F;
    int low = a & 0x0F;
    int value = a;
    Uchar half;
    if (!(f & SUBTRACT_MASK)) {
        half = low > 9 ? HALF_CARRY_MASK : 0;
        if ((f & HALF_CARRY_MASK) || low > 9) {
            value += 6;
        }
        // Tested after the low digit is corrected, since that may carry upwards: 0x9A first
        // becomes 0xA0, which then gains 0x60 to give 0x100, that is 0x00 with carry. The mask
        // includes bit 8 so that 0xFA + 6 = 0x100 also passes.
        if ((f & CARRY_MASK) || (value & 0x1F0) > 0x90) {
            value += 0x60;
        }
    } else {
        half = ((f & HALF_CARRY_MASK) && low < 6) ? HALF_CARRY_MASK : 0;
        // After 0x15 - 0x06 = 0x0F with H set, 6 is taken off and A becomes 0x09. The mask keeps
        // the value a byte so that the borrow does not disturb the carry test on bit 8.
        if ((f & HALF_CARRY_MASK) || low > 9) {
            value = (value - 6) & 0xFF;
        }
        if ((f & CARRY_MASK) || a > 0x99) {
            // Removes 0x60 from the low byte, and the extra 0x100 makes bit 8 come out set when
            // the correction was chosen because A was above 0x99. If the old carry chose it, bit 8
            // may be clear, but the carry is then kept from F.
            value -= 0x160;
        }
    }
    // Carry can be gained here but never lost: without a new one the old flag passes through, so
    // multi-byte decimal arithmetic can chain.
    Uchar carry = static_cast<Uchar>((value & 0x100) ? CARRY_MASK : (f & CARRY_MASK));
    REG_F = static_cast<Uchar>(sz53p_table[value & 0xFF] | half | carry | (f & SUBTRACT_MASK));
    REG_A = static_cast<Uchar>(value);
}

void do_ld_a_special(int value)
{
    REG_A = static_cast<Uchar>(value);
    REG_F = static_cast<Uchar>((REG_F & CARRY_MASK) | (REG_A & (SIGN_MASK | UNDOC_MASKS)) |
                               zero_flag(REG_A) | (z80_state.iff2 ? PARITY_MASK : 0));
}

// Rotates three decimal digits to the right through A's low digit and memory. With A = 0x12 and
// 0x34 in memory, memory becomes 0x23 and A becomes 0x14. A's high digit stays.
void do_rrd()
{
    int m = cpu_read(REG_HL);
    int a = REG_A;
    cpu_write(REG_HL, ((m >> 4) | (a << 4)) & 0xFF);
    REG_A = static_cast<Uchar>((a & 0xF0) | (m & 0x0F));
    REG_F = static_cast<Uchar>((REG_F & CARRY_MASK) | sz53p_table[REG_A]);
}

// Rotates the digits the other way: with A = 0x12 and 0x34 in memory, memory becomes 0x42 and A
// becomes 0x13.
void do_rld()
{
    int m = cpu_read(REG_HL);
    int a = REG_A;
    cpu_write(REG_HL, ((m << 4) | (a & 0x0F)) & 0xFF);
    REG_A = static_cast<Uchar>((a & 0xF0) | (m >> 4));
    REG_F = static_cast<Uchar>((REG_F & CARRY_MASK) | sz53p_table[REG_A]);
}

// Bits 5 and 3 after LDI-type moves (n = A + byte) and CPI-type
// comparisons (n = A - byte - H): bit 1 and bit 3 of n.
inline Uchar block_undoc_bits(int n)
{
    return static_cast<Uchar>(((n & 0x02) << 4) | (n & UNDOC3_MASK));
}

void do_ldi_ldd(int step)
{
    int value = cpu_read(REG_HL);
    cpu_write(REG_DE, value);
    REG_HL += step;
    REG_DE += step;
    REG_BC--;
    // P here means that BC has not reached zero, so a program can loop on it. H and N end up
    // clear, while S, Z and C pass through.
    REG_F = static_cast<Uchar>((REG_F & (SIGN_MASK | ZERO_MASK | CARRY_MASK)) |
                               (REG_BC != 0 ? OVERFLOW_MASK : 0) | block_undoc_bits(REG_A + value));
    add_t(16);
}

// Does the whole repeated move in one call, so no tick, event or interrupt comes between its
// bytes. A BC of 0 stands for 65536 bytes; the pointers then move by 65536, which in 16 bits
// leaves them where they were.
void do_ldir_lddr(int step)
{
    Ushort count = REG_BC;
    int last;
    {
        const PcShared shared;
        last = mem_block_transfer(REG_DE, REG_HL, step, count);
    }
    REG_HL += step * count;
    REG_DE += step * count;
    REG_BC = 0;
    REG_F = static_cast<Uchar>((REG_F & (SIGN_MASK | ZERO_MASK | CARRY_MASK)) |
                               block_undoc_bits(REG_A + last));
    // Each byte costs 21 cycles except the last, which costs 16: three bytes take 2 * 21 + 16 =
    // 58. The mask turns a count of 0 into 65535 repeats plus the last byte.
    add_t(static_cast<tstate_t>((count - 1) & 0xFFFF) * 21 + 16);
}

// One comparison of CPI or CPD; true when A matched (HL).
bool compare_step(int step)
{
    int value = cpu_read(REG_HL);
    int a = REG_A;
    int r = a - value;
    // Saved before do_sub_flags overwrites F, because the block comparisons must leave carry as it
    // was.
    Uchar carry = REG_F & CARRY_MASK;
    do_sub_flags(a, value, r);
    REG_HL += step;
    REG_BC--;
    // The undocumented bits depend on the difference less the half borrow, so H must be read from
    // the flags just computed and before F is rebuilt below.
    int n = r - ((REG_F & HALF_CARRY_MASK) ? 1 : 0);
    REG_F = static_cast<Uchar>((REG_F & (SIGN_MASK | ZERO_MASK | HALF_CARRY_MASK | SUBTRACT_MASK)) |
                               carry | (REG_BC != 0 ? OVERFLOW_MASK : 0) | block_undoc_bits(n));
    return (r & 0xFF) == 0;
}

// Compares until a match or until BC runs out. BC is decremented before it is tested, so starting
// at 0 means up to 65536 comparisons. A match leaves HL one step past the matching byte.
void do_cpir_cpdr(int step)
{
    tstate_t t = 0;
    bool matched;
    do {
        matched = compare_step(step);
        t += 21;
    } while (!matched && REG_BC != 0);
    // Every round was counted as 21 cycles, but the last does not repeat and costs 16.
    add_t(t - 5);
}

inline void set_io_block_flags()
{
    // Must run after B has been decremented: Z then reports that the count has run out.
    REG_F = static_cast<Uchar>((REG_F & ~ZERO_MASK) | SUBTRACT_MASK | (REG_B == 0 ? ZERO_MASK : 0));
}

void in_block_step(int step)
{
    cpu_write(REG_HL, cpu_in(REG_C));
    REG_HL += step;
    REG_B--;
    set_io_block_flags();
}

void out_block_step(int step)
{
    cpu_out(REG_C, cpu_read(REG_HL));
    REG_HL += step;
    REG_B--;
    set_io_block_flags();
}

// Runs a block step until B reaches 0; a starting B of 0 gives 256 rounds because the decrement
// comes first. Cycles are added once at the end, so devices see t_count without the block's own
// time. Three rounds count 3 * 20 - 5 = 55.
void repeat_io_block(void (*block_step)(int), int step)
{
    tstate_t t = 0;
    do {
        block_step(step);
        t += 20;
    } while (REG_B != 0);
    add_t(t - 5);
}

// Returns a reference so that one lookup serves both as a source and as the target of the ED word
// loads.
Ushort& ed_pair(int op)
{
    switch ((op >> 4) & 3) {
    case 0: return REG_BC;
    case 1: return REG_DE;
    case 2: return REG_HL;
    default: return REG_SP;
    }
}

void report_unsupported()
{
    const PcShared shared;
    // Both bytes of the instruction have been fetched, so PC - 2 points back at the ED prefix.
    disassemble(static_cast<unsigned short>(REG_PC - 2));
    error("unsupported instruction");
}

// The trap opcodes ED 28-ED 3F (ED 2F, the debug stop, excluded).
bool do_trap(int op)
{
    // Stays in force for the whole switch, so a trap sees the address after its opcode and may
    // move the program counter.
    const PcShared shared;
    switch (op) {
    case 0x28: do_emt_system(); break;
    case 0x29: do_emt_mouse(); break;
    case 0x2A: do_emt_getddir(); break;
    case 0x2B: do_emt_setddir(); break;
    case 0x30: do_emt_open(); break;
    case 0x31: do_emt_close(); break;
    case 0x32: do_emt_read(); break;
    case 0x33: do_emt_write(); break;
    case 0x34: do_emt_lseek(); break;
    case 0x35: do_emt_strerror(); break;
    case 0x36: do_emt_time(); break;
    case 0x37: do_emt_opendir(); break;
    case 0x38: do_emt_closedir(); break;
    case 0x39: do_emt_readdir(); break;
    case 0x3A: do_emt_chdir(); break;
    case 0x3B: do_emt_getcwd(); break;
    case 0x3C: do_emt_misc(); break;
    case 0x3D: do_emt_ftruncate(); break;
    case 0x3E: do_emt_opendisk(); break;
    case 0x3F: do_emt_closedisk(); break;
    default: return false;
    }
    return true;
}

// ED 40-ED 7F: the register-operand group.
bool do_ED_register_group(int op)
{
    int r = (op >> 3) & 7;
    switch (op & 7) {
    case 0: {
        int value = in_with_flags(REG_C);
        // Field 6 has no register to load: the port is still read and the flags are set, but the
        // byte is dropped. The matching OUT form below sends 0.
        if (r != 6) {
            reg8(r) = static_cast<Uchar>(value);
        }
        add_t(11);
        return true;
    }
    case 1:
        cpu_out(REG_C, r == 6 ? 0 : reg8(r));
        add_t(12);
        return true;
    case 2:
        if (op & 0x08) {
            do_adc_word(ed_pair(op));
        } else {
            do_sbc_word(ed_pair(op));
        }
        add_t(15);
        return true;
    case 3:
        if (op & 0x08) {
            ed_pair(op) = static_cast<Ushort>(cpu_read_word(fetch_word()));
        } else {
            cpu_write_word(fetch_word(), ed_pair(op));
        }
        add_t(20);
        return true;
    case 4: {
        int a = REG_A;
        // NEG is computed as 0 - A, which gives the right flags for free: A = 0x01 becomes 0xFF
        // with carry, and A = 0 stays 0 without carry.
        REG_A = 0;
        do_sub_byte(a);
        add_t(8);
        return true;
    }
    case 5:
        REG_PC = static_cast<Ushort>(pop_word());
        // RETN brings iff1 back from iff2, undoing what accept_nmi did. RETI (0x4D) shares the
        // return but leaves iff1 alone, so a handler must use EI to allow interrupts again.
        if (op == 0x45) {
            z80_state.iff1 = z80_state.iff2;
        }
        add_t(14);
        return true;
    case 6:
        if (r == 1 || r == 5) {
            return false;
        }
        // Maps the field to a mode: 0 and 4 give mode 0, 2 and 6 give mode 1, 3 and 7 give mode 2.
        // Fields 1 and 5 were turned away above.
        z80_state.interrupt_mode = static_cast<Uchar>(r & 3 ? (r & 3) - 1 : 0);
        add_t(8);
        return true;
    default:
        break;
    }
    switch (op) {
    case 0x47: z80_state.i = REG_A; add_t(9); return true;
    // LD R,A only costs time, because no refresh register is kept.
    case 0x4F: add_t(9); return true;
    case 0x57: do_ld_a_special(z80_state.i); add_t(9); return true;
    // Reads of R return a pseudo-random byte instead of a refresh count. Programs that use R as a
    // source of chance get changing values, seeded in z80_reset.
    case 0x5F: do_ld_a_special((rand() >> 8) & 0xFF); add_t(9); return true;
    case 0x67: do_rrd(); add_t(18); return true;
    case 0x6F: do_rld(); add_t(18); return true;
    default: return false;
    }
}

// Dispatches the block instructions. The single compare and I/O steps get their cycles here
// because their helpers are shared with the repeating forms, which count their own; the move
// helpers add theirs themselves.
bool do_ED_block(int op)
{
    switch (op) {
    case 0xA0: do_ldi_ldd(1); return true;
    case 0xA8: do_ldi_ldd(-1); return true;
    case 0xB0: do_ldir_lddr(1); return true;
    case 0xB8: do_ldir_lddr(-1); return true;
    case 0xA1: compare_step(1); add_t(16); return true;
    case 0xA9: compare_step(-1); add_t(16); return true;
    case 0xB1: do_cpir_cpdr(1); return true;
    case 0xB9: do_cpir_cpdr(-1); return true;
    case 0xA2: in_block_step(1); add_t(15); return true;
    case 0xAA: in_block_step(-1); add_t(15); return true;
    case 0xA3: out_block_step(1); add_t(15); return true;
    case 0xAB: out_block_step(-1); add_t(15); return true;
    case 0xB2: repeat_io_block(in_block_step, 1); return true;
    case 0xBA: repeat_io_block(in_block_step, -1); return true;
    case 0xB3: repeat_io_block(out_block_step, 1); return true;
    case 0xBB: repeat_io_block(out_block_step, -1); return true;
    default: return false;
    }
}

// ALU group 0x80-0xBF and LD group 0x40-0x7F, expanded per opcode so the
// hot path has no operand decoding.
#define ALU_CASES(base, fn)                                                                        \
    case base + 0: fn(REG_B); add_t(4); break;                                                     \
    case base + 1: fn(REG_C); add_t(4); break;                                                     \
    case base + 2: fn(REG_D); add_t(4); break;                                                     \
    case base + 3: fn(REG_E); add_t(4); break;                                                     \
    case base + 4: fn(REG_H); add_t(4); break;                                                     \
    case base + 5: fn(REG_L); add_t(4); break;                                                     \
    case base + 6: fn(cpu_read(REG_HL)); add_t(7); break;                                          \
    case base + 7: fn(REG_A); add_t(4); break;

// dst must be a register that can be assigned to. The row 0x70 to 0x77 is written out in execute
// instead, since it stores to memory and contains HALT.
#define LD_CASES(base, dst)                                                                        \
    case base + 0: dst = REG_B; add_t(4); break;                                                   \
    case base + 1: dst = REG_C; add_t(4); break;                                                   \
    case base + 2: dst = REG_D; add_t(4); break;                                                   \
    case base + 3: dst = REG_E; add_t(4); break;                                                   \
    case base + 4: dst = REG_H; add_t(4); break;                                                   \
    case base + 5: dst = REG_L; add_t(4); break;                                                   \
    case base + 6: dst = static_cast<Uchar>(cpu_read(REG_HL)); add_t(7); break;                    \
    case base + 7: dst = REG_A; add_t(4); break;

HOT_PATH void jump_relative()
{
    // Fetched first because the jump counts from the following instruction: at 0x1000 a
    // displacement byte of 0xFE gives 0x1002 - 2, a jump to itself.
    int d = fetch_displacement();
    REG_PC = static_cast<Ushort>(REG_PC + d);
}

HOT_PATH void jump_relative_if(bool condition)
{
    if (condition) {
        jump_relative();
        add_t(12);
    } else {
        // Steps over the displacement without reading it.
        REG_PC++;
        add_t(7);
    }
}

HOT_PATH void jump_if(bool condition)
{
    // The address is fetched even when the jump is not taken, as that is what moves the program
    // counter past it.
    int address = fetch_word();
    if (condition) {
        REG_PC = static_cast<Ushort>(address);
    }
    add_t(10);
}

HOT_PATH void call_if(bool condition)
{
    int address = fetch_word();
    if (condition) {
        // The operand has already been fetched, so the pushed address is that of the instruction
        // after the CALL.
        push_word(REG_PC);
        REG_PC = static_cast<Ushort>(address);
        add_t(17);
    } else {
        add_t(10);
    }
}

HOT_PATH void return_if(bool condition)
{
    if (condition) {
        REG_PC = static_cast<Ushort>(pop_word());
        add_t(11);
    } else {
        add_t(5);
    }
}

HOT_PATH void restart(int address)
{
    push_word(REG_PC);
    REG_PC = static_cast<Ushort>(address);
    add_t(11);
}

HOT_PATH bool flag(Uchar mask)
{
    return (REG_F & mask) != 0;
}

HOT_PATH void exchange(Ushort& a, Ushort& b)
{
    Ushort t = a;
    a = b;
    b = t;
}

// Set while the last HALT left PC on itself to wait for an interrupt.
bool halt_waiting;

// Except on the Model I, HALT leaves the program counter on itself, so every pass runs it again
// for 4 cycles. Ticks and events go on meanwhile, until an interrupt is accepted and leave_halt
// steps past it. On the Model I, HALT resets the machine instead.
void do_halt()
{
    halt_waiting = trs_model != MODEL_I;
    if (halt_waiting) {
        REG_PC--;
    } else {
        // The reset works on z80_state.pc, and the end of this scope brings its value into cpu_pc.
        // Without that the loop would run on after the HALT.
        const PcShared shared;
        trs_reset(0);
    }
    add_t(4);
}

int do_ED_instruction();

// Executes one instruction whose first byte has been fetched; returns the
// ED handler's result, else 0.
HOT_PATH int execute(int opcode)
{
    switch (opcode) {
    case 0x00: add_t(4); break;
    case 0x01: REG_BC = static_cast<Ushort>(fetch_word()); add_t(10); break;
    case 0x02: cpu_write(REG_BC, REG_A); add_t(7); break;
    case 0x03: REG_BC++; add_t(6); break;
    case 0x04: REG_B = inc_byte(REG_B); add_t(4); break;
    case 0x05: REG_B = dec_byte(REG_B); add_t(4); break;
    case 0x06: REG_B = static_cast<Uchar>(fetch_byte()); add_t(7); break;
    case 0x07:
        REG_A = static_cast<Uchar>((REG_A << 1) | (REG_A >> 7));
        // After the rotation the old bit 7 sits in bit 0, which is also where F keeps carry, so
        // both come from A with one mask.
        REG_F = static_cast<Uchar>((REG_F & SZP_KEPT) | (REG_A & (UNDOC_MASKS | CARRY_MASK)));
        add_t(4);
        break;
    case 0x08: exchange(REG_AF, z80_state.af_prime.word); add_t(4); break;
    case 0x09: do_add_word(REG_BC); add_t(11); break;
    case 0x0A: REG_A = static_cast<Uchar>(cpu_read(REG_BC)); add_t(7); break;
    case 0x0B: REG_BC--; add_t(6); break;
    case 0x0C: REG_C = inc_byte(REG_C); add_t(4); break;
    case 0x0D: REG_C = dec_byte(REG_C); add_t(4); break;
    case 0x0E: REG_C = static_cast<Uchar>(fetch_byte()); add_t(7); break;
    case 0x0F: {
        Uchar carry = REG_A & CARRY_MASK;
        REG_A = static_cast<Uchar>((REG_A >> 1) | (carry << 7));
        REG_F = static_cast<Uchar>((REG_F & SZP_KEPT) | (REG_A & UNDOC_MASKS) | carry);
        add_t(4);
        break;
    }
    case 0x10:
        // B is decremented before the test, so starting at 0 loops 256 times. The flags are not
        // touched.
        if (--REG_B != 0) {
            jump_relative();
            add_t(13);
        } else {
            REG_PC++;
            add_t(8);
        }
        break;
    case 0x11: REG_DE = static_cast<Ushort>(fetch_word()); add_t(10); break;
    case 0x12: cpu_write(REG_DE, REG_A); add_t(7); break;
    case 0x13: REG_DE++; add_t(6); break;
    case 0x14: REG_D = inc_byte(REG_D); add_t(4); break;
    case 0x15: REG_D = dec_byte(REG_D); add_t(4); break;
    case 0x16: REG_D = static_cast<Uchar>(fetch_byte()); add_t(7); break;
    case 0x17: {
        Uchar carry = static_cast<Uchar>(REG_A >> 7);
        REG_A = static_cast<Uchar>((REG_A << 1) | (REG_F & CARRY_MASK));
        REG_F = static_cast<Uchar>((REG_F & SZP_KEPT) | (REG_A & UNDOC_MASKS) | carry);
        add_t(4);
        break;
    }
    case 0x18: jump_relative(); add_t(12); break;
    case 0x19: do_add_word(REG_DE); add_t(11); break;
    case 0x1A: REG_A = static_cast<Uchar>(cpu_read(REG_DE)); add_t(7); break;
    case 0x1B: REG_DE--; add_t(6); break;
    case 0x1C: REG_E = inc_byte(REG_E); add_t(4); break;
    case 0x1D: REG_E = dec_byte(REG_E); add_t(4); break;
    case 0x1E: REG_E = static_cast<Uchar>(fetch_byte()); add_t(7); break;
    case 0x1F: {
        Uchar carry = REG_A & CARRY_MASK;
        REG_A = static_cast<Uchar>((REG_A >> 1) | ((REG_F & CARRY_MASK) << 7));
        REG_F = static_cast<Uchar>((REG_F & SZP_KEPT) | (REG_A & UNDOC_MASKS) | carry);
        add_t(4);
        break;
    }
    case 0x20: jump_relative_if(!flag(ZERO_MASK)); break;
    case 0x21: REG_HL = static_cast<Ushort>(fetch_word()); add_t(10); break;
    case 0x22: cpu_write_word(fetch_word(), REG_HL); add_t(16); break;
    case 0x23: REG_HL++; add_t(6); break;
    case 0x24: REG_H = inc_byte(REG_H); add_t(4); break;
    case 0x25: REG_H = dec_byte(REG_H); add_t(4); break;
    case 0x26: REG_H = static_cast<Uchar>(fetch_byte()); add_t(7); break;
    case 0x27: do_daa(); add_t(4); break;
    case 0x28: jump_relative_if(flag(ZERO_MASK)); break;
    case 0x29: do_add_word(REG_HL); add_t(11); break;
    case 0x2A: REG_HL = static_cast<Ushort>(cpu_read_word(fetch_word())); add_t(16); break;
    case 0x2B: REG_HL--; add_t(6); break;
    case 0x2C: REG_L = inc_byte(REG_L); add_t(4); break;
    case 0x2D: REG_L = dec_byte(REG_L); add_t(4); break;
    case 0x2E: REG_L = static_cast<Uchar>(fetch_byte()); add_t(7); break;
    case 0x2F:
        REG_A = static_cast<Uchar>(~REG_A);
        REG_F = static_cast<Uchar>((REG_F & (SZP_KEPT | CARRY_MASK)) | HALF_CARRY_MASK | SUBTRACT_MASK |
                                   (REG_A & UNDOC_MASKS));
        add_t(4);
        break;
    case 0x30: jump_relative_if(!flag(CARRY_MASK)); break;
    case 0x31: REG_SP = static_cast<Ushort>(fetch_word()); add_t(10); break;
    case 0x32: cpu_write(fetch_word(), REG_A); add_t(13); break;
    case 0x33: REG_SP++; add_t(6); break;
    case 0x34: cpu_write(REG_HL, inc_byte(cpu_read(REG_HL))); add_t(11); break;
    case 0x35: cpu_write(REG_HL, dec_byte(cpu_read(REG_HL))); add_t(11); break;
    case 0x36: cpu_write(REG_HL, fetch_byte()); add_t(10); break;
    case 0x37:
        REG_F = static_cast<Uchar>((REG_F & SZP_KEPT) | (REG_A & UNDOC_MASKS) | CARRY_MASK);
        add_t(4);
        break;
    case 0x38: jump_relative_if(flag(CARRY_MASK)); break;
    case 0x39: do_add_word(REG_SP); add_t(11); break;
    case 0x3A: REG_A = static_cast<Uchar>(cpu_read(fetch_word())); add_t(13); break;
    case 0x3B: REG_SP--; add_t(6); break;
    case 0x3C: REG_A = inc_byte(REG_A); add_t(4); break;
    case 0x3D: REG_A = dec_byte(REG_A); add_t(4); break;
    case 0x3E: REG_A = static_cast<Uchar>(fetch_byte()); add_t(7); break;
    case 0x3F: {
        Uchar carry = REG_F & CARRY_MASK;
        // CCF moves the old carry into H and inverts C, hence exactly one of the two is set.
        REG_F = static_cast<Uchar>((REG_F & SZP_KEPT) | (REG_A & UNDOC_MASKS) |
                                   (carry ? HALF_CARRY_MASK : CARRY_MASK));
        add_t(4);
        break;
    }
    LD_CASES(0x40, REG_B)
    LD_CASES(0x48, REG_C)
    LD_CASES(0x50, REG_D)
    LD_CASES(0x58, REG_E)
    LD_CASES(0x60, REG_H)
    LD_CASES(0x68, REG_L)
    case 0x70: cpu_write(REG_HL, REG_B); add_t(7); break;
    case 0x71: cpu_write(REG_HL, REG_C); add_t(7); break;
    case 0x72: cpu_write(REG_HL, REG_D); add_t(7); break;
    case 0x73: cpu_write(REG_HL, REG_E); add_t(7); break;
    case 0x74: cpu_write(REG_HL, REG_H); add_t(7); break;
    case 0x75: cpu_write(REG_HL, REG_L); add_t(7); break;
    case 0x76: do_halt(); break;
    case 0x77: cpu_write(REG_HL, REG_A); add_t(7); break;
    LD_CASES(0x78, REG_A)
    ALU_CASES(0x80, do_add_byte)
    ALU_CASES(0x88, do_adc_byte)
    ALU_CASES(0x90, do_sub_byte)
    ALU_CASES(0x98, do_sbc_byte)
    ALU_CASES(0xA0, do_and_byte)
    ALU_CASES(0xA8, do_xor_byte)
    ALU_CASES(0xB0, do_or_byte)
    ALU_CASES(0xB8, do_cp)
    case 0xC0: return_if(!flag(ZERO_MASK)); break;
    case 0xC1: REG_BC = static_cast<Ushort>(pop_word()); add_t(10); break;
    case 0xC2: jump_if(!flag(ZERO_MASK)); break;
    // Reads at the program counter without stepping over the operand, because the counter is
    // replaced anyway.
    case 0xC3: REG_PC = static_cast<Ushort>(cpu_read_word(REG_PC)); add_t(10); break;
    case 0xC4: call_if(!flag(ZERO_MASK)); break;
    case 0xC5: push_word(REG_BC); add_t(11); break;
    case 0xC6: do_add_byte(fetch_byte()); add_t(7); break;
    case 0xC7: restart(0x00); break;
    case 0xC8: return_if(flag(ZERO_MASK)); break;
    case 0xC9: REG_PC = static_cast<Ushort>(pop_word()); add_t(10); break;
    case 0xCA: jump_if(flag(ZERO_MASK)); break;
    case 0xCB: do_CB_instruction(); break;
    case 0xCC: call_if(flag(ZERO_MASK)); break;
    case 0xCD: call_if(true); break;
    case 0xCE: do_adc_byte(fetch_byte()); add_t(7); break;
    case 0xCF: restart(0x08); break;
    case 0xD0: return_if(!flag(CARRY_MASK)); break;
    case 0xD1: REG_DE = static_cast<Ushort>(pop_word()); add_t(10); break;
    case 0xD2: jump_if(!flag(CARRY_MASK)); break;
    case 0xD3: cpu_out(fetch_byte(), REG_A); add_t(11); break;
    case 0xD4: call_if(!flag(CARRY_MASK)); break;
    case 0xD5: push_word(REG_DE); add_t(11); break;
    case 0xD6: do_sub_byte(fetch_byte()); add_t(7); break;
    case 0xD7: restart(0x10); break;
    case 0xD8: return_if(flag(CARRY_MASK)); break;
    case 0xD9:
        // AF is not part of EXX; it has its own exchange at 0x08.
        exchange(REG_BC, z80_state.bc_prime.word);
        exchange(REG_DE, z80_state.de_prime.word);
        exchange(REG_HL, z80_state.hl_prime.word);
        add_t(4);
        break;
    case 0xDA: jump_if(flag(CARRY_MASK)); break;
    case 0xDB: REG_A = static_cast<Uchar>(cpu_in(fetch_byte())); add_t(10); break;
    case 0xDC: call_if(flag(CARRY_MASK)); break;
    case 0xDD: do_indexed_instruction(&REG_IX); break;
    case 0xDE: do_sbc_byte(fetch_byte()); add_t(7); break;
    case 0xDF: restart(0x18); break;
    case 0xE0: return_if(!flag(PARITY_MASK)); break;
    case 0xE1: REG_HL = static_cast<Ushort>(pop_word()); add_t(10); break;
    case 0xE2: jump_if(!flag(PARITY_MASK)); break;
    case 0xE3: {
        int value = cpu_read_word(REG_SP);
        cpu_write_word(REG_SP, REG_HL);
        REG_HL = static_cast<Ushort>(value);
        add_t(19);
        break;
    }
    case 0xE4: call_if(!flag(PARITY_MASK)); break;
    case 0xE5: push_word(REG_HL); add_t(11); break;
    case 0xE6: do_and_byte(fetch_byte()); add_t(7); break;
    case 0xE7: restart(0x20); break;
    case 0xE8: return_if(flag(PARITY_MASK)); break;
    case 0xE9: REG_PC = REG_HL; add_t(4); break;
    case 0xEA: jump_if(flag(PARITY_MASK)); break;
    case 0xEB: exchange(REG_DE, REG_HL); add_t(4); break;
    case 0xEC: call_if(flag(PARITY_MASK)); break;
    case 0xED: return do_ED_instruction();
    case 0xEE: do_xor_byte(fetch_byte()); add_t(7); break;
    case 0xEF: restart(0x28); break;
    case 0xF0: return_if(!flag(SIGN_MASK)); break;
    case 0xF1: REG_AF = static_cast<Ushort>(pop_word()); add_t(10); break;
    case 0xF2: jump_if(!flag(SIGN_MASK)); break;
    case 0xF3: z80_state.iff1 = 0; z80_state.iff2 = 0; add_t(4); break;
    case 0xF4: call_if(!flag(SIGN_MASK)); break;
    case 0xF5: push_word(REG_AF); add_t(11); break;
    case 0xF6: do_or_byte(fetch_byte()); add_t(7); break;
    case 0xF7: restart(0x30); break;
    case 0xF8: return_if(flag(SIGN_MASK)); break;
    case 0xF9: REG_SP = REG_HL; add_t(6); break;
    case 0xFA: jump_if(flag(SIGN_MASK)); break;
    // Interrupts are enabled at once, but check_interrupts sees this opcode and waits until the
    // next instruction has run.
    case 0xFB: z80_state.iff1 = 1; z80_state.iff2 = 1; add_t(4); break;
    case 0xFC: call_if(flag(SIGN_MASK)); break;
    case 0xFD: do_indexed_instruction(&REG_IY); break;
    case 0xFE: do_cp(fetch_byte()); add_t(7); break;
    default: restart(0x38); break;
    }
    return 0;
}

#undef ALU_CASES
#undef LD_CASES

// Work due once per timer period, run between instructions with the program counter shared. While
// trs_paused is set it stays here handling events, so guest time stands still.
void tick()
{
    trs_end_turbo_presses();
    if (trs_timer_host_poll_due()) {
        trs_get_event(0);
        trs_timer_host_poll_done();
    }
    while (trs_paused) {
        trs_get_event(1);
    }
    trs_timer_sync_with_host();
    // Taken after the events and the pause, since handling them may load a snapshot and so change
    // t_count. The next period counts from the value found now.
    last_t_count = z80_state.t_count;
    if (trs_script_active) {
        trs_script_tick();
    }
}

// The distance either way from the last tick: t_count falls below it only
// when a snapshot is loaded, so the forward distance alone is tested first.
HOT_PATH bool tick_due()
{
    const tstate_t now = z80_state.t_count;
    if (now - last_t_count < cycles_per_timer) {
        return false;
    }
    return now >= last_t_count || last_t_count - now >= cycles_per_timer;
}

HOT_PATH bool event_due()
{
    // A sched of 0 means that no event is planned. Otherwise the signed difference turns negative
    // once t_count has gone past it: sched 1000 fires at 1001, not at 1000.
    return z80_state.sched != 0 &&
           static_cast<int64_t>(z80_state.sched - z80_state.t_count) < 0;
}

// An interrupt taken on a waiting HALT returns to the instruction after it.
inline void leave_halt(int opcode)
{
    // halt_waiting is needed beside the opcode: a HALT that reset the machine did not leave the
    // program counter on itself, and stepping it would skip an instruction.
    if (opcode == OPCODE_HALT && halt_waiting) {
        REG_PC++;
    }
}

void accept_nmi(int opcode)
{
    leave_halt(opcode);
    push_word(REG_PC);
    // Only iff1 is cleared. iff2 keeps the earlier setting so that RETN can restore it.
    z80_state.iff1 = 0;
    REG_PC = 0x0066;
    // The request line may stay raised, so this mark keeps the same request from being accepted
    // again after every instruction.
    z80_state.nmi_seen = 1;
    if (trs_model == MODEL_I) {
        trs_reset_button_interrupt(0);
    }
}

void accept_irq(int opcode)
{
    leave_halt(opcode);
    push_word(REG_PC);
    // Keeps a request that is still pending from interrupting its own handler; the handler allows
    // interrupts again with EI.
    z80_state.iff1 = 0;
    switch (z80_state.interrupt_mode) {
    // Mode 1 is the mode with a handler address here: a call to 0x0038.
    case 1: REG_PC = 0x0038; break;
    case 0: error("interrupt in im0 not supported"); break;
    default: error("interrupt in im2 not supported"); break;
    }
}

// Takes at most one interrupt per instruction, the non-maskable one first. The delay after EI lets
// the usual EI and RET at the end of a handler finish, so the stack does not grow with every
// interrupt that is already waiting.
inline void check_interrupts(int opcode)
{
    if (z80_state.nmi && !z80_state.nmi_seen) {
        accept_nmi(opcode);
    } else if (z80_state.irq && z80_state.iff1 == 1 && opcode != OPCODE_EI) {
        accept_irq(opcode);
    }
}

} // namespace

namespace {

int do_ED_instruction()
{
    int op = fetch_byte();
    if (op == 0x2F) {
        // ED 2F is the debug stop. Only a positive value is lowered, so a negative one, which asks
        // for an earlier stop, stays in force. The 1 returned tells z80_run's caller why the run
        // ended.
        if (trs_continuous > 0) {
            trs_continuous = 0;
        }
        return 1;
    }
    bool known;
    if (op < 0x40) {
        known = do_trap(op);
    } else if (op < 0x80) {
        known = do_ED_register_group(op);
    } else {
        known = do_ED_block(op);
    }
    if (!known) {
        report_unsupported();
    }
    return 0;
}

}  // namespace

// Runs until trs_continuous drops to 0 or below. With 0 passed in, it runs one instruction and
// then takes an interrupt if one is due. The return value is that of the last ED instruction: 1
// for the debug stop, otherwise 0.
int z80_run(int continuous)
{
    trs_continuous = continuous;
    cpu_pc = z80_state.pc.word;
    int result = 0;
    for (;;) {
        // Done before the fetch, so if the tick changes the program counter or the registers, the
        // next instruction already uses the new state.
        if (tick_due()) {
            const PcShared shared;
            tick();
        }
        int opcode = fetch_byte();
        int value = execute(opcode);
        // Other opcodes leave the result alone, so it is not cleared by plain instructions that
        // follow.
        if (opcode == 0xED) {
            result = value;
        }
        // Comes before the interrupt check, so an interrupt raised by the event is taken in the
        // same pass.
        if (event_due()) {
            const PcShared shared;
            trs_do_event();
        }
        // A negative value leaves at once, without pushing a return address or entering a handler.
        // A value of 0 lets check_interrupts run first.
        if (trs_continuous < 0) {
            break;
        }
        check_interrupts(opcode);
        if (trs_continuous <= 0) {
            break;
        }
    }
    // Outside the loop z80_state.pc is the valid copy; without this line callers would see the
    // address from the last exchange.
    z80_state.pc.word = cpu_pc;
    return result;
}

// Sets the control state only: the general registers, SP and t_count keep their values. Clearing
// sched drops a planned event. It writes z80_state.pc, so a reset during a run must happen inside
// a PcShared scope to take effect.
void z80_reset(void)
{
    z80_state.nmi = 0;
    z80_state.irq = 0;
    z80_state.pc.word = 0x0000;
    z80_state.i = 0;
    z80_state.iff1 = 0;
    z80_state.iff2 = 0;
    z80_state.interrupt_mode = 0;
    z80_state.sched = 0;
    srand(static_cast<unsigned>(time(nullptr)));
}

namespace {

// The order here is the order in the snapshot, used by both saving and loading. Changing it would
// put values from existing snapshots into the wrong registers.
std::array<wordregister*, 12> snapshot_pairs()
{
    return {&z80_state.af, &z80_state.bc, &z80_state.de, &z80_state.hl,
            &z80_state.ix, &z80_state.iy, &z80_state.sp, &z80_state.pc,
            &z80_state.af_prime, &z80_state.bc_prime, &z80_state.de_prime, &z80_state.hl_prime};
}

// The flip-flops as the loaded machine shows them. Snapshots are taken
// between instructions, after the CPU has taken any interrupt it could: a
// request still pending in mode 1 means that interrupts were off; with none
// pending, a machine that has interrupts to take (the Model I's clock has
// no mask; the other models' mask has a source enabled) takes them, its
// handler having just acknowledged the last one. Modes 0 and 2 are not
// emulated and keep interrupts off. Both flip-flops get the value, as EI
// and DI leave them.
Uchar interrupts_enabled_after_load()
{
    return z80_state.interrupt_mode == 1 && !z80_state.irq && trs_interrupt_sources_enabled();
}

}  // namespace

// Writes fields in the exact order and widths that trs_z80_load reads, so the two must be changed
// together. iff1 and iff2 are not written; loading works them out again. It reads z80_state.pc, so
// the program counter must be shared when it is called.
void trs_z80_save(FILE* file)
{
    for (const wordregister* pair : snapshot_pairs()) {
        trs_save_uint16(file, &pair->word, 1);
    }
    const Uchar bytes[] = {z80_state.i, z80_state.interrupt_mode};
    trs_save_uchar(file, bytes, 2);
    const int lines[] = {z80_state.irq, z80_state.nmi, z80_state.nmi_seen, z80_state.delay};
    trs_save_int(file, lines, 4);
    // Copied into a 64-bit variable so that the stored width does not depend on tstate_t.
    const uint64_t t_count = z80_state.t_count;
    trs_save_uint64(file, &t_count, 1);
    trs_save_float(file, &z80_state.clockMHz, 1);
    const uint64_t times[] = {z80_state.sched, last_t_count};
    trs_save_uint64(file, times, 2);
}

void trs_z80_load(FILE* file)
{
    for (wordregister* pair : snapshot_pairs()) {
        trs_load_uint16(file, &pair->word, 1);
    }
    Uchar bytes[] = {z80_state.i, z80_state.interrupt_mode};
    trs_load_uchar(file, bytes, 2);
    z80_state.i = bytes[0];
    // A mode above 2 cannot exist, so such a value from the file is replaced by 0.
    z80_state.interrupt_mode = bytes[1] <= 2 ? bytes[1] : 0;
    int lines[] = {z80_state.irq, z80_state.nmi, z80_state.nmi_seen, z80_state.delay};
    trs_load_int(file, lines, 4);
    // Any non-zero number counts as a raised line and is stored as 1.
    z80_state.irq = lines[0] != 0;
    z80_state.nmi = lines[1] != 0;
    z80_state.nmi_seen = lines[2] != 0;
    z80_state.delay = lines[3];
    uint64_t t_count = z80_state.t_count;
    trs_load_uint64(file, &t_count, 1);
    z80_state.t_count = t_count;
    trs_load_float(file, &z80_state.clockMHz, 1);
    uint64_t times[] = {z80_state.sched, last_t_count};
    trs_load_uint64(file, times, 2);
    z80_state.sched = times[0];
    last_t_count = times[1];
    // Has to come last, because the answer depends on the interrupt mode and the pending request
    // just loaded.
    z80_state.iff1 = z80_state.iff2 = interrupts_enabled_after_load();
}
