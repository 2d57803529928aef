#include "storage/trs_hard.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "base/error.h"
#include "base/media_file.h"
#include "base/snapshot.h"
#include "video/trs_sdl_interface.h"

namespace {

constexpr int kSectorSize = 256;
constexpr int kSectorsPerTrack = 32;
constexpr int kMaxHeads = 8;
constexpr int kNameSize = 1024;

// Status register bits and the values the controller shows.
constexpr Uchar kStatusError = 0x01;
constexpr Uchar kStatusReady = 0x50;       // ready and seek complete
constexpr Uchar kStatusDataRequest = 0x58;  // the same with data request
constexpr Uchar kStatusFailed = 0x51;      // ready, seek complete and error

// Error register values.
constexpr Uchar kErrorIdNotFound = 0x10;
constexpr Uchar kErrorAborted = 0x04;
constexpr Uchar kErrorWrite = 0x40;

// Control register bits.
constexpr int kControlReset = 0x10;
constexpr int kControlEnable = 0x08;

// Command bytes: the command in the high nibble, multi-sector in bit 2.
enum : int {
    COMMAND_RESTORE = 0x1,
    COMMAND_READ = 0x2,
    COMMAND_WRITE = 0x3,
    COMMAND_VERIFY = 0x4,
    COMMAND_FORMAT = 0x5,
    COMMAND_INIT = 0x6,
    COMMAND_SEEK = 0x7,
};
constexpr int kMultiSector = 0x04;

// What the format command can lay down: 32 sectors of size code 15 (256).
constexpr int kFormatSizeCode = 15;

// The write-protect summary sets this bit besides the units' own.
constexpr int kSummaryAnyProtected = 0x02;

// The byte of sector 0 on cylinder 0, head 0 that holds the directory
// cylinder, which the header repeats.
constexpr int kDirectoryCylinderByte = 2;

struct Drive {
    FILE* file;                // the open image, null when none
    char filename[kNameSize];  // the image's name, empty when none
    int writeprot;             // 1: opened read-only, or the header says so
    int cyls;                  // cylinders
    int heads;                 // heads, 1 to 8
    int secs;                  // sectors per track, 32 once opened
    const char* protection;    // why it is write protected, in words
    MediaWatch watch;          // the file at its name, checked before each sector
};

struct State {
    int present;    // 1 once the device-enable bit found a usable unit
    Uchar control;  // control register, the last value written
    Uchar data;
    Uchar error;
    Uchar seccnt;
    Uchar secnum;
    Ushort cyl;
    Uchar drive;    // selected unit, 0 to 3
    Uchar head;     // selected head, 0 to 7
    Uchar status;
    Uchar command;  // the last command byte
    int bytesdone;  // bytes transferred of the current sector, 0 to 256
    Drive d[HARD_UNITS];
};

State state;
void (*attach_hook)(int drive, char* filename) = nullptr;
void (*remove_hook)(int drive) = nullptr;

bool valid_unit(int unit)
{
    return unit >= 0 && unit < HARD_UNITS;
}

Drive& selected()
{
    return state.d[state.drive];
}

void fail(Uchar error_value)
{
    state.status = kStatusFailed;
    state.error = error_value;
}

void report_write_error(int unit)
{
    error("trs_hard: errno %d while writing drive %d", errno, unit);
    fail(kErrorWrite);
}

// Says so when the file at the image's name is no longer the one held;
// true when it is (or the unit holds none).
bool image_unchanged(int unit, const char* what_follows)
{
    Drive& d = state.d[unit];
    const MediaChange change = trs_media_changed(&d.watch, d.file);
    if (change == MEDIA_SAME) {
        return true;
    }
    error("hard-disk image %s %s while on unit %d%s", d.filename, trs_media_change_text(change), unit, what_follows);
    trs_media_unwatch(&d.watch);
    return false;
}

constexpr const char* kWrittenElsewhere = ": what was written to it since is not in the file of that name";

void close_image(int unit)
{
    Drive& d = state.d[unit];
    if (d.file) {
        image_unchanged(unit, kWrittenElsewhere);
    }
    trs_media_unwatch(&d.watch);
    if (d.file && fclose(d.file) != 0) {
        report_write_error(unit);
    }
    d.file = nullptr;
}

// Only regular files: opening a pipe or a device could block or reach what
// is not an image.
FILE* open_regular_file(const char* name, int* writeprot, MediaProtection* why)
{
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    return trs_open_media(name, writeprot, why);
}

// Why a name given to a unit cannot be its image, for the attach to say;
// null when it may be.
bool say_why_not_an_image(int unit, const char* name)
{
    struct stat st;
    if (stat(name, &st) != 0) {
        error("hard-disk image %s: %s; unit %d left empty", name, strerror(errno), unit);
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        error("hard-disk image %s is not a plain file; unit %d left empty", name, unit);
        return true;
    }
    return false;
}

bool header_recognized(const ReedHardHeader& header)
{
    const Uchar start[] = {header.id1, header.id2, header.ver};
    return trs_hard_magic(start, sizeof start);
}

// Heads from the sectors per cylinder; 0 when no whole number of 32-sector
// tracks from 1 to 8 makes up a cylinder.
int heads_of(const ReedHardHeader& header)
{
    const int sectors = header.sec ? header.sec : 256;
    const int heads = sectors / kSectorsPerTrack;
    return heads >= 1 && heads <= kMaxHeads && heads * kSectorsPerTrack == sectors ? heads : 0;
}

// Opens the unit's image unless it is open, checking its header and taking
// the geometry from it. Leaves the registers alone.
bool open_image(int unit)
{
    Drive& d = state.d[unit];
    if (d.file) return true;
    if (!d.filename[0]) return false;
    MediaProtection why;
    FILE* f = open_regular_file(d.filename, &d.writeprot, &why);
    if (!f) return false;
    d.protection = trs_media_protection_text(why);
    ReedHardHeader header;
    if (fread(&header, sizeof header, 1, f) != 1 || !header_recognized(header)) {
        error("trs_hard: unrecognized hard drive image %s", d.filename);
        fclose(f);
        return false;
    }
    const int heads = heads_of(header);
    if (heads == 0) {
        error("trs_hard: unusable geometry in image %s", d.filename);
        fclose(f);
        return false;
    }
    // A protected image is held read-only, so that nothing can write to it.
    if ((header.flag1 & 0x80) && !d.writeprot) {
        f = freopen(d.filename, "rb", f);
        d.writeprot = 1;
        d.protection = trs_media_protection_text(MEDIA_IMAGE_FLAG);
        if (!f) return false;
    }
    d.file = f;
    trs_media_watch(&d.watch, d.filename, f);
    d.cyls = header.cyl ? header.cyl : 256;
    d.heads = heads;
    d.secs = kSectorsPerTrack;
    return true;
}

// open_image as the guest sees it: a unit that cannot be used shows "ID not
// found"; a unit newly opened shows ready.
bool open_drive(int unit)
{
    const bool was_open = state.d[unit].file != nullptr;
    if (!open_image(unit)) {
        fail(kErrorIdNotFound);
        return false;
    }
    if (!was_open) {
        state.status = kStatusReady;
    }
    return true;
}

// Where the selected sector begins in the image.
off_t sector_offset(const Drive& d)
{
    const off_t track = static_cast<off_t>(state.head) + static_cast<off_t>(d.heads) * state.cyl;
    return (kSectorsPerTrack * track + state.secnum % kSectorsPerTrack + 1) * kSectorSize;
}

// Sector numbers are taken modulo 32, and 32 itself passes the check, so
// that it reaches sector 0 of the track as it always has on these images.
// The cylinder is not held to the header's count: images in use hold more
// cylinders than their header gives.
bool find_sector(Uchar newstatus)
{
    if (!image_unchanged(state.drive, "; the unit is now empty")) {
        trs_hard_remove(state.drive);
    }
    if (!open_drive(state.drive)) return false;
    Drive& d = selected();
    if (state.head < d.heads && state.secnum <= d.secs) {
        if (fseeko(d.file, sector_offset(d), SEEK_SET) == 0) {
            state.status = newstatus;
            return true;
        }
    }
    error("trs_hard: requested cyl %d hd %d sec %d; max cyl %d hd %d sec %d", state.cyl, state.head,
          state.secnum, d.cyls, d.heads, d.secs);
    fail(kErrorIdNotFound);
    return false;
}

int command_nibble()
{
    return state.command >> 4;
}

bool transferring(int command)
{
    return command_nibble() == command && !(state.status & kStatusError) && state.bytesdone < kSectorSize &&
           selected().file;
}

bool at_directory_cylinder_byte()
{
    return state.bytesdone == kDirectoryCylinderByte && state.cyl == 0 && state.head == 0 &&
           state.secnum % kSectorsPerTrack == 0;
}

// The header repeats the directory cylinder that the guest's DOS keeps in
// its first sector. The checksum is left as it was, as other tools expect.
bool store_directory_cylinder(FILE* f, int value)
{
    const off_t position = ftello(f);
    return position >= 0 && fseeko(f, offsetof(ReedHardHeader, dcyl), SEEK_SET) == 0 && putc(value, f) != EOF &&
           fseeko(f, position, SEEK_SET) == 0;
}

int read_data()
{
    trs_hard_led(state.drive, 1);
    if (transferring(COMMAND_READ)) {
        const int c = getc(selected().file);
        state.data = static_cast<Uchar>(c == EOF ? 0xFF : c);
        state.bytesdone++;
    }
    return state.data;
}

void write_data(int value)
{
    trs_hard_led(state.drive, 1);
    state.data = static_cast<Uchar>(value);
    if (!transferring(COMMAND_WRITE)) return;
    FILE* f = selected().file;
    if (putc(value, f) == EOF || (at_directory_cylinder_byte() && !store_directory_cylinder(f, value))) {
        report_write_error(state.drive);
        return;
    }
    state.bytesdone++;
    if (state.bytesdone == kSectorSize && fflush(f) != 0) {
        report_write_error(state.drive);
    }
}

int write_protect_summary()
{
    int summary = 0;
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        open_drive(unit);
        if (state.d[unit].writeprot) {
            summary |= 0x80 >> unit | kSummaryAnyProtected;
        }
    }
    return summary;
}

