// The commands that move data: READ SECTOR and WRITE SECTOR (single and
// multiple), READ ADDRESS and READ TRACK, the ID lookup and the type I
// verify they share, and the data register traffic of a transfer, on JV1,
// JV3 and DMK images.
#include <cstring>

#include "base/error.h"
#include "base/z80_state.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"

namespace {

// Runs the commands that move data, with the controller record as shared state. A command finds
// its sector or ID, sets bytecount, brings the file or the track buffer into position and
// schedules an event. Each access to the data register then moves one byte and lowers bytecount;
// at zero the command ends or goes on with the next sector. JV1 and JV3 data simply follow the
// host file's position, so nothing may seek between two bytes of a transfer. DMK reads come from
// the track buffer, while DMK writes go to buffer and file alike.
constexpr int kFirstDrqTstates = 64;
constexpr int kNotFoundTstates = 512;
constexpr float kLostDataUs = 500000.0f;
constexpr float kNoAddressUs = 1000000.0f;
constexpr int kJv1SectorBytes = 256;
constexpr int kJv1DirectoryTrack = 17;
constexpr int kJv1Sectors = 10;
constexpr int kTrackBytes5 = 6250;
constexpr int kTrackBytes8 = 10416;

// CRC presets: before an address mark, and after the ID mark 0xFE.
constexpr Ushort kPresetSingle = 0xFFFF;
// This is what 0xFFFF becomes after the three 0xA1 sync bytes of double density, so code that
// starts from it must not add those bytes again.
constexpr Ushort kPresetDouble = 0xCDB4;
// The single-density preset with 0xFE added: 0xFF00 ^ 0x1021 = 0xEF21.
constexpr Ushort kAfterIdamSingle = 0xEF21;
constexpr Ushort kAfterIdamDouble = 0xB230;

// Record-type bits a read reports, by data mark (row: JV3 DAM field / 0x20,
// or 0xFB minus the DMK mark byte) and by chip and density (column: WD1771,
// WD1791/93 single, WD1791/93 double); one table per truedam setting.
using RecordTable = Uchar[4][3];
// Differs from the DMK table only in the third column: JV3 field values 2 and 3 report nothing in
// double density.
constexpr RecordTable kJv3Record[2] = {
    {{0, 0, 0}, {0x20, 0x20, 0x20}, {0x40, 0x20, 0}, {0x60, 0x20, 0}},
    {{0, 0, 0}, {0x20, 0, 0x20}, {0x40, 0x20, 0}, {0x60, 0x20, 0}},
};
// A mark of 0xF8 selects row 0xFB - 0xF8 = 3: the WD1771 reports 0x60, the other chips 0x20.
constexpr RecordTable kDmkRecord[2] = {
    {{0, 0, 0}, {0x20, 0x20, 0x20}, {0x40, 0x20, 0x20}, {0x60, 0x20, 0x20}},
    {{0, 0, 0}, {0x20, 0, 0}, {0x40, 0x20, 0x20}, {0x60, 0x20, 0x20}},
};

// The data mark WRITE SECTOR writes and the JV3 DAM field that records it,
// by chip and density and the command's mark bits; one table per truedam
// setting. Rows 0-3: WD1771 bits 1-0; 4-5: WD1791/93 single density bit 0;
// 6-7: WD1791/93 double density bit 0.
struct WriteMark {
    Uchar mark;
    Uchar dam;
};
// With truedam off, WD1771 mark bits 3 write 0xFA; with it on they write 0xF8.
constexpr WriteMark kWriteMarks[2][8] = {
    {{0xFB, JV3_DAMSDFB}, {0xFA, JV3_DAMSDFA}, {0xF9, JV3_DAMSDF9}, {0xFA, JV3_DAMSDFA},
     {0xFB, JV3_DAMSDFB}, {0xFA, JV3_DAMSDFA}, {0xFB, JV3_DAMDDFB}, {0xF8, JV3_DAMDDF8}},
    {{0xFB, JV3_DAMSDFB}, {0xFA, JV3_DAMSDFA}, {0xF9, JV3_DAMSDF9}, {0xF8, JV3_DAMSDF8},
     {0xFB, JV3_DAMSDFB}, {0xF8, JV3_DAMSDF8}, {0xFB, JV3_DAMDDFB}, {0xF8, JV3_DAMDDF8}},
};

DiskState& current()
{
    return disk[state.curdrive];
}

bool traced(int flag)
{
    return (trs_disk_debug_flags & flag) != 0;
}

const char* density_word()
{
    return state.density ? "d" : "s";
}

// Microseconds times clock in MHz: 500000 at 2 MHz are 1000000 T-states.
int tstates(float us)
{
    return static_cast<int>(us * z80_state.clockMHz);
}

bool is_1771()
{
    return state.controller == TRSDISK_WD1771;
}

int chip_column()
{
    return is_1771() ? 0 : (state.density ? 2 : 1);
}

int truedam()
{
    return trs_disk_truedam ? 1 : 0;
}

bool multiple(unsigned char cmd)
{
    return (cmd & 0x10) != 0;
}

// DMK buffer positions advance by two per byte where the image stores
// single-density bytes twice.
int dmk_step(const DiskState& d)
{
    // Goes by the density selected at the moment of the call, so a change of density in
    // mid-transfer changes the step too.
    return (!d.u.dmk.sden && !d.u.dmk.ignden && state.density == 0) ? 2 : 1;
}

Ushort crc_preset()
{
    return state.density ? kPresetDouble : kPresetSingle;
}

void crc_add(int byte)
{
    state.crc = calc_crc1(state.crc, static_cast<Uchar>(byte));
}

int track_bytes(const DiskState& d)
{
    // One revolution in double-density byte times: 200000 us / 32 us = 6250 for 5 inches, 166667 /
    // 16 = 10416 for 8 inches.
    return d.inches == 5 ? kTrackBytes5 : kTrackBytes8;
}

// Bytes of one DMK track side in the file, and where they start.
long dmk_track_position(const DiskState& d)
{
    const DMKState& dmk = d.u.dmk;
    // Works with the track and side held in the buffer, so dmk_get_track must have run for the
    // current head position.
    return DMK_HDRSIZE + (static_cast<long>(dmk.curtrack) * dmk.nsides + dmk.curside) * dmk.tracklen;
}

// Turns the size byte of an ID into a length. In IBM mode 1 gives 256. In non-IBM mode it counts
// units of 16 bytes: 1 gives 16, and 0 stands for 256 units, 4096 bytes.
int dmk_length(int size, bool non_ibm)
{
    return non_ibm ? (((size - 1) & 0xFF) + 1) * 16 : 128 << (size & 3);
}

// Puts one byte at curbyte into the track buffer and at the same place of
// the image file, whose position follows curbyte. Bytes past the end of the
// track are dropped rather than spilt into the next track of the file.
void dmk_put(DiskState& d, int byte)
{
    DMKState& dmk = d.u.dmk;
    if (dmk.curbyte >= 0 && dmk.curbyte < dmk.tracklen) {
        dmk.buf[dmk.curbyte] = static_cast<Uchar>(byte);
        // There is no seek for each byte: dmk_seek sets the file position once, and from then on
        // it advances along with curbyte.
        if (putc(byte, d.file) == EOF) {
            trs_disk_set_writefault();
        }
    }
    // Counts on even when the byte was dropped, so that dmk_drop_smashed_ids sees how far the
    // field would have reached.
    dmk.curbyte++;
}

void dmk_put_stepped(DiskState& d, int byte, int step)
{
    for (int i = 0; i < step; i++) {
        dmk_put(d, byte);
    }
}

bool dmk_seek(DiskState& d, int position)
{
    d.u.dmk.curbyte = position;
    // Nothing will be stored from here on, so the file position does not matter.
    if (position >= d.u.dmk.tracklen) {
        return true;
    }
    return fseek(d.file, dmk_track_position(d) + position, SEEK_SET) == 0;
}

// The side to compare and whether the WD1771 moves non-IBM 16-byte units.
struct SectorMode {
    // -1 accepts either side.
    int side;
    bool non_ibm;
};

SectorMode sector_mode(unsigned char cmd)
{
    if (!is_1771()) {
        // Bit 1 turns the comparison on and bit 3 gives the side: command 0x8A asks for side 1,
        // 0x88 for no comparison.
        return {(cmd & 0x02) ? (cmd & 0x08) >> 3 : -1, false};
    }
    // On the WD1771 bit 3 selects the IBM lengths instead, and no side is compared.
    return {-1, (cmd & 0x08) == 0};
}

void trace_sector_mode(const SectorMode& mode, bool writing)
{
    if (!traced(DISKDEBUG_VTOS3) || !is_1771() || (!mode.non_ibm && state.sector <= 0x7B)) {
        return;
    }
    const int drive = static_cast<int>(state.curdrive);
    const int side = static_cast<int>(state.curside);
    const int track = current().phytrack;
    if (mode.non_ibm && writing) {
        debug("non-IBM write drv 0x%02x, sid %d, trk 0x%02x, sec 0x%02x\n", drive, side, track, state.sector);
    } else if (mode.non_ibm) {
        debug("non-IBM read: drv 0x%02x, sid %d, trk 0x%02x, sec 0x%02x\n", drive, side, track, state.sector);
    } else if (writing) {
        debug("IBM write: drv 0x%02x, sid %d, trk 0x%02x, sec 0x%02x\n", drive, side, track, state.sector);
    } else {
        debug("IBM read: drv 0x%02x, sid %d, trk 0x%02x, sec 0x%02x\n", drive, side, track, state.sector);
    }
}

// search has already set the not-found bit, so the closing event carries no further bits.
void not_found()
{
    state.status |= TRSDISK_BUSY;
    trs_schedule_event(trs_disk_done, 0, kNotFoundTstates);
}

// The data mark of a DMK sector: the first byte from F8 to FB within the
// gap a controller searches after the ID; -1 when there is none.
int dmk_find_dam(const DiskState& d, int from, int step)
{
    // Counted in bytes from just behind the ID's CRC. start_dmk_write puts its mark 37 bytes on in
    // double density and 17 in single, inside both windows.
    const int window = state.density ? 43 : 30;
    for (int i = 0, position = from; i < window; i++, position += step) {
        const int byte = dmk_byte(&d, position);
        if (byte >= 0xF8 && byte <= 0xFB) {
            return position;
        }
    }
    return -1;
}

// Finds the sector the sector register names and prepares its transfer;
// schedules the first data request, or the end with record not found.
void start_read(unsigned char cmd)
{
    DiskState& d = current();
    const SectorMode mode = sector_mode(cmd);
    // For DMK this also leaves the raw size byte of the ID in bytecount, which dmk_length turns
    // into a length below.
    const int id = search(state.sector, mode.side);
    if (id == -1) {
        not_found();
        return;
    }
    int bits = 0;
    switch (d.emutype) {
    case DISK_JV1:
        state.bytecount = kJv1SectorBytes;
        fseek(d.file, static_cast<long>(offset(&d, id)), SEEK_SET);
        // JV1 stores no data marks; the directory track alone is reported as specially marked.
        bits = d.phytrack == kJv1DirectoryTrack ? TRSDISK_RECTYPE : 0;
        break;
    case DISK_JV3: {
        const SectorId& entry = d.u.jv3.id[id];
        // The DAM field is shifted down to a row number: 0x40 becomes row 2. The error bit of the
        // entry goes straight into the status.
        bits = kJv3Record[truedam()][(entry.flags & JV3_DAM) >> 5][chip_column()] | (entry.flags & JV3_ERROR);
        state.bytecount = mode.non_ibm ? 16 : jv3_sector_size(entry);
        fseek(d.file, static_cast<long>(offset(&d, id)), SEEK_SET);
        break;
    }
    default: {
        const int step = dmk_step(d);
        state.bytecount = dmk_length(state.bytecount, mode.non_ibm);
        const int dam = dmk_find_dam(d, id, step);
        // The ID was found, so search left the not-found bit clear; here the event has to bring
        // it.
        if (dam == -1) {
            state.status |= TRSDISK_BUSY;
            trs_schedule_event(trs_disk_done, TRSDISK_NOTFOUND, kNotFoundTstates);
            return;
        }
        const int mark = dmk_byte(&d, dam);
        bits = kDmkRecord[truedam()][0xFB - mark][chip_column()];
        // The mark belongs to the checked field, so it is added before the first data byte.
        state.crc = crc_preset();
        crc_add(mark);
        d.u.dmk.curbyte = dam + step;
        break;
    }
    }
    state.status |= TRSDISK_BUSY;
    trs_schedule_event(trs_disk_firstdrq, bits, kFirstDrqTstates);
}

// A JV3 sector written in the WD1771's non-IBM mode takes the room of the
// sectors that follow it on the track: they are freed.
void jv3_smash_following(DiskState& d, bool non_ibm)
{
    // search sets status bits for each number it does not find. They are no result of this write,
    // so the old status is put back afterwards.
    const Uchar status = state.status;
    for (int number = state.sector + 1; number <= 0x7F; number++) {
        const int hit = search(number, -1);
        if (hit != -1) {
            if (traced(DISKDEBUG_VTOS3)) {
                debug("smashing tk %d sector 0x%02x id_index %d\n", d.phytrack, number, hit);
            }
            jv3_free_sector(&d, hit);
        }
        // A non-IBM write gives up only the next sector number; a full-size write over such a
        // sector goes on to 0x7F.
        if (non_ibm) {
            break;
        }
    }
    state.status = status;
    if (fflush(d.file) != 0) {
        trs_disk_set_writefault();
    }
}

bool start_jv3_write(DiskState& d, int id, const WriteMark& mark, bool non_ibm)
{
    SectorId& entry = d.u.jv3.id[id];
    // The mask 0x97 clears bits 0x60 and 0x08, dropping the old data mark before the new one is
    // put in.
    const auto flags = static_cast<Uchar>((entry.flags & 0x97) | mark.dam);
    if (flags != entry.flags) {
        const off_t at = idoffset(&d, id);
        // The flags are the third byte of an entry, hence the 2. When nothing changed, the header
        // is not written at all.
        if (fseek(d.file, static_cast<long>(at) + 2, SEEK_SET) != 0 || putc(flags, d.file) == EOF ||
            fflush(d.file) != 0) {
            trs_disk_set_writefault();
        }
        entry.flags = flags;
    }
    if (entry.flags & JV3_NONIBM) {
        jv3_smash_following(d, non_ibm);
    }
    state.bytecount = non_ibm ? 16 : jv3_sector_size(entry);
    // Has to be the last step: updating the entry and freeing sectors both move the file position.
    return fseek(d.file, static_cast<long>(offset(&d, id)), SEEK_SET) == 0;
}

// Writes the sync bytes and the data mark before a DMK sector's data.
bool start_dmk_write(DiskState& d, int id, const WriteMark& mark, bool non_ibm)
{
    const int step = dmk_step(d);
    state.bytecount = dmk_length(state.bytecount, non_ibm);
    // id is the position just behind the ID's CRC; the gap of 22 or 11 bytes after it is left as
    // it was.
    const int field = id + (state.density ? 22 : 11) * step;
    if (!dmk_seek(d, field)) {
        return false;
    }
    const int zeros = state.density ? 12 : 6;
    for (int i = 0; i < zeros; i++) {
        dmk_put_stepped(d, 0x00, step);
    }
    if (state.density) {
        for (int i = 0; i < 3; i++) {
            // Written without a step, since double-density bytes are stored once.
            dmk_put(d, 0xA1);
        }
    }
    dmk_put_stepped(d, mark.mark, step);
    // The double-density preset already covers the three 0xA1 bytes just written, so only the mark
    // is added.
    state.crc = crc_preset();
    crc_add(mark.mark);
    return true;
}

// Finds the sector and prepares the write: DRQ at once, the lost-data
// timeout pending. Returns after scheduling the end where it cannot.
void start_write(unsigned char cmd)
{
    DiskState& d = current();
    const SectorMode mode = sector_mode(cmd);
    const int id = search(state.sector, mode.side);
    if (id == -1) {
        not_found();
        return;
    }
    // A WD1791 in double density with bit 0 set gets 6 + 1 = 7, mark 0xF8.
    const int row = is_1771() ? (cmd & 0x03) : (state.density ? 6 : 4) + (cmd & 0x01);
    const WriteMark& mark = kWriteMarks[truedam()][row];
    bool positioned = true;
    switch (d.emutype) {
    case DISK_JV1:
        if (mark.mark == 0xF9) {
            trs_disk_unimpl(cmd, "JV1 DAM cannot be F9");
            return;
        }
        // JV1 can only tell the marks by track. Both sides true means a normal mark on track 17;
        // both false means a special mark elsewhere. Neither could be read back as written.
        if ((mark.mark == 0xFB) == (d.phytrack == kJv1DirectoryTrack)) {
            trs_disk_unimpl(cmd, "JV1 directory must be track 17");
            return;
        }
        state.bytecount = kJv1SectorBytes;
        positioned = fseek(d.file, static_cast<long>(offset(&d, id)), SEEK_SET) == 0;
        break;
    case DISK_JV3:
        positioned = start_jv3_write(d, id, mark, mode.non_ibm);
        break;
    default:
        positioned = start_dmk_write(d, id, mark, mode.non_ibm);
        break;
    }
    if (!positioned) {
        trs_disk_set_writefault();
    }
    // Adds to the status instead of replacing it, so that a write fault from the preparation stays
    // visible. The bytes are still accepted, and finish_sector then ends the command.
    state.status |= TRSDISK_BUSY | TRSDISK_DRQ;
    trs_disk_drq_interrupt(1);
    trs_schedule_event(trs_disk_lostdata, state.currcommand, tstates(kLostDataUs));
}

// Ends one sector of a transfer: the command ends, or a multiple-sector
// command goes on with the next sector number (ending with record not
// found after the last sector of the track, as the chip does).
void finish_sector(void (*next)(unsigned char))
{
    // An error stops a multiple-sector command at the sector where it happened, so the sector
    // register still names that one.
    const bool go_on = multiple(state.currcommand) && !(state.status & (TRSDISK_CRCERR | TRSDISK_WRITEFLT));
    if (!go_on) {
        trs_disk_end_transfer();
        return;
    }
    state.bytecount = 0;
    state.status = TRSDISK_BUSY;
    trs_disk_drq_interrupt(0);
    // The event slot is freed only if the timeout of this transfer holds it; the next sector
    // schedules events of its own.
    if (trs_event_scheduled() == trs_disk_lostdata) {
        trs_cancel_event();
    }
    state.sector++;
    next(state.currcommand);
}

// ID fields overwritten by a DMK sector's new data field no longer exist:
// their pointers are removed from the track's table, in the buffer and in
// the file.
void dmk_drop_smashed_ids(DiskState& d)
{
    DMKState& dmk = d.u.dmk;
    int from = dmk.nextidam;
    while (from < DMK_TKHDRSIZE) {
        const int pointer = dmk.buf[from] | (dmk.buf[from + 1] << 8);
        const int position = pointer & DMK_IDAMP_MASK;
        // curbyte stands just behind the new data CRC. An empty pointer, or an ID at or beyond
        // that place, ends the damaged stretch.
        if (pointer == 0 || position == DMK_IDAMP_MASK || position >= dmk.curbyte) {
            break;
        }
        if (traced(DISKDEBUG_DMK)) {
            debug("DMK smashed phytk %d physec %d\n", d.phytrack, from / 2);
        }
        from += 2;
    }
    const int to = dmk.nextidam;
    if (from == to || to < 0 || to >= DMK_TKHDRSIZE) {
        return;
    }
    // With nextidam at 4 and the first surviving pointer at 8, the rest of the table moves down by
    // 4 bytes and its last 4 become 0, which keeps the end marked by a zero pointer.
    memmove(dmk.buf + to, dmk.buf + from, DMK_TKHDRSIZE - from);
    memset(dmk.buf + DMK_TKHDRSIZE - (from - to), 0, from - to);
    if (fseek(d.file, dmk_track_position(d), SEEK_SET) != 0 ||
        fwrite(dmk.buf, 1, DMK_TKHDRSIZE, d.file) != static_cast<size_t>(DMK_TKHDRSIZE)) {
        trs_disk_set_writefault();
    }
}

// A sector beyond the end of a short image reads as 0xE5 bytes. On JV1 the record type is cleared
// too, so that the missing sector does not appear with a special mark.
int read_file_byte(DiskState& d)
{
    const int c = d.file ? getc(d.file) : EOF;
    if (c != EOF) {
        return c;
    }
    if (d.emutype == DISK_JV1) {
        state.status &= static_cast<Uchar>(~0x60);
    }
    return 0xE5;
}

void read_sector_byte()
{
    DiskState& d = current();
    int c;
    if (d.emutype == DISK_DMK) {
        c = dmk_byte(&d, d.u.dmk.curbyte);
        crc_add(c);
        d.u.dmk.curbyte += dmk_step(d);
    } else {
        c = read_file_byte(d);
    }
    state.data = static_cast<Uchar>(c);
    if (--state.bytecount > 0) {
        return;
    }
    if (d.emutype == DISK_DMK) {
        const int step = dmk_step(d);
        // The two stored CRC bytes follow the data. Run through the same sum they bring it to 0
        // when the field is intact.
        crc_add(dmk_byte(&d, d.u.dmk.curbyte));
        d.u.dmk.curbyte += step;
        crc_add(dmk_byte(&d, d.u.dmk.curbyte));
        if (state.crc != 0) {
            state.status |= TRSDISK_CRCERR;
        }
    }
    // A multiple-sector read goes on by starting over with the next sector, including a new
    // search.
    finish_sector(start_read);
}

int jv3_address_byte(const DiskState& d)
{
    if (state.last_readadr < 0 || state.last_readadr >= JV3_IDS) {
        return 0;
    }
    // last_readadr is a place in the sorted view, not an entry index, hence the double lookup.
    const SectorId& id = d.u.jv3.id[d.u.jv3.sorted_id[state.last_readadr]];
    switch (state.bytecount) {
    case 6: return id.track;
    case 5: return (id.flags & JV3_SIDE) ? 1 : 0;
    case 4: return id.sector;
    // Flips the low bit of the stored field to get the code used on disk: 0 becomes 1, 256 bytes.
    case 3: return (id.flags & JV3_SIZE) ^ 1;
    // Serves both CRC bytes. Once the high byte is delivered and added, the old low byte has moved
    // up: 0x1234 yields 0x12, becomes 0x3400 and yields 0x34.
    default: return state.crc >> 8;
    }
}

int jv1_address_byte(const DiskState& d)
{
    switch (state.bytecount) {
    case 6: return d.phytrack & 0xFF;
    case 5: return 0;
    // last_readadr is ten times the track plus the slot, so the remainder gives the slot back: 175
    // is slot 5, sector 7.
    case 4: return jv1_interleave[(state.last_readadr < 0 ? 0 : state.last_readadr) % kJv1Sectors];
    case 3: return 1;
    default: return state.crc >> 8;
    }
}

void read_address_byte()
{
    DiskState& d = current();
    int c;
    switch (d.emutype) {
    case DISK_JV1:
        c = jv1_address_byte(d);
        break;
    case DISK_JV3:
        c = jv3_address_byte(d);
        break;
    case DISK_DMK:
        c = dmk_byte(&d, d.u.dmk.curbyte);
        d.u.dmk.curbyte += dmk_step(d);
        break;
    default:
        c = 0;
        break;
    }
    crc_add(c);
    // Count 6 is the first byte, the track number, and count 4 the sector number; both also land
    // in their registers.
    if (state.bytecount == 6) {
        state.track = static_cast<Uchar>(c);
    } else if (state.bytecount == 4) {
        state.sector = static_cast<Uchar>(c);
    }
    state.data = static_cast<Uchar>(c);
    if (--state.bytecount > 0) {
        return;
    }
    // On JV1 and JV3 the CRC is generated here and cannot be wrong; only a DMK image brings a
    // stored one.
    if (d.emutype == DISK_DMK && state.crc != 0) {
        state.status |= TRSDISK_CRCERR;
    }
    trs_disk_end_transfer();
}

void read_track_byte()
{
    DiskState& d = current();
    if (d.emutype != DISK_DMK) {
        trs_disk_end_transfer();
        return;
    }
    state.data = static_cast<Uchar>(dmk_byte(&d, d.u.dmk.curbyte));
    d.u.dmk.curbyte += dmk_step(d);
    // The count runs in double-density byte times, and a single-density byte takes two of them.
    state.bytecount -= state.density ? 1 : 2;
    if (state.bytecount <= 0) {
        trs_disk_end_transfer();
    }
}

void write_real_byte(unsigned char data)
{
    RealState& real = current().u.real;
    const int size = 128 << (real.size_code & 3);
    // The place follows from what is left: with 256 bytes and 256 to go it is 0.
    const int at = size - state.bytecount;
    if (at >= 0 && at < static_cast<int>(sizeof real.buf)) {
        real.buf[at] = data;
    }
    if (--state.bytecount <= 0) {
        trs_disk_unimpl(state.currcommand, "write real floppy");
    }
}

void write_sector_byte(unsigned char data)
{
    DiskState& d = current();
    if (d.emutype == DISK_REAL) {
        write_real_byte(data);
        return;
    }
    // Without a file the bytes are still counted, so the command reaches its end and reports the
    // fault.
    if (!d.file) {
        trs_disk_set_writefault();
    } else if (d.emutype == DISK_DMK) {
        dmk_put_stepped(d, data, dmk_step(d));
        crc_add(data);
    } else if (putc(data, d.file) == EOF) {
        trs_disk_set_writefault();
    }
    if (--state.bytecount > 0) {
        return;
    }
    if (d.file && d.emutype == DISK_DMK) {
        const int step = dmk_step(d);
        const Ushort crc = state.crc;
        // The CRC goes out high byte first, which lets a later read end its sum at 0. Only after
        // it does curbyte mark the end of the field, as dmk_drop_smashed_ids requires.
        dmk_put_stepped(d, crc >> 8, step);
        dmk_put_stepped(d, crc & 0xFF, step);
        dmk_drop_smashed_ids(d);
    }
    // Flushed per sector, so that a host error is still in the status when finish_sector decides
    // whether to go on.
    if (d.file && fflush(d.file) != 0) {
        trs_disk_set_writefault();
    }
    finish_sector(start_write);
}

// READ ADDRESS on JV1: ten IDs at fixed angles; returns the chosen slot's
// angle (past 1.0 when it comes round on the next revolution) or -1.
float jv1_next_address(const DiskState& d, float a)
{
    if (d.phytrack >= 255 || state.curside != 0 || state.density) {
        return -1.0f;
    }
    // Slots start at 0.02 and lie 0.093 apart. At angle 0.3 the quotient is just over 3, so slot 4
    // at 0.392 comes next. Past the last slot it wraps to slot 0 of the next revolution, at 1.02.
    int k = static_cast<int>((a - 0.02f) / 0.093f + 1.0f);
    float b;
    if (k < kJv1Sectors) {
        b = static_cast<float>(k) * 0.093f + 0.02f;
    } else {
        k = 0;
        b = 0.02f;
    }
    if (b < a) {
        b += 1.0f;
    }
    state.last_readadr = d.phytrack * kJv1Sectors + k;
    return b;
}

bool jv3_matches_density(const SectorId& id)
{
    return ((id.flags & JV3_DENSITY) ? 1u : 0u) == state.density;
}

// READ ADDRESS on JV3: the track side's entries spread over the revolution
// in proportion to their length, single density taking twice the room.
float jv3_next_address(DiskState& d, float a)
{
    JV3State& jv3 = d.u.jv3;
    if (d.phytrack >= JV3_TRACKS || state.curside > 1) {
        return -1.0f;
    }
    // Allocating or freeing a sector invalidates the view, which is why the users of track_start
    // make this test first.
    if (!jv3.sorted_valid) {
        jv3_sort_ids(static_cast<int>(state.curdrive));
    }
    const int start = jv3.track_start[d.phytrack][state.curside];
    if (start == -1) {
        return -1.0f;
    }
    auto in_run = [&](int position) {
        // The last run of the table would otherwise read past the sorted entries.
        if (position >= JV3_SECSMAX) {
            return false;
        }
        const SectorId& id = jv3.id[jv3.sorted_id[position]];
        return id.track == d.phytrack && ((id.flags & JV3_SIDE) ? 1u : 0u) == state.curside;
    };
    auto length = [&](const SectorId& id) {
        return static_cast<float>(jv3_sector_size(id) * ((id.flags & JV3_DENSITY) ? 1 : 2));
    };
    // The first pass adds up the lengths of both densities, since all entries take room on the
    // track, and finds out whether one matches at all.
    float total = 0.0f;
    int first_match = -1;
    for (int position = start; in_run(position); position++) {
        const SectorId& id = jv3.id[jv3.sorted_id[position]];
        total += length(id);
        if (first_match == -1 && jv3_matches_density(id)) {
            first_match = position;
        }
    }
    if (first_match == -1) {
        return -1.0f;
    }
    float b = 0.02f;
    for (int position = start; in_run(position); position++) {
        const SectorId& id = jv3.id[jv3.sorted_id[position]];
        if (a < b && jv3_matches_density(id)) {
            state.last_readadr = position;
            return b;
        }
        // The entries share 0.93 of the turn. Ten single-density sectors of 256 bytes count 512
        // each out of 5120, which makes 0.093 apiece, the same spacing as on JV1.
        b += length(id) * (0.93f / total);
    }
    // Nothing that matches lies ahead of the head any more, so the first match is delivered on the
    // next revolution.
    state.last_readadr = first_match;
    return 1.02f;
}

// READ ADDRESS on DMK: the ID pointers give each ID's position, in byte
// times from the index hole; the first ID of the controller's density to
// come under the head is returned. Returns the delay in T-states or -1.
int dmk_next_address(DiskState& d, float a)
{
    DMKState& dmk = d.u.dmk;
    const int revolution = track_bytes(d);
    const int head = static_cast<int>(a * static_cast<float>(revolution));
    dmk_get_track(&d);
    // The second pass places the same IDs one revolution later, for the case that the matching
    // ones have already gone by.
    for (int pass = 0; pass < 2; pass++) {
        int time = pass * revolution;
        int previous = DMK_TKHDRSIZE;
        bool previous_double = false;
        for (int i = 0; i < DMK_IDAMS; i++) {
            const int pointer = dmk_idam(&d, i);
            if (pointer == 0) {
                break;
            }
            const bool is_double = (pointer & DMK_DDEN_FLAG) != 0;
            // The bytes in front of an ID belong to the field before it and so have that one's
            // density; the first ID has none before it and uses its own.
            const bool region_double = i == 0 ? is_double : previous_double;
            const int position = pointer & DMK_IDAMP_MASK;
            int delta = position - previous;
            // Single-density bytes last two byte times. Images that store them twice already have
            // that length; where they are stored once, the distance is doubled here.
            if (!region_double && (dmk.sden || dmk.ignden)) {
                delta *= 2;
            }
            time += delta;
            previous = position;
            previous_double = is_double;
            const bool density_ok = dmk.ignden || (is_double ? 1u : 0u) == state.density;
            if (time > head && density_ok && dmk_byte(&d, position) == 0xFE) {
                state.last_readadr = 2 * i;
                // Points behind the 0xFE, at the track number, which is the first byte that READ
                // ADDRESS delivers.
                dmk.curbyte = position + dmk_step(d);
                const float byte_us = d.inches == 5 ? 32.0f : 16.0f;
                return static_cast<int>(static_cast<float>(time - head) * byte_us * z80_state.clockMHz);
            }
        }
    }
    return -1;
}

}  // namespace

