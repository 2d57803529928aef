// WRITE TRACK, the command through which a guest's FORMAT program lays down
// a whole track: after the command the CPU feeds the track's raw byte stream
// through the data register, the controller's special values standing for
// address marks (F5, F6 and FC in double density, F8 to FB, FE) and for the
// two CRC bytes of a field (F7).
//
// A DMK image records the stream as it is, building the track's table of ID
// pointers on the way; the track reaches the file when its byte budget is
// used up, or, when the guest gives up early, the part written so far is
// committed before the next command. JV1 and JV3 images hold no raw tracks:
// a state machine parses the stream into ID and data fields, checks them
// against what the format can hold, and on JV3 allocates one sector entry
// per ID.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/z80_state.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"

namespace {

// States of the format machine (FDCState::format). 1, 3, 8, 10 and 14 are
// never entered.
enum : int {
    FMT_GAP0 = 0,     // start of track, before the index mark
    FMT_GAP1 = 2,     // after the index mark
    FMT_TRACK = 4,    // ID field: the track number comes next
    FMT_SIDE = 5,
    FMT_SECTOR = 6,
    FMT_SIZE = 7,
    FMT_GAP2 = 9,     // between an ID field and its data mark
    FMT_DATA = 11,    // inside a data field (JV1, JV3); after a plain byte (DMK)
    FMT_DCRC = 12,    // the data field's CRC is due
    FMT_GAP3 = 13,    // after a data field
    FMT_DONE = 15,    // no format in progress
    FMT_PREAMBLE = 16,        // DMK, double density: the last byte was an F5 sync
    FMT_INDEX_PREAMBLE = 17,  // DMK, double density: the last byte was an F6
};

constexpr int kTrackBytes5 = 6250;
constexpr int kTrackBytes8 = 10416;
constexpr float kLostDataUs = 500000.0f;
constexpr int kJv1DirectoryTrack = 17;
constexpr int kJv1SectorBytes = 256;
constexpr int kJv1Sectors = 10;
// The highest track an image can hold: a JV3 entry's track 0xFF marks a
// free entry, and a DMK header counts tracks in one byte.
constexpr int kHighestTrack = 254;

// CRC presets: before a single-density mark, and the value after two A1
// sync bytes, so that an F5 (written as the third A1) leaves the preset of
// a double-density mark.
constexpr Ushort kPresetSingle = 0xFFFF;
constexpr Ushort kAfterTwoSyncs = 0x968B;

// The JV3 DAM field recorded for a data mark F8 to FB (index 0xFB - mark),
// in single density with truedam off and on, and in double density.
constexpr Uchar kJv3DamField[3][4] = {
    {JV3_DAMSDFB, JV3_DAMSDFA, JV3_DAMSDF9, JV3_DAMSDFA},
    {JV3_DAMSDFB, JV3_DAMSDFA, JV3_DAMSDF9, JV3_DAMSDF8},
    {JV3_DAMDDFB, JV3_DAMDDFB, JV3_DAMDDF8, JV3_DAMDDF8},
};

DiskState& current()
{
    return disk[state.curdrive];
}

bool traced(int flag)
{
    return (trs_disk_debug_flags & flag) != 0;
}

void crc_add(int byte)
{
    state.crc = calc_crc1(state.crc, static_cast<Uchar>(byte));
}

// Byte times are counted in halves of a single-density byte.
int byte_time()
{
    return state.density ? 1 : 2;
}

int track_bytes(const DiskState& d)
{
    return d.inches == 5 ? kTrackBytes5 : kTrackBytes8;
}

void end_gap(int gap)
{
    state.format_gap[gap] = state.format_gapcnt;
    state.format_gapcnt = 0;
}

// ---- DMK ----

// Where the image stores single-density bytes twice, each byte of the
// stream takes two places.
int byte_step(const DiskState& d)
{
    return (!d.u.dmk.sden && !d.u.dmk.ignden && state.density == 0) ? 2 : 1;
}

// True when the buffer holds a track of the image that can be written back
// to its own place in the file and nowhere else.
bool dmk_holds_track(const DMKState& dmk)
{
    return dmk.curtrack >= 0 && dmk.curtrack <= kHighestTrack && (dmk.nsides == 1 || dmk.nsides == 2) &&
           dmk.curside >= 0 && dmk.curside < dmk.nsides && dmk.tracklen >= DMK_TRACKLEN_MIN &&
           dmk.tracklen <= DMK_TRACKLEN_MAX;
}

long dmk_track_place(const DMKState& dmk)
{
    return DMK_HDRSIZE + (static_cast<long>(dmk.curtrack) * dmk.nsides + dmk.curside) * dmk.tracklen;
}

void dmk_store(DMKState& dmk, int byte, int step)
{
    for (int i = 0; i < step; i++) {
        if (dmk.curbyte >= 0 && dmk.curbyte < DMK_TRACKLEN_MAX) {
            dmk.buf[dmk.curbyte] = static_cast<Uchar>(byte);
        }
        dmk.curbyte++;
    }
}

void dmk_record_idam(DMKState& dmk)
{
    if (dmk.curbyte > dmk.tracklen) {
        error("DMK address mark past end of track");
        return;
    }
    if (dmk.nextidam < 0 || dmk.nextidam > DMK_TKHDRSIZE - 2) {
        error("DMK formatting too many address marks on track");
        return;
    }
    const int pointer = dmk.curbyte | (state.density ? DMK_DDEN_FLAG : 0);
    dmk.buf[dmk.nextidam] = static_cast<Uchar>(pointer & 0xFF);
    dmk.buf[dmk.nextidam + 1] = static_cast<Uchar>(pointer >> 8);
    dmk.nextidam += 2;
}

// One byte of the stream into the track buffer, as the controller would
// write it to the disk.
void dmk_format_byte(DiskState& d, Uchar v)
{
    DMKState& dmk = d.u.dmk;
    const int step = byte_step(d);
    int out = v;
    int next = FMT_DATA;
    if (v == 0xF7) {
        dmk_store(dmk, state.crc >> 8, step);
        state.bytecount -= byte_time();
        out = state.crc & 0xFF;
    } else if (state.density) {
        if (v == 0xF5) {
            state.crc = kAfterTwoSyncs;
            out = 0xA1;
            next = FMT_PREAMBLE;
        } else if (v == 0xF6) {
            out = 0xC2;
            next = FMT_INDEX_PREAMBLE;
        } else if (v == 0xFE && state.format == FMT_PREAMBLE) {
            dmk_record_idam(dmk);
        }
    } else if (v >= 0xF8 && v <= 0xFB) {
        state.crc = kPresetSingle;
    } else if (v == 0xFE) {
        dmk_record_idam(dmk);
        state.crc = kPresetSingle;
    }
    crc_add(out);
    dmk_store(dmk, out, step);
    state.format = next;
}

// An image made for one density or one side cannot take the other: the
// guest hears of it through write fault. A side the image does not have is
// not recorded at all, since its place in the file is another track's.
void dmk_start(DiskState& d)
{
    DMKState& dmk = d.u.dmk;
    bool recordable = true;
    if (state.density && dmk.sden) {
        error("DMK disk created as single density only");
        trs_disk_fault_write();
    }
    if (state.curside == 1 && dmk.nsides == 1) {
        error("DMK disk created as single sided only");
        trs_disk_fault_write();
        recordable = false;
    }
    dmk.curtrack = recordable ? d.phytrack : -1;
    dmk.curside = recordable ? static_cast<int>(state.curside) : -1;
    memset(dmk.buf, 0, sizeof dmk.buf);
    dmk.curbyte = DMK_TKHDRSIZE;
    dmk.nextidam = 0;
}

bool dmk_write_track(DiskState& d, int length)
{
    DMKState& dmk = d.u.dmk;
    const auto bytes = static_cast<size_t>(std::clamp(length, 0, dmk.tracklen));
    return fseek(d.file, dmk_track_place(dmk), SEEK_SET) == 0 && fwrite(dmk.buf, 1, bytes, d.file) == bytes;
}

bool dmk_count_track(DiskState& d)
{
    DMKState& dmk = d.u.dmk;
    if (dmk.curtrack < dmk.ntracks) {
        return true;
    }
    dmk.ntracks = dmk.curtrack + 1;
    return fseek(d.file, DMK_NTRACKS, SEEK_SET) == 0 && putc(dmk.ntracks, d.file) != EOF;
}

// A DMK file holds every track side its header counts, the ones never
// formatted as zeros (a table without IDs): other programs refuse a file
// shorter than its header. Called once what was written has been flushed.
bool dmk_fill_to_header(DiskState& d)
{
    const DMKState& dmk = d.u.dmk;
    const off_t full = DMK_HDRSIZE + static_cast<off_t>(dmk.ntracks) * dmk.nsides * dmk.tracklen;
    struct stat st;
    return fstat(fileno(d.file), &st) == 0 && (st.st_size >= full || ftruncate(fileno(d.file), full) == 0);
}

void trace_dmk_track(const char* what)
{
    if (traced(DISKDEBUG_DMK)) {
        debug("%s track format dens %d tk %d side %d\n", what, state.density, current().u.dmk.curtrack,
              current().u.dmk.curside);
    }
}

void dmk_complete(DiskState& d)
{
    DMKState& dmk = d.u.dmk;
    trace_dmk_track("complete");
    state.status &= static_cast<Uchar>(~TRSDISK_DRQ);
    state.format = FMT_DONE;
    if (d.file && dmk_holds_track(dmk)) {
        // The buffer then holds no more than the file.
        memset(dmk.buf + dmk.tracklen, 0, sizeof dmk.buf - static_cast<size_t>(dmk.tracklen));
        if (!dmk_write_track(d, dmk.tracklen) || !dmk_count_track(d) || fflush(d.file) != 0 ||
            !dmk_fill_to_header(d)) {
            trs_disk_set_writefault();
        }
    }
    trs_disk_end_transfer();
}

// The IDs of the old track that lie beyond the part just formatted are
// still on the disk: their pointers follow the new ones.
void dmk_keep_old_ids(DiskState& d)
{
    DMKState& dmk = d.u.dmk;
    Uchar old[DMK_TKHDRSIZE];
    if (dmk.curtrack >= dmk.ntracks || fseek(d.file, dmk_track_place(dmk), SEEK_SET) != 0 ||
        fread(old, 1, sizeof old, d.file) != sizeof old) {
        if (traced(DISKDEBUG_FDCREG)) {
            debug("  no existing sectors\n");
        }
        return;
    }
    for (int i = 0; i < DMK_IDAMS; i++) {
        const int pointer = old[2 * i] | (old[2 * i + 1] << 8);
        const int position = pointer & DMK_IDAMP_MASK;
        if (position == 0 || position == DMK_IDAMP_MASK) {
            break;
        }
        if (position < dmk.curbyte) {
            if (traced(DISKDEBUG_DMK)) {
                debug("  discarding physec %d\n", i);
            }
            continue;
        }
        if (dmk.nextidam < 0 || dmk.nextidam > DMK_TKHDRSIZE - 2) {
            error("DMK reformatting adds too many sectors to track");
            break;
        }
        if (traced(DISKDEBUG_DMK)) {
            debug("  preserving physec %d as %d\n", i, dmk.nextidam / 2);
        }
        dmk.buf[dmk.nextidam] = old[2 * i];
        dmk.buf[dmk.nextidam + 1] = old[2 * i + 1];
        dmk.nextidam += 2;
    }
}

// A format the guest gave up on: what it wrote replaces the start of the
// track, the rest of the old track stays as it was.
void dmk_commit_partial(DiskState& d)
{
    DMKState& dmk = d.u.dmk;
    trace_dmk_track("partial");
    dmk_keep_old_ids(d);
    if (!dmk_write_track(d, dmk.curbyte) || !dmk_count_track(d) || fflush(d.file) != 0 ||
        !dmk_fill_to_header(d)) {
        trs_disk_set_writefault();
    }
    dmk.curtrack = -1;
    dmk.curside = -1;
}

// ---- JV1, JV3 and real drives ----

// The JV3 entry being formatted; null when there is none (its allocation
// failed, or the value came from elsewhere).
SectorId* jv3_entry(DiskState& d)
{
    const int id = state.format_sec;
    if (d.emutype != DISK_JV3 || id < 0 || id >= JV3_SECSMAX) {
        return nullptr;
    }
    return &d.u.jv3.id[id];
}

void jv3_write_entry(DiskState& d)
{
    SectorId* entry = jv3_entry(d);
    if (!entry || !d.file) {
        return;
    }
    const off_t at = idoffset(&d, state.format_sec);
    if (at < 0 || fseek(d.file, static_cast<long>(at), SEEK_SET) != 0 || fwrite(entry, sizeof *entry, 1, d.file) != 1) {
        trs_disk_set_writefault();
    }
}

void jv3_mark_crc_error(DiskState& d)
{
    if (SectorId* entry = jv3_entry(d)) {
        entry->flags |= JV3_ERROR;
        jv3_write_entry(d);
    }
}

void jv3_free_track(DiskState& d)
{
    JV3State& jv3 = d.u.jv3;
    for (int i = 0; i <= jv3.last_used_id && i < JV3_SECSMAX; i++) {
        const SectorId& id = jv3.id[i];
        if (id.track == d.phytrack && ((id.flags & JV3_SIDE) ? 1u : 0u) == state.curside) {
            jv3_free_sector(&d, i);
        }
    }
}

// No room for another sector: the rest of the stream is ignored, and the
// command ends only through the lost-data timeout.
int stop_recording()
{
    state.bytecount = 0;
    trs_disk_fault_write();
    state.format_bytecount = 0;
    return FMT_DONE;
}

// The entry goes to the file at once, so that the table in the file
// always describes where the sectors' data lie, even if the guest gives up
// before the entry's marks are known.
int jv3_allocate(DiskState& d, int size_code)
{
    const int id = jv3_alloc_sector(&d, size_code);
    if (id == -1) {
        error("JV3 image %s has no room for more sectors", d.filename);
        return stop_recording();
    }
    SectorId& entry = d.u.jv3.id[id];
    entry.track = static_cast<Uchar>(d.phytrack);
    entry.sector = static_cast<Uchar>(state.format_sec);
    entry.flags = static_cast<Uchar>((state.density ? JV3_DENSITY : 0) | (state.curside ? JV3_SIDE : 0) |
                                     (size_code ^ 1));
    d.u.jv3.sorted_valid = 0;
    state.format_sec = id;
    jv3_write_entry(d);
    return FMT_GAP2;
}

// A real drive keeps the ID bytes of the track for the physical format.
bool real_collect(DiskState& d, Uchar v)
{
    RealState& real = d.u.real;
    if (real.fmt_nbytes < 0 || real.fmt_nbytes >= static_cast<int>(sizeof real.buf)) {
        return false;
    }
    real.buf[real.fmt_nbytes++] = v;
    return true;
}

int format_track_number(DiskState& d, Uchar v, unsigned char cmd)
{
    if (d.emutype == DISK_REAL) {
        return real_collect(d, v) ? FMT_SIDE : stop_recording();
    }
    if (v != d.phytrack) {
        trs_disk_unimpl(cmd, "false track number");
    }
    return FMT_SIDE;
}

// JV1 holds one side only, whichever side number the guest writes into
// its IDs.
int format_side(DiskState& d, Uchar v, unsigned char cmd)
{
    switch (d.emutype) {
    case DISK_REAL:
        return real_collect(d, v) ? FMT_SECTOR : stop_recording();
    case DISK_JV1:
        if (v != 0 || state.curside != 0) {
            trs_disk_unimpl(cmd, "JV1 double sided");
        } else if (state.density) {
            trs_disk_unimpl(cmd, "JV1 double density");
        }
        break;
    default:
        if (v != state.curside) {
            trs_disk_unimpl(cmd, "false head number");
        }
        break;
    }
    return FMT_SECTOR;
}

int format_sector_number(DiskState& d, Uchar v, unsigned char cmd)
{
    switch (d.emutype) {
    case DISK_REAL:
        return real_collect(d, v) ? FMT_SIZE : stop_recording();
    case DISK_JV1:
        if (v >= kJv1Sectors) {
            trs_disk_unimpl(cmd, "JV1 sector number >= 10");
        }
        break;
    default:
        state.format_sec = v;
        break;
    }
    return FMT_SIZE;
}

int format_size_code(DiskState& d, Uchar v, unsigned char cmd)
{
    if (v > 3) {
        trs_disk_unimpl(cmd, "invalid sector size");
        state.format_sec = -1;
        return FMT_GAP2;
    }
    switch (d.emutype) {
    case DISK_REAL:
        if (!real_collect(d, v)) {
            return stop_recording();
        }
        if (d.u.real.size_code != -1 && d.u.real.size_code != v) {
            error("varying sector size on same track on real floppy");
        }
        d.u.real.size_code = v;
        return FMT_GAP2;
    case DISK_JV1:
        if (v != 1) {
            trs_disk_unimpl(cmd, "sector size != 256");
        }
        return FMT_GAP2;
    default:
        return jv3_allocate(d, v);
    }
}

void format_data_mark(DiskState& d, Uchar v, unsigned char cmd)
{
    switch (d.emutype) {
    case DISK_JV1:
        if (v == 0xF9) {
            trs_disk_unimpl(cmd, "JV1 DAM cannot be F9");
        } else if ((v == 0xFA || v == 0xF8) && d.phytrack != kJv1DirectoryTrack) {
            trs_disk_unimpl(cmd, "JV1 directory track must be 17");
        }
        state.format_bytecount = kJv1SectorBytes;
        break;
    case DISK_REAL:
        if (v == 0xF9 && trs_disk_truedam) {
            error("format DAM F9 on real floppy");
        } else if (v == 0xFA && !state.density && trs_disk_truedam) {
            error("format DAM FA on real floppy");
        } else if (v == 0xF8) {
            error("format DAM F8 on real floppy");
        }
        state.format_bytecount = 128 << (d.u.real.size_code & 3);
        break;
    default:
        if (SectorId* entry = jv3_entry(d)) {
            const int column = state.density ? 2 : (trs_disk_truedam ? 1 : 0);
            entry->flags |= kJv3DamField[column][0xFB - v];
            if (fseek(d.file, static_cast<long>(offset(&d, state.format_sec)), SEEK_SET) != 0) {
                trs_disk_set_writefault();
            }
            state.format_bytecount = jv3_sector_size(*entry);
        }
        break;
    }
}

int format_gap2(DiskState& d, Uchar v, unsigned char cmd)
{
    if (v >= 0xF8 && v <= 0xFB) {
        format_data_mark(d, v, cmd);
        end_gap(2);
        return FMT_DATA;
    }
    if (v != 0xFE) {
        state.format_gapcnt++;
        return FMT_GAP2;
    }
    if (d.emutype == DISK_JV3) {
        error("warning: recording false sector ID as CRC error");
        jv3_mark_crc_error(d);
    } else if (d.emutype == DISK_JV1) {
        trs_disk_unimpl(cmd, "false sector ID (no data)");
    }
    end_gap(3);
    return FMT_TRACK;
}

int format_data(DiskState& d, Uchar v, unsigned char cmd)
{
    if (v == 0xFE) {
        if (d.emutype == DISK_JV3) {
            if (SectorId* entry = jv3_entry(d)) {
                entry->flags |= JV3_NONIBM | JV3_ERROR;
                if (traced(DISKDEBUG_VTOS3)) {
                    debug("non-IBM sector: drv 0x%02x, sid %d, trk 0x%02x, sec 0x%02x\n", state.curdrive,
                          state.curside, d.phytrack, entry->sector);
                }
                jv3_write_entry(d);
            }
            end_gap(1);
            return FMT_TRACK;
        }
        if (d.emutype == DISK_JV1) {
            trs_disk_unimpl(cmd, "JV1 non-IBM sector");
        }
    }
    if (d.emutype == DISK_JV3 && jv3_entry(d) && putc(v, d.file) == EOF) {
        trs_disk_set_writefault();
    } else if (d.emutype == DISK_REAL) {
        d.u.real.fmt_fill = v;
    }
    return --state.format_bytecount > 0 ? FMT_DATA : FMT_DCRC;
}

int format_data_crc(DiskState& d, Uchar v, unsigned char cmd)
{
    if (v == 0xF7) {
        state.bytecount -= byte_time();
        jv3_write_entry(d);
    } else if (d.emutype == DISK_JV1) {
        trs_disk_unimpl(cmd, "intentional CRC error");
    } else {
        jv3_mark_crc_error(d);
    }
    return FMT_GAP3;
}

// Waits in a gap for the next landmark; counts the gap's bytes.
int format_gap(Uchar v, int gap, int self)
{
    if (v == 0xFE) {
        end_gap(gap);
        return FMT_TRACK;
    }
    state.format_gapcnt++;
    return self;
}

// One byte of the stream through the format machine.
void jv_format_byte(DiskState& d, Uchar v)
{
    const unsigned char cmd = state.currcommand;
    int next;
    switch (state.format) {
    case FMT_GAP0:
        if (v == 0xFC) {
            end_gap(0);
            next = FMT_GAP1;
        } else {
            if (v == 0xFE) {
                state.format_gap[0] = 0;
            }
            next = format_gap(v, 1, FMT_GAP0);
        }
        break;
    case FMT_GAP1:
        next = format_gap(v, 1, FMT_GAP1);
        break;
    case FMT_TRACK:
        next = format_track_number(d, v, cmd);
        break;
    case FMT_SIDE:
        next = format_side(d, v, cmd);
        break;
    case FMT_SECTOR:
        next = format_sector_number(d, v, cmd);
        break;
    case FMT_SIZE:
        next = format_size_code(d, v, cmd);
        break;
    case FMT_GAP2:
        next = format_gap2(d, v, cmd);
        break;
    case FMT_DATA:
        next = format_data(d, v, cmd);
        break;
    case FMT_DCRC:
        next = format_data_crc(d, v, cmd);
        break;
    case FMT_GAP3:
        next = format_gap(v, 3, FMT_GAP3);
        break;
    case FMT_DONE:
        next = FMT_DONE;
        break;
    default:
        error("error in format state machine");
        next = state.format;
        break;
    }
    // The not-implemented path has ended the command, but the machine keeps
    // its place: the next byte then completes the track.
    state.format = next;
}

void jv_complete(DiskState& d)
{
    if (state.format == FMT_GAP2) {
        if (d.emutype == DISK_JV3) {
            error("warning: recording false sector ID as CRC error");
            jv3_mark_crc_error(d);
        } else if (d.emutype == DISK_JV1) {
            trs_disk_unimpl(state.currcommand, "false sector ID (no data)");
        }
    } else if (state.format == FMT_GAP3) {
        end_gap(4);
    } else {
        state.format_gap[4] = 0;
    }
    if (traced(DISKDEBUG_GAPS)) {
        debug("trk %d side %d gap0 %d gap1 %d gap2 %d gap3 %d gap4 %d\n", d.phytrack, state.curside,
              state.format_gap[0], state.format_gap[1], state.format_gap[2], state.format_gap[3],
              state.format_gap[4]);
    }
    if (d.emutype == DISK_REAL) {
        trs_disk_unimpl(state.currcommand, "write track on real floppy");
    }
    state.status &= static_cast<Uchar>(~TRSDISK_DRQ);
    state.format = FMT_DONE;
    if (d.file && fflush(d.file) != 0) {
        trs_disk_set_writefault();
    }
    trs_disk_end_transfer();
}

}  // namespace

