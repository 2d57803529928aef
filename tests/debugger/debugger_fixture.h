// Shared set-up for the debugger tests: a Model I memory map with blank RAM
// from 0x4000, the CPU loop's timer tick pushed out of reach, and helpers that
// capture the disassembler's and the shell's output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "debugger/debug.h"
#include "debugger/dis.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"

inline const std::string kmon_prompt = "(kmon) ";

// Collects everything written to a stream.
struct Capture {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);

    std::string text()
    {
        fflush(stream);
        return std::string(buffer, size);
    }
    ~Capture()
    {
        fclose(stream);
        free(buffer);
    }
};

class DebuggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(memory, 0, sizeof memory);
        trs_rom_size = 0x3000;
        reset_machine(MODEL_I);
        hold_off_timer_ticks();
        dis_set_output(out.stream);
    }
    void TearDown() override { debug_set_streams(nullptr, nullptr); }

    void poke(int address, std::initializer_list<int> bytes)
    {
        for (int b : bytes) mem_write(address++, b);
    }

    // Feeds the lines to a freshly initialised shell and returns what the
    // commands printed after the start-up banner.
    std::string shell(const std::string& input)
    {
        FILE* in = tmpfile();
        fputs(input.c_str(), in);
        rewind(in);
        debug_set_streams(in, out.stream);
        debug_init();
        size_t banner = out.text().size();
        debug_shell();
        fclose(in);
        return out.text().substr(banner);
    }

    // The help text's heading starts like the prompt; the prompt never
    // precedes "commands:".
    static size_t find_prompt(const std::string& text, size_t from)
    {
        size_t at = text.find(kmon_prompt, from);
        while (at != std::string::npos && text.compare(at + kmon_prompt.size(), 9, "commands:") == 0) {
            at = text.find(kmon_prompt, at + 1);
        }
        return at;
    }

    // What each command line printed: the text between one prompt and the
    // empty line and disassembly that lead to the next prompt.
    std::vector<std::string> replies(const std::string& input)
    {
        std::string text = shell(input);
        std::vector<std::string> result;
        size_t at = find_prompt(text, 0);
        while (at != std::string::npos) {
            size_t start = at + kmon_prompt.size();
            size_t next = find_prompt(text, start);
            if (next == std::string::npos) break;
            std::string chunk = text.substr(start, next - start - 1);
            result.push_back(chunk.substr(0, chunk.rfind('\n')));
            at = next;
        }
        return result;
    }

    Capture out;
};
