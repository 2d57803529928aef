// Address decoding of the four models, the Model 4 banks, maps and video
// pages. Each value of memory_map has one table of address ranges saying
// what a read and a write of each range reach; the page tables of the fast
// path, the decoder, mem_pointer and the scroll test of the block move are
// all built by walking that table. Page tables are kept per selection, so
// that guests which switch maps all the time (LS-DOS does so thousands of
// times a second) pay for a walk only the first time a selection is used.
#include "bus/trs_memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "base/error.h"
#include "base/machine.h"
#include "bus/trs_io.h"
#include "bus/trs_rom.h"
#include "host/trs_printer.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

Uchar memory[MEMORY_SIZE];
Uchar rom_4[ROM_4_SIZE];
Uchar video_4[VIDEO_4_SIZE];
Uchar* rom = memory;
Uchar* video = memory + 0x3C00;
int trs_video_size = 1024;
int trs_rom_size = 0;
int memory_map = 0;
int romin = 0;
int bank_offset[2] = {0, 0};
int video_offset = -0x3C00;

namespace {
// All pages through the decoder: before the first selection and while the
// ROM is being replaced.
constexpr std::array<Uchar*, MEM_PAGES> kDecoderOnly{};
}  // namespace

Uchar* const* mem_read_page = kDecoderOnly.data();
Uchar* const* mem_write_page = kDecoderOnly.data();

