// The drives and their images: recognising JV1, JV3 and DMK files from
// their content, inserting and removing them, the JV3 sector table with its
// allocation and sorted view, the DMK track buffer, and disk sets.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/file_replace.h"
#include "base/media_file.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"

// Ties host files to the emulated floppy drives. Inserting closes the old image, opens the new
// file, recognises its format from its bytes and only then fills the record for that format. For
// JV3 the entry array is the master: data offsets are summed from the entries' sizes, and the
// sorted view is rebuilt from it after sorted_valid has been cleared. For DMK one track side at a
// time is held in a buffer. A null file marks an empty drive, and host write errors surface as the
// controller's write fault.
static_assert(sizeof(SectorId) == 3, "JV3 entries are read and written as 3-byte records");

namespace {

// A disk set holds one line per floppy drive, then one per hard-disk unit. Saving and loading both
// go by this position, so the order must stay the same in both.
constexpr int kDisksetLines = NDRIVES + HARD_UNITS;
constexpr Uchar kDmkRealDiskSpecifier[4] = {0x78, 0x56, 0x34, 0x12};

// Runs each byte value through the polynomial 0x1021, highest bit first. Byte 1 starts as 0x0100,
// is 0x8000 after seven shifts, and the eighth shift gives 0x10000 ^ 0x1021, which the final mask
// cuts to 0x1021.
constexpr std::array<Ushort, 256> make_crc16_table()
{
    std::array<Ushort, 256> table{};
    for (int byte = 0; byte < 256; byte++) {
        unsigned int crc = static_cast<unsigned int>(byte) << 8;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        }
        table[byte] = static_cast<Ushort>(crc & 0xFFFF);
    }
    return table;
}

bool valid_unit(int unit)
{
    return unit >= 0 && unit < NDRIVES;
}

// Returns the number of bytes read. A failed seek counts as zero bytes, so callers handle it like
// a file that ends too early. The file position is moved, which matters while a sector transfer is
// using it.
size_t read_at(FILE* file, long position, void* buffer, size_t length)
{
    if (fseek(file, position, SEEK_SET) != 0) {
        return 0;
    }
    return fread(buffer, 1, length, file);
}

bool write_at(FILE* file, long position, const void* buffer, size_t length)
{
    return fseek(file, position, SEEK_SET) == 0 && fwrite(buffer, 1, length, file) == length;
}

// Flushes at once, so that a host error such as a full disk shows up with the command that caused
// it and not at some later write.
void write_or_fault(FILE* file, long position, const void* buffer, size_t length)
{
    if (!write_at(file, position, buffer, length) || fflush(file) != 0) {
        trs_disk_set_writefault();
    }
}

bool jv3_free(const SectorId& id)
{
    return id.track == JV3_FREE;
}

// Used and free entries encode the same size differently. A 256-byte sector has size field 0 when
// used (0 ^ 1 = 1) and 3 when free (3 ^ 2 = 1); code 1 means 128 << 1 bytes. The track byte must
// therefore be right before the size is decoded.
int jv3_ibm_size_code(const SectorId& id)
{
    return (id.flags & JV3_SIZE) ^ (jv3_free(id) ? 2 : 1);
}

// Only forgets the file pointer; close_image has to run first or the open file is lost. The image
// type is left as it was.
void make_empty(DiskState& d)
{
    d.filename[0] = '\0';
    d.writeprot = 0;
    d.file = nullptr;
}

// Taking the disk out of the current drive cuts off a transfer in progress:
// the lost-data timeout then ends the command. A DMK track formatted part of
// the way keeps that part.
void close_image(DiskState& d)
{
    if (!d.file) {
        return;
    }
    // Only the selected drive can have a transfer running. With bytecount at zero the data
    // register handlers stop moving sector bytes, so none of them reaches the closed file.
    if (&d == &disk[state.curdrive]) {
        trs_disk_end_format();
        state.bytecount = 0;
    }
    // The comparison needs the open file, so it has to come before fclose.
    const MediaChange change = trs_media_changed(&d.watch, d.file);
    if (change != MEDIA_SAME) {
        error("floppy image %s %s while in drive %d: what was written to it since is not in the file of that name",
              d.filename, trs_media_change_text(change), static_cast<int>(&d - disk));
    }
    trs_media_unwatch(&d.watch);
    // Closing writes out what stdio still holds, so this is the last point at which a failed write
    // can be noticed.
    if (fclose(d.file) != 0) {
        error("floppy image %s: %s; what was last written may be lost", d.filename, strerror(errno));
        trs_disk_fault_write();
    }
    d.file = nullptr;
}

