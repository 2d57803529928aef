// The sectors of a floppy image file in memory (see dos_image.h).
#include "dosfs/dos_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>

#include "base/file_replace.h"
#include "storage/trs_disk.h"

namespace {

// Turns the raw bytes of a floppy image into a sorted table of sectors, and reads and writes
// sectors through that table. Parsing recognises the format, lets the JV1, JV3 or DMK parser
// record where the data of a sector lies in the image's bytes, then sorts by cylinder, side and
// number, an order the binary search of dos_image_find relies on. The table holds offsets, not
// data, so it fits just the bytes it was parsed from. Writing changes memory alone; dos_image_save
// puts the bytes on disk.
constexpr size_t kJv1SectorBytes = 256;
constexpr int kJv1SectorsPerTrack = 10;
constexpr Ushort kCrcAfterA1s = 0xCDB4;  // CRC-16 of A1 A1 A1 from the 0xFFFF preset
// How far after an ID the data address mark may lie, in stored bytes of
// its density: past the gap and the sync bytes a controller allows.
constexpr int kMarkWindowSd = 30;
constexpr int kMarkWindowDd = 43;

std::string errno_text()
{
    return strerror(errno);
}

// The format as the emulator's drives recognise it, from the same code.
int recognise(DosImage& image)
{
    auto d = std::make_unique<DiskState>();
    memset(d.get(), 0, sizeof *d);
    // An empty image counts as JV1 without sectors; fmemopen may refuse a buffer of length zero.
    if (image.bytes.empty()) {
        return DISK_JV1;
    }
    d->file = fmemopen(image.bytes.data(), image.bytes.size(), "rb");
    if (!d->file) {
        return DISK_NONE;
    }
    trs_disk_emutype(d.get());
    if (d->file) {
        fclose(d->file);
    }
    image.flag_protected = d->writeprot != 0;
    return d->emutype;
}

// JV1 has no header, so position alone gives the address: sector 25 of the file is track 2, number
// 5, at offset 6400. A partial sector at the end is dropped by the division.
void parse_jv1(DosImage& image)
{
    const size_t count = image.bytes.size() / kJv1SectorBytes;
    for (size_t i = 0; i < count && i / kJv1SectorsPerTrack < 256; i++) {
        const int track = static_cast<int>(i / kJv1SectorsPerTrack);
        const int id = static_cast<int>(i % kJv1SectorsPerTrack);
        image.sectors.push_back({track, 0, id, 256, false, i * kJv1SectorBytes, 1, 0});
    }
}

// One table of JV3 entries at `table`, their data from `data` on; returns
// the offset after the data of the table's last entry.
size_t parse_jv3_block(DosImage& image, size_t table, size_t data)
{
    for (int i = 0; i < JV3_SECSPERBLK; i++) {
        const size_t at = table + 3 * static_cast<size_t>(i);
        if (at + 3 > image.bytes.size()) {
            break;
        }
        const SectorId id{image.bytes[at], image.bytes[at + 1], image.bytes[at + 2]};
        const int size = jv3_sector_size(id);
        // Free entries, and those whose data would run past the end of the image, are left out of
        // the table.
        if (id.track != JV3_FREE && data + static_cast<size_t>(size) <= image.bytes.size()) {
            image.sectors.push_back({id.track, (id.flags & JV3_SIDE) ? 1 : 0, id.sector, size,
                                     (id.flags & JV3_DENSITY) != 0, data, 1, 0});
        }
        // The offset moves on for skipped entries too: the table stores no offsets, so a sector's
        // place is the sum of the sizes before it.
        data += static_cast<size_t>(size);
    }
    return data;
}

void parse_jv3(DosImage& image)
{
    const size_t end = parse_jv3_block(image, 0, JV3_BLOCKBYTES);
    // A second table, when there is one, starts right after the first block's data; it is read
    // when it fits whole.
    if (end + JV3_BLOCKBYTES <= image.bytes.size()) {
        parse_jv3_block(image, end, end + JV3_BLOCKBYTES);
    }
}

// A view into the image's bytes, not a copy: valid while that vector is not resized. Positions
// count from the start of the track side, its pointer table included.
struct DmkTrack {
    const Uchar* bytes;
    size_t start;  // offset of the track side in the image
    int tracklen;
    bool stored_once;  // single-density bytes stored once (sden or ignden)
};

// Gives -1 outside the track, so a comparison with a byte value fails there instead of reading a
// neighbouring track.
int dmk_at(const DmkTrack& t, int position)
{
    return position >= 0 && position < t.tracklen ? t.bytes[t.start + static_cast<size_t>(position)] : -1;
}

bool is_data_mark(int value)
{
    return value >= 0xF8 && value <= 0xFB;
}

// The data address mark after the ID at `id` (its 0xFE), or -1.
int find_mark(const DmkTrack& t, int id, bool dd, int step)
{
    const int window = dd ? kMarkWindowDd : kMarkWindowSd;
    // The ID takes 7 bytes (mark, four address bytes, two of CRC), so the search starts at the
    // eighth. With step 2 that is 14 stored bytes after the 0xFE.
    for (int k = 7; k < 7 + window; k++) {
        const int p = id + k * step;
        if (!is_data_mark(dmk_at(t, p))) {
            continue;
        }
        if (!dd || (dmk_at(t, p - 1) == 0xA1 && dmk_at(t, p - 2) == 0xA1 && dmk_at(t, p - 3) == 0xA1)) {
            return p;
        }
    }
    return -1;
}

// Running the CRC on through the stored CRC itself leaves 0 when the two agree. The caller checks
// first that the 7 bytes lie in the track, as the cast would turn a -1 into 0xFF.
bool id_crc_holds(const DmkTrack& t, int id, bool dd, int step)
{
    Ushort crc = dd ? kCrcAfterA1s : 0xFFFF;
    for (int k = 0; k < 7; k++) {
        crc = calc_crc1(crc, static_cast<Uchar>(dmk_at(t, id + k * step)));
    }
    return crc == 0;
}

void parse_dmk_track(DosImage& image, const DmkTrack& t, int side)
{
    for (int i = 0; i < DMK_IDAMS; i++) {
        const int pointer = dmk_at(t, 2 * i) | (dmk_at(t, 2 * i + 1) << 8);
        if (pointer == 0) {
            break;
        }
        const bool dd = (pointer & DMK_DDEN_FLAG) != 0;
        // Single-density bytes are normally stored twice, so neighbouring bytes lie 2 apart;
        // double density, or a stored-once image, uses 1.
        const int step = (dd || t.stored_once) ? 1 : 2;
        const int id = pointer & DMK_IDAMP_MASK;
        if (id < DMK_TKHDRSIZE || id + 7 * step > t.tracklen || dmk_at(t, id) != 0xFE ||
            !id_crc_holds(t, id, dd, step)) {
            continue;
        }
        // The size code's low two bits give 128, 256, 512 or 1024 bytes.
        const int size = 128 << (dmk_at(t, id + 4 * step) & 3);
        const int mark = find_mark(t, id, dd, step);
        // The 3 counts the mark and two CRC bytes: 256 bytes stored twice need 518 from the mark
        // on.
        if (mark < 0 || mark + (size + 3) * step > t.tracklen) {
            continue;
        }
        // The cylinder and number come from the ID, but the side from the track's place in the
        // image.
        image.sectors.push_back({dmk_at(t, id + step), side, dmk_at(t, id + 3 * step), size, dd,
                                 t.start + static_cast<size_t>(mark + step), step, t.start + static_cast<size_t>(mark)});
    }
}

void parse_dmk(DosImage& image)
{
    const Uchar* h = image.bytes.data();
    const int ntracks = h[DMK_NTRACKS];
    const int tracklen = h[DMK_TRACKLEN] | (h[DMK_TRACKLEN + 1] << 8);
    const int nsides = (h[DMK_OPTIONS] & DMK_SSIDE_OPT) ? 1 : 2;
    const bool once = (h[DMK_OPTIONS] & (DMK_SDEN_OPT | DMK_IGNDEN_OPT)) != 0;
    if (tracklen < DMK_TKHDRSIZE) {
        return;
    }
    // Sides alternate: on a two-sided image, i = 5 is side 1 of the third cylinder. A track side
    // cut short ends the loop, keeping those before it.
    for (int i = 0; i < ntracks * nsides; i++) {
        const size_t start = DMK_HDRSIZE + static_cast<size_t>(i) * static_cast<size_t>(tracklen);
        if (start + static_cast<size_t>(tracklen) > image.bytes.size()) {
            break;
        }
        parse_dmk_track(image, {image.bytes.data(), start, tracklen, once}, i % nsides);
    }
}

// Size and density are not compared, so sectors sharing an address count as equal and keep their
// file order in the stable sort.
bool sector_before(const DosSector& a, const DosSector& b)
{
    return std::tie(a.cylinder, a.side, a.id) < std::tie(b.cylinder, b.side, b.id);
}

}  // namespace

