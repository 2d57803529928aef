// The floppy disk controller of the TRS-80: a WD1771 (single density, the
// Model I) or a WD1791/93 (single and double density: a Model I with a
// Percom or Tandy doubler, the Model III, 4 and 4P), its drive-select latch,
// eight drives with their motor and rotating index hole, and the disk images
// the drives hold (JV1, JV3 and DMK files).
//
// Usage: the memory map (Model I, 0x37E0-0x37EF) and the port map (other
// models, 0xF0-0xF4) reach the register entry points; the timer tick asks
// trs_disk_motoroff() whether the motor has stopped. Commands run at once
// against the image of the selected drive; their first data request, their
// completion and the lost-data timeout come later through the one-shot event
// of the scheduler, so that the guest sees a controller busy for a plausible
// number of T-states. The configuration, the menus and the traps insert and
// remove images by drive number; disk sets save and load the media of all
// drives at once. Start-up and resets call trs_disk_init(); every orderly
// exit calls trs_disk_close_all() so that what the guest wrote is on disk.
//
// The implementation is split by subject: trs_disk.cpp (registers, type I
// commands, events, drive select), trs_disk_image.cpp (the image formats,
// insert and remove, disk sets), trs_disk_transfer.cpp (sector, address and
// track-read commands and the data register traffic), trs_disk_format.cpp
// (WRITE TRACK) and trs_disk_snapshot.cpp (the floppy's share of a
// snapshot).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdio>

#include "base/media_file.h"
#include "base/types.h"

enum {
    NDRIVES = 8,
    DEFAULT_DISK_DOUBLER = 3,
    DEFAULT_DISK_TRUEDAM = 0,
};

// Chips (FDCState::controller).
enum : Uchar {
    TRSDISK_WD1771 = 0xFE,
    TRSDISK_WD1791 = 0xFF,
};

// Image types (DiskState::emutype).
enum {
    DISK_NONE = 0,
    DISK_JV1 = 1,
    DISK_JV3 = 3,
    DISK_DMK = 4,
    DISK_REAL = 100,  // a physical drive, reachable only through a snapshot
};

// Status register bits. Type I commands and FORCE INTERRUPT report the
// first meaning, type II and III commands the second.
enum : Uchar {
    TRSDISK_NOTRDY = 0x80,
    TRSDISK_WRITEPRT = 0x40,
    TRSDISK_HEADENGD = 0x20,  // head loaded (type I)
    TRSDISK_RECTYPE = 0x20,   // deleted mark (reads), write fault (writes)
    TRSDISK_WRITEFLT = 0x20,
    TRSDISK_SEEKERR = 0x10,
    TRSDISK_NOTFOUND = 0x10,
    TRSDISK_CRCERR = 0x08,
    TRSDISK_TRKZERO = 0x04,
    TRSDISK_LOSTDATA = 0x04,
    TRSDISK_INDEX = 0x02,
    TRSDISK_DRQ = 0x02,
    TRSDISK_BUSY = 0x01,
};

// Trace selection bits of trs_disk_debug_flags.
enum {
    DISKDEBUG_FDCREG = 0x01,   // register accesses
    DISKDEBUG_FDCCMD = 0x02,   // one line per command
    DISKDEBUG_VTOS3 = 0x04,    // IBM and non-IBM sector handling
    DISKDEBUG_GAPS = 0x08,     // gap lengths of a finished format
    DISKDEBUG_REALSIZE = 0x10, // physical sector sizes
    DISKDEBUG_READADR = 0x20,  // READ ADDRESS timing
    DISKDEBUG_DMK = 0x40,      // DMK track handling
};

// JV3 image: 2901 three-byte sector entries, a write-protect byte, the
// sectors' data in entry order, then optionally a second block of entries
// and data.
enum {
    JV3_SECSPERBLK = 2901,
    JV3_SECSMAX = 2 * JV3_SECSPERBLK,  // entries of both blocks
    JV3_IDS = JV3_SECSMAX + 1,         // plus one spare
    JV3_WPBYTE = 3 * JV3_SECSPERBLK,   // offset 8703: 0xFF writable, 0x00 protected
    JV3_BLOCKBYTES = JV3_WPBYTE + 1,   // 8704: one block of entries
    JV3_TRACKS = 255,
    JV3_FREE = 0xFF,                   // track and sector of a free entry
    JV3_NOFREE = JV3_SECSMAX,          // free_id when no free entry is known
};

