// The DOS file systems on images: the directories of the LS-DOS 6.3.1
// fixture disks decoded as LS-DOS's own DIR shows them, files written and
// read back on every image format and density, disks and directories
// filled, space reused after a removal, and damaged directories met with a
// message and no change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosfs/dos_disks.h"
#include "storage/disk_images.h"

namespace {

using namespace disktest;
using namespace dostest;

// Parses the image bytes and mounts the file system in them. A failure is recorded with EXPECT,
// which does not stop the caller, so a disk comes back either way and the test goes on to its own
// checks. The mounted disk carries its image along, which is what lets a test mount
// `disk.image.bytes` again after changing files.
DosDisk mounted(const Bytes& bytes)
{
    DosImage image;
    image.bytes = bytes;
    std::string problem;
    EXPECT_TRUE(dos_image_parse(image, problem)) << problem;
    DosDisk disk;
    EXPECT_TRUE(dos_mount(image, disk, problem)) << problem;
    return disk;
}

DosDisk mounted_fixture(const std::string& name)
{
    return mounted(read_bytes(fixture_path(name)));
}

// What LS-DOS 6.3.1's DIR (A) shows of some of the master disk's files:
// records, the offset of the last byte it prints as EOF, granules (1.5K
// each), extents and the date.
struct DirLine {
    const char* name;
    const char* ext;
    int lrl;
    long records;
    // One less than the end-of-file byte of the directory entry, modulo 256: an entry holding 142
    // shows as 141, and one holding 0, a last sector that is full, shows as 255.
    int shown_eof;
    int granules;
    int extents;
    int day, month, year, hour, minute;  // month 0: no date shown
};

// The rows cover both record lengths, a full last sector (CONV/CMD) and files without a date.
// DOS/HLP ties the columns together: 21924 records of one byte are 85 full sectors and 164 bytes,
// so EOF shows 163, and 86 sectors of six to a granule need 15 granules.
const DirLine kMasterLines[] = {
    {"CLICK", "FLT", 256, 3, 1, 1, 1, 22, 2, 1990, 11, 50},
    {"CLKLD63X", "CMD", 256, 2, 141, 1, 1, 0, 0, 0, 0, 0},
    {"COMM", "CMD", 256, 12, 77, 2, 1, 20, 2, 1990, 18, 30},
    {"CONV", "CMD", 256, 6, 255, 1, 1, 20, 2, 1990, 18, 30},
    {"DOS", "HLP", 1, 21924, 163, 15, 1, 21, 2, 1990, 11, 8},
    {"EHARD", "DCT", 256, 6, 128, 1, 1, 19, 5, 1999, 18, 38},
    {"MEMDISK", "DCT", 256, 12, 186, 2, 1, 30, 4, 1990, 8, 44},
    {"SYSTEM", "JCL", 256, 1, 71, 1, 1, 0, 0, 0, 0, 0},
    {"TAPE100", "CMD", 256, 9, 51, 2, 1, 20, 2, 1990, 18, 31},
};

TEST(DosDirectory, MasterDiskAsLsDosListsIt)
{
    if (!fixtures_present({fixture_path("lsdos631-master.dmk")})) {
        return;
    }
    const DosDisk disk = mounted_fixture("lsdos631-master.dmk");
    EXPECT_EQ(disk.dos, "LS-DOS 6.3");
    EXPECT_EQ(disk.name, "LSDOS631");
    EXPECT_EQ(disk.date, "05/02/06");
    EXPECT_EQ(disk.geometry.cylinders, 40);
    EXPECT_EQ(disk.geometry.sides, 1);
    EXPECT_EQ(disk.geometry.dir_cylinder, 20);
    EXPECT_EQ(disk.geometry.sectors_per_granule, 6);
    EXPECT_EQ(disk.free_granules, 0) << "Free = 0.00K / 180.00K";
    // 40 cylinders of three granules, or 180K in granules of 1.5K.
    EXPECT_EQ(disk.total_granules, 120);
    EXPECT_EQ(disk.files.size(), 43u);
    EXPECT_TRUE(disk.damage.empty());
    for (const DirLine& line : kMasterLines) {
        const DosFile* f = dos_find(disk, line.name, line.ext);
        // ASSERT rather than EXPECT, because the lines below go through the pointer.
        ASSERT_NE(f, nullptr) << line.name;
        EXPECT_EQ(f->lrl, line.lrl) << line.name;
        // Rounds up to whole records, so a partly filled last one counts: 2894 bytes at a record
        // length of 256 give 12.
        EXPECT_EQ((f->bytes + f->lrl - 1) / f->lrl, line.records) << line.name;
        EXPECT_EQ((f->eof + 255) & 0xFF, line.shown_eof) << line.name;
        EXPECT_EQ(f->granules, line.granules) << line.name;
        EXPECT_EQ(static_cast<int>(f->extents.size()), line.extents) << line.name;
        EXPECT_EQ(f->month, line.month) << line.name;
        // Without a month the entry has no date, and the other date fields are left unchecked.
        if (line.month) {
            EXPECT_EQ(f->day, line.day) << line.name;
            EXPECT_EQ(f->year, line.year) << line.name;
            EXPECT_EQ(f->hour, line.hour) << line.name;
            EXPECT_EQ(f->minute, line.minute) << line.name;
        }
    }
}

TEST(DosDirectory, DataDiskAsLsDosListsIt)
{
    if (!fixtures_present({fixture_path("lsdos631-data.jv3")})) {
        return;
    }
    const DosDisk disk = mounted_fixture("lsdos631-data.jv3");
    EXPECT_EQ(disk.name, "L631UTL");
    EXPECT_EQ(disk.geometry.cylinders, 80);
    EXPECT_EQ(disk.geometry.sides, 2);
    EXPECT_EQ(disk.geometry.dir_sectors, 32);
    // DIR (A,I,S): "Free = 219.00K / 720.00K", "54 files of 54 selected,
    // 501.00K", in granules of 1.5K.
    EXPECT_EQ(disk.free_granules, 146);
    EXPECT_EQ(disk.total_granules, 480);
    EXPECT_EQ(disk.files.size(), 54u);
    int granules = 0;
    for (const DosFile& f : disk.files) {
        granules += f.granules;
    }
    // 334 granules are the 501K that DIR adds up. With the 146 free ones they make 480, so the
    // listed files account for the whole disk.
    EXPECT_EQ(granules, 334);
    // Five extents, the last in an extension entry.
    const DosFile* howto = dos_find(disk, "HOWTO", "TXT");
    ASSERT_NE(howto, nullptr);
    EXPECT_EQ(howto->extents.size(), 5u);
    EXPECT_EQ(howto->extension_decs.size(), 1u);
    EXPECT_EQ(howto->granules, 7);
    // Seven granules of six sectors could hold 42, so the file's length comes from its end of file
    // and not from the space it was given.
    EXPECT_EQ(howto->sectors, 40);
    const DosFile* diskcopy = dos_find(disk, "DISKCOPY", "ASM");
    ASSERT_NE(diskcopy, nullptr);
    EXPECT_EQ(diskcopy->extents.size(), 7u);
    // Counts in half kilobytes to stay with whole numbers: 13 granules of 1.5K are 39 halves, or
    // 19.5K.
    EXPECT_EQ(diskcopy->granules * 3, 39) << "19.50K";
}

// The disks of each image format and density the round trips run on.
struct ImageCase {
    const char* name;
    // A function rather than ready bytes, so that the fixture file is read when a test runs, after
    // SetUp has looked for it, and not while the table is initialized.
    Bytes (*make)();
};

Bytes data_disk_bytes()
{
    return read_bytes(fixture_path("lsdos631-data.jv3"));
}

// The image is parsed but not mounted here, so the directory's cylinder, 40, is given by hand.
// as_dmk needs it to put the deleted-data mark 0xF8 on that cylinder's sectors.
Sectors data_disk_sectors()
{
    DosImage image;
    image.bytes = data_disk_bytes();
    std::string problem;
    dos_image_parse(image, problem);
    return sectors_of(image, 40);
}

const ImageCase kImageCases[] = {
    {"Jv3DoubleDensity", data_disk_bytes},
    {"DmkDoubleDensity", [] { return as_dmk(data_disk_sectors()); }},
    {"Jv1SingleDensity", [] { return as_jv1(ldos_single_density_disk()); }},
    {"Jv3SingleDensity", [] { return as_jv3(ldos_single_density_disk()); }},
    {"DmkSingleDensity", [] { return as_dmk(ldos_single_density_disk()); }},
};

// Runs each test body once per image case, on a disk held in memory. Writes and removals change
// disk_ and its image bytes; reread() mounts those bytes afresh, so a check on its result sees
// what reached the image and not what disk_ merely remembers.
class DosFiles : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override
    {
        // Returning from SetUp does not keep the test body from running. disk_ then stays without
        // files, which is why the tests begin by leaving when the list is empty. This holds for
        // the single-density cases too, though they are built without the fixture.
        if (!fixtures_present({fixture_path("lsdos631-data.jv3")})) {
            return;
        }
        disk_ = mounted(GetParam().make());
    }

