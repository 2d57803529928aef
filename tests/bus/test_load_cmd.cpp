/*
 * Builds CMD load modules as byte vectors, passes them to load_cmd through streams and checks the
 * status, the transfer address, the stored bytes, the load map and the printed listing. Small
 * builders make single records, cat joins them, and the two archive builders work out the seek
 * pointers that a directory needs to reach its members. run_load is the common path: it prepares
 * marked buffers, runs the reader and collects its results in a LoadResult. Two tables drive the
 * parameterized tests, one for status and one for listing text, while single tests cover overlaps,
 * wrapping, null arguments and a stream that cannot seek.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "bus/cmd_records.h"
#include "bus/load_cmd.h"

namespace {

using namespace cmd_records;

// Records whose body is ignored; a length byte of 0 would mean 256 bytes.
Bytes end_record(int type)
{
    return record(type, {0});
}

// A load block whose length byte is given, with as many data bytes as the
// length byte calls for.
Bytes load_block_n(int address, int n, unsigned char fill)
{
    // The length byte counts the two address bytes too, so 3 means one data byte. Values 0 to 2
    // wrap: 2 gives 0 and so 256 bytes, 1 gives 255 and 0 gives 254.
    int length = n - 2;
    if (length <= 0) {
        length += 256;
    }
    Bytes r{0x01, static_cast<unsigned char>(n),
            static_cast<unsigned char>(address & 0xFF),
            static_cast<unsigned char>(address >> 8)};
    r.insert(r.end(), length, fill);
    return r;
}

// The seek pointer is stored as bits 8-15, 16-23, then 0-7.
Bytes isam_entry(int entry, int xfer, int seek)
{
    // A seek pointer of 0x123456 is stored as 0x34, 0x12, 0x56. The body is six bytes, so the
    // whole record takes eight, a size the archive builders count on.
    return record(0x08, {static_cast<unsigned char>(entry),
                         static_cast<unsigned char>(xfer & 0xFF),
                         static_cast<unsigned char>(xfer >> 8),
                         static_cast<unsigned char>((seek >> 8) & 0xFF),
                         static_cast<unsigned char>((seek >> 16) & 0xFF),
                         static_cast<unsigned char>(seek & 0xFF)});
}

// The name must hold at least eight characters, padded with blanks, because exactly eight are
// copied and no terminator is looked for. With the three bytes after it the body is 11 bytes long
// and the record 13.
Bytes pds_entry(const char name[9], int isam, int flag1, int flag2)
{
    Bytes body(name, name + 8);
    body.push_back(static_cast<unsigned char>(isam));
    body.push_back(static_cast<unsigned char>(flag1));
    body.push_back(static_cast<unsigned char>(flag2));
    return record(0x0C, body);
}

// Nothing is put between the parts, so the file offset of a record is the summed size of those
// before it. The archives derive their seek pointers from this.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Everything one run of the reader leaves behind, copied out so that the checks need no open
// stream. The vectors cover the full 64 KB address space.
struct LoadResult {
    int status;
    int xfer;
    std::vector<unsigned char> memory;
    std::vector<unsigned char> loadmap;
    std::string listing;
};

LoadResult run_load(const Bytes& file, int isam = -1, const char* pds = nullptr,
                    int stopxfer = 0, int verbosity = 0)
{
    // The fill values are markers: a memory byte still 0xEE was never stored to, and 0x77 in the
    // load map would show that the reader did not clear it. The transfer address starts at 0, so
    // an expected -1 must have been set by load_cmd.
    LoadResult r{0, 0, std::vector<unsigned char>(0x10000, 0xEE),
                 std::vector<unsigned char>(0x10000, 0x77), {}};
    FILE* in = tmpfile();
    FILE* out = tmpfile();
    // data() of an empty vector may be null, which fwrite need not accept, so an empty file is
    // simply left unwritten.
    if (!file.empty()) {
        fwrite(file.data(), 1, file.size(), in);
    }
    // Besides going back to the first byte, the rewind is required by C between writing and
    // reading on the same stream. The listing needs the same step before it is read back.
    rewind(in);
    r.status = load_cmd(in, r.memory.data(), r.loadmap.data(), verbosity,
                        out, isam, pds, &r.xfer, stopxfer);
    rewind(out);
    // An int keeps EOF apart from a character of value 0xFF.
    int c;
    while ((c = getc(out)) != EOF) {
        r.listing.push_back(static_cast<char>(c));
    }
    fclose(in);
    fclose(out);
    return r;
}

// Counts addresses and not stores, so a byte loaded twice counts once.
int loaded_count(const LoadResult& r)
{
    int n = 0;
    for (unsigned char count : r.loadmap) {
        n += count != 0;
    }
    return n;
}

// A member archive: ISAM directory with entries 1 and 2, each member a load
// block followed by an end-of-member record.
Bytes isam_archive()
{
    const Bytes member1 = cat({load_block(0x5000, {0x11, 0x12}), end_record(0x04)});
    const Bytes member2 = cat({load_block(0x6000, {0x21, 0x22, 0x23}), end_record(0x04)});
    // Three entries of 8 bytes and the 3-byte end record make 27, where member 1 starts. Member 1
    // is a 6-byte load block and a 3-byte end record, so member 2 starts at 36. Adding an entry or
    // changing a record size without changing this sum would send the seeks into the middle of a
    // record.
    const int directory_size = 3 * 8 + 3;
    const int seek1 = directory_size;
    const int seek2 = seek1 + static_cast<int>(member1.size());
    // Entry 3 points far past the end of this 46-byte file, for the case of a member that cannot
    // be read.
    return cat({isam_entry(1, 0x5100, seek1), isam_entry(2, 0x6100, seek2),
                isam_entry(3, 0x7100, 0x123456), end_record(0x0A), member1,
                member2});
}

// The same archive preceded by a PDS directory naming the members.
Bytes pds_archive()
{
    // The number after the name is the ISAM entry that locates the member, so a lookup by name
    // takes two steps: name to number here, then number to seek pointer in the ISAM directory.
    const Bytes pds_dir = cat({pds_entry("FIRST   ", 1, 0, 0),
                               pds_entry("SECOND  ", 2, 0x80, 0x01),
                               end_record(0x0E)});
    // A load block ahead of the directories belongs to no member.
    const Bytes stray = load_block(0x4000, {0x99, 0x98});
    // Seek pointers count from the start of the file, so everything ahead of the ISAM directory
    // shifts them. The stray block is 6 bytes and the PDS directory 2 * 13 + 3 = 29, a shift of
    // 35; with the 19-byte ISAM directory member 1 starts at 54 and member 2 at 63.
    const int shift = static_cast<int>(stray.size() + pds_dir.size());
    const Bytes member1 = cat({load_block(0x5000, {0x11, 0x12}), end_record(0x04)});
    const Bytes member2 = cat({load_block(0x6000, {0x21, 0x22, 0x23}), end_record(0x04)});
    const int directory_size = 2 * 8 + 3;
    const int seek1 = shift + directory_size;
    const int seek2 = seek1 + static_cast<int>(member1.size());
    return cat({stray, pds_dir,
                isam_entry(1, 0x5100, seek1), isam_entry(2, 0x6100, seek2),
                end_record(0x0A), member1, member2});
}

// An isam of -1 and a null pds ask for no member, and an xfer of -1 means that no transfer address
// was found.
struct StatusCase {
    const char* name;
    Bytes file;
    int isam;
    const char* pds;
    int stopxfer;
    int status;
    int xfer;
    int loaded;  // addresses with a non-zero load-map count
};

class LoadCmdStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(LoadCmdStatus, ResultTransferAndLoadedBytes)
{
    const StatusCase& c = GetParam();
    LoadResult r = run_load(c.file, c.isam, c.pds, c.stopxfer);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.xfer, c.xfer);
    EXPECT_EQ(loaded_count(r), c.loaded);
}

// A malformed or unknown record returns its own type as status. The unknown types come with length
// 0 and no body, yet give the type and not -1, so they are refused before a body is read. Data
// bytes are stored as they arrive: TruncatedData promises three, holds one and still counts one
// loaded. Without a request an archive loads every block, hence 2 + 3 = 5 bytes, or 7 with the
// stray block, and the status tells which directory was met. In the last row seek pointer 0 leads
// back to the directory, and the reader must end instead of looping.
const StatusCase kStatusCases[] = {
    {"EmptyFile", {}, -1, nullptr, 0, 0, -1, 0},
    {"OneBlock", load_block(0x1234, {1, 2, 3}), -1, nullptr, 0, 0, -1, 3},
    {"LengthTwoCarries256", load_block_n(0x4000, 2, 0xAB), -1, nullptr, 0, 0, -1, 256},
    {"LengthOneCarries255", load_block_n(0x4000, 1, 0xAB), -1, nullptr, 0, 0, -1, 255},
    {"LengthZeroCarries254", load_block_n(0x4000, 0, 0xAB), -1, nullptr, 0, 0, -1, 254},
    {"LengthThreeCarriesOne", load_block_n(0x4000, 3, 0xAB), -1, nullptr, 0, 0, -1, 1},
    {"TransferAddress", cat({load_block(0x4000, {1}), transfer(0x5200)}), -1, nullptr, 0, 0, 0x5200, 1},
    {"TransferThenMoreBlocks", cat({transfer(0x5200), load_block(0x4000, {1, 2})}), -1, nullptr, 0, 0, 0x5200, 2},
    {"StopAtTransfer", cat({transfer(0x5200), load_block(0x4000, {1, 2})}), -1, nullptr, 1, 0, 0x5200, 0},
    {"TransferWrongLength", cat({load_block(0x4000, {1}), record(0x02, {0, 0x52, 0})}), -1, nullptr, 0, 2, -1, 1},
    {"EndOfModuleStops", cat({load_block(0x4000, {1}), record(0x03, {9, 9}), load_block(0x5000, {1})}), -1, nullptr, 0, 0, -1, 1},
    {"EndOfModuleWithoutLength", cat({load_block(0x4000, {1}), Bytes{0x03}}), -1, nullptr, 0, 0, -1, 1},
    {"EndOfModuleTruncatedBody", cat({load_block(0x4000, {1}), Bytes{0x03, 0x02, 0x00}}), -1, nullptr, 0, -1, -1, 1},
    {"TruncatedLengthByte", cat({load_block(0x4000, {1}), Bytes{0x01}}), -1, nullptr, 0, -1, -1, 1},
    {"TruncatedAddress", Bytes{0x01, 0x05, 0x00}, -1, nullptr, 0, -1, -1, 0},
    {"TruncatedData", Bytes{0x01, 0x05, 0x00, 0x40, 0x01}, -1, nullptr, 0, -1, -1, 1},
    {"TruncatedTransfer", Bytes{0x02, 0x02, 0x00}, -1, nullptr, 0, -1, -1, 0},
    {"TruncatedSkip", Bytes{0x00, 0x05, 0x00}, -1, nullptr, 0, -1, -1, 0},
    {"TruncatedHeader", Bytes{0x05, 0x05, 'A'}, -1, nullptr, 0, -1, -1, 0},
    {"TruncatedCopyright", Bytes{0x1F, 0x05, 'A'}, -1, nullptr, 0, -1, -1, 0},
    {"TruncatedIsamEntry", Bytes{0x08, 0x06, 0x01}, -1, nullptr, 0, -1, -1, 0},
    {"TruncatedPdsEntry", Bytes{0x0C, 0x0B, 'A'}, -1, nullptr, 0, -1, -1, 0},
    {"TruncatedYanked", Bytes{0x10, 0x05, 0x00, 0x40}, -1, nullptr, 0, -1, -1, 0},
    {"SkipLengthZeroIs256", cat({Bytes{0x00, 0x00}, Bytes(256, 0x01), load_block(0x4000, {1})}), -1, nullptr, 0, 0, -1, 1},
    {"SkipBlock", cat({record(0x00, {1, 2, 3}), load_block(0x4000, {1})}), -1, nullptr, 0, 0, -1, 1},
    {"TextRecords", cat({record(0x05, {'M'}), record(0x06, {'P'}), record(0x07, {'N'}), record(0x1F, {'C'}), load_block(0x4000, {1})}), -1, nullptr, 0, 0, -1, 1},
    {"YankedBlockNotLoaded", cat({record(0x10, {0x00, 0x40, 1, 2}), load_block(0x5000, {1})}), -1, nullptr, 0, 0, -1, 1},
    {"EndOfMemberWithoutRequestGoesOn", cat({load_block(0x4000, {1}), end_record(0x04), load_block(0x5000, {1})}), -1, nullptr, 0, 0, -1, 2},
    {"UnknownType09", cat({load_block(0x4000, {1}), record(0x09, {})}), -1, nullptr, 0, 0x09, -1, 1},
    {"UnknownType0B", record(0x0B, {}), -1, nullptr, 0, 0x0B, -1, 0},
    {"UnknownType0D", record(0x0D, {}), -1, nullptr, 0, 0x0D, -1, 0},
    {"UnknownType0F", record(0x0F, {}), -1, nullptr, 0, 0x0F, -1, 0},
    {"UnknownType11", record(0x11, {}), -1, nullptr, 0, 0x11, -1, 0},
    {"UnknownType1E", record(0x1E, {}), -1, nullptr, 0, 0x1E, -1, 0},
    {"UnknownType20", record(0x20, {}), -1, nullptr, 0, 0x20, -1, 0},
    {"UnknownTypeFF", record(0xFF, {}), -1, nullptr, 0, 0xFF, -1, 0},
    {"IsamEntryWrongLength", record(0x08, {1, 2, 3, 4, 5}), -1, nullptr, 0, 8, -1, 0},
    {"PdsEntryWrongLength", record(0x0C, {1, 2, 3}), -1, nullptr, 0, 12, -1, 0},
    {"IsamDirectoryWithoutRequest", isam_archive(), -1, nullptr, 0, LOAD_CMD_ISAM, -1, 5},
    {"IsamMemberOne", isam_archive(), 1, nullptr, 0, 0, 0x5100, 2},
    {"IsamMemberTwo", isam_archive(), 2, nullptr, 0, 0, 0x6100, 3},
    {"IsamMemberNotFound", isam_archive(), 7, nullptr, 0, LOAD_CMD_NOT_FOUND, -1, 0},
    {"IsamMemberBeyondFile", isam_archive(), 3, nullptr, 0, LOAD_CMD_EOF, -1, 0},
    {"PdsDirectoryWithoutRequest", pds_archive(), -1, nullptr, 0, LOAD_CMD_PDS, -1, 7},
    {"PdsMemberByName", pds_archive(), -1, "SECOND  ", 0, 0, 0x6100, 3},
    {"PdsMemberFirst", pds_archive(), -1, "FIRST   ", 0, 0, 0x5100, 2},
    {"PdsNameMustMatchAllEightBytes", pds_archive(), -1, "SECOND", 0, LOAD_CMD_NOT_FOUND, -1, 0},
    {"PdsNameLongerThanEight", pds_archive(), -1, "SECOND  X", 0, LOAD_CMD_NOT_FOUND, -1, 0},
    {"IsamEntryPointingAtItself", cat({isam_entry(1, 0x5000, 0), end_record(0x0A)}), 1, nullptr, 0, LOAD_CMD_NOT_FOUND, 0x5000, 0},
};

// The row name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Records, LoadCmdStatus, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadCmd, StoresBlockBytesAtTheirAddresses)
{
    LoadResult r = run_load(cat({load_block(0x1234, {0xA1, 0xA2}), load_block(0x8000, {0xB1})}));
    EXPECT_EQ(r.memory[0x1233], 0xEE);
    EXPECT_EQ(r.memory[0x1234], 0xA1);
    EXPECT_EQ(r.memory[0x1235], 0xA2);
    EXPECT_EQ(r.memory[0x1236], 0xEE);
    EXPECT_EQ(r.memory[0x8000], 0xB1);
    EXPECT_EQ(r.loadmap[0x1233], 0);
    EXPECT_EQ(r.loadmap[0x1234], 1);
}

TEST(LoadCmd, BlockWrapsAtTheTopOfMemory)
{
    // The third byte would go to 0x10000, one past the 64 KB buffer, so the address has to wrap to
    // 0 before the store.
    LoadResult r = run_load(load_block(0xFFFE, {1, 2, 3}));
    EXPECT_EQ(r.memory[0xFFFE], 1);
    EXPECT_EQ(r.memory[0xFFFF], 2);
    EXPECT_EQ(r.memory[0x0000], 3);
    EXPECT_EQ(r.loadmap[0x0000], 1);
}

TEST(LoadCmd, LoadMapCountsEveryStore)
{
    // The second block overlaps the last byte of the first, so 0x4001 is counted twice and keeps
    // the later value.
    LoadResult r = run_load(cat({load_block(0x4000, {1, 2}), load_block(0x4001, {3})}));
    EXPECT_EQ(r.loadmap[0x4000], 1);
    EXPECT_EQ(r.loadmap[0x4001], 2);
    EXPECT_EQ(r.memory[0x4001], 3);
}

TEST(LoadCmd, LoadMapCountSaturatesInsteadOfWrapping)
{
    Bytes file;
    // With 300 stores a wrapping byte count would end at 300 - 256 = 44, and after 256 it would
    // read as never loaded. The data goes on changing after the count stops, so the last value is
    // 299 - 256 = 43.
    for (int i = 0; i < 300; i++) {
        const Bytes b = load_block(0x4000, {static_cast<unsigned char>(i)});
        file.insert(file.end(), b.begin(), b.end());
    }
    LoadResult r = run_load(file);
    EXPECT_EQ(r.loadmap[0x4000], 0xFF);
    EXPECT_EQ(r.memory[0x4000], 299 & 0xFF);
}

TEST(LoadCmd, IsamMemberLoadsOnlyItsOwnBytes)
{
    LoadResult r = run_load(isam_archive(), 2);
    EXPECT_EQ(r.memory[0x5000], 0xEE);
    EXPECT_EQ(r.memory[0x6000], 0x21);
    EXPECT_EQ(r.memory[0x6002], 0x23);
}

// On a stream that cannot seek, the member cannot be reached: the reader
// fails rather than read on through the directory.
TEST(LoadCmd, IsamMemberOnAStreamThatCannotSeekFails)
{
    const Bytes file = isam_archive();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The archive is a few dozen bytes and fits in the pipe's buffer, so the write finishes
    // although nobody is reading yet.
    ASSERT_EQ(write(ends[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
    // The write end has to be closed before the reader runs, or a read past the data would wait
    // instead of meeting the end of the file.
    close(ends[1]);
    FILE* in = fdopen(ends[0], "rb");
    ASSERT_NE(in, nullptr);
    std::vector<unsigned char> memory(0x10000, 0xEE);
    std::vector<unsigned char> loadmap(0x10000, 0);
    EXPECT_EQ(load_cmd(in, memory.data(), loadmap.data(), 0, nullptr, 2, nullptr, nullptr, 0), LOAD_CMD_EOF);
    EXPECT_EQ(memory[0x5000], 0xEE);
    EXPECT_EQ(memory[0x6000], 0xEE);
    // Closes the read descriptor too, since fdopen handed it to the stream.
    fclose(in);
}

TEST(LoadCmd, PdsRequestDropsBlocksBeforeTheMemberIsKnown)
{
    // The stray block at 0x4000 comes before both directories, when it cannot yet be told which
    // member is wanted.
    LoadResult r = run_load(pds_archive(), -1, "FIRST   ");
    EXPECT_EQ(r.memory[0x4000], 0xEE);
    EXPECT_EQ(r.loadmap[0x4000], 0);
    EXPECT_EQ(r.memory[0x5000], 0x11);
    EXPECT_EQ(r.memory[0x6000], 0xEE);
}

TEST(LoadCmd, NullLoadMapAndTransferPointerAreAllowed)
{
    const Bytes file = cat({load_block(0x4000, {7}), transfer(0x4000)});
    FILE* in = tmpfile();
    fwrite(file.data(), 1, file.size(), in);
    rewind(in);
    std::vector<unsigned char> memory(0x10000, 0);
    // Verbosity 3 with a null listing stream, and a transfer record with nowhere to store its
    // address, give the reader something to report while each optional output is missing.
    EXPECT_EQ(load_cmd(in, memory.data(), nullptr, 3, nullptr, -1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(memory[0x4000], 7);
    fclose(in);
}

TEST(LoadCmd, LoadMapIsClearedFirst)
{
    LoadResult r = run_load(load_block(0x4000, {7}));
    EXPECT_EQ(r.loadmap[0x0000], 0);
    EXPECT_EQ(r.loadmap[0xFFFF], 0);
}

struct ListingCase {
    const char* name;
    Bytes file;
    int verbosity;
    int isam;
    const char* pds;
    const char* listing;
};

class LoadCmdListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(LoadCmdListing, PrintsExactText)
{
    const ListingCase& c = GetParam();
    LoadResult r = run_load(c.file, c.isam, c.pds, 0, c.verbosity);
    EXPECT_EQ(r.listing, c.listing);
}

// The first two blocks adjoin, 0x4000-0x4001 and 0x4002, and the third stands apart, so the
// listing shows whether ranges are merged.
const Bytes kTextModule = cat({record(0x05, {'A', 'B', 'C'}), record(0x06, {'P', 'D'}),
                               record(0x07, {'F', 'I', 'X'}), record(0x1F, {'(', 'c', ')'}),
                               load_block(0x4000, {1, 2}), load_block(0x4002, {3}),
                               load_block(0x5000, {4}), record(0x00, {0, 0, 0}),
                               record(0x10, {0x00, 0x60, 1, 2, 3}), transfer(0x4000)});

const char kTextListing1[] =
    "module header = \"ABC\"\n"
    "PDS header = \"PD\"\n"
    "patch name = \"FIX\"\n"
    "====copyright block====\n(c)\n=======================\n";

// The merged range ends at the first block that does not follow on, and the pending one is printed
// before the line of the next other record. The yanked block has a length of 5, of which two are
// its address, so it spans 0x6000 to 0x6002.
const char kTextListing2[] =
    "module header = \"ABC\"\n"
    "PDS header = \"PD\"\n"
    "patch name = \"FIX\"\n"
    "====copyright block====\n(c)\n=======================\n"
    "loaded 0x4000 - 0x4002\n"
    "loaded 0x5000 - 0x5000\n"
    "skip block, 3 bytes\n"
    "yanked load block 0x6000 - 0x6002\n"
    "transfer address = 0x4000\n";

const char kTextListing3[] =
    "module header = \"ABC\"\n"
    "PDS header = \"PD\"\n"
    "patch name = \"FIX\"\n"
    "====copyright block====\n(c)\n=======================\n"
    "loaded 0x4000 - 0x4001\n"
    "loaded 0x4002 - 0x4002\n"
    "loaded 0x5000 - 0x5000\n"
    "skip block, 3 bytes\n"
    "yanked load block 0x6000 - 0x6002\n"
    "transfer address = 0x4000\n";

// The 9-byte ISAM body adds a length in the byte order of the seek pointer: 0x00, 0x01, 0x03 reads
// as 0x010003. The last block starts at 0xFFFF, so its printed range wraps to 0x0000.
const Bytes kDirectories = cat({pds_entry("NAME    ", 2, 0x80, 0x01), end_record(0x0E),
                                record(0x08, {2, 0x00, 0x52, 0x01, 0x00, 0x23, 0x00, 0x01, 0x03}),
                                isam_entry(3, 0x6000, 0x000045), end_record(0x0A),
                                end_record(0x04), load_block(0xFFFF, {1, 2})});

// The pointer after the end of the member is the file position reached there: 13 + 3 + 11 + 8 + 3
// + 3 = 41, or 0x29. A change to any earlier record moves it.
const char kDirectoryListing[] =
    "PDS entry \"NAME    \", ISAM 0x02, flags 0x80 0x01\n"
    "end of PDS directory\n"
    "ISAM entry 0x02, transfer 0x5200, seek ptr 0x000123, length 0x010003\n"
    "ISAM entry 0x03, transfer 0x6000, seek ptr 0x000045\n"
    "end of ISAM directory\n"
    "end of ISAM/PDS member\n"
    "seek ptr = 0x000029\n"
    "loaded 0xffff - 0x0000\n";

const ListingCase kListingCases[] = {
    {"SilentAtZero", kTextModule, 0, -1, nullptr, ""},
    {"TextRecordsAtOne", kTextModule, 1, -1, nullptr, kTextListing1},
    {"MergedLoadMapAtTwo", kTextModule, 2, -1, nullptr, kTextListing2},
    {"EveryBlockAtThree", kTextModule, 3, -1, nullptr, kTextListing3},
    {"DirectoryDetails", kDirectories, 2, -1, nullptr, kDirectoryListing},
};

INSTANTIATE_TEST_SUITE_P(Verbosity, LoadCmdListing, ::testing::ValuesIn(kListingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
