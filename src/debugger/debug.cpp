/*
 * Runs an interactive prompt that stops, steps, traces and inspects the emulated Z-80. debug_shell
 * reads a line and execute hands its arguments to a handler from the command table, or tries the
 * line as a memory form. Handlers that resume the machine go through debug_run, which consults the
 * traps around z80_run, or call z80_run directly for one step. Traps live twice, as flag bits per
 * address for quick lookup and as numbered entries for the user, and the two must agree. trs_debug
 * is the way in from a running machine: it asks debug_run to stop, after which the prompt returns.
 */
#include "debugger/debug.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <cinttypes>
#include <cstring>

#include "base/error.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "debugger/dis.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"

namespace {

// One numbered trap. An address may have several entries, even of the same kind. The byte field
// holds the last value seen and matters for watchpoints alone; other kinds leave it 0.
struct TrapEntry {
    int valid;
    int address;
    int flag;
    Uchar byte;
};

constexpr int ADDRESS_SPACE = 0x10000;
constexpr int LINE_LENGTH = 256;
constexpr int LIST_COUNT = 10;

// Flag bits of the traps at an address, ORed together, so that debug_run needs one lookup per
// instruction. Its size covers each 16-bit PC, so the index needs no range check there.
std::array<Uchar, ADDRESS_SPACE> traps;
std::array<TrapEntry, MAX_TRAPS> trap_table;
// Must equal the number of valid entries: add_trap relies on it to find a free slot, and debug_run
// uses it to choose between single steps and full speed.
int num_traps = 0;
int num_watchpoints = 0;
int print_instructions = 0;
// Ends the loop in debug_run. It is volatile because trs_debug may set it while debug_run is still
// inside z80_run.
volatile int stop_signaled = 0;

FILE* in_stream = nullptr;
FILE* out_stream = nullptr;

// The fallback is resolved at each call, so a null stream means the standard one and the streams
// can be changed between commands.
FILE* in() { return in_stream ? in_stream : stdin; }
FILE* out() { return out_stream ? out_stream : stdout; }

Ushort pc() { return z80_state.pc.word; }

const char* trap_name(int flag)
{
    switch (flag) {
    case BREAKPOINT_FLAG: return "breakpoint";
    case TRACE_FLAG: return "trace";
    case TRACEON_FLAG: return "traceon";
    case TRACEOFF_FLAG: return "traceoff";
    case TEMPORARY_BREAKPOINT_FLAG: return "temporary breakpoint";
    case WATCHPOINT_FLAG: return "watchpoint";
    default: return "unknown trap";
    }
}

// Returns the entry number, or -1 when the table is full.
int add_trap(int address, int flag)
{
    // This test also bounds the search below: with fewer than MAX_TRAPS valid entries, a free slot
    // must turn up before the end of the table.
    if (num_traps == MAX_TRAPS) {
        fputs("Cannot set another trap.\n", out());
        return -1;
    }
    // Wraps sums such as PC + 3 into the address space: 0xfffe + 3 = 0x10001 becomes 0x0001. The
    // lookup array is indexed with the result.
    address &= 0xffff;
    int i = 0;
    while (trap_table[i].valid) i++;
    TrapEntry& entry = trap_table[i];
    entry = {1, address, flag, 0};
    traps[address] |= flag;
    num_traps++;
    if (flag == WATCHPOINT_FLAG) {
        // Takes the present value as the baseline, so the first check reports a change since the
        // trap was set and not a difference from the 0 stored above.
        entry.byte = static_cast<Uchar>(mem_read(address));
        num_watchpoints++;
    }
    fprintf(out(), "Set %s [%d] at %.4x\n", trap_name(flag), i, address);
    return i;
}

// Tells whether another valid entry still needs this flag bit at the address. The caller must
// first mark its own entry invalid, or the answer would always be true.
bool kind_still_set(int address, int flag)
{
    for (const TrapEntry& entry : trap_table) {
        if (entry.valid && entry.address == address && entry.flag == flag) return true;
    }
    return false;
}

void clear_all_traps()
{
    traps.fill(0);
    for (TrapEntry& entry : trap_table) entry.valid = 0;
    num_traps = 0;
    num_watchpoints = 0;
}

// Reports every watched byte that changed; true if any did.
bool check_watchpoints()
{
    bool changed = false;
    // Goes through the whole table instead of stopping at the first change, because each changed
    // entry needs its message and its new baseline.
    for (TrapEntry& entry : trap_table) {
        if (!entry.valid || entry.flag != WATCHPOINT_FLAG) continue;
        Uchar now = static_cast<Uchar>(mem_read(entry.address));
        if (now == entry.byte) continue;
        fprintf(out(), "Memory location 0x%.4x changed value from 0x%.2x to 0x%.2x.\n",
                entry.address, entry.byte, now);
        // Moves the baseline on, so one change stops the machine once. Without this the same
        // difference would be reported after every later instruction.
        entry.byte = now;
        changed = true;
    }
    return changed;
}

// Evaluates the condition held in bits 3 to 5 of a conditional call. Bits 4 and 5 choose the flag
// and bit 3 the wanted state. For 0xdc, 0xdc & 0x30 is 0x10, the carry, and bit 3 is set, so the
// call is taken when carry is set; 0xd4 has bit 3 clear and needs carry clear.
bool call_condition_holds(Uchar opcode)
{
    Uchar f = z80_state.af.byte.low;
    bool set = false;
    switch (opcode & 0x30) {
    case 0x00: set = f & ZERO_MASK; break;
    case 0x10: set = f & CARRY_MASK; break;
    case 0x20: set = f & PARITY_MASK; break;
    default: set = f & SIGN_MASK; break;
    }
    return (opcode & 0x08) ? set : !set;
}

// The instruction at PC is a call that will return to PC + 1 or PC + 3, or 0.
int call_length(Uchar opcode)
{
    if (opcode == 0xcd) return 3;
    // A conditional call that won't be taken counts as an ordinary instruction. A breakpoint
    // behind it would also be reached, but only a plain step keeps the interrupt mode the user
    // asked for.
    if ((opcode & 0xc7) == 0xc4) return call_condition_holds(opcode) ? 3 : 0;
    // The eight one-byte RST opcodes, 0xc7, 0xcf and so on up to 0xff, which differ only in bits 3
    // to 5.
    if ((opcode & 0xc7) == 0xc7) return 1;
    return 0;
}

// ---- Parsing -------------------------------------------------------------

bool blank(const char* s)
{
    return s[strspn(s, " \t\r\n")] == '\0';
}

// sscanf with a format ending in "%n" that must consume the whole text.
bool scan_hex(const char* s, const char* format, unsigned* value)
{
    // Stays -1 unless sscanf gets as far as %n. This catches a missing literal after the number:
    // with "%x =%n" the text "4000" converts one value, yet end is still -1 and the scan fails.
    // For "12g" with "%x%n", end is 2 and the leftover "g" fails the blank test.
    int end = -1;
    return sscanf(s, format, value, &end) == 1 && end >= 0 && blank(s + end);
}

bool scan_two_hex(const char* s, const char* format, unsigned* a, unsigned* b)
{
    int end = -1;
    return sscanf(s, format, a, b, &end) == 2 && end >= 0 && blank(s + end);
}

void syntax_error()
{
    fputs("Syntax error.  (Type \"help\" for commands.)\n", out());
}

// An address after a command: none means the program counter.
bool optional_address(const char* args, const char* format, unsigned* address)
{
    // The text may still hold the newline from the input line, which blank accepts, so a command
    // typed without arguments gets here as blank.
    if (blank(args)) {
        *address = pc();
        return true;
    }
    return scan_hex(args, format, address);
}

// ---- Commands ------------------------------------------------------------

const char help_text[] =
    "(kmon) commands:\n"
    "\n"
    "Running:\n"
    "    run\n"
    "        Hard reset the Z-80 and devices and commence execution.\n"
    "    cont\n"
    "        Continue execution.\n"
    "    step\n"
    "        Execute one instruction, disallowing all interrupts.\n"
    "    stepint\n"
    "        Execute one instruction, allowing an interrupt afterwards.\n"
    "    next\n"
    "    nextint\n"
    "        Execute one instruction. If the instruction is a CALL, continue until\n"
    "        the return. Interrupts are always allowed inside the call, but only\n"
    "        the nextint form allows an interrupt afterwards.\n"
    "    reset\n"
    "        Hard reset the Z-80 and devices.\n"
    "    softreset\n"
    "        Press the system reset button (on the Model I/III it resets the\n"
    "        devices and posts a non-maskable interrupt; on the Model 4/4P it is\n"
    "        the same as a hard reset).\n"
    "\n"
    "Printing:\n"
    "    dump\n"
    "        Print the values of the Z-80 registers.\n"
    "    list\n"
    "    list <addr>\n"
    "    list <start addr> , <end addr>\n"
    "        Disassemble 10 instructions at the current pc, 10 instructions at\n"
    "        the specified hex address, or the instructions in the range of hex\n"
    "        addresses.\n"
    "    <start addr> , <end addr> /\n"
    "    <start addr> / <num bytes>\n"
    "    <addr> =\n"
    "        Print the memory values in the specified range. All values are hex.\n"
    "    traceon\n"
    "    traceoff\n"
    "        Enable / disable tracing of all instructions (or set a trap to do so at\n"
    "        the address).\n"
    "    diskdump\n"
    "        Print the state of the floppy disk controller emulation.\n"
    "\n"
    "Traps:\n"
    "    status\n"
    "        Show all traps (breakpoints, trace points).\n"
    "    clear\n"
    "        Delete the trap at the current address.\n"
    "    delete <n>\n"
    "    delete *\n"
    "        Delete trap n, or all traps.\n"
    "    stop at <addr>\n"
    "    break <addr>\n"
    "        Set a breakpoint at the specified hex address.\n"
    "    trace <addr>\n"
    "        Set a trap to trace execution at the specified hex address.\n"
    "    traceon at <addr>\n"
    "    traceoff at <addr>\n"
    "        Enable / disable tracing of all instructions (or set a trap to do so at\n"
    "        the address).\n"
    "    watch <addr>\n"
    "        Set a trap to watch specified hex address for changes.\n"
    "\n"
    "Miscellaneous:\n"
    "    assign $<reg> = <value>\n"
    "    assign <addr> = <value>\n"
    "    set $<reg> = <value>\n"
    "    set <addr> = <value>\n"
    "        Change the value of a register, register pair, or memory byte.\n"
    "    timeroff\n"
    "    timeron\n"
    "        Disable/enable the emulated TRS-80 real time clock interrupt.\n"
    "    diskdebug <hexval>\n"
    "        Set floppy disk controller debug flags to hexval:\n"
    "        1=FDC register I/O, 2=FDC commands, 4=VTOS 3.0 JV3 kludges, 8=Gaps,\n"
    "        10=Phys sector sizes, 20=Readadr timing, 40=DMK, 80=ioctl errors.\n"
    "    kmoninfo\n"
    "        Display information about this debugger.\n"
    "    help\n"
    "    ?\n"
    "        Print this message.\n"
    "    quit\n"
    "        Exit from Vorn.\n";

void cmd_help(const char*) { fputs(help_text, out()); }

void cmd_kmoninfo(const char*)
{
    FILE* o = out();
    fputs("kmon, the Kalomi machine-level monitor and debugger.\n\n", o);
    fprintf(o, "Traps set: %d (maximum %d)\n", num_traps, MAX_TRAPS);
    fprintf(o, "Size of address space: 0x%x\n", ADDRESS_SPACE);
    fprintf(o, "Maximum length of command line: %d\n", LINE_LENGTH);
    fputs("GNU Readline library support disabled.\n", o);
}

void cmd_run(const char*)
{
    fputs("Performing hard reset and running.\n", out());
    // The reset must come before debug_run, whose first trap lookup already uses the PC.
    trs_reset(1);
    debug_run();
}

void cmd_cont(const char*) { debug_run(); }
void cmd_step(const char*) { z80_run(-1); }
void cmd_stepint(const char*) { z80_run(0); }

// Steps over a call by putting a temporary breakpoint at its return address and running until a
// stop. With 0xcd at 0x4000 the trap goes to 0x4003. Anything else is one z80_run in the given
// mode. When the trap table is full the machine does not run at all, since nothing would stop it
// at the return.
void step_over(int continuous)
{
    int length = call_length(static_cast<Uchar>(mem_read(pc())));
    if (length == 0) {
        z80_run(continuous);
        return;
    }
    if (add_trap(pc() + length, TEMPORARY_BREAKPOINT_FLAG) >= 0) debug_run();
}

void cmd_next(const char*) { step_over(-1); }
void cmd_nextint(const char*) { step_over(0); }

void cmd_reset(const char*)
{
    fputs("Performing hard reset.\n", out());
    trs_reset(1);
}

void cmd_softreset(const char*)
{
    fputs("Pressing reset button.\n", out());
    trs_reset(0);
}

void cmd_dump(const char*) { debug_print_registers(); }

void list_range(unsigned start, unsigned end)
{
    // Kept as a signed int so that it can fall below zero and end the loop. An end below the start
    // makes it negative at once and nothing is listed.
    int remaining = static_cast<int>(end & 0xffff) - static_cast<int>(start & 0xffff);
    Ushort address = static_cast<Ushort>(start);
    while (remaining >= 0) {
        Ushort next = static_cast<Ushort>(disassemble(address));
        // The difference is cut to 16 bits so that an instruction wrapping past the top still has
        // its true length: from 0xfffe to 0x0001 gives 3. For 0x4000 to 0x4003, a three-byte first
        // instruction leaves 0, so the one starting at the end address is listed too.
        remaining -= static_cast<Ushort>(next - address);
        address = next;
    }
}

void list_count(Ushort address, int count)
{
    for (int i = 0; i < count; i++) address = static_cast<Ushort>(disassemble(address));
}

void cmd_list(const char* args)
{
    unsigned start = 0, end = 0;
    if (blank(args)) {
        list_count(pc(), LIST_COUNT);
    } else if (scan_two_hex(args, "%x , %x%n", &start, &end)) {
        list_range(start, end);
    } else if (scan_hex(args, "%x%n", &start)) {
        list_count(static_cast<Ushort>(start), LIST_COUNT);
    } else {
        syntax_error();
    }
}

// Without an address the switch takes effect now; with "at addr" it becomes a trap, and debug_run
// flips the switch when the PC gets there.
void trace_switch(const char* args, int flag, int enable, const char* message)
{
    unsigned address = 0;
    if (blank(args)) {
        print_instructions = enable;
        fputs(message, out());
    } else if (scan_hex(args, "at %x%n", &address)) {
        set_trap(static_cast<int>(address), flag);
    } else {
        syntax_error();
    }
}

void cmd_traceon(const char* args) { trace_switch(args, TRACEON_FLAG, 1, "Tracing enabled.\n"); }
void cmd_traceoff(const char* args) { trace_switch(args, TRACEOFF_FLAG, 0, "Tracing disabled.\n"); }

void cmd_diskdump(const char*) { trs_disk_debug(); }

void cmd_status(const char*)
{
    if (num_traps == 0) {
        fputs("No traps are set.\n", out());
        return;
    }
    for (int i = 0; i < MAX_TRAPS; i++) {
        const TrapEntry& entry = trap_table[i];
        if (entry.valid) fprintf(out(), "[%d] %.4x (%s)\n", i, entry.address, trap_name(entry.flag));
    }
}

void cmd_clear(const char*) { clear_trap_address(pc(), 0); }

void cmd_delete(const char* args)
{
    int number = 0, end = -1;
    // The star format converts nothing, so a match returns 0 and only end tells it from a
    // mismatch. Trap numbers are read as decimal, the way status prints them, while addresses are
    // hex.
    if (sscanf(args, " *%n", &end) == 0 && end >= 0 && blank(args + end)) {
        clear_all_traps();
    } else if (sscanf(args, "%d%n", &number, &end) == 1 && blank(args + end)) {
        clear_trap(number);
    } else {
        fputs("A trap must be specified.\n", out());
    }
}

void set_trap_at(const char* args, const char* format, int flag)
{
    unsigned address = 0;
    if (optional_address(args, format, &address)) {
        set_trap(static_cast<int>(address), flag);
    } else {
        syntax_error();
    }
}

// "stop at addr" and "break addr"; each also takes the other's form, and
// an "at" with no address means the program counter.
void cmd_stop(const char* args)
{
    unsigned address = 0;
    // Drops a lone "at" so that the rest is blank and optional_address picks the PC. With "at
    // 4000" the text after "at" is not blank, so the word stays for the "at %x%n" format to match.
    if (strncmp(args, "at", 2) == 0 && blank(args + 2)) args += 2;
    if (optional_address(args, "at %x%n", &address) || scan_hex(args, "%x%n", &address)) {
        set_trap(static_cast<int>(address), BREAKPOINT_FLAG);
    } else {
        syntax_error();
    }
}
void cmd_trace(const char* args) { set_trap_at(args, "%x%n", TRACE_FLAG); }
void cmd_untrace(const char*) { fputs("Untrace not implemented.\n", out()); }

void cmd_watch(const char* args)
{
    unsigned address = 0;
    if (blank(args)) return;
    if (scan_hex(args, "%x%n", &address)) {
        set_trap(static_cast<int>(address), WATCHPOINT_FLAG);
    } else {
        syntax_error();
    }
}

// Exactly one of the two pointers is set in each row, and it gives the width of the register.
// assign_register tests byte first and otherwise writes through word without a check, so a new row
// must fill one of them.
struct RegisterName {
    const char* name;
    Uchar* byte;
    Ushort* word;
};

const RegisterName register_names[] = {
    {"a", &z80_state.af.byte.high, nullptr},
    {"f", &z80_state.af.byte.low, nullptr},
    {"b", &z80_state.bc.byte.high, nullptr},
    {"c", &z80_state.bc.byte.low, nullptr},
    {"d", &z80_state.de.byte.high, nullptr},
    {"e", &z80_state.de.byte.low, nullptr},
    {"h", &z80_state.hl.byte.high, nullptr},
    {"l", &z80_state.hl.byte.low, nullptr},
    {"sp", nullptr, &z80_state.sp.word},
    {"pc", nullptr, &z80_state.pc.word},
    {"af", nullptr, &z80_state.af.word},
    {"bc", nullptr, &z80_state.bc.word},
    {"de", nullptr, &z80_state.de.word},
    {"hl", nullptr, &z80_state.hl.word},
    {"af'", nullptr, &z80_state.af_prime.word},
    {"bc'", nullptr, &z80_state.bc_prime.word},
    {"de'", nullptr, &z80_state.de_prime.word},
    {"hl'", nullptr, &z80_state.hl_prime.word},
    {"ix", nullptr, &z80_state.ix.word},
    {"iy", nullptr, &z80_state.iy.word},
    {"i", &z80_state.i, nullptr},
};

const RegisterName* find_register(const char* name)
{
    for (const RegisterName& reg : register_names) {
        if (strcasecmp(reg.name, name) == 0) return &reg;
    }
    return nullptr;
}

void assign_register(const char* args)
{
    char name[LINE_LENGTH];
    // The name ends at the first character that is neither a letter nor an apostrophe, so
    // "hl'=1234" gives "hl'". It fits the buffer because args is part of a line of at most
    // LINE_LENGTH - 1 characters. Values wider than the register lose their upper bits: 0x1ff
    // assigned to a stores 0xff.
    size_t length = strspn(args, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'");
    memcpy(name, args, length);
    name[length] = '\0';
    const RegisterName* reg = find_register(name);
    if (!reg) {
        fprintf(out(), "Unrecognized register name %s.\n", name);
        return;
    }
    unsigned value = 0;
    if (!scan_hex(args + length, " = %x%n", &value)) {
        syntax_error();
        return;
    }
    if (reg->byte) {
        *reg->byte = static_cast<Uchar>(value);
    } else {
        *reg->word = static_cast<Ushort>(value);
    }
}

void cmd_assign(const char* args)
{
    unsigned address = 0, value = 0;
    if (args[0] == '$') {
        assign_register(args + 1);
    } else if (scan_two_hex(args, "%x = %x%n", &address, &value)) {
        mem_write(static_cast<int>(address & 0xffff), static_cast<int>(value & 0xff));
    } else {
        syntax_error();
    }
}

void cmd_timeroff(const char*) { trs_timer_off(); }
void cmd_timeron(const char*) { trs_timer_on(); }

void cmd_diskdebug(const char* args)
{
    unsigned flags = 0;
    // Without an argument flags is still 0, so the bare command turns all the debug flags off.
    if (blank(args) || scan_hex(args, "%x%n", &flags)) {
        trs_disk_debug_flags = static_cast<int>(flags);
    } else {
        syntax_error();
    }
}

// Handlers get the text after the command word with leading spaces and tabs skipped, but usually
// with the line's newline still at the end. The word is compared whole and case matters, so "step"
// and "stepint" can stand in any order.
struct Command {
    const char* word;
    void (*run)(const char* args);
};

constexpr Command commands[] = {
    {"help", cmd_help},         {"?", cmd_help},
    {"kmoninfo", cmd_kmoninfo}, {"run", cmd_run},
    {"cont", cmd_cont},         {"step", cmd_step},
    {"stepint", cmd_stepint},   {"next", cmd_next},
    {"nextint", cmd_nextint},   {"reset", cmd_reset},
    {"softreset", cmd_softreset}, {"dump", cmd_dump},
    {"list", cmd_list},         {"traceon", cmd_traceon},
    {"traceoff", cmd_traceoff}, {"diskdump", cmd_diskdump},
    {"status", cmd_status},     {"clear", cmd_clear},
    {"delete", cmd_delete},     {"stop", cmd_stop},
    {"break", cmd_stop},       {"trace", cmd_trace},
    {"untrace", cmd_untrace},   {"watch", cmd_watch},
    {"assign", cmd_assign},     {"set", cmd_assign},
    {"timeroff", cmd_timeroff}, {"timeron", cmd_timeron},
    {"diskdebug", cmd_diskdebug},
};

// Memory forms: "start , end /", "start / count" and "address =".
bool memory_form(const char* line)
{
    unsigned start = 0, second = 0;
    if (scan_two_hex(line, " %x , %x /%n", &start, &second)) {
        print_memory(static_cast<Ushort>(start), static_cast<int>(second & 0xffff) - static_cast<int>(start & 0xffff));
    } else if (scan_two_hex(line, " %x / %x%n", &start, &second)) {
        // The comparison is done while the count is unsigned. A huge value such as ffffffff is
        // thus cut to 0x10000 before the cast, instead of turning negative.
        print_memory(static_cast<Ushort>(start), second > ADDRESS_SPACE ? ADDRESS_SPACE : static_cast<int>(second));
    } else if (scan_hex(line, " %x =%n", &start)) {
        print_memory(static_cast<Ushort>(start), 1);
    } else {
        return false;
    }
    return true;
}

// Runs one command line; false when the shell should end.
bool execute(const char* line)
{
    char word[LINE_LENGTH];
    int end = 0;
    // The width 255 matches the buffer of LINE_LENGTH, leaving room for the terminator; change the
    // two together. A blank line converts nothing and just brings the prompt back.
    if (sscanf(line, " %255s%n", word, &end) != 1) return true;
    if (strcmp(word, "quit") == 0) return false;
    const char* args = line + end;
    args += strspn(args, " \t");
    for (const Command& command : commands) {
        if (strcmp(word, command.word) == 0) {
            command.run(args);
            return true;
        }
    }
    // The forms get the whole line, not args, because their first word is already the address and
    // may run into the sign, as in "4000=".
    if (!memory_form(line)) syntax_error();
    return true;
}

// Reads one line of at most LINE_LENGTH - 1 characters, dropping the rest
// of a longer one; false at the end of input.
bool read_line(char* line)
{
    if (!fgets(line, LINE_LENGTH, in())) return false;
    if (!strchr(line, '\n')) {
        // Without this loop the tail of an overlong line would be read next and run as a command
        // of its own.
        int c;
        while ((c = fgetc(in())) != EOF && c != '\n') continue;
    }
    return true;
}

// Peeks at the input without waiting: a terminal is always worth waiting
// on; any other input must have a character ready (a pipe or a file with
// commands in it), not be at its end or empty for now.
bool input_has_something()
{
    FILE* f = in();
    const int fd = fileno(f);
    if (fd >= 0 && isatty(fd)) {
        clearerr(f);
        return true;
    }
    const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    // Non-blocking mode belongs to the open file, which other descriptors or processes may share,
    // so it is set for the one getc and then put back. If the flags can't be read, the getc runs
    // in the mode the stream already has.
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    const int c = getc(f);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags);
    }
    // An empty pipe or an end of file leaves the stream's error or end mark set. Clearing it lets
    // a later read try again.
    clearerr(f);
    if (c == EOF) {
        return false;
    }
    ungetc(c, f);
    return true;
}

} // namespace