// The entries of both blocks, their data offsets and the free-entry hints,
// read from a recognised JV3 file.
void load_jv3(DiskState& d, int drive)
{
    JV3State& jv3 = d.u.jv3;
    // Whatever a short file does not supply stays marked as free instead of holding leftovers of
    // the previous image.
    memset(jv3.id, JV3_FREE, sizeof jv3.id);
    read_at(d.file, 0, jv3.id, JV3_SECSPERBLK * sizeof(SectorId));
    // The second block starts after the data of the first, so its place is known only once the
    // first block's sizes are summed. The offsets are computed again below, when the second
    // block's sizes have been read too.
    jv3_assign_offsets(&d);
    // The offset of the first sector of the second block already lies behind that block's header;
    // stepping back one header length gives the start of the header itself.
    const long second_block = jv3.offset[JV3_SECSPERBLK] - JV3_BLOCKBYTES;
    const size_t second = read_at(d.file, second_block, jv3.id + JV3_SECSPERBLK, JV3_SECSPERBLK * sizeof(SectorId));
    // Less than one whole entry does not count as a second block; idoffset writes the block when
    // it is first needed.
    jv3.nblocks = second >= sizeof(SectorId) ? 2 : 1;
    jv3_assign_offsets(&d);
    for (int& hint : jv3.free_id) {
        // The value for "none" has to compare greater than a real index: jv3_free_sector keeps the
        // smaller of the two, and the search in jv3_alloc_sector ends before it starts.
        hint = JV3_NOFREE;
    }
    jv3.last_used_id = -1;
    for (int i = 0; i < JV3_SECSMAX; i++) {
        // Going upwards, the first free entry met of each size becomes its hint, and the last used
        // entry met ends up in last_used_id.
        if (jv3_free(jv3.id[i])) {
            int& hint = jv3.free_id[jv3_ibm_size_code(jv3.id[i])];
            if (hint == JV3_NOFREE) {
                hint = i;
            }
        } else {
            jv3.last_used_id = i;
        }
    }
    jv3_sort_ids(drive);
}

void load_dmk(DiskState& d, int drive)
{
    // Zero-filled, so that header bytes missing from a short file read as 0.
    Uchar header[DMK_HDRSIZE] = {};
    read_at(d.file, 0, header, sizeof header);
    DMKState& dmk = d.u.dmk;
    dmk.ntracks = header[DMK_NTRACKS];
    // The track length is stored low byte first: the bytes 0x00 0x19 give 0x1900.
    dmk.tracklen = header[DMK_TRACKLEN] | (header[DMK_TRACKLEN + 1] << 8);
    dmk.ignden = (header[DMK_OPTIONS] & DMK_IGNDEN_OPT) ? 1 : 0;
    dmk.sden = (header[DMK_OPTIONS] & DMK_SDEN_OPT) ? 1 : 0;
    dmk.nsides = (header[DMK_OPTIONS] & DMK_SSIDE_OPT) ? 1 : 2;
    // No real track matches -1, so the first dmk_get_track is sure to read from the file.
    dmk.curtrack = -1;
    dmk.curside = -1;
    dmk.curbyte = 0;
    dmk.nextidam = 0;
    if (trs_disk_debug_flags & DISKDEBUG_DMK) {
        debug("DMK drv=%d wp=%d #tk=%d tklen=0x%x nsides=%d sden=%d ignden=%d\n", drive, d.writeprot, dmk.ntracks,
              dmk.tracklen, dmk.nsides, dmk.sden, dmk.ignden);
    }
}

// An image that carries its own write-protect flag stays read-only on the
// host as well, so that no path can modify it.
void reopen_read_only(DiskState& d, const char* name)
{
    // The old handle is gone before the new one is tried. If the second open fails, the drive is
    // left without a file, and the caller must test d.file again.
    fclose(d.file);
    d.file = fopen(name, "rb");
    if (!d.file) {
        error("floppy image %s: %s", name, strerror(errno));
    }
}