// JV3 entry flags.
enum : Uchar {
    JV3_DENSITY = 0x80,  // double density
    JV3_DAM = 0x60,      // data address mark (JV3_DAM* below)
    JV3_SIDE = 0x10,     // side 1
    JV3_ERROR = 0x08,    // the sector has a CRC error
    JV3_NONIBM = 0x04,   // non-IBM sector (the WD1771's 16-byte units)
    JV3_SIZE = 0x03,     // size code: IBM code XOR 1 (used), XOR 2 (free)
};

// JV3 DAM field values: single density FB, FA, F9, F8; double FB, F8.
enum : Uchar {
    JV3_DAMSDFB = 0x00,
    JV3_DAMSDFA = 0x20,
    JV3_DAMSDF9 = 0x40,
    JV3_DAMSDF8 = 0x60,
    JV3_DAMDDFB = 0x00,
    JV3_DAMDDF8 = 0x20,
};

// DMK image: a 16-byte header, then every track side as a 128-byte table of
// ID address mark pointers followed by the raw track bytes.
enum {
    DMK_HDRSIZE = 16,
    DMK_WRITEPROT = 0,  // header offsets
    DMK_NTRACKS = 1,
    DMK_TRACKLEN = 2,
    DMK_OPTIONS = 4,
    DMK_FORMAT = 12,
    DMK_TKHDRSIZE = 128,
    DMK_IDAMS = DMK_TKHDRSIZE / 2,
    DMK_TRACKLEN_MIN = 16,
    DMK_TRACKLEN_MAX = 0x4000,
    DMK_SSIDE_OPT = 0x10,
    DMK_SDEN_OPT = 0x40,
    DMK_IGNDEN_OPT = 0x80,
    DMK_DDEN_FLAG = 0x8000,  // pointer bit 15: the ID is double density
    DMK_IDAMP_MASK = 0x3FFF, // pointer bits 13-0: position of its 0xFE
};

// A sector entry of a JV3 image, as in the file.
struct SectorId {
    Uchar track;
    Uchar sector;
    Uchar flags;
};

struct JV3State {
    // Per IBM size code 0-3 (128-1024 bytes): the lowest entry index where a
    // free entry of that size may be; JV3_NOFREE when none is known.
    int free_id[4];
    int last_used_id;  // highest entry index in use; -1 when none
    int nblocks;       // entry blocks in the file: 1 or 2
    int sorted_valid;  // 1 when sorted_id and track_start describe id
    SectorId id[JV3_IDS];
    // File offset of each entry's data; offset[last_used_id + 1] is where
    // the next appended sector goes.
    int offset[JV3_IDS];
    // Entry indices sorted by track, side, index.
    short sorted_id[JV3_IDS];
    // Position in sorted_id of the first entry of each track and side; -1
    // when the track side has none.
    short track_start[JV3_TRACKS][2];
};

struct DMKState {
    int ntracks;   // tracks in the image, 0-255 (header byte 1)
    int tracklen;  // bytes per track side with the pointer table, 16-16384
    int nsides;    // 1 or 2
    int sden;      // 1: single density only, bytes stored once
    int ignden;    // 1: single-density bytes stored once, pointers match either density
    int curtrack;  // track held in buf; -1 when none
    int curside;   // side held in buf; -1 when none
    int curbyte;   // position in buf during a transfer
    // Byte offset into the pointer table: after a lookup the pointer that
    // follows the one found.
    int nextidam;
    Uchar buf[DMK_TRACKLEN_MAX];  // the buffered track, pointer table first
};

// Only so that a snapshot can carry a physical drive; such drives are not
// supported.
struct RealState {
    int rps;            // revolutions per second
    int size_code;      // sector size code of the last access
    int empty;          // 1: no disk in the drive
    int empty_timeout;  // T-state count of the next check for a disk
    int fmt_nbytes;     // bytes of the format track so far
    int fmt_fill;       // fill byte of the last format
    Uchar buf[1024];
};

