// The floppy's share of a snapshot: the settings, both controller records
// and the eight drives, each drive's image reopened by name on loading.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "base/media_file.h"
#include "base/snapshot.h"
#include "storage/trs_disk.h"

namespace {

// Writes the floppy state to a snapshot stream and reads it back, value by value and without
// labels, so each loader must ask for the same widths in the same order as its saver. The settings
// come first, then both controller records, then the drives, each with a record chosen by image
// type. Loading closes the open images before anything is overwritten, limits values that serve as
// indices or lengths, and reopens images by name. The transfer in progress is taken up last, since
// it needs both the controller record and the open file.
void save_int(FILE* file, int value)
{
    trs_save_int(file, &value, 1);
}

// Starts from 0, so that the result is defined even if nothing gets stored.
int load_int(FILE* file)
{
    int value = 0;
    trs_load_int(file, &value, 1);
    return value;
}

void save_jv3(FILE* file, const JV3State& jv3)
{
    trs_save_int(file, jv3.free_id, 4);
    save_int(file, jv3.last_used_id);
    save_int(file, jv3.nblocks);
    save_int(file, jv3.sorted_valid);
    // Passes the whole table as bytes, which relies on an entry being exactly three bytes without
    // padding.
    trs_save_uchar(file, &jv3.id[0].track, JV3_IDS * static_cast<int>(sizeof(SectorId)));
    trs_save_int(file, jv3.offset, JV3_IDS);
    trs_save_short(file, jv3.sorted_id, JV3_IDS);
    trs_save_short(file, &jv3.track_start[0][0], JV3_TRACKS * 2);
}

int clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// The entries decide everything else: the offsets follow from their sizes
// and the sorted view is rebuilt when next needed, so that no stored index
// can point outside the tables.
void load_jv3(FILE* file, DiskState& d, int drive)
{
    JV3State& jv3 = d.u.jv3;
    // Every field is read even where it is recomputed below, because the stream has to move past
    // it to reach the next one.
    trs_load_int(file, jv3.free_id, 4);
    jv3.last_used_id = load_int(file);
    jv3.nblocks = load_int(file);
    jv3.sorted_valid = load_int(file);
    trs_load_uchar(file, &jv3.id[0].track, JV3_IDS * static_cast<int>(sizeof(SectorId)));
    trs_load_int(file, jv3.offset, JV3_IDS);
    trs_load_short(file, jv3.sorted_id, JV3_IDS);
    trs_load_short(file, &jv3.track_start[0][0], JV3_TRACKS * 2);
    for (int& hint : jv3.free_id) {
        // The upper limit is the marker for "no free entry", so that it survives the clamp.
        hint = clamp(hint, 0, JV3_NOFREE);
    }
    // The lower limit -1 stands for a table without used sectors.
    jv3.last_used_id = clamp(jv3.last_used_id, -1, JV3_SECSMAX - 1);
    jv3.nblocks = clamp(jv3.nblocks, 1, 2);
    jv3_assign_offsets(&d);
    // Sorts the record of disk[drive], so d has to be that same drive.
    jv3_sort_ids(drive);
}

void save_real(FILE* file, const RealState& real)
{
    // The list, its count and the list in load_real belong together; a field added to one must be
    // added to all three.
    const int fields[] = {real.rps, real.size_code, real.empty, real.empty_timeout, real.fmt_nbytes, real.fmt_fill};
    trs_save_int(file, fields, 6);
    trs_save_uchar(file, real.buf, sizeof real.buf);
}

void load_real(FILE* file, RealState& real)
{
    int* fields[] = {&real.rps, &real.size_code, &real.empty, &real.empty_timeout, &real.fmt_nbytes, &real.fmt_fill};
    for (int* field : fields) {
        *field = load_int(file);
    }
    trs_load_uchar(file, real.buf, sizeof real.buf);
}

void save_dmk(FILE* file, const DMKState& dmk)
{
    const int fields[] = {dmk.ntracks, dmk.tracklen, dmk.nsides, dmk.sden,    dmk.ignden,
                          dmk.curtrack, dmk.curside, dmk.curbyte, dmk.nextidam};
    trs_save_int(file, fields, 9);
    trs_save_uchar(file, dmk.buf, sizeof dmk.buf);
}

// The DMK fields are checked only for a DMK drive; the other types keep the
// record as stored.
void load_dmk(FILE* file, DMKState& dmk, bool is_dmk)
{
    int* fields[] = {&dmk.ntracks, &dmk.tracklen, &dmk.nsides,  &dmk.sden,    &dmk.ignden,
                     &dmk.curtrack, &dmk.curside, &dmk.curbyte, &dmk.nextidam};
    for (int* field : fields) {
        *field = load_int(file);
    }
    trs_load_uchar(file, dmk.buf, sizeof dmk.buf);
    if (!is_dmk) {
        return;
    }
    dmk.ntracks = clamp(dmk.ntracks, 0, 255);
    // dmk_get_track reads this many bytes into the track buffer, so a larger stored value must not
    // get through.
    dmk.tracklen = clamp(dmk.tracklen, DMK_TRACKLEN_MIN, DMK_TRACKLEN_MAX);
    dmk.nsides = clamp(dmk.nsides, 1, 2);
    dmk.sden = dmk.sden ? 1 : 0;
    dmk.ignden = dmk.ignden ? 1 : 0;
    // The upper limit is the place just behind the pointer table, where dmk_drop_smashed_ids has
    // nothing left to remove.
    dmk.nextidam = clamp(dmk.nextidam, 0, DMK_TKHDRSIZE);
    dmk.curbyte = clamp(dmk.curbyte, 0, DMK_TRACKLEN_MAX);
}

// Does not close anything: the places that call it do so with no file open.
void forget_image(DiskState& d)
{
    d.emutype = DISK_NONE;
    d.writeprot = 0;
    d.filename[0] = '\0';
}

// Reopens a drive's image by name: for update, else read-only; an image
// whose own flag protects it stays protected and read-only.
void reopen(DiskState& d, int drive)
{
    struct stat st;
    // A name that cannot be examined is passed on, and the open below reports the reason.
    if (stat(d.filename, &st) == 0 && !S_ISREG(st.st_mode)) {
        error("floppy drive %d: %s is not a plain file; the drive is empty", drive, d.filename);
        forget_image(d);
        return;
    }
    MediaProtection why;
    d.file = trs_open_media(d.filename, &d.writeprot, &why);
    if (!d.file) {
        error("floppy drive %d: cannot reopen %s: %s; the drive is empty", drive, d.filename, strerror(errno));
        forget_image(d);
        return;
    }
    // Goes by the image type from the snapshot, which must therefore be loaded before. The file's
    // content is not examined again for its type.
    if (!d.writeprot && trs_disk_image_protected(&d)) {
        d.writeprot = 1;
        fclose(d.file);
        d.file = fopen(d.filename, "rb");
        if (!d.file) {
            forget_image(d);
            return;
        }
    }
    trs_disk_opened(&d, drive, why);
}

void save_drive(FILE* file, const DiskState& d)
{
    save_int(file, d.writeprot);
    save_int(file, d.phytrack);
    save_int(file, d.emutype);
    save_int(file, d.real_step);
    // Says whether the drive really had a file, since a name can remain without one.
    save_int(file, d.file ? 1 : 0);
    trs_save_filename(file, d.filename);
    if (d.emutype == DISK_JV3) {
        save_jv3(file, d.u.jv3);
    } else if (d.emutype == DISK_REAL) {
        save_real(file, d.u.real);
    } else {
        // JV1 and empty drives store the DMK record too, though they do not use it. The loader
        // picks its branch by the same tests and so stays in step.
        save_dmk(file, d.u.dmk);
    }
}

bool known_type(int emutype)
{
    return emutype == DISK_NONE || emutype == DISK_JV1 || emutype == DISK_JV3 || emutype == DISK_DMK ||
           emutype == DISK_REAL;
}

void load_drive(FILE* file, DiskState& d, int drive)
{
    d.writeprot = load_int(file) ? 1 : 0;
    d.phytrack = load_int(file);
    d.emutype = load_int(file);
    d.real_step = load_int(file) == 2 ? 2 : 1;
    const int open = load_int(file);
    trs_load_filename(file, d.filename);
    if (d.emutype == DISK_JV3) {
        load_jv3(file, d, drive);
    } else if (d.emutype == DISK_REAL) {
        load_real(file, d.u.real);
    } else {
        load_dmk(file, d.u.dmk, d.emutype == DISK_DMK);
    }
    // The track serves as an index into the JV3 track table, where a negative value would reach in
    // front of it.
    if (d.phytrack < 0) {
        d.phytrack = 0;
    }
    // Corrected only now, because the record above had to be read according to the type as it was
    // stored.
    if (!known_type(d.emutype)) {
        d.emutype = DISK_NONE;
    }
    if (open && d.filename[0]) {
        reopen(d, drive);
    }
}

}  // namespace