// Drops the working directory from the front of a name, so that disk sets
// stay usable when the tree moves.
const char* relative_to_cwd(const char* name)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        return name;
    }
    const size_t length = strlen(cwd);
    // The slash test keeps a mere common beginning from matching: with /home/a as the directory,
    // /home/a/x becomes x, while /home/ab/x stays whole. The result points into the caller's
    // string and lives as long as that does.
    if (length > 0 && strncmp(name, cwd, length) == 0 && name[length] == '/') {
        return name + length + 1;
    }
    return name;
}

// Reads the next line of a disk set into `name` without its line feed.
// Returns false at the end of the file. A line that cannot be a file name
// (too long, or holding a NUL byte) is reported and comes back empty, so
// that its drive is left as it is.
bool read_diskset_line(FILE* file, char* name, size_t size, int number, const char* set_name)
{
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&line, &capacity, file);
    // getline may have allocated its buffer even when it reports the end of the file, so it is
    // freed on this path as well.
    if (length < 0) {
        free(line);
        return false;
    }
    if (length > 0 && line[length - 1] == '\n') {
        line[--length] = '\0';
    }
    name[0] = '\0';
    // Equality is too long as well, because the terminating NUL needs one byte of the buffer.
    if (static_cast<size_t>(length) >= size) {
        error("disk set %s: line %d is longer than a file name can be; its drive is left as it is", set_name, number);
    } else if (strlen(line) != static_cast<size_t>(length)) {
        // strlen stops at the first NUL, so a shorter result than getline's count shows a NUL
        // inside the line.
        error("disk set %s: line %d is not a file name; its drive is left as it is", set_name, number);
    } else {
        memcpy(name, line, static_cast<size_t>(length) + 1);
    }
    free(line);
    return true;
}

}  // namespace

// Sector numbers in the order in which they pass the head; READ ADDRESS on a JV1 image indexes it
// with the angular slot.
const Uchar jv1_interleave[10] = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9};
const std::array<Ushort, 256> crc16_table = make_crc16_table();

// Adds one byte to a running CRC. From 0xFFFF, byte 0xFE selects table entry 0xFF ^ 0xFE = 1, and
// 0xFF00 ^ 0x1021 gives 0xEF21. Data followed by its own CRC, high byte first, ends at 0, which is
// how DMK fields are checked.
Ushort calc_crc1(Ushort crc, Uchar byte)
{
    return static_cast<Ushort>((crc << 8) ^ crc16_table[((crc >> 8) ^ byte) & 0xFF]);
}

int jv3_sector_size(const SectorId& id)
{
    return 128 << jv3_ibm_size_code(id);
}

// Free entries are counted with their size, because a freed sector keeps its room in the file
// until it is reused or cut off. Needs the sizes of the whole table to be in place.
void jv3_assign_offsets(DiskState* d)
{
    JV3State& jv3 = d->u.jv3;
    int position = JV3_BLOCKBYTES;
    for (int i = 0; i < JV3_IDS; i++) {
        if (i == JV3_SECSPERBLK) {
            // The header of the second block lies between the data of the two blocks.
            position += JV3_BLOCKBYTES;
        }
        jv3.offset[i] = position;
        position += jv3_sector_size(jv3.id[i]);
    }
}

// The two formats use opposite values: 0x00 protects a JV3 image, 0xFF a DMK image. An unreadable
// flag counts as not protected. The type must be set and the file open.
int trs_disk_image_protected(DiskState* d)
{
    Uchar flag;
    if (d->emutype == DISK_JV3) {
        return read_at(d->file, JV3_WPBYTE, &flag, 1) == 1 && flag == 0x00;
    }
    if (d->emutype == DISK_DMK) {
        return read_at(d->file, DMK_WRITEPROT, &flag, 1) == 1 && flag == 0xFF;
    }
    return 0;
}

