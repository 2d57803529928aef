// The DOS file systems of floppy images (see dos_fs.h for the layouts).
#include "dosfs/dos_fs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// Reads and changes the files on LDOS-family floppy images. dos_mount finds the directory cylinder
// through the boot sector, takes the geometry from the allocation table (GAT), and fills a DosDisk
// with the files and the damage it finds. dos_kill and dos_write_file refuse a disk with damage;
// they change a separate copy of the GAT, the hash table (HIT) and the entry sectors, write it
// back, and mount again so that the DosDisk matches its image. An entry is addressed by its DEC:
// the low five bits give the entry sector, the top three the place within it.
constexpr int kSectorBytes = 256;
constexpr int kLdosEntry = 32;
constexpr int kGatCylinders = 0x60;  // the GAT's bytes for cylinders
constexpr int kGatVersion = 0xCB;
constexpr int kGatCylindersOver35 = 0xCC;
constexpr int kGatConfig = 0xCD;
constexpr int kGatName = 0xD0;
constexpr int kGatDate = 0xD8;
constexpr int kConfigTwoSides = 0x20;
constexpr int kConfigDouble = 0x40;
// The five sector bits of a DEC can address no more than this.
constexpr int kMaxEntrySectors = 32;
constexpr Ushort kBlankPasswordHash = 0x4296;

// The attribute and in-use bits belong to byte 0 of an entry; the modified flag shares byte 1 with
// the month of a primary entry.
constexpr Uchar kAttrExtension = 0x80;
constexpr Uchar kAttrInUse = 0x10;
constexpr Uchar kFlagModified = 0x40;

constexpr int kExtentsPerEntry = 4;
constexpr int kExtentField = 22;
constexpr int kLinkField = 30;
// An extent keeps its count less one in five bits, so 32 is the longest run it can describe.
constexpr int kMaxExtentGranules = 32;
constexpr int kFirstUserSlot = 0x02;

using Sector = std::array<Uchar, kSectorBytes>;

// HIT positions of SYS0-SYS13, kept for the system even on data disks.
bool system_slot(int dec)
{
    // These are the first and the second entry of entry sectors 0 to 7, sixteen positions in all.
    return dec < 0x08 || (dec >= 0x20 && dec < 0x28);
}

int granules_per_cylinder(const DosGeometry& g)
{
    return g.granules_per_track * g.sides;
}

int sectors_per_cylinder(const DosGeometry& g)
{
    return g.sectors_per_track * g.sides;
}

// Numbers sectors through the whole cylinder, side 0 first: at 18 per track, lsn 20 is the third
// sector of side 1. The result is null when the image lacks the sector. sectors_per_track must not
// be zero here.
const DosSector* logical_sector(const DosImage& image, const DosGeometry& g, int cylinder, int lsn)
{
    const int side = lsn / g.sectors_per_track;
    return dos_image_find(image, cylinder, side, g.first_sector + lsn % g.sectors_per_track);
}

// A sector of another size counts as missing, because out holds exactly 256 bytes.
bool read_logical(const DosImage& image, const DosGeometry& g, int cylinder, int lsn, Sector& out)
{
    const DosSector* s = logical_sector(image, g, cylinder, lsn);
    if (!s || s->size != kSectorBytes) {
        return false;
    }
    dos_image_read(image, *s, out.data());
    return true;
}

bool write_logical(DosImage& image, const DosGeometry& g, int cylinder, int lsn, const Sector& in)
{
    const DosSector* s = logical_sector(image, g, cylinder, lsn);
    if (!s || s->size != kSectorBytes) {
        return false;
    }
    dos_image_write(image, *s, in.data());
    return true;
}