void trs_disk_write_track(unsigned char cmd)
{
    DiskState& d = current();
    if (traced(DISKDEBUG_FDCCMD)) {
        debug("writetrk 0x%02x drv %d ptk %d tk %d %sden\n", cmd, state.curdrive, d.phytrack, state.track,
              state.density ? "d" : "s");
    }
    state.format = FMT_DONE;
    const bool real = d.emutype == DISK_REAL;
    if (!real && d.writeprot) {
        state.status = TRSDISK_WRITEPRT;
        return;
    }
    state.status = 0;
    if (!real && !d.file) {
        state.status = TRSDISK_BUSY;
        state.bytecount = 0;
        return;
    }
    if (!real && d.phytrack > kHighestTrack) {
        trs_disk_unimpl(cmd, "format of a track above 254");
        return;
    }
    switch (d.emutype) {
    case DISK_JV3:
        jv3_free_track(d);
        break;
    case DISK_REAL:
        d.u.real.size_code = -1;
        d.u.real.fmt_nbytes = 0;
        break;
    case DISK_DMK:
        dmk_start(d);
        break;
    default:
        break;
    }
    state.status |= TRSDISK_BUSY | TRSDISK_DRQ;
    trs_disk_drq_interrupt(1);
    trs_schedule_event(trs_disk_lostdata, state.currcommand, static_cast<int>(kLostDataUs * z80_state.clockMHz));
    state.bytecount = track_bytes(d);
    state.format = FMT_GAP0;
    state.format_gapcnt = 0;
}

void trs_disk_write_track_byte(unsigned char data)
{
    DiskState& d = current();
    if (state.bytecount > 0) {
        state.bytecount -= byte_time();
    }
    if (state.bytecount <= 0) {
        if (state.format == FMT_DONE) {
            return;
        }
        if (d.emutype == DISK_DMK) {
            dmk_complete(d);
        } else {
            jv_complete(d);
        }
        return;
    }
    if (state.format == FMT_DONE) {
        return;
    }
    if (d.emutype == DISK_DMK) {
        dmk_format_byte(d, data);
    } else {
        jv_format_byte(d, data);
    }
}

void trs_disk_end_format(void)
{
    if (state.format == FMT_DONE || (state.currcommand & 0xF0) != 0xF0) {
        return;
    }
    DiskState& d = current();
    if (d.emutype == DISK_DMK && d.file && dmk_holds_track(d.u.dmk)) {
        dmk_commit_partial(d);
    }
    state.format = FMT_DONE;
    state.bytecount = 0;
}