    // The disk as its file would hold it after saving: parsed again from
    // the bytes.
    DosDisk reread() const { return mounted(disk_.image.bytes); }

    DosDisk disk_;
};

// Test data that differs from sector to sector. Since 13 * 256 is a multiple of 256, i * 13 alone
// would repeat in every sector; i / 251 shifts it, so with salt 0 byte 0 is 0 and byte 256 is 1.
// Sectors read back in the wrong order therefore show, and the salt tells files apart.
Bytes content(size_t size, int salt)
{
    Bytes b(size);
    for (size_t i = 0; i < size; i++) {
        b[i] = static_cast<unsigned char>(i * 13 + salt + i / 251);
    }
    return b;
}

TEST_P(DosFiles, WrittenFilesReadBackByteForByte)
{
    if (disk_.files.empty()) {
        return;
    }
    // Empty, a single byte, both sides of the 256-byte sector border, a length ending inside its
    // twelfth sector, and exactly 50 full sectors.
    const std::vector<size_t> sizes = {0, 1, 255, 256, 257, 3000, 12800};
    std::string problem;
    for (size_t i = 0; i < sizes.size(); i++) {
        DosPutOptions o;
        o.year = 1986;
        o.month = 7;
        o.day = 4;
        o.hour = 13;
        o.minute = 45;
        // Alternates the record length, so both values are stored and read back.
        o.lrl = i % 2 ? 256 : 1;
        ASSERT_TRUE(dos_write_file(disk_, "T" + std::to_string(i), "DAT", content(sizes[i], static_cast<int>(i)), o,
                                   problem))
            << problem;
    }
    const DosDisk again = reread();
    EXPECT_TRUE(again.damage.empty()) << again.damage.front();
    for (size_t i = 0; i < sizes.size(); i++) {
        const DosFile* f = dos_find(again, "T" + std::to_string(i), "DAT");
        ASSERT_NE(f, nullptr);
        Bytes back;
        EXPECT_TRUE(dos_read_file(again, *f, back, problem)) << problem;
        EXPECT_EQ(back, content(sizes[i], static_cast<int>(i))) << "size " << sizes[i];
        EXPECT_EQ(f->lrl, i % 2 ? 256 : 1);
        // Rounded up to whole sectors: 0 bytes take none, 256 take one and 257 take two.
        EXPECT_EQ(f->sectors, static_cast<int>((sizes[i] + 255) / 256));
        EXPECT_EQ(f->month, 7);
        EXPECT_EQ(f->day, 4);
        EXPECT_EQ(f->year, 1986);
        EXPECT_EQ(f->flags & 0x40, 0x40) << "changed since its backup";
    }
}

