/*
 * Makes blank floppy and hard-disk images, switches write protection on the image in a drive, and
 * reports on what an image file holds. Each blank image is put together in memory and written in
 * one go through the replacing write. The protect functions note the image's name, empty the
 * drive, change the file and put the image back, so that the emulator reads its new state. A
 * description picks hard disk or floppy by the magic bytes, loads the image into drive or unit 0
 * with the emulator's own loader and reads the result there. It leaves that drive empty, so it
 * must not run while a guest is using it.
 */
#include "storage/trs_mkdisk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file_replace.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"

namespace {

// A file with none of these bits set is reported as read-only by print_protection.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// DMK track lengths with the pointer table, by drive size (5-inch, 8-inch)
// and density (single, double): room for a whole track of either density
// as the image stores it.
constexpr int kDmkTrackLength[2][2] = {
    {0x0CC0, 0x1900},
    {0x14E0, 0x2940},
};

// The defaults pass usable_hard_geometry without a warning: 202 cylinders stay under the 203
// limit, and 256 sectors in 8 granules give 32 sectors each, exactly the most allowed.
constexpr int kHardDefaultCylinders = 202;
constexpr int kHardDefaultSectors = 256;
constexpr int kHardDefaultGranules = 8;
constexpr int kHardDefaultDirectory = 1;
constexpr int kHardMaxGranules = 8;
constexpr int kHardMaxSectorsPerGranule = 32;
constexpr int kHardSectorBytes = 256;
constexpr int kHardSectorsPerTrack = 32;
constexpr Uchar kHardProtected = 0x80;  // flag1

// The hard-disk geometry checks, in order; a warning lets the image be made.
struct HardCheck {
    // Returns true when the geometry is bad, so the table lists failures and not requirements.
    bool (*fails)(int cyl, int sec);
    const char* message;
    // True stops the check with a refusal; false only prints the message and goes on to the next
    // entry.
    bool fatal;
};
// The order matters for what is printed: 300 cylinders stop at the fatal "> 256" entry and never
// reach the 203 warning, while 240 cylinders print the warning and go on.
constexpr HardCheck kHardChecks[] = {
    {[](int cyl, int) { return cyl < 3; }, " error: cyl < 3", true},
    {[](int cyl, int) { return cyl > 256; }, " error: cyl > 256", true},
    {[](int cyl, int) { return cyl > 203; }, " warning: cyl > 203 is incompatible with VORNHARD/DCT", false},
    {[](int, int sec) { return sec < 4; }, " error: sec < 4", true},
    {[](int, int sec) { return sec > 256; }, " error: sec > 256", true},
};

constexpr int kJv1TrackBytes = 10 * 256;
constexpr int kJv1MaxTracks = 255;

// Writes the whole file through a temporary one: a file that could not be
// written whole is not left behind as an image, and one it was to replace
// stays as it was.
bool write_new_file(const char* fname, const void* data, size_t size)
{
    return trs_replace_file(fname, data, size) == 0;
}

// The value -1 stands for "not given". A 0 is passed through as a real value and is left to the
// range checks.
int default_for(int value, int fallback)
{
    return value == -1 ? fallback : value;
}

// Messages go to standard output and cover only the table's checks; a bad granule count or
// directory cylinder is refused without one.
bool usable_hard_geometry(int cyl, int sec, int gran, int dir)
{
    for (const HardCheck& check : kHardChecks) {
        if (check.fails(cyl, sec)) {
            printf("%s\n", check.message);
            if (check.fatal) {
                return false;
            }
        }
    }
    // The granules must divide the sectors evenly: 256 sectors with 6 granules fail on the
    // remainder, and with 4 granules on 64 sectors per granule. The directory may not lie on
    // cylinder 0 and must lie inside the disk.
    return gran >= 1 && gran <= kHardMaxGranules && gran <= sec && sec % gran == 0 &&
           sec / gran <= kHardMaxSectorsPerGranule && dir >= 1 && dir < cyl;
}

// The stored checksum counts as zero, so the result is the same before and after it is filled in.
// That lets blank_hard_header compute it and describe_hard compare it with the same function.
Uchar hard_checksum(const ReedHardHeader& header)
{
    const auto* bytes = reinterpret_cast<const Uchar*>(&header);
    unsigned int sum = 0;
    for (size_t i = 0; i < offsetof(ReedHardHeader, label); i++) {
        sum += i == offsetof(ReedHardHeader, cksum) ? 0 : bytes[i];
    }
    return static_cast<Uchar>((sum & 0xFF) ^ 0x4C);
}

// Expects a geometry that usable_hard_geometry has accepted, since the values are cut to a byte
// here without another check.
ReedHardHeader blank_hard_header(const char* fname, int cyl, int sec, int gran, int dir)
{
    // Zeroing the whole header leaves the image unprotected (flag1 is 0) and ends the label and
    // the name with a zero, as neither copy below writes one.
    ReedHardHeader header{};
    header.id1 = kHardMagic[0];
    header.id2 = kHardMagic[1];
    header.ver = kHardMagic[2];
    header.blks = 1;
    header.mb4 = 4;
    header.crtr = 0x42;
    const time_t now = time(nullptr);
    struct tm local {};
    // When the local time is not to be had, the date stays 0/0/0 and the image is made all the
    // same.
    if (localtime_r(&now, &local)) {
        header.mm = static_cast<Uchar>(local.tm_mon + 1);
        header.dd = static_cast<Uchar>(local.tm_mday);
        header.yy = static_cast<Uchar>(local.tm_year & 0xFF);
    }
    // A count of 256 does not fit in a byte and becomes 0, which readers of the header take as 256
    // again; the same holds for the sectors below.
    header.cyl = static_cast<Uchar>(cyl & 0xFF);
    header.sec = static_cast<Uchar>(sec & 0xFF);
    header.gran = static_cast<Uchar>(gran);
    header.dcyl = static_cast<Uchar>(dir);
    memcpy(header.label, "vornhard", 8);
    // The name runs on from its own field into the reserved bytes, with its
    // terminating zero inside the header.
    auto* bytes = reinterpret_cast<Uchar*>(&header);
    const size_t room = sizeof header - offsetof(ReedHardHeader, filename) - 1;
    memcpy(bytes + offsetof(ReedHardHeader, filename), fname, std::min(strlen(fname), room));
    // Must come after the other fields are set, because the sum covers everything in front of the
    // label.
    header.cksum = hard_checksum(header);
    return header;
}

// Unprotecting gives back the write permission a new file of the user's
// would have, and always the owner's: never more than the user allows.
mode_t writable_mode(mode_t mode)
{
    // The mask can only be read by setting a new one, so the second call puts the old one straight
    // back.
    const mode_t mask = umask(0);
    umask(mask);
    // With a mask of 022, mode 0444 becomes 0644; with a mask of 002 it becomes 0664.
    return mode | S_IWUSR | (kWriteBits & ~mask);
}

// Writes one byte of the image's own header. The owner needs write
// permission for that, whatever the file's mode will be afterwards.
void set_image_flag(const std::string& name, mode_t mode, long at, int value)
{
    chmod(name.c_str(), mode | S_IWUSR);
    FILE* file = fopen(name.c_str(), "r+");
    // A file that cannot be opened is left as it is, and nothing is reported; the caller still
    // sets the mode and puts the image back.
    if (!file) {
        return;
    }
    if (fseek(file, at, SEEK_SET) == 0) {
        putc(value, file);
    }
    fclose(file);
}

void set_hard_flag(const std::string& name, mode_t mode, int writeprot)
{
    chmod(name.c_str(), mode | S_IWUSR);
    FILE* file = fopen(name.c_str(), "r+");
    if (!file) {
        return;
    }
    const long at = offsetof(ReedHardHeader, flag1);
    int flag = EOF;
    if (fseek(file, at, SEEK_SET) == 0) {
        flag = getc(file);
    }
    // Only bit 7 changes, so a flag byte of 0x01 becomes 0x81 and back. The second seek returns to
    // the byte just read, and C also requires a seek between reading and writing on the same
    // stream.
    if (flag != EOF && fseek(file, at, SEEK_SET) == 0) {
        putc(writeprot ? flag | kHardProtected : flag & ~kHardProtected, file);
    }
    fclose(file);
}

// ---- Describing an image ----

void complain(FILE* err, const char* fname, const char* what)
{
    fprintf(err, "%s: %s: %s\n", program_name, fname, what);
}

// `effective` is the emulator's own verdict. The image's flag and the file mode are printed beside
// it because either one can be the cause.
void print_protection(FILE* out, bool effective, const char* flag, const struct stat& st)
{
    fprintf(out, "  write protected: %s (%s, file mode %04o%s)\n", effective ? "yes" : "no", flag,
            static_cast<unsigned int>(st.st_mode & 07777), st.st_mode & kWriteBits ? "" : ", read-only");
}

const char* density_name(bool double_density)
{
    return double_density ? "double density" : "single density";
}

// What one track side holds: sector counts by density and size, and the
// oddities worth a word.
struct TrackSide {
    // The map keeps its keys sorted, single density first and then by size, so track sides with
    // equal contents give equal text whatever order their sectors were found in. print_tracks
    // relies on that to join them.
    std::map<std::pair<bool, int>, int> sectors;  // (double density, bytes) -> count
    int crc_errors = 0;
    int non_ibm = 0;
    int foreign = 0;  // IDs giving another track number