// Tests the most distinctive marks first and falls back to JV1, which has no mark of its own. It
// can raise writeprot but does not clear it, and it may close the file, so callers must look at
// the file pointer afterwards.
void trs_disk_emutype(DiskState* d)
{
    Uchar head[2] = {0, 0};
    const size_t got = read_at(d->file, 0, head, sizeof head);
    if (got == 0) {
        d->emutype = DISK_JV1;
        return;
    }
    const Uchar c = head[0];
    if (c == 0x00 || c == 0xFF) {
        Uchar format[4];
        // Too short to hold the DMK format bytes, so it cannot be DMK.
        if (read_at(d->file, DMK_FORMAT, format, sizeof format) < sizeof format) {
            d->emutype = DISK_JV1;
            return;
        }
        if (memcmp(format, "\0\0\0\0", 4) == 0) {
            Uchar length[2];
            read_at(d->file, DMK_TRACKLEN, length, sizeof length);
            const int tracklen = length[0] | (length[1] << 8);
            if (tracklen >= DMK_TRACKLEN_MIN && tracklen <= DMK_TRACKLEN_MAX) {
                d->emutype = DISK_DMK;
                // The host's read-only state, set before this call, is kept; the image's flag can
                // only add protection.
                d->writeprot = d->writeprot || c == 0xFF;
                return;
            }
        } else if (memcmp(format, kDmkRealDiskSpecifier, 4) == 0) {
            error("Real disk specifier file from DMK emulator not supported");
            d->emutype = DISK_NONE;
            fclose(d->file);
            d->file = nullptr;
            return;
        }
        // The opening bytes 00 FE settle for JV1 here, before the JV3 test, since ordinary sector
        // data may happen to hold 00 or FF at the place of the JV3 flag.
        if (c == 0x00 && got == 2 && head[1] == 0xFE) {
            d->emutype = DISK_JV1;
            return;
        }
    }
    Uchar protect;
    if (read_at(d->file, JV3_WPBYTE, &protect, 1) == 1 && (protect == 0x00 || protect == 0xFF)) {
        d->emutype = DISK_JV3;
        d->writeprot = d->writeprot || protect == 0x00;
        return;
    }
    d->emutype = DISK_JV1;
}

// The old image goes first, so a name that cannot be used leaves the drive empty rather than with
// its former disk. A type of JV1 needs no record beyond the file itself.
void trs_disk_insert(int drive, char* diskname)
{
    if (!valid_unit(drive) || !diskname) {
        return;
    }
    DiskState& d = disk[drive];
    close_image(d);
    make_empty(d);
    if (strlen(diskname) >= sizeof d.filename) {
        error("floppy image name too long (%zu characters): drive %d left empty", strlen(diskname), drive);
        return;
    }
    struct stat st;
    if (stat(diskname, &st) != 0) {
        if (diskname[0]) {
            error("floppy image %s: %s; drive %d left empty", diskname, strerror(errno), drive);
        }
        return;
    }
    // Checked before the open, because opening something like a named pipe could block the
    // emulator.
    if (!S_ISREG(st.st_mode)) {
        error("floppy image %s is not a plain file; drive %d left empty", diskname, drive);
        return;
    }
    MediaProtection why;
    d.file = trs_open_media(diskname, &d.writeprot, &why);
    if (!d.file) {
        error("floppy image %s: %s; drive %d left empty", diskname, strerror(errno), drive);
        d.writeprot = 0;
        return;
    }
    // Remembers whether the host alone made the file read-only. Only a protection that the image's
    // own flag adds afterwards calls for opening it a second time.
    const int opened_read_only = d.writeprot;
    trs_disk_emutype(&d);
    snprintf(d.filename, sizeof d.filename, "%s", diskname);
    if (!d.file) {
        return;
    }
    if (d.writeprot && !opened_read_only) {
        reopen_read_only(d, diskname);
        if (!d.file) {
            return;
        }
    }
    // Needs the stored name and the final file handle, so it comes after the copy of the name and
    // the possible reopening.
    trs_disk_opened(&d, drive, why);
    if (d.emutype == DISK_JV3) {
        load_jv3(d, drive);
    } else if (d.emutype == DISK_DMK) {
        load_dmk(d, drive);
    }
}

// Shared by inserting and by loading a snapshot. If the host gave no reason for the protection,
// the image's own flag is the only one left to name.
void trs_disk_opened(DiskState* d, int drive, MediaProtection why)
{
    if (d->writeprot) {
        const MediaProtection reason = why != MEDIA_WRITABLE ? why : MEDIA_IMAGE_FLAG;
        error("floppy image %s in drive %d is write protected: %s", d->filename, drive,
              trs_media_protection_text(reason));
    }
    trs_media_watch(&d->watch, d->filename, d->file);
}

void trs_disk_check_image(int drive)
{
    DiskState& d = disk[drive];
    const MediaChange change = trs_media_changed(&d.watch, d.file);
    if (change == MEDIA_SAME) {
        return;
    }
    error("floppy image %s %s while in drive %d; the drive is now empty", d.filename, trs_media_change_text(change),
          drive);
    // The watch ends before close_image, which asks about changes itself and has its own message
    // for them.
    trs_media_unwatch(&d.watch);
    close_image(d);
    make_empty(d);
}