// Rebuilds the table from the bytes, which makes pointers got earlier from dos_image_find invalid.
bool dos_image_parse(DosImage& image, std::string& problem)
{
    image.sectors.clear();
    image.flag_protected = false;
    image.format = recognise(image);
    switch (image.format) {
    case DISK_JV1:
        parse_jv1(image);
        break;
    case DISK_JV3:
        parse_jv3(image);
        break;
    case DISK_DMK:
        parse_dmk(image);
        break;
    default:
        problem = "not a floppy image the emulator can use";
        return false;
    }
    // First in the file's order among sectors of the same number, as a
    // controller meets them.
    std::stable_sort(image.sectors.begin(), image.sectors.end(), sector_before);
    return true;
}

bool dos_image_load(const std::string& path, DosImage& image, std::string& problem)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        problem = path + ": " + errno_text();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = path + ": not a plain file";
        return false;
    }
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        problem = path + ": " + errno_text();
        return false;
    }
    // From here on the old contents are gone, even if reading or parsing then fails.
    image.bytes.clear();
    Uchar chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        image.bytes.insert(image.bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        problem = path + ": cannot be read";
        return false;
    }
    if (!dos_image_parse(image, problem)) {
        problem = path + ": " + problem;
        return false;
    }
    return true;
}

const DosSector* dos_image_find(const DosImage& image, int cylinder, int side, int id)
{
    const DosSector key{cylinder, side, id, 0, false, 0, 1, 0};
    auto it = std::lower_bound(image.sectors.begin(), image.sectors.end(), key, sector_before);
    // The search yields the first sector not before the key, which may be another one, so the
    // address is compared again.
    if (it == image.sectors.end() || it->cylinder != cylinder || it->side != side || it->id != id) {
        return nullptr;
    }
    return &*it;
}

