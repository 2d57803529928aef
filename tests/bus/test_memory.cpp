// Address decoding per model and map, banks, the Model 4P boot ROM, word
// access, the block move and the consistency of the page tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "core/z80.h"
#include "input/trs_sdl_keyboard.h"
#include "machine_fixture.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"

namespace {

// Setting bit 0 makes each RAM byte odd, while the ROM and video patterns below are even, so a
// read that reaches the wrong kind of storage cannot match by chance. The term with i >> 8 makes
// neighbouring 256-byte blocks differ, which i * 7 alone would not: index 0 gives 0x01 and index
// 0x100 gives 0x05.
Uchar ram_pattern(int i)
{
    return static_cast<Uchar>((i * 7 + (i >> 8) * 3 + 1) | 0x01);
}

// Clearing bit 0 keeps ROM bytes apart from RAM bytes; index 0 gives 0x40.
Uchar rom4_pattern(int i)
{
    return static_cast<Uchar>((i * 5 + 0x40) & 0xFE);
}

// Even like the ROM pattern but with another step and start, so index 0 gives 0x22 where the ROM
// has 0x40.
Uchar video4_pattern(int i)
{
    return static_cast<Uchar>((i * 13 + 0x22) & 0xFE);
}

void machine(int model, int map = 0, int boot_rom = 0, int rom_size = 0)
{
    trs_rom_size = rom_size;
    reset_machine(model, map);
    if (model == MODEL_4P) {
        z80_out(0x9C, boot_rom);
    }
    for (int i = 0; i < MEMORY_SIZE; ++i) {
        memory[i] = ram_pattern(i);
    }
    for (int i = 0; i < ROM_4_SIZE; ++i) {
        rom_4[i] = rom4_pattern(i);
    }
    for (int i = 0; i < VIDEO_4_SIZE; ++i) {
        video_4[i] = video4_pattern(i);
    }
}

// What must answer a read. The index of a case counts only for the first three, where it is the
// offset into memory, rom_4 or video_4.
enum Source { RAM, ROM4, VIDEO4, NOTHING, KEYBOARD, PRINTER };

struct ReadCase {
    int model;
    int map;
    int boot_rom;
    int address;
    Source source;
    int index;
};

// 12 KB, so that 0x3000 to 0x37FF lies past the ROM and the tables can probe the unused space and
// the device registers there.
constexpr int kRomSize = 0x3000;

// The rows sit on or near the borders of the regions. Map 2 moves the keyboard to 0xF400 and the
// video to 0xF800, where the whole 2 KB is visible, so 0xFFFF is video offset 0x7FF. Map 3 leaves
// RAM everywhere. Past its ROM a Model 4 reads nothing at 0x3100, whereas a Model 4P reads RAM at
// 0x3000, and maps 2 and 3 hide the boot ROM even while it is switched in.
const ReadCase kReadCases[] = {
    {MODEL_I, 0, 0, 0x0000, RAM, 0x0000},        // ROM lives in memory
    {MODEL_I, 0, 0, 0x2FFF, RAM, 0x2FFF},
    {MODEL_I, 0, 0, 0x3000, NOTHING, 0},         // past the ROM
    {MODEL_I, 0, 0, 0x37E8, PRINTER, 0},
    {MODEL_I, 0, 0, 0x37F0, NOTHING, 0},
    {MODEL_I, 0, 0, 0x3801, KEYBOARD, 0},
    {MODEL_I, 0, 0, 0x3C05, RAM, 0x3C05},
    {MODEL_I, 0, 0, 0xFFFF, RAM, 0xFFFF},
    {MODEL_III, 0, 0, 0x1234, RAM, 0x1234},
    {MODEL_III, 0, 0, 0x37E8, PRINTER, 0},
    {MODEL_III, 0, 0, 0x3500, NOTHING, 0},
    {MODEL_III, 0, 0, 0x3840, KEYBOARD, 0},
    {MODEL_III, 0, 0, 0x3C10, RAM, 0x3C10},      // text shown without a graphics board
    {MODEL_III, 0, 0, 0x8000, RAM, 0x8000},
    {MODEL_4, 0, 0, 0x0100, ROM4, 0x0100},
    {MODEL_4, 0, 0, 0x37E8, PRINTER, 0},
    {MODEL_4, 0, 0, 0x3100, NOTHING, 0},
    {MODEL_4, 0, 0, 0x3880, KEYBOARD, 0},
    {MODEL_4, 0, 0, 0x3C00, VIDEO4, 0x000},
    {MODEL_4, 0, 0, 0x4000, RAM, 0x4000},
    {MODEL_4, 1, 0, 0x0100, RAM, 0x0100},
    {MODEL_4, 1, 0, 0x37E8, RAM, 0x37E8},
    {MODEL_4, 1, 0, 0x3802, KEYBOARD, 0},
    {MODEL_4, 1, 0, 0x3FFF, VIDEO4, 0x3FF},
    {MODEL_4, 2, 0, 0x3C00, RAM, 0x3C00},
    {MODEL_4, 2, 0, 0xF3FF, RAM, 0xF3FF},
    {MODEL_4, 2, 0, 0xF401, KEYBOARD, 0},
    {MODEL_4, 2, 0, 0xF800, VIDEO4, 0x000},
    {MODEL_4, 2, 0, 0xFFFF, VIDEO4, 0x7FF},
    {MODEL_4, 3, 0, 0x3800, RAM, 0x3800},
    {MODEL_4, 3, 0, 0xF800, RAM, 0xF800},
    {MODEL_4P, 0, 1, 0x0000, ROM4, 0x0000},
    {MODEL_4P, 0, 1, 0x2FFF, ROM4, 0x2FFF},
    {MODEL_4P, 0, 1, 0x3000, RAM, 0x3000},
    {MODEL_4P, 1, 1, 0x0010, ROM4, 0x0010},
    {MODEL_4P, 1, 1, 0x3C01, VIDEO4, 0x001},
    {MODEL_4P, 0, 0, 0x0000, RAM, 0x0000},
    {MODEL_4P, 0, 0, 0x3804, KEYBOARD, 0},
    {MODEL_4P, 1, 0, 0x0010, RAM, 0x0010},
    {MODEL_4P, 2, 1, 0x0000, RAM, 0x0000},
    {MODEL_4P, 3, 1, 0xFFFF, RAM, 0xFFFF},
};

TEST(MemoryDecode, ReadsReachTheRightStorage)
{
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " map " << c.map << " boot rom " << c.boot_rom
                                        << " address 0x" << std::hex << c.address);
        machine(c.model, c.map, c.boot_rom, kRomSize);
        int value = mem_read(c.address);
        switch (c.source) {
        case RAM:
            EXPECT_EQ(value, memory[c.index]);
            break;
        case ROM4:
            EXPECT_EQ(value, rom_4[c.index]);
            break;
        case VIDEO4:
            EXPECT_EQ(value, video_4[c.index]);
            break;
        case NOTHING:
            EXPECT_EQ(value, 0xFF);
            break;
        case KEYBOARD:
            // The expected value is asked of the keyboard itself, with the full address, because
            // the address selects which keys are read.
            EXPECT_EQ(value, trs_kb_mem_read(c.address));
            EXPECT_NE(value, memory[c.address]) << "the RAM behind the keyboard must not answer";
            break;
        case PRINTER:
            EXPECT_EQ(value, 0x30);
            break;
        }
    }
}