TEST_P(DosFiles, RemovingAFileFreesItsGranulesForTheNext)
{
    if (disk_.files.empty()) {
        return;
    }
    std::string problem;
    const int free_before = disk_.free_granules;
    ASSERT_TRUE(dos_write_file(disk_, "FIRST", "DAT", content(5000, 1), DosPutOptions{}, problem)) << problem;
    // Copied out of the entry, because dos_kill removes the file before the two lists are
    // compared.
    const std::vector<DosExtent> first = dos_find(disk_, "FIRST", "DAT")->extents;
    // 5000 bytes fill 20 sectors, which is four granules whether a granule has five sectors or
    // six.
    const int used = free_before - disk_.free_granules;
    EXPECT_EQ(used, dos_find(disk_, "FIRST", "DAT")->granules);
    ASSERT_TRUE(dos_kill(disk_, "FIRST", "DAT", problem)) << problem;
    EXPECT_EQ(dos_find(disk_, "FIRST", "DAT"), nullptr);
    EXPECT_EQ(disk_.free_granules, free_before);
    ASSERT_TRUE(dos_write_file(disk_, "SECOND", "DAT", content(5000, 2), DosPutOptions{}, problem)) << problem;
    const std::vector<DosExtent> second = dos_find(disk_, "SECOND", "DAT")->extents;
    // Must hold before the loop, which indexes both lists by the length of the first.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_EQ(first[i].cylinder, second[i].cylinder);
        EXPECT_EQ(first[i].granule, second[i].granule);
        EXPECT_EQ(first[i].count, second[i].count);
    }
    EXPECT_TRUE(reread().damage.empty());
}