// Bytes outside printable ASCII become '?', so that names and dates can be shown in messages.
// Spaces are dropped at the end only.
std::string trimmed(const Uchar* field, int length)
{
    std::string text(reinterpret_cast<const char*>(field), static_cast<size_t>(length));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            c = '?';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Cuts a text that is too long and fills a short one with spaces, the form in which entries store
// names and the hash expects them.
std::string padded(const std::string& text, size_t length)
{
    std::string field = text.substr(0, length);
    field.resize(length, ' ');
    return field;
}

std::string hex2(int value)
{
    char text[8];
    snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// Sectors of the directory cylinder's first track that the image holds
// without a gap, numbered from `first`.
int track_length(const DosImage& image, int cylinder, int first)
{
    int n = 0;
    // The limit of 64 bounds the count whatever the image holds.
    while (n < 64 && dos_image_find(image, cylinder, 0, first + n)) {
        n++;
    }
    return n;
}

// 0x53 gives LDOS 5.3, 0x62 TRSDOS 6.2 and 0x63 LS-DOS 6.3. Majors other than 5 and 6 do not
// arrive, as mount_ldos turns them away first.
std::string ldos_name(int version)
{
    char text[32];
    const int major = version >> 4;
    const int minor = version & 0x0F;
    if (major == 5) {
        snprintf(text, sizeof text, "LDOS 5.%d", minor);
    } else if (minor >= 3) {
        snprintf(text, sizeof text, "LS-DOS 6.%d", minor);
    } else {
        snprintf(text, sizeof text, "TRSDOS 6.%d", minor);
    }
    return text;
}

// LS-DOS 6.3 and LDOS 5.3 keep the time, and years to 2011, where older
// versions keep the user password's hash.
bool keeps_time(int version)
{
    return version >= 0x63 || (version >= 0x53 && version < 0x60);
}

// The geometry an LDOS-family GAT gives, checked against the image.
bool ldos_geometry(const DosImage& image, const Sector& gat, int dir_cylinder, DosGeometry& g, std::string& problem)
{
    g.first_sector = 0;
    g.entry_size = kLdosEntry;
    g.dir_cylinder = dir_cylinder;
    // The table keeps the count less 35: a 5 stands for 40 cylinders. A damaged byte can claim up
    // to 290, hence the limit below.
    g.cylinders = gat[kGatCylindersOver35] + 35;
    // A configuration byte of 0x62 reads as two sides, double density and 3 granules per track.
    g.sides = (gat[kGatConfig] & kConfigTwoSides) ? 2 : 1;
    g.dd = (gat[kGatConfig] & kConfigDouble) != 0;
    g.granules_per_track = (gat[kGatConfig] & 0x07) + 1;
    // The table does not give the sectors per track, so they are counted on the directory's own
    // track.
    g.sectors_per_track = track_length(image, dir_cylinder, 0);
    if (g.cylinders > kGatCylinders) {
        problem = "the allocation table claims " + std::to_string(g.cylinders) + " cylinders (a floppy has at most 96)";
        return false;
    }
    // A cylinder has one GAT byte with a bit per granule, so more than 8 granules could not be
    // recorded. With 18 sectors and 3 granules per track the division gives 6 sectors per granule.
    if (g.sectors_per_track == 0 || g.sectors_per_track % g.granules_per_track != 0 ||
        granules_per_cylinder(g) > 8) {
        problem = "the allocation table's " + std::to_string(g.granules_per_track) +
                  " granules per track do not divide the directory track's " +
                  std::to_string(g.sectors_per_track) + " sectors";
        return false;
    }
    g.sectors_per_granule = g.sectors_per_track / g.granules_per_track;
    if (dir_cylinder >= g.cylinders) {
        problem = "the directory's cylinder " + std::to_string(dir_cylinder) + " lies beyond the disk's " +
                  std::to_string(g.cylinders);
        return false;
    }
    return true;
}

// Low byte first: the bytes 0A 02 make 0x020A, or 522.
Ushort word_at(const Uchar* p)
{
    return static_cast<Ushort>(p[0] | (p[1] << 8));
}

// The directory as read: every entry sector, by DEC.
struct Directory {
    Sector gat;
    Sector hit;
    std::vector<Sector> sectors;  // entry sectors

    // DEC 0x41 is the entry at offset 64 of entry sector 1. The DEC must have passed valid_dec,
    // for nothing is checked here.
    const Uchar* entry(int dec, int entry_size) const
    {
        return sectors[static_cast<size_t>(dec & 0x1F)].data() + (dec >> 5) * entry_size;
    }
    Uchar* entry(int dec, int entry_size)
    {
        return sectors[static_cast<size_t>(dec & 0x1F)].data() + (dec >> 5) * entry_size;
    }
};

// The DEC's sector must be one the directory has, and its entry must end within that sector. At 32
// bytes an entry, eight fit exactly.
bool valid_dec(const DosGeometry& g, int dec)
{
    return dec >= 0 && dec < 256 && (dec & 0x1F) < g.dir_sectors && (dec >> 5) * g.entry_size + g.entry_size <= kSectorBytes;
}

// Needs dir_sectors set beforehand. The GAT is logical sector 0, the HIT sector 1 and the entries
// start at 2, so entry sector 0 of a DEC is logical sector 2.
bool read_directory(const DosDisk& disk, Directory& dir, std::string& problem)
{
    const DosGeometry& g = disk.geometry;
    if (!read_logical(disk.image, g, g.dir_cylinder, 0, dir.gat) ||
        !read_logical(disk.image, g, g.dir_cylinder, 1, dir.hit)) {
        problem = "the directory's cylinder " + std::to_string(g.dir_cylinder) + " lacks its first sectors";
        return false;
    }
    dir.sectors.resize(static_cast<size_t>(g.dir_sectors));
    for (int s = 0; s < g.dir_sectors; s++) {
        if (!read_logical(disk.image, g, g.dir_cylinder, s + 2, dir.sectors[static_cast<size_t>(s)])) {
            problem = "directory sector " + std::to_string(s + 2) + " of cylinder " + std::to_string(g.dir_cylinder) +
                      " is missing from the image";
            return false;
        }
    }
    return true;
}

// The file's extents through its chain of entries; damage noted in the
// file.
void ldos_extents(const DosDisk& disk, const Directory& dir, DosFile& file)
{
    const DosGeometry& g = disk.geometry;
    const int gpc = granules_per_cylinder(g);
    // Begins with the file's own DEC, so a link back to the primary entry also counts as a loop.
    // Without this set a circular chain would never end.
    std::set<int> seen{file.dec};
    int dec = file.dec;
    for (;;) {
        const Uchar* e = dir.entry(dec, g.entry_size);
        for (int i = 0; i < kExtentsPerEntry; i++) {
            const int cylinder = e[kExtentField + 2 * i];
            const int field = e[kExtentField + 2 * i + 1];
            // 0xFF in place of a cylinder ends the whole list, so the link field is not looked at.
            if (cylinder == 0xFF) {
                return;
            }
            // A field of 0x43 means starting granule 2 and 3 + 1 = 4 granules.
            const DosExtent extent{cylinder, field >> 5, (field & 0x1F) + 1};
            // An extent may run on into the next cylinders but not past the disk's last granule.
            // check_allocation indexes its table by these numbers and relies on this limit.
            if (cylinder >= g.cylinders || extent.granule >= gpc ||
                cylinder * gpc + extent.granule + extent.count > g.cylinders * gpc) {
                file.damage = "an extent (" + hex2(cylinder) + " " + hex2(field) + ") lies outside the disk";
                return;
            }
            file.extents.push_back(extent);
            file.granules += extent.count;
        }
        // Reached when the entry's four extents are all in use: 0xFF ends the chain, while 0xFE
        // means that the next byte is the DEC of the extension entry.
        if (e[kLinkField] == 0xFF) {
            return;
        }
        const int next = e[kLinkField + 1];
        if (e[kLinkField] != 0xFE || !valid_dec(g, next)) {
            file.damage = "its entry links to no directory entry (" + hex2(e[kLinkField]) + " " + hex2(next) + ")";
            return;
        }
        if (!seen.insert(next).second) {
            file.damage = "its extension entries link back in a loop";
            return;
        }
        // The target must be marked both as an extension and as in use, and hold its place in the
        // HIT; otherwise its bytes could belong to something else.
        const Uchar* x = dir.entry(next, g.entry_size);
        if ((x[0] & (kAttrExtension | kAttrInUse)) != (kAttrExtension | kAttrInUse) || dir.hit[next] == 0) {
            file.damage = "its entry links to entry " + hex2(next) + ", which is no extension entry in use";
            return;
        }
        file.extension_decs.push_back(next);
        dec = next;
    }
}

// Month 0 tells the caller that there is no date, and hour -1 that there is no time.
void ldos_date(const DosDisk& disk, const Uchar* e, DosFile& file)
{
    file.month = e[1] & 0x0F;
    file.day = e[2] >> 3;
    // Three bits of year reach from 1980 to 1987; where the time is kept, the wider year below
    // takes over.
    file.year = 1980 + (e[2] & 0x07);
    file.hour = -1;
    if (file.month < 1 || file.month > 12 || file.day < 1) {
        file.month = 0;
        return;
    }
    // Two zero bytes mean that no time was stored, so the three-bit year stands.
    if (keeps_time(disk.version) && (e[18] | e[19]) != 0) {
        file.year = 1980 + (e[19] & 0x1F);
        // Bytes 6C AA give hour 13, minute (4 << 3) | 5 = 37 and year 1980 + 10 = 1990.
        file.hour = e[18] >> 3;
        file.minute = ((e[18] & 0x07) << 3) | (e[19] >> 5);
        // An impossible time is dropped, but the date read with it stays.
        if (file.hour > 23 || file.minute > 59) {
            file.hour = -1;
        }
    }
}

// Builds the listing's view of a primary entry. Damage is recorded in the file rather than
// returned, so one bad file does not hide the rest.
DosFile ldos_file(const DosDisk& disk, const Directory& dir, int dec)
{
    const Uchar* e = dir.entry(dec, disk.geometry.entry_size);
    DosFile f{};
    f.name = trimmed(e + 5, 8);
    f.ext = trimmed(e + 13, 3);
    f.dec = dec;
    f.attributes = e[0];
    f.flags = e[1] & 0xF0;
    f.eof = e[3];
    // A record length of 256 does not fit the byte and is stored as 0.
    f.lrl = e[4] == 0 ? 256 : e[4];
    f.owner_hash = word_at(e + 16);
    f.user_hash = word_at(e + 18);
    f.ern = word_at(e + 20);
    ldos_date(disk, e, f);
    ldos_extents(disk, dir, f);
    f.sectors = f.ern;
    // ern counts sectors and eof the bytes used in the last one, with 0 for a full sector: ern 3
    // and eof 10 give 2 * 256 + 10 = 522 bytes, ern 3 and eof 0 give 768.
    f.bytes = f.ern == 0 ? 0 : f.eof == 0 ? 256L * f.ern : 256L * (f.ern - 1) + f.eof;
    if (f.damage.empty() && f.ern == 0 && f.eof != 0) {
        f.damage = "its end of file lies before its first sector";
    }
    // dos_read_file takes one place from the granules for each sector up to the end, so a file
    // longer than its granules must be marked here.
    if (f.damage.empty() && f.sectors > f.granules * disk.geometry.sectors_per_granule) {
        f.damage = "its end lies beyond its granules (" + std::to_string(f.sectors) + " sectors in " +
                   std::to_string(f.granules) + " granules)";
    }
    return f;
}

// Granules of the files against the GAT: each in use once, and marked.
void check_allocation(DosDisk& disk, const Directory& dir)
{
    const DosGeometry& g = disk.geometry;
    const int gpc = granules_per_cylinder(g);
    // One slot for each granule of the disk. The pointers lead into disk.files, which must not
    // grow while they are in use.
    std::vector<const DosFile*> owner(static_cast<size_t>(g.cylinders * gpc), nullptr);
    for (const DosFile& f : disk.files) {
        // The extent list of a damaged file may have stopped halfway, so its granules are not
        // compared; its damage is passed on to the disk under its name.
        if (!f.damage.empty()) {
            disk.damage.push_back(dos_file_name(f) + ": " + f.damage);
            continue;
        }
        for (const DosExtent& x : f.extents) {
            for (int k = 0; k < x.count; k++) {
                const int n = x.cylinder * gpc + x.granule + k;
                const int cylinder = n / gpc;
                const int granule = n % gpc;
                if (owner[static_cast<size_t>(n)] && owner[static_cast<size_t>(n)] != &f) {
                    disk.damage.push_back(dos_file_name(f) + ": granule " + std::to_string(granule) + " of cylinder " +
                                          std::to_string(cylinder) + " belongs to " +
                                          dos_file_name(*owner[static_cast<size_t>(n)]) + " too");
                    // One clash is enough, since any entry in disk.damage makes writable_disk
                    // refuse.
                    return;
                }
                owner[static_cast<size_t>(n)] = &f;
                // A set bit means in use. If the bit were clear, allocate would give this file's
                // granule to the next one.
                if (!(dir.gat[static_cast<size_t>(cylinder)] & (1 << granule))) {
                    disk.damage.push_back("the allocation table calls granule " + std::to_string(granule) +
                                          " of cylinder " + std::to_string(cylinder) + " free, but " +
                                          dos_file_name(f) + " holds it");
                    return;
                }
            }
        }
    }
}

void count_granules(DosDisk& disk, const Directory& dir)
{
    const DosGeometry& g = disk.geometry;
    const int gpc = granules_per_cylinder(g);
    disk.total_granules = g.cylinders * gpc;
    disk.free_granules = 0;
    for (int c = 0; c < g.cylinders; c++) {
        for (int k = 0; k < gpc; k++) {
            // A clear bit is a free granule. Bits from gpc up stand for no granule of this disk
            // and are not counted.
            disk.free_granules += !(dir.gat[static_cast<size_t>(c)] & (1 << k));
        }
    }
}

// Goes by the HIT: a zero byte means no file, whatever the entry itself says.
void read_ldos_files(DosDisk& disk, const Directory& dir)
{
    const DosGeometry& g = disk.geometry;
    for (int dec = 0; dec < 256; dec++) {
        if (!valid_dec(g, dec)) {
            continue;
        }
        const Uchar* e = dir.entry(dec, g.entry_size);
        const bool in_use = (e[0] & kAttrInUse) != 0;
        if (dir.hit[dec] == 0) {
            continue;
        }
        if (!in_use) {
            disk.damage.push_back("hash table position " + hex2(dec) + " names an entry that is not in use");
            continue;
        }
        // Extension entries are no files of their own; ldos_extents reaches them through the chain
        // of their primary entry.
        if (e[0] & kAttrExtension) {
            continue;
        }
        disk.files.push_back(ldos_file(disk, dir, dec));
        const DosFile& f = disk.files.back();
        // The DOS finds a file by its hash, so a wrong byte is noted as damage although the entry
        // can be read.
        if (dir.hit[dec] != dos_name_hash(f.name, f.ext)) {
            disk.damage.push_back(dos_file_name(f) + ": its hash table byte " + hex2(dir.hit[dec]) +
                                  " is not its name's hash");
        }
    }
    // Has to wait until the list is complete: another push_back could move the files its pointers
    // lead to.
    check_allocation(disk, dir);
    count_granules(disk, dir);
}

// False with problem left empty means a disk of some other kind; false with a text means one of
// this family that is damaged. dos_mount tells the two apart by the text.
bool mount_ldos(DosDisk& disk, int dir_cylinder, std::string& problem)
{
    // The real geometry stands in the GAT, which has yet to be read. One side and the counted
    // sectors are enough to reach logical sectors 0 and 1.
    DosGeometry probe{};
    probe.sectors_per_track = track_length(disk.image, dir_cylinder, 0);
    probe.sides = 1;
    if (probe.sectors_per_track < 2) {
        return false;
    }
    Sector gat;
    Sector hit;
    if (!read_logical(disk.image, probe, dir_cylinder, 0, gat) || !read_logical(disk.image, probe, dir_cylinder, 1, hit)) {
        return false;
    }
    const int version = gat[kGatVersion];
    if ((version >> 4) != 5 && (version >> 4) != 6) {
        return false;
    }
    disk.kind = DOS_LDOS;
    disk.version = version;
    disk.dos = ldos_name(version);
    if (!ldos_geometry(disk.image, gat, dir_cylinder, disk.geometry, problem)) {
        problem = disk.dos + " disk with a damaged allocation table: " + problem;
        return false;
    }
    DosGeometry& g = disk.geometry;
    // The whole cylinder less the GAT and the HIT, held to 32 entry sectors: 36 sectors give
    // min(36, 34) - 2 = 32.
    g.dir_sectors = std::min(sectors_per_cylinder(g), kMaxEntrySectors + 2) - 2;
    // DIR/SYS's size (its entry is DEC 1: the first of sector 3) says how
    // much of the cylinder the directory takes.
    Sector first;
    if (read_logical(disk.image, g, dir_cylinder, 3, first) && (first[0] & kAttrInUse)) {
        const int ern = word_at(first.data() + 20);
        // The size can only lower the number: with 32 entry sectors possible, an ern of 18 leaves
        // 16. A value out of range is ignored.
        if (ern > 2 && ern - 2 < g.dir_sectors) {
            g.dir_sectors = ern - 2;
        }
    }
    disk.name = trimmed(gat.data() + kGatName, 8);
    disk.date = trimmed(gat.data() + kGatDate, 8);
    Directory dir;
    if (!read_directory(disk, dir, problem)) {
        problem = disk.dos + " disk: " + problem;
        return false;
    }
    read_ldos_files(disk, dir);
    return true;
}

}  // namespace

// Mixes each of the 11 padded characters in by exclusive or and then rotates the byte left by one.
// The name A without an extension hashes to 0x35. Zero marks a free HIT position, so a hash of
// zero becomes 1. Names are hashed as given, so they have to be in upper case already.
Uchar dos_name_hash(const std::string& name, const std::string& ext)
{
    const std::string field = padded(name, 8) + padded(ext, 3);
    Uchar hash = 0;
    for (char c : field) {
        hash ^= static_cast<Uchar>(c);
        hash = static_cast<Uchar>((hash << 1) | (hash >> 7));
    }
    return hash == 0 ? 1 : hash;
}

bool dos_mount(const DosImage& image, DosDisk& disk, std::string& problem)
{
    // Clears what the disk held, including its image, so the image passed in must not be
    // disk.image itself.
    disk = DosDisk{};
    disk.image = image;
    const DosSector* boot = dos_image_find(image, 0, 0, 0);
    if (boot && boot->size == kSectorBytes) {
        Sector b;
        dos_image_read(image, *boot, b.data());
        std::string why;
        // Byte 2 of the boot sector names the directory's cylinder. Zero is ruled out because the
        // boot sector itself was read from cylinder 0.
        if (b[2] > 0 && mount_ldos(disk, b[2], why)) {
            return true;
        }
        // The disk was recognised but is damaged; its own reason says more than the general
        // message below.
        if (!why.empty()) {
            problem = why;
            return false;
        }
    }
    problem = "not a disk of a DOS known here (LDOS 5, TRSDOS 6 or LS-DOS 6)";
    return false;
}

std::string dos_file_name(const DosFile& file)
{
    return dos_file_name(file.name, file.ext);
}

std::string dos_file_name(const std::string& name, const std::string& ext)
{
    return ext.empty() ? name : name + "/" + ext;
}

// Turns "notes.txt:1" into NOTES and TXT: the drive is cut off, the first slash or dot splits the
// rest, and letters become capitals. name and ext are overwritten even when the result is refused.
bool dos_parse_name(const std::string& text, std::string& name, std::string& ext, std::string& problem)
{
    const std::string without_drive = text.substr(0, text.find(':'));
    const size_t dot = without_drive.find_first_of("/.");
    name = without_drive.substr(0, dot);
    ext = dot == std::string::npos ? "" : without_drive.substr(dot + 1);
    for (std::string* part : {&name, &ext}) {
        for (char& c : *part) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
    }
    auto alnum = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    };
    // A separator with nothing after it is refused, and so is a second one: in A.B.C the extension
    // would be "B.C", which is not alphanumeric.
    if (name.empty() || name.size() > 8 || name[0] < 'A' || name[0] > 'Z' || !alnum(name) || ext.size() > 3 ||
        !alnum(ext) || (dot != std::string::npos && ext.empty())) {
        problem = "\"" + text + "\" is no DOS file name: a letter, up to 7 more letters or digits, and an "
                  "extension of up to 3, as NAME/EXT";
        return false;
    }
    return true;
}