struct WriteCase {
    int model;
    int map;
    int boot_rom;
    int address;
    int index;  // into memory, or -1 when the write must be dropped
};

// On the Model 4P the map alone decides about low writes: map 0 drops them with the boot ROM in or
// out, while map 1 passes them to RAM even when reads there come from the boot ROM.
const WriteCase kWriteCases[] = {
    {MODEL_I, 0, 0, 0x1000, -1},     {MODEL_I, 0, 0, 0x4000, 0x4000},   {MODEL_III, 0, 0, 0x0000, -1},
    {MODEL_III, 0, 0, 0xFFFF, 0xFFFF}, {MODEL_4, 0, 0, 0x0000, -1},     {MODEL_4, 0, 0, 0x3A00, -1},
    {MODEL_4, 0, 0, 0x4000, 0x4000}, {MODEL_4, 1, 0, 0x0000, 0x0000},   {MODEL_4, 1, 0, 0x3900, -1},
    {MODEL_4, 2, 0, 0x3900, 0x3900}, {MODEL_4, 2, 0, 0xF400, -1},       {MODEL_4, 3, 0, 0xF400, 0xF400},
    {MODEL_4P, 0, 0, 0x0000, -1},    {MODEL_4P, 0, 1, 0x0000, -1},      {MODEL_4P, 1, 1, 0x0000, 0x0000},
    {MODEL_4P, 1, 0, 0x2000, 0x2000},
};

TEST(MemoryDecode, WritesReachRamOrAreDropped)
{
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " map " << c.map << " address 0x" << std::hex
                                        << c.address);
        machine(c.model, c.map, c.boot_rom, kRomSize);
        std::array<Uchar, 4> rom_before;
        // The mask folds any address into the first 1 KB of the ROM, so a few bytes can be watched
        // in each case: 0x3A00 gives offset 0x200, and address 0 gives the very byte a stray ROM
        // write would hit.
        memcpy(rom_before.data(), rom_4 + (c.address & 0x3FF), rom_before.size());
        Uchar ram_before = memory[c.address];
        // The exclusive-or with a non-zero value always differs from the old byte, so a write that
        // gets through cannot look like a dropped one.
        mem_write(c.address, 0x5A ^ ram_before);
        if (c.index >= 0) {
            EXPECT_EQ(memory[c.index], 0x5A ^ ram_before);
        } else {
            EXPECT_EQ(memory[c.address], ram_before);
        }
        EXPECT_EQ(memcmp(rom_before.data(), rom_4 + (c.address & 0x3FF), rom_before.size()), 0);
    }
}

TEST(MemoryDecode, VideoWritesLandInTheShownPage)
{
    machine(MODEL_4, 0);
    mem_write(0x3C05, 0x41);
    EXPECT_EQ(video_4[0x005], 0x41);
    // Page 1 is the second 1 KB of video_4, so the same address 0x3C05 now reaches offset 0x405.
    // The page stays selected for the map 2 check below, where it must have no influence.
    mem_video_page(1);
    mem_write(0x3C05, 0x42);
    EXPECT_EQ(video_4[0x405], 0x42);
    EXPECT_EQ(mem_read(0x3C05), 0x42);
    mem_map(2);
    mem_write(0xF805, 0x43);
    EXPECT_EQ(video_4[0x005], 0x43) << "map 2 shows the whole 2 KB from its start";
}

// The index is the place in memory that the CPU address must reach after the bank command.
struct BankCase {
    int command;
    int address;
    int index;
};

