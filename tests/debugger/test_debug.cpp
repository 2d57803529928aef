/*
 * Drives the debugger shell with command lines and compares its printed text, the CPU state and
 * memory with exact values. The lines go through shell() or replies() of the base fixture, which
 * initialise the shell anew on the same machine, so trap numbers start again at 0 while registers
 * and memory carry over from one call to the next. A reply is the text between two prompts, less
 * the empty line and the disassembly that follow a command. Programs are poked as opcode bytes,
 * and a test that runs one repeatedly puts pc back itself.
 */
#include <string>
#include <vector>

#include <unistd.h>

#include "debugger/debugger_fixture.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"

namespace {

using Replies = std::vector<std::string>;

class ShellTest : public DebuggerTest {
protected:
    void SetUp() override
    {
        DebuggerTest::SetUp();
        // The base set-up resets the machine, so these values must come after it. Test code sits
        // at 5000 and the stack grows down from 7000, clear of that code and of the data the tests
        // keep at 6000.
        z80_state.sp.word = 0x7000;
        z80_state.pc.word = 0x5000;
    }

    // Runs one command and gives its reply. replies() needs a second prompt to close a reply, so
    // if the shell shows no further prompt the vector is empty and the fallback text makes the
    // comparison fail readably instead of indexing past the end.
    std::string reply(const std::string& line)
    {
        Replies r = replies(line + "\n");
        return r.empty() ? "<no reply>" : r[0];
    }
};

// Gives lower-case digits with no prefix or leading zeros, the form in which the shell's commands
// take addresses: 0x4000 + 10 becomes "400a".
std::string hex(int value)
{
    char text[16];
    snprintf(text, sizeof text, "%x", value);
    return text;
}

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    // Moving on by one character, not by the length of the match, would also count overlapping
    // matches; for the newlines and the word sought here that makes no difference.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(ShellTest, InitAnnouncesHelp)
{
    // This banner is what shell() measures and cuts off before it returns, so it is checked here,
    // where debug_init runs without the command loop.
    debug_set_streams(stdin, out.stream);
    debug_init();
    EXPECT_EQ(out.text(), "Type \"help\" for a list of commands.\n");
}

TEST_F(ShellTest, PromptFollowsDisassemblyOfPc)
{
    poke(0x5000, {0x3e, 0x07});
    // With no input the shell still shows one full round: empty line, instruction at pc, prompt.
    // replies() relies on this layout when it drops the last line of a chunk, so a change here
    // shifts the replies of the other tests.
    EXPECT_EQ(shell(""), "\n5000  3e 07        ld\ta,07h\n(kmon) ");
}

TEST_F(ShellTest, EndOfInputAndQuitReturn)
{
    // The last line has no newline, yet it is run, and a second prompt follows it before the end
    // of input is met; that prompt is what completes the one reply.
    EXPECT_EQ(replies("dump").size(), 1u);
    // Had the shell gone on after quit, the dump would have printed its "Flags:" heading.
    EXPECT_EQ(count_of(shell("quit\ndump\n"), "Flags:"), 0);
}

TEST_F(ShellTest, HelpListsEveryCommandInFourSections)
{
    std::string help = reply("help");
    // The help's own heading begins with the prompt text. find_prompt skips a prompt followed by
    // "commands:", so the whole help arrives as one reply with this heading still in it.
    EXPECT_EQ(help.rfind("(kmon) commands:\n\nRunning:\n    run\n        Hard reset", 0), 0u);
    size_t running = help.find("\nRunning:\n"), printing = help.find("\nPrinting:\n");
    size_t traps_at = help.find("\nTraps:\n"), misc = help.find("\nMiscellaneous:\n");
    ASSERT_NE(misc, std::string::npos);
    EXPECT_LT(running, printing);
    EXPECT_LT(printing, traps_at);
    EXPECT_LT(traps_at, misc);
    const char* syntax[] = {"run", "cont", "step", "stepint", "next", "nextint", "reset", "softreset",
                            "dump", "list", "traceon", "traceoff", "diskdump", "status", "clear",
                            "delete <n>", "delete *", "stop at <addr>", "break <addr>", "trace <addr>",
                            "traceon at <addr>", "traceoff at <addr>", "watch <addr>", "timeroff",
                            "timeron", "diskdebug <hexval>", "kmoninfo", "help", "?", "quit"};
    // The newline, the four spaces and the closing newline tie the match to a whole syntax line;
    // without them "trace <addr>" could be satisfied by other text that merely contains it.
    for (const char* s : syntax) EXPECT_NE(help.find(std::string("\n    ") + s + "\n"), std::string::npos) << s;
    EXPECT_NE(help.find("\n        Exit from Vorn.\n"), std::string::npos);
    size_t line_start = 0;
    // Walks the help line by line. Each line must end in a newline, and one that is neither empty
    // nor a heading ending in a colon must be indented by at least four spaces.
    while (line_start < help.size()) {
        size_t end = help.find('\n', line_start);
        ASSERT_NE(end, std::string::npos);
        std::string line = help.substr(line_start, end - line_start);
        bool heading = line.empty() || line.back() == ':';
        if (!heading) {
            EXPECT_EQ(line.rfind("    ", 0), 0u) << line;
        }
        line_start = end + 1;
    }
    EXPECT_EQ(reply("?"), help);
}

TEST_F(ShellTest, KmoninfoReportsLimits)
{
    // Reply 0 belongs to the break command, which is there so that the count of set traps is 1 and
    // not the value of an empty table.
    std::string info = replies("break 4000\nkmoninfo\n")[1];
    size_t first_line = info.find('\n');
    ASSERT_NE(first_line, std::string::npos);
    // The comparison starts at the first newline, so the wording of the first line is left open
    // while the limits below it are fixed.
    EXPECT_EQ(info.substr(first_line),
              "\n\nTraps set: 1 (maximum 100)\nSize of address space: 0x10000\n"
              "Maximum length of command line: 256\nGNU Readline library support disabled.\n");
}

TEST_F(ShellTest, DumpPrintsRegisterLayout)
{
    // F is d5, in binary 1101 0101, and the flag row spells it out from the top bit: S 1, Z 1,
    // unused 0, H 1, unused 0, PV 1, N 0, C 1. The other pairs hold distinct values so that two
    // swapped columns would show.
    z80_state.af.word = 0x12d5;
    z80_state.bc.word = 0x3456;
    z80_state.de.word = 0x789a;
    z80_state.hl.word = 0xbcde;
    z80_state.ix.word = 0x1111;
    z80_state.iy.word = 0x2222;
    z80_state.af_prime.word = 0xaaaa;
    z80_state.bc_prime.word = 0xbbbb;
    z80_state.de_prime.word = 0xcccc;
    z80_state.hl_prime.word = 0xdddd;
    z80_state.iff1 = 1;
    z80_state.interrupt_mode = 1;
    // This count is larger than 32 bits can hold (4294967295), so a counter printed through a
    // narrower type would come out wrong.
    z80_state.t_count = 123456789012ull;
    z80_state.delay = 3;
    trs_autodelay = 0;
    EXPECT_EQ(reply("dump"),
              "\n       S Z - H - PV N C   IFF1 IFF2 IM\n"
              "Flags: 1 1 0 1 0  1 0 1     1    0   1\n\n"
              "A F: 12 d5    IX: 1111    AF': aaaa\n"
              "B C: 34 56    IY: 2222    BC': bbbb\n"
              "D E: 78 9a    PC: 5000    DE': cccc\n"
              "H L: bc de    SP: 7000    HL': dddd\n"
              "\nT-state counter: 123456789012    Delay setting: 3 (fixed)\n");
    // The delay value stays 3; trs_autodelay alone picks the word in brackets.
    trs_autodelay = 1;
    EXPECT_NE(reply("dump").find("Delay setting: 3 (auto)\n"), std::string::npos);
}

// A command and its entire reply, compared for equality; the table of malformed commands uses it
// too.
struct MemoryCase {
    const char* command;
    const char* expected;
};

TEST_F(ShellTest, MemoryFormsPrintLines)
{
    // Puts 17 bytes at 4000 to 4010, the last being 99, so that a 16-byte line ends just before
    // it. 00, 7f, 80 and ff test the text column, where bytes that cannot be printed appear as
    // dots.
    poke(0x1000 + 0x3000, {'H', 'i', 0x00, 0x7f, 0x20, 0x41, 0x80, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 0x99});
    // The end of a range is not printed: 4000,4010/ shows 4000 to 400f. Counts are hexadecimal, so
    // 4001 / 11 asks for 17 bytes, a full line of 16 and one byte at 4011. A zero count or a
    // reversed range prints nothing, and short lines are padded to keep the text column in place.
    const MemoryCase cases[] = {
        {"4000,4010/",
         "4000:\t48 69 00 7f 20 41 80 ff 01 02 03 04 05 06 07 08     Hi.. A..........\n"},
        {"4000 , 4010 /",
         "4000:\t48 69 00 7f 20 41 80 ff 01 02 03 04 05 06 07 08     Hi.. A..........\n"},
        {"4000/0", ""},
        {"4010,4000/", ""},
        {"4000/2", "4000:\t48 69                                               Hi\n"},
        {"4010=", "4010:\t99                                                  .\n"},
        {"4001 / 11",
         "4001:\t69 00 7f 20 41 80 ff 01 02 03 04 05 06 07 08 99     i.. A...........\n"
         "4011:\t00                                                  .\n"},
    };
    for (const MemoryCase& c : cases) EXPECT_EQ(reply(c.command), c.expected) << c.command;
}

TEST_F(ShellTest, MemoryDumpWrapsAtTopOfAddressSpace)
{
    poke(0xfff8, {1, 2, 3, 4, 5, 6, 7, 8});
    // Hexadecimal 18 is 24 bytes. The first line takes 8 bytes up to ffff and 8 from 0000 on, so
    // the second line starts at 0008 and holds the last 8.
    std::string text = reply("fff8/18");
    EXPECT_EQ(text.rfind("fff8:\t01 02 03 04 05 06 07 08 ", 0), 0u);
    EXPECT_NE(text.find("\n0008:\t"), std::string::npos);
    EXPECT_EQ(count_of(text, "\n"), 2);
}

TEST_F(ShellTest, ListDisassemblesCountOrRange)
{
    poke(0x6000, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    // Unlike the memory dump, list includes its end address: an instruction is shown if it starts
    // at or before the end. The three-byte ld at 6000 is followed by one at 6003, so an end of
    // 6002 gives one line and 6003 gives two.
    EXPECT_EQ(reply("list 6000 , 6002"), "6000  01 00 00     ld\tbc,0000h\n");
    EXPECT_EQ(reply("list 6000,6003"), "6000  01 00 00     ld\tbc,0000h\n6003  00           nop\n");
    EXPECT_EQ(reply("list 6003,6000"), "");
    // Without an end address the listing is ten instructions long, and without any address it
    // starts at pc, here 5000.
    EXPECT_EQ(count_of(reply("list 6000"), "\n"), 10);
    EXPECT_EQ(reply("list 6000").rfind("6000  01", 0), 0u);
    EXPECT_EQ(reply("list").rfind("5000  ", 0), 0u);
    EXPECT_EQ(count_of(reply("list"), "\n"), 10);
}

TEST_F(ShellTest, TrapsAreSetListedAndCleared)
{
    // Numbers are given in order of creation whatever the kind of trap. Addresses keep their low
    // 16 bits, so 14001 becomes 4001. Deleting trap 1 leaves a gap and does not renumber the
    // others, and "delete *" works without printing anything.
    Replies r = replies("status\nstop at 4000\nbreak 14001\ntrace 4002\nwatch 6000\ntraceon at 4003\n"
                        "traceoff at 4004\nstatus\ndelete 1\nstatus\ndelete *\nstatus\n");
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[0], "No traps are set.\n");
    EXPECT_EQ(r[1], "Set breakpoint [0] at 4000\n");
    EXPECT_EQ(r[2], "Set breakpoint [1] at 4001\n");
    EXPECT_EQ(r[3], "Set trace [2] at 4002\n");
    EXPECT_EQ(r[4], "Set watchpoint [3] at 6000\n");
    EXPECT_EQ(r[5], "Set traceon [4] at 4003\n");
    EXPECT_EQ(r[6], "Set traceoff [5] at 4004\n");
    EXPECT_EQ(r[7], "[0] 4000 (breakpoint)\n[1] 4001 (breakpoint)\n[2] 4002 (trace)\n"
                    "[3] 6000 (watchpoint)\n[4] 4003 (traceon)\n[5] 4004 (traceoff)\n");
    EXPECT_EQ(r[8], "Cleared breakpoint [1] at 4001\n");
    EXPECT_EQ(r[9], "[0] 4000 (breakpoint)\n[2] 4002 (trace)\n"
                    "[3] 6000 (watchpoint)\n[4] 4003 (traceon)\n[5] 4004 (traceoff)\n");
    EXPECT_EQ(r[10], "");
    EXPECT_EQ(r[11], "No traps are set.\n");
}

TEST_F(ShellTest, TrapDefaultsToProgramCounterAndFreedNumberIsReused)
{
    // Replies 0 to 2 take numbers 0, 1 and 2 at pc. After trap 0 is deleted, watch without an
    // address prints nothing and uses no number, which is why the next break gets 0. clear then
    // removes the breakpoint and the trace at pc but leaves the breakpoint at 6000.
    Replies r = replies("stop\nbreak\ntrace\ndelete 0\nwatch\nbreak 6000\nclear\nstatus\n");
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0], "Set breakpoint [0] at 5000\n");
    EXPECT_EQ(r[1], "Set breakpoint [1] at 5000\n");
    EXPECT_EQ(r[2], "Set trace [2] at 5000\n");
    EXPECT_EQ(r[4], "");
    EXPECT_EQ(r[5], "Set breakpoint [0] at 6000\n");
    EXPECT_EQ(r[6], "Cleared breakpoint [1] at 5000\nCleared trace [2] at 5000\n");
    EXPECT_EQ(r[7], "[0] 6000 (breakpoint)\n");
}

