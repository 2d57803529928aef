// kalomi-disk's commands on the files of a DOS disk, run as a user runs
// them: dir, get (one file, to standard output, --all), put (a host file,
// --replace, --tools) and kill, with the messages and exit statuses of what
// they cannot do; an image they refuse to change, or fail to write, is left
// byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/media_file.h"
#include "disktool/tool_run.h"
#include "dosfs/dos_disks.h"
#include "storage/disk_images.h"

namespace {

using namespace disktest;
using namespace dostest;
using tooltest::run_tool;
using tooltest::ToolRun;

// Gives a test its own folder with a copy of the data disk image, so that commands may change it
// freely, and keeps the copy's first contents for checking that a command left it alone.
class DiskFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no test has to ask again
        // whether the tool is there.
        if (access(tooltest::kTool.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "kalomi-disk not built";
        }
        if (!fixtures_present({fixture_path("lsdos631-master.dmk"), fixture_path("lsdos631-data.jv3")})) {
            return;
        }
        // Some tests run the tool as another user, who has to be able to enter this folder.
        ASSERT_EQ(chmod(dir_.path.c_str(), 0755), 0);
        data_ = dir_.write("data.jv3", read_bytes(fixture_path("lsdos631-data.jv3")));
        original_ = read_bytes(data_);
    }

    // The tool runs inside the temporary folder, so relative names such as "tiny.cmd" or "all"
    // refer to files there. as_user is for refusals by file permissions, which root would not
    // meet.
    ToolRun run(const std::vector<std::string>& args, bool as_user = false)
    {
        return run_tool(dir_.path, args, as_user);
    }

    TempDir dir_;
    std::string data_;
    Bytes original_;
};