    // Gives for example "10 x 256 bytes single density; 1 with CRC errors". Notes with a count of
    // zero are left out.
    std::string text() const
    {
        if (sectors.empty()) {
            return "unformatted";
        }
        std::string line;
        for (const auto& [kind, count] : sectors) {
            line += (line.empty() ? "" : ", ") + std::to_string(count) + " x " + std::to_string(kind.second) +
                    " bytes " + density_name(kind.first);
        }
        const std::pair<int, const char*> notes[] = {
            {crc_errors, "with CRC errors"}, {non_ibm, "non-IBM"}, {foreign, "giving another track number"}};
        for (const auto& [count, what] : notes) {
            if (count) {
                line += "; " + std::to_string(count) + " " + what;
            }
        }
        return line;
    }
};

// Prints the track sides of each side, runs of tracks that hold the same
// next to each other on one line.
void print_tracks(FILE* out, const std::vector<std::array<TrackSide, 2>>& tracks, int sides)
{
    for (int side = 0; side < sides; side++) {
        size_t first = 0;
        while (first < tracks.size()) {
            const std::string text = tracks[first][side].text();
            size_t last = first;
            // Tracks are compared by their text. If track 0 is single density and tracks 1 to 39
            // are alike in double density, the side takes two lines, "track 0" and "tracks 1-39".
            while (last + 1 < tracks.size() && tracks[last + 1][side].text() == text) {
                last++;
            }
            if (first == last) {
                fprintf(out, "  track %zu, side %d: %s\n", first, side, text.c_str());
            } else {
                fprintf(out, "  tracks %zu-%zu, side %d: %s\n", first, last, side, text.c_str());
            }
            first = last + 1;
        }
    }
}

// JV1 has no header to recognise, so it is what remains when the loader finds neither JV3 nor DMK.
// The file size is the only thing left to test: whole sectors, and at most 255 * 2560 = 652800
// bytes.
int describe_jv1(const char* fname, const struct stat& st, FILE* out, FILE* err)
{
    const long long size = st.st_size;
    if (size % 256 != 0) {
        fprintf(err,
                "%s: %s is not a disk image: it has no JV3 or DMK header, and its %lld bytes are not a whole "
                "number of 256-byte JV1 sectors\n",
                program_name, fname, size);
        return IMAGE_UNUSABLE;
    }
    if (size > static_cast<long long>(kJv1MaxTracks) * kJv1TrackBytes) {
        fprintf(err, "%s: %s is not a disk image: it has no JV3 or DMK header, and its %lld bytes are more than "
                "the 255 tracks of a JV1 image\n", program_name, fname, size);
        return IMAGE_UNUSABLE;
    }
    // A null `out` asks for the verdict alone; complaints still go to `err`. The other describe
    // functions follow the same rule.
    if (!out) {
        return IMAGE_FLOPPY;
    }
    fprintf(out, "%s: JV1 image (no header): one side, single density, 10 sectors of 256 bytes per track\n",
            fname);
    // Rounded up so that a track begun counts as a track: 5632 bytes are 22 sectors, giving 3
    // tracks, of which track 2 holds 2 sectors.
    const long long tracks = (size + kJv1TrackBytes - 1) / kJv1TrackBytes;
    const long long partial = size % kJv1TrackBytes / 256;
    if (tracks == 0) {
        fprintf(out, "  tracks: none written yet; every sector reads as E5 until the guest writes it\n");
    } else if (partial) {
        fprintf(out, "  tracks: %lld (0-%lld); track %lld holds %lld of its 10 sectors, the rest read as E5\n",
                tracks, tracks - 1, tracks - 1, partial);
    } else {
        fprintf(out, "  tracks: %lld (0-%lld)\n", tracks, tracks - 1);
    }
    fprintf(out, "  directory: track 17 (its sectors read with the deleted-data record type)\n");
    print_protection(out, disk[0].writeprot != 0, "JV1 has no flag of its own", st);
    return IMAGE_FLOPPY;
}

// Works from the sector table that the loader has left in drive 0, and needs the file size only to
// see whether each sector's data is really there.
int describe_jv3(const char* fname, const struct stat& st, FILE* out, FILE* err)
{
    const JV3State& jv3 = disk[0].u.jv3;
    std::vector<std::array<TrackSide, 2>> tracks;
    std::set<std::tuple<int, int, int, bool>> ids;
    int used = 0;
    int missing = 0;
    int twice = 0;
    int sides = 1;
    for (int i = 0; i < JV3_SECSMAX; i++) {
        const SectorId& id = jv3.id[i];
        if (id.track == JV3_FREE) {
            continue;
        }
        used++;
        const int size = jv3_sector_size(id);
        // A sector that ends exactly at the end of the file is still whole. The sum is made in
        // long long so that it cannot overflow an int.
        if (jv3.offset[i] + static_cast<long long>(size) > st.st_size) {
            missing++;
        }
        const int side = (id.flags & JV3_SIDE) ? 1 : 0;
        const bool dd = (id.flags & JV3_DENSITY) != 0;
        sides = std::max(sides, side + 1);
        // The insert fails when the same ID was seen before. Density is part of the key, so sector
        // 1 in single and sector 1 in double density on one track side do not count as a repeat.
        if (!ids.insert({id.track, side, id.sector, dd}).second) {
            twice++;
        }
        // Entries may come in any track order, so the list grows as needed; track numbers passed
        // over stay empty and print as unformatted.
        if (tracks.size() <= id.track) {
            tracks.resize(id.track + 1u);
        }
        TrackSide& t = tracks[id.track][side];
        t.sectors[{dd, size}]++;
        t.crc_errors += (id.flags & JV3_ERROR) ? 1 : 0;
        t.non_ibm += (id.flags & JV3_NONIBM) ? 1 : 0;
    }
    if (out) {
        fprintf(out, "%s: JV3 image: %d sectors in %d block%s of entries (room for %d)\n", fname, used,
                jv3.nblocks, jv3.nblocks == 1 ? "" : "s", JV3_SECSMAX);
        if (used == 0) {
            fprintf(out, "  no sectors yet: the guest's FORMAT makes them\n");
        }
        print_tracks(out, tracks, sides);
        if (twice) {
            fprintf(out, "  %d sector IDs appear more than once on their track side\n", twice);
        }
        print_protection(out, disk[0].writeprot != 0,
                         trs_disk_image_protected(&disk[0]) ? "image flag set" : "image flag clear", st);
    }
    // Tested after the report, so a damaged image is still described before it is refused.
    if (missing) {
        fprintf(err, "%s: %s: damaged JV3 image: the data of %d of its %d sectors lies beyond the end of the file\n",
                program_name, fname, missing, used);
        return IMAGE_UNUSABLE;
    }
    return IMAGE_FLOPPY;
}

// The IDs of the DMK track side in drive 0's buffer; false when a pointer
// does not lead to an ID mark inside the track.
bool read_dmk_ids(int track, TrackSide& side)
{
    const DiskState& d = disk[0];
    const DMKState& dmk = d.u.dmk;
    bool sound = true;
    for (int i = 0; i < DMK_IDAMS; i++) {
        const int pointer = dmk_idam(&d, i);
        // A zero pointer ends the table; entries after it are not looked at.
        if (pointer == 0) {
            break;
        }
        const bool dd = (pointer & DMK_DDEN_FLAG) != 0;
        // In a mixed-density image each single-density byte is stored twice, so its ID is read at
        // every second byte. Double-density IDs, and images marked single density only or ignoring
        // density, have each byte once.
        const int step = (dd || dmk.sden || dmk.ignden) ? 1 : 2;
        const int p = pointer & DMK_IDAMP_MASK;
        // The ID must start behind the pointer table and its last CRC byte, 6 steps on, must still
        // lie in the track. A bad pointer marks the side as unsound, but the remaining ones are
        // still counted.
        if (p < DMK_TKHDRSIZE || p + 6 * step >= dmk.tracklen || dmk_byte(&d, p) != 0xFE) {
            sound = false;
            continue;
        }
        // The CRC starts at 0xFFFF. In double density it also covers the three A1 sync bytes
        // before the mark, and 0xCDB4 is its value after them.
        Ushort crc = dd ? 0xCDB4 : 0xFFFF;
        // The seven bytes are the mark, track, side, sector, size code and the two CRC bytes.
        // Running the CRC over its own stored value leaves 0 when the ID is intact.
        for (int k = 0; k < 7; k++) {
            crc = calc_crc1(crc, static_cast<Uchar>(dmk_byte(&d, p + k * step)));
        }
        // The size code doubles from 128, so code 1 means 256 bytes and code 3 means 1024.
        side.sectors[{dd, 128 << (dmk_byte(&d, p + 4 * step) & 3)}]++;
        side.crc_errors += crc != 0;
        side.foreign += dmk_byte(&d, p + step) != track;
    }
    return sound;
}

int describe_dmk(const char* fname, const struct stat& st, FILE* out, FILE* err)
{
    DiskState& d = disk[0];
    const DMKState& dmk = d.u.dmk;
    // Comes first because the length is a divisor below, and a track shorter than its pointer
    // table has no room for any ID.
    if (dmk.tracklen < DMK_TKHDRSIZE) {
        fprintf(err, "%s: %s: damaged DMK image: its track length %d is shorter than the 128-byte ID table\n",
                program_name, fname, dmk.tracklen);
        return IMAGE_UNUSABLE;
    }
    const long long body = std::max(0LL, static_cast<long long>(st.st_size) - DMK_HDRSIZE);
    const long long held = body / dmk.tracklen;
    const long long claimed = static_cast<long long>(dmk.ntracks) * dmk.nsides;
    std::vector<std::array<TrackSide, 2>> tracks(static_cast<size_t>(dmk.ntracks));
    int damaged_track = -1;
    int damaged_side = 0;
    for (int t = 0; t < dmk.ntracks; t++) {
        for (int s = 0; s < dmk.nsides; s++) {
            // dmk_get_track takes the track from the drive and the side from the controller's
            // shared state, so both are set before each load and put back to 0 after the loop.
            d.phytrack = t;
            state.curside = static_cast<unsigned int>(s);
            dmk_get_track(&d);
            // Only the first damaged side is kept for the message, but the scan goes on so that
            // the report covers the whole disk.
            if (!read_dmk_ids(t, tracks[static_cast<size_t>(t)][s]) && damaged_track == -1) {
                damaged_track = t;
                damaged_side = s;
            }
        }
    }
    d.phytrack = 0;
    state.curside = 0;
    if (out) {
        fprintf(out, "%s: DMK image: %d tracks, %s, track length %d (0x%04x)%s%s\n", fname, dmk.ntracks,
                dmk.nsides == 1 ? "one side" : "two sides", dmk.tracklen, dmk.tracklen,
                dmk.sden ? ", single density only" : "", dmk.ignden ? ", ignores density" : "");
        fprintf(out, "  file: %lld bytes, the header and %lld whole track side%s", static_cast<long long>(st.st_size),
                held, held == 1 ? "" : "s");
        if (body % dmk.tracklen) {
            fprintf(out, " and %lld bytes of another", body % dmk.tracklen);
        }
        if (held < claimed) {
            // Sides of one track follow each other in the file: with 61 whole track sides of a
            // two-sided image, the first one absent is track 30, side 1.
            fprintf(out, "; the header claims %lld: from track %lld side %lld on they read as unformatted\n",
                    claimed, held / dmk.nsides, held % dmk.nsides);
        } else if (held > claimed) {
            fprintf(out, "; the header claims %lld: the emulator does not read the rest\n", claimed);
        } else {
            fprintf(out, ", as the header claims\n");
        }
        print_tracks(out, tracks, dmk.nsides);
        print_protection(out, d.writeprot != 0, trs_disk_image_protected(&d) ? "image flag set" : "image flag clear",
                         st);
    }
    if (damaged_track != -1) {
        fprintf(err, "%s: %s: damaged DMK image: track %d side %d has ID pointers that lead to no ID\n",
                program_name, fname, damaged_track, damaged_side);
        return IMAGE_UNUSABLE;
    }
    return IMAGE_FLOPPY;
}

// Lets the emulator's loader decide the format, so the description agrees with what a guest would
// get.
int describe_floppy(const char* fname, const struct stat& st, FILE* out, FILE* err)
{
    std::string name = fname;
    trs_disk_insert(0, name.data());
    if (!disk[0].file) {
        complain(err, fname, "the emulator cannot use this file as a floppy image");
        trs_disk_remove(0);
        return IMAGE_UNUSABLE;
    }
    int result;
    switch (disk[0].emutype) {
    case DISK_JV3:
        result = describe_jv3(fname, st, out, err);
        break;
    case DISK_DMK:
        result = describe_dmk(fname, st, out, err);
        break;
    default:
        result = describe_jv1(fname, st, out, err);
        break;
    }
    trs_disk_remove(0);
    return result;
}

// The printable part of a text field of the header, up to its zero.
std::string header_text(const Uchar* field, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size && field[i]; i++) {
        text += field[i] >= 0x20 && field[i] < 0x7F ? static_cast<char>(field[i]) : '?';
    }
    return text;
}