TEST_F(ShellTest, TrapTableHoldsOneHundred)
{
    std::string input;
    // One more than the table holds: i = 99 gives address 4063 and number 99, and i = 100 gives
    // 4064, which is refused and must not appear in the status.
    for (int i = 0; i < 101; i++) input += "break " + hex(0x4000 + i) + "\n";
    // Trap numbers are decimal, unlike addresses. 100 lies just past the table, -1 just before it,
    // and the second "delete 99" names a slot that is already free.
    input += "status\ndelete 100\ndelete -1\ndelete 99\ndelete 99\n";
    Replies r = replies(input);
    ASSERT_EQ(r.size(), 106u);
    EXPECT_EQ(r[99], "Set breakpoint [99] at 4063\n");
    EXPECT_EQ(r[100], "Cannot set another trap.\n");
    EXPECT_EQ(count_of(r[101], "\n"), 100);
    EXPECT_EQ(r[101].find("4064"), std::string::npos);
    EXPECT_NE(r[101].find("[99] 4063 (breakpoint)\n"), std::string::npos);
    EXPECT_EQ(r[102], "[100] is not a valid trap.\n");
    EXPECT_EQ(r[103], "[-1] is not a valid trap.\n");
    EXPECT_EQ(r[104], "Cleared breakpoint [99] at 4063\n");
    EXPECT_EQ(r[105], "[99] is not a valid trap.\n");
}