// Compares exactly, so the caller passes names as dos_parse_name makes them. The pointer leads
// into disk.files and is no longer valid once the disk is mounted again.
const DosFile* dos_find(const DosDisk& disk, const std::string& name, const std::string& ext)
{
    for (const DosFile& f : disk.files) {
        if (f.name == name && f.ext == ext) {
            return &f;
        }
    }
    return nullptr;
}

namespace {

// The (cylinder, logical sector) of each sector the file's granules hold.
std::vector<std::pair<int, int>> file_sectors(const DosGeometry& g, const std::vector<DosExtent>& extents)
{
    std::vector<std::pair<int, int>> list;
    const int gpc = granules_per_cylinder(g);
    for (const DosExtent& x : extents) {
        for (int k = 0; k < x.count; k++) {
            const int n = x.cylinder * gpc + x.granule + k;
            for (int s = 0; s < g.sectors_per_granule; s++) {
                // With 6 granules per cylinder of 6 sectors each, two granules from granule 5 of
                // cylinder 2 are numbers 17 and 18: sectors 30 to 35 of cylinder 2, then 0 to 5 of
                // cylinder 3.
                list.push_back({n / gpc, (n % gpc) * g.sectors_per_granule + s});
            }
        }
    }
    return list;
}

}  // namespace