bool debug_can_start()
{
    if (input_has_something()) {
        return true;
    }
    error("the debugger needs a terminal, and standard input has nothing to read; the machine goes on");
    return false;
}

// Null restores the standard streams. The disassembler keeps its own output setting, so it must be
// told too, or its lines would part from the debugger's. Nothing here closes the streams.
void debug_set_streams(FILE* in, FILE* out)
{
    in_stream = in;
    out_stream = out;
    dis_set_output(out);
}

void debug_init()
{
    clear_all_traps();
    fputs("Type \"help\" for a list of commands.\n", out());
}

void debug_shell()
{
    char line[LINE_LENGTH];
    for (;;) {
        fputc('\n', out());
        disassemble(pc());
        fputs("(kmon) ", out());
        // The prompt has no newline, so a buffered stream might otherwise hold it back while
        // read_line waits.
        fflush(out());
        if (!read_line(line) || !execute(line)) return;
    }
}

void trs_debug()
{
    // Checked before anything is changed: on refusal the stop flag and the run mode stay as they
    // were, and the machine keeps running.
    if (!debug_can_start()) return;
    stop_signaled = 1;
    // Turns a run without end into a single step, so z80_run comes back to debug_run, which then
    // sees the stop flag. Modes 0 and -1 already end by themselves and are left alone.
    if (trs_continuous > 0) trs_continuous = 0;
}

