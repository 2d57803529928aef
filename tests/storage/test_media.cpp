// Every medium as the user hands it over and as the host treats it while it
// is in use: names that are no plain file are refused by floppy drives,
// hard-disk units and the tape recorder alike; an image held write
// protected says why; two holders never write to one image; and an image
// deleted, moved, replaced or cut short under the emulator is no longer
// used.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>
#include <string>

#include "base/media_file.h"
#include "storage/disk_images.h"
#include "storage/test_hard_image.h"
#include "storage/trs_cassette.h"
#include "storage/trs_hard.h"

namespace {

using disktest::Bytes;

// A JV3 image of one double-density sector: track 0, sector 1.
Bytes one_sector_jv3(int salt)
{
    return disktest::make_jv3({{0, 1, 0x80, disktest::pattern(256, 0, 0, 1, salt)}});
}

// Sector 1 of track 0 on the selected drive, as a guest's DOS reads and
// writes it; each returns the status the command ended with.
Uchar floppy_command(unsigned char cmd, Bytes* data)
{
    state.track = 0;
    disk[state.curdrive].phytrack = 0;
    state.sector = 1;
    trs_disk_command_write(cmd);
    if (trs_event_scheduled() == trs_disk_firstdrq) {
        disktest::fire_event();
    }
    for (size_t i = 0; i < data->size() && state.bytecount > 0; i++) {
        if (cmd & 0x20) {
            trs_disk_data_write((*data)[i]);
        } else {
            (*data)[i] = trs_disk_data_read();
        }
    }
    disktest::fire_event();
    return state.status;
}

Uchar floppy_write(Bytes data)
{
    return floppy_command(0xA0, &data);
}

Uchar floppy_read()
{
    Bytes data(256);
    return floppy_command(0x80, &data);
}

// The hard-disk unit's sector 0 of head 0, cylinder 0.
void hard_write(int unit, const Bytes& data)
{
    hard_test::select_sector(unit, 0, 0, 0);
    trs_hard_out(0xCF, 0x30);
    hard_test::write_sector_data(data);
}

struct Media : ::testing::Test {
    void SetUp() override
    {
        disktest::reset_controller(MODEL_III);
        hard_test::power_up_controller();
        trs_cassette_remove();
    }
    void TearDown() override
    {
        trs_disk_close_all();
        hard_test::power_up_controller();
        trs_cassette_remove();
    }

    // Inserts the name in floppy drive 0 and selects it (double density).
    static void floppy(const std::string& name)
    {
        disktest::insert(0, name);
        trs_disk_select_write(0x81);
    }

    static std::string output_of(const std::function<void()>& action)
    {
        ::testing::internal::CaptureStdout();
        action();
        return ::testing::internal::GetCapturedStdout();
    }