namespace {

constexpr int VIDEO_START = 0x3C00;
constexpr int RAM_START = 0x4000;
constexpr int MAP2_VIDEO_START = 0xF800;
constexpr int PAGE_SIZE = 1 << MEM_PAGE_SHIFT;
// End of the separate 14 KB ROM storage of Models 4 and 4P.
constexpr int ROM_LIMIT_MODEL4 = 0x3800;
constexpr int VIDEO_PAGE_0 = -VIDEO_START;
constexpr int VIDEO_PAGE_1 = -0x3800;
// The scroll of the 64 x 16 screen: rows 1 to 15 moved up by one row.
constexpr int SCROLL_DEST = VIDEO_START;
constexpr int SCROLL_SOURCE = VIDEO_START + 64;
constexpr int SCROLL_COUNT = 15 * 64;

// What an access to a range reaches.
enum Reach : Uchar {
    NOTHING,           // reads 0xFF, writes are dropped
    RAM,               // main memory through the bank selection
    ROM,               // the ROM image, where it covers an UNDER_ROM range
    VIDEO,             // the 1 KB video window at 0x3C00, in the selected page
    VIDEO_M3,          // the same on the Model III, where a Micro-Labs board may answer
    VIDEO_2K,          // all of the Model 4 video RAM, from 0xF800
    KEYBOARD,          // the keyboard matrix; writes are dropped
    PRINTER,           // printer status (read) and data (write)
    MODEL1_REGISTERS,  // the Model I registers at 0x37E0-0x37EF
};

// Whether the ROM answers reads of a range below the loaded ROM size.
enum RomOverlay : bool { PLAIN = false, UNDER_ROM = true };

struct Range {
    Ushort first;
    Ushort last;
    Reach read;
    Reach write;
    RomOverlay rom;
};

// A memory-mapped device register.
struct Register {
    unsigned char (*read)();              // null: reads 0xFF
    void (*write)(unsigned char value);  // null: writes are dropped
};

unsigned char printer_status()
{
    return static_cast<unsigned char>(trs_printer_read());
}

void printer_data(unsigned char value)
{
    trs_printer_write(value);
}

constexpr Register kPrinter = {printer_status, printer_data};
constexpr Register kUnused = {nullptr, nullptr};
constexpr Register kLatchSelect = {trs_interrupt_latch_read, trs_disk_select_write};

// The Model I expansion interface's registers at 0x37E0-0x37EF, by the low
// four address bits: the interrupt latch (read) and drive select (write),
// the printer, the floppy controller's status and command, track, sector
// and data registers.
constexpr Register kModel1Registers[16] = {
    kLatchSelect, kLatchSelect, kLatchSelect, kLatchSelect,  // 0x37E0-0x37E3
    kUnused, kUnused, kUnused, kUnused,                      // 0x37E4-0x37E7
    kPrinter, kUnused, kUnused, kUnused,                     // 0x37E8-0x37EB
    {trs_disk_status_read, trs_disk_command_write},          // 0x37EC
    {trs_disk_track_read, trs_disk_track_write},
    {trs_disk_sector_read, trs_disk_sector_write},
    {trs_disk_data_read, trs_disk_data_write},
};

// The Model I: its ROM, where loaded, covers the registers as well.
constexpr Range kModel1[] = {
    {0x0000, 0x37DF, NOTHING, NOTHING, UNDER_ROM},
    {0x37E0, 0x37EF, MODEL1_REGISTERS, MODEL1_REGISTERS, UNDER_ROM},
    {0x37F0, 0x37FF, NOTHING, NOTHING, UNDER_ROM},
    {0x3800, 0x3BFF, KEYBOARD, NOTHING, UNDER_ROM},
    {0x3C00, 0x3FFF, VIDEO, VIDEO, PLAIN},
    {0x4000, 0xFFFF, RAM, RAM, PLAIN},
};

// Map 0 of Models III, 4 and 4P: the low 14 KB read-only, the printer at
// 0x37E8, keyboard, video, RAM. `low` is what reads of the low 14 KB reach
// outside the ROM: nothing but the printer, which is decoded before the ROM
// that covers it (Models III and 4), or the RAM, printer address included
// (Model 4P). `rom` says whether a ROM answers reads below its size.
constexpr std::array<Range, 6> map0_layout(Reach text, Reach low, RomOverlay rom)
{
    const bool reads_printer = low == NOTHING;
    return {{
        {0x0000, 0x37E7, low, NOTHING, rom},
        {0x37E8, 0x37E8, reads_printer ? PRINTER : low, PRINTER, reads_printer ? PLAIN : rom},
        {0x37E9, 0x37FF, low, NOTHING, rom},
        {0x3800, 0x3BFF, KEYBOARD, NOTHING, rom},
        {0x3C00, 0x3FFF, text, text, rom},
        {0x4000, 0xFFFF, RAM, RAM, PLAIN},
    }};
}

// Map 1; on the Model 4P with the boot ROM in, the ROM answers reads below
// its size and writes reach the RAM under it.
constexpr std::array<Range, 4> map1_layout(RomOverlay boot_rom)
{
    return {{
        {0x0000, 0x37FF, RAM, RAM, boot_rom},
        {0x3800, 0x3BFF, KEYBOARD, NOTHING, PLAIN},
        {0x3C00, 0x3FFF, VIDEO, VIDEO, PLAIN},
        {0x4000, 0xFFFF, RAM, RAM, PLAIN},
    }};
}

constexpr auto kModel3 = map0_layout(VIDEO_M3, NOTHING, UNDER_ROM);
constexpr auto kMap0 = map0_layout(VIDEO, NOTHING, UNDER_ROM);
constexpr auto kMap1 = map1_layout(PLAIN);
constexpr auto kBootOutMap0 = map0_layout(VIDEO, RAM, PLAIN);
constexpr auto kBootInMap0 = map0_layout(VIDEO, RAM, UNDER_ROM);
constexpr auto kBootInMap1 = map1_layout(UNDER_ROM);

constexpr Range kMap2[] = {
    {0x0000, 0xF3FF, RAM, RAM, PLAIN},
    {0xF400, 0xF7FF, KEYBOARD, NOTHING, PLAIN},
    {0xF800, 0xFFFF, VIDEO_2K, VIDEO_2K, PLAIN},
};

constexpr Range kMap3[] = {
    {0x0000, 0xFFFF, RAM, RAM, PLAIN},
};

constexpr Range kUndecoded[] = {
    {0x0000, 0xFFFF, NOTHING, NOTHING, PLAIN},
};

struct MapLayout {
    int selector;  // a value of memory_map
    const Range* ranges;
};

constexpr MapLayout kLayouts[] = {
    {0x10, kModel1},
    {0x30, kModel3.data()},
    {0x40, kMap0.data()}, {0x41, kMap1.data()}, {0x42, kMap2}, {0x43, kMap3},
    {0x50, kBootOutMap0.data()}, {0x51, kMap1.data()}, {0x52, kMap2}, {0x53, kMap3},
    {0x54, kBootInMap0.data()}, {0x55, kBootInMap1.data()}, {0x56, kMap2}, {0x57, kMap3},
};

// Selectors past the last one that decodes all decode nothing.
constexpr int kSelectorLimit = 0x58;

// kLayouts as an array indexed by selector, for a selection in constant time.
constexpr std::array<const Range*, kSelectorLimit> make_layout_index()
{
    std::array<const Range*, kSelectorLimit> index{};
    for (const Range*& entry : index) {
        entry = kUndecoded;
    }
    for (const MapLayout& layout : kLayouts) {
        index[layout.selector] = layout.ranges;
    }
    return index;
}

constexpr auto kLayoutIndex = make_layout_index();

// The lookups stop at the first range that ends at or above an address, so
// every table must cover the address space in order, without gaps.
template <typename Table>
constexpr bool covers_address_space(const Table& ranges)
{
    int next = 0;
    for (const Range& range : ranges) {
        if (range.first != next || range.last < range.first) {
            return false;
        }
        next = range.last + 1;
    }
    return next == 0x10000;
}

static_assert(covers_address_space(kModel1) && covers_address_space(kModel3) && covers_address_space(kMap0) &&
              covers_address_space(kMap1) && covers_address_space(kMap2) && covers_address_space(kMap3) &&
              covers_address_space(kBootOutMap0) && covers_address_space(kBootInMap0) &&
              covers_address_space(kBootInMap1) && covers_address_space(kUndecoded));

struct BankCommand {
    int command;
    int low;   // bank_offset[0]
    int high;  // bank_offset[1]
};

constexpr BankCommand kBankCommands[] = {
    {0, 0, 0}, {2, 0, 0x8000}, {3, 0, 0x10000}, {6, 0x10000, 0}, {7, 0x18000, 0},
};
constexpr int kBankChoices = static_cast<int>(std::size(kBankCommands));

// The bank command that arranges the halves at these offsets, or -1.
int bank_index(int low, int high)
{
    for (int i = 0; i < kBankChoices; ++i) {
        if (low == kBankCommands[i].low && high == kBankCommands[i].high) {
            return i;
        }
    }
    return -1;
}

// Models I and III have neither banks nor video pages to select.
bool banks_valid(int model, int low, int high)
{
    const int index = bank_index(low, high);
    return index == 0 || (index > 0 && model >= MODEL_4);
}

bool video_page_valid(int model, int offset)
{
    return offset == VIDEO_PAGE_0 || (model >= MODEL_4 && offset == VIDEO_PAGE_1);
}

// The maps that `model`'s memory-control port selects, with the Model 4P's
// boot ROM in or out.
bool map_valid(int model, int map, int romin)
{
    if (romin != 0 && romin != 1) {
        return false;
    }
    const int maps = model >= MODEL_4 ? 4 : 1;
    const int boot_rom = model == MODEL_4P ? romin : 0;
    return map >= model * 16 + boot_rom * 4 && map < model * 16 + boot_rom * 4 + maps;
}

// The table of the current memory_map, as the page tables were built.
const Range* layout = kUndecoded;

// trs_rom_size as the read pages were built; -1 forces a rebuild.
int mapped_rom_size = -1;

const Range* layout_of(int selector)
{
    return selector >= 0 && selector < kSelectorLimit ? kLayoutIndex[selector] : kUndecoded;
}

const Range& range_at(int address)
{
    const Range* range = layout;
    while (range->last < address) {
        ++range;
    }
    return *range;
}

// Addresses below this may answer as ROM. On Models I and III the ROM lives
// in the main memory, so the loaded size alone decides; on Models 4 and 4P
// the separate ROM storage bounds it as well.
int rom_limit()
{
    const int storage_end = trs_model >= MODEL_4 ? ROM_LIMIT_MODEL4 : RAM_START;
    return trs_rom_size < storage_end ? trs_rom_size : storage_end;
}

Reach read_reach(const Range& range, int address)
{
    return range.rom == UNDER_ROM && address < rom_limit() ? ROM : range.read;
}

int video_index(Reach reach, int address)
{
    return reach == VIDEO_2K ? address - MAP2_VIDEO_START : address + video_offset;
}

// The byte of plain storage that an access reaches, or null for a device.
Uchar* storage(Reach reach, int address)
{
    switch (reach) {
    case RAM:
        return memory + address + bank_offset[address >> 15];
    case ROM:
        return rom + address;
    case VIDEO:
    case VIDEO_M3:
    case VIDEO_2K:
        return video + video_index(reach, address);
    default:
        return nullptr;
    }
}

int read_register(const Register& reg)
{
    return reg.read ? reg.read() : 0xFF;
}

void write_register(const Register& reg, Uchar value)
{
    if (reg.write) {
        reg.write(value);
    }
}

int read_from(Reach reach, int address)
{
    switch (reach) {
    case NOTHING:
        return 0xFF;
    case KEYBOARD:
        return trs_kb_mem_read(address);
    case PRINTER:
        return read_register(kPrinter);
    case MODEL1_REGISTERS:
        return read_register(kModel1Registers[address & 0xF]);
    case VIDEO_M3:
        // Only a Micro-Labs board in its read mode answers for the text.
        if (grafyx_m3_active()) {
            return grafyx_m3_read_byte(video_index(reach, address));
        }
        break;
    case RAM:
    case ROM:
    case VIDEO:
    case VIDEO_2K:
        break;
    }
    return *storage(reach, address);
}

void video_write(int index, int value)
{
    Uchar byte = static_cast<Uchar>(value);
    if (video[index] != byte) {
        video[index] = byte;
        trs_screen_write_char(index, byte);
    }
}

void write_to(Reach reach, int address, int value)
{
    const Uchar byte = static_cast<Uchar>(value);
    switch (reach) {
    case RAM:
        *storage(reach, address) = byte;
        break;
    case VIDEO:
    case VIDEO_2K:
        video_write(video_index(reach, address), value);
        break;
    case VIDEO_M3: {
        const int index = video_index(reach, address);
        if (!grafyx_m3_write_byte(index, value)) {
            video_write(index, value);
        }
        break;
    }
    case PRINTER:
        write_register(kPrinter, byte);
        break;
    case MODEL1_REGISTERS:
        write_register(kModel1Registers[address & 0xF], byte);
        break;
    case NOTHING:
    case ROM:
    case KEYBOARD:
        break;
    }
}

Reach reach_of(const Range& range, int address, bool writing)
{
    return writing ? range.write : read_reach(range, address);
}

// What every byte of a page reaches, across the ranges that share it;
// NOTHING where the bytes differ. Within a range only the ROM's end can
// change the reach, so the ends of each piece tell.
Reach page_reach(int base, bool writing)
{
    const int end = base + PAGE_SIZE - 1;
    const Range* range = &range_at(base);
    const Reach reach = reach_of(*range, base, writing);
    for (;; ++range) {
        const int first = std::max<int>(range->first, base);
        const int last = std::min<int>(range->last, end);
        if (reach_of(*range, first, writing) != reach || reach_of(*range, last, writing) != reach) {
            return NOTHING;
        }
        if (last == end) {
            return reach;
        }
    }
}

// A page is served directly when all of it is plain storage without side
// effects: RAM, ROM or video RAM for reads (not the Model III text, which a
// graphics board may answer), RAM alone for writes (video writes update the
// display).
Uchar* direct_read_page(int base)
{
    const Reach reach = page_reach(base, false);
    return reach == VIDEO_M3 ? nullptr : storage(reach, base);
}

Uchar* direct_write_page(int base)
{
    const Reach reach = page_reach(base, true);
    return reach == RAM ? storage(reach, base) : nullptr;
}

// Everything the page tables of a selection depend on.
struct Selection {
    int model;
    int selector;
    int bank_low;
    int bank_high;
    int video;
    int rom_size;
    const Uchar* rom_storage;
    const Uchar* video_storage;
};

bool operator==(const Selection& a, const Selection& b)
{
    return a.model == b.model && a.selector == b.selector && a.bank_low == b.bank_low &&
           a.bank_high == b.bank_high && a.video == b.video && a.rom_size == b.rom_size &&
           a.rom_storage == b.rom_storage && a.video_storage == b.video_storage;
}

Selection current_selection()
{
    return {trs_model, memory_map, bank_offset[0], bank_offset[1], video_offset, trs_rom_size, rom, video};
}

struct PageTables {
    bool built;
    Selection selection;  // what the tables were built for, once built
    std::array<Uchar*, MEM_PAGES> read;
    std::array<Uchar*, MEM_PAGES> write;
};

// One slot per map and boot ROM state of a model (the low three bits of the
// selector), bank command and video page. A slot holds the tables of the
// selection last built in it; its Selection says which, so that a slot
// reached by another selection (another model, another ROM size, a selector
// that decodes nothing) is built again rather than used.
constexpr int kVideoPages = 2;
constexpr int kSelectorSlots = 8;
PageTables page_tables[kSelectorSlots * kBankChoices * kVideoPages];

int bank_choice()
{
    return std::max(bank_index(bank_offset[0], bank_offset[1]), 0);
}

PageTables& slot_of_selection()
{
    const int page = video_offset == VIDEO_PAGE_1 ? 1 : 0;
    return page_tables[((memory_map & (kSelectorSlots - 1)) * kBankChoices + bank_choice()) * kVideoPages + page];
}

void build_pages(PageTables& tables, const Selection& selection)
{
    for (int page = 0; page < MEM_PAGES; ++page) {
        const int base = page << MEM_PAGE_SHIFT;
        tables.read[page] = direct_read_page(base);
        tables.write[page] = direct_write_page(base);
    }
    tables.selection = selection;
    tables.built = true;
}

// Points the fast path at the tables of the current selection, building
// them if this selection has none yet.
void select_pages()
{
    layout = layout_of(memory_map);
    mapped_rom_size = trs_rom_size;
    PageTables& tables = slot_of_selection();
    const Selection selection = current_selection();
    if (!tables.built || !(tables.selection == selection)) {
        build_pages(tables, selection);
    }
    mem_read_page = tables.read.data();
    mem_write_page = tables.write.data();
}

// The ROM is being replaced: send every access through the decoder, which
// selects the tables again once trs_rom_size is known.
void forget_rom_pages()
{
    mem_read_page = kDecoderOnly.data();
    mem_write_page = kDecoderOnly.data();
    mapped_rom_size = -1;
}

void select_storage_for_model()
{
    if (trs_model >= MODEL_4) {
        rom = rom_4;
        video = video_4;
        trs_video_size = 2048;
    } else {
        rom = memory;
        video = memory + VIDEO_START;
        trs_video_size = 1024;
    }
}

// The one-blit scroll moves the display's codes of the 64 x 16 screen, so
// it stands for the copy only when 0x3C00 is plain video RAM for reads and
// writes, shows the first page and the display is laid out 64 x 16.
bool scroll_fast_path(Ushort dest, Ushort source, int direction, Ushort count)
{
    if (dest != SCROLL_DEST || source != SCROLL_SOURCE || count != SCROLL_COUNT || direction <= 0) {
        return false;
    }
    const Range& window = range_at(VIDEO_START);
    const bool plain_text =
        window.write == VIDEO || (window.write == VIDEO_M3 && !grafyx_m3_active());
    return plain_text && window.read == window.write && window.last >= RAM_START - 1 &&
           video_offset == VIDEO_PAGE_0 && row_chars == 64 && screen_chars == 1024;
}

}  // namespace

