// Address decoding of the four models, the Model 4 banks, maps and video
// pages, and the page tables that give mem_read/mem_write their fast path.
#include "bus/trs_memory.h"

#include <cstring>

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

Uchar* mem_read_page[MEM_PAGES];
Uchar* mem_write_page[MEM_PAGES];

namespace {

constexpr int VIDEO_START = 0x3C00;
constexpr int RAM_START = 0x4000;
constexpr int KEYBOARD_START = 0x3800;
constexpr int PRINTER_ADDRESS = 0x37E8;
constexpr int MAP2_KEYBOARD_START = 0xF400;
constexpr int MAP2_VIDEO_START = 0xF800;
constexpr int PAGE_SIZE = 1 << MEM_PAGE_SHIFT;
// End of the separate 14 KB ROM storage of Models 4 and 4P.
constexpr int ROM_LIMIT_MODEL4 = 0x3800;
constexpr int SCROLL_DEST = 0x3C00;
constexpr int SCROLL_SOURCE = 0x3C40;
constexpr int SCROLL_COUNT = 0x3C0;

enum : int {
    MAP_MODEL1 = 0x10,
    MAP_MODEL3 = 0x30,
    MAP_M4_0 = 0x40,
    MAP_M4_1 = 0x41,
    MAP_M4_2 = 0x42,
    MAP_M4_3 = 0x43,
    MAP_4P_OUT_0 = 0x50,
    MAP_4P_OUT_1 = 0x51,
    MAP_4P_OUT_2 = 0x52,
    MAP_4P_OUT_3 = 0x53,
    MAP_4P_IN_0 = 0x54,
    MAP_4P_IN_1 = 0x55,
    MAP_4P_IN_2 = 0x56,
    MAP_4P_IN_3 = 0x57,
    WRITING = 0x08,
};

// trs_rom_size as the read pages were built; -1 forces a rebuild.
int mapped_rom_size = -1;

// Addresses below this may answer as ROM. On Models I and III the ROM lives
// in the main memory, so the loaded size alone decides; on Models 4 and 4P
// the separate ROM storage bounds it as well.
int rom_read_limit()
{
    return trs_model >= MODEL_4 ? ROM_LIMIT_MODEL4 : RAM_START;
}

int rom_limit()
{
    return trs_rom_size < rom_read_limit() ? trs_rom_size : rom_read_limit();
}

bool in_rom(int address)
{
    return address < rom_limit();
}

Uchar* banked(int address)
{
    return memory + address + bank_offset[address >> 15];
}

void video_write(int index, int value)
{
    Uchar byte = static_cast<Uchar>(value);
    if (video[index] != byte) {
        video[index] = byte;
        trs_screen_write_char(index, byte);
    }
}

bool page_in_rom(int base)
{
    return base + PAGE_SIZE <= rom_limit();
}

Uchar* read_page_model1(int base)
{
    if (base >= VIDEO_START || page_in_rom(base)) {
        return memory + base;
    }
    return nullptr;
}

Uchar* read_page_model3(int base)
{
    if (base >= RAM_START) {
        return memory + base;
    }
    if (base == (PRINTER_ADDRESS & ~MEM_PAGE_MASK)) {
        return nullptr;
    }
    return page_in_rom(base) ? memory + base : nullptr;
}

// The host address of a map 1 byte, or null in the keyboard range. The page
// tables and mem_pointer both use it, as they do pointer_map2.
Uchar* pointer_map1(int address)
{
    if (address >= KEYBOARD_START && address < VIDEO_START) {
        return nullptr;
    }
    if (address >= VIDEO_START && address < RAM_START) {
        return video + address + video_offset;
    }
    return banked(address);
}

Uchar* read_page_map0(int base)
{
    if (base >= RAM_START) {
        return banked(base);
    }
    if (base == (PRINTER_ADDRESS & ~MEM_PAGE_MASK)) {
        return nullptr;
    }
    if (page_in_rom(base)) {
        return rom + base;
    }
    if (base >= VIDEO_START) {
        return video + base + video_offset;
    }
    return nullptr;
}

Uchar* read_page_map1_romin(int base)
{
    if (page_in_rom(base)) {
        return rom + base;
    }
    if (base < trs_rom_size) {
        return nullptr;
    }
    return pointer_map1(base);
}

Uchar* pointer_map2(int address)
{
    if (address < MAP2_KEYBOARD_START) {
        return banked(address);
    }
    if (address < MAP2_VIDEO_START) {
        return nullptr;
    }
    return video + address - MAP2_VIDEO_START;
}

Uchar* read_page(int base)
{
    switch (memory_map) {
    case MAP_MODEL1:
        return read_page_model1(base);
    case MAP_MODEL3:
        return read_page_model3(base);
    case MAP_M4_0:
        return read_page_map0(base);
    case MAP_M4_1:
    case MAP_4P_OUT_0:
    case MAP_4P_OUT_1:
        return pointer_map1(base);
    case MAP_4P_IN_0:
    case MAP_4P_IN_1:
        return read_page_map1_romin(base);
    case MAP_M4_2:
    case MAP_4P_OUT_2:
    case MAP_4P_IN_2:
        return pointer_map2(base);
    case MAP_M4_3:
    case MAP_4P_OUT_3:
    case MAP_4P_IN_3:
        return banked(base);
    default:
        return nullptr;
    }
}

// Video, keyboard and device pages are left to the decoder.
Uchar* write_page(int base)
{
    switch (memory_map) {
    case MAP_MODEL1:
    case MAP_MODEL3:
        return base >= RAM_START ? memory + base : nullptr;
    case MAP_M4_0:
    case MAP_4P_OUT_0:
    case MAP_4P_IN_0:
        return base >= RAM_START ? banked(base) : nullptr;
    case MAP_M4_1:
    case MAP_4P_OUT_1:
    case MAP_4P_IN_1:
        return base >= KEYBOARD_START && base < RAM_START ? nullptr : banked(base);
    case MAP_M4_2:
    case MAP_4P_OUT_2:
    case MAP_4P_IN_2:
        return base < MAP2_KEYBOARD_START ? banked(base) : nullptr;
    case MAP_M4_3:
    case MAP_4P_OUT_3:
    case MAP_4P_IN_3:
        return banked(base);
    default:
        return nullptr;
    }
}

void rebuild_pages()
{
    for (int page = 0; page < MEM_PAGES; ++page) {
        int base = page << MEM_PAGE_SHIFT;
        mem_read_page[page] = read_page(base);
        mem_write_page[page] = write_page(base);
    }
    mapped_rom_size = trs_rom_size;
}

// The ROM is being replaced: send its pages through the decoder, which
// rebuilds the tables once trs_rom_size is known.
void forget_rom_pages()
{
    for (int page = 0; page < (VIDEO_START >> MEM_PAGE_SHIFT); ++page) {
        mem_read_page[page] = nullptr;
    }
    mapped_rom_size = -1;
}

int read_model1(int address)
{
    if (address >= VIDEO_START || in_rom(address)) {
        return memory[address];
    }
    switch (address) {
    case 0x37EF:
        return trs_disk_data_read();
    case 0x37E0:
    case 0x37E1:
    case 0x37E2:
    case 0x37E3:
        return trs_interrupt_latch_read();
    case 0x37EC:
        return trs_disk_status_read();
    case PRINTER_ADDRESS:
        return trs_printer_read();
    case 0x37ED:
        return trs_disk_track_read();
    case 0x37EE:
        return trs_disk_sector_read();
    default:
        break;
    }
    if (address >= KEYBOARD_START) {
        return trs_kb_mem_read(address);
    }
    return 0xFF;
}

int read_model3(int address)
{
    if (address >= RAM_START) {
        return memory[address];
    }
    if (address == PRINTER_ADDRESS) {
        return trs_printer_read();
    }
    if (in_rom(address)) {
        return memory[address];
    }
    if (address >= VIDEO_START) {
        // Only a Micro-Labs board in its read mode answers for the text.
        const int position = address - VIDEO_START;
        return grafyx_m3_active() ? grafyx_m3_read_byte(position) : video[position];
    }
    if (address >= KEYBOARD_START) {
        return trs_kb_mem_read(address);
    }
    return 0xFF;
}

int read_map0(int address)
{
    if (address >= RAM_START) {
        return *banked(address);
    }
    if (address == PRINTER_ADDRESS) {
        return trs_printer_read();
    }
    if (in_rom(address)) {
        return rom[address];
    }
    if (address >= VIDEO_START) {
        return video[address + video_offset];
    }
    if (address >= KEYBOARD_START) {
        return trs_kb_mem_read(address);
    }
    return 0xFF;
}

int read_map1(int address)
{
    if (address >= KEYBOARD_START && address < VIDEO_START) {
        return trs_kb_mem_read(address);
    }
    if (address >= VIDEO_START && address < RAM_START) {
        return video[address + video_offset];
    }
    return *banked(address);
}

int read_map2(int address)
{
    if (address < MAP2_KEYBOARD_START) {
        return *banked(address);
    }
    if (address < MAP2_VIDEO_START) {
        return trs_kb_mem_read(address);
    }
    return video[address - MAP2_VIDEO_START];
}

void write_model1(int address, int value)
{
    if (address >= RAM_START) {
        memory[address] = static_cast<Uchar>(value);
        return;
    }
    if (address >= VIDEO_START) {
        video_write(address + video_offset, value);
        return;
    }
    Uchar byte = static_cast<Uchar>(value);
    switch (address) {
    case PRINTER_ADDRESS:
        trs_printer_write(value);
        break;
    case 0x37EF:
        trs_disk_data_write(byte);
        break;
    case 0x37EC:
        trs_disk_command_write(byte);
        break;
    case 0x37ED:
        trs_disk_track_write(byte);
        break;
    case 0x37EE:
        trs_disk_sector_write(byte);
        break;
    case 0x37E0:
    case 0x37E1:
    case 0x37E2:
    case 0x37E3:
        trs_disk_select_write(byte);
        break;
    default:
        break;
    }
}

void write_model3(int address, int value)
{
    if (address >= RAM_START) {
        memory[address] = static_cast<Uchar>(value);
    } else if (address >= VIDEO_START) {
        int index = address + video_offset;
        if (!grafyx_m3_write_byte(index, value)) {
            video_write(index, value);
        }
    } else if (address == PRINTER_ADDRESS) {
        trs_printer_write(value);
    }
}

void write_map0(int address, int value)
{
    if (address >= RAM_START) {
        *banked(address) = static_cast<Uchar>(value);
    } else if (address >= VIDEO_START) {
        video_write(address + video_offset, value);
    } else if (address == PRINTER_ADDRESS) {
        trs_printer_write(value);
    }
}

void write_map1(int address, int value)
{
    if (address >= KEYBOARD_START && address < VIDEO_START) {
        return;
    }
    if (address >= VIDEO_START && address < RAM_START) {
        video_write(address + video_offset, value);
        return;
    }
    *banked(address) = static_cast<Uchar>(value);
}

void write_map2(int address, int value)
{
    if (address < MAP2_KEYBOARD_START) {
        *banked(address) = static_cast<Uchar>(value);
    } else if (address >= MAP2_VIDEO_START) {
        video_write(address - MAP2_VIDEO_START, value);
    }
}

Uchar* pointer_low_rom(int address)
{
    return in_rom(address) ? rom + address : nullptr;
}

Uchar* pointer_map0(int address, bool reading)
{
    if (address >= RAM_START) {
        return banked(address);
    }
    if (address >= VIDEO_START) {
        return video + address + video_offset;
    }
    return reading ? pointer_low_rom(address) : nullptr;
}

bool scroll_fast_path(Ushort dest, Ushort source, int direction, Ushort count)
{
    return (memory_map & 3) <= 1 && dest == SCROLL_DEST && source == SCROLL_SOURCE && count == SCROLL_COUNT &&
           direction > 0 && !grafyx_m3_active();
}

}  // namespace