// Looks up a sector under the head of the current drive; -1 for sector or side accepts any.
// Returns a sector index for JV1 and JV3, and for DMK the buffer position behind the ID. On
// failure it returns -1 with the not-found bit set, so callers who only probe must save the
// status.
int search(int sector, int side)
{
    DiskState& d = current();
    if (!d.file) {
        state.status |= TRSDISK_NOTFOUND;
        return -1;
    }
    switch (d.emutype) {
    case DISK_JV1:
        if (d.phytrack < 255 && state.curside == 0 && sector < kJv1Sectors && state.track == d.phytrack &&
            state.density == 0 && side != 1) {
            // Any sector (-1) is answered with the first one of the track; sector 4 on track 17
            // gives 174.
            return d.phytrack * kJv1Sectors + (sector < 0 ? 0 : sector);
        }
        break;
    case DISK_JV3: {
        JV3State& jv3 = d.u.jv3;
        if (d.phytrack >= JV3_TRACKS || state.curside > 1 || (side != -1 && side != static_cast<int>(state.curside)) ||
            state.track != d.phytrack) {
            break;
        }
        if (!jv3.sorted_valid) {
            jv3_sort_ids(static_cast<int>(state.curdrive));
        }
        const int start = jv3.track_start[d.phytrack][state.curside];
        if (start == -1) {
            break;
        }
        for (int position = start; position < JV3_SECSMAX; position++) {
            const int index = jv3.sorted_id[position];
            const SectorId& id = jv3.id[index];
            // The view is sorted by track and side, so the first entry that differs ends the run.
            if (id.track != d.phytrack || ((id.flags & JV3_SIDE) ? 1u : 0u) != state.curside) {
                break;
            }
            if ((sector == -1 || id.sector == sector) && jv3_matches_density(id)) {
                return index;
            }
        }
        break;
    }
    case DISK_DMK: {
        DMKState& dmk = d.u.dmk;
        dmk_get_track(&d);
        const int step = dmk_step(d);
        for (int i = 0; i < DMK_IDAMS; i++) {
            const int pointer = dmk_idam(&d, i);
            if (pointer == 0) {
                break;
            }
            if (!dmk.ignden && ((pointer & DMK_DDEN_FLAG) ? 1u : 0u) != state.density) {
                continue;
            }
            const int p = pointer & DMK_IDAMP_MASK;
            auto at = [&](int k) { return dmk_byte(&d, p + k * step); };
            if (at(0) != 0xFE || at(1) != state.track || (side != -1 && (at(2) & 1) != side) ||
                (sector != -1 && at(3) != sector)) {
                continue;
            }
            // Only the raw size byte; start_read and start_dmk_write turn it into a length.
            state.bytecount = at(4);
            state.crc = crc_preset();
            // Seven bytes: the mark, track, side, sector, size and the two CRC bytes, which bring
            // the sum to 0.
            for (int k = 0; k < 7; k++) {
                crc_add(at(k));
            }
            if (state.crc == 0) {
                // Takes back the error of a damaged ID passed over earlier in this loop.
                state.status &= static_cast<Uchar>(~TRSDISK_CRCERR);
                // Byte offset of the pointer after this one, where dmk_drop_smashed_ids starts
                // once the sector has been written.
                dmk.nextidam = 2 * i + 2;
                return p + 7 * step;
            }
            // A damaged ID does not end the search, because a good one with the same number may
            // follow.
            state.status |= TRSDISK_CRCERR;
        }
        break;
    }
    default:
        break;
    }
    state.status |= TRSDISK_NOTFOUND;
    return -1;
}