TEST(MemoryBanks, BankCommandsSelectTheRightBank)
{
    // Commands 2 and 3 put the extra 32 KB banks in the upper half of the address space, 6 and 7
    // in the lower half; the other half keeps its own bank. With command 3, address 0x8000 gets
    // the offset 0x10000 and reaches 0x18000.
    const BankCase cases[] = {
        {0, 0x0000, 0x00000}, {0, 0x8000, 0x08000}, {2, 0x8000, 0x10000}, {2, 0x0000, 0x00000},
        {3, 0x8000, 0x18000}, {3, 0xFFFF, 0x1FFFF}, {6, 0x0000, 0x10000}, {6, 0x8000, 0x08000},
        {7, 0x0000, 0x18000}, {7, 0x7FFF, 0x1FFFF},
    };
    for (const BankCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << " address 0x" << std::hex << c.address);
        // Map 3 has neither ROM, keyboard nor video in the way, so each address shows its bank.
        machine(MODEL_4, 3);
        mem_bank(c.command);
        EXPECT_EQ(mem_read(c.address), memory[c.index]);
        mem_write(c.address, memory[c.index] ^ 0xFF);
        EXPECT_EQ(memory[c.index], ram_pattern(c.index) ^ 0xFF);
        // The pointer pins down the exact location, which the value read cannot do, since the
        // pattern gives the same byte at many places.
        EXPECT_EQ(mem_pointer(c.address, 1), memory + c.index);
    }
}

TEST(MemoryBanks, UnknownCommandsLeaveTheBanks)
{
    for (int command : {1, 4, 5}) {
        machine(MODEL_4, 3);
        // Selecting bank 3 first makes the check meaningful: a command that fell back to the
        // start-up banks would show as an offset of 0 instead of 0x10000.
        mem_bank(3);
        mem_bank(command);
        EXPECT_EQ(bank_offset[0], 0);
        EXPECT_EQ(bank_offset[1], 0x10000);
        EXPECT_EQ(mem_read(0x8000), memory[0x18000]);
    }
}

TEST(MemoryBootRom, Model4PBootRomInAndOut)
{
    // The ROM size of 0x800 puts the end of the boot ROM inside the low area, so 0x07FF is the
    // last ROM byte and 0x0800 already reads RAM.
    machine(MODEL_4P, 0, 1, 0x800);
    EXPECT_EQ(romin, 1);
    EXPECT_EQ(memory_map, 0x54);
    EXPECT_EQ(mem_read(0x0000), rom_4[0]);
    EXPECT_EQ(mem_read(0x0800), memory[0x0800]);

    z80_out(0x9C, 0);
    EXPECT_EQ(z80_in(0x9C), 0);
    EXPECT_EQ(memory_map, 0x50);
    EXPECT_EQ(mem_read(0x0000), memory[0x0000]);
    mem_write(0x0000, 0x99);
    EXPECT_EQ(memory[0x0000], ram_pattern(0)) << "map 0 keeps the low 14 KB read-only";

    // Port 0x84 with the value 1 selects map 1 and leaves the bank and page bits at 0. The
    // selector is 0x50 for the model, 4 for the boot ROM and 1 for the map.
    z80_out(0x9C, 1);
    z80_out(0x84, 1);
    EXPECT_EQ(memory_map, 0x55);
    mem_write(0x0000, 0x99);
    EXPECT_EQ(memory[0x0000], 0x99) << "writes reach the RAM under the boot ROM";
    EXPECT_EQ(mem_read(0x0000), rom_4[0]);
}

TEST(MemoryBootRom, ResetOfA4PSwitchesTheBootRomIn)
{
    trs_model = MODEL_4P;
    // Cleared beforehand so that the 1 below can only come from mem_init.
    romin = 0;
    mem_init();
    EXPECT_EQ(romin, 1);
    EXPECT_EQ(z80_in(0x9C), 1);
}

TEST(MemoryWords, WordAccessWrapsAtTheTop)
{
    machine(MODEL_4, 3);
    // The low byte goes to 0xFFFF and the high byte to the next address, which wraps to 0 instead
    // of running on into the bank at 0x10000. A plain read wraps in the same way, so 0x10005 is
    // address 5.
    mem_write_word(0xFFFF, 0x1234);
    EXPECT_EQ(memory[0xFFFF], 0x34);
    EXPECT_EQ(memory[0x0000], 0x12);
    EXPECT_EQ(mem_read_word(0xFFFF), 0x1234);
    EXPECT_EQ(mem_read(0x10000 + 5), memory[5]);
}

TEST(MemoryRom, ReadsFollowTheLoadedRomSize)
{
    machine(MODEL_I, 0, 0, 0x3800);
    EXPECT_EQ(mem_read(0x2000), memory[0x2000]);
    EXPECT_EQ(mem_read(0x37E8), memory[0x37E8]) << "a 14 KB ROM covers the device registers";

    // Ordinary writes to ROM are dropped, so the byte is stored through mem_write_rom. The size is
    // then changed as a bare variable with no call to announce it, and the reads that follow must
    // notice by themselves.
    mem_write_rom(0, 0xC3);
    trs_rom_size = 0x1000;
    EXPECT_EQ(mem_read(0x2000), 0xFF) << "a smaller ROM uncovers the unused space";
    EXPECT_EQ(mem_read(0x0000), 0xC3);
    EXPECT_EQ(mem_read(0x37E8), 0x30);
}