int mem_read_decoded(int address)
{
    address &= 0xFFFF;
    if (mapped_rom_size != trs_rom_size) {
        rebuild_pages();
    }
    switch (memory_map) {
    case MAP_MODEL1:
        return read_model1(address);
    case MAP_MODEL3:
        return read_model3(address);
    case MAP_M4_0:
        return read_map0(address);
    case MAP_M4_1:
    case MAP_4P_OUT_0:
    case MAP_4P_OUT_1:
        return read_map1(address);
    case MAP_4P_IN_0:
    case MAP_4P_IN_1:
        return in_rom(address) ? rom[address] : read_map1(address);
    case MAP_M4_2:
    case MAP_4P_OUT_2:
    case MAP_4P_IN_2:
        return read_map2(address);
    case MAP_M4_3:
    case MAP_4P_OUT_3:
    case MAP_4P_IN_3:
        return *banked(address);
    default:
        return 0xFF;
    }
}

void mem_write_decoded(int address, int value)
{
    address &= 0xFFFF;
    switch (memory_map) {
    case MAP_MODEL1:
        write_model1(address, value);
        break;
    case MAP_MODEL3:
        write_model3(address, value);
        break;
    case MAP_M4_0:
    case MAP_4P_OUT_0:
    case MAP_4P_IN_0:
        write_map0(address, value);
        break;
    case MAP_M4_1:
    case MAP_4P_OUT_1:
    case MAP_4P_IN_1:
        write_map1(address, value);
        break;
    case MAP_M4_2:
    case MAP_4P_OUT_2:
    case MAP_4P_IN_2:
        write_map2(address, value);
        break;
    case MAP_M4_3:
    case MAP_4P_OUT_3:
    case MAP_4P_IN_3:
        *banked(address) = static_cast<Uchar>(value);
        break;
    default:
        break;
    }
}