// Sets only status bits. JV1 is judged by density and track number alone; JV3 and DMK need some ID
// on the track that matches the track register, so search runs with no wish for sector or side.
void verify(void)
{
    const DiskState& d = current();
    if (d.emutype == DISK_REAL) {
        return;
    }
    if (d.emutype == DISK_JV1) {
        if (!d.file || state.density || state.track != d.phytrack) {
            state.status |= TRSDISK_SEEKERR;
        }
        return;
    }
    search(-1, -1);
}

void trs_disk_read_sector(unsigned char cmd)
{
    DiskState& d = current();
    if (traced(DISKDEBUG_FDCCMD)) {
        debug("read 0x%02x drv %d ptk %d tk %d sec %d %sden\n", cmd, state.curdrive, d.phytrack, state.track,
              state.sector, density_word());
    }
    // Cleared first, because search and the steps after it only add bits.
    state.status = 0;
    const SectorMode mode = sector_mode(cmd);
    trace_sector_mode(mode, false);
    if (d.emutype == DISK_REAL) {
        trs_disk_unimpl(cmd, mode.non_ibm ? "non-IBM read on real floppy" : "read real floppy");
        return;
    }
    start_read(cmd);
}

void trs_disk_write_sector(unsigned char cmd)
{
    DiskState& d = current();
    if (traced(DISKDEBUG_FDCCMD)) {
        debug("write 0x%02x drv %d ptk %d tk %d sec %d %sden\n", cmd, state.curdrive, d.phytrack, state.track,
              state.sector, density_word());
    }
    state.status = 0;
    const SectorMode mode = sector_mode(cmd);
    trace_sector_mode(mode, true);
    if (d.emutype == DISK_REAL) {
        if (mode.non_ibm) {
            trs_disk_unimpl(cmd, "non-IBM write on real floppy");
            return;
        }
        state.status |= TRSDISK_BUSY | TRSDISK_DRQ;
        trs_disk_drq_interrupt(1);
        trs_schedule_event(trs_disk_lostdata, state.currcommand, tstates(kLostDataUs));
        state.bytecount = 128 << (d.u.real.size_code & 3);
        return;
    }
    // Tested before the search, so that a protected disk has neither its entries nor its data
    // touched.
    if (d.writeprot) {
        state.status = TRSDISK_WRITEPRT;
        return;
    }
    start_write(cmd);
}

