// The memory's share of a snapshot: the storage arrays whole and the
// selectors of the map, written in the order the snapshot file gives.
#include <iterator>

#include "base/machine.h"
#include "base/snapshot.h"
#include "bus/trs_memory.h"
#include "bus/trs_rom.h"

namespace {

// The bank arrangements mem_bank() makes on the Models 4 and 4P, as
// offsets of the low and the high half.
constexpr int kBankArrangements[][2] = {{0, 0}, {0, 0x8000}, {0, 0x10000}, {0x10000, 0}, {0x18000, 0}};
constexpr int kVideoPage0 = -0x3C00;
constexpr int kVideoPage1 = -0x3800;

bool banks_valid(int model, const int bank[2])
{
    const size_t choices = model >= MODEL_4 ? std::size(kBankArrangements) : 1;
    for (size_t i = 0; i < choices; i++) {
        if (bank[0] == kBankArrangements[i][0] && bank[1] == kBankArrangements[i][1]) {
            return true;
        }
    }
    return false;
}

bool map_valid(int model, int map, int romin)
{
    if (romin != 0 && romin != 1) {
        return false;
    }
    const int maps = model >= MODEL_4 ? 4 : 1;
    const int boot_rom = model == MODEL_4P ? romin : 0;
    return map >= model * 16 + boot_rom * 4 && map < model * 16 + boot_rom * 4 + maps;
}

}  // namespace

bool mem_snapshot_selection_valid(int model, const MemSnapshotSelection& s)
{
    const bool model4 = model >= MODEL_4;
    const int rom_storage = trs_rom_capacity_for(model);
    const int video_size = model4 ? 2048 : 1024;
    const bool page_valid = s.video_offset == kVideoPage0 || (model4 && s.video_offset == kVideoPage1);
    return s.rom_size >= 0 && s.rom_size <= rom_storage && s.video_size == video_size &&
           map_valid(model, s.map, s.romin) && banks_valid(model, s.bank) && page_valid;
}

void trs_mem_save(FILE* file)
{
    trs_save_uchar(file, memory, MEMORY_SIZE);
    const int sizes[] = {trs_rom_size, trs_video_size};
    trs_save_int(file, sizes, 2);
    trs_save_uchar(file, rom_4, ROM_4_SIZE);
    trs_save_uchar(file, video_4, VIDEO_4_SIZE);
    trs_save_int(file, &memory_map, 1);
    trs_save_int(file, bank_offset, 2);
    const int page[] = {video_offset, romin};
    trs_save_int(file, page, 2);
}

void trs_mem_load(FILE* file)
{
    trs_load_uchar(file, memory, MEMORY_SIZE);
    int sizes[] = {trs_rom_size, trs_video_size};
    trs_load_int(file, sizes, 2);
    trs_load_uchar(file, rom_4, ROM_4_SIZE);
    trs_load_uchar(file, video_4, VIDEO_4_SIZE);
    trs_load_int(file, &memory_map, 1);
    trs_load_int(file, bank_offset, 2);
    int page[] = {video_offset, romin};
    trs_load_int(file, page, 2);
    const int capacity = trs_rom_capacity();
    trs_rom_size = sizes[0] < 0 ? 0 : (sizes[0] > capacity ? capacity : sizes[0]);
    video_offset = page[0];
    romin = page[1] & 1;
    mem_rebuild_map();
}