    TempDir dir{"media"};
};

// ---- names that are no plain file

struct NotAFileCase {
    const char* name;
    std::function<void(const std::string&)> give;  // hands the name to the device
    std::function<bool()> empty;                   // the device holds nothing
    const char* message;                           // after the name
};

const NotAFileCase kNotAFile[] = {
    {"Floppy", [](const std::string& n) { disktest::insert(0, n); }, [] { return disk[0].file == nullptr; },
     " is not a plain file; drive 0 left empty"},
    {"HardDisk", [](const std::string& n) { hard_test::attach(2, n); },
     [] { return trs_hard_getfilename(2)[0] == '\0'; }, " is not a plain file; unit 2 left empty"},
    {"Tape", [](const std::string& n) { hard_test::Name name(n); trs_cassette_insert(name.get()); },
     [] { return trs_cassette_getfilename()[0] == '\0'; }, " is not a plain file; the recorder is left empty"},
};

TEST_F(Media, NamesThatAreNoPlainFileAreRefusedWithAMessage)
{
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = dir.file("");
    for (const NotAFileCase& c : kNotAFile) {
        for (const std::string& name : {folder, fifo, std::string("/dev/null")}) {
            SCOPED_TRACE(std::string(c.name) + " " + name);
            const std::string out = output_of([&] { c.give(name); });
            EXPECT_NE(out.find(name + c.message), std::string::npos) << out;
            EXPECT_TRUE(c.empty());
        }
    }
}

// ---- why an image is write protected

struct ProtectionCase {
    const char* name;
    std::function<std::string(TempDir&)> make;  // the image, ready to be given
    const char* reason;
};

TEST_F(Media, AFloppyHeldWriteProtectedSaysWhy)
{
    int lock_fd = -1;
    const ProtectionCase cases[] = {
        {"ReadOnlyFile",
         [](TempDir& d) {
             const std::string f = d.write("ro.jv3", one_sector_jv3(1));
             chmod(f.c_str(), 0444);
             return f;
         },
         "the file is read-only"},
        {"ImageFlag", [](TempDir& d) { return d.write("flag.jv3", disktest::make_jv3({}, 0x00)); },
         "the image's own write-protect flag is set"},
        {"LockedElsewhere",
         [&lock_fd](TempDir& d) {
             const std::string f = d.write("locked.jv3", one_sector_jv3(1));
             lock_fd = open(f.c_str(), O_RDWR);
             flock(lock_fd, LOCK_EX);
             return f;
         },
         "another program or drive is writing to it"},
    };
    for (const ProtectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = c.make(dir);
        const std::string out = output_of([&] { floppy(image); });
        EXPECT_NE(out.find("floppy image " + image + " in drive 0 is write protected: " + c.reason),
                  std::string::npos)
            << out;
        EXPECT_EQ(trs_disk_getwriteprotect(0), 1);
        trs_disk_remove(0);
    }
    close(lock_fd);
    const std::string out = output_of([&] { floppy(dir.file("locked.jv3")); });
    EXPECT_EQ(out, "") << "the lock went with its holder";
    EXPECT_EQ(trs_disk_getwriteprotect(0), 0);
}

TEST_F(Media, AHardDiskHeldWriteProtectedSaysWhy)
{
    hard_test::Geometry flagged;
    flagged.flag1 = 0x80;
    const ProtectionCase cases[] = {
        {"ReadOnlyFile",
         [](TempDir& d) {
             const std::string f = d.write("ro.hdv", hard_test::reed_header({}));
             chmod(f.c_str(), 0444);
             return f;
         },
         "the file is read-only"},
        {"ImageFlag", [&](TempDir& d) { return d.write("flag.hdv", hard_test::reed_header(flagged)); },
         "the image's own write-protect flag is set"},
    };
    for (const ProtectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = c.make(dir);
        const std::string out = output_of([&] { hard_test::attach(1, image); });
        EXPECT_NE(out.find("hard-disk image " + image + " on unit 1 is write protected: " + c.reason),
                  std::string::npos)
            << out;
        EXPECT_EQ(trs_hard_getwriteprotect(1), 1);
    }
}

// ---- two holders of one image

// Two drives (or two emulators: the lock is the file's, whoever holds it)
// on one image: only the first writes; the other is write protected, so the
// guest's second copy fails instead of overwriting the first one's space.
TEST_F(Media, OnlyOneHolderWritesToAnImage)
{
    const std::string image = dir.write("shared.jv3", one_sector_jv3(1));
    disktest::insert(0, image);
    const std::string out = output_of([&] { disktest::insert(1, image); });
    EXPECT_EQ(trs_disk_getwriteprotect(0), 0);
    EXPECT_EQ(trs_disk_getwriteprotect(1), 1);
    EXPECT_NE(out.find("drive 1 is write protected: another program or drive is writing to it"), std::string::npos)
        << out;
    trs_disk_select_write(0x82);
    EXPECT_EQ(floppy_write(Bytes(256, 0x11)), TRSDISK_WRITEPRT);
    EXPECT_EQ(read_bytes(image), one_sector_jv3(1));

    const std::string disk_image = dir.write("shared.hdv", hard_test::reed_header({}));
    hard_test::attach(0, disk_image);
    const std::string hard_out = output_of([&] { hard_test::attach(3, disk_image); });
    EXPECT_EQ(trs_hard_getwriteprotect(0), 0);
    EXPECT_EQ(trs_hard_getwriteprotect(3), 1);
    EXPECT_NE(hard_out.find("unit 3 is write protected: another program or drive is writing to it"),
              std::string::npos)
        << hard_out;
}

TEST_F(Media, ATapeSomeoneElseRecordsIsNotRecordedOver)
{
    const std::string tape = dir.write("tape.cas", Bytes{0x55});
    const int fd = open(tape.c_str(), O_RDWR);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    hard_test::Name name(tape);
    trs_cassette_insert(name.get());
    const std::string out = output_of([] {
        trs_cassette_motor(1);
        trs_cassette_out(1);
        trs_cassette_motor(0);
    });
    close(fd);
    EXPECT_NE(out.find("couldn't write " + tape + ": another program or drive is writing to it"), std::string::npos)
        << out;
    EXPECT_EQ(read_bytes(tape), Bytes{0x55});
}

// ---- an image changed under the emulator

struct ChangeCase {
    const char* name;
    std::function<void(const std::string&, TempDir&)> change;
    const char* said;
};

const ChangeCase kChanges[] = {
    {"Deleted", [](const std::string& f, TempDir&) { unlink(f.c_str()); }, "was deleted"},
    {"MovedAway", [](const std::string& f, TempDir& d) { rename(f.c_str(), d.file("elsewhere").c_str()); },
     "was moved away or renamed"},
    {"ReplacedByAnother",
     [](const std::string& f, TempDir& d) {
         const std::string other = d.write("other", Bytes(300, 0x99));
         rename(other.c_str(), f.c_str());
     },
     "was replaced by another file"},
    {"CutShort", [](const std::string& f, TempDir&) { ASSERT_EQ(truncate(f.c_str(), 100), 0); },
     "was cut short by another program"},
};

// The guest finds no disk (record not found) rather than invented sectors,
// and nothing it writes lands anywhere; the user is told.
TEST_F(Media, AFloppyChangedUnderTheEmulatorIsTakenOut)
{
    for (const ChangeCase& c : kChanges) {
        for (bool writing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (writing ? " write" : " read"));
            disktest::reset_controller(MODEL_III);
            const std::string image = dir.write("disk.jv3", one_sector_jv3(1));
            floppy(image);
            ASSERT_EQ(floppy_read(), 0);
            c.change(image, dir);
            const Bytes after = read_bytes(image);
            Uchar status = 0;
            const std::string out =
                output_of([&] { status = writing ? floppy_write(Bytes(256, 0x22)) : floppy_read(); });
            EXPECT_NE(out.find("floppy image " + image + " " + c.said + " while in drive 0; the drive is now empty"),
                      std::string::npos)
                << out;
            EXPECT_EQ(status & TRSDISK_NOTFOUND, TRSDISK_NOTFOUND);
            EXPECT_EQ(disk[0].file, nullptr);
            EXPECT_EQ(read_bytes(image), after) << "the file at the name is left alone";
            unlink(image.c_str());
            unlink(dir.file("elsewhere").c_str());
        }
    }
}

