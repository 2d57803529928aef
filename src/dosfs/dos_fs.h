// The file systems of the TRS-80 DOSes on a floppy image: reading a disk's
// directory and files, and writing and removing files as the DOS itself
// would. The image's sectors come from the access layer (dos_image.h);
// every change is made in memory, and the caller saves the image only when
// the whole change has succeeded.
//
// DOSes recognised: the LDOS family, read and written: LDOS 5.x (Models I
// and III), TRSDOS 6.0-6.2 and LS-DOS 6.3 (Model 4), told apart by the
// version byte of the allocation table. Any other disk (Model I TRSDOS 2.3,
// Model III TRSDOS 1.3, NEWDOS/80, DOSPLUS, CP/M and the rest) is refused
// as none of these and left alone: their directories differ.
//
// The LDOS family's disk (learnt from disks LS-DOS 6.3.1 made, and true of
// the whole family; cylinder c, logical sector s counts the sectors of a
// cylinder from 0, side 0 first: side s / sectors per track, sector number
// s % sectors per track):
// - Boot sector (cylinder 0, sector 0): byte 2 is the directory's cylinder.
// - Directory cylinder, sector 0: the Granule Allocation Table (GAT).
//     0x00-0x5F  one byte per cylinder: bit g set = granule g in use. Bits
//                of granules the cylinder lacks are set too.
//     0x60-0xBF  the lock-out table, laid out alike: granules the disk lacks
//                or may not use.
//     0xCB       the DOS version that formatted the disk: 0x5x LDOS 5.x,
//                0x60-0x62 TRSDOS 6.x, 0x63 LS-DOS 6.3.
//     0xCC       cylinders less 35.
//     0xCD       bits 0-2 granules per track less 1; bit 5 two sides; bit 6
//                double density; bit 7 a data disk (no system); bit 3 set on
//                the disks LS-DOS 6.3 makes.
//     0xCE-0xCF  hash of the disk's master password.
//     0xD0-0xD7  the disk's name; 0xD8-0xDF its date, "MM/DD/YY".
//     0xE0-0xFF  the command run at boot (AUTO), ended by 0x0D.
//   A granule is the unit of allocation: sectors per track / granules per
//   track sectors (5 of a single-density track of 10, 6 of a double-density
//   track of 18); the granules of a cylinder are numbered through both
//   sides.
// - Sector 1: the Hash Index Table (HIT). Position p stands for the
//   directory entry whose Directory Entry Code (DEC) is p: entry p >> 5 of
//   directory sector (p & 0x1F) + 2. Its byte is the hash of the file's
//   name, 0 when the entry is free. The hash: each of the 11 bytes of name
//   and extension (space padded) is XORed into an 8-bit value that is then
//   rotated left one bit; a result of 0 becomes 1. Position 0 is BOOT/SYS,
//   1 DIR/SYS; 0x02-0x07 and 0x20-0x27 are kept for SYS0-SYS13.
// - Sectors 2 on: the directory entries, eight of 32 bytes per sector; as
//   many sectors as DIR/SYS's size says, at most 32 (the HIT's positions).
//   A file's primary entry (FPDE):
//     +0     attributes: bit 7 extension entry (FXDE), bit 6 system file,
//            bit 4 in use, bit 3 invisible, bits 0-2 the access a user
//            without the owner password has: 0 FULL, 1 REMOVE, 2 RENAME,
//            3 WRITE, 4 UPDATE, 5 READ, 6 EXEC, 7 NO access.
//     +1     bit 7 made by CREATE (the DOS never shrinks it), bit 6 changed
//            since its last backup (DIR's "+"); bits 0-3 the month of its
//            date (0: no date).
//     +2     bits 3-7 the day; bits 0-2 the year less 1980, low bits.
//     +3     end of file: bytes used in the last sector, 0 when it is full.
//     +4     logical record length, 0 meaning 256.
//     +5     name, 8 bytes; +13 extension, 3 bytes; space padded.
//     +16    hash of the owner (update) password, low byte first; a blank
//            password hashes to 0x4296.
//     +18    hash of the user (access) password. LS-DOS 6.3 and LDOS 5.3
//            keep the time here instead: +18 bits 3-7 the hour, bits 0-2
//            the minute's top three bits; +19 bits 5-7 the minute's low
//            three bits, bits 0-4 the year less 1980 (to 2011).
//     +20    ending record number (ERN), low byte first: the sectors the
//            file's bytes fill, the last one perhaps in part. The file
//            holds (ERN - 1) x 256 + end of file bytes, or ERN x 256 when
//            the end of file is 0.
//     +22    four extents of two bytes: the cylinder, then bits 5-7 the
//            first granule on it and bits 0-4 the count of granules less 1;
//            a run may go on into the next cylinders. A cylinder byte 0xFF
//            ends the list.
//     +30    0xFE and the DEC of an extension entry holding further
//            extents, or 0xFF 0xFF.
//   An extension entry (FXDE): +0 0x90, +1 the DEC of the entry that links
//   to it, +22 to +31 as above; the rest 0. Its HIT byte is its file's.
//   A removed file keeps its entry with bit 4 of +0 clear and its HIT byte
//   0; its granules are cleared in the GAT.
//
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "dosfs/dos_image.h"

