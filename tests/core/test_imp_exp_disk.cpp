// The disk traps: files in the disk folder and hard-disk images opened by
// their units' names, the table of 32 disk files, closing them one by one
// or all at once, following a unit's image when it changes, and the reset
// that closes them.
#include <gtest/gtest.h>

#include <string>

#include "core/test_imp_exp_fixture.h"
#include "core/trs.h"

namespace {

using namespace trap_test;

struct DiskTraps : TrapTest {
    void SetUp() override
    {
        TrapTest::SetUp();
        // The folder lies inside the temporary one, so the base SetUp has to run first.
        ASSERT_EQ(mkdir(path("disks").c_str(), 0755), 0);
        snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", path("disks").c_str());
    }

    // A hard-disk image whose first sector is filled with `fill`.
    std::string image(const std::string& name, Uchar fill)
    {
        // The header takes 256 bytes, so the first sector starts at offset 256. Tests read the
        // byte there to tell which image a descriptor leads to.
        return file(name, hard_test::as_text(hard_test::reed_header({})) + std::string(256, static_cast<char>(fill)));
    }

    // The first `count` bytes at `offset` of the file behind a descriptor.
    static Bytes read_at(int fd, int64_t offset, int count)
    {
        // The offset is handed over in guest memory at 0x7800 and the data arrives at 0x7000.
        // Tests that keep bytes of their own use other addresses, such as 0x7100, or this helper
        // would overwrite them.
        put_bytes(0x7800, offset_bytes(offset));
        call(trap_calls_lseek, {0, 0, 0, static_cast<Ushort>(fd), 0x7800});
        const Regs out = call(trap_calls_read, {0, 0, static_cast<Ushort>(count), static_cast<Ushort>(fd), 0x7000});
        EXPECT_EQ(out.a, 0) << strerror(out.a);
        // BC is the number of bytes read, which may be less than asked for, so a count of 64
        // returns the whole of a short file. After an error BC is no count, and the result is
        // empty.
        return get_bytes(0x7000, out.a == 0 ? out.bc : 0);
    }
};

TEST_F(DiskTraps, RelativeNamesLieInTheDiskFolder)
{
    file("disks/a.dsk", "in the disk folder");
    ASSERT_EQ(mkdir(path("other").c_str(), 0755), 0);
    file("other/b.dsk", "named absolutely");
    file("c.dsk", "in the host folder");
    struct Case {
        std::string disk_dir;
        std::string name;
        std::string contents;
    };
    // The same folder setting serves the first two rows: a relative name is looked up in it, and
    // an absolute one ignores it.
    const Case cases[] = {
        {path("disks"), "a.dsk", "in the disk folder"},
        {path("disks"), path("other/b.dsk"), "named absolutely"},
        {"", "c.dsk", "in the host folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", c.disk_dir.c_str());
        Regs out;
        const int fd = guest_opendisk(c.name, G_RDONLY, &out);
        ASSERT_GE(fd, 0) << strerror(out.a);
        EXPECT_TRUE(out.z());
        EXPECT_EQ(read_at(fd, 0, 64), text_bytes(c.contents));
        // Each round gives its slot back, so the next one starts with an empty table.
        EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, static_cast<Ushort>(fd), 0}).a, 0);
    }
}

TEST_F(DiskTraps, NamesThatMakeTooLongAPathAreRefused)
{
    // The folder, a slash and "name.dsk" make 1015 + 1 + 8 = 1024 characters, one more than a
    // 1024-byte buffer can hold with its NUL.
    snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", std::string(1015, 'd').c_str());
    Regs out;
    EXPECT_LT(guest_opendisk("name.dsk", G_RDONLY, &out), 0);
    EXPECT_EQ(out.a, ENAMETOOLONG);
    EXPECT_EQ(out.de, kNone);
    // The name is refused without using up an entry: the first slot is still free.
    EXPECT_FALSE(saved_share().disks[0].inuse);
}

TEST_F(DiskTraps, CreatesInTheDiskFolderWithTheModeInDE)
{
    Regs out;
    const int fd = guest_opendisk("new.dsk", G_RDWR | G_CREAT, &out);
    ASSERT_GE(fd, 0);
    put_bytes(0x7100, text_bytes("sector"));
    EXPECT_EQ(call(trap_calls_write, {0, 0, 6, static_cast<Ushort>(fd), 0x7100}).bc, 6);
    // The descriptor is still open at this point, so the written bytes must reach the host file
    // without waiting for a close.
    EXPECT_EQ(read_file(path("disks/new.dsk")), "sector");
}

