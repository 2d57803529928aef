// Snapshot files: the sections in their order, the check of a whole file
// before it is loaded, and the save through a temporary file.
#include "state/trs_state_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_replace.h"
#include "base/machine.h"
#include "base/media_file.h"
#include "base/z80_state.h"
#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/trs_imp_exp.h"
#include "core/z80.h"
#include "host/trs_uart.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"

namespace {

// Bytes of a file name with its NUL, so 1023 characters is the longest that a save accepts as its
// own name or the check accepts inside a snapshot.
constexpr size_t kNameSize = 1024;
// The banner and the 4-byte version. apply_snapshot() starts the loads just after them, and a file
// shorter than this is refused before it is parsed.
constexpr size_t kHeaderBytes = kStateBannerLength + 4;
// Far above the largest snapshot (eight JV3 drives and every name at its
// longest come to about 0.6 MB): a longer file is not one.
constexpr size_t kMaxStateBytes = 4u << 20;

// The pending event's function as the file names it. Code 1 is the
// cassette's state event (its state machine as the scheduler calls it).
const TrsEventCode kEventCodes[] = {
    {1, assert_state_event},
    {2, transition_out},
    {3, trs_cassette_kickoff},
    {4, orch90_flush},
    {5, trs_cassette_fall_interrupt},
    {6, trs_cassette_rise_interrupt},
    {7, trs_cassette_update},
    {8, trs_disk_lostdata},
    {9, trs_disk_done},
    {10, trs_disk_firstdrq},
    {11, trs_reset_button_interrupt},
    {12, trs_uart_set_avail},
    {13, trs_uart_set_empty},
};
constexpr int kEventCodeCount = static_cast<int>(std::size(kEventCodes));

void save_interrupts(FILE* file)
{
    // Save and load must pass the same table, so that a code written for a function leads back to
    // that function.
    trs_interrupt_save(file, kEventCodes, kEventCodeCount);
}

void load_interrupts(FILE* file)
{
    trs_interrupt_load(file, kEventCodes, kEventCodeCount);
}

// ---------------------------------------------------------------------------
// The check of a whole file. It walks the sections as their loads will read
// them, through the same primitives, and notes what the loads cannot report
// afterwards: the media each drive had and how it stood.

struct StagedImage {
    bool open;
    int writeprot;
    char name[kNameSize];
};

// The media as the file records them, collected by the check because the section loads return
// nothing; report_media() compares them with what is found after the load.
struct StagedMedia {
    StagedImage floppy[NDRIVES];
    StagedImage hard[HARD_UNITS];
    char tape[kNameSize];
};

// Passed through the whole check. The first problem noted stops all further reading, so the
// section checks can run straight on without testing each value they get.
struct Check {
    FILE* file;
    size_t size;
    // Set by check_display() and needed by check_memory(), so the display section has to come
    // first.
    int model;
    StagedMedia* media;
    const char* section;
    char problem[256];  // empty while the file is sound
};

__attribute__((format(printf, 2, 3))) void fail(Check& c, const char* fmt, ...)
{
    // The first problem is kept; later ones may only follow from the zeros the readers return
    // after it.
    if (c.problem[0]) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    vsnprintf(c.problem, sizeof c.problem, fmt, args);
    va_end(args);
}

// Asked before each read or skip of a section. Once a problem is noted it refuses everything,
// which turns the rest of the walk into no-ops.
bool room(Check& c, size_t bytes)
{
    if (c.problem[0]) {
        return false;
    }
    const long at = ftell(c.file);
    // With 100 bytes and the position at 98, a request for 4 finds 2 left and fails. The position
    // cannot pass the size, since every move is checked here first, so the unsigned subtraction
    // does not wrap.
    if (at < 0 || c.size - static_cast<size_t>(at) < bytes) {
        fail(c, "it ends in the middle of its %s section", c.section);
        return false;
    }
    return true;
}

// Bytes passed over here are tested for being present, not for their values.
void skip(Check& c, size_t bytes)
{
    if (room(c, bytes)) {
        fseek(c.file, static_cast<long>(bytes), SEEK_CUR);
    }
}

// Gives 0 when the file is too short. A caller's complaint about that 0 is dropped by fail(), as
// the short section has already been noted.
int get_int(Check& c)
{
    int value = 0;
    if (room(c, 4)) {
        trs_load_int(c.file, &value, 1);
    }
    return value;
}

void get_ints(Check& c, int* values, int count)
{
    for (int i = 0; i < count; i++) {
        values[i] = get_int(c);
    }
}

Uchar get_byte(Check& c)
{
    Uchar value = 0;
    if (room(c, 1)) {
        trs_load_uchar(c.file, &value, 1);
    }
    return value;
}

uint32_t get_u32(Check& c)
{
    uint32_t value = 0;
    if (room(c, 4)) {
        trs_load_uint32(c.file, &value, 1);
    }
    return value;
}

// A float's 20 characters must hold a number and nothing else.
float get_float(Check& c)
{
    // One byte more than the field, all zero, so that strtof() finds a terminator after 20
    // characters.
    char text[21] = {};
    if (!room(c, 20) || fread(text, 1, 20, c.file) != 20) {
        return 0;
    }
    char* end = nullptr;
    const float value = strtof(text, &end);
    // Leading spaces are accepted by strtof(), but the number must end at the 20th character.
    // Infinities, NaN and values too large for a float, such as 1e99, fail the finite test.
    if (end == text || end != text + 20 || !std::isfinite(value)) {
        fail(c, "its %s section holds \"%s\" where a number belongs", c.section, text);
    }
    return value;
}

void get_name(Check& c, char (&name)[kNameSize])
{
    // The name is a valid empty string on every early return.
    name[0] = '\0';
    Ushort length = 0;
    if (!room(c, 2)) {
        return;
    }
    trs_load_uint16(c.file, &length, 1);
    // Tested before the bytes are read: 1023 is the longest length that leaves room for the NUL in
    // the buffer. A length of 0 is accepted and gives an empty name.
    if (length >= kNameSize) {
        fail(c, "its %s section names a file of %u characters (at most %zu fit)", c.section, length, kNameSize - 1);
        return;
    }
    if (room(c, length) && fread(name, 1, length, c.file) == length) {
        name[length] = '\0';
        // A NUL among the bytes makes strlen() stop short of the stored length; the name used
        // later would then differ from the one in the file.
        if (strlen(name) != length) {
            fail(c, "its %s section names a file with a NUL in its name", c.section);
        }
    }
}

// The name is dropped, but its length and contents are still checked.
void skip_name(Check& c)
{
    char name[kNameSize];
    get_name(c, name);
}

bool open_flag(Check& c, const char* what)
{
    const int flag = get_int(c);
    if (flag != 0 && flag != 1) {
        fail(c, "its %s section has %d as the open flag of %s", c.section, flag, what);
    }
    return flag == 1;
}

bool known_model(int model)
{
    return model == MODEL_I || model == MODEL_III || model == MODEL_4 || model == MODEL_4P;
}

// A queued key event: a matrix key or a shift action, pressed or released.
bool key_event_valid(int event)
{
    const int code = event & ~KEY_RELEASE;
    // No bit may be set outside the release flag and the low byte. With the release flag removed,
    // the code must lie below KEY_NONE or in the range from SHIFT_NEUTRAL to ALL_KEYS_UP.
    return (event & ~(KEY_RELEASE | 0xFF)) == 0 && (code < KEY_NONE || (code >= SHIFT_NEUTRAL && code <= ALL_KEYS_UP));
}

constexpr size_t kBoardBytes = 256 * 128 + 7;

void check_display(Check& c)
{
    c.model = get_int(c);
    if (!c.problem[0] && !known_model(c.model)) {
        fail(c, "it is of model %d, which does not exist", c.model);
    }
    skip(c, kScreenBytes);
    int layout[7];
    get_ints(c, layout, 7);
    // The layout's numbers must agree with one another: 16 rows of 64 columns make 1024
    // characters, 24 rows of 80 make 1920, and layout[5] is 1 only for the second. The wide screen
    // is refused for MODEL_I.
    const bool narrow = layout[0] == 1024 && layout[1] == 16 && layout[2] == 64 && layout[5] == 0;
    const bool wide = layout[0] == 1920 && layout[1] == 24 && layout[2] == 80 && layout[5] == 1;
    if (!narrow && !(wide && c.model != MODEL_I)) {
        fail(c, "its screen of %d x %d characters is not one its model has", layout[2], layout[1]);
    }
    // The mask leaves any bit other than the three known modes, so one unknown bit is enough to
    // refuse the file.
    if ((layout[3] & ~(EXPANDED | INVERSE | ALTERNATE)) || layout[6] < 0 || layout[6] > 10) {
        fail(c, "its display mode %d or character set %d does not exist", layout[3], layout[6]);
    }
    skip(c, kBoardBytes);
    // The queue's events come first, followed by the head's place and the number of entries. Every
    // place is checked, including those outside the part in use.
    int queue[KEY_QUEUE_SIZE + 2];
    get_ints(c, queue, KEY_QUEUE_SIZE + 2);
    for (int i = 0; i < KEY_QUEUE_SIZE; i++) {
        if (!key_event_valid(queue[i])) {
            fail(c, "its keyboard queue holds %d, which is no key", queue[i]);
        }
    }
    const int head = queue[KEY_QUEUE_SIZE];
    const int entries = queue[KEY_QUEUE_SIZE + 1];
    // The head must be an index within the queue, while the count may equal the queue's size,
    // which is a full queue.
    if (head < 0 || head >= KEY_QUEUE_SIZE || entries < 0 || entries > KEY_QUEUE_SIZE) {
        fail(c, "its keyboard queue has %d keys from place %d", entries, head);
    }
}

// The tape's name is kept for report_media(). After it come 176 bytes in a fixed order: 16, two
// floats of 20, 72, another float of 20, and 28. Only the floats are examined, as they are stored
// as text.
void check_cassette(Check& c)
{
    get_name(c, c.media->tape);
    skip(c, 4 * 4);
    get_float(c);
    get_float(c);
    skip(c, 4 * 4 + 4 + 4 + 3 * 8 + 5 * 4 + 4);
    get_float(c);
    skip(c, 4 * 4 + 2 * 4 + 4);
}

// Comes to 76 bytes; check_floppy() skips two such records. These sizes must match what the loads
// read: a field added there without its bytes here shifts every later value the check reads.
constexpr size_t kFdcRecordBytes = 5 + 6 * 4 + 5 * 4 + 2 + 3 * 4 + 1 + 4 + 8;
constexpr size_t kJv3RecordBytes = 4 * 4 + 3 * 4 + JV3_IDS * sizeof(SectorId) + JV3_IDS * 4 + JV3_IDS * 2 +
                                   JV3_TRACKS * 2 * 2;
constexpr size_t kRealRecordBytes = 6 * 4 + sizeof(RealState::buf);
constexpr size_t kDmkRecordBytes = 9 * 4 + sizeof(DMKState::buf);

// The length of a drive's record depends on its image type. A type that is neither DISK_JV3 nor
// DISK_REAL is measured as a DMK record.
size_t image_record_bytes(int emutype)
{
    if (emutype == DISK_JV3) {
        return kJv3RecordBytes;
    }
    return emutype == DISK_REAL ? kRealRecordBytes : kDmkRecordBytes;
}

void check_floppy(Check& c)
{
    skip(c, 4 + 4);
    get_float(c);
    skip(c, 4 + 4 + 2 * kFdcRecordBytes);
    // A drive's four numbers precede its open flag and name. The first is its write protection,
    // the third the image type that decides how many bytes follow the name.
    for (StagedImage& drive : c.media->floppy) {
        int fields[4];
        get_ints(c, fields, 4);
        drive.writeprot = fields[0];
        drive.open = open_flag(c, "a floppy drive");
        get_name(c, drive.name);
        skip(c, image_record_bytes(fields[2]));
    }
}

void check_hard(Check& c)
{
    skip(c, 4 + 5 + 2 + 4 + 4);
    // Unlike a floppy drive, a unit has its flag and name before its four numbers, the first of
    // which is its write protection.
    for (StagedImage& unit : c.media->hard) {
        unit.open = open_flag(c, "a hard drive");
        get_name(c, unit.name);
        int fields[4];
        get_ints(c, fields, 4);
        unit.writeprot = fields[0];
    }
}

void check_interrupts(Check& c)
{
    skip(c, 3);
    const int hz = get_int(c);
    const uint32_t cycles = get_u32(c);
    // From 1 to 1000 ticks a second are accepted, and a tick must last at least one T-state.
    if (!c.problem[0] && (hz < 1 || hz > 1000 || cycles == 0)) {
        fail(c, "its timer of %d ticks a second and %u T-states a tick cannot run", hz, cycles);
    }
    skip(c, 4 * 4);
}

void check_memory(Check& c)
{
    skip(c, MEMORY_SIZE);
    MemSnapshotSelection selection{};
    selection.rom_size = get_int(c);
    selection.video_size = get_int(c);
    // Both areas are stored at their full size, whatever rom_size and video_size say, so the skip
    // does not depend on values from the file.
    skip(c, ROM_4_SIZE + VIDEO_4_SIZE);
    selection.map = get_int(c);
    get_ints(c, selection.bank, 2);
    selection.video_offset = get_int(c);
    selection.romin = get_int(c);
    // The fields are judged together and against the model noted by check_display(), since a map,
    // bank or offset that suits one model may not exist on another.
    if (!c.problem[0] && !mem_snapshot_selection_valid(c.model, selection)) {
        fail(c, "its memory map %#x (ROM of %d bytes, banks %#x and %#x, video offset %d) is not one its model has",
             selection.map, selection.rom_size, selection.bank[0], selection.bank[1], selection.video_offset);
    }
}

void check_serial(Check& c)
{
    skip_name(c);
    skip(c, 2 * 4);
}

void check_cpu(Check& c)
{
    skip(c, 12 * 2 + 1);
    const Uchar mode = get_byte(c);
    // The Z80 has interrupt modes 0, 1 and 2 only.
    if (mode > 2) {
        fail(c, "its CPU is in interrupt mode %u", mode);
    }
    skip(c, 4 * 4 + 8);
    const float mhz = get_float(c);
    // Written as the negation of the accepted range, so that zero, negative speeds and anything
    // above 1000 MHz are refused.
    if (!c.problem[0] && !(mhz > 0.0f && mhz <= 1000.0f)) {
        fail(c, "its CPU runs at %g MHz", static_cast<double>(mhz));
    }
    skip(c, 2 * 8);
}

void check_traps(Check& c)
{
    // Two tables of 32 slots follow each other: the first has a flag and a name per slot, the
    // second five numbers and a name.
    for (int slot = 0; slot < 32; slot++) {
        open_flag(c, "a directory slot");
        skip_name(c);
    }
    for (int slot = 0; slot < 32; slot++) {
        skip(c, 5 * 4);
        skip_name(c);
    }
}

// A section's three functions must agree on its bytes. None of the sections stores its length, so
// a mismatch would make the next one start at the wrong place.
struct Section {
    const char* name;
    void (*save)(FILE* file);
    void (*load)(FILE* file);
    void (*check)(Check& c);
};

// The rows stand in file order, and saving, checking and loading all walk them, so moving a row
// changes the format. The display row must precede the memory row, whose check needs the model.
const Section kSections[] = {
    {"display", trs_main_save, trs_main_load, check_display},
    {"cassette", trs_cassette_save, trs_cassette_load, check_cassette},
    {"floppy", trs_disk_save, trs_disk_load, check_floppy},
    {"hard-disk", trs_hard_save, trs_hard_load, check_hard},
    {"interrupt", save_interrupts, load_interrupts, check_interrupts},
    {"port", trs_io_save, trs_io_load, [](Check& c) { skip(c, 4 * 4); }},
    {"memory", trs_mem_save, trs_mem_load, check_memory},
    {"keyboard", trs_keyboard_save, trs_keyboard_load, [](Check& c) { skip(c, 56); }},
    {"serial-port", trs_uart_save, trs_uart_load, check_serial},
    {"CPU", trs_z80_save, trs_z80_load, check_cpu},
    {"emulator-trap", trs_imp_exp_save, trs_imp_exp_load, check_traps},
};

void check_header(Check& c)
{
    char banner[kStateBannerLength];
    // The size is tested first, so a very short file is called no snapshot rather than one that
    // ends too early.
    if (c.size < kStateBannerLength || fread(banner, 1, kStateBannerLength, c.file) != kStateBannerLength ||
        memcmp(banner, kStateBanner, kStateBannerLength) != 0) {
        fail(c, "it is not a snapshot file");
        return;
    }
    c.section = "header";
    const uint32_t version = get_u32(c);
    // Only the exact version is accepted; older and newer files are refused alike.
    if (!c.problem[0] && version != kStateVersion) {
        fail(c, "it is of version %u; this emulator reads version %u", version, kStateVersion);
    }
}

// Fills c.problem when the file is not a snapshot this emulator can load.
void check_file(Check& c)
{
    check_header(c);
    // The loop runs on after a problem, which costs little because room() then refuses every read.
    for (const Section& section : kSections) {
        c.section = section.name;
        section.check(c);
    }
    // A sound file ends exactly where the last section does. Extra bytes mean the walk and the
    // file disagree, so they are refused as well.
    const long end = ftell(c.file);
    if (!c.problem[0] && end >= 0 && static_cast<size_t>(end) != c.size) {
        fail(c, "it goes on for %zu bytes after the end of a snapshot", c.size - static_cast<size_t>(end));
    }
}

// ---------------------------------------------------------------------------
// Reading the file.

// The whole file, or false after the message.
bool read_snapshot(const char* filename, std::vector<Uchar>& bytes)
{
    struct stat st;
    if (stat(filename, &st) != 0) {
        error("cannot load snapshot %s: %s", filename, strerror(errno));
        return false;
    }
    // Tested before fopen(), which could wait on a named pipe.
    if (!S_ISREG(st.st_mode)) {
        error("cannot load snapshot %s: it is not a file", filename);
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxStateBytes) {
        error("cannot load snapshot %s: it is too large to be a snapshot; the machine goes on as it was", filename);
        return false;
    }
    FILE* file = fopen(filename, "rb");
    if (!file) {
        error("cannot load snapshot %s: %s", filename, strerror(errno));
        return false;
    }
    // One byte more than the file had, to see it if it has grown since.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    // Compared with the size from stat() below: a file that has shrunk gives fewer bytes, one that
    // has grown gives one more, and both are refused.
    const size_t got = fread(bytes.data(), 1, bytes.size(), file);
    // Asked before fclose(), after which the stream may no longer be used.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        error("cannot load snapshot %s: it could not be read", filename);
        return false;
    }
    if (got != static_cast<size_t>(st.st_size)) {
        error("cannot load snapshot %s: it changed while it was read; the machine goes on as it was", filename);
        return false;
    }
    // Drops the spare byte, so that the vector's size is the file's size, which the check relies
    // on for its end.
    bytes.resize(got);
    return true;
}