int mem_read_decoded(int address)
{
    address &= 0xFFFF;
    if (mapped_rom_size != trs_rom_size) {
        select_pages();
    }
    const Range& range = range_at(address);
    return read_from(read_reach(range, address), address);
}

void mem_write_decoded(int address, int value)
{
    address &= 0xFFFF;
    write_to(range_at(address).write, address, value);
}

Uchar* mem_pointer(int address, int writing)
{
    address &= 0xFFFF;
    return storage(reach_of(range_at(address), address, writing), address);
}

int mem_block_transfer(Ushort dest, Ushort source, int direction, Ushort count)
{
    if (scroll_fast_path(dest, source, direction, count)) {
        Uchar* shown = storage(VIDEO, SCROLL_DEST);
        memmove(shown, shown + (SCROLL_SOURCE - SCROLL_DEST), SCROLL_COUNT);
        trs_screen_scroll();
        return shown[SCROLL_COUNT - 1];
    }
    int step = direction > 0 ? 1 : -1;
    int remaining = count ? count : 0x10000;
    int moved = 0;
    while (remaining-- > 0) {
        moved = mem_read(source);
        mem_write(dest, moved);
        dest = static_cast<Ushort>(dest + step);
        source = static_cast<Ushort>(source + step);
    }
    return moved;
}