TEST_F(DiskFiles, DirListsTheMasterDisk)
{
    const std::string master = fixture_path("lsdos631-master.dmk");
    // The fixture itself is named, not a copy, because a listing has nothing to write.
    const ToolRun r = run({"dir", master});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("LS-DOS 6.3 disk \"LSDOS631\", dated 02-May-06 (DMK image)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("40 cylinders, one side, double density"), std::string::npos);
    EXPECT_NE(r.out.find("43 files, 180.00K in use; free 0.00K of 180.00K"), std::string::npos) << r.out;
    // 1409 bytes are 5 full sectors of 256 and 129 bytes more, hence 6 sectors or 1.50K.
    EXPECT_NE(r.out.find("EHARD/DCT           FULL    256       6     1409        6    1.50K   1  19-May-1999 18:38"),
              std::string::npos)
        << r.out;
    // With a record length of 1 the record count equals the byte count. 21924 bytes need 86
    // sectors, or 21.50K, but 22.50K is listed because space is given out in whole granules.
    EXPECT_NE(r.out.find("DOS/HLP          P  READ      1   21924    21924       86   22.50K   1  21-Feb-1990 11:08"),
              std::string::npos)
        << r.out;
}

TEST_F(DiskFiles, GetCopiesFilesOut)
{
    ToolRun r = run({"get", data_, "howto/txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes howto = read_bytes(dir_.file("howto.txt"));
    // The last of the 40 sectors is used up to byte A9, so the size is 9984 + 169 = 10153 bytes. A
    // copy rounded up to whole sectors would have 10240.
    EXPECT_EQ(howto.size(), 39u * 256 + 0xA9);  // ERN 40, end of file 0xA9
    // The same file in the other case maps to the same host name, which now exists, so the copy is
    // refused without --force.
    r = run({"get", data_, "HOWTO/TXT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("howto.txt exists; use --force to replace it"), std::string::npos) << r.err;
    // With "-" the contents are the entire standard output; a message mixed into it would break
    // this comparison.
    r = run({"get", data_, "HOWTO/TXT", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(howto.begin(), howto.end()));
    r = run({"get", data_, "NOSUCH/TXT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("NOSUCH/TXT is not on"), std::string::npos);
    // The folder "all" has not been made by the test, so the command has to provide it. System
    // files such as BOOT/SYS are among those copied.
    r = run({"get", data_, "--all", "all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("54 files copied to all"), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes(dir_.file("all/howto.txt")), howto);
    EXPECT_EQ(read_bytes(dir_.file("all/boot.sys")).size(), 1280u);
    EXPECT_EQ(read_bytes(data_), original_) << "get only reads";
}

TEST_F(DiskFiles, PutCopiesInAndKillRemoves)
{
    // A load block for 3000h of seven bytes and a transfer block of four, which make up the 11
    // bytes reported below.
    const Bytes program = {0x01, 0x05, 0x00, 0x30, 0xC9, 0x00, 0x00, 0x02, 0x02, 0x00, 0x30};
    dir_.write("tiny.cmd", program);
    // A given date makes the listing predictable; it is read month first, so 07/04/86 shows as
    // 4-Jul-1986.
    ToolRun r = run({"put", data_, "tiny.cmd", "--date", "07/04/86"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("TINY/CMD written, 11 bytes in 1 sector\n"), std::string::npos) << r.out;
    r = run({"dir", data_});
    EXPECT_NE(r.out.find("TINY/CMD      +     FULL    256       1       11        1    1.50K   1   4-Jul-1986"),
              std::string::npos)
        << r.out;
    // The one-sector file costs a whole 1.50K: 217.50K are free now and 219.00K once it is gone.
    EXPECT_NE(r.out.find("free 217.50K of 720.00K"), std::string::npos);
    r = run({"put", data_, "tiny.cmd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("TINY/CMD is on the disk already; use --replace to replace it"), std::string::npos) << r.err;
    // The new contents differ in length as well as in value: 600 bytes are two full sectors and 88
    // bytes, so the copy read back also shows that the exact end of the file is kept.
    dir_.write("tiny.cmd", Bytes(600, 0x11));
    r = run({"put", data_, "tiny.cmd", "--replace", "--lrl", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"get", data_, "TINY/CMD", "-"});
    EXPECT_EQ(r.out, std::string(600, '\x11'));
    r = run({"kill", data_, "tiny/cmd"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("TINY/CMD removed"), std::string::npos);
    // del is another word for kill; the file is already gone, so it fails with status 1.
    r = run({"del", data_, "TINY/CMD"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("TINY/CMD is not on the disk"), std::string::npos) << r.err;
    // The free space is back at 219.00K, so replacing and removing the file left no granule marked
    // as used.
    r = run({"dir", data_});
    EXPECT_NE(r.out.find("free 219.00K of 720.00K"), std::string::npos);
}

TEST_F(DiskFiles, PutToolsPlacesTheGuestPrograms)
{
    const ToolRun r = run({"put", data_, "--tools"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("IMPORT/CMD written"), std::string::npos);
    EXPECT_NE(r.out.find("EXPORT/CMD written"), std::string::npos);
    const Bytes import_cmd = read_bytes(dir_.file("import.cmd"));
    EXPECT_EQ(run({"get", data_, "IMPORT/CMD"}).status, 0);
    const Bytes got = read_bytes(dir_.file("import.cmd"));
    // Guards the fixed indexes and the last four bytes read below.
    ASSERT_GT(got.size(), 6u);
    EXPECT_EQ(got[0], 0x01) << "a load block first";
    EXPECT_EQ(got[3], 0x30) << "at 3000h, for LS-DOS 6";
    // The file ends in a transfer block: type 02, length 02, and the start address 3000h with its
    // low byte first.
    EXPECT_EQ(Bytes(got.end() - 4, got.end()), (Bytes{0x02, 0x02, 0x00, 0x30}));
}

// What put and kill refuse, each with its message; the image stays as it was.
TEST_F(DiskFiles, RefusalsLeaveTheImageAsItWas)
{
    dir_.write("a.txt", std::string("some text\r"));
    const std::string blank = dir_.write("blank.jv3", make_jv3({}));
    // This copy's file may be written, so the refusal has to come from the flag inside the image;
    // the read-only copy below tests the opposite case.
    const std::string protected_dmk = dir_.write("master.dmk", read_bytes(fixture_path("lsdos631-master.dmk")));
    const std::string readonly = dir_.write("readonly.jv3", original_);
    ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
    // 300000 bytes are about 293K, more than the 219.00K free on the data disk.
    const std::string big = dir_.write("big.bin", Bytes(300000, 0x42));
    // The image is named apart from the arguments because it is the file compared before and after
    // the command.
    struct Case {
        std::vector<std::string> args;
        std::string image;
        const char* message;
    };
    // The argument after the host file is the name to use on the disk. --replace does not lift the
    // protection of system files, as the last case shows.
    const Case cases[] = {
        {{"put", protected_dmk, "a.txt"}, protected_dmk, "write protected by its own flag"},
        {{"kill", protected_dmk, "LOG/CMD"}, protected_dmk, "write protected by its own flag"},
        {{"put", readonly, "a.txt"}, readonly, "write protected: its file may not be written"},
        {{"put", blank, "a.txt"}, blank, "not a disk of a DOS known here"},
        {{"put", data_, "big.bin"}, data_, "the disk is full: BIG/BIN needs"},
        {{"put", data_, "a.txt", "BAD-NAME"}, data_, "is no DOS file name"},
        {{"put", data_, "missing.txt"}, data_, "missing.txt: No such file or directory"},
        {{"kill", data_, "DIR/SYS"}, data_, "DIR/SYS holds the disk's directory: a protected system file"},
        {{"kill", data_, "boot/sys"}, data_, "BOOT/SYS holds the disk's boot sectors: a protected system file"},
        {{"put", data_, "a.txt", "DIR/SYS", "--replace"}, data_, "DIR/SYS holds the disk's directory"},
    };
    for (const Case& c : cases) {
        // Read anew for each case, since the cases work on four different images.
        const Bytes before = read_bytes(c.image);
        const ToolRun r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args[0] << " " << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(c.image), before) << c.message;
    }
}

// An image in a running emulator's drive is locked by the drive; the tool
// leaves it alone until the drive lets go.
TEST_F(DiskFiles, AnImageInADriveIsLeftAloneUntilTheDriveLetsGo)
{
    dir_.write("a.txt", std::string("some text\r"));
    // Starts at 1 so that the 0 checked below must have been set by trs_open_media, which shows
    // that the image was opened for writing.
    int writeprot = 1;
    FILE* drive = trs_open_media(data_.c_str(), &writeprot);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(writeprot, 0);
    // Covers commands that change files, the protection and the whole image; --force does not
    // override the lock.
    const std::vector<std::vector<std::string>> changes = {
        {"put", data_, "a.txt"},
        {"kill", data_, "LOG/CMD"},
        {"protect", data_},
        {"new", data_, "--force"},
    };
    for (const auto& args : changes) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find("is in use: another program (an emulator with it in a drive)"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_bytes(data_), original_) << args[0];
    }
    // Closing the stream ends the lock. The same put that failed in the loop must now succeed and
    // change the image.
    fclose(drive);
    const ToolRun r = run({"put", data_, "a.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_bytes(data_), original_);
}

// A change that cannot be written (here: the folder takes no new file, so
// the new image cannot be made beside the old) leaves the old one whole.
TEST_F(DiskFiles, AFailedWriteLeavesTheImage)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the image to another user";
    }
    const std::string folder = dir_.file("locked");
    // The folder belongs to root and has mode 0755, so the other user can enter it and read the
    // image but cannot create a file in it.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string image = folder + "/data.jv3";
    ASSERT_TRUE(write_bytes(image, original_));
    // The image is given to the other user so that its own permissions are no reason for a
    // refusal; what remains is the folder.
    ASSERT_EQ(chown(image.c_str(), 65534, 65534), 0);
    dir_.write("a.txt", std::string("x"));
    // The source file must be readable by that user, or put would fail before it came to the
    // write.
    ASSERT_EQ(chmod(dir_.file("a.txt").c_str(), 0644), 0);
    const ToolRun r = run({"put", image, "a.txt"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write beside"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(image), original_);
    EXPECT_EQ(run({"dir", image}).status, 0);
}

// A copy to a standard output that takes nothing fails with a message.
// What a command prints to a standard output that takes nothing is no
// success: a file copied out, a listing, a description.
TEST_F(DiskFiles, AFullStandardOutputIsAFailure)
{
    // Writes to /dev/full fail with "No space left on device", which stands in for a full disk.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    const std::string err = dir_.file("err");
    for (const std::string& command : {"get '" + data_ + "' HOWTO/TXT -", "dir '" + data_ + "'", "info '" + data_ + "'"}) {
        SCOPED_TRACE(command);
        // A shell does the redirection here, since run() collects the standard output itself. The
        // paths are quoted for that shell, and the errors go to a file.
        const int status = system(("'" + tooltest::kTool + "' " + command + " >/dev/full 2>'" + err + "'").c_str());
        // The exit status has a meaning only if the tool ended by itself and was not killed by a
        // signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string said = read_file(err);
        EXPECT_NE(said.find("cannot write the standard output: No space left on device"), std::string::npos) << said;
        // Searches again from one character past the first match, so a message printed twice is
        // caught.
        EXPECT_EQ(said.find("cannot write the standard output", said.find("cannot write") + 1), std::string::npos)
            << "said once: " << said;
    }
}

// Files that cannot be written into the folder are not counted as copied.
TEST_F(DiskFiles, GetAllCountsOnlyTheFilesItWrote)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the tool as a user the folder refuses";
    }
    const std::string folder = dir_.file("closed");
    // Mode 0555 lets the other user enter the folder but not create files in it, so every copy
    // fails on its own.
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
    // The image must stay readable for that user; otherwise the command would fail before it tried
    // any file.
    ASSERT_EQ(chmod(data_.c_str(), 0644), 0);
    const ToolRun r = run({"get", data_, "--all", "closed"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write closed/howto.txt: Permission denied"), std::string::npos) << r.err;
    // When files fail, the count is given as written out of the total, unlike the plain "54 files
    // copied" of a full success.
    EXPECT_NE(r.out.find("0 of 54 files copied to closed"), std::string::npos) << r.out;
}

// A damaged directory is reported, read where it can be, and never written.
TEST_F(DiskFiles, DamagedDirectoriesAreReportedNotWritten)
{
    // Parsed once from the sound image; each case then damages a copy of it. The sector pointers
    // below point into this object, so it has to stay alive and unchanged while they are in use.
    DosImage image;
    image.bytes = original_;
    std::string problem;
    ASSERT_TRUE(dos_image_parse(image, problem));
    // The directory's cylinder 40; logical sector 17 holds HOWTO/TXT's
    // extension entry (DEC 0x0F) and its entry 2, DISKCOPY/ASM's.
    const DosSector* gat = dos_image_find(image, 40, 0, 0);
    const DosSector* sector17 = dos_image_find(image, 40, 0, 17);
    ASSERT_TRUE(gat && sector17);
    struct Case {
        const char* name;
        const DosSector* sector;
        int offset;
        Bytes values;
        const char* message;
    };
    // Offset 28 is in the first 32-byte entry of the sector: two bytes of extent, then FE and the
    // code 0F, which is that very entry. Offset 22 gives its first extent cylinder 200, beyond the
    // disk. Offset 1A in the allocation table is the byte for cylinder 26; zero marks granules as
    // free that files still hold.
    const Case cases[] = {
        // The extension entry's fourth extent and a link to itself.
        {"loop", sector17, 28, {0x29, 0x40, 0xFE, 0x0F}, "link back in a loop"},
        {"range", sector17, 22, {200}, "lies outside the disk"},
        {"gat", gat, 0x1A, {0x00}, "the allocation table calls granule"},
    };
    for (const Case& c : cases) {
        DosImage damaged = image;
        Bytes data(256);
        // The whole sector is read, changed in a few bytes and written back, so the rest of it
        // keeps its contents.
        dos_image_read(damaged, *c.sector, data.data());
        std::copy(c.values.begin(), c.values.end(), data.begin() + c.offset);
        dos_image_write(damaged, *c.sector, data.data());
        const std::string file = dir_.write(std::string(c.name) + ".jv3", damaged.bytes);
        // Reading goes on despite the damage: the listing is printed, but the status is 1 and the
        // message names the fault.
        ToolRun r = run({"dir", file});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("damaged directory"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("files,"), std::string::npos) << "the listing still comes";
        // Writing is refused outright, since granules chosen from a damaged directory could belong
        // to another file.
        r = run({"put", file, "--tools"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the directory is damaged, so nothing is written"), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(file), damaged.bytes);
    }
    // A bad allocation table: eight granules a track do not divide 18 sectors.
    DosImage bad = image;
    Bytes data(256);
    dos_image_read(bad, *gat, data.data());
    // The low three bits hold the granules of a track less one: 7 in EF means 8, and 18 sectors
    // divided by 8 leave a remainder.
    data[0xCD] = 0xEF;
    dos_image_write(bad, *gat, data.data());
    const std::string file = dir_.write("badgat.jv3", bad.bytes);
    const ToolRun r = run({"dir", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged allocation table"), std::string::npos) << r.err;
}

}  // namespace