bool dos_read_file(const DosDisk& disk, const DosFile& file, std::vector<Uchar>& bytes, std::string& problem)
{
    // Past this test the file has no more sectors than its granules hold, which the index into
    // sectors below depends on.
    if (!file.damage.empty()) {
        problem = dos_file_name(file) + " cannot be read: " + file.damage;
        return false;
    }
    const auto sectors = file_sectors(disk.geometry, file.extents);
    bytes.clear();
    for (int i = 0; i < file.sectors; i++) {
        Sector s;
        const auto [cylinder, lsn] = sectors[static_cast<size_t>(i)];
        if (!read_logical(disk.image, disk.geometry, cylinder, lsn, s)) {
            problem = dos_file_name(file) + " cannot be read: its sector " + std::to_string(lsn) + " of cylinder " +
                      std::to_string(cylinder) + " is missing from the image";
            return false;
        }
        // Shortens the last sector to the end of the file: 522 bytes are taken as 256, 256 and 10.
        const long left = file.bytes - static_cast<long>(bytes.size());
        bytes.insert(bytes.end(), s.begin(), s.begin() + std::min<long>(left, kSectorBytes));
    }
    return true;
}

int dos_last_year(const DosDisk& disk)
{
    // These are the ends of the five-bit year, 1980 + 31, and of the three-bit year, 1980 + 7.
    return keeps_time(disk.version) ? 2011 : 1987;
}