// What the loads could not say themselves: a hard disk's or the tape's
// image missing or now read-only. The floppy drives say it as they reopen.
void report_media(const StagedMedia& media)
{
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        const StagedImage& was = media.hard[unit];
        // A unit that was closed or had no name in the snapshot has nothing to reopen.
        if (!was.open || !was.name[0]) {
            continue;
        }
        if (access(was.name, F_OK) != 0) {
            error("hard drive %d: cannot reopen %s: %s; the unit is empty", unit, was.name, strerror(errno));
        } else if (!was.writeprot && trs_hard_getwriteprotect(unit)) {
            // Said only when the snapshot had the unit writable, so protection that was there at
            // the save causes no message.
            error("hard drive %d: %s can no longer be written; the unit is write protected", unit, was.name);
        }
    }
    if (media.tape[0] && access(media.tape, R_OK) != 0) {
        error("cassette: cannot reopen %s: %s", media.tape, strerror(errno));
    }
}

// The loads report no errors, so the bytes must have passed check_file() first. The one failure
// possible here comes before the first load and leaves the machine untouched.
bool apply_snapshot(const char* filename, std::vector<Uchar>& bytes)
{
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) {
        error("cannot load snapshot %s: %s", filename, strerror(errno));
        return false;
    }
    fseek(file, static_cast<long>(kHeaderBytes), SEEK_SET);
    for (const Section& section : kSections) {
        section.load(file);
    }
    fclose(file);
    // Called once every section is in, since the memory, port and CPU sections load after the
    // interrupt section.
    trs_interrupt_settle_after_load();
    return true;
}