// Runs instructions until something sets stop_signaled. Trace flags are handled before the
// instruction at the PC, breakpoints after it at the new PC. So continuing from a breakpoint at
// 0x4000 first executes the instruction there and stops only when the PC is at 0x4000 again.
void debug_run()
{
    stop_signaled = 0;
    while (!stop_signaled) {
        int t = traps[pc()];
        if (t & TRACE_FLAG) {
            fputs("Trace: ", out());
            disassemble(pc());
        }
        if (t & TRACEON_FLAG) print_instructions = 1;
        // Tested after traceon, so traceoff wins where both are set. Both come before the print
        // test, so the switch already applies to the instruction at this address.
        if (t & TRACEOFF_FLAG) print_instructions = 0;
        int result;
        if (print_instructions) {
            disassemble(pc());
            result = z80_run(0);
        } else {
            // Any trap at all forces single steps, because traps are looked at only between calls
            // of z80_run. With none, z80_run keeps control until a stop is requested.
            result = z80_run(num_traps ? 0 : 1);
        }
        if (result) {
            fputs("emt_debug instruction executed.\n", out());
            stop_signaled = 1;
        }
        t = traps[pc()];
        if (t & BREAKPOINT_FLAG) stop_signaled = 1;
        if (t & TEMPORARY_BREAKPOINT_FLAG) {
            stop_signaled = 1;
            // Removes the temporary entries here and leaves other kinds at the address in place,
            // so a lasting breakpoint survives a step over a call.
            clear_trap_address(pc(), TEMPORARY_BREAKPOINT_FLAG);
        }
        if (num_watchpoints && check_watchpoints()) stop_signaled = 1;
    }
    fprintf(out(), "Stopped at %.4x\n", pc());
}