// The header is read here directly, since the controller hands out only the image's name and
// protection. Attaching to unit 0 then shows whether the emulator accepts the image.
int describe_hard(const char* fname, const struct stat& st, FILE* out, FILE* err)
{
    ReedHardHeader header;
    FILE* file = fopen(fname, "rb");
    const bool whole = file && fread(&header, sizeof header, 1, file) == 1;
    if (file) {
        fclose(file);
    }
    if (!whole) {
        complain(err, fname, "damaged hard-disk image: its 256-byte header is cut short");
        return IMAGE_UNUSABLE;
    }
    std::string name = fname;
    trs_hard_attach(0, name.data());
    // A refused image leaves the unit empty, and so its name too. Both answers must be fetched
    // before the unit is emptied again.
    const bool usable = trs_hard_getfilename(0)[0] != '\0';
    const bool writeprot = trs_hard_getwriteprotect(0) != 0;
    trs_hard_remove(0);
    const int sectors = header.sec ? header.sec : 256;
    if (!usable) {
        if (sectors % kHardSectorsPerTrack != 0) {
            fprintf(err, "%s: %s: the emulator cannot use this hard-disk image: %d sectors per cylinder are not "
                    "whole 32-sector tracks of 1 to 8 heads\n", program_name, fname, sectors);
        } else {
            complain(err, fname, "the emulator cannot use this hard-disk image");
        }
        return IMAGE_UNUSABLE;
    }
    if (!out) {
        return IMAGE_HARD;
    }
    const int cylinders = header.cyl ? header.cyl : 256;
    const long long capacity = static_cast<long long>(cylinders) * sectors;
    // The header takes up the first 256 bytes, so a newly made image of just that size holds 0
    // sectors.
    const long long present = std::max(0LL, static_cast<long long>(st.st_size) / kHardSectorBytes - 1);
    const auto* bytes = reinterpret_cast<const Uchar*>(&header);
    fprintf(out, "%s: hard-disk image (Reed header, version 0x%02x)\n", fname, header.ver);
    fprintf(out, "  geometry: %d cylinders, %d head(s), %d sectors of 256 bytes per track (%d per cylinder)\n",
            cylinders, sectors / kHardSectorsPerTrack, kHardSectorsPerTrack, sectors);
    fprintf(out, "  capacity: %lld sectors (%lld bytes); the file holds %lld of them\n", capacity,
            capacity * kHardSectorBytes, present);
    fprintf(out, "  granules per track: %d, directory cylinder: %d\n", header.gran, header.dcyl);
    // The name is read from its own field to the end of the header, matching the long names that
    // blank_hard_header lets run on into the reserved bytes.
    fprintf(out, "  label \"%s\", name \"%s\", created %02d/%02d/%d\n",
            header_text(reinterpret_cast<const Uchar*>(header.label), sizeof header.label).c_str(),
            header_text(bytes + offsetof(ReedHardHeader, filename), sizeof header - offsetof(ReedHardHeader, filename))
                .c_str(),
            header.mm, header.dd, 1900 + header.yy);
    const Uchar checksum = hard_checksum(header);
    if (checksum == header.cksum) {
        fprintf(out, "  header checksum: 0x%02x (correct)\n", header.cksum);
    } else {
        fprintf(out, "  header checksum: 0x%02x (0x%02x expected; the emulator does not check it)\n", header.cksum,
                checksum);
    }
    print_protection(out, writeprot, (header.flag1 & kHardProtected) ? "header flag set" : "header flag clear", st);
    return IMAGE_HARD;
}


}  // namespace