TEST_F(ShellTest, MalformedCommandsGetMessages)
{
    // Command words are matched in lower case, a range needs its closing / or =, and trailing
    // words are refused. A delete without a usable number, an unknown register and untrace have
    // messages of their own, while an empty or blank line is no error.
    const MemoryCase cases[] = {
        {"bogus", "Syntax error.  (Type \"help\" for commands.)\n"},
        {"Dump", "Syntax error.  (Type \"help\" for commands.)\n"},
        {"4000,4010", "Syntax error.  (Type \"help\" for commands.)\n"},
        {"stop at xyz", "Syntax error.  (Type \"help\" for commands.)\n"},
        {"list 4000 junk", "Syntax error.  (Type \"help\" for commands.)\n"},
        {"watch zz", "Syntax error.  (Type \"help\" for commands.)\n"},
        {"delete", "A trap must be specified.\n"},
        {"delete x", "A trap must be specified.\n"},
        {"untrace", "Untrace not implemented.\n"},
        {"assign $q = 1", "Unrecognized register name q.\n"},
        {"assign $ix' = 1", "Unrecognized register name ix'.\n"},
        {"assign $a = zz", "Syntax error.  (Type \"help\" for commands.)\n"},
        {"assign 4000", "Syntax error.  (Type \"help\" for commands.)\n"},
        {"traceon now", "Syntax error.  (Type \"help\" for commands.)\n"},
        {"", ""},
        {"   ", ""},
    };
    for (const MemoryCase& c : cases) EXPECT_EQ(reply(c.command), c.expected) << c.command;
}

