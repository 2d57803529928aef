// The memory map of the four models and the Model 4 banking.
//
// Usage: mem_init() after trs_model is set; the ports then change the
// decoding through mem_map, mem_bank, mem_video_page and mem_romin. Every CPU
// access goes through mem_read/mem_write, which index a table of 256-byte
// pages: a page of plain RAM or ROM (or, for reads, video RAM) is reached
// through a direct pointer, anything else (video writes, keyboard, device
// registers, partly-ROM pages) through the decoder. Both are built from one
// table of address ranges per memory_map value. Each selection of map, bank,
// video page and boot ROM has page tables of its own, built from the ranges
// the first time it is used and kept, so that a port write that changes the
// selection only picks the tables of the new one. ROM loaders run after
// mem_init, store through mem_write_rom and then set trs_rom_size. Code that
// sets trs_rom_size at any other time, or memory_map, bank_offset,
// video_offset or romin directly (a snapshot load), calls mem_rebuild_map()
// afterwards.
#pragma once

#include <cstdio>

#include "base/types.h"

// Sizes in bytes of the storage arrays (each one byte longer than the
// hardware's 128 KB, 14 KB and 2 KB) and the page geometry of the tables.
constexpr int MEMORY_SIZE = 0x20001;
constexpr int ROM_4_SIZE = 0x3801;
constexpr int VIDEO_4_SIZE = 0x801;
constexpr int MEM_PAGE_SHIFT = 8;
constexpr int MEM_PAGES = 0x10000 >> MEM_PAGE_SHIFT;
constexpr int MEM_PAGE_MASK = (1 << MEM_PAGE_SHIFT) - 1;

// All RAM: the first 64 KB by address on Models I and III (ROM image from 0,
// video RAM at 0x3C00-0x3FFF); four 32 KB banks on Models 4 and 4P.
extern Uchar memory[MEMORY_SIZE];
// The ROM image of Models 4 and 4P (Model III ROM, or the 4P boot ROM).
extern Uchar rom_4[ROM_4_SIZE];
// The video RAM of Models 4 and 4P: page 0 in the first KB, page 1 after it.
extern Uchar video_4[VIDEO_4_SIZE];
// The current ROM image: memory (Models I, III) or rom_4 (Models 4, 4P).
extern Uchar* rom;
// The current video RAM: memory + 0x3C00 (Models I, III) or video_4.
extern Uchar* video;
// Bytes of video RAM: 1024 (Models I, III) or 2048 (Models 4, 4P).
extern int trs_video_size;
// Bytes of ROM image loaded (0 to the model's ROM storage); addresses below
// it read as ROM where the map has ROM.
extern int trs_rom_size;
// Decoding selector: trs_model * 16 + romin * 4 + map (0-3); the values
// 0x10, 0x30, 0x40-0x43 and 0x50-0x57 decode, any other reads 0xFF.
extern int memory_map;
// Model 4P boot ROM in (1) or out (0).
extern int romin;
// Offsets added to a banked address to index memory: element 0 for
// 0x0000-0x7FFF, element 1 for 0x8000-0xFFFF (0, 0x8000, 0x10000, 0x18000).
extern int bank_offset[2];
// Offset added to an address in 0x3C00-0x3FFF to index video: -0x3C00 for
// video page 0, -0x3800 for page 1.
extern int video_offset;

// The page tables of the current selection, MEM_PAGES entries each, indexed
// by address >> MEM_PAGE_SHIFT: the host address of the page's first byte,
// or null where the page needs the decoder.
extern Uchar* const* mem_read_page;
extern Uchar* const* mem_write_page;

// The decoder: every address, whatever its page.
int mem_read_decoded(int address);
void mem_write_decoded(int address, int value);

// The byte a read or a write of `address` reaches through the page tables,
// or null where it needs the decoder.
inline const Uchar* mem_read_direct(int address)
{
    const Uchar* page = mem_read_page[(address & 0xFFFF) >> MEM_PAGE_SHIFT];
    return page ? page + (address & MEM_PAGE_MASK) : nullptr;
}

inline Uchar* mem_write_direct(int address)
{
    Uchar* page = mem_write_page[(address & 0xFFFF) >> MEM_PAGE_SHIFT];
    return page ? page + (address & MEM_PAGE_MASK) : nullptr;
}

inline int mem_read(int address)
{
    if (const Uchar* byte = mem_read_direct(address)) {
        return *byte;
    }
    return mem_read_decoded(address & 0xFFFF);
}

inline void mem_write(int address, int value)
{
    if (Uchar* byte = mem_write_direct(address)) {
        *byte = static_cast<Uchar>(value);
        return;
    }
    mem_write_decoded(address & 0xFFFF, value);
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
// Makes the decoding follow memory_map, bank_offset, video_offset, romin,
// trs_rom_size and trs_model as they have been set directly: points rom and
// video at the model's storage and selects the page tables. A bank or video
// offset that no bank command or video page of the model produces is
// replaced by that of bank command 0 or video page 0, and the result is then
// -1; else 0.
int mem_rebuild_map(void);
void mem_map(int which);
void mem_bank(int command);
void mem_video_page(int which);
void mem_romin(int state);

void mem_write_rom(int address, int value);
void hex_data(int address, int value);
void hex_transfer_address(int address);

// Snapshot share (bus/trs_memory_snapshot): all of memory, trs_rom_size,
// trs_video_size, all of rom_4 and video_4, memory_map, both bank offsets,
// video_offset and romin. Loading points rom and video at the loaded
// model's storage and rebuilds the page tables (mem_rebuild_map).
void trs_mem_save(FILE* file);
void trs_mem_load(FILE* file);
// The selection fields of a memory share, as a snapshot stores them.
struct MemSnapshotSelection {
    int rom_size;
    int video_size;
    int map;
    int bank[2];
    int video_offset;
    int romin;
};
// Whether such a selection is one that `model` can be in: a ROM no larger
// than its storage, its video size, and a map, ROM-in flag, bank
// arrangement and video page that its ports can select.
bool mem_snapshot_selection_valid(int model, const MemSnapshotSelection& selection);