void trs_disk_read_address(unsigned char cmd)
{
    DiskState& d = current();
    if (traced(DISKDEBUG_FDCCMD)) {
        debug("readadr 0x%02x drv %d ptk %d tk %d last %d %sden\n", cmd, state.curdrive, d.phytrack, state.track,
              state.last_readadr, density_word());
    }
    state.data = 0;
    // The 0xFE is not delivered to the program but belongs to the checked field, so the sum starts
    // behind it.
    state.crc = state.density ? kAfterIdamDouble : kAfterIdamSingle;
    if (d.emutype == DISK_REAL) {
        trs_disk_unimpl(cmd, "read address on real floppy");
        return;
    }
    const float a = angle();
    int delay = -1;
    if (d.file) {
        const float revolution_us = d.inches == 5 ? 200000.0f : 166667.0f;
        float b = -1.0f;
        switch (d.emutype) {
        case DISK_JV1:
            b = jv1_next_address(d, a);
            break;
        case DISK_JV3:
            b = jv3_next_address(d, a);
            break;
        case DISK_DMK:
            delay = dmk_next_address(d, a);
            break;
        default:
            break;
        }
        if (b >= 0.0f) {
            // The chosen angle is not less than the present one and may pass 1.0. On a 5-inch
            // drive, going from 0.3 to 0.392 takes 18400 us.
            delay = static_cast<int>((b - a) * revolution_us * z80_state.clockMHz);
        }
    }
    // Without a disk or a matching ID the command stays busy for a second and then ends with
    // record not found.
    if (delay < 0) {
        state.status = TRSDISK_BUSY;
        state.bytecount = 0;
        trs_schedule_event(trs_disk_done, TRSDISK_NOTFOUND, tstates(kNoAddressUs));
        return;
    }
    if (traced(DISKDEBUG_READADR)) {
        debug("readadr phytrack %d angle %f i %d ts %d\n", d.phytrack, a, state.last_readadr, delay);
    }
    state.status = TRSDISK_BUSY;
    state.bytecount = 6;
    trs_schedule_event(trs_disk_firstdrq, 0, delay);
}