// Every unit is tried, so that each reports what is wrong with its image;
// the units that cannot be used are the guest's concern only when it
// selects them.
void enable_device()
{
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        if (open_image(unit)) {
            state.present = 1;
        }
    }
    if (state.present) {
        state.status = kStatusReady;
    }
}

void write_control(int value)
{
    if (value & kControlReset) {
        trs_hard_init();
    }
    if ((value & kControlEnable) && !state.present) {
        enable_device();
    }
    state.control = static_cast<Uchar>(value);
}

// A transfer under way belongs to the unit it started on; selecting another
// unit ends it rather than carrying on at that unit's file position.
void write_drive_head(int value)
{
    if (value & 0x60) {
        error("trs_hard: size bits set to nonzero value (0x%02x)", value);
    }
    const Uchar drive = static_cast<Uchar>(value >> 3 & 0x03);
    if (drive != state.drive) {
        state.bytesdone = kSectorSize;
    }
    state.drive = drive;
    state.head = static_cast<Uchar>(value & 0x07);
    state.status = kStatusReady;
}

void run_restore()
{
    state.cyl = 0;
    state.status = kStatusReady;
}

bool refuse_multi_sector(const char* what)
{
    if (!(state.command & kMultiSector)) return false;
    error("trs_hard: multi-sector %s not supported (0x%02x)", what, state.command);
    fail(kErrorAborted);
    return true;
}