enum {
    DOS_LDOS = 1,  // LDOS 5, TRSDOS 6, LS-DOS 6
};

struct DosGeometry {
    int cylinders;
    int sides;
    bool dd;
    int sectors_per_track;
    int first_sector;  // the number of a track's first sector: 0 on LDOS disks
    int granules_per_track;
    int sectors_per_granule;
    int dir_cylinder;
    int dir_sectors;   // sectors of directory entries (after the GAT and HIT)
    int entry_size;    // bytes of a directory entry: 32
};

struct DosExtent {
    int cylinder;
    int granule;  // first granule on that cylinder
    int count;    // granules
};

struct DosFile {
    std::string name;  // without padding
    std::string ext;
    int dec;           // where its primary entry is
    int attributes;    // entry byte 0
    int flags;         // entry byte 1, bits 4-7
    int lrl;           // 1-256
    int eof;           // entry byte 3
    int ern;
    long bytes;
    int sectors;       // sectors its bytes fill
    int granules;      // granules it holds
    std::vector<DosExtent> extents;
    std::vector<int> extension_decs;  // its FXDEs, in chain order
    int year, month, day;  // month 0: no date
    int hour, minute;      // hour -1: no time
    Ushort owner_hash;
    Ushort user_hash;
    std::string damage;    // why its bytes cannot be read; empty when they can
};

struct DosDisk {
    DosImage image;
    int kind;             // DOS_LDOS
    int version;          // the allocation table's version byte
    std::string dos;      // its name and version, such as "LS-DOS 6.3"
    DosGeometry geometry;
    std::string name;     // the disk's name and date as the GAT holds them
    std::string date;
    std::vector<DosFile> files;  // in directory order
    int total_granules;
    int free_granules;
    // What is wrong with the directory: entries and extents that do not
    // hold together, granules in use that the GAT calls free. A disk with
    // damage can be listed and its sound files read, but is not written.
    std::vector<std::string> damage;
};

// Recognises the DOS of the image and reads its directory; false with a
// message in `problem` when the disk is of no DOS known here or its
// directory cannot be read at all.
bool dos_mount(const DosImage& image, DosDisk& disk, std::string& problem);

// Splits a DOS file name as the user gives it ("NAME/EXT", "NAME.EXT" or
// "NAME", any case; a trailing ":d" drive is ignored) into upper-case name
// and extension; false with a message when it is no valid DOS name (a
// letter, then up to 7 letters or digits; an extension of up to 3).
bool dos_parse_name(const std::string& text, std::string& name, std::string& ext, std::string& problem);
// "NAME/EXT", or "NAME" for a file without extension.
std::string dos_file_name(const DosFile& file);
std::string dos_file_name(const std::string& name, const std::string& ext);
const DosFile* dos_find(const DosDisk& disk, const std::string& name, const std::string& ext);

// The file's bytes, the last sector cut at the end of file.
bool dos_read_file(const DosDisk& disk, const DosFile& file, std::vector<Uchar>& bytes, std::string& problem);

struct DosPutOptions {
    int lrl = 256;            // 1-256
    int year = 0;             // month 0: the file gets no date
    int month = 0, day = 0;
    int hour = -1, minute = 0;
    bool replace = false;     // an existing file of the name is replaced
};

// The years a date of the disk's DOS can hold.
int dos_last_year(const DosDisk& disk);

// Writes a new file into the image in memory and reads the directory again;
// false with a message (and the image's bytes in an unknown state: drop
// them) when the disk is not writable here, is damaged, holds the name
// already (without `replace`), or has no room in its directory or on its
// granules, or the name is BOOT/SYS or DIR/SYS.
bool dos_write_file(DosDisk& disk, const std::string& name, const std::string& ext, const std::vector<Uchar>& bytes,
                    const DosPutOptions& options, std::string& problem);
// Removes the file as the DOS's KILL does, in memory; BOOT/SYS and DIR/SYS
// stay, as the DOS keeps them.
bool dos_kill(DosDisk& disk, const std::string& name, const std::string& ext, std::string& problem);

// The hash of a name (8 bytes) and extension (3 bytes), space padded, as
// the HIT holds it.
Uchar dos_name_hash(const std::string& name, const std::string& ext);
