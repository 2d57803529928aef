// The memory map of the four models and the Model 4 banking.
//
// Usage: mem_init() after trs_model is set; the ports then change the
// decoding through mem_map, mem_bank, mem_video_page and mem_romin. Every CPU
// access goes through mem_read/mem_write, which index a table of 256-byte
// pages: a page of plain RAM or ROM is reached through a direct pointer,
// anything else (video, keyboard, device registers, partly-ROM pages) through
// the decoding routines. The tables follow every change of map, bank, page
// or model made through this module. ROM loaders run after mem_init, store
// through mem_write_rom and then set trs_rom_size; code that changes
// trs_rom_size at any other time calls mem_init() afterwards.
#pragma once

#include "base/types.h"

constexpr int MEMORY_SIZE = 0x20001;
constexpr int ROM_4_SIZE = 0x3801;
constexpr int VIDEO_4_SIZE = 0x801;
constexpr int MEM_PAGE_SHIFT = 8;
constexpr int MEM_PAGES = 0x10000 >> MEM_PAGE_SHIFT;
constexpr int MEM_PAGE_MASK = (1 << MEM_PAGE_SHIFT) - 1;

extern Uchar memory[MEMORY_SIZE];
extern Uchar rom_4[ROM_4_SIZE];
extern Uchar video_4[VIDEO_4_SIZE];
extern Uchar* rom;
extern Uchar* video;
extern int trs_video_size;
extern int trs_rom_size;
extern int memory_map;
extern int romin;
extern int bank_offset[2];
extern int video_offset;

// Page tables: a page base pointer, or null where the page needs decoding.
extern Uchar* mem_read_page[MEM_PAGES];
extern Uchar* mem_write_page[MEM_PAGES];

int mem_read_decoded(int address);
void mem_write_decoded(int address, int value);

inline int mem_read(int address)
{
    address &= 0xFFFF;
    const Uchar* page = mem_read_page[address >> MEM_PAGE_SHIFT];
    if (page) {
        return page[address & MEM_PAGE_MASK];
    }
    return mem_read_decoded(address);
}

inline void mem_write(int address, int value)
{
    address &= 0xFFFF;
    Uchar* page = mem_write_page[address >> MEM_PAGE_SHIFT];
    if (page) {
        page[address & MEM_PAGE_MASK] = static_cast<Uchar>(value);
        return;
    }
    mem_write_decoded(address, value);
}

inline int mem_read_word(int address)
{
    return mem_read(address) | (mem_read(address + 1) << 8);
}

inline void mem_write_word(int address, int value)
{
    mem_write(address, value & 0xFF);
    mem_write(address + 1, (value >> 8) & 0xFF);
}

Uchar* mem_pointer(int address, int writing);
int mem_block_transfer(Ushort dest, Ushort source, int direction, Ushort count);

void mem_init(void);
void mem_map(int which);
void mem_bank(int command);
void mem_video_page(int which);
void mem_romin(int state);

void mem_write_rom(int address, int value);
void hex_data(int address, int value);
void hex_transfer_address(int address);