void run_read()
{
    if (!refuse_multi_sector("read")) {
        find_sector(kStatusDataRequest);
    }
}

void run_write()
{
    if (!refuse_multi_sector("write") && find_sector(kStatusDataRequest) && selected().writeprot) {
        fail(kErrorAborted);
    }
}

void run_find_sector()
{
    find_sector(kStatusReady);
}

void run_format()
{
    if (state.seccnt != kSectorsPerTrack) {
        error("trs_hard: can only do %d sectors/track, not %d", kSectorsPerTrack, state.seccnt);
    }
    if (state.secnum != kFormatSizeCode) {
        error("trs_hard: can only do %d bytes/sectors (code %d), not code %d", kSectorSize, kFormatSizeCode,
              state.secnum);
    }
    state.status = kStatusReady;
}

void run_init()
{
    error("trs_hard: init command (0x%02x) not implemented", state.command);
    state.status = kStatusReady;
}

struct CommandEntry {
    int nibble;
    void (*run)();
};

constexpr CommandEntry kCommands[] = {
    {COMMAND_RESTORE, run_restore},   {COMMAND_READ, run_read},     {COMMAND_WRITE, run_write},
    {COMMAND_VERIFY, run_find_sector}, {COMMAND_FORMAT, run_format}, {COMMAND_INIT, run_init},
    {COMMAND_SEEK, run_find_sector},
};