void trs_disk_read_track(unsigned char cmd)
{
    DiskState& d = current();
    if (traced(DISKDEBUG_FDCCMD)) {
        debug("readtrk 0x%02x drv %d ptk %d tk %d %sden\n", cmd, state.curdrive, d.phytrack, state.track,
              density_word());
    }
    if (d.emutype == DISK_REAL) {
        trs_disk_unimpl(cmd, "read track on real floppy");
        return;
    }
    if (!d.file) {
        // Stays busy with no event scheduled from here.
        state.status = TRSDISK_BUSY;
        return;
    }
    if (d.emutype != DISK_DMK) {
        trs_disk_unimpl(cmd, "read track");
        return;
    }
    dmk_get_track(&d);
    // The track's bytes begin behind the pointer table, which is no part of what the head sees.
    d.u.dmk.curbyte = DMK_TKHDRSIZE;
    state.bytecount = track_bytes(d);
    state.status = TRSDISK_BUSY | TRSDISK_DRQ;
    trs_disk_drq_interrupt(1);
    trs_schedule_event(trs_disk_lostdata, state.currcommand, tstates(kLostDataUs));
}

unsigned char trs_disk_transfer_read(void)
{
    // Without a pending request, reading the register has no effect on the transfer and gives the
    // last byte again.
    if (state.bytecount > 0 && (state.status & TRSDISK_DRQ)) {
        switch (state.currcommand & 0xE0) {
        case 0x80:
            read_sector_byte();
            break;
        case 0xC0:
            // The wider mask also lets 0xD0 commands in, which do not transfer data; 0xF0 is kept
            // apart from 0xE0 in the same way below.
            if ((state.currcommand & 0xF0) == 0xC0) {
                read_address_byte();
            }
            break;
        case 0xE0:
            if ((state.currcommand & 0xF0) == 0xE0) {
                read_track_byte();
            }
            break;
        default:
            break;
        }
    }
    return state.data;
}