void trs_fdc_save(FILE* file, FDCState* fdc)
{
    const Uchar registers[] = {fdc->status, fdc->track, fdc->sector, fdc->data, fdc->currcommand};
    trs_save_uchar(file, registers, 5);
    const int counters[] = {fdc->lastdirection,    fdc->bytecount,  fdc->format,
                            fdc->format_bytecount, fdc->format_sec, fdc->format_gapcnt};
    trs_save_int(file, counters, 6);
    trs_save_int(file, fdc->format_gap, 5);
    trs_save_uint16(file, &fdc->crc, 1);
    const uint32_t selection[] = {fdc->curdrive, fdc->curside, fdc->density};
    trs_save_uint32(file, selection, 3);
    trs_save_uchar(file, &fdc->controller, 1);
    save_int(file, fdc->last_readadr);
    // Copied into a fixed 64-bit value, so that the width in the stream does not depend on the
    // type of the field.
    const uint64_t timeout = fdc->motor_timeout;
    trs_save_uint64(file, &timeout, 1);
}

void trs_fdc_load(FILE* file, FDCState* fdc)
{
    Uchar registers[5] = {};
    trs_load_uchar(file, registers, 5);
    fdc->status = registers[0];
    fdc->track = registers[1];
    fdc->sector = registers[2];
    fdc->data = registers[3];
    fdc->currcommand = registers[4];
    int* counters[] = {&fdc->lastdirection,    &fdc->bytecount,  &fdc->format,
                       &fdc->format_bytecount, &fdc->format_sec, &fdc->format_gapcnt};
    for (int* counter : counters) {
        *counter = load_int(file);
    }
    trs_load_int(file, fdc->format_gap, 5);
    trs_load_uint16(file, &fdc->crc, 1);
    uint32_t selection[3] = {};
    trs_load_uint32(file, selection, 3);
    // Keeps the number inside the drive table: with eight drives, 9 becomes 1.
    fdc->curdrive = selection[0] % NDRIVES;
    fdc->curside = selection[1] & 1;
    fdc->density = selection[2] & 1;
    trs_load_uchar(file, &fdc->controller, 1);
    // READ ADDRESS uses this as a place in the sorted JV3 view; -1 means none yet.
    fdc->last_readadr = clamp(load_int(file), -1, JV3_SECSMAX);
    uint64_t timeout = 0;
    trs_load_uint64(file, &timeout, 1);
    fdc->motor_timeout = timeout;
    fdc->lastdirection = clamp(fdc->lastdirection, -1, 1);
    if (fdc->bytecount < 0) {
        fdc->bytecount = 0;
    }
}

void trs_disk_save(FILE* file)
{
    save_int(file, trs_disk_nocontroller);
    save_int(file, trs_disk_doubler);
    trs_save_float(file, &trs_disk_holewidth, 1);
    save_int(file, trs_disk_truedam);
    save_int(file, trs_disk_debug_flags);
    trs_fdc_save(file, &state);
    trs_fdc_save(file, &other_state);
    for (const DiskState& d : disk) {
        save_drive(file, d);
    }
}

void trs_disk_load(FILE* file)
{
    // Comes first, because closing looks at the selected drive and names the image in its
    // messages, and both are about to be overwritten.
    trs_disk_close_all();
    trs_disk_nocontroller = load_int(file);
    trs_disk_doubler = load_int(file) & 3;
    trs_load_float(file, &trs_disk_holewidth, 1);
    trs_disk_truedam = load_int(file) ? 1 : 0;
    trs_disk_debug_flags = load_int(file);
    trs_fdc_load(file, &state);
    trs_fdc_load(file, &other_state);
    for (int drive = 0; drive < NDRIVES; drive++) {
        load_drive(file, disk[drive], drive);
    }
    trs_disk_resume_transfer();
}