namespace {

// allocate and free_slots go by the bits of the GAT and the HIT alone, so a directory in which the
// mount found damage could make them hand out space that a file holds.
bool writable_disk(const DosDisk& disk, std::string& problem)
{
    if (disk.kind != DOS_LDOS) {
        problem = "files are written only to disks of the LDOS family (LDOS 5, TRSDOS 6, LS-DOS 6), not " + disk.dos;
        return false;
    }
    if (!disk.damage.empty()) {
        problem = "the directory is damaged, so nothing is written: " + disk.damage.front();
        return false;
    }
    return true;
}

// BOOT/SYS and DIR/SYS are entries for the boot sectors and the directory
// themselves: without them their granules would read as free and be given
// to the next file written, by this tool or by the DOS.
bool system_area_file(const std::string& name, const std::string& ext, std::string& problem)
{
    // True means refused, with the reason in problem; the callers stop on true here but on false
    // from writable_disk.
    if (ext != "SYS" || (name != "BOOT" && name != "DIR")) {
        return false;
    }
    problem = dos_file_name(name, ext) + " holds the disk's " + (name == "BOOT" ? "boot sectors" : "directory") +
              ": a protected system file, never removed or replaced";
    return true;
}

// The granules to give a file of `count` granules: the first free run long
// enough, or else the free granules from the start of the disk.
bool allocate(const DosDisk& disk, const Directory& dir, int count, std::vector<int>& granules)
{
    const DosGeometry& g = disk.geometry;
    const int gpc = granules_per_cylinder(g);
    const int total = g.cylinders * gpc;
    auto is_free = [&](int n) { return !(dir.gat[static_cast<size_t>(n / gpc)] & (1 << (n % gpc))); };
    granules.clear();
    // If granules 3, 7, 8 and 9 are free, a request for 3 gets 7 to 9, and a request for 4 falls
    // through to the second loop and gets all four. A count of 0 skips both loops and succeeds
    // with an empty list.
    for (int n = 0, run = 0; n < total && count > 0; n++) {
        run = is_free(n) ? run + 1 : 0;
        if (run == count) {
            for (int k = n - count + 1; k <= n; k++) {
                granules.push_back(k);
            }
            return true;
        }
    }
    for (int n = 0; n < total && static_cast<int>(granules.size()) < count; n++) {
        if (is_free(n)) {
            granules.push_back(n);
        }
    }
    return static_cast<int>(granules.size()) == count;
}

std::vector<DosExtent> extents_of(const DosGeometry& g, const std::vector<int>& granules)
{
    const int gpc = granules_per_cylinder(g);
    std::vector<DosExtent> extents;
    // -2 keeps granule 0 from looking like the successor of an earlier one, in which case back()
    // would be called on an empty list.
    int previous = -2;
    for (int n : granules) {
        // The granules must be in ascending order. With 6 per cylinder, 7, 8 and 9 become one
        // extent at cylinder 1, granule 1, of 3 granules; a run longer than 32 is split.
        if (n == previous + 1 && extents.back().count < kMaxExtentGranules) {
            extents.back().count++;
        } else {
            extents.push_back({n / gpc, n % gpc, 1});
        }
        previous = n;
    }
    return extents;
}

// Free HIT positions for new entries, in the order the DOS takes them.
std::vector<int> free_slots(const DosGeometry& g, const Directory& dir)
{
    std::vector<int> slots;
    for (int dec = kFirstUserSlot; dec < 256; dec++) {
        // With 16 entry sectors this yields 0x08 to 0x0F, then 0x28 to 0x2F, then 0x40 to 0x4F and
        // so on.
        if (valid_dec(g, dec) && !system_slot(dec) && dir.hit[dec] == 0) {
            slots.push_back(dec);
        }
    }
    return slots;
}

// Changes the copy of the GAT alone; the image follows with write_directory. An extent that
// crosses into the next cylinder goes on in that cylinder's byte.
void set_granules(const DosGeometry& g, Directory& dir, const std::vector<DosExtent>& extents, bool used)
{
    const int gpc = granules_per_cylinder(g);
    for (const DosExtent& x : extents) {
        for (int k = 0; k < x.count; k++) {
            const int n = x.cylinder * gpc + x.granule + k;
            Uchar& bits = dir.gat[static_cast<size_t>(n / gpc)];
            const Uchar bit = static_cast<Uchar>(1 << (n % gpc));
            bits = static_cast<Uchar>(used ? bits | bit : bits & ~bit);
        }
    }
}

void fill_extents(Uchar* entry, const std::vector<DosExtent>& extents, size_t from, int link)
{
    // Covers the four extent pairs and the link pair. What is not filled below thus ends the
    // extent list and the chain, as ldos_extents reads them.
    memset(entry + kExtentField, 0xFF, 10);
    for (size_t i = from; i < extents.size() && i < from + kExtentsPerEntry; i++) {
        const DosExtent& x = extents[i];
        entry[kExtentField + 2 * (i - from)] = static_cast<Uchar>(x.cylinder);
        // The reverse of the reading: granule 2 with 4 granules is stored as 0x43.
        entry[kExtentField + 2 * (i - from) + 1] = static_cast<Uchar>((x.granule << 5) | (x.count - 1));
    }
    if (link >= 0) {
        entry[kLinkField] = 0xFE;
        entry[kLinkField + 1] = static_cast<Uchar>(link);
    }
}

void fill_primary(const DosDisk& disk, Uchar* e, const std::string& name, const std::string& ext, long bytes,
                  const DosPutOptions& o)
{
    memset(e, 0, kLdosEntry);
    e[0] = kAttrInUse;
    // A date that this DOS cannot store is left out whole: the month stays 0, which ldos_date
    // reads as no date.
    const bool dated = o.month >= 1 && o.month <= 12 && o.year >= 1980 && o.year <= dos_last_year(disk);
    e[1] = static_cast<Uchar>(kFlagModified | (dated ? o.month : 0));
    // The year 2000 keeps only the low bits of 20 here, which is 4; the full five bits go into
    // byte 19 where the DOS keeps the time.
    e[2] = static_cast<Uchar>(dated ? (o.day << 3) | ((o.year - 1980) & 0x07) : 0);
    e[3] = static_cast<Uchar>(bytes % kSectorBytes);
    e[4] = static_cast<Uchar>(o.lrl & 0xFF);
    memcpy(e + 5, padded(name, 8).data(), 8);
    memcpy(e + 13, padded(ext, 3).data(), 3);
    e[16] = kBlankPasswordHash & 0xFF;
    e[17] = kBlankPasswordHash >> 8;
    // Older versions have the user password's hash in these two bytes. On newer ones they stay
    // zero for a file without a date, which reads back as no time.
    if (!keeps_time(disk.version)) {
        e[18] = kBlankPasswordHash & 0xFF;
        e[19] = kBlankPasswordHash >> 8;
    } else if (dated) {
        const int hour = o.hour < 0 ? 0 : o.hour;
        e[18] = static_cast<Uchar>((hour << 3) | (o.minute >> 3));
        e[19] = static_cast<Uchar>(((o.minute & 0x07) << 5) | ((o.year - 1980) & 0x1F));
    }
    // Rounds up: 522 bytes take 3 sectors. dos_write_file has already refused more than 0xFFFF,
    // which is as much as the two bytes hold.
    const long sectors = (bytes + kSectorBytes - 1) / kSectorBytes;
    e[20] = static_cast<Uchar>(sectors & 0xFF);
    e[21] = static_cast<Uchar>(sectors >> 8);
}

bool write_directory(DosDisk& disk, const Directory& dir, std::string& problem)
{
    const DosGeometry& g = disk.geometry;
    bool ok = write_logical(disk.image, g, g.dir_cylinder, 0, dir.gat) &&
              write_logical(disk.image, g, g.dir_cylinder, 1, dir.hit);
    for (int s = 0; ok && s < g.dir_sectors; s++) {
        ok = write_logical(disk.image, g, g.dir_cylinder, s + 2, dir.sectors[static_cast<size_t>(s)]);
    }
    if (!ok) {
        problem = "the directory could not be written back";
    }
    return ok;
}

// Reads the directory again after a change, so that the disk describes what
// its image now holds.
bool remount(DosDisk& disk, std::string& problem)
{
    // A copy is needed because dos_mount clears the disk, and the image within it, before it reads
    // its argument.
    const DosImage image = disk.image;
    return dos_mount(image, disk, problem);
}

// Reads the new file back, as the DOS's VERIFY would: an image whose
// sectors share bytes (a damaged DMK track) can lose what was written.
bool verify(const DosDisk& disk, const std::string& name, const std::string& ext, const std::vector<Uchar>& bytes,
            std::string& problem)
{
    const DosFile* file = dos_find(disk, name, ext);
    std::vector<Uchar> back;
    // The disk must have been mounted again first, so that damage caused by the write shows up
    // here as well as bytes that differ.
    if (!disk.damage.empty() || !file || !dos_read_file(disk, *file, back, problem) || back != bytes) {
        problem = "the file did not read back as written: the image's sectors overlap or are damaged";
        return false;
    }
    return true;
}

// Works on the directory copy: the granules become free, and the primary and extension entries
// lose their HIT byte and in-use bit. The rest of each entry and the file's data stay as they
// were.
void remove_entries(const DosGeometry& g, Directory& dir, const DosFile& file)
{
    set_granules(g, dir, file.extents, false);
    std::vector<int> decs = file.extension_decs;
    decs.push_back(file.dec);
    for (int dec : decs) {
        dir.hit[dec] = 0;
        dir.entry(dec, g.entry_size)[0] &= static_cast<Uchar>(~kAttrInUse);
    }
}

std::string kilobytes(int granules, const DosGeometry& g)
{
    char text[32];
    // One granule of 6 sectors is shown as 1.50K.
    snprintf(text, sizeof text, "%.2fK", granules * g.sectors_per_granule * kSectorBytes / 1024.0);
    return text;
}

}  // namespace