struct DiskState {
    int writeprot;  // 1: writes are refused (read-only file or the image's own flag)
    int phytrack;   // physical track under the head, 0 and up (no upper bound)
    int emutype;    // DISK_NONE, DISK_JV1, DISK_JV3, DISK_DMK or DISK_REAL
    int inches;     // drive size, 5 or 8; 0 until set, which behaves as 8
    int real_step;  // 1 or 2: step multiplier of a physical drive; stored and shown only
    FILE* file;     // the open image; null when the drive is empty
    char filename[1024];  // the image's name as inserted; empty when none
    MediaWatch watch;     // the file at that name, checked before each command
    union {
        JV3State jv3;
        RealState real;
        DMKState dmk;
    } u;
};

struct FDCState {
    Uchar status;       // status register (TRSDISK_* bits)
    Uchar track;        // track register
    Uchar sector;       // sector register
    Uchar data;         // data register
    Uchar currcommand;  // last command accepted; 0xD0 after a doubler command
    int lastdirection;  // +1 (to higher tracks) or -1: the last step's direction
    int bytecount;      // bytes still to move in the current transfer; 0 = none
    int format;         // write-track state; 15 = no format in progress
    int format_bytecount;  // bytes left in the field being formatted
    int format_sec;        // sector (later JV3 entry) being formatted
    int format_gapcnt;     // gap bytes since the last landmark of a format
    int format_gap[5];     // gaps 0-4 measured by the last non-DMK format
    Ushort crc;            // running CRC-16 of the current field
    unsigned int curdrive; // selected drive, 0-7
    unsigned int curside;  // selected side, 0 or 1
    unsigned int density;  // 0 single (FM), 1 double (MFM)
    Uchar controller;      // TRSDISK_WD1771 or TRSDISK_WD1791
    int last_readadr;      // ID returned by the last READ ADDRESS; -1 = none
    tstate_t motor_timeout;  // T-state count at which the drive motor stops
};

// The active controller, the registers of the other chip of a Model I
// doubler while it is switched out, and the eight drives
// (disk[state.curdrive] is the current one).
extern FDCState state;
extern FDCState other_state;
extern DiskState disk[NDRIVES];

extern int trs_disk_debug_flags;   // DISKDEBUG_* trace bits; 0 = no traces
extern int trs_disk_doubler;       // Model I doublers: bit 0 Percom, bit 1 Tandy (0-3)
extern int trs_disk_truedam;       // 1: data marks read as on a real WD179x; 0: TRS-80 mapping
extern int trs_disk_nocontroller;  // non-zero: the status register reads 0xFF
extern float trs_disk_holewidth;   // index pulse width, fraction of a revolution (0.01)

// The sector number in each of the ten physical slots of a JV1 track.
extern const Uchar jv1_interleave[10];
// CRC-16/CCITT (polynomial 0x1021, MSB first) of each byte from a zero preset.
extern const std::array<Ushort, 256> crc16_table;

// Register entry points.
unsigned char trs_disk_status_read(void);
void trs_disk_command_write(unsigned char cmd);
unsigned char trs_disk_track_read(void);
void trs_disk_track_write(unsigned char data);
unsigned char trs_disk_sector_read(void);
void trs_disk_sector_write(unsigned char data);
unsigned char trs_disk_data_read(void);
void trs_disk_data_write(unsigned char data);
void trs_disk_select_write(unsigned char data);

void trs_disk_init(int poweron);
int trs_disk_motoroff(void);
void trs_disk_set_controller(int controller);
void trs_disk_debug(void);
void trs_disk_close_all(void);

// Snapshot share: the settings, both controller records and the eight drive
// records. Loading closes every image and reopens them by name.
void trs_disk_save(FILE* file);
void trs_disk_load(FILE* file);
void trs_fdc_save(FILE* file, FDCState* fdc);
void trs_fdc_load(FILE* file, FDCState* fdc);
// After a snapshot load: a JV1 or JV3 image reopened by name starts at its
// beginning, so a sector read or write in progress gets the image's file
// placed at the byte it had reached again.
void trs_disk_resume_transfer(void);

// Event call-backs.
void trs_disk_done(int bits);
void trs_disk_firstdrq(int bits);
void trs_disk_lostdata(int cmd);