// A new machine loads its ROM after mem_init; an empty ROM file stores no
// byte at all, yet the old ROM must no longer answer.
TEST(MemoryRom, RomSizeSetAfterInitWithoutStoringIsHonoured)
{
    for (int model : {MODEL_I, MODEL_III, MODEL_4}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        machine(model, 0, 0, 0x3000);
        // Puts the old, full-size ROM into use before the change. After mem_init no ROM byte is
        // stored and no other call follows, so the next read has to pick up the size of 0.
        mem_read(0x3801);
        mem_init();
        trs_rom_size = 0;
        EXPECT_EQ(mem_read(0x0000), 0xFF);
        EXPECT_EQ(mem_read(0x2FFF), 0xFF);
        EXPECT_EQ(mem_pointer(0x0000, 0), nullptr);
    }
}

TEST(MemoryRom, RomBytesOutsideTheStorageAreDropped)
{
    machine(MODEL_III);
    // 0x3C00 is the start of the video area in memory. On a Model III ROM and video share that
    // array, so without a limit an oversized ROM would be loaded over the screen.
    mem_write_rom(0x3C00, 0x77);
    EXPECT_EQ(memory[0x3C00], ram_pattern(0x3C00)) << "video RAM is not ROM storage";
    machine(MODEL_4);
    Uchar after_rom = memory[0x3800];
    // 0x3800 is the first address past the 14 KB ROM area. The byte must go neither into rom_4 nor
    // to the RAM at the same address.
    mem_write_rom(0x3800, 0x77);
    EXPECT_EQ(rom_4[0x3800], rom4_pattern(0x3800));
    EXPECT_EQ(memory[0x3800], after_rom);
    // A stated size of 16 KB would cover the keyboard at 0x3900, yet the keyboard must still
    // answer there.
    trs_rom_size = 0x4000;
    EXPECT_EQ(mem_read(0x3900), trs_kb_mem_read(0x3900)) << "reads never run past the ROM storage";
}

TEST(MemoryRom, ModelIDeviceRegistersBelowASmallRom)
{
    machine(MODEL_I, 0, 0, 0x3000);
    // The pending timer interrupt shows as bit 7 of the register, and reading the register also
    // takes the request away from the CPU.
    trs_timer_interrupt(1);
    EXPECT_EQ(mem_read(0x37E0) & 0x80, 0x80);
    EXPECT_EQ(z80_state.irq, 0);
}

// Every page served directly must hold exactly what the decoder would give.
TEST(MemoryPages, DirectPagesAgreeWithTheDecoder)
{
    struct Config {
        int model;
        int map;
        int boot_rom;
        int rom_size;
    };
    // Sizes such as 0x3801 and 0x0880 test a ROM that may end inside a page. A page shared by ROM
    // and something else cannot be given as one plain block, so it has to be left to the decoder.
    const Config configs[] = {
        {MODEL_I, 0, 0, 0x3000},   {MODEL_I, 0, 0, 0x3801},   {MODEL_III, 0, 0, 0x3800}, {MODEL_III, 0, 0, 0x4000},
        {MODEL_4, 0, 0, 0x3800},   {MODEL_4, 1, 0, 0x3800},   {MODEL_4, 2, 0, 0x3800},   {MODEL_4, 3, 0, 0x3800},
        {MODEL_4P, 0, 0, 0x0880},  {MODEL_4P, 0, 1, 0x0880},  {MODEL_4P, 1, 1, 0x0880},  {MODEL_4P, 2, 1, 0x0880},
        {MODEL_4P, 3, 1, 0x0880},  {MODEL_4P, 1, 0, 0x0880},
    };
    for (const Config& c : configs) {
        for (int bank : {0, 2, 3, 6, 7}) {
            for (int page : {0, 1}) {
                machine(c.model, c.map, c.boot_rom, c.rom_size);
                mem_read(0x3801);
                // Only the Model 4 and 4P have banks and video pages, so the other models simply
                // repeat the same check in these loops.
                if (c.model >= MODEL_4) {
                    mem_bank(bank);
                    mem_video_page(page);
                }
                for (int a = 0; a < 0x10000; ++a) {
                    const Uchar* read_base = mem_read_page[a >> MEM_PAGE_SHIFT];
                    // A null entry means that the page is not served directly and each access goes
                    // through the decoder, so there is nothing to compare.
                    if (read_base) {
                        ASSERT_EQ(read_base[a & MEM_PAGE_MASK], mem_read_decoded(a))
                            << "model " << c.model << " map " << c.map << " bank " << bank << " address " << a;
                        // Equal bytes could still come from two different places; comparing the
                        // addresses rules that out.
                        ASSERT_EQ(read_base + (a & MEM_PAGE_MASK), mem_pointer(a, 0));
                    }
                    Uchar* write_base = mem_write_page[a >> MEM_PAGE_SHIFT];
                    if (write_base) {
                        // Writes are compared by address alone, which leaves the storage unchanged
                        // for the rest of the loop.
                        ASSERT_EQ(write_base + (a & MEM_PAGE_MASK), mem_pointer(a, 1))
                            << "model " << c.model << " map " << c.map << " bank " << bank << " address " << a;
                    }
                }
            }
        }
    }
}

