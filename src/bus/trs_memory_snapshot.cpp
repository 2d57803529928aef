// The memory's share of a snapshot: the storage arrays whole and the
// selectors of the map, written in the order the snapshot file gives.
#include "base/snapshot.h"
#include "bus/trs_memory.h"
#include "bus/trs_rom.h"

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
