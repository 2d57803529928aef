// The peer of kalomi-cpm for the CPU benchmark: the same CP/M program
// environment (program at 0x0100, BDOS functions 2 and 9 on standard
// output, the run ends at 0x0000) on the z80ex library's Z-80 core.
//
// Usage: z80ex-cpm FILE.com
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <z80ex/z80ex.h>

namespace {

// Loads a program into a flat 64 KB array and steps the CPU library over it, timing the run and
// counting T-states. The core reaches the array through callbacks, while the BDOS is served on the
// host: the main loop looks at PC before each step and handles a call to 0x0005 itself. Memory
// must be loaded and patched before the loop starts, and registers set after the reset.
constexpr int TPA_START = 0x0100;
constexpr int BDOS_ENTRY = 0x0005;
constexpr int TOP_OF_MEMORY = 0xFE00;
constexpr uint64_t TSTATE_LIMIT = 100000000000ULL;

// A 16-bit address can't leave this array, and its static storage starts as zeros, which the
// initial stack relies on.
Z80EX_BYTE ram[0x10000];

Z80EX_BYTE read_memory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void*)
{
    return ram[address];
}

void write_memory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void*)
{
    ram[address] = value;
}

Z80EX_BYTE read_port(Z80EX_CONTEXT*, Z80EX_WORD, void*)
{
    return 0xFF;
}

void write_port(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}

Z80EX_BYTE interrupt_vector(Z80EX_CONTEXT*, void*)
{
    return 0xFF;
}

bool load_program(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "z80ex-cpm: cannot open %s\n", path);
        return false;
    }
    // Reads at most 0xFE00 - 0x0100 = 0xFD00 bytes, so the load stops below the BDOS stub.
    size_t size = fread(ram + TPA_START, 1, TOP_OF_MEMORY - TPA_START, file);
    fclose(file);
    if (size == 0) {
        fprintf(stderr, "z80ex-cpm: %s is empty\n", path);
        return false;
    }
    return true;
}

void bdos_call(Z80EX_CONTEXT* cpu)
{
    Z80EX_WORD bc = z80ex_get_reg(cpu, regBC);
    Z80EX_WORD de = z80ex_get_reg(cpu, regDE);
    if ((bc & 0xFF) == 2) {
        putchar(de & 0xFF);
    } else if ((bc & 0xFF) == 9) {
        for (Z80EX_WORD a = de; ram[a] != '$'; a++) {
            putchar(ram[a]);
        }
    }
    // Return to the caller as the BDOS's RET would.
    Z80EX_WORD sp = z80ex_get_reg(cpu, regSP);
    // The low byte is on top: after a CALL at 0x0100, bytes 03 01 give PC 0x0103. The mask wraps
    // the high byte's address past 0xFFFF.
    z80ex_set_reg(cpu, regPC, static_cast<Z80EX_WORD>(ram[sp] | (ram[(sp + 1) & 0xFFFF] << 8)));
    z80ex_set_reg(cpu, regSP, static_cast<Z80EX_WORD>(sp + 2));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: z80ex-cpm FILE.com\n");
        return 2;
    }
    if (!load_program(argv[1])) {
        return 1;
    }
    ram[BDOS_ENTRY] = 0xC3;
    // Programs may read the word at 0x0006 as the end of usable memory, here 0xFE00.
    ram[BDOS_ENTRY + 1] = TOP_OF_MEMORY & 0xFF;
    ram[BDOS_ENTRY + 2] = TOP_OF_MEMORY >> 8;
    ram[TOP_OF_MEMORY] = 0xC9;

    Z80EX_CONTEXT* cpu = z80ex_create(read_memory, nullptr, write_memory, nullptr, read_port, nullptr, write_port,
                                      nullptr, interrupt_vector, nullptr);
    z80ex_reset(cpu);
    // The word at 0xFDFE is zero unless the program file reaches it, so a final RET ends the run.
    z80ex_set_reg(cpu, regSP, TOP_OF_MEMORY - 2);
    z80ex_set_reg(cpu, regPC, TPA_START);

    auto started = std::chrono::steady_clock::now();
    uint64_t tstates = 0;
    for (;;) {
        Z80EX_WORD pc = z80ex_get_reg(cpu, regPC);
        if (pc == 0x0000) {
            break;
        }
        // No T-states are added for a BDOS call, though its host time counts in the elapsed
        // seconds.
        if (pc == BDOS_ENTRY) {
            bdos_call(cpu);
            continue;
        }
        tstates += static_cast<uint64_t>(z80ex_step(cpu));
        if (tstates >= TSTATE_LIMIT) {
            fprintf(stderr, "z80ex-cpm: %s did not return to 0x0000\n", argv[1]);
            return 1;
        }
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    fflush(stdout);
    double seconds = elapsed.count();
    fprintf(stderr, "tstates %llu seconds %.3f MHz %.1f\n", static_cast<unsigned long long>(tstates), seconds,
            seconds > 0 ? static_cast<double>(tstates) / seconds / 1e6 : 0.0);
    z80ex_destroy(cpu);
    return 0;
}