TEST_F(ShellTest, OverlongLineIsReadAsOneCommand)
{
    // The line is 405 characters long, beyond the 256 that kmoninfo reports. The x at its far end
    // must neither spoil the dump nor come back as a command of its own, which would make three
    // replies instead of two.
    std::string input = "dump" + std::string(400, ' ') + "x\nstatus\n";
    Replies r = replies(input);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(r[0].find("Flags:"), std::string::npos);
    EXPECT_EQ(r[1], "No traps are set.\n");
}

TEST_F(ShellTest, TraceSwitchesPrintState)
{
    // Without an address these words flip the tracing switch itself and take no trap number.
    Replies r = replies("traceon\ntraceoff\n");
    EXPECT_EQ(r[0], "Tracing enabled.\n");
    EXPECT_EQ(r[1], "Tracing disabled.\n");
}

// The pointer is to the whole register pair even when the command names one half, so a case also
// shows that the other half kept its value.
struct RegisterCase {
    const char* command;
    Ushort* word;
    Ushort expected;
};

TEST_F(ShellTest, AssignSetsRegistersAndMemory)
{
    // The order matters, because cases build on the values left by earlier ones. AF goes from 1f2e
    // to ff2e when A is given 1ff (the low byte ff is kept), then to ff00 when F is cleared.
    // Likewise 12345 leaves 2345 in HL. Register names may be in either case.
    const RegisterCase cases[] = {
        {"assign $af' = 1234", &z80_state.af_prime.word, 0x1234},
        {"set $AF' = 4321", &z80_state.af_prime.word, 0x4321},
        {"assign $hl' = beef", &z80_state.hl_prime.word, 0xbeef},
        {"assign $bc' = 1", &z80_state.bc_prime.word, 0x0001},
        {"assign $de' = 2", &z80_state.de_prime.word, 0x0002},
        {"assign $af = 1f2e", &z80_state.af.word, 0x1f2e},
        {"assign $a = 1ff", &z80_state.af.word, 0xff2e},
        {"assign $f = 00", &z80_state.af.word, 0xff00},
        {"assign $b = 12", &z80_state.bc.word, 0x1200},
        {"assign $c = 34", &z80_state.bc.word, 0x1234},
        {"assign $de = 5678", &z80_state.de.word, 0x5678},
        {"assign $D = 9", &z80_state.de.word, 0x0978},
        {"assign $e = a", &z80_state.de.word, 0x090a},
        {"assign $h = c1", &z80_state.hl.word, 0xc100},
        {"assign $l = c2", &z80_state.hl.word, 0xc1c2},
        {"assign $hl = 12345", &z80_state.hl.word, 0x2345},
        {"assign $ix = 7", &z80_state.ix.word, 0x0007},
        {"assign $Iy = 8", &z80_state.iy.word, 0x0008},
        {"assign $sp = 6ffe", &z80_state.sp.word, 0x6ffe},
        {"assign $pc=4000", &z80_state.pc.word, 0x4000},
    };
    // The first assignments to B and H expect the other half to be zero, as in 1200 and c100, so
    // the pairs start cleared.
    z80_state.af.word = 0;
    z80_state.bc.word = 0;
    z80_state.de.word = 0;
    z80_state.hl.word = 0;
    for (const RegisterCase& c : cases) {
        EXPECT_EQ(reply(c.command), "") << c.command;
        EXPECT_EQ(*c.word, c.expected) << c.command;
    }
    EXPECT_EQ(reply("assign $i = 3e0"), "");
    EXPECT_EQ(z80_state.i, 0xe0);
    EXPECT_EQ(reply("set 4100 = 1a5"), "");
    EXPECT_EQ(mem_read(0x4100), 0xa5);
}