void write_command(int value)
{
    state.bytesdone = 0;
    state.command = static_cast<Uchar>(value);
    for (const CommandEntry& entry : kCommands) {
        if (entry.nibble == command_nibble()) {
            entry.run();
            return;
        }
    }
    error("trs_hard: unknown command 0x%02x", value);
}

struct ReadRegister {
    int port;
    int (*read)();
};

constexpr ReadRegister kReadRegisters[] = {
    {0xC0, write_protect_summary},
    {0xC1, [] { return int{state.control}; }},
    {0xC8, read_data},
    {0xC9, [] { return int{state.error}; }},
    {0xCA, [] { return int{state.seccnt}; }},
    {0xCB, [] { return int{state.secnum}; }},
    {0xCC, [] { return state.cyl & 0xFF; }},
    {0xCD, [] { return state.cyl >> 8; }},
    {0xCE, [] { return state.drive * 8 + state.head; }},
    {0xCF, [] { return int{state.status}; }},
};

struct WriteRegister {
    int port;
    void (*write)(int value);
};

constexpr WriteRegister kWriteRegisters[] = {
    {0xC1, write_control},
    {0xC8, write_data},
    {0xCA, [](int value) { state.seccnt = static_cast<Uchar>(value); }},
    {0xCB, [](int value) { state.secnum = static_cast<Uchar>(value); }},
    {0xCC, [](int value) { state.cyl = static_cast<Ushort>((state.cyl & 0xFF00) | (value & 0xFF)); }},
    {0xCD, [](int value) { state.cyl = static_cast<Ushort>((state.cyl & 0x00FF) | (value & 0xFF) << 8); }},
    {0xCE, write_drive_head},
    {0xCF, write_command},
};

// A reopened image stands at its start; a sector transfer that the
// snapshot caught half done goes on where it stopped.
void resume_transfer()
{
    const int nibble = command_nibble();
    if ((nibble == COMMAND_READ || nibble == COMMAND_WRITE) && transferring(nibble)) {
        Drive& d = selected();
        if (fseeko(d.file, sector_offset(d) + state.bytesdone, SEEK_SET) != 0) {
            state.bytesdone = kSectorSize;
        }
    }
}

void save_drive(FILE* file, const Drive& d)
{
    const int open = d.file != nullptr;
    trs_save_int(file, &open, 1);
    trs_save_filename(file, d.filename);
    trs_save_int(file, &d.writeprot, 1);
    trs_save_int(file, &d.cyls, 1);
    trs_save_int(file, &d.heads, 1);
    trs_save_int(file, &d.secs, 1);
}

void load_drive(FILE* file, int unit)
{
    Drive& d = state.d[unit];
    int open = 0;
    trs_load_int(file, &open, 1);
    trs_load_filename(file, d.filename);
    trs_load_int(file, &d.writeprot, 1);
    trs_load_int(file, &d.cyls, 1);
    trs_load_int(file, &d.heads, 1);
    trs_load_int(file, &d.secs, 1);
    if (open) {
        open_image(unit);
    }
}

}  // namespace

bool trs_hard_magic(const Uchar* bytes, size_t count)
{
    return count >= sizeof kHardMagic && memcmp(bytes, kHardMagic, sizeof kHardMagic) == 0;
}

bool trs_hard_file_has_magic(const char* name)
{
    Uchar start[sizeof kHardMagic] = {};
    FILE* file = fopen(name, "rb");
    if (!file) {
        return false;
    }
    const size_t got = fread(start, 1, sizeof start, file);
    fclose(file);
    return trs_hard_magic(start, got);
}

int trs_hard_in(int port)
{
    if (!state.present) return 0xFF;
    for (const ReadRegister& reg : kReadRegisters) {
        if (reg.port == port) return reg.read();
    }
    return 0xFF;
}

