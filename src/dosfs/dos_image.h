// The sectors of a floppy image file, held in memory: the access layer under
// the DOS file systems. An image (JV1, JV3 or DMK, recognised as the
// emulator's drives recognise it) is read whole into memory, its sectors
// are found by the cylinder, side and sector number their ID fields carry,
// and they are read and changed in memory. Nothing reaches the file until
// dos_image_save() replaces it whole with what the memory holds, so that a
// change made of many sector writes lands entirely or not at all.
//
// Where the sectors' bytes lie:
// - JV1: ten 256-byte single-density sectors per track, one side, sector s
//   of track t at (10 t + s) x 256; sectors beyond the end of the file do
//   not exist.
// - JV3: a table of 2901 three-byte entries (track, sector, flags), the
//   write-protect byte, then the data of the entries in table order (free
//   entries keep their size); a second table and its data may follow.
// - DMK: a 16-byte header, then each track side as a table of 64 ID
//   pointers and the raw track. A sector's data follows its data address
//   mark and ends in a CRC; single-density bytes are stored twice unless the
//   header says they are stored once.
//
// Usage: dos_image_load() or dos_image_parse(), then dos_image_find(),
// dos_image_read() and dos_image_write(); dos_image_save() to keep a
// change.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "base/types.h"

// Where one sector's data lies in the image's bytes.
struct DosSector {
    int cylinder;  // as the ID field says
    int side;      // 0 or 1: the side the image stores it on
    int id;        // the sector number of its ID field
    int size;      // data bytes: 128, 256, 512 or 1024
    bool dd;       // double density
    size_t data;   // offset of its first data byte in DosImage::bytes
    int stride;    // 1, or 2 where each byte is stored twice (DMK single density)
    // DMK: the offset of the data address mark (the CRC covers it and, in
    // double density, the three 0xA1 bytes before it); unused for JV1 and JV3.
    size_t mark;
};

struct DosImage {
    std::vector<Uchar> bytes;  // the whole file
    int format;                // DISK_JV1, DISK_JV3 or DISK_DMK (storage/trs_disk.h)
    bool flag_protected;       // the image's own write-protect flag is set
    std::vector<DosSector> sectors;
};

// Reads and parses the file; false with a message naming the file in
// `problem` when it cannot be read or is no floppy image.
bool dos_image_load(const std::string& path, DosImage& image, std::string& problem);
// Parses bytes already in image.bytes.
bool dos_image_parse(DosImage& image, std::string& problem);
// The sector with this cylinder, side and number; null when the image has
// none (or only one with a damaged ID).
const DosSector* dos_image_find(const DosImage& image, int cylinder, int side, int id);
// Copies the sector's data out (sector.size bytes).
void dos_image_read(const DosImage& image, const DosSector& sector, Uchar* out);
// Replaces the sector's data (sector.size bytes) and, in a DMK image, its
// data CRC.
void dos_image_write(DosImage& image, const DosSector& sector, const Uchar* in);
// Replaces the file with the image's bytes: written to a new file beside
// it, flushed to the disk, then renamed over it, with the old file's
// permissions. A failure at any step leaves the old file as it was; false
// with a message in `problem`.
bool dos_image_save(const std::string& path, const DosImage& image, std::string& problem);
// The name of the image's format: "JV1", "JV3" or "DMK".
const char* dos_image_format_name(const DosImage& image);