TEST_F(ShellTest, StepExecutesOneInstruction)
{
    // Two loads of two bytes each, into A and B, so a correct pair of steps ends at 5004 with both
    // values in place.
    poke(0x5000, {0x3e, 0x42, 0x06, 0x43});
    Replies r = replies("step\nstepint\n");
    EXPECT_EQ(r[0], "");
    EXPECT_EQ(z80_state.af.byte.high, 0x42);
    EXPECT_EQ(z80_state.bc.byte.high, 0x43);
    EXPECT_EQ(z80_state.pc.word, 0x5004);
}

// The flags are loaded into F before the run, and runs_call says whether the opcode's condition is
// met by them.
struct NextCase {
    int opcode;
    Uchar flags;
    bool runs_call;
};

// A call to 5100 that returns at once; next either runs through the call
// (temporary breakpoint after it) or executes the call instruction alone.
TEST_F(ShellTest, NextRunsOverTakenCallsOnly)
{
    // The opcodes come as opposite conditions on one flag: c4 calls when Z is clear and cc when it
    // is set, and so on for carry, parity and sign; cd calls whatever the flags are.
    const NextCase cases[] = {
        {0xcd, 0x00, true},         {0xc4, ZERO_MASK, false}, {0xc4, 0x00, true},
        {0xcc, ZERO_MASK, true},    {0xcc, 0x00, false},      {0xd4, CARRY_MASK, false},
        {0xd4, 0x00, true},         {0xdc, CARRY_MASK, true}, {0xe4, PARITY_MASK, false},
        {0xe4, 0x00, true},         {0xec, PARITY_MASK, true}, {0xf4, SIGN_MASK, false},
        {0xf4, 0x00, true},         {0xfc, SIGN_MASK, true},  {0xfc, 0x00, false},
    };
    for (const NextCase& c : cases) {
        SCOPED_TRACE(c.opcode);
        poke(0x5000, {c.opcode, 0x00, 0x51});
        poke(0x5100, {0xc9});
        // The previous pass moved pc, so it goes back to the call; sp is set too, so that a pass
        // does not depend on how the one before it ended.
        z80_state.pc.word = 0x5000;
        z80_state.sp.word = 0x7000;
        z80_state.af.byte.low = c.flags;
        std::string text = reply("next");
        // pc ends at 5003 either way, since the call is three bytes long and the routine is a lone
        // return. The messages about the temporary breakpoint are what tell a call that was run
        // from one that was not taken.
        if (c.runs_call) {
            EXPECT_EQ(text, "Set temporary breakpoint [0] at 5003\n"
                            "Cleared temporary breakpoint [0] at 5003\nStopped at 5003\n");
            EXPECT_EQ(z80_state.pc.word, 0x5003);
        } else {
            EXPECT_EQ(text, "");
            EXPECT_EQ(z80_state.pc.word, 0x5003);
        }
        // Holds for both outcomes: a taken call has popped its return address again, and one not
        // taken never pushed it.
        EXPECT_EQ(z80_state.sp.word, 0x7000);
    }
}