TEST_F(Media, AHardDiskChangedUnderTheEmulatorIsTakenOut)
{
    for (const ChangeCase& c : kChanges) {
        SCOPED_TRACE(c.name);
        hard_test::power_up_controller();
        Bytes content = hard_test::reed_header({});
        disktest::append(content, hard_test::pattern(1));
        const std::string image = dir.write("disk.hdv", content);
        hard_test::attach(0, image);
        hard_test::enable_controller();
        hard_write(0, hard_test::pattern(2));
        c.change(image, dir);
        const Bytes after = read_bytes(image);
        const std::string out = output_of([&] { hard_write(0, hard_test::pattern(3)); });
        EXPECT_NE(out.find("hard-disk image " + image + " " + c.said + " while on unit 0; the unit is now empty"),
                  std::string::npos)
            << out;
        EXPECT_EQ(trs_hard_in(0xCF), 0x51);
        EXPECT_EQ(trs_hard_in(0xC9), 0x10) << "ID not found";
        EXPECT_EQ(read_bytes(image), after) << "the file at the name is left alone";
        unlink(image.c_str());
        unlink(dir.file("elsewhere").c_str());
    }
}

// What a guest wrote to an image deleted under it is gone with the file:
// the user hears of it when the emulator lets go of the image.
TEST_F(Media, ADeletedImageIsNotLostWithoutAWord)
{
    const std::string image = dir.write("disk.jv3", one_sector_jv3(1));
    floppy(image);
    ASSERT_EQ(floppy_write(Bytes(256, 0x33)), 0);
    unlink(image.c_str());
    const std::string out = output_of([] { trs_disk_close_all(); });
    EXPECT_NE(out.find("floppy image " + image +
                       " was deleted while in drive 0: what was written to it since is not in the file of that name"),
              std::string::npos)
        << out;
}