void trs_disk_transfer_write(unsigned char data)
{
    // Tested before bytecount, which this path does not consult.
    if ((state.currcommand & 0xF0) == 0xF0) {
        trs_disk_write_track_byte(data);
    } else if (state.bytecount > 0 && (state.currcommand & 0xE0) == 0xA0) {
        write_sector_byte(data);
    }
}

// After a snapshot is loaded the reopened file stands at its start, while JV1 and JV3 transfers
// rely on its position. The sector is looked up again and the position worked out from the bytes
// still to go.
void trs_disk_resume_transfer(void)
{
    const int type = state.currcommand & 0xE0;
    if (state.bytecount <= 0 || (type != 0x80 && type != 0xA0)) {
        return;
    }
    DiskState& d = current();
    if (!d.file || (d.emutype != DISK_JV1 && d.emutype != DISK_JV3)) {
        return;
    }
    const Uchar status = state.status;
    const SectorMode mode = sector_mode(state.currcommand);
    const int id = search(state.sector, mode.side);
    // The search is only a lookup here, so the status from the snapshot is put back.
    state.status = status;
    if (id < 0) {
        return;
    }
    const int size = d.emutype == DISK_JV1 ? kJv1SectorBytes : (mode.non_ibm ? 16 : jv3_sector_size(d.u.jv3.id[id]));
    // A count larger than the sector would put the position in front of it. With 256 bytes and 100
    // to go, it resumes 156 bytes in.
    if (state.bytecount <= size) {
        fseek(d.file, static_cast<long>(offset(&d, id)) + size - state.bytecount, SEEK_SET);
    }
}
