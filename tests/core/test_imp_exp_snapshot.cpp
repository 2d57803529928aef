// The traps' share of a snapshot: its layout, what loading it opens again
// and how, and shares that are damaged or cut short.
#include <gtest/gtest.h>

#include <string>

#include "core/test_imp_exp_fixture.h"

namespace {

using namespace trap_test;

// Gives the tests a disk folder of their own and points trs_disk_dir at it, so a bare guest name
// such as plain.dsk ends up as disks/plain.dsk.
struct TrapSnapshot : TrapTest {
    void SetUp() override
    {
        TrapTest::SetUp();
        ASSERT_EQ(mkdir(path("disks").c_str(), 0755), 0);
        snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", path("disks").c_str());
    }

    // Writes a hard disk image made of a Reed header and 256 bytes of 0x77. A read from position 0
    // meets the header first, which is why a test below expects 0x56 and not 0x77.
    std::string image(const std::string& name)
    {
        return file(name, hard_test::as_text(hard_test::reed_header({})) + std::string(256, '\x77'));
    }

    // Reads one byte through the guest's own read trap: the third value is the count, the fourth
    // the descriptor and the fifth the buffer address. An error code comes back negated, so it
    // cannot be mistaken for a byte.
    static int read_byte(int fd)
    {
        const Regs out = call(trap_calls_read, {0, 0, 1, static_cast<Ushort>(fd), 0x7000});
        return out.a == 0 && out.bc == 1 ? mem_read(0x7000) : -out.a;
    }
};

TEST_F(TrapSnapshot, ShareHoldsEveryDirectoryThenEveryDiskSlot)
{
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    put_string(0x6100, "folder");
    // Two opens of the same folder fill slots 0 and 1, and closing handle 0 leaves a free slot
    // ahead of a used one. The share must keep that gap, because the slot number is the guest's
    // handle.
    call(trap_calls_opendir, {0, 0, 0, 0, 0x6100});
    call(trap_calls_opendir, {0, 0, 0, 0, 0x6100});
    call(trap_calls_closedir, {0, 0, 0, 0, 0});
    const std::string hard = image("unit3.hdv");
    hard_test::attach(3, hard);
    const int plain = guest_opendisk("plain.dsk", G_RDWR | G_CREAT | G_TRUNC);
    const int unit = guest_opendisk("hard4p-3", G_RDONLY);
    ASSERT_GE(plain, 0);
    ASSERT_GE(unit, 0);

    const Share share = saved_share();
    EXPECT_TRUE(share.whole) << "32 directory and 32 disk slots and nothing else";
    EXPECT_EQ(share.dirs[0].open, 0);
    EXPECT_EQ(share.dirs[1].open, 1);
    EXPECT_EQ(share.dirs[1].pathname, "folder");
    for (int i = 2; i < 32; i++) EXPECT_EQ(share.dirs[i].open, 0) << i;

    const SavedDisk& first = share.disks[0];
    EXPECT_EQ(first.fd, plain);
    EXPECT_EQ(first.inuse, 1);
    // The share records host flags: the guest opened with G_ values and the slot holds their O_
    // equivalents.
    EXPECT_EQ(first.oflag, O_RDWR | O_CREAT | O_TRUNC);
    EXPECT_EQ(first.vornhard, 0);
    EXPECT_TRUE(same_file(first.filename, path("disks/plain.dsk")));
    const SavedDisk& second = share.disks[1];
    EXPECT_EQ(second.fd, unit);
    EXPECT_EQ(second.inuse, 1);
    EXPECT_EQ(second.oflag, O_RDONLY);
    EXPECT_EQ(second.vornhard, 1);
    EXPECT_EQ(second.vornhard_unit, 3);
    EXPECT_TRUE(same_file(second.filename, hard));
    for (int i = 2; i < 32; i++) {
        EXPECT_EQ(share.disks[i].inuse, 0) << i;
        EXPECT_EQ(share.disks[i].fd, -1) << i;
    }
}

// Loading closes what is open, then opens the recorded files again at their
// start, with the access they were opened for but without creating,
// refusing or truncating them anew.
TEST_F(TrapSnapshot, LoadingOpensTheRecordedFilesAgain)
{
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    file("folder/only", "");
    put_string(0x6100, "folder");
    const Ushort slot = call(trap_calls_opendir, {0, 0, 0, 0, 0x6100}).de;
    // These flags must not act twice: repeating G_EXCL would refuse the file that now exists, and
    // repeating G_TRUNC would empty it.
    const int written = guest_opendisk("kept.dsk", G_RDWR | G_CREAT | G_TRUNC | G_EXCL);
    put_bytes(0x7100, text_bytes("abcdef"));
    call(trap_calls_write, {0, 0, 6, static_cast<Ushort>(written), 0x7100});
    file("disks/read.dsk", "xyz");
    const int read_only = guest_opendisk("read.dsk", G_RDONLY);
    hard_test::attach(1, image("unit1.hdv"));
    const int unit = guest_opendisk("hard4-1", G_RDWR);
    FILE* snapshot = tmpfile();
    trs_imp_exp_save(snapshot);

    do_emt_resetdisk();
    for (int fd : {written, read_only, unit}) EXPECT_FALSE(is_open(fd));
    put_string(0x6100, ".");
    call(trap_calls_opendir, {0, 0, 0, 0, 0x6100});
    EXPECT_GE(guest_opendisk("read.dsk", G_RDONLY), 0);
    rewind(snapshot);
    trs_imp_exp_load(snapshot);
    fclose(snapshot);

    const Share share = saved_share();
    EXPECT_EQ(share.dirs[0].pathname, "folder");
    EXPECT_EQ(share.dirs[1].open, 0) << "the directory opened after the save is closed";
    // The three names are the dot entry, the dot-dot entry and the file called only. The handle
    // from before the save is used here, so the slot number has to survive the load too.
    int names = 0;
    while (call(trap_calls_readdir, {0, 0, 64, slot, 0x7200}).a == 0) names++;
    EXPECT_EQ(names, 3) << "the folder is listed from its start";
    ASSERT_EQ(share.disks[0].inuse, 1);
    ASSERT_EQ(share.disks[1].inuse, 1);
    ASSERT_EQ(share.disks[2].inuse, 1);
    EXPECT_EQ(share.disks[3].inuse, 0) << "the disk opened after the save is closed";

    const int kept = share.disks[0].fd;
    EXPECT_EQ(read_file(path("disks/kept.dsk")), "abcdef") << "not truncated again";
    EXPECT_EQ(read_byte(kept), 'a') << "at position 0";
    // The one-byte read above moved the position to 1, so Z replaces b and abcdef becomes aZcdef.
    put_bytes(0x7100, text_bytes("Z"));
    EXPECT_EQ(call(trap_calls_write, {0, 0, 1, static_cast<Ushort>(kept), 0x7100}).a, 0);
    EXPECT_EQ(read_file(path("disks/kept.dsk")), "aZcdef");

    EXPECT_EQ(read_byte(share.disks[1].fd), 'x');
    EXPECT_EQ(call(trap_calls_write, {0, 0, 1, static_cast<Ushort>(share.disks[1].fd), 0x7100}).a, EBADF)
        << "read only as before";

    EXPECT_EQ(share.disks[2].vornhard, 1);
    EXPECT_EQ(read_byte(share.disks[2].fd), 0x56);
    // Removing a unit closes the descriptor open on it, so a restored slot needs its unit number
    // as well as its file.
    trs_hard_remove(1);
    EXPECT_EQ(saved_share().disks[2].fd, -1) << "the restored slot still follows its unit";
}

// Recorded descriptors are never used: a slot whose file cannot be opened
// again has none, so the descriptor the share named (here standard output)
// stays out of the guest's reach.
TEST_F(TrapSnapshot, DamagedSharesLeaveNothingTheGuestShouldNotHave)
{
    file("disks/there.dsk", "there");
    struct Case {
        const char* what;
        SavedDisk recorded;
        bool in_use;
        int fd_kind;  // -1 none, 1 a new descriptor
    };
    // Every record names descriptor 1. A file that cannot be opened leaves the slot in use without
    // a descriptor, while a unit of 7 or -1 frees the slot. A use mark of 5 is saved back as 1,
    // and flags of -1 must not truncate the file.
    const Case cases[] = {
        {"missing file", {1, 1, O_RDWR, 0, 0, "gone.dsk"}, true, -1},
        {"no name", {1, 1, O_RDWR, 0, 0, ""}, true, -1},
        {"free slot with a descriptor", {1, 0, O_RDWR, 0, 0, path("disks/there.dsk")}, false, -1},
        {"unit out of range", {1, 1, O_RDWR, 1, 7, path("disks/there.dsk")}, false, -1},
        {"negative unit", {1, 1, O_RDWR, 1, -1, path("disks/there.dsk")}, false, -1},
        {"in use as 5", {1, 5, O_RDONLY, 0, 0, path("disks/there.dsk")}, true, 1},
        {"every flag", {1, 1, -1, 0, 0, path("disks/there.dsk")}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_share({}, {c.recorded});
        const SavedDisk slot = saved_share().disks[0];
        EXPECT_EQ(slot.inuse, c.in_use ? 1 : 0);
        if (c.fd_kind < 0) {
            EXPECT_EQ(slot.fd, -1);
        } else {
            EXPECT_GE(slot.fd, 0);
            EXPECT_NE(slot.fd, 1);
        }
        EXPECT_EQ(read_file(path("disks/there.dsk")), "there");
        // Descriptor 1 is really open in the host process, so the two calls below give error 9
        // only if the traps go by their own slots and do not pass the number on.
        put_bytes(0x7100, text_bytes("!"));
        EXPECT_EQ(call(trap_calls_write, {0, 0, 1, 1, 0x7100}).a, 9) << "standard output is not the guest's";
        EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, 1, 0}).a, 9);
    }
    EXPECT_TRUE(is_open(1));
}