void trs_disk_remove(int drive)
{
    if (!valid_unit(drive)) {
        return;
    }
    DiskState& d = disk[drive];
    close_image(d);
    make_empty(d);
}

void trs_disk_close_all(void)
{
    // Closes the files but keeps names and types, unlike trs_disk_remove. Loading a snapshot then
    // overwrites those fields.
    for (DiskState& d : disk) {
        close_image(d);
    }
}

// The getters answer for any unit number (a guest's trap can pass one):
// outside 0-7 there is no disk.
char* trs_disk_getfilename(int unit)
{
    // Gives callers an empty string instead of a null pointer for a unit that does not exist.
    static char no_name[1] = "";
    return valid_unit(unit) ? disk[unit].filename : no_name;
}

int trs_disk_getdisktype(int unit)
{
    return valid_unit(unit) ? disk[unit].emutype : DISK_NONE;
}

int trs_disk_getwriteprotect(int unit)
{
    return valid_unit(unit) ? disk[unit].writeprot : 0;
}

int trs_disk_getsize(int unit)
{
    return valid_unit(unit) ? disk[unit].inches : 0;
}

void trs_disk_setsize(int unit, int value)
{
    if (valid_unit(unit)) {
        disk[unit].inches = value == 8 ? 8 : 5;
    }
}

void trs_disk_setstep(int unit, int value)
{
    if (valid_unit(unit)) {
        disk[unit].real_step = value == 2 ? 2 : 1;
    }
}

// Turns the index that search returns into a file position. JV1 sectors lie end to end: track 17,
// sector 4 is index 174, at byte 44544. DMK positions are not indices, so that case is an internal
// error.
off_t offset(DiskState* d, int id_index)
{
    switch (d->emutype) {
    case DISK_JV1:
        return static_cast<off_t>(id_index) * 256;
    case DISK_JV3:
        return d->u.jv3.offset[id_index];
    default:
        trs_disk_unimpl(state.currcommand, "DMK offset (internal error)");
        return 0;
    }
}

// File position of an entry itself, not of its data. For an entry in the second half it may write
// to the file first, so callers must seek again before they go on with data.
off_t idoffset(DiskState* d, int id_index)
{
    if (d->emutype != DISK_JV3) {
        trs_disk_unimpl(state.currcommand, "JV1 or DMK idoffset (internal error)");
        return -1;
    }
    if (id_index < JV3_SECSPERBLK) {
        return static_cast<off_t>(id_index) * sizeof(SectorId);
    }
    JV3State& jv3 = d->u.jv3;
    const off_t block = jv3.offset[JV3_SECSPERBLK - 1] + jv3_sector_size(jv3.id[JV3_SECSPERBLK - 1]);
    // The file has no second header yet. The whole block is written, so that a single entry stored
    // later lands inside a complete header.
    if (jv3.nblocks == 1) {
        write_or_fault(d->file, static_cast<long>(block), jv3.id + JV3_SECSPERBLK, JV3_BLOCKBYTES);
        jv3.nblocks = 2;
    }
    return block + static_cast<off_t>(id_index - JV3_SECSPERBLK) * sizeof(SectorId);
}

// The entries in order of track, then side, then index: a counting sort
// over the 512 track sides keeps each side's entries in file order. Free
// entries (track 0xFF) come last.
void jv3_sort_ids(int drive)
{
    JV3State& jv3 = disk[drive].u.jv3;
    constexpr int kKeys = 256 * 2;
    auto key = [&](int index) {
        const SectorId& id = jv3.id[index];
        // Track 17, side 1 becomes key 35; the free track value 0xFF gives the two highest keys.
        return id.track * 2 + ((id.flags & JV3_SIDE) ? 1 : 0);
    };
    int first[kKeys + 1] = {};
    for (int i = 0; i < JV3_SECSMAX; i++) {
        // Counting one place further up makes first[k] the start of key k once the sums are
        // formed.
        first[key(i) + 1]++;
    }
    for (int k = 0; k < kKeys; k++) {
        first[k + 1] += first[k];
    }
    // Must be done before the entries are placed, because placing them moves the values in first
    // along.
    for (auto& sides : jv3.track_start) {
        sides[0] = sides[1] = -1;
    }
    for (int k = 0; k < JV3_TRACKS * 2; k++) {
        if (first[k + 1] > first[k]) {
            jv3.track_start[k / 2][k % 2] = static_cast<short>(first[k]);
        }
    }
    for (int i = 0; i < JV3_SECSMAX; i++) {
        jv3.sorted_id[first[key(i)]++] = static_cast<short>(i);
    }
    jv3.sorted_id[JV3_SECSMAX] = JV3_SECSMAX;
    jv3.sorted_valid = 1;
}