TEST_P(DosFiles, PutFillsTheDiskThenRefuses)
{
    if (disk_.files.empty()) {
        return;
    }
    std::string problem;
    // Taken from the geometry, as the formats differ: 1280 bytes with five sectors to a granule,
    // 1536 with six.
    const int granule = 256 * disk_.geometry.sectors_per_granule;
    int n = 0;
    while (dos_write_file(disk_, "FILL" + std::to_string(n), "", content(static_cast<size_t>(granule * 3), n),
                          DosPutOptions{}, problem)) {
        n++;
        // Ends the loop should the disk never refuse a file. The data disk's 146 free granules
        // take 48 files of three, far below the limit.
        ASSERT_LT(n, 400);
    }
    EXPECT_NE(problem.find("the disk is full"), std::string::npos) << problem;
    const DosDisk again = reread();
    // The refused file needed three granules, so fewer must be left. The checks after this one
    // show that the refusal damaged neither the directory nor the files written before it.
    EXPECT_LT(again.free_granules, 3);
    EXPECT_TRUE(again.damage.empty());
    for (int i = 0; i < n; i++) {
        const DosFile* f = dos_find(again, "FILL" + std::to_string(i), "");
        ASSERT_NE(f, nullptr);
        Bytes back;
        EXPECT_TRUE(dos_read_file(again, *f, back, problem));
        EXPECT_EQ(back, content(static_cast<size_t>(granule * 3), i));
    }
}

TEST_P(DosFiles, PutFillsTheDirectoryThenRefuses)
{
    if (disk_.files.empty()) {
        return;
    }
    std::string problem;
    int n = 0;
    // Empty files need no granules, so the directory runs out and not the disk.
    while (dos_write_file(disk_, "E" + std::to_string(n), "", Bytes{}, DosPutOptions{}, problem)) {
        n++;
        ASSERT_LT(n, 300);
    }
    EXPECT_NE(problem.find("the directory is full"), std::string::npos) << problem;
    // Every position of the hash table but the sixteen kept for BOOT/SYS,
    // DIR/SYS and SYS0-SYS13, less the entries of the files there were.
    const int positions = 8 * disk_.geometry.dir_sectors - 16;
    const DosDisk again = reread();
    int user = 0;
    for (const DosFile& f : mounted(GetParam().make()).files) {
        // Entry codes 0x00-0x07 and 0x20-0x27 are the sixteen positions already taken off above,
        // so files there add nothing for themselves. Any other file adds one, and each extension
        // entry one more: HOWTO/TXT counts as two.
        user += !(f.dec < 8 || (f.dec >= 0x20 && f.dec < 0x28)) + static_cast<int>(f.extension_decs.size());
    }
    EXPECT_EQ(n, positions - user);
    EXPECT_EQ(again.files.size(), mounted(GetParam().make()).files.size() + static_cast<size_t>(n));
}