TEST_F(TrapSnapshot, ShareCutShortLoadsAsFreeSlots)
{
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    file("disks/there.dsk", "there");
    const std::vector<SavedDir> dirs = {{1, "folder"}, {1, "folder"}};
    const std::vector<SavedDisk> disks = {{4, 1, O_RDONLY, 0, 0, path("disks/there.dsk")}};
    // Whatever part of the share could be read, a closed directory slot must have no name and a
    // free disk slot no descriptor. Slots that did open are not judged here.
    for (long bytes : {0L, 3L, 12L, 20L, 200L, 300L, 500L}) {
        SCOPED_TRACE(bytes);
        load_share(dirs, disks, bytes);
        const Share share = saved_share();
        for (const SavedDir& slot : share.dirs) {
            if (!slot.open) {
                EXPECT_EQ(slot.pathname, "");
            }
        }
        for (const SavedDisk& slot : share.disks) {
            if (!slot.inuse) {
                EXPECT_EQ(slot.fd, -1);
            }
        }
    }
    // Four bytes end the share ahead of the first folder name, so the slot has a mark but nothing
    // to open.
    load_share(dirs, disks, 4);
    EXPECT_EQ(saved_share().dirs[0].open, 0) << "a missing name opens nothing";
    load_share({{1, "no-such-folder"}}, {});
    EXPECT_EQ(saved_share().dirs[0].open, 0);
    EXPECT_EQ(call(trap_calls_readdir, {0, 0, 64, 0, 0x7200}).a, 9);
}

}  // namespace