// Prefers a free entry of exactly this size, then takes the one after the last used; returns -1
// when the table is full. The entry is not marked as used here: the caller has to fill it in,
// which is why the sorted view is given up already.
int jv3_alloc_sector(DiskState* d, int size_code)
{
    JV3State& jv3 = d->u.jv3;
    jv3.sorted_valid = 0;
    const int size = 128 << size_code;
    for (int i = jv3.free_id[size_code]; i <= jv3.last_used_id; i++) {
        if (jv3_free(jv3.id[i]) && jv3_sector_size(jv3.id[i]) == size) {
            // No lower free entry of this size remains, so the next search can start behind this
            // one.
            jv3.free_id[size_code] = i + 1;
            return i;
        }
    }
    jv3.free_id[size_code] = JV3_NOFREE;
    if (jv3.last_used_id >= JV3_SECSMAX - 1) {
        return -1;
    }
    const int n = ++jv3.last_used_id;
    // The entry taken may have had another size before, so the start of its successor is worked
    // out anew. Each later append sets the next one in turn.
    jv3.offset[n + 1] = jv3.offset[n] + size;
    if (n == JV3_SECSPERBLK - 1) {
        jv3.offset[n + 1] += JV3_BLOCKBYTES;
    }
    return n;
}

void jv3_free_sector(DiskState* d, int id_index)
{
    JV3State& jv3 = d->u.jv3;
    SectorId& id = jv3.id[id_index];
    // Has to be read before the track byte changes, since a free entry's size field is decoded
    // differently.
    const int size_code = jv3_ibm_size_code(id);
    if (id_index < jv3.free_id[size_code]) {
        jv3.free_id[size_code] = id_index;
    }
    jv3.sorted_valid = 0;
    id.track = JV3_FREE;
    id.sector = JV3_FREE;
    // Stores the size in the free encoding: used field 0 becomes 0xFF, whose field 3 decodes as 3
    // ^ 2 = 1, again 256 bytes.
    id.flags = static_cast<Uchar>(0xFC | ((id.flags & JV3_SIZE) ^ 3));
    const off_t at = idoffset(d, id_index);
    write_or_fault(d->file, static_cast<long>(at), &id, sizeof id);
    // A sector in the middle only becomes a hole that a later allocation of the same size can
    // fill.
    if (id_index != jv3.last_used_id) {
        return;
    }
    int last = id_index - 1;
    // Also passes over neighbours freed earlier, so that the file ends right after the last sector
    // still in use.
    while (last >= 0 && jv3_free(jv3.id[last])) {
        last--;
    }
    jv3.last_used_id = last;
    const off_t end = last >= 0 ? jv3.offset[last] + jv3_sector_size(jv3.id[last]) : JV3_BLOCKBYTES;
    // Bytes still held by stdio must reach the file before it is cut through its descriptor, or a
    // later flush could write them behind the new end.
    if (fflush(d->file) != 0 || ftruncate(fileno(d->file), end) != 0) {
        trs_disk_set_writefault();
    }
    trs_media_rewatch(&d->watch, d->file);
    const off_t second_block = jv3.offset[JV3_SECSPERBLK - 1] + jv3_sector_size(jv3.id[JV3_SECSPERBLK - 1]);
    // The cut took the second header away, so idoffset has to write it again before an entry there
    // is stored.
    if (end <= second_block) {
        jv3.nblocks = 1;
    }
}