// Every prefix names the same four units on every model; anything else is
// an ordinary file in the disk folder.
TEST_F(DiskTraps, HardDriveNamesOpenTheUnitsImage)
{
    // Only unit 2 gets an image. A name for unit 1 is therefore recognised, but there is nothing
    // to open.
    hard_test::attach(2, image("unit2.hdv", 0x22));
    // These files exist so that a name which is not a unit's name can be opened. If one were
    // wrongly taken for a unit, the open would fail or show an image instead of this text.
    file("disks/hard4p-12", "plain file");
    file("disks/hard5-0", "plain file");
    file("disks/hard4-2x", "plain file");
    struct Case {
        const char* name;
        enum { IMAGE, FAILS, PLAIN } opens;
    };
    // A known prefix with a single character after the dash is claimed as a unit, so "hard4-x" and
    // "hard1-7" fail and do not fall back to a file. With two characters, as in "hard4p-12", or an
    // unknown prefix, as in "hard5-0", it is a plain file name.
    const Case cases[] = {
        {"hard4p-2", Case::IMAGE}, {"hard1-2", Case::IMAGE},   {"hard3-2", Case::IMAGE},
        {"hard4-2", Case::IMAGE},  {"hard1-7", Case::FAILS},   {"hard4-x", Case::FAILS},
        {"hard4-1", Case::FAILS},  {"hard4p-12", Case::PLAIN}, {"hard5-0", Case::PLAIN},
        {"hard4-2x", Case::PLAIN},
    };
    for (int model : {MODEL_I, MODEL_III, MODEL_4, MODEL_4P}) {
        use_model(model);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on model " << model);
            Regs out;
            const int fd = guest_opendisk(c.name, G_RDWR, &out);
            if (c.opens == Case::FAILS) {
                EXPECT_LT(fd, 0);
                EXPECT_NE(out.a, 0);
                EXPECT_FALSE(out.z());
                EXPECT_EQ(out.de, kNone);
                EXPECT_FALSE(saved_share().disks[0].inuse) << "the slot stays free";
                continue;
            }
            ASSERT_GE(fd, 0) << strerror(out.a);
            // Every earlier round closed its file or opened none, so the new one must be in the
            // first slot.
            const SavedDisk slot = saved_share().disks[0];
            EXPECT_EQ(slot.vornhard, c.opens == Case::IMAGE);
            if (c.opens == Case::IMAGE) {
                EXPECT_EQ(slot.vornhard_unit, 2);
                // The image's header begins with these two bytes, so the guest sees the file from
                // its very start and not from the first sector.
                EXPECT_EQ(read_at(fd, 0, 2), (Bytes{0x56, 0xCB}));
                EXPECT_EQ(read_at(fd, 256, 1), Bytes{0x22});
            } else {
                EXPECT_EQ(read_at(fd, 0, 64), text_bytes("plain file"));
            }
            EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, static_cast<Ushort>(fd), 0}).a, 0);
        }
    }
}

TEST_F(DiskTraps, TheTableHoldsThirtyTwoDiskFiles)
{
    file("disks/d.dsk", "disk");
    std::vector<int> fds;
    // The same file is opened each time. Every open takes a slot of its own, so the table fills up
    // by opens and not by different files.
    for (int i = 0; i < 32; i++) {
        fds.push_back(guest_opendisk("d.dsk", G_RDONLY));
        ASSERT_GE(fds.back(), 0);
    }
    Regs out;
    EXPECT_LT(guest_opendisk("d.dsk", G_RDONLY, &out), 0);
    EXPECT_EQ(out.a, 24);
    EXPECT_FALSE(out.z());
    EXPECT_EQ(out.de, kNone);

    EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, static_cast<Ushort>(fds[7]), 0}).a, 0);
    EXPECT_GE(guest_opendisk("d.dsk", G_RDONLY), 0) << "a closed slot is free again";
    EXPECT_EQ(call(trap_calls_close, {0, 0, 0, static_cast<Ushort>(fds[9]), 0}).a, 0);
    EXPECT_GE(guest_opendisk("d.dsk", G_RDONLY), 0) << "closing a disk file as a plain file frees its slot too";
    // Two slots were freed and two were filled again. That the table is full once more proves that
    // neither close freed more than its own slot.
    EXPECT_LT(guest_opendisk("d.dsk", G_RDONLY), 0);
}

TEST_F(DiskTraps, ClosingOneOrAll)
{
    // kNone in DE means all disk files. Z is clear in 0xBF, and success sets it and keeps the
    // rest.
    Regs out = call(trap_calls_closedisk, {0x77, 0xBF, 0, kNone, 0});
    EXPECT_EQ(out.a, 0);
    EXPECT_EQ(out.f, 0xFF) << "closing all succeeds with nothing open";

    file("disks/d.dsk", "disk");
    const int first = guest_opendisk("d.dsk", G_RDONLY);
    const int second = guest_opendisk("d.dsk", G_RDONLY);
    // 0x1234 belongs to no open disk file, so the call fails with 9 and clears Z, the only flag
    // that went in set.
    out = call(trap_calls_closedisk, {0, 0x40, 0, 0x1234, 0});
    EXPECT_EQ(out.a, 9);
    EXPECT_EQ(out.f, 0x00);
    EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, static_cast<Ushort>(first), 0}).a, 0);
    EXPECT_FALSE(is_open(first));
    EXPECT_FALSE(saved_share().disks[0].inuse);
    // The closed descriptor must fail both for reading and for a second close. Nothing may be
    // opened in between, because the host could give out the same number again.
    EXPECT_EQ(call(trap_calls_read, {0, 0, 4, static_cast<Ushort>(first), 0x7000}).a, 9);
    EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, static_cast<Ushort>(first), 0}).a, 9);
    EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, kNone, 0}).a, 0);
    EXPECT_FALSE(is_open(second));
    for (const SavedDisk& slot : saved_share().disks) EXPECT_FALSE(slot.inuse);
}