TEST(MemoryPointer, PlainStorageOnlyTable)
{
    struct Case {
        int model;
        int map;
        int address;
        int writing;
        const Uchar* expected;
    };
    machine(MODEL_I);
    // Null is expected where no plain byte stands behind the access: writes to ROM, and the
    // keyboard, which maps 0 and 1 have at 0x3800 and map 2 at 0xF400.
    const Case cases[] = {
        {MODEL_I, 0, 0x1000, 0, memory + 0x1000},
        {MODEL_I, 0, 0x1000, 1, nullptr},
        {MODEL_I, 0, 0x3C00, 1, memory + 0x3C00},
        {MODEL_4, 0, 0x0010, 0, rom_4 + 0x10},
        {MODEL_4, 0, 0x0010, 1, nullptr},
        {MODEL_4, 0, 0x3C10, 1, video_4 + 0x10},
        {MODEL_4, 1, 0x3900, 0, nullptr},
        {MODEL_4, 2, 0xF500, 0, nullptr},
        {MODEL_4, 2, 0xF810, 1, video_4 + 0x10},
        {MODEL_4, 3, 0x3900, 1, memory + 0x3900},
    };
    for (const Case& c : cases) {
        machine(c.model, c.map, 0, 0x3000);
        EXPECT_EQ(mem_pointer(c.address, c.writing), c.expected)
            << "model " << c.model << " map " << c.map << " address " << c.address << " writing " << c.writing;
    }
}

// What the block move must leave: the byte-by-byte copy semantics.
std::array<Uchar, 0x10000> expected_block_move(int dest, int source, int direction, int count)
{
    // Works on a copy of what the CPU sees now, so it must run before the real block move. The
    // copy accepts every write, even to ROM or the keyboard, so callers have to choose
    // destinations that can really be written.
    std::array<Uchar, 0x10000> view;
    for (int a = 0; a < 0x10000; ++a) {
        view[a] = static_cast<Uchar>(mem_read(a));
    }
    // The Z80 block instructions decrement the count before testing it, so a count of 0 stands for
    // 65536 bytes.
    int n = count ? count : 0x10000;
    int step = direction > 0 ? 1 : -1;
    while (n-- > 0) {
        // One byte at a time, in order, so an overlapping move reads bytes it has already written.
        // The masks wrap both addresses at either end of the 64 KB.
        view[dest & 0xFFFF] = view[source & 0xFFFF];
        dest += step;
        source += step;
    }
    return view;
}

TEST(MemoryBlockMove, ScrollPathLeavesTheSameMemoryAsSingleMoves)
{
    struct Config {
        int model;
        int map;
        int page;
    };
    const Config configs[] = {{MODEL_I, 0, 0}, {MODEL_III, 0, 0}, {MODEL_4, 0, 0}, {MODEL_4, 0, 1}, {MODEL_4, 1, 1}};
    for (const Config& c : configs) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " map " << c.map << " page " << c.page);
        machine(c.model, c.map, 0, 0x3000);
        if (c.model >= MODEL_4) {
            mem_video_page(c.page);
        }
        Uchar after_screen = memory[0x4000];
        // The one-line scroll: 0x3C0 bytes are 15 rows of 64, moved up by one row of 0x40. The
        // last byte lands at 0x3FBF, so the bottom row, 0x3FC0 to 0x3FFF, keeps its old content.
        // The returned value is that last byte moved.
        auto expected = expected_block_move(0x3C00, 0x3C40, 1, 0x3C0);
        int last = mem_block_transfer(0x3C00, 0x3C40, 1, 0x3C0);
        EXPECT_EQ(last, expected[0x3FBF]);
        for (int a = 0x3C00; a < 0x4000; ++a) {
            ASSERT_EQ(mem_read(a), expected[a]) << "address " << a;
        }
        // The first byte behind the screen shows whether the move ran on past the end.
        EXPECT_EQ(memory[0x4000], after_screen);
        if (c.model >= MODEL_4) {
            // The start of the page not at 0x3C00: offset 0 while page 1 is selected, otherwise
            // 0x400.
            int other = c.page ? 0 : 0x400;
            EXPECT_EQ(video_4[other], video4_pattern(other)) << "the hidden page is untouched";
        }
    }
}

TEST(MemoryBlockMove, GeneralPathTable)
{
    struct Case {
        int dest;
        int source;
        int direction;
        int count;
    };
    // In the first row each byte read is the one just written, so the byte at 0x8000 fills 0x8001
    // to 0x8100. The third row overlaps as well, but moving downwards from the top it copies each
    // byte before it is overwritten. These cases must not be replaced by a plain memory copy that
    // ignores the direction.
    const Case cases[] = {
        {0x8001, 0x8000, 1, 0x100},  // overlapping forward copy smears one byte
        {0x8000, 0x8001, 1, 0x100},
        {0x80FF, 0x80FE, -1, 0x80},
        {0xFFF0, 0x9000, 1, 0x20},   // wraps past the top
        {0x3C00, 0x3C40, 1, 0x3BF},  // not the scroll: one byte short
        {0x9000, 0xA000, 0, 0x10},   // direction zero moves downwards
        {0x4000, 0x4000, 1, 0},      // a count of 0 moves 64 KB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "dest " << c.dest << " source " << c.source << " count "
                                        << c.count);
        machine(MODEL_4, 3);
        auto expected = expected_block_move(c.dest, c.source, c.direction, c.count);
        int n = c.count ? c.count : 0x10000;
        int step = c.direction > 0 ? 1 : -1;
        // The address of the last byte moved, with the wrap: 0xFFF0 and 0x20 bytes upwards end at
        // 0x000F, while 0x9000 and 0x10 bytes downwards end at 0x8FF1.
        int last_dest = (c.dest + step * (n - 1)) & 0xFFFF;
        int last = mem_block_transfer(static_cast<Ushort>(c.dest), static_cast<Ushort>(c.source), c.direction,
                                      static_cast<Ushort>(c.count));
        EXPECT_EQ(last, expected[last_dest]);
        // The whole address space is compared, so a byte changed outside the destination is found
        // too.
        for (int a = 0; a < 0x10000; ++a) {
            ASSERT_EQ(mem_read(a), expected[a]) << "address " << a;
        }
    }
}