// A blank JV1 image is an empty file, as the format has no header; its sectors come into being as
// the guest writes them.
int trs_create_blank_jv1(char* fname)
{
    return write_new_file(fname, nullptr, 0) ? 0 : -1;
}

// One block of entries filled with 0xFF, which marks every entry as free. It is also the value
// trs_protect_disk stores for an unprotected JV3 image.
int trs_create_blank_jv3(char* fname)
{
    std::vector<Uchar> block(JV3_BLOCKBYTES, 0xFF);
    return write_new_file(fname, block.data(), block.size()) ? 0 : -1;
}

// Writes the header alone, with a track count of 0. Sides and density take -1 for the default of
// 2; any other value but 1 or 2 returns -1 before a file is touched.
int trs_create_blank_dmk(char* fname, int sides, int density, int eight, int ignden)
{
    sides = default_for(sides, 2);
    density = default_for(density, 2);
    if ((sides != 1 && sides != 2) || (density != 1 && density != 2)) {
        return -1;
    }
    const int length = kDmkTrackLength[eight ? 1 : 0][density - 1];
    Uchar header[DMK_HDRSIZE] = {};
    // The track length is stored low byte first: 0x1900 becomes 0x00, 0x19.
    header[DMK_TRACKLEN] = static_cast<Uchar>(length & 0xFF);
    header[DMK_TRACKLEN + 1] = static_cast<Uchar>(length >> 8);
    header[DMK_OPTIONS] = static_cast<Uchar>((sides == 1 ? DMK_SSIDE_OPT : 0) | (density == 1 ? DMK_SDEN_OPT : 0) |
                                             (ignden ? DMK_IGNDEN_OPT : 0));
    return write_new_file(fname, header, sizeof header) ? 0 : -1;
}