void set_trap(int address, int flag) { add_trap(address, flag); }

void clear_trap(int i)
{
    if (i < 0 || i >= MAX_TRAPS || !trap_table[i].valid) {
        fprintf(out(), "[%d] is not a valid trap.\n", i);
        return;
    }
    TrapEntry& entry = trap_table[i];
    // Must come before kind_still_set, which would otherwise find this very entry. With
    // breakpoints 0 and 2 both at 0x4000, clearing 0 keeps the flag bit for 2. Other entries keep
    // their numbers, and the free slot goes to a later trap.
    entry.valid = 0;
    if (!kind_still_set(entry.address, entry.flag)) traps[entry.address] &= ~entry.flag;
    num_traps--;
    if (entry.flag == WATCHPOINT_FLAG) num_watchpoints--;
    fprintf(out(), "Cleared %s [%d] at %.4x\n", trap_name(entry.flag), i, entry.address);
}

// A flag of 0 matches every kind. The loop can clear while it walks, as clear_trap only marks an
// entry invalid and moves none.
void clear_trap_address(int address, int flag)
{
    address &= 0xffff;
    for (int i = 0; i < MAX_TRAPS; i++) {
        const TrapEntry& entry = trap_table[i];
        if (entry.valid && entry.address == address && (flag == 0 || entry.flag == flag)) clear_trap(i);
    }
}