TEST(MemoryMaps, SelectorsFollowModelMapAndBootRom)
{
    // The high digit of the selector names the model, the low two bits are the map, and 4 is added
    // while the 4P's boot ROM is in. So map 2 with the boot ROM gives 0x56, and switching it out
    // gives 0x52 with the map unchanged.
    machine(MODEL_4P, 0, 1);
    mem_map(2);
    EXPECT_EQ(memory_map, 0x56);
    mem_romin(0);
    EXPECT_EQ(memory_map, 0x52);
    machine(MODEL_4, 3);
    EXPECT_EQ(memory_map, 0x43);
    machine(MODEL_III);
    EXPECT_EQ(memory_map, 0x30);
    EXPECT_EQ(trs_video_size, 1024);
    EXPECT_EQ(video, memory + 0x3C00);
}

}  // namespace

namespace {

TEST(MemoryVideo, RewritingTheSameCharacterCausesNoDisplayWork)
{
    for (int model : {MODEL_I, MODEL_III, MODEL_4}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        machine(model);
        mem_write(0x3C05, 'A');
        ASSERT_EQ(trs_screen[5], 'A');
        // A marker set behind the back of the memory code. If the repeated write of A were passed
        // on, trs_screen would hold A again.
        trs_screen[5] = 'Z';
        mem_write(0x3C05, 'A');
        EXPECT_EQ(trs_screen[5], 'Z') << "an unchanged byte must not reach the display";
        mem_write(0x3C05, 'B');
        EXPECT_EQ(trs_screen[5], 'B');
    }
}

}  // namespace

namespace {

// The one-blit scroll moves the display's 64 x 16 codes; the LDIR that asks
// for it must leave the display showing exactly what video memory holds,
// whatever the layout and the page at 0x3C00.
TEST(MemoryBlockMove, ScrollLeavesTheDisplayMatchingVideoMemory)
{
    struct Case {
        const char* name;
        int layout_80x24;
        int page;
    };
    const Case cases[] = {
        {"64x16, page 0 at 0x3C00", 0, 0},
        {"64x16, page 1 at 0x3C00", 0, 1},
        {"80x24, page 0 at 0x3C00", 1, 0},
        {"80x24, page 1 at 0x3C00", 1, 1},
    };
    const int saved_resize = resize;
    // With resize at 0 the window keeps its 80 x 24 size when the layout changes. The old setting
    // is put back at the end because it is shared with other tests.
    resize = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine(MODEL_4, 0);
        trs_screen_var_reset();
        // Comes after the reset of the display, which would return the layout to 64 x 16.
        trs_screen_80x24(c.layout_80x24);
        mem_video_page(c.page);
        // The patterns were stored without going through mem_write, so the display is first made
        // equal to all 2 KB of video memory. Any difference found later then comes from the block
        // move.
        memcpy(trs_screen, video_4, kScreenBytes);
        mem_block_transfer(0x3C00, 0x3C40, 1, 0x3C0);
        // The index of the first code that differs, or kScreenBytes when none does. It covers both
        // pages, so codes beyond those drawn in the 64 x 16 layout have to match too.
        const auto first_stale = std::mismatch(trs_screen, trs_screen + kScreenBytes, video_4).first - trs_screen;
        EXPECT_EQ(first_stale, kScreenBytes) << "the display disagrees with video memory from this position";
    }
    trs_screen_var_reset();
    resize = saved_resize;
}

}  // namespace