TEST_F(ShellTest, NextRunsOverRestart)
{
    // Address 0028 lies within the ROM, which the fixture sizes at 3000, so the byte goes straight
    // into the array and not through poke and mem_write.
    memory[0x0028] = 0xc9;
    // The restart is a one-byte call to 0028, so the temporary breakpoint belongs at 5001 and not
    // three bytes on.
    poke(0x5000, {0xef});
    EXPECT_EQ(reply("nextint"), "Set temporary breakpoint [0] at 5001\n"
                                "Cleared temporary breakpoint [0] at 5001\nStopped at 5001\n");
    EXPECT_EQ(z80_state.pc.word, 0x5001);
    EXPECT_EQ(z80_state.sp.word, 0x7000);
}

TEST_F(ShellTest, NextStepsIntoPlainInstruction)
{
    poke(0x5000, {0xc3, 0x00, 0x60});
    // A jump does not come back to the following instruction, so next executes it alone and sets
    // no temporary breakpoint at 5003.
    EXPECT_EQ(reply("next"), "");
    EXPECT_EQ(z80_state.pc.word, 0x6000);
}

TEST_F(ShellTest, NextWithFullTableDoesNotRun)
{
    std::string input;
    // Fills the table with breakpoints away from the program. next then finds no slot for its
    // temporary breakpoint and must leave pc at the call, for without the breakpoint nothing would
    // stop the run after the return.
    for (int i = 0; i < 100; i++) input += "break " + hex(0x6000 + i) + "\n";
    poke(0x5000, {0xcd, 0x00, 0x51});
    poke(0x5100, {0xc9});
    Replies r = replies(input + "next\n");
    EXPECT_EQ(r[100], "Cannot set another trap.\n");
    EXPECT_EQ(z80_state.pc.word, 0x5000);
}

// ld a,1 / ld (6000h),a / nop / nop, with 6000 cleared.
void poke_store_program()
{
    // The instructions start at 5000, 5002, 5005 and 5006; the tests' traps and expected stops are
    // these addresses.
    const int program[] = {0x3e, 0x01, 0x32, 0x00, 0x60, 0x00, 0x00};
    for (int i = 0; i < 7; i++) mem_write(0x5000 + i, program[i]);
    // Cleared on each call so that the store is a change from 00 to 01 again; in a second pass
    // over an old 01 a watchpoint would have nothing to notice.
    mem_write(0x6000, 0x00);
}

TEST_F(ShellTest, WatchpointStopsOnChange)
{
    poke_store_program();
    // The change is seen after the store at 5002 has finished, so the run stops at 5005, one
    // instruction before the breakpoint that would end it otherwise.
    Replies r = replies("watch 6000\nbreak 5006\ncont\n");
    EXPECT_EQ(r[2], "Memory location 0x6000 changed value from 0x00 to 0x01.\nStopped at 5005\n");
}