void trs_hard_out(int port, int value)
{
    for (const WriteRegister& reg : kWriteRegisters) {
        if (reg.port == port) {
            reg.write(value & 0xFF);
            return;
        }
    }
}

void trs_hard_init(void)
{
    state.cyl = 0;
    state.drive = 0;
    state.head = 0;
    state.status = 0;
    state.command = 0;
    state.control = 0;
    state.data = 0;
    state.error = 0;
    state.seccnt = 0;
    state.secnum = 0;
    for (Drive& d : state.d) {
        if (!d.file) {
            d.writeprot = 0;
            d.cyls = 0;
            d.heads = 0;
            d.secs = 0;
        }
    }
}

void trs_hard_attach(int drive, char* diskname)
{
    if (!valid_unit(drive)) return;
    Drive& d = state.d[drive];
    close_image(drive);
    const char* name = diskname ? diskname : "";
    if (strlen(name) >= sizeof d.filename) {
        error("trs_hard: image name too long (%zu characters)", strlen(name));
        trs_hard_remove(drive);
        return;
    }
    if (name[0] && say_why_not_an_image(drive, name)) {
        trs_hard_remove(drive);
        return;
    }
    strcpy(d.filename, name);
    if (!open_drive(drive)) {
        trs_hard_remove(drive);
        return;
    }
    if (d.writeprot) {
        error("hard-disk image %s on unit %d is write protected: %s", d.filename, drive, d.protection);
    }
    if (attach_hook) {
        attach_hook(drive, d.filename);
    }
}

void trs_hard_remove(int drive)
{
    if (!valid_unit(drive)) return;
    close_image(drive);
    if (remove_hook) {
        remove_hook(drive);
    }
    state.d[drive].filename[0] = '\0';
}

char* trs_hard_getfilename(int unit)
{
    static char none[1] = "";
    return valid_unit(unit) ? state.d[unit].filename : none;
}

int trs_hard_getwriteprotect(int unit)
{
    return valid_unit(unit) ? state.d[unit].writeprot : 0;
}

void trs_hard_set_attach_hooks(void (*attached)(int drive, char* filename), void (*removed)(int drive))
{
    attach_hook = attached;
    remove_hook = removed;
}

void trs_hard_flush(void)
{
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        if (state.d[unit].file && fflush(state.d[unit].file) != 0) {
            report_write_error(unit);
        }
        image_unchanged(unit, kWrittenElsewhere);
    }
}

void trs_hard_save(FILE* file)
{
    trs_save_int(file, &state.present, 1);
    trs_save_uchar(file, &state.control, 1);
    trs_save_uchar(file, &state.data, 1);
    trs_save_uchar(file, &state.error, 1);
    trs_save_uchar(file, &state.seccnt, 1);
    trs_save_uchar(file, &state.secnum, 1);
    trs_save_uint16(file, &state.cyl, 1);
    trs_save_uchar(file, &state.drive, 1);
    trs_save_uchar(file, &state.head, 1);
    trs_save_uchar(file, &state.status, 1);
    trs_save_uchar(file, &state.command, 1);
    trs_save_int(file, &state.bytesdone, 1);
    for (const Drive& d : state.d) {
        save_drive(file, d);
    }
}

void trs_hard_load(FILE* file)
{
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        close_image(unit);
    }
    trs_load_int(file, &state.present, 1);
    trs_load_uchar(file, &state.control, 1);
    trs_load_uchar(file, &state.data, 1);
    trs_load_uchar(file, &state.error, 1);
    trs_load_uchar(file, &state.seccnt, 1);
    trs_load_uchar(file, &state.secnum, 1);
    trs_load_uint16(file, &state.cyl, 1);
    trs_load_uchar(file, &state.drive, 1);
    trs_load_uchar(file, &state.head, 1);
    trs_load_uchar(file, &state.status, 1);
    trs_load_uchar(file, &state.command, 1);
    trs_load_int(file, &state.bytesdone, 1);
    // The unit and head registers index the units and select a track: a
    // damaged snapshot must not take them past what the hardware can hold.
    state.drive &= 0x03;
    state.head &= 0x07;
    if (state.bytesdone < 0 || state.bytesdone > kSectorSize) {
        state.bytesdone = kSectorSize;
    }
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        load_drive(file, unit);
    }
    resume_transfer();
}