namespace {

// One selection described twice: by the arguments that the ports and the set-up take, and by the
// bank offsets that result. Bank command 7, for example, goes with the low offset 0x18000 and the
// high offset 0.
struct MapState {
    int model;
    int map;
    int boot_rom;
    int rom_size;
    int bank;       // the bank command, and the offsets it selects
    int low;
    int high;
    int page;
};

// Where each page and address leads, as pointers and not as contents, so two views can be compared
// even though the storage is filled again between them.
struct DecodingView {
    std::array<Uchar*, MEM_PAGES> read_pages;
    std::array<Uchar*, MEM_PAGES> write_pages;
    std::array<Uchar*, 0x10000> read_pointers;
    std::array<Uchar*, 0x10000> write_pointers;
};

void record(DecodingView& view)
{
    std::copy(mem_read_page, mem_read_page + MEM_PAGES, view.read_pages.begin());
    std::copy(mem_write_page, mem_write_page + MEM_PAGES, view.write_pages.begin());
    for (int a = 0; a < 0x10000; ++a) {
        view.read_pointers[a] = mem_pointer(a, 0);
        view.write_pointers[a] = mem_pointer(a, 1);
    }
}

// A snapshot sets the selection globals directly, on top of whatever machine
// ran before; the rebuild must leave the decoding that the port writes
// would have made.
TEST(MemoryRebuild, DirectlySetGlobalsDecodeAsThePortsWouldHaveMadeThem)
{
    const MapState states[] = {
        {MODEL_I, 0, 0, 0x3000, 0, 0, 0, 0},          {MODEL_III, 0, 0, 0x3800, 0, 0, 0, 0},
        {MODEL_4, 0, 0, 0x3800, 2, 0, 0x8000, 1},     {MODEL_4, 2, 0, 0x3800, 3, 0, 0x10000, 1},
        {MODEL_4P, 0, 0, 0x0880, 7, 0x18000, 0, 0},   {MODEL_4P, 0, 1, 0x0880, 6, 0x10000, 0, 1},
        {MODEL_4P, 1, 1, 0x0880, 3, 0, 0x10000, 0},   {MODEL_4P, 3, 1, 0x0880, 0, 0, 0, 0},
    };
    // Static because each view holds more than 131072 pointers, too much to put on the stack
    // lightly.
    static DecodingView expected;
    static DecodingView rebuilt;
    for (const MapState& s : states) {
        SCOPED_TRACE(testing::Message() << "model " << s.model << " map " << s.map << " boot rom " << s.boot_rom
                                        << " bank " << s.bank << " page " << s.page);
        machine(s.model, s.map, s.boot_rom, s.rom_size);
        if (s.model >= MODEL_4) {
            mem_bank(s.bank);
            mem_video_page(s.page);
        }
        mem_read(0x3801);
        // The selector that the set-up and the port-level calls produced. It is put back by hand
        // below, as a loaded snapshot would do.
        const int selector = memory_map;
        record(expected);

        // A machine of another model with a smaller ROM runs in between, so tables left over from
        // it would differ from the expected ones if the rebuild did not replace them.
        machine(s.model == MODEL_I ? MODEL_4 : MODEL_I, 0, 0, 0x1000);
        mem_read(0x3801);
        trs_model = s.model;
        memory_map = selector;
        bank_offset[0] = s.low;
        bank_offset[1] = s.high;
        // The offset is added to the CPU address to index the video memory: 0x3C05 gives 0x005
        // with page 0 and 0x405 with page 1.
        video_offset = s.page ? -0x3800 : -0x3C00;
        romin = s.boot_rom;
        trs_rom_size = s.rom_size;
        // Everything the rebuild needs is set before this call. The result 0 says that the
        // selection was accepted as it stood.
        EXPECT_EQ(mem_rebuild_map(), 0);
        record(rebuilt);

        // The test never sets rom and video itself, so the rebuild has to derive both from the
        // model.
        EXPECT_EQ(rom, s.model >= MODEL_4 ? rom_4 : memory);
        EXPECT_EQ(video, s.model >= MODEL_4 ? video_4 : memory + 0x3C00);
        EXPECT_TRUE(rebuilt.read_pages == expected.read_pages);
        EXPECT_TRUE(rebuilt.write_pages == expected.write_pages);
        EXPECT_TRUE(rebuilt.read_pointers == expected.read_pointers);
        EXPECT_TRUE(rebuilt.write_pointers == expected.write_pointers);
        // Equal pointers do not show that reads use them, so the bytes delivered by the fast path,
        // the decoder and the pointer are compared as well.
        for (int a = 0; a < 0x10000; ++a) {
            if (rebuilt.read_pointers[a]) {
                ASSERT_EQ(mem_read(a), mem_read_decoded(a)) << "address " << a;
                ASSERT_EQ(mem_read(a), *rebuilt.read_pointers[a]) << "address " << a;
            }
        }
    }
}

// The end is exclusive: a pointer just past the last byte is outside.
bool inside(const Uchar* p, const Uchar* storage, int size)
{
    return p >= storage && p < storage + size;
}

// A snapshot that ends early or was damaged leaves offsets that would index
// past the storage; the rebuild puts back those of bank command 0 and page 0.
TEST(MemoryRebuild, SelectionsNoPortCanMakeAreReplaced)
{
    struct Case {
        const char* name;
        int model;
        int low;
        int high;
        int video;
        int result;
        int low_after;
        int high_after;
        int video_after;
    };
    // The banks and the video offset are judged separately. With both halves moved, the two bank
    // offsets return to 0 but page 1 is kept; with a bad video offset, page 0 returns but the bank
    // offset 0x10000 is kept. The result is -1 as soon as either was replaced, and 0 in the first
    // row, where nothing had to be.
    const Case cases[] = {
        {"banks of command 7, page 1", MODEL_4P, 0x18000, 0, -0x3800, 0, 0x18000, 0, -0x3800},
        {"a bank beyond the memory", MODEL_4, 0x7FFF0000, 0, -0x3C00, -1, 0, 0, -0x3C00},
        {"both halves moved at once", MODEL_4, 0x10000, 0x8000, -0x3800, -1, 0, 0, -0x3800},
        {"a video offset beyond the video RAM", MODEL_4, 0, 0x10000, 0x1000, -1, 0, 0x10000, -0x3C00},
        {"banks on a Model I", MODEL_I, 0, 0x8000, -0x3C00, -1, 0, 0, -0x3C00},
        {"video page 1 on a Model III", MODEL_III, 0, 0, -0x3800, -1, 0, 0, -0x3C00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine(c.model, 3);
        bank_offset[0] = c.low;
        bank_offset[1] = c.high;
        video_offset = c.video;
        EXPECT_EQ(mem_rebuild_map(), c.result);
        EXPECT_EQ(bank_offset[0], c.low_after);
        EXPECT_EQ(bank_offset[1], c.high_after);
        EXPECT_EQ(video_offset, c.video_after);
        // Maps 0 and 2 place the video at different addresses, so the repaired video offset is
        // tried with both.
        for (int map : {0, 2}) {
            if (c.model >= MODEL_4) {
                mem_map(map);
            }
            for (int a = 0; a < 0x10000; ++a) {
                const Uchar* p = mem_pointer(a, 0);
                // The ROM size is 0 here, so no pointer leads into rom_4 and two storages are
                // enough to check against. Null is fine, as it stands for addresses without plain
                // storage.
                ASSERT_TRUE(!p || inside(p, memory, MEMORY_SIZE) || inside(p, video_4, VIDEO_4_SIZE))
                    << "map " << map << " address " << a;
            }
        }
    }
}

// A pointer stands for plain storage only: where a read reaches a device
// register, even one that a ROM covers, there is none.
TEST(MemoryPointer, DeviceRegistersUnderTheRomHaveNoPointer)
{
    struct Case {
        int model;
        int boot_rom;
        int address;
        int rom_offset;  // into rom, or -1 for none
    };
    const Case cases[] = {
        {MODEL_I, 0, 0x37E8, 0x37E8},   // the Model I ROM hides its registers
        {MODEL_I, 0, 0x37EF, 0x37EF},
        {MODEL_III, 0, 0x37E8, -1},     // the printer answers first
        {MODEL_III, 0, 0x37E7, 0x37E7},
        {MODEL_4, 0, 0x37E8, -1},
        {MODEL_4P, 1, 0x37E8, 0x37E8},  // the boot ROM covers all of its area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " address 0x" << std::hex << c.address);
        machine(c.model, 0, c.boot_rom, 0x3800);
        EXPECT_EQ(mem_pointer(c.address, 0), c.rom_offset < 0 ? nullptr : rom + c.rom_offset);
    }
}

}  // namespace

namespace {

struct PortWrite {
    int port;
    int value;
};

// The writes that change what memory the CPU sees: port 0x84 with every
// video page, known bank command and map, and on the 4P port 0x9C with the
// boot ROM in and out.
std::vector<PortWrite> selection_writes(int model)
{
    std::vector<PortWrite> writes;
    for (int page : {0, 1}) {
        for (int bank : {0, 2, 3, 6, 7}) {
            for (int map = 0; map < 4; ++map) {
                // Bit 7 is the video page, bits 4 to 6 the bank command and the low two bits the
                // map: page 1, bank 6 and map 2 give 0xE2. The loops make 40 such writes, and the
                // 4P adds two more.
                writes.push_back({0x84, page << 7 | bank << 4 | map});
            }
        }
    }
    if (model == MODEL_4P) {
        writes.push_back({0x9C, 0});
        writes.push_back({0x9C, 1});
    }
    return writes;
}

// Where the fast path has a page, each of its addresses must reach the
// byte the decoder reaches; elsewhere the decoder serves the access itself.
testing::AssertionResult pages_agree_with_decoder()
{
    // Compares addresses and reads no contents, so no device register is touched. A page entry
    // also fails where the decoder has no pointer at all, since a device or ROM write must not be
    // bypassed. It stops at the first address that disagrees.
    for (int a = 0; a < 0x10000; ++a) {
        const int offset = a & MEM_PAGE_MASK;
        const Uchar* read_base = mem_read_page[a >> MEM_PAGE_SHIFT];
        if (read_base && read_base + offset != mem_pointer(a, 0)) {
            return testing::AssertionFailure() << "read of 0x" << std::hex << a;
        }
        const Uchar* write_base = mem_write_page[a >> MEM_PAGE_SHIFT];
        if (write_base && write_base + offset != mem_pointer(a, 1)) {
            return testing::AssertionFailure() << "write of 0x" << std::hex << a;
        }
    }
    return testing::AssertionSuccess();
}

// The page tables are kept per selection, across machines and ROM sizes:
// after every sequence of two selection writes from a fresh machine (a
// write repeated acts once, so single writes are among them), the fast path
// and the decoder agree at every address. The Model 4 runs with its full
// ROM, the 4P with a small boot ROM, so each finds the other's tables kept.
TEST(MemoryPages, EverySequenceOfSelectionWritesAgreesWithTheDecoder)
{
    // The Model 4 comes twice so that its second run meets tables kept from the 4P, whose ROM has
    // another size.
    const struct {
        int model;
        int rom_size;
    } machines[] = {{MODEL_4, 0x3800}, {MODEL_4P, 0x0880}, {MODEL_4, 0x3800}};
    for (const auto& m : machines) {
        const std::vector<PortWrite> writes = selection_writes(m.model);
        for (const PortWrite& first : writes) {
            for (const PortWrite& second : writes) {
                // A new machine for each pair, so that only these two writes decide the selection
                // while the kept tables carry over from earlier pairs. The three runs make 1600,
                // 1764 and 1600 pairs.
                machine(m.model, 0, 1, m.rom_size);
                z80_out(first.port, first.value);
                z80_out(second.port, second.value);
                ASSERT_TRUE(pages_agree_with_decoder())
                    << "model " << m.model << std::hex << " after OUT 0x" << first.port << ",0x" << first.value
                    << " and OUT 0x" << second.port << ",0x" << second.value;
            }
        }
    }
}

}  // namespace