void print_memory(Ushort address, int num_bytes)
{
    constexpr int per_line = 16;
    FILE* o = out();
    while (num_bytes > 0) {
        int count = num_bytes < per_line ? num_bytes : per_line;
        fprintf(o, "%.4x:\t", address);
        for (int i = 0; i < count; i++) fprintf(o, "%.2x ", mem_read(address + i));
        // Three spaces stand for each missing "xx " so that the text column of a short last line
        // stays in place. With 5 bytes, 11 such gaps follow.
        for (int i = count; i < per_line; i++) fputs("   ", o);
        fputs("    ", o);
        for (int i = 0; i < count; i++) {
            int c = mem_read(address + i);
            fputc(c >= 0x20 && c < 0x7f ? c : '.', o);
        }
        fputc('\n', o);
        address = static_cast<Ushort>(address + count);
        num_bytes -= count;
    }
}

void debug_print_registers()
{
    FILE* o = out();
    const z80_state_struct& z = z80_state;
    int f = z.af.byte.low;
    fputs("\n       S Z - H - PV N C   IFF1 IFF2 IM\n", o);
    // Prints the flag register from bit 7 down to bit 0 under the headings above; the dashes are
    // bits 5 and 3. A value of 0x41 shows 1 under Z and C and 0 elsewhere.
    fprintf(o, "Flags: %d %d %d %d %d  %d %d %d     %d    %d   %d\n\n", (f >> 7) & 1, (f >> 6) & 1,
            (f >> 5) & 1, (f >> 4) & 1, (f >> 3) & 1, (f >> 2) & 1, (f >> 1) & 1, f & 1, z.iff1, z.iff2,
            z.interrupt_mode);
    fprintf(o, "A F: %.2x %.2x    IX: %.4x    AF': %.4x\n", z.af.byte.high, z.af.byte.low, z.ix.word,
            z.af_prime.word);
    fprintf(o, "B C: %.2x %.2x    IY: %.4x    BC': %.4x\n", z.bc.byte.high, z.bc.byte.low, z.iy.word,
            z.bc_prime.word);
    fprintf(o, "D E: %.2x %.2x    PC: %.4x    DE': %.4x\n", z.de.byte.high, z.de.byte.low, z.pc.word,
            z.de_prime.word);
    fprintf(o, "H L: %.2x %.2x    SP: %.4x    HL': %.4x\n", z.hl.byte.high, z.hl.byte.low, z.sp.word,
            z.hl_prime.word);
    fprintf(o, "\nT-state counter: %" PRIu64 "    ", z.t_count);
    fprintf(o, "Delay setting: %d (%s)\n", z.delay, trs_autodelay ? "auto" : "fixed");
}