// ---------------------------------------------------------------------------
// Writing the file.

// The sections in memory; false when the stream could not be made.
bool build_snapshot(std::string& out)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    if (!file) {
        return false;
    }
    fwrite(kStateBanner, 1, kStateBannerLength, file);
    const uint32_t version = kStateVersion;
    trs_save_uint32(file, &version, 1);
    for (const Section& section : kSections) {
        section.save(file);
    }
    // open_memstream() settles the data pointer and size when the stream is flushed or closed, so
    // they are read only after this close.
    const bool written = fclose(file) == 0;
    if (written) {
        out.assign(data, size);
    }
    // The buffer belongs to the caller of open_memstream() and is freed whether or not the close
    // succeeded.
    free(data);
    return written;
}

// The file a save replaces: the target of a link, so that the link stays;
// empty after the message when the name is no file to write.
std::string save_target(const char* filename)
{
    struct stat st;
    // A name that cannot be examined, usually because it does not exist yet, is returned as given;
    // if its folder is unusable, replace_file() reports that.
    if (lstat(filename, &st) != 0) {
        return filename;
    }
    std::string target = filename;
    if (S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(filename, resolved)) {
            return filename;
        }
        target = resolved;
        // Replaces the link's own status with its target's, so the tests below judge the file that
        // would be replaced.
        if (stat(resolved, &st) != 0) {
            return target;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        error("cannot save snapshot %s: it is not a file", filename);
        return "";
    }
    // rename() needs permission on the folder, not on the file it replaces, so a read-only
    // snapshot has to be refused here.
    if (trs_media_mode_protected(target.c_str())) {
        error("cannot save snapshot %s: the file is write protected", filename);
        return "";
    }
    return target;
}

