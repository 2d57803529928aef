/*
 * Writes instruction bytes into emulated memory, disassembles them, and checks the printed line
 * and the returned address of the next instruction. One test pins exact text for chosen opcodes;
 * the sweeps run over whole ranges of bytes and check counts and lengths instead. Memory must be
 * written before a disassemble call, since the call gets just an address. Printed text piles up in
 * a capture, so a check on one call looks at the part added after a remembered length.
 */
#include <string>
#include <vector>

#include "debugger/debugger_fixture.h"

namespace {

// bytes are written from pc upwards. next is the address after the instruction, kept within 16
// bits, so a one-byte instruction at 0xffff has next 0x0000.
struct DisCase {
    int pc;
    std::vector<int> bytes;
    const char* line;
    int next;
};

// Relative jumps print their target, counted from the next instruction: 10 80 at 4000h gives 4002h
// - 80h = 3f82h, and 38 7f at fff0h gives fff2h + 7fh, which wraps to 0071h. An undefined opcode
// after dd or fd uses up the prefix alone, so next is 0x4001; after ed it uses up both bytes.
const DisCase dis_cases[] = {
    {0x4000, {0x18, 0xfe}, "4000  18 fe        jr\t4000h\n", 0x4002},
    {0x4000, {0x20, 0x10}, "4000  20 10        jr\tnz,4012h\n", 0x4002},
    {0x4000, {0x10, 0x80}, "4000  10 80        djnz\t3f82h\n", 0x4002},
    {0xfff0, {0x38, 0x7f}, "fff0  38 7f        jr\tc,0071h\n", 0xfff2},
    {0x4000, {0x00}, "4000  00           nop\n", 0x4001},
    {0x4000, {0x01, 0x34, 0x12}, "4000  01 34 12     ld\tbc,1234h\n", 0x4003},
    {0x4000, {0x3e, 0xa5}, "4000  3e a5        ld\ta,a5h\n", 0x4002},
    {0x4000, {0x32, 0x00, 0x60}, "4000  32 00 60     ld\t(6000h),a\n", 0x4003},
    {0x4000, {0xff}, "4000  ff           rst\t38h\n", 0x4001},
    {0x4000, {0xdb, 0xe0}, "4000  db e0        in\ta,(e0h)\n", 0x4002},
    {0x4000, {0xcb, 0x36}, "4000  cb 36        slia\t(hl)\n", 0x4002},
    {0x4000, {0xcb, 0x7e}, "4000  cb 7e        bit\t7,(hl)\n", 0x4002},
    {0x4000, {0xcb, 0xc7}, "4000  cb c7        set\t0,a\n", 0x4002},
    {0x4000, {0xdd, 0xcb, 0x05, 0x46}, "4000  dd cb 05 46  bit\t0,(ix+05h)\n", 0x4004},
    {0x4000, {0xdd, 0xcb, 0x05, 0x40}, "4000  dd cb 05 40  bit\t0,(ix+05h)\t;undoc equiv\n", 0x4004},
    {0x4000, {0xfd, 0xcb, 0xfe, 0x00}, "4000  fd cb fe 00  ld\tb,rlc (iy+feh)\t;undoc equiv\n", 0x4004},
    {0x4000, {0xfd, 0xcb, 0x01, 0xbe}, "4000  fd cb 01 be  res\t7,(iy+01h)\n", 0x4004},
    {0x4000, {0xdd, 0xcb, 0x02, 0xf9}, "4000  dd cb 02 f9  ld\tc,set 7,(ix+02h)\t;undoc equiv\n", 0x4004},
    {0x4000, {0xdd, 0x36, 0x05, 0x7f}, "4000  dd 36 05 7f  ld\t(ix+05h),7fh\n", 0x4004},
    {0x4000, {0xdd, 0x21, 0x00, 0x80}, "4000  dd 21 00 80  ld\tix,8000h\n", 0x4004},
    {0x4000, {0xfd, 0x7e, 0x10}, "4000  fd 7e 10     ld\ta,(iy+10h)\n", 0x4003},
    {0x4000, {0xdd, 0x45}, "4000  dd 45        ld\tb,ixl\n", 0x4002},
    {0x4000, {0xdd, 0x84}, "4000  dd 84        add\ta,ixh\n", 0x4002},
    {0x4000, {0xfd, 0x45}, "4000  fd           undefined\n", 0x4001},
    {0x4000, {0xdd, 0x00}, "4000  dd           undefined\n", 0x4001},
    {0x4000, {0xdd, 0xdd}, "4000  dd           undefined\n", 0x4001},
    {0x4000, {0xfd, 0xe9}, "4000  fd e9        jp\t(iy)\n", 0x4002},
    {0x4000, {0xed, 0x3c}, "4000  ed 3c        emt_misc\n", 0x4002},
    {0x4000, {0xed, 0x2f}, "4000  ed 2f        emt_debug\n", 0x4002},
    {0x4000, {0xed, 0x28}, "4000  ed 28        emt_system\n", 0x4002},
    {0x4000, {0xed, 0x3f}, "4000  ed 3f        emt_closedisk\n", 0x4002},
    {0x4000, {0xed, 0x00}, "4000  ed 00        undefined\n", 0x4002},
    {0x4000, {0xed, 0xff}, "4000  ed ff        undefined\n", 0x4002},
    {0x4000, {0xed, 0x4c}, "4000  ed 4c        neg\t;undoc equiv\n", 0x4002},
    {0x4000, {0xed, 0x45}, "4000  ed 45        retn\n", 0x4002},
    {0x4000, {0xed, 0x4d}, "4000  ed 4d        reti\n", 0x4002},
    {0x4000, {0xed, 0x7e}, "4000  ed 7e        im\t2\t;undoc equiv\n", 0x4002},
    {0x4000, {0xed, 0x43, 0x34, 0x12}, "4000  ed 43 34 12  ld\t(1234h),bc\n", 0x4004},
    {0x4000, {0xed, 0x6b, 0x00, 0x50}, "4000  ed 6b 00 50  ld\thl,(5000h)\t;undoc equiv\n", 0x4004},
    {0x4000, {0xed, 0x71}, "4000  ed 71        out\t(c),0\n", 0x4002},
    {0x4000, {0xed, 0xb0}, "4000  ed b0        ldir\n", 0x4002},
    {0xfffe, {0x18, 0x00}, "fffe  18 00        jr\t0000h\n", 0x0000},
    {0xffff, {0x00}, "ffff  00           nop\n", 0x0000},
};

class DisassembleTest : public DebuggerTest {};

TEST_F(DisassembleTest, PrintsLineAndReturnsNextAddress)
{
    for (const DisCase& c : dis_cases) {
        SCOPED_TRACE(c.line);
        int address = c.pc;
        for (int b : c.bytes) mem_write(address++, b);
        size_t before = out.text().size();
        EXPECT_EQ(disassemble(static_cast<unsigned short>(c.pc)), c.next);
        EXPECT_EQ(out.text().substr(before), c.line);
    }
}

// Counts the second bytes after a prefix that disassemble as "undefined".
int undefined_after(int prefix)
{
    Capture capture;
    dis_set_output(capture.stream);
    int count = 0;
    for (int op = 0; op < 256; op++) {
        mem_write(0x5000, prefix);
        mem_write(0x5001, op);
        size_t before = capture.text().size();
        disassemble(0x5000);
        if (capture.text().find("undefined", before) != std::string::npos) count++;
    }
    // Detaches the local capture before it is destroyed, so the disassembler is not left with its
    // stream.
    dis_set_output(nullptr);
    return count;
}

TEST_F(DisassembleTest, PrefixTablesDefineTheExecutedInstructions)
{
    // Of 256 second bytes, ed leaves 256 - 159 = 97 defined. dd has 86 and fd 40, as some forms
    // are accepted after dd alone: dd 45 is ld b,ixl but fd 45 is undefined.
    EXPECT_EQ(undefined_after(0xcb), 0);
    EXPECT_EQ(undefined_after(0xed), 159);
    EXPECT_EQ(undefined_after(0xdd), 170);
    EXPECT_EQ(undefined_after(0xfd), 216);
}

TEST_F(DisassembleTest, EveryInstructionHasALengthOfOneToFour)
{
    for (int first = 0; first < 256; first++) {
        for (int second = 0; second < 256; second++) {
            poke(0x5000, {first, second, 0x11, second});
            int length = disassemble(0x5000) - 0x5000;
            ASSERT_GE(length, 1) << first << " " << second;
            ASSERT_LE(length, 4) << first << " " << second;
        }
    }
}

TEST_F(DisassembleTest, UndefinedEdOpcodeTakesTwoBytes)
{
    // 4e must not be decoded again as an instruction of its own: the second call starts at 0x6002
    // and finds the nop.
    poke(0x6000, {0xed, 0x4e, 0x00});
    EXPECT_EQ(disassemble(0x6000), 0x6002);
    EXPECT_EQ(disassemble(0x6002), 0x6003);
    EXPECT_EQ(out.text(), "6000  ed 4e        undefined\n6002  00           nop\n");
}

} // namespace