TEST_F(DiskTraps, AttachingAnImageReaimsTheUnitsDiskFiles)
{
    const std::string a = image("a.hdv", 0xAA);
    const std::string b = image("b.hdv", 0xBB);
    const std::string c = image("c.hdv", 0xCC);
    hard_test::attach(0, a);
    // G_TRUNC empties image a at once. The flags matter later: when the slot moves to another
    // image, write access must carry over but the truncation must not.
    const int fd = guest_opendisk("hard4-0", G_RDWR | G_CREAT | G_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_file(a), "") << "the guest asked for it";
    const std::string b_before = read_file(b);

    hard_test::attach(0, b);
    // The slot is read again after each change, because the image is opened anew and its
    // descriptor may have another number.
    SavedDisk slot = saved_share().disks[0];
    EXPECT_TRUE(slot.inuse);
    EXPECT_TRUE(same_file(slot.filename, b));
    ASSERT_GE(slot.fd, 0);
    EXPECT_EQ(read_file(b), b_before) << "truncation is not applied again";
    EXPECT_EQ(read_at(slot.fd, 256, 1), Bytes{0xBB});
    put_bytes(0x7100, Bytes{0x12});
    EXPECT_EQ(call(trap_calls_write, {0, 0, 1, static_cast<Ushort>(slot.fd), 0x7100}).a, 0) << "still writable";
    // read_at moved to 256 and read one byte, which left the position at 257, so that is where the
    // written byte lands.
    EXPECT_EQ(read_file(b)[257], 0x12);

    trs_hard_remove(0);
    slot = saved_share().disks[0];
    EXPECT_TRUE(slot.inuse) << "the slot stays the guest's";
    // With no image attached the slot has no descriptor, but it stays in use, so the next image
    // attached to unit 0 can be opened in it.
    EXPECT_EQ(slot.fd, -1);
    EXPECT_EQ(call(trap_calls_read, {0, 0, 4, static_cast<Ushort>(fd), 0x7000}).a, 9);

    hard_test::attach(0, c);
    slot = saved_share().disks[0];
    ASSERT_GE(slot.fd, 0);
    EXPECT_EQ(read_at(slot.fd, 256, 1), Bytes{0xCC});
    EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, static_cast<Ushort>(slot.fd), 0}).a, 0);
}

TEST_F(DiskTraps, OtherUnitsAreLeftAlone)
{
    hard_test::attach(0, image("a.hdv", 0xAA));
    hard_test::attach(1, image("b.hdv", 0xBB));
    const int fd = guest_opendisk("hard4-1", G_RDONLY);
    ASSERT_GE(fd, 0);
    hard_test::attach(0, image("c.hdv", 0xCC));
    trs_hard_remove(0);
    // Both attaching to unit 0 and removing its image must leave the slot of unit 1 with the very
    // same descriptor, not just with one that works.
    EXPECT_EQ(saved_share().disks[0].fd, fd);
    EXPECT_EQ(read_at(fd, 256, 1), Bytes{0xBB});
}

// Every reset closes the disk files; directories stay open.
TEST_F(DiskTraps, ResetClosesDiskFilesButNotDirectories)
{
    // With button set, the reset goes through function 3 of the control trap; otherwise trs_reset
    // is called directly.
    struct Case {
        const char* what;
        int model;
        bool button;
    };
    const Case cases[] = {
        {"power on, Model I", MODEL_I, false},
        {"reset button, Model III", MODEL_III, true},
        {"reset button, Model 4", MODEL_4, true},
        {"power on, Model 4P", MODEL_4P, false},
    };
    file("disks/d.dsk", "disk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_model(c.model);
        const int fd = guest_opendisk("d.dsk", G_RDONLY);
        ASSERT_GE(fd, 0);
        put_string(0x6100, ".");
        // DE returns the directory's handle, which must still work after the reset.
        const Ushort slot = call(trap_calls_opendir, {0, 0, 0, 0, 0x6100}).de;
        if (c.button) {
            z80_state.af.byte.high = 3;
            do_emt_misc();
        } else {
            trs_reset(1);
        }
        // The reset has changed the state of the machine, so the model is set up again before more
        // guest code runs.
        use_model(c.model);
        EXPECT_FALSE(is_open(fd));
        EXPECT_FALSE(saved_share().disks[0].inuse);
        EXPECT_EQ(call(trap_calls_closedisk, {0, 0, 0, static_cast<Ushort>(fd), 0}).a, 9);
        EXPECT_EQ(call(trap_calls_readdir, {0, 0, 64, slot, 0x7200}).a, 0);
        // Closes the directory, which the reset left open, so that the rounds do not pile up open
        // ones.
        EXPECT_EQ(call(trap_calls_closedir, {0, 0, 0, slot, 0}).a, 0);
    }
}

}  // namespace
