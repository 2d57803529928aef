// The CP/M runner behind kalomi-cpm: runs a CP/M .COM program on the emulated Z-80 with all RAM
// mapped, so that CPU test programs can exercise the same z80_run, memory
// map and port map as the emulator. The program's console output (BDOS
// functions 2 and 9) goes to standard output; when it returns to 0x0000 the
// run time is reported on standard error.
//
// Usage: kalomi-cpm [-limit TSTATES] FILE.com
// A program that has not returned to 0x0000 after TSTATES T-states
// (default 100 billion) is stopped and the run fails.
#include <chrono>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/machine.h"
#include "bus/trs_memory.h"
#include "core/cpm_runner.h"
#include "core/z80.h"
#include "timing/trs_interrupt.h"

namespace {

constexpr int TPA_START = 0x0100;
constexpr int BDOS_ENTRY = 0x0005;
// The BDOS stub sits at the top of the program area: emt_debug, RET.
constexpr int BDOS_STUB = 0xFE00;
constexpr long MAX_PROGRAM_SIZE = BDOS_STUB - TPA_START;
constexpr int EMT_DEBUG_LENGTH = 2;
constexpr tstate_t DEFAULT_TSTATE_LIMIT = 100000000000ULL;
// Interval of the watch event that keeps the timer tick away and enforces
// the T-state limit.
constexpr int WATCH_INTERVAL = 1000000000;

constexpr int BDOS_RESET = 0;
constexpr int BDOS_CONSOLE_OUTPUT = 2;
constexpr int BDOS_PRINT_STRING = 9;

bool out_of_time;
tstate_t start_t_count;
tstate_t tstate_limit = DEFAULT_TSTATE_LIMIT;

constexpr char kUsage[] = "usage: kalomi-cpm [-limit TSTATES] FILE.com\n";

// The runner keeps no pace with the host: the timer's host clock is one of
// its own that moves only by the sleeps asked of it, and a sleep returns at
// once. Timer ticks that a guest brings back by a speed change (port 0xEC)
// then cost no host time.
uint32_t virtual_ms;

uint32_t virtual_ticks()
{
    return virtual_ms;
}

void virtual_delay(uint32_t ms)
{
    virtual_ms += ms;
}

void fail(const char* fmt, const char* arg)
{
    fprintf(stderr, "kalomi-cpm: ");
    fprintf(stderr, fmt, arg);
    fputc('\n', stderr);
}

// Reads the program into guest memory at 0x0100; false after a message.
bool load_program(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "kalomi-cpm: cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    static Uchar buffer[MAX_PROGRAM_SIZE + 1];
    size_t size = fread(buffer, 1, sizeof buffer, file);
    bool read_error = ferror(file) != 0;
    fclose(file);
    if (read_error) {
        fail("cannot read %s", path);
        return false;
    }
    if (size == 0) {
        fail("%s is empty", path);
        return false;
    }
    if (size > static_cast<size_t>(MAX_PROGRAM_SIZE)) {
        fprintf(stderr, "kalomi-cpm: %s is too large for the program area (at most %ld bytes)\n", path,
                MAX_PROGRAM_SIZE);
        return false;
    }
    for (size_t i = 0; i < size; i++) {
        mem_write(TPA_START + static_cast<int>(i), buffer[i]);
    }
    return true;
}

void write_emt_debug(int address)
{
    mem_write(address, 0xED);
    mem_write(address + 1, 0x2F);
}

// Model 4 in memory map 3: 64 KB of RAM, no ROM, no memory-mapped devices.
void set_up_machine()
{
    trs_model = MODEL_4;
    trs_timer_set_host_clock(virtual_ticks, virtual_delay);
    mem_init();
    mem_map(3);
    z80_reset();

    write_emt_debug(0x0000);
    mem_write(BDOS_ENTRY, 0xC3);
    mem_write_word(BDOS_ENTRY + 1, BDOS_STUB);
    write_emt_debug(BDOS_STUB);
    mem_write(BDOS_STUB + EMT_DEBUG_LENGTH, 0xC9);

    // A final RET of the program warm-boots through 0x0000.
    z80_state.sp.word = BDOS_STUB - 2;
    mem_write_word(z80_state.sp.word, 0x0000);
    z80_state.pc.word = TPA_START;
}

void watch(int);

void schedule_watch()
{
    tstate_t left = tstate_limit - (z80_state.t_count - start_t_count);
    trs_schedule_event(watch, 0, left < WATCH_INTERVAL ? static_cast<int>(left) : WATCH_INTERVAL);
}

void watch(int)
{
    last_t_count = z80_state.t_count;
    tstate_t used = z80_state.t_count - start_t_count;
    if (used >= tstate_limit) {
        out_of_time = true;
        trs_continuous = 0;
        return;
    }
    schedule_watch();
}

void print_string(int address)
{
    for (int i = 0; i < 0x10000; i++) {
        int c = mem_read(address + i);
        if (c == '$') {
            return;
        }
        putchar(c);
    }
}

// Services the BDOS call whose function is in C; false when it ends the
// program.
bool bdos_call()
{
    switch (z80_state.bc.byte.low) {
    case BDOS_RESET:
        return false;
    case BDOS_CONSOLE_OUTPUT:
        putchar(z80_state.de.byte.low);
        break;
    case BDOS_PRINT_STRING:
        print_string(z80_state.de.word);
        break;
    default:
        break;
    }
    return true;
}

// Runs until the program reaches 0x0000; false when it ran out of time.
bool run_program()
{
    start_t_count = z80_state.t_count;
    cycles_per_timer = UINT_MAX;
    last_t_count = z80_state.t_count;
    schedule_watch();
    for (;;) {
        z80_run(1);
        if (out_of_time) {
            return false;
        }
        last_t_count = z80_state.t_count;
        if (!trs_event_scheduled()) {
            schedule_watch();
        }
        int pc = z80_state.pc.word;
        if (pc == EMT_DEBUG_LENGTH) {
            return true;
        }
        if (pc == BDOS_STUB + EMT_DEBUG_LENGTH && !bdos_call()) {
            return true;
        }
    }
}

// Reads a positive T-state count; false when the text is not one.
bool parse_limit(const char* text, tstate_t* limit)
{
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end;
    errno = 0;
    unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0) {
        return false;
    }
    *limit = value;
    return true;
}

} // namespace

int cpm_runner_main(int argc, char** argv)
{
    const char* path = argc == 2 ? argv[1] : nullptr;
    if (path && (strcmp(path, "--help") == 0 || strcmp(path, "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "-limit") == 0) {
        if (!parse_limit(argv[2], &tstate_limit)) {
            fail("invalid T-state limit %s", argv[2]);
            return 2;
        }
        path = argv[3];
    }
    if (!path) {
        fputs(kUsage, stderr);
        return 2;
    }
    set_up_machine();
    if (!load_program(path)) {
        return 1;
    }
    auto started = std::chrono::steady_clock::now();
    bool finished = run_program();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    fflush(stdout);
    tstate_t tstates = z80_state.t_count - start_t_count;
    if (!finished) {
        fprintf(stderr, "kalomi-cpm: %s did not return to 0x0000 within %llu T-states\n", path,
                static_cast<unsigned long long>(tstate_limit));
        return 1;
    }
    double seconds = elapsed.count();
    double mhz = seconds > 0 ? static_cast<double>(tstates) / seconds / 1e6 : 0.0;
    fprintf(stderr, "tstates %llu seconds %.3f MHz %.1f\n", static_cast<unsigned long long>(tstates), seconds,
            mhz);
    return 0;
}