TEST_F(ShellTest, DeletedWatchpointNoLongerStops)
{
    const char* deletions[] = {"delete 0\nbreak 5006\n", "delete *\nbreak 5006\n"};
    for (const char* deletion : deletions) {
        SCOPED_TRACE(deletion);
        z80_state.pc.word = 0x5000;
        poke_store_program();
        // The new breakpoint may take the number the watchpoint had. The store still changes 6000,
        // so a watchpoint that survived its deletion would stop the run at 5005 and not at 5006.
        Replies r = replies(std::string("watch 6000\n") + deletion + "cont\n");
        EXPECT_EQ(r.back(), "Stopped at 5006\n");
    }
}

TEST_F(ShellTest, TracePointsAndTracing)
{
    poke_store_program();
    // A trace trap prints its instruction and lets the run go on to the breakpoint.
    Replies r = replies("trace 5002\nbreak 5005\ncont\n");
    EXPECT_EQ(r[2], "Trace: 5002  32 00 60     ld\t(6000h),a\nStopped at 5005\n");

    z80_state.pc.word = 0x5000;
    // With the switch on, both instructions before the breakpoint are printed, but not the one at
    // 5005, where the run stops before executing it. The closing traceoff keeps the switch from
    // affecting the run below.
    r = replies("traceon\nbreak 5005\ncont\ntraceoff\n");
    EXPECT_EQ(r[2], "5000  3e 01        ld\ta,01h\n5002  32 00 60     ld\t(6000h),a\nStopped at 5005\n");

    z80_state.pc.word = 0x5000;
    // The instruction at the traceon address is itself printed and the one at the traceoff address
    // is not, so 5002 is the single line shown.
    r = replies("traceon at 5002\ntraceoff at 5005\nbreak 5006\ncont\n");
    EXPECT_EQ(r[3], "5002  32 00 60     ld\t(6000h),a\nStopped at 5006\n");
}

TEST_F(ShellTest, EmtDebugInstructionStopsRun)
{
    // The two-byte instruction sits at 5001 behind a nop. It is executed before the stop, so pc is
    // already past it at 5003.
    poke(0x5000, {0x00, 0xed, 0x2f, 0x00});
    EXPECT_EQ(reply("cont"), "emt_debug instruction executed.\nStopped at 5003\n");
}

// A stop request leaves the CPU loop for the shell only when the shell has
// something to read: a terminal, or commands waiting. With its input at
// its end or empty (a program started from a desktop menu), the machine
// runs on and the user is told.
TEST_F(ShellTest, StopRequestEndsContinuousRunWhenTheShellCanRead)
{
    // The write end stays open until the end of the test; once it was closed, the empty pipe would
    // read as being at its end and the last case would repeat an earlier one.
    int fifo_ends[2];
    ASSERT_EQ(pipe(fifo_ends), 0);
    FILE* waiting = fdopen(fifo_ends[0], "r");
    FILE* commands = tmpfile();
    fputs("quit\n", commands);
    rewind(commands);
    FILE* at_end = tmpfile();
    FILE* null_device = fopen("/dev/null", "r");
    struct StopCase {
        const char* name;
        FILE* input;
        bool stops;
    };
    const StopCase cases[] = {
        {"commands waiting", commands, true},
        {"at its end", at_end, false},
        {"the null device", null_device, false},
        {"a pipe with nothing in it yet", waiting, false},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        debug_set_streams(c.input, out.stream);
        trs_continuous = 1;
        // The notice goes to the program's standard output and not to the stream given to the
        // debugger, so it is caught there.
        testing::internal::CaptureStdout();
        trs_debug();
        const std::string said = testing::internal::GetCapturedStdout();
        // A granted stop turns trs_continuous from 1 to 0; a refused one leaves it at 1, and the
        // notice must appear in exactly those cases.
        EXPECT_EQ(trs_continuous, c.stops ? 0 : 1);
        EXPECT_EQ(said.find("the debugger needs a terminal") != std::string::npos, !c.stops) << said;
    }
    char line[16];
    EXPECT_STREQ(fgets(line, sizeof line, commands), "quit\n") << "the peek keeps what it saw";
    // The read above used up the line, so the stream is wound back to have a command waiting once
    // more.
    rewind(commands);
    debug_set_streams(commands, out.stream);
    // With input ready, a value of 1 would become 0; a value of -1 must stay as it is.
    trs_continuous = -1;
    trs_debug();
    EXPECT_EQ(trs_continuous, -1);
    // fdopen took over the read end, so fclose closes it; the write end is still a bare descriptor
    // and is closed on its own.
    fclose(waiting);
    close(fifo_ends[1]);
    fclose(commands);
    fclose(at_end);
    fclose(null_device);
}

} // namespace