void mem_init(void)
{
    select_storage_for_model();
    // Only the 4P has a boot ROM; a flag left from one would leave another
    // model with a selector that decodes nothing.
    if (trs_model != MODEL_4P) {
        romin = 0;
    }
    memory_map = trs_model * 16 + romin * 4;
    bank_offset[0] = bank_offset[1] = 0;
    video_offset = VIDEO_PAGE_0;
    select_pages();
    if (trs_model == MODEL_4P) {
        z80_out(0x9C, 1);
    }
    // The ROM is loaded after this, possibly without storing a byte (an
    // empty file): let the first read there pick up the size it leaves.
    forget_rom_pages();
}

int mem_rebuild_map(void)
{
    select_storage_for_model();
    int result = 0;
    if (!banks_valid(trs_model, bank_offset[0], bank_offset[1])) {
        bank_offset[0] = bank_offset[1] = 0;
        result = -1;
    }
    if (!video_page_valid(trs_model, video_offset)) {
        video_offset = VIDEO_PAGE_0;
        result = -1;
    }
    select_pages();
    return result;
}

bool mem_snapshot_selection_valid(int model, const MemSnapshotSelection& s)
{
    const int video_size = model >= MODEL_4 ? 2048 : 1024;
    return s.rom_size >= 0 && s.rom_size <= trs_rom_capacity_for(model) && s.video_size == video_size &&
           map_valid(model, s.map, s.romin) && banks_valid(model, s.bank[0], s.bank[1]) &&
           video_page_valid(model, s.video_offset);
}

void mem_map(int which)
{
    memory_map = trs_model * 16 + which + romin * 4;
    select_pages();
}

void mem_bank(int command)
{
    for (const BankCommand& bank : kBankCommands) {
        if (bank.command == command) {
            bank_offset[0] = bank.low;
            bank_offset[1] = bank.high;
            select_pages();
            return;
        }
    }
    error("unknown mem_bank command %d", command);
}

void mem_video_page(int which)
{
    video_offset = which ? VIDEO_PAGE_1 : VIDEO_PAGE_0;
    select_pages();
}

void mem_romin(int state)
{
    romin = state & 1;
    memory_map = (memory_map & ~4) | (romin << 2);
    select_pages();
}

void mem_write_rom(int address, int value)
{
    address &= 0xFFFF;
    if (address >= trs_rom_capacity()) {
        return;
    }
    if (mapped_rom_size != -1) {
        forget_rom_pages();
    }
    rom[address] = static_cast<Uchar>(value);
}

void hex_data(int address, int value)
{
    mem_write_rom(address, value);
}

void hex_transfer_address(int)
{
}