Uchar* mem_pointer(int address, int writing)
{
    address &= 0xFFFF;
    int selector = (writing ? WRITING : 0) + memory_map;
    switch (selector) {
    case MAP_MODEL1:
    case MAP_MODEL3:
        return address < VIDEO_START ? pointer_low_rom(address) : memory + address;
    case MAP_MODEL1 + WRITING:
    case MAP_MODEL3 + WRITING:
        return address < VIDEO_START ? nullptr : memory + address;
    case MAP_M4_0:
        return pointer_map0(address, true);
    case MAP_M4_0 + WRITING:
    case MAP_4P_OUT_0 + WRITING:
    case MAP_4P_IN_0 + WRITING:
        return pointer_map0(address, false);
    case MAP_M4_1:
    case MAP_M4_1 + WRITING:
    case MAP_4P_OUT_0:
    case MAP_4P_OUT_1:
    case MAP_4P_OUT_1 + WRITING:
    case MAP_4P_IN_1 + WRITING:
        return pointer_map1(address);
    case MAP_4P_IN_0:
    case MAP_4P_IN_1:
        return in_rom(address) ? rom + address : pointer_map1(address);
    case MAP_M4_2:
    case MAP_M4_2 + WRITING:
    case MAP_4P_OUT_2:
    case MAP_4P_IN_2:
    case MAP_4P_OUT_2 + WRITING:
    case MAP_4P_IN_2 + WRITING:
        return pointer_map2(address);
    case MAP_M4_3:
    case MAP_M4_3 + WRITING:
    case MAP_4P_OUT_3:
    case MAP_4P_IN_3:
    case MAP_4P_OUT_3 + WRITING:
    case MAP_4P_IN_3 + WRITING:
        return banked(address);
    default:
        return nullptr;
    }
}