namespace {

TEST_F(ShellTest, DiskDebugSetsControllerFlags)
{
    // The value is read as hexadecimal, and leaving it out sets the flags to 0. A word that is no
    // number is a syntax error.
    EXPECT_EQ(reply("diskdebug 41"), "");
    EXPECT_EQ(trs_disk_debug_flags, 0x41);
    EXPECT_EQ(reply("diskdebug"), "");
    EXPECT_EQ(trs_disk_debug_flags, 0);
    EXPECT_EQ(reply("diskdebug q"), "Syntax error.  (Type \"help\" for commands.)\n");
}

TEST_F(ShellTest, TimerSwitches)
{
    // Starts from on so that the first command has something to change; the replies are ignored
    // because the effect is the flag.
    timer_on = 1;
    reply("timeroff");
    EXPECT_EQ(timer_on, 0);
    reply("timeron");
    EXPECT_EQ(timer_on, 1);
}

TEST_F(ShellTest, ResetsAnnounceThemselves)
{
    // Just the start of the reply is compared, as more text may follow the announcement. The hard
    // reset moves pc to 0000, so it is set again before the soft one.
    EXPECT_EQ(reply("reset").rfind("Performing hard reset.\n", 0), 0u);
    EXPECT_EQ(z80_state.pc.word, 0x0000);
    z80_state.pc.word = 0x5000;
    EXPECT_EQ(reply("softreset").rfind("Pressing reset button.\n", 0), 0u);
}

// The description lines that follow the given syntax lines in the help,
// joined into one sentence; empty when the syntax lines are not there.
std::string help_description(const std::string& help, const std::string& syntax_lines)
{
    // syntax_lines must end in a newline, so that the position after the match is the start of the
    // first description line. Descriptions are indented by eight spaces and syntax lines by four,
    // so the loop stops at the next syntax line, heading or empty line.
    size_t at = help.find(syntax_lines);
    if (at == std::string::npos) return "";
    std::string sentence;
    const std::string indent = "        ";
    size_t line = at + syntax_lines.size();
    while (help.compare(line, indent.size(), indent) == 0) {
        size_t end = help.find('\n', line);
        if (!sentence.empty()) sentence += ' ';
        sentence += help.substr(line + indent.size(), end - line - indent.size());
        line = end + 1;
    }
    return sentence;
}

TEST_F(ShellTest, EachTraceSwitchPairSharesOneDescription)
{
    std::string help = reply("help");
    const char* sentence = "Enable / disable tracing of all instructions (or set a trap to do so at the address).";
    // Both syntax lines are sought as one string, so the match fails if a description stands
    // between them.
    EXPECT_EQ(help_description(help, "\n    traceon\n    traceoff\n"), sentence);
    EXPECT_EQ(help_description(help, "\n    traceon at <addr>\n    traceoff at <addr>\n"), sentence);
}

struct BreakCase {
    const char* command;
    const char* expected;
};

TEST_F(ShellTest, BreakpointCommandsWithoutAnAddressUseTheProgramCounter)
{
    // "at" counts as a keyword when it stands alone, and other text is read as a hexadecimal
    // address: a becomes 000a and ab becomes 00ab, while atx is neither. The number stays 0
    // because each reply comes from a newly initialised shell.
    const BreakCase cases[] = {
        {"stop at", "Set breakpoint [0] at 5000\n"},
        {"break at", "Set breakpoint [0] at 5000\n"},
        {"stop at   ", "Set breakpoint [0] at 5000\n"},
        {"stop at 4000", "Set breakpoint [0] at 4000\n"},
        {"break at 4001", "Set breakpoint [0] at 4001\n"},
        {"stop a", "Set breakpoint [0] at 000a\n"},
        {"break ab", "Set breakpoint [0] at 00ab\n"},
        {"stop atx", "Syntax error.  (Type \"help\" for commands.)\n"},
    };
    for (const BreakCase& c : cases) EXPECT_EQ(reply(c.command), c.expected) << c.command;
}

} // namespace
