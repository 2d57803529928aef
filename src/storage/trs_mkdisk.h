// Blank disk images, write protection, and what an image file holds.
//
// The creators write the smallest valid file of each image format: a JV1
// image is an empty file, a JV3 image a block of free sector entries, a DMK
// image a header without tracks, a hard-disk image the 256-byte Reed header
// alone. Formatting is left to the guest's own FORMAT program (floppies) or
// to the guest's hard-disk format utility. Each creator replaces a file of
// the same name.
//
// The protectors switch the write protection of the image in a floppy drive
// or a hard-disk unit both in the host file's permissions and in the image's
// own flag (JV3, DMK, the hard-disk header; JV1 has none), then insert the
// image again so that the drive sees the new state. They report nothing.
//
// trs_describe_image() says what the emulator makes of an image file; the
// disk tool (kalomi-disk) prints it. It borrows floppy drive 0 and hard-disk
// unit 0 for the purpose, so it is for programs that run no machine.
//
// Usage: the menus and the disk tool call the creators with a file name and
// the protectors with a drive or unit of the running machine.
#pragma once

#include <cstdio>

// 0 on success, -1 when the file cannot be created or written.
int trs_create_blank_jv1(char* fname);
int trs_create_blank_jv3(char* fname);
// sides 1 or 2 and density 1 (single) or 2 (double), -1 for the defaults
// (2 and 2); eight non-zero for an 8-inch drive's track length; ignden
// non-zero for an image that stores single-density bytes once and matches
// IDs whatever their density. -1 for other values (no file is made) or when
// the file cannot be created.
int trs_create_blank_dmk(char* fname, int sides, int density, int eight, int ignden);
// cyl 3 to 256 cylinders (default 202), sec 4 to 256 sectors per cylinder
// (256), gran 1 to 8 granules per track dividing sec into at most 32 sectors
// each (8), dir the directory cylinder, 1 to cyl - 1 (1); -1 takes the
// default. Returns 0 on success, -1 for unusable values (some of them named
// on standard output), 1 when the file cannot be created or written.
int trs_create_blank_hard(char* fname, int cyl, int sec, int gran, int dir);

// writeprot 1 protects, 0 unprotects; drive 0-7, unit 0-3.
void trs_protect_disk(int drive, int writeprot);
void trs_protect_hard(int drive, int writeprot);

enum {
    IMAGE_UNUSABLE = -1,
    IMAGE_FLOPPY = 0,
    IMAGE_HARD = 1,
};

// Recognises the file as the emulator does and writes its format, geometry
// (tracks, sides, densities, sector sizes and counts per track side; for
// DMK the header's claims against what the file holds; for hard disks the
// header fields) and write protection to `out` (nothing when null). Returns
// IMAGE_FLOPPY or IMAGE_HARD for an image the emulator can use, or
// IMAGE_UNUSABLE after a line on `err` saying why the file is not one (it
// is missing, not a plain file, unreadable, refused by the emulator, not a
// whole number of JV1 sectors, or damaged).
int trs_describe_image(const char* fname, FILE* out, FILE* err);
