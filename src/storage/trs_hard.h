// The hard-disk controller: a WD1010-style Winchester controller behind
// ports 0xC0, 0xC1 and 0xC8-0xCF with four drive units, each an image file
// in the Reed format: a 256-byte header (ReedHardHeader), then 256-byte
// sectors, 32 to a track. Sector s of cylinder c, head h lies at byte
// (32 * (h + heads * c) + s + 1) * 256 of the file; a sector beyond the end
// of the file reads as 0xFF bytes and comes into existence when written.
// Commands complete at once; there is no timing and no interrupt.
//
// Until a write of the device-enable bit to the control port finds a unit
// with a usable image, every register reads 0xFF. A unit is write protected
// when its file opens only read-only or its header says so; the controller
// then refuses to write to it.
//
// Usage: the port map calls trs_hard_in/trs_hard_out; a reset calls
// trs_hard_init() and writes the control port; the configuration and the
// menus attach and remove images by unit; whoever keeps handles on a unit's
// image (the emulator traps) listens through trs_hard_set_attach_hooks();
// the orderly exit calls trs_hard_flush(); snapshots save and load the
// controller with trs_hard_save/trs_hard_load.
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/types.h"

enum { HARD_UNITS = 4 };

// The image header, byte for byte as it lies at the start of the file.
struct ReedHardHeader {
    Uchar id1;    // 0x56
    Uchar id2;    // 0xCB
    Uchar ver;    // 0x10
    Uchar cksum;  // low 8 bits of the sum of bytes 0-31 (this one as 0), XOR 0x4C
    Uchar blks;
    Uchar mb4;
    Uchar media;
    Uchar flag1;  // bit 7: image write protected
    Uchar flag2;
    Uchar flag3;
    Uchar crtr;   // creator
    Uchar dfmt;
    Uchar mm;     // creation date: month 1-12, day, year - 1900
    Uchar dd;
    Uchar yy;
    Uchar res1[12];
    Uchar dparm;
    Uchar cyl;    // cylinders; 0 means 256
    Uchar sec;    // sectors per cylinder, 32 * heads; 0 means 256 (8 heads)
    Uchar gran;   // granules per track
    Uchar dcyl;   // directory cylinder
    char label[32];
    char filename[8];
    Uchar res2[184];
};
static_assert(sizeof(ReedHardHeader) == 256, "the Reed header is 256 bytes");

// The first three bytes of every image: id1, id2 and ver.
constexpr Uchar kHardMagic[3] = {0x56, 0xCB, 0x10};
// True when the `count` bytes at `bytes` begin with them.
bool trs_hard_magic(const Uchar* bytes, size_t count);
// True when the file `name` can be read and begins with them.
bool trs_hard_file_has_magic(const char* name);

int trs_hard_in(int port);
void trs_hard_out(int port, int value);
// Controller reset: clears the registers; a unit with an open image keeps it.
void trs_hard_init(void);

// Attaching closes the unit's image, then opens the named one; an image that
// cannot be used is reported and leaves the unit empty.
void trs_hard_attach(int drive, char* diskname);
void trs_hard_remove(int drive);
// The unit's image name (empty when none) and whether it is write protected.
char* trs_hard_getfilename(int unit);
int trs_hard_getwriteprotect(int unit);

// Called after an image has been attached to a unit and after a unit has
// been emptied; a null hook means nobody listens.
void trs_hard_set_attach_hooks(void (*attached)(int drive, char* filename), void (*removed)(int drive));

// Writes whatever the guest has written and is still buffered to the files.
void trs_hard_flush(void);

// The controller's share of a snapshot. Loading closes every image and
// opens the saved units' images again by name, checking their headers anew.
void trs_hard_save(FILE* file);
void trs_hard_load(FILE* file);