int mem_block_transfer(Ushort dest, Ushort source, int direction, Ushort count)
{
    if (scroll_fast_path(dest, source, direction, count)) {
        Uchar* shown = video + SCROLL_DEST + video_offset;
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
    if (trs_model >= MODEL_4) {
        rom = rom_4;
        video = video_4;
        trs_video_size = 2048;
    } else {
        rom = memory;
        video = memory + VIDEO_START;
        trs_video_size = 1024;
    }
    // Only the 4P has a boot ROM; a flag left from one would leave another
    // model with a selector that decodes nothing.
    if (trs_model != MODEL_4P) {
        romin = 0;
    }
    memory_map = trs_model * 16 + romin * 4;
    bank_offset[0] = bank_offset[1] = 0;
    video_offset = -VIDEO_START;
    rebuild_pages();
    if (trs_model == MODEL_4P) {
        z80_out(0x9C, 1);
    }
    // The ROM is loaded after this, possibly without storing a byte (an
    // empty file): let the first read there pick up the size it leaves.
    forget_rom_pages();
}

void mem_map(int which)
{
    memory_map = trs_model * 16 + which + romin * 4;
    rebuild_pages();
}

void mem_bank(int command)
{
    switch (command) {
    case 0:
        bank_offset[0] = 0;
        bank_offset[1] = 0;
        break;
    case 2:
        bank_offset[0] = 0;
        bank_offset[1] = 0x8000;
        break;
    case 3:
        bank_offset[0] = 0;
        bank_offset[1] = 0x10000;
        break;
    case 6:
        bank_offset[0] = 0x10000;
        bank_offset[1] = 0;
        break;
    case 7:
        bank_offset[0] = 0x18000;
        bank_offset[1] = 0;
        break;
    default:
        error("unknown mem_bank command %d", command);
        return;
    }
    rebuild_pages();
}

void mem_video_page(int which)
{
    video_offset = which ? -0x3800 : -VIDEO_START;
    rebuild_pages();
}

void mem_romin(int state)
{
    romin = state & 1;
    memory_map = (memory_map & ~4) | (romin << 2);
    rebuild_pages();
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