// Does nothing while the head stays on the same track and side. A track or side beyond the image
// becomes all zeros, which reads as a track without IDs.
void dmk_get_track(DiskState* d)
{
    DMKState& dmk = d->u.dmk;
    const int side = static_cast<int>(state.curside);
    if (dmk.curtrack == d->phytrack && dmk.curside == side) {
        return;
    }
    dmk.curtrack = d->phytrack;
    dmk.curside = side;
    memset(dmk.buf, 0, sizeof dmk.buf);
    if (dmk.curtrack >= dmk.ntracks || side >= dmk.nsides) {
        return;
    }
    // Sides of a track lie next to each other: on a two-sided image track 2, side 1 is the sixth
    // block, index 2 * 2 + 1 = 5.
    const long position = DMK_HDRSIZE + (static_cast<long>(dmk.curtrack) * dmk.nsides + side) * dmk.tracklen;
    const size_t got = read_at(d->file, position, dmk.buf, static_cast<size_t>(dmk.tracklen));
    if (got < static_cast<size_t>(dmk.tracklen) && (trs_disk_debug_flags & DISKDEBUG_DMK)) {
        debug("DMK track %d side %d: %zu of %d bytes in the image\n", dmk.curtrack, side, got, dmk.tracklen);
    }
}

// Positions outside the buffer read as 0, so that scans may run past the end of the track without
// a test of their own.
int dmk_byte(const DiskState* d, int position)
{
    return position >= 0 && position < DMK_TRACKLEN_MAX ? d->u.dmk.buf[position] : 0;
}

int dmk_idam(const DiskState* d, int index)
{
    return d->u.dmk.buf[2 * index] | (d->u.dmk.buf[2 * index + 1] << 8);
}

// Returns null when the file is acceptable, else a text that the caller must not free. It opens
// the file on its own and leaves the drives alone. It is stricter than trs_disk_emutype, which
// takes whatever it does not recognise for JV1.
const char* trs_disk_image_problem(const char* name)
{
    struct stat st;
    if (stat(name, &st) != 0) {
        return strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return "is a directory";
    }
    if (!S_ISREG(st.st_mode)) {
        return "is not a plain file";
    }
    FILE* file = fopen(name, "rb");
    if (!file) {
        return strerror(errno);
    }
    Uchar head[DMK_HDRSIZE] = {};
    const size_t got = read_at(file, 0, head, sizeof head);
    Uchar jv3_flag = 0;
    const bool jv3 = read_at(file, JV3_WPBYTE, &jv3_flag, 1) == 1 && (jv3_flag == 0x00 || jv3_flag == 0xFF);
    fclose(file);
    if (got == 0) {
        return nullptr;
    }
    if (trs_hard_magic(head, got)) {
        return "is a hard-disk image";
    }
    const int tracklen = head[DMK_TRACKLEN] | (head[DMK_TRACKLEN + 1] << 8);
    const bool dmk = got == sizeof head && (head[0] == 0x00 || head[0] == 0xFF) &&
                     memcmp(head + DMK_FORMAT, "\0\0\0\0", 4) == 0 && tracklen >= DMK_TRACKLEN_MIN &&
                     tracklen <= DMK_TRACKLEN_MAX;
    // JV1 has no mark to test, so a length in whole 256-byte sectors has to do.
    if (dmk || jv3 || st.st_size % 256 == 0) {
        return nullptr;
    }
    return "is not a floppy image";
}

// The set is written whole or not at all: a failed write leaves the file
// that was there as it was.
int trs_diskset_save(char* filename)
{
    std::string lines;
    for (int i = 0; i < kDisksetLines; i++) {
        // An empty drive gives an empty line, so that the lines after it still stand for the right
        // drives.
        const char* name = i < NDRIVES ? trs_disk_getfilename(i) : trs_hard_getfilename(i - NDRIVES);
        lines += relative_to_cwd(name);
        lines += '\n';
    }
    if (trs_replace_file(filename, lines.data(), lines.size()) != 0) {
        error("disk set %s could not be written: %s", filename, strerror(errno));
        return -1;
    }
    return 0;
}

int trs_diskset_load(char* filename)
{
    FILE* file = fopen(filename, "r");
    if (!file) {
        error("disk set %s: %s", filename, strerror(errno));
        return -1;
    }
    // As large as a drive's name field, so a line that fits here also fits there.
    char line[sizeof disk[0].filename];
    for (int i = 0; i < kDisksetLines && read_diskset_line(file, line, sizeof line, i + 1, filename); i++) {
        // An empty line leaves its drive as it is, as does a set that ends early. Loading a set
        // therefore does not empty drives by itself.
        if (!line[0]) {
            continue;
        }
        if (i < NDRIVES) {
            trs_disk_remove(i);
            trs_disk_insert(i, line);
        } else {
            trs_hard_remove(i - NDRIVES);
            trs_hard_attach(i - NDRIVES, line);
        }
    }
    fclose(file);
    return 0;
}