// Names each instance after its image case, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Formats, DosFiles, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of many pieces: its extents fill the primary entry and go on in
// extension entries, which LS-DOS reads back (see the guest tests).
TEST(DosFilesFragmented, ExtentsGoOnInExtensionEntries)
{
    DosDisk disk = mounted(as_jv1(ldos_single_density_disk()));
    std::string problem;
    int n = 0;
    // Each file is 2560 bytes, two granules of five sectors, and they are written until one is
    // refused. Removing every second file then leaves holes of two granules between the files
    // kept.
    while (dos_write_file(disk, "P" + std::to_string(n), "", content(2560, n), DosPutOptions{}, problem)) {
        n++;
    }
    for (int i = 0; i < n; i += 2) {
        ASSERT_TRUE(dos_kill(disk, "P" + std::to_string(i), "", problem));
    }
    // Measured after the removals, so that killing SPREAD/DAT must bring back exactly this number.
    const int free_before = disk.free_granules;
    // Twelve granules do not fit in one hole and have to be spread over six.
    ASSERT_TRUE(dos_write_file(disk, "SPREAD", "DAT", content(12 * 1280, 99), DosPutOptions{}, problem)) << problem;
    const DosDisk again = mounted(disk.image.bytes);
    const DosFile* f = dos_find(again, "SPREAD", "DAT");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->extents.size(), 6u) << "six runs of two granules";
    // Four extents fit in the primary entry, so the remaining two share a single extension entry.
    EXPECT_EQ(f->extension_decs.size(), 1u);
    Bytes back;
    EXPECT_TRUE(dos_read_file(again, *f, back, problem)) << problem;
    EXPECT_EQ(back, content(12 * 1280, 99));
    ASSERT_TRUE(dos_kill(disk, "SPREAD", "DAT", problem));
    EXPECT_EQ(mounted(disk.image.bytes).free_granules, free_before);
    EXPECT_TRUE(mounted(disk.image.bytes).damage.empty());
}

TEST(DosNames, AreCheckedAndFolded)
{
    struct Case {
        const char* text;
        bool valid;
        const char* name;
        const char* ext;
    };
    // Accepted names come back in upper case, split at a slash or a dot, with the drive number
    // dropped. Refused are a name or extension that is too long, a leading digit, a hyphen, empty
    // text and a separator with nothing after it.
    const Case cases[] = {
        {"hello/cmd", true, "HELLO", "CMD"}, {"HELLO.TXT", true, "HELLO", "TXT"}, {"A1:1", true, "A1", ""},
        {"TOOLONGNAME/X", false, "", ""},    {"1ABC/X", false, "", ""},          {"AB/LONG", false, "", ""},
        {"A-B", false, "", ""},              {"", false, "", ""},                {"A/", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string name, ext, problem;
        EXPECT_EQ(dos_parse_name(c.text, name, ext, problem), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(ext, c.ext);
        } else {
            EXPECT_NE(problem.find("no DOS file name"), std::string::npos);
        }
    }
    // The single-density disks fill their hash table with dos_name_hash itself, so a wrong hash
    // could agree with itself there. Fixed values check it independently.
    EXPECT_EQ(dos_name_hash("LOG", "CMD"), 0x48) << "as the master disk's HIT holds it";
    EXPECT_EQ(dos_name_hash("FORMAT", "CMD"), 0xF2);
}

}  // namespace