// The names are the ones given when the images went in: a guest that
// changes the emulator's working folder (the chdir trap) moves nothing.
TEST_F(Media, AChangeOfWorkingFolderIsNoChangeOfImage)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    dir.write("relative.jv3", one_sector_jv3(1));
    floppy("relative.jv3");
    ASSERT_EQ(chdir("/"), 0);
    const std::string out = output_of([] { EXPECT_EQ(floppy_read(), 0); });
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(disk[0].file, nullptr);
}

// ---- writes the host refuses

// Past the file-size limit (ulimit -f) a write is refused: the guest sees a
// write fault, the user a message, and the emulator goes on; without care
// the host would end it by SIGXFSZ. Run in a child process of its own, the
// limit being the process's.
void write_past_the_size_limit(const std::string& folder)
{
    trs_media_survive_size_limit();
    const std::string floppy_image = folder + "/limit.dsk";
    const std::string hard_image = folder + "/limit.hdv";
    const std::string tape = folder + "/limit.cpt";
    write_file(floppy_image, std::string(2560, 'x'));
    write_file(hard_image, hard_test::as_text(hard_test::reed_header({})));
    const rlimit limit = {2560, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(10);
    }
    int failures = 0;
    ::testing::internal::CaptureStdout();
    disktest::reset_controller(MODEL_III);
    disktest::insert(0, floppy_image);
    trs_disk_select_write(0x01);
    state.track = 1;
    disk[0].phytrack = 1;
    state.sector = 0;
    trs_disk_command_write(0xA0);
    for (int i = 0; i < 256; i++) {
        trs_disk_data_write(0x42);
    }
    failures |= (state.status & TRSDISK_WRITEFLT) ? 0 : 1;

    hard_test::power_up_controller();
    hard_test::attach(0, hard_image);
    hard_test::enable_controller();
    hard_test::select_sector(0, 3, 2, 0);
    trs_hard_out(0xCF, 0x30);
    hard_test::write_sector_data(hard_test::pattern(1));
    failures |= trs_hard_in(0xC9) == 0x40 && trs_hard_in(0xCF) == 0x51 ? 0 : 2;

    hard_test::Name name(tape);
    trs_cassette_insert(name.get());
    trs_cassette_motor(1);
    for (int i = 0; i < 4000; i++) {
        z80_state.t_count += 1000;
        trs_cassette_out(i % 3);
    }
    trs_cassette_motor(0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string said[] = {"floppy image " + floppy_image + " in drive 0: a write failed (File too large)",
                          "trs_hard: errno 27 while writing drive 0", "couldn't write " + tape + ": File too large"};
    for (int i = 0; i < 3; i++) {
        failures |= out.find(said[i]) == std::string::npos ? 4 << i : 0;
    }
    trs_disk_close_all();
    fprintf(stderr, "%s", out.c_str());
    _exit(failures);
}

TEST_F(Media, AWritePastTheSizeLimitIsAWriteFaultAndAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(write_past_the_size_limit(dir.path), ::testing::ExitedWithCode(0), "");
}

}  // namespace