// Writes a temporary file beside the target and renames it into place.
bool replace_file(const char* filename, const std::string& target, const std::string& data)
{
    // Being in the target's folder keeps both names on one file system, which rename() requires.
    // mkstemp() replaces the six X's in place, so temp then holds the real name.
    std::string temp = target + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        error("cannot save snapshot %s: %s", filename, strerror(errno));
        return false;
    }
    // mkstemp() creates the file for its owner alone, hence the change of mode. fsync() comes
    // before the rename, so that the target's name is not given to data that has yet to reach the
    // disk.
    bool done = fchmod(fd, trs_new_file_mode()) == 0 && trs_write_all(fd, data.data(), data.size()) && fsync(fd) == 0;
    const int saved_errno = errno;
    // close() stands first in the expression, so the descriptor is closed even when an earlier
    // step failed.
    done = close(fd) == 0 && done;
    if (done && rename(temp.c_str(), target.c_str()) == 0) {
        return true;
    }
    // With done true it was the rename that failed, and its errno is taken before unlink() can
    // change it.
    const int reason = done ? errno : saved_errno;
    unlink(temp.c_str());
    error("cannot save snapshot %s: %s", filename, strerror(reason));
    return false;
}

}  // namespace

int trs_state_save(const char* filename)
{
    if (!filename || !filename[0]) {
        error("cannot save a snapshot without a file name");
        return -1;
    }
    if (strlen(filename) >= kNameSize) {
        error("cannot save snapshot: its name is longer than %zu characters", kNameSize - 1);
        return -1;
    }
    const std::string target = save_target(filename);
    if (target.empty()) {
        return -1;
    }
    std::string data;
    // The snapshot is complete in memory before replace_file() creates anything, so a failure here
    // leaves the folder and any older snapshot as they were.
    if (!build_snapshot(data)) {
        error("cannot save snapshot %s: %s", filename, strerror(errno));
        return -1;
    }
    return replace_file(filename, target, data) ? 0 : -1;
}

int trs_state_load(const char* filename)
{
    if (!filename || !filename[0]) {
        error("cannot load a snapshot without a file name");
        return -1;
    }
    std::vector<Uchar> bytes;
    if (!read_snapshot(filename, bytes)) {
        return -1;
    }
    // Also catches an empty file, which read_snapshot() returns as an empty vector.
    if (bytes.size() < kHeaderBytes) {
        error("cannot load snapshot %s: it is not a snapshot file; the machine goes on as it was", filename);
        return -1;
    }
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) {
        error("cannot load snapshot %s: %s", filename, strerror(errno));
        return -1;
    }
    StagedMedia media{};
    Check check{file, bytes.size(), 0, &media, "header", ""};
    // Everything up to here only reads the file's bytes; the machine changes first in
    // apply_snapshot(), so a refused snapshot leaves it running as before.
    check_file(check);
    fclose(file);
    if (check.problem[0]) {
        error("cannot load snapshot %s: %s; the machine goes on as it was", filename, check.problem);
        return -1;
    }
    if (!apply_snapshot(filename, bytes)) {
        return -1;
    }
    // Has to follow the loads, as it asks the hard-disk units for the write protection they have
    // now.
    report_media(media);
    trs_screen_show_loaded_machine();
    return 0;
}