// Returns 0 when the image is made, -1 when the geometry is refused and 1 when the file could not
// be written, so a caller can tell the last two apart.
int trs_create_blank_hard(char* fname, int cyl, int sec, int gran, int dir)
{
    cyl = default_for(cyl, kHardDefaultCylinders);
    sec = default_for(sec, kHardDefaultSectors);
    gran = default_for(gran, kHardDefaultGranules);
    dir = default_for(dir, kHardDefaultDirectory);
    if (!usable_hard_geometry(cyl, sec, gran, dir)) {
        return -1;
    }
    const ReedHardHeader header = blank_hard_header(fname, cyl, sec, gran, dir);
    return write_new_file(fname, &header, sizeof header) ? 0 : 1;
}

// An empty drive, or an image whose file is no longer there, is left alone.
void trs_protect_disk(int drive, int writeprot)
{
    const std::string name = trs_disk_getfilename(drive);
    struct stat st;
    if (name.empty() || stat(name.c_str(), &st) != 0) {
        return;
    }
    // The type has to be read while the image is still in the drive. Removing it then ends the
    // emulator's use of the file before the flag is changed.
    const int type = trs_disk_getdisktype(drive);
    trs_disk_remove(drive);
    // The two formats mark protection with opposite values: 0x00 for JV3, 0xFF for DMK. JV1 has no
    // flag and is protected by the file mode alone.
    if (type == DISK_JV3) {
        set_image_flag(name, st.st_mode, JV3_WPBYTE, writeprot ? 0x00 : 0xFF);
    } else if (type == DISK_DMK) {
        set_image_flag(name, st.st_mode, DMK_WRITEPROT, writeprot ? 0xFF : 0x00);
    }
    // Set last, because writing the flag needs an owner who may write. It starts from the mode
    // noted before that, not from the one changed for the flag.
    chmod(name.c_str(), writeprot ? st.st_mode & ~kWriteBits : writable_mode(st.st_mode));
    std::string again = name;
    trs_disk_insert(drive, again.data());
}