// `out` must have room for the sector's size. With stride 2 the first copy of a byte is taken.
void dos_image_read(const DosImage& image, const DosSector& sector, Uchar* out)
{
    for (int i = 0; i < sector.size; i++) {
        out[i] = image.bytes[sector.data + static_cast<size_t>(i * sector.stride)];
    }
}

void dos_image_write(DosImage& image, const DosSector& sector, const Uchar* in)
{
    // Fills both copies of a byte stored twice, so that they stay equal.
    auto put = [&](size_t at, Uchar value) {
        for (int k = 0; k < sector.stride; k++) {
            image.bytes[at + static_cast<size_t>(k)] = value;
        }
    };
    for (int i = 0; i < sector.size; i++) {
        put(sector.data + static_cast<size_t>(i * sector.stride), in[i]);
    }
    if (image.format != DISK_DMK) {
        return;
    }
    // A DMK image stores the CRC of the mark and data, which must be renewed to match the new
    // bytes. The mark itself is kept.
    Ushort crc = sector.dd ? kCrcAfterA1s : 0xFFFF;
    crc = calc_crc1(crc, image.bytes[sector.mark]);
    for (int i = 0; i < sector.size; i++) {
        crc = calc_crc1(crc, in[i]);
    }
    // The CRC follows the data, high byte first: for 256 bytes at stride 2, at 512 and 514 from
    // the data's start.
    const size_t at = sector.data + static_cast<size_t>(sector.size * sector.stride);
    put(at, static_cast<Uchar>(crc >> 8));
    put(at + static_cast<size_t>(sector.stride), static_cast<Uchar>(crc & 0xFF));
}

bool dos_image_save(const std::string& path, const DosImage& image, std::string& problem)
{
    // Beside the file a link points at, so that the link stays one.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
        problem = path + ": " + errno_text();
        return false;
    }
    const std::string target = real;
    free(real);
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        problem = path + ": " + errno_text();
        return false;
    }
    // The temporary file lies in the target's own directory because rename cannot cross file
    // systems.
    std::string temp = target + ".kalomi-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        problem = "cannot write beside " + path + ": " + errno_text();
        return false;
    }
    temp = name.data();
    // The data is synced before the rename, so the name does not come to point at unwritten
    // contents.
    bool ok = trs_write_all(fd, image.bytes.data(), image.bytes.size()) && fsync(fd) == 0;
    std::string failure = ok ? "" : errno_text();
    // mkstemp creates the file with access for its owner alone, so the old mode is put back.
    if (ok && fchmod(fd, st.st_mode & 07777) != 0) {
        ok = false;
        failure = errno_text();
    }
    if (ok && (st.st_uid != geteuid() || st.st_gid != getegid())) {
        // Only the superuser may give the file back to its owner; others
        // leave it to the rename below, which needs the same right anyway.
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && geteuid() == 0) {
            ok = false;
            failure = errno_text();
        }
    }
    // close is called first in the test, so the descriptor is released after an earlier failure
    // too, whose message is then kept.
    if (close(fd) != 0 && ok) {
        ok = false;
        failure = errno_text();
    }
    // Until this step the target is untouched; the rename replaces it in one go.
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        failure = errno_text();
    }
    if (!ok) {
        unlink(temp.c_str());
        problem = "cannot write " + path + " (it is left as it was): " + failure;
        return false;
    }
    return true;
}

const char* dos_image_format_name(const DosImage& image)
{
    switch (image.format) {
    case DISK_JV3:
        return "JV3";
    case DISK_DMK:
        return "DMK";
    default:
        return "JV1";
    }
}
