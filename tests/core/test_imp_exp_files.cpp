// The host file and directory traps as a guest calls them: the open flags,
// reading, writing, seeking and truncating, the buffer bounds at the end of
// the address space, the descriptors a guest may use, and listing folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "core/test_imp_exp_fixture.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

namespace {

using namespace trap_test;

using FileTraps = TrapTest;

// Loads the registers as the read and write traps take them: count in BC, descriptor in DE, buffer
// address in HL, with A and F zero. The casts keep the low 16 bits. The registers after the trap
// come back, so callers check A for the error and BC for the count.
Regs transfer(int entry, int fd, int address, int count)
{
    const Regs in{0, 0, static_cast<Ushort>(count), static_cast<Ushort>(fd), static_cast<Ushort>(address)};
    return TrapTest::call(entry, in);
}

// Each open flag as the host shows it: what the file holds after writing
// "xy" through the descriptor and whether reading it works.
TEST_F(FileTraps, OpenFlagsReachTheHostAsTheirHostFlags)
{
    struct Case {
        const char* what;
        // The flags go to the guest in BC, and 0600 goes in DE as the mode for the rows that
        // create the file.
        Ushort flags;
        bool exists;
        // The three errors are host error numbers as they come back in A, with 0 for success.
        // Where the open itself is refused, the write and read columns are not used.
        Uchar open_error;
        Uchar write_error;
        Uchar read_error;
        // For a refused open this is what the file must still hold, which shows that the refusal
        // changed nothing.
        std::string after;
    };
    // Error 9 is the host's EBADF, given when the descriptor was not opened for that direction.
    // "xy" over "abcdef" gives "xycdef" from the start, "xy" after truncation and "abcdefxy" when
    // appending. In the last row ~0x6C3 & 0xFFFF is 0xF93C: every bit outside 0x6C3 is set, and
    // the open still has to act as a plain read-only one.
    const Case cases[] = {
        {"read only", G_RDONLY, true, 0, 9, 0, "abcdef"},
        {"access mode 3 reads only", G_ACCESS3, true, 0, 9, 0, "abcdef"},
        {"write only", G_WRONLY, true, 0, 0, 9, "xycdef"},
        {"read and write", G_RDWR, true, 0, 0, 0, "xycdef"},
        {"truncate", G_WRONLY | G_TRUNC, true, 0, 0, 9, "xy"},
        {"append", G_WRONLY | G_APPEND, true, 0, 0, 9, "abcdefxy"},
        {"create a missing file", G_RDWR | G_CREAT, false, 0, 0, 0, "xy"},
        {"missing without create", G_RDWR, false, ENOENT, 0, 0, ""},
        {"exclusive create of an existing file", G_RDWR | G_CREAT | G_EXCL, true, EEXIST, 0, 0, "abcdef"},
        {"other bits are ignored", static_cast<Ushort>(~0x6C3 & 0xFFFF), true, 0, 9, 0, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the file left by one row would still exist in the next, and the rows that
        // need it missing would not test that.
        unlink(path("f.txt").c_str());
        if (c.exists) file("f.txt", "abcdef");
        put_string(0x6000, "f.txt");
        Regs out = call(trap_calls_open, {0, 0, c.flags, 0600, 0x6000});
        EXPECT_EQ(out.a, c.open_error);
        // A refused open has no descriptor to go on with, so the row ends here after checking that
        // Z is clear, DE holds kNone and the file is unchanged.
        if (c.open_error) {
            EXPECT_FALSE(out.z());
            EXPECT_EQ(out.de, kNone);
            EXPECT_EQ(read_file(path("f.txt")), c.after);
            continue;
        }
        const int fd = out.de;
        put_bytes(0x7000, text_bytes("xy"));
        EXPECT_EQ(transfer(trap_calls_write, fd, 0x7000, 2).a, c.write_error);
        put_bytes(0x7800, offset_bytes(0));
        // BC 0 is the whence for the start of the file, and HL points at the eight-byte offset,
        // not at a data buffer.
        call(trap_calls_lseek, {0, 0, 0, static_cast<Ushort>(fd), 0x7800});
        EXPECT_EQ(transfer(trap_calls_read, fd, 0x7100, 1).a, c.read_error);
        EXPECT_EQ(call(trap_calls_close, {0, 0, 0, static_cast<Ushort>(fd), 0}).a, 0);
        // The contents are compared after the close, when the guest can no longer change them
        // through this descriptor.
        EXPECT_EQ(read_file(path("f.txt")), c.after);
    }
}

TEST_F(FileTraps, CreatedFileTakesTheModeInDE)
{
    // The host clears the umask bits from the mode of a new file. With 022, 0640 comes through
    // whole; a stricter mask inherited from the shell, such as 077, would leave 0600 and fail the
    // test. The process's own mask is put back after the open.
    const mode_t mask = umask(022);
    ASSERT_GE(guest_open("made.txt", G_WRONLY | G_CREAT, 0640), 0);
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat(path("made.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(FileTraps, WriteSeekAndReadBackWithShortCounts)
{
    const int fd = guest_open("data.bin", G_RDWR | G_CREAT | G_TRUNC);
    ASSERT_GE(fd, 0);
    put_bytes(0x7000, text_bytes("Hello, host"));
    // F goes in as 0xBF, every bit set but Z, and must come back as 0xFF: success sets Z and keeps
    // the other flags.
    Regs out = call(trap_calls_write, {0, 0xBF, 11, static_cast<Ushort>(fd), 0x7000});
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(out.f, 0xFF);
    EXPECT_EQ(out.bc, 11);
    EXPECT_EQ(read_file(path("data.bin")), "Hello, host");

    struct Seek {
        int64_t offset;
        Ushort whence;
        int64_t position;
    };
    // The rows depend on their order, as whence 1 counts from the position the row before left. In
    // the 11-byte file, 7 from the start gives 7, 3 back gives 4, 2 before the end gives 9, and 0
    // from the end gives 11.
    const Seek seeks[] = {{7, 0, 7}, {-3, 1, 4}, {-2, 2, 9}, {0, 2, 11}};
    for (const Seek& s : seeks) {
        SCOPED_TRACE(testing::Message() << s.offset << " from " << s.whence);
        put_bytes(0x7800, offset_bytes(s.offset));
        out = call(trap_calls_lseek, {0, 0x00, s.whence, static_cast<Ushort>(fd), 0x7800});
        EXPECT_EQ(out.a, 0);
        EXPECT_TRUE(out.z());
        // The trap writes the new position over the offset it was given, which is why the offset
        // is stored afresh for each seek.
        EXPECT_EQ(get_bytes(0x7800, 8), offset_bytes(s.position));
    }
    // From position 4, 7 of the 11 bytes remain. The read asks for 100 and gets 7, and the 0xEE in
    // the eighth place shows that the buffer beyond the count is left alone.
    put_bytes(0x7800, offset_bytes(4));
    call(trap_calls_lseek, {0, 0, 0, static_cast<Ushort>(fd), 0x7800});
    put_bytes(0x7100, Bytes(16, 0xEE));
    out = call(trap_calls_read, {0, 0x00, 100, static_cast<Ushort>(fd), 0x7100});
    EXPECT_EQ(out.a, 0);
    EXPECT_TRUE(out.z()) << "a short count is success";
    EXPECT_EQ(out.bc, 7);
    EXPECT_EQ(get_bytes(0x7100, 8), (Bytes{'o', ',', ' ', 'h', 'o', 's', 't', 0xEE}));
    // End of file is no error: A stays 0, and a count of 0 in BC is what tells the guest that
    // nothing is left.
    out = call(trap_calls_read, {0, 0x00, 100, static_cast<Ushort>(fd), 0x7100});
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(out.bc, 0) << "at the end";
}

TEST_F(FileTraps, BadSeeksReportTheHostErrorAndWriteMinusOneBack)
{
    const int fd = guest_open("data.bin", G_RDWR | G_CREAT);
    struct Case {
        int64_t offset;
        Ushort whence;
    };
    // One position lies before the start of the file, the other has a whence the host does not
    // know. Both must clear Z alone out of F and store eight bytes of 0xFF, which is -1 as a
    // 64-bit number.
    const Case cases[] = {{-1, 0}, {0, 77}};
    for (const Case& c : cases) {
        put_bytes(0x7800, offset_bytes(c.offset));
        const Regs out = call(trap_calls_lseek, {0, 0xFF, c.whence, static_cast<Ushort>(fd), 0x7800});
        EXPECT_EQ(out.a, EINVAL);
        EXPECT_EQ(out.f, 0xFF & ~kZ);
        EXPECT_EQ(get_bytes(0x7800, 8), Bytes(8, 0xFF));
    }
}

// Eight-byte values end by 0xFFFF: HL 0xFFF8 is the last that works, and a
// refused call leaves the bytes as they were.
TEST_F(FileTraps, EightByteValuesAtTheTopOfTheAddressSpace)
{
    const int fd = guest_open("big.bin", G_RDWR | G_CREAT);
    ASSERT_GE(fd, 0);
    // The value is stored low byte first, so the 1 in the fifth byte stands for 2 to the 32. An
    // offset cut to 32 bits would come back as 0.
    const Bytes four_gb{0, 0, 0, 0, 1, 0, 0, 0};
    put_bytes(0xFFF8, four_gb);
    Regs out = call(trap_calls_lseek, {0, 0, 0, static_cast<Ushort>(fd), 0xFFF8});
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(get_bytes(0xFFF8, 8), four_gb) << "2 to the 32 survives the trip";
    // Offset 0 from the current position moves nothing and only asks where the file stands, so the
    // large position must have reached the host and not merely been left in guest memory.
    put_bytes(0xFFF8, offset_bytes(0));
    call(trap_calls_lseek, {0, 0, 1, static_cast<Ushort>(fd), 0xFFF8});
    EXPECT_EQ(get_bytes(0xFFF8, 8), four_gb) << "the file position is past 4 GB";

    // Seeking past the end does not lengthen a file, so this one is still empty here and the
    // truncate call extends it to 300 bytes.
    put_bytes(0xFFF8, offset_bytes(300));
    out = call(trap_calls_ftruncate, {0, 0xBF, 0, static_cast<Ushort>(fd), 0xFFF8});
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(out.f, 0xFF);
    EXPECT_EQ(read_file(path("big.bin")).size(), 300u);

    // From 0xFFF9 the eighth byte would lie at 0x10000, one past the end. Both traps must answer
    // 14, the host's EFAULT, with Z cleared. The size still being 300 shows that the truncation
    // never took place.
    for (int entry : {trap_calls_lseek, trap_calls_ftruncate}) {
        SCOPED_TRACE(entry == trap_calls_lseek ? "lseek" : "ftruncate");
        put_bytes(0xFFF8, Bytes{9, 0, 0, 0, 0, 0, 0, 0});
        mem_write(0x0000, 0x5A);
        out = call(entry, {0, 0x40, 0, static_cast<Ushort>(fd), 0xFFF9});
        EXPECT_EQ(out.a, 14);
        EXPECT_EQ(out.f, 0x00);
        EXPECT_EQ(get_bytes(0xFFF8, 8), (Bytes{9, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(read_file(path("big.bin")).size(), 300u);
    }
}

// A buffer that ends at 0xFFFF works; one byte more is refused before
// anything is touched, and nothing ever wraps round to address 0.
TEST_F(FileTraps, BuffersEndByTheTopOfTheAddressSpace)
{
    // The marker written to address 0 for each call has to be stored there, or a buffer that
    // wrapped round could not be noticed.
    use_model(MODEL_4, 3);  // RAM at address 0 too
    file("data.txt", std::string(600, 'r'));
    const int fd = guest_open("data.txt", G_RDWR);
    put_string(0x6100, ".");
    const Ushort slot = call(trap_calls_opendir, {0, 0, 0, 0, 0x6100}).de;
    struct Case {
        const char* what;
        int entry;
        int size;
        // DE carries the descriptor for read and write, the directory slot for the directory
        // entry, and 0 for the rest.
        int de;
        Uchar a;  // when the buffer fits
    };
    const Case cases[] = {
        {"read", trap_calls_read, 16, fd, 0},
        {"write", trap_calls_write, 16, fd, 0},
        {"error text", trap_calls_strerror, 64, 0, 0},
        {"directory entry", trap_calls_readdir, 64, slot, 0},
        {"host folder", trap_calls_getcwd, 512, 0, 0},
        {"disk folder", trap_calls_getddir, 512, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The refused call comes first, so the one that fits also shows that the refusal did not
        // use up file data or move the position.
        for (int past : {1, 0}) {
            SCOPED_TRACE(past ? "one byte past" : "ending at 0xFFFF");
            // For a size of 16 this gives 0xFFF1 for the call that must fail, where only 15 bytes
            // remain, and then 0xFFF0, whose last byte is 0xFFFF. Only the bytes that exist are
            // filled beforehand, hence the size less past.
            const int address = 0x10000 - c.size + past;
            put_bytes(address, Bytes(static_cast<size_t>(c.size - past), 0xEE));
            mem_write(0, 0x5A);
            // All rows share one set of registers. ENOENT in A is the code that the error text is
            // asked for. F starts with Z set where the call must fail and clear where it must
            // succeed, so the trap has to change it either way.
            const Regs out = call(c.entry, {ENOENT, static_cast<Uchar>(past ? 0x40 : 0xBF), static_cast<Ushort>(c.size),
                                            static_cast<Ushort>(c.de), static_cast<Ushort>(address)});
            EXPECT_EQ(out.a, past ? 14 : c.a);
            EXPECT_EQ(out.f, past ? 0x00 : 0xFF);
            EXPECT_EQ(mem_read(0), 0x5A) << "wrapped to address 0";
            if (past) {
                EXPECT_EQ(out.bc, kNone);
                EXPECT_EQ(get_bytes(address, c.size - past), Bytes(static_cast<size_t>(c.size - past), 0xEE));
            }
        }
    }
    // Read and write share one descriptor. The read that fits moves it from 0 to 16, and the write
    // that fits then puts its 16 bytes of 0xEE at 16 to 31. The other 568 of the 600 bytes stay
    // 'r'. A refused call that had moved the position or written would shift this picture.
    const std::string expected = std::string(16, 'r') + std::string(16, '\xEE') + std::string(568, 'r');
    EXPECT_EQ(read_file(path("data.txt")), expected)
        << "the refused write wrote nothing";
}

// Guest buffers are guest addresses: a read into memory that crosses from
// the keyboard into video memory, or between two banks, lands where the
// guest's own stores would.
TEST_F(FileTraps, BuffersFollowTheMemoryMap)
{
    Bytes pattern;
    for (int i = 0; i < 64; i++) pattern.push_back(static_cast<Uchar>(0x40 + i));
    file("pattern.bin", std::string(pattern.begin(), pattern.end()));
    use_model(MODEL_4, 0);
    mem_bank(2);  // bank 2 answers for the upper half
    put_bytes(0x7FE0, Bytes(64, 0xEE));
    const int fd = guest_open("pattern.bin", G_RDONLY);
    // The 64 bytes start 32 below video memory at 0x3C00, so the first half falls on keyboard
    // addresses and the second half of the pattern must appear on the screen. The count is still
    // the full 64.
    Regs out = transfer(trap_calls_read, fd, 0x3BE0, 64);
    EXPECT_EQ(out.bc, 64);
    EXPECT_EQ(get_bytes(0x3C00, 32), Bytes(pattern.begin() + 32, pattern.end())) << "video memory";
    // The first read took the whole 64-byte file, so without going back to the start the next
    // would return nothing.
    put_bytes(0x7800, offset_bytes(0));
    call(trap_calls_lseek, {0, 0, 0, static_cast<Ushort>(fd), 0x7800});
    out = transfer(trap_calls_read, fd, 0x7FE0, 64);
    EXPECT_EQ(out.bc, 64);
    EXPECT_EQ(get_bytes(0x7FE0, 64), pattern) << "across the halves of the address space";
    // The same buffer goes out again through the write trap, which must gather 32 bytes from each
    // side of 0x8000.
    const int copy = guest_open("copy.bin", G_WRONLY | G_CREAT);
    out = transfer(trap_calls_write, copy, 0x7FE0, 64);
    EXPECT_EQ(out.bc, 64);
    EXPECT_EQ(read_file(path("copy.bin")), std::string(pattern.begin(), pattern.end()));
}

// A read into video memory is a guest write like any other: the display
// (and the graphics board that takes video writes) sees every byte.
TEST_F(FileTraps, ReadsIntoVideoMemoryReachTheDisplay)
{
    Bytes text;
    for (int i = 0; i < 64; i++) text.push_back(static_cast<Uchar>('A' + i % 26));
    file("screen.txt", std::string(text.begin(), text.end()));
    for (int model : {MODEL_III, MODEL_4}) {
        SCOPED_TRACE(model);
        use_model(model);
        // The screen copy is blanked for each model, so text left by the model before cannot pass
        // for a new read.
        memset(trs_screen, ' ', sizeof trs_screen);
        const int fd = guest_open("screen.txt", G_RDONLY);
        EXPECT_EQ(transfer(trap_calls_read, fd, 0x3C00, 64).bc, 64);
        EXPECT_EQ(Bytes(trs_screen, trs_screen + 64), text);
    }

    use_model(MODEL_III);
    grafyx_set_microlabs(1);
    grafyx_m3_write_mode(0x80);  // video writes go to the board
    const int fd = guest_open("screen.txt", G_RDONLY);
    // 0x3C40 is 0x40 bytes into video memory, which is why the board is read back from 0x40 on.
    // That happens before the write mode and the board setting are put back to 0, as both outlive
    // this test.
    EXPECT_EQ(transfer(trap_calls_read, fd, 0x3C40, 64).bc, 64);
    Bytes board;
    for (int i = 0; i < 64; i++) board.push_back(grafyx_m3_read_byte(0x40 + i));
    grafyx_m3_write_mode(0);
    grafyx_set_microlabs(0);
    EXPECT_EQ(board, text);
}

// Descriptors a guest did not get from the traps are not the guest's: the
// process's standard streams, the emulator's own files, and the guest's
// files once it has closed them.
TEST_F(FileTraps, OnlyDescriptorsTheGuestOpenedAreUsable)
{
    const std::string own = file("own.img", "emulator data");
    // This descriptor is opened by the process itself and not through a trap, so it is valid for
    // the host but unknown to the guest's table.
    const int own_fd = open(own.c_str(), O_RDWR);
    ASSERT_GE(own_fd, 0);
    const int closed = guest_open("closed.txt", G_RDWR | G_CREAT);
    ASSERT_EQ(call(trap_calls_close, {0, 0, 0, static_cast<Ushort>(closed), 0}).a, 0);
    put_bytes(0x7000, text_bytes("guest bytes!"));
    put_bytes(0x7800, offset_bytes(2));
    struct Trap {
        const char* what;
        int entry;
        bool count_result;
        bool offset_result;
    };
    const Trap traps[] = {
        {"read", trap_calls_read, true, false},     {"write", trap_calls_write, true, false},
        {"lseek", trap_calls_lseek, false, true},   {"ftruncate", trap_calls_ftruncate, false, false},
        {"close", trap_calls_close, false, false},  {"closedisk", trap_calls_closedisk, false, false},
    };
    // Besides the streams and the two files, 1000 and 0xFFFE stand for numbers that were never
    // handed out. Each must give 9 with every trap.
    for (int fd : {0, 1, 2, own_fd, closed, 1000, 0xFFFE}) {
        for (const Trap& t : traps) {
            SCOPED_TRACE(testing::Message() << t.what << " on " << fd);
            // A refused seek overwrites the offset with 0xFF bytes, so it is stored again before
            // each call.
            put_bytes(0x7800, offset_bytes(2));
            // Seek and truncate want the address of the eight-byte value in HL, read and write
            // that of the data. The two closing traps run with the same registers as the data
            // traps.
            const int hl = t.entry == trap_calls_lseek || t.entry == trap_calls_ftruncate ? 0x7800 : 0x7000;
            const Regs out = call(t.entry, {0, 0x40, 12, static_cast<Ushort>(fd), static_cast<Ushort>(hl)});
            EXPECT_EQ(out.a, 9);
            EXPECT_FALSE(out.z());
            if (t.count_result) {
                EXPECT_EQ(out.bc, kNone);
            }
            if (t.offset_result) {
                EXPECT_EQ(get_bytes(0x7800, 8), Bytes(8, 0xFF));
            }
        }
    }
    // A refused trap must not have acted on the host file either: a truncation to 2 would leave
    // "em", and a write would change the text. pread does not move the position, so the 0 that
    // lseek finds afterwards still shows that no trap moved it.
    EXPECT_TRUE(is_open(own_fd));
    EXPECT_TRUE(is_open(1));
    char buffer[32] = {};
    EXPECT_EQ(pread(own_fd, buffer, sizeof buffer, 0), 13);
    EXPECT_STREQ(buffer, "emulator data");
    EXPECT_EQ(lseek(own_fd, 0, SEEK_CUR), 0);
    close(own_fd);
}

// ---- host directories

std::set<std::string> list_all(Ushort slot, int* ended_with)
{
    std::set<std::string> names;
    // The limit keeps a directory that never reports its end from hanging the test. In that case
    // ended_with is not written.
    for (int i = 0; i < 100; i++) {
        const Regs out = TrapTest::call(trap_calls_readdir, {0, 0xBF, 64, slot, 0x7200});
        if (!out.z()) {
            EXPECT_EQ(out.bc, kNone);
            EXPECT_EQ(out.f, 0xBF);
            *ended_with = out.a;
            return names;
        }
        EXPECT_EQ(out.a, 0);
        EXPECT_EQ(out.bc, get_string(0x7200).size());
        names.insert(get_string(0x7200));
    }
    ADD_FAILURE() << "the listing did not end";
    return names;
}

TEST_F(FileTraps, ListingAFolderGivesEveryNameThenAnError)
{
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    file("folder/a.txt", "");
    file("folder/b.dsk", "");
    put_string(0x6000, "folder");
    const Regs out = call(trap_calls_opendir, {0, 0xBF, 0, 0, 0x6000});
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(out.f, 0xFF);
    EXPECT_EQ(out.de, 0);
    int ended = 0;
    EXPECT_EQ(list_all(out.de, &ended), (std::set<std::string>{".", "..", "a.txt", "b.dsk"}));
    // The end of the listing is reported as a failed call with a code in A, not as an empty name.
    EXPECT_NE(ended, 0);
    EXPECT_EQ(call(trap_calls_closedir, {0, 0, 0, 0, 0}).a, 0);
    EXPECT_EQ(call(trap_calls_readdir, {0, 0, 64, 0, 0x7200}).a, 9) << "the slot is free again";
}

TEST_F(FileTraps, NameTooLongForTheBufferIsLost)
{
    // "abcdefgh" needs nine bytes with its closing zero and the buffer offers eight, while "." and
    // ".." fit.
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    file("folder/abcdefgh", "");
    put_string(0x6000, "folder");
    const Ushort slot = call(trap_calls_opendir, {0, 0, 0, 0, 0x6000}).de;
    std::set<std::string> seen;
    int refused = 0;
    // Three calls cover the three entries. The host may give them in any order, so the refusals,
    // code 34 or ERANGE, are counted instead of expected at a certain call.
    for (int i = 0; i < 3; i++) {
        put_bytes(0x7200, Bytes(16, 0xEE));
        const Regs out = call(trap_calls_readdir, {0, 0x40, 8, slot, 0x7200});
        if (out.a == 34) {
            refused++;
            EXPECT_EQ(out.bc, kNone);
            EXPECT_FALSE(out.z());
            EXPECT_EQ(get_bytes(0x7200, 16), Bytes(16, 0xEE));
        } else {
            EXPECT_EQ(out.a, 0);
            seen.insert(get_string(0x7200));
        }
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(seen, (std::set<std::string>{".", ".."}));
    // This listing offers 64 bytes, enough for the long name, and still finds nothing: the refused
    // call had already moved past it.
    int ended = 0;
    EXPECT_TRUE(list_all(slot, &ended).empty()) << "the long name does not come again";
}

TEST_F(FileTraps, DirectorySlotsAreCheckedAndTheTableHoldsThirtyTwo)
{
    put_string(0x6000, "no-such-folder");
    // DE goes in as 0x1234 so that kNone afterwards must have been put there by the failed open.
    Regs out = call(trap_calls_opendir, {0, 0x40, 0, 0x1234, 0x6000});
    EXPECT_EQ(out.a, ENOENT);
    EXPECT_EQ(out.de, kNone);
    put_string(0x6000, ".");
    for (int i = 0; i < 32; i++) {
        out = call(trap_calls_opendir, {0, 0, 0, 0, 0x6000});
        ASSERT_EQ(out.a, 0);
        EXPECT_EQ(out.de, i) << "the failed open left its slot free";
    }
    // With all 32 slots taken the next open must fail with 24, the host's EMFILE, and clear only
    // Z.
    out = call(trap_calls_opendir, {0, 0xFF, 0, 0x1234, 0x6000});
    EXPECT_EQ(out.a, 24);
    EXPECT_EQ(out.f, 0xFF & ~kZ);
    EXPECT_EQ(out.de, kNone);

    EXPECT_EQ(call(trap_calls_closedir, {0, 0, 0, 5, 0}).a, 0);
    // 5 was closed just above, 32 is the first number past the table, and 33 and 0xFFFF lie
    // further out. Closing and reading must both refuse them with 9.
    for (Ushort bad : {5, 32, 33, 0xFFFF}) {
        SCOPED_TRACE(bad);
        out = call(trap_calls_closedir, {0, 0x40, 0, bad, 0});
        EXPECT_EQ(out.a, 9);
        EXPECT_FALSE(out.z());
        out = call(trap_calls_readdir, {0, 0x40, 64, bad, 0x7200});
        EXPECT_EQ(out.a, 9);
        EXPECT_EQ(out.bc, kNone);
    }
    // The other 31 slots are still open, so 5 is the only one that can be given out.
    EXPECT_EQ(call(trap_calls_opendir, {0, 0, 0, 0, 0x6000}).de, 5) << "the lowest free slot";
}

}  // namespace