// Follows the same order as trs_protect_disk: copy the name, empty the unit, change the file,
// attach it again. The copy is needed because an emptied unit has no name any more.
void trs_protect_hard(int drive, int writeprot)
{
    const std::string name = trs_hard_getfilename(drive);
    struct stat st;
    if (name.empty() || stat(name.c_str(), &st) != 0) {
        return;
    }
    trs_hard_remove(drive);
    set_hard_flag(name, st.st_mode, writeprot);
    chmod(name.c_str(), writeprot ? st.st_mode & ~S_IWUSR : st.st_mode | S_IWUSR);
    std::string again = name;
    trs_hard_attach(drive, again.data());
}

// Returns IMAGE_FLOPPY, IMAGE_HARD or IMAGE_UNUSABLE.
int trs_describe_image(const char* fname, FILE* out, FILE* err)
{
    struct stat st;
    if (stat(fname, &st) != 0) {
        complain(err, fname, strerror(errno));
        return IMAGE_UNUSABLE;
    }
    if (S_ISDIR(st.st_mode)) {
        complain(err, fname, "is a directory, not a disk image");
        return IMAGE_UNUSABLE;
    }
    // Tested before the file is opened, since opening a pipe, for example, could wait for a writer
    // that never comes.
    if (!S_ISREG(st.st_mode)) {
        complain(err, fname, "is not a plain file, so not a disk image");
        return IMAGE_UNUSABLE;
    }
    // Opened only to give the system's reason when it cannot be read; the loaders further on would
    // just report an unusable image.
    FILE* file = fopen(fname, "rb");
    if (!file) {
        const std::string why = std::string("cannot be read: ") + strerror(errno);
        complain(err, fname, why.c_str());
        return IMAGE_UNUSABLE;
    }
    fclose(file);
    return trs_hard_file_has_magic(fname) ? describe_hard(fname, st, out, err) : describe_floppy(fname, st, out, err);
}