bool dos_kill(DosDisk& disk, const std::string& name, const std::string& ext, std::string& problem)
{
    if (!writable_disk(disk, problem) || system_area_file(name, ext, problem)) {
        return false;
    }
    const DosFile* file = dos_find(disk, name, ext);
    if (!file) {
        problem = dos_file_name(name, ext) + " is not on the disk";
        return false;
    }
    Directory dir;
    if (!read_directory(disk, dir, problem)) {
        return false;
    }
    remove_entries(disk.geometry, dir, *file);
    // remount rebuilds disk.files, so file must not be used after this line.
    return write_directory(disk, dir, problem) && remount(disk, problem);
}

bool dos_write_file(DosDisk& disk, const std::string& name, const std::string& ext, const std::vector<Uchar>& bytes,
                    const DosPutOptions& o, std::string& problem)
{
    const std::string shown = dos_file_name(name, ext);
    if (!writable_disk(disk, problem) || system_area_file(name, ext, problem)) {
        return false;
    }
    const DosGeometry& g = disk.geometry;
    // An empty file needs no sectors, and so no granules, but still gets a directory entry below.
    const long sectors = (static_cast<long>(bytes.size()) + kSectorBytes - 1) / kSectorBytes;
    if (sectors > 0xFFFF) {
        problem = shown + " is too large for a DOS file";
        return false;
    }
    Directory dir;
    if (!read_directory(disk, dir, problem)) {
        return false;
    }
    if (const DosFile* old = dos_find(disk, name, ext)) {
        if (!o.replace) {
            problem = shown + " is on the disk already; use --replace to replace it";
            return false;
        }
        // Done before the search for space, so that the old file's granules and entries are open
        // to the new one. Until write_directory this happens in the copy only.
        remove_entries(g, dir, *old);
    }
    const int count = static_cast<int>((sectors + g.sectors_per_granule - 1) / g.sectors_per_granule);
    std::vector<int> granules;
    if (!allocate(disk, dir, count, granules)) {
        // Counted afresh from the copy, because disk.free_granules does not include what a
        // replaced file has just given up.
        int free = 0;
        const int gpc = granules_per_cylinder(g);
        for (int n = 0; n < g.cylinders * gpc; n++) {
            free += !(dir.gat[static_cast<size_t>(n / gpc)] & (1 << (n % gpc)));
        }
        problem = "the disk is full: " + shown + " needs " + kilobytes(count, g) + ", the disk has " +
                  kilobytes(free, g) + " free";
        return false;
    }
    const std::vector<DosExtent> extents = extents_of(g, granules);
    // An entry holds four extents, so five extents need two entries.
    const size_t entries = extents.empty() ? 1 : (extents.size() + kExtentsPerEntry - 1) / kExtentsPerEntry;
    const std::vector<int> slots = free_slots(g, dir);
    if (slots.size() < entries) {
        problem = "the directory is full: " + shown + " needs " + std::to_string(entries) + " entr" +
                  (entries == 1 ? "y" : "ies") + ", " + std::to_string(slots.size()) + " are free";
        return false;
    }
    const Uchar hash = dos_name_hash(name, ext);
    for (size_t i = 0; i < entries; i++) {
        Uchar* e = dir.entry(slots[i], g.entry_size);
        const int link = i + 1 < entries ? slots[i + 1] : -1;
        if (i == 0) {
            fill_primary(disk, e, name, ext, static_cast<long>(bytes.size()), o);
        } else {
            memset(e, 0, kLdosEntry);
            e[0] = kAttrExtension | kAttrInUse;
            // An extension entry points back to the entry before it, while fill_extents sets the
            // forward link that ldos_extents follows.
            e[1] = static_cast<Uchar>(slots[i - 1]);
        }
        fill_extents(e, extents, i * kExtentsPerEntry, link);
        // Extension entries get the file's hash too; ldos_extents treats one with a zero HIT byte
        // as damage.
        dir.hit[slots[i]] = hash;
    }
    set_granules(g, dir, extents, true);
    const auto places = file_sectors(g, extents);
    // The data goes out before the directory, so a sector missing here ends the call while the
    // image's directory still describes the old state.
    for (long i = 0; i < sectors; i++) {
        // Starts as zeros, so the unused end of the last sector holds no stray bytes.
        Sector s{};
        const size_t at = static_cast<size_t>(i) * kSectorBytes;
        memcpy(s.data(), bytes.data() + at, std::min<size_t>(kSectorBytes, bytes.size() - at));
        if (!write_logical(disk.image, g, places[static_cast<size_t>(i)].first, places[static_cast<size_t>(i)].second, s)) {
            problem = "sector " + std::to_string(places[static_cast<size_t>(i)].second) + " of cylinder " +
                      std::to_string(places[static_cast<size_t>(i)].first) + " is missing from the image";
            return false;
        }
    }
    // The order matters: verify looks the file up in the disk as remount has just read it from the
    // image.
    return write_directory(disk, dir, problem) && remount(disk, problem) && verify(disk, name, ext, bytes, problem);
}