// Ends the command in progress with status 0xB0 and reports it.
void trs_disk_unimpl(unsigned char cmd, const char* more);

// Drives, for the configuration, the menus and the traps.
void trs_disk_insert(int drive, char* diskname);
void trs_disk_remove(int drive);
char* trs_disk_getfilename(int unit);
int trs_disk_getdisktype(int unit);
int trs_disk_getwriteprotect(int unit);
int trs_disk_getsize(int unit);
void trs_disk_setsize(int unit, int value);
void trs_disk_setstep(int unit, int value);
// Why the file cannot go into a drive, in words to follow its name ("is a
// directory", "is a hard-disk image", "is not a floppy image", or the
// system's reason it cannot be read); null when it holds a floppy image:
// a DMK header, a JV3 entry block, or whole 256-byte JV1 sectors.
const char* trs_disk_image_problem(const char* name);
int trs_diskset_save(char* filename);
int trs_diskset_load(char* filename);

// Shared by the floppy module's own files.
int cmd_type(unsigned char cmd);  // 1 type I, 2 read/write sector, 3 address/track, 4 force interrupt
float angle(void);                // the current drive's place in its revolution, 0 to 1
void type1_status(void);          // refreshes the type I status bits from the drive
Ushort calc_crc1(Ushort crc, Uchar byte);  // one byte into a CRC-16/CCITT
void trs_disk_end_transfer(void);          // DRQ off, completion in 64 T-states
// A host write, flush or truncation failed: write fault for the guest, and
// the user is told (once per command).
void trs_disk_set_writefault(void);
// Write fault alone: the image cannot take what the guest writes (a side
// or density it was not made for, no room left), or the failure has been
// reported already.
void trs_disk_fault_write(void);
void trs_disk_read_sector(unsigned char cmd);
void trs_disk_write_sector(unsigned char cmd);
void trs_disk_read_address(unsigned char cmd);
void trs_disk_read_track(unsigned char cmd);
void trs_disk_write_track(unsigned char cmd);
void trs_disk_write_track_byte(unsigned char data);  // a data register write during WRITE TRACK
// Ends a WRITE TRACK the guest gave up on, before the next command, a change
// of drive or the removal of the disk: a DMK image keeps the part of the
// track formatted so far. Does nothing when no format is in progress.
void trs_disk_end_format(void);
unsigned char trs_disk_transfer_read(void);  // a data register read: the next byte of a transfer
void trs_disk_transfer_write(unsigned char data);
// Looks for an ID on the current track matching the track register, the
// sector (-1 any) and the side (-1 any): the JV1 or JV3 entry index, or for
// DMK the buffer position after the ID's CRC; -1 (record not found) if none.
int search(int sector, int side);
void verify(void);  // the verify of a type I command: seek and CRC errors

void trs_disk_emutype(DiskState* d);      // recognises the open image's format
off_t offset(DiskState* d, int id_index);    // file offset of a JV1 or JV3 sector's data
off_t idoffset(DiskState* d, int id_index);  // file offset of a JV3 entry
int jv3_sector_size(const SectorId& id);     // bytes, used or free entry
void jv3_assign_offsets(DiskState* d);       // every entry's data offset from the sizes
int trs_disk_image_protected(DiskState* d);  // 1 if a JV3 or DMK image's own flag protects it
// After an image has been opened in a drive: says why it is write
// protected, if it is, and starts watching its file.
void trs_disk_opened(DiskState* d, int drive, MediaProtection why);
// Empties the drive, saying why, when the file at its image's name is no
// longer the one it holds (deleted, moved, replaced) or has been cut short:
// the guest then finds no disk rather than sectors the file does not have.
void trs_disk_check_image(int drive);
void jv3_sort_ids(int drive);
int jv3_alloc_sector(DiskState* d, int size_code);  // an entry for a new sector; -1 when full
void jv3_free_sector(DiskState* d, int id_index);
void dmk_get_track(DiskState* d);  // the head's track and side into the buffer
int dmk_byte(const DiskState* d, int position);  // buffer byte; 0 outside the buffer
int dmk_idam(const DiskState* d, int index);     // ID pointer 0-63 of the buffered track
