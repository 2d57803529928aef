// IMPORT/CMD and EXPORT/CMD in the guest: LS-DOS 6.3.1 boots on the Model
// 4P with the master disk in drive 0 and a data disk holding the two
// programs (placed as kalomi-disk places them) in drive 1; IMPORT copies a
// host file into a DOS file through the emulator traps and EXPORT copies it
// back out, byte for byte, as typed at LS-DOS's prompt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "disktool/guest_programs.h"
#include "disktool/hello6.h"
#include "dosfs/dos_fs.h"
#include "storage/disk_images.h"
#include "storage/dos_session.h"
#include "storage/lsdos_boot.h"
#include "storage/trs_mkdisk.h"
#include "video/window_surface.h"

namespace {

using namespace disktest;
using namespace dostest;

constexpr tstate_t kSecond = 4055040;
const DosSession dos(kSecond);

// Bytes of every value, CR and end-of-file marks among them.
Bytes host_bytes(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = static_cast<unsigned char>(i * 37 + i / 256);
    }
    return bytes;
}

class GuestPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fixtures_present({master_, data_})) {
            skipped_ = true;
            return;
        }
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.path.c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(start_dummy_video());
    }
    void TearDown() override
    {
        if (skipped_) {
            return;
        }
        trs_disk_close_all();
        trs_timer_set_host_clock(nullptr, nullptr);
        EXPECT_EQ(chdir(cwd_), 0);
    }

    // The data disk with IMPORT/CMD and EXPORT/CMD on it.
    std::string data_disk_with_programs()
    {
        const std::string file = dir_.write("data.jv3", read_bytes(data_));
        DosImage image;
        DosDisk disk;
        std::string problem;
        EXPECT_TRUE(dos_image_load(file, image, problem)) << problem;
        EXPECT_TRUE(dos_mount(image, disk, problem)) << problem;
        for (const GuestProgram& p : guest_programs_for(disk.version)) {
            EXPECT_TRUE(dos_write_file(disk, p.name, p.ext, p.cmd, DosPutOptions{}, problem)) << problem;
        }
        EXPECT_TRUE(dos_image_save(file, disk.image, problem)) << problem;
        return file;
    }

    bool boot(const std::string& drive1)
    {
        return boot_lsdos(dos, dir_.write("master.dmk", read_bytes(master_)), drive1);
    }

    // Types the command at a clear screen and waits for the prompt after
    // it; what the command showed in between.
    std::string run(const std::string& command, int seconds = 30)
    {
        dos.type("CLS\r");
        dos.type(command + "\r");
        for (int tenth = 0; tenth < seconds * 10; tenth++) {
            const std::string screen = dos.screen_text();
            const size_t echo = screen.find(command);
            const size_t prompt = echo == std::string::npos ? echo : screen.find("LS-DOS Ready", echo);
            if (prompt != std::string::npos) {
                return screen.substr(echo + command.size(), prompt - echo - command.size());
            }
            dos.run_for(kSecond / 10);
        }
        ADD_FAILURE() << command << " did not end:\n" << dos.screen_text();
        return "";
    }

    const std::string master_ = fixture_path("lsdos631-master.dmk");
    const std::string data_ = fixture_path("lsdos631-data.jv3");
    TempDir dir_;
    char cwd_[PATH_MAX] = "";
    bool skipped_ = false;
    WindowRelease window_;
};

// Files of a few sectors and a part, of whole sectors and of none: IMPORT
// copies each in, EXPORT copies it out under the name it is given or, given
// none, under the DOS name in lower case; an IMPORT over a longer file of
// the same name replaces it.
TEST_F(GuestPrograms, ImportAndExportRoundTripFiles)
{
    if (skipped_) {
        return;
    }
    const std::string image = data_disk_with_programs();
    const std::vector<size_t> sizes = {1000, 768, 0};
    for (size_t i = 0; i < sizes.size(); i++) {
        dir_.write("f" + std::to_string(i) + ".bin", host_bytes(sizes[i]));
    }
    dir_.write("long.bin", host_bytes(3000));
    ASSERT_TRUE(boot(image)) << dos.screen_text();
    for (size_t i = 0; i < sizes.size(); i++) {
        const std::string n = std::to_string(i);
        const std::string shown = run("IMPORT F" + n + ".BIN F" + n + "/DAT:1");
        EXPECT_EQ(shown.find_first_not_of(' '), std::string::npos) << "IMPORT says nothing when it works: " << shown;
        run("EXPORT F" + n + "/DAT:1 BACK" + n + ".BIN");
        EXPECT_EQ(read_bytes(dir_.file("BACK" + n + ".BIN")), host_bytes(sizes[i])) << "size " << sizes[i];
    }
    run("IMPORT LONG.BIN F0/DAT:1");
    run("EXPORT F0/DAT:1");
    EXPECT_EQ(read_bytes(dir_.file("f0.dat")), host_bytes(3000));
    run("IMPORT F1.BIN F0/DAT:1");
    run("EXPORT F0/DAT:1");
    EXPECT_EQ(read_bytes(dir_.file("f0.dat")), host_bytes(768));

    trs_disk_close_all();
    DosImage written;
    DosDisk disk;
    std::string problem;
    ASSERT_TRUE(dos_image_load(image, written, problem)) << problem;
    ASSERT_TRUE(dos_mount(written, disk, problem)) << problem;
    EXPECT_TRUE(disk.damage.empty()) << disk.damage.front();
    for (size_t i = 1; i < sizes.size(); i++) {
        const DosFile* f = dos_find(disk, "F" + std::to_string(i), "DAT");
        ASSERT_NE(f, nullptr);
        Bytes bytes;
        EXPECT_TRUE(dos_read_file(disk, *f, bytes, problem)) << problem;
        EXPECT_EQ(bytes, host_bytes(sizes[i]));
    }
}

// What goes wrong is said on the guest's screen: the host's message for a
// host file that is not there, the DOS's for a DOS file that is not.
TEST_F(GuestPrograms, FailuresAreShown)
{
    if (skipped_) {
        return;
    }
    ASSERT_TRUE(boot(data_disk_with_programs())) << dos.screen_text();
    EXPECT_NE(run("IMPORT NOSUCH.BIN X/DAT:1").find("No such file or directory"), std::string::npos);
    EXPECT_NE(run("EXPORT NOSUCH/DAT:1 OUT.BIN").find("not in directory"), std::string::npos) << dos.screen_text();
    EXPECT_NE(run("IMPORT").find("IMPORT hostfile [filespec]"), std::string::npos);
    EXPECT_NE(run("EXPORT").find("EXPORT filespec [hostfile]"), std::string::npos);
    EXPECT_EQ(access(dir_.file("OUT.BIN").c_str(), F_OK), -1);
}

// The words of the screen row where `name` stands; empty when it is not
// on the screen.
std::vector<std::string> row_of(const std::string& screen, const std::string& name)
{
    const size_t at = screen.find(name);
    if (at == std::string::npos) {
        return {};
    }
    std::istringstream row(screen.substr(at - at % 80, 80));
    std::vector<std::string> words;
    for (std::string w; row >> w;) {
        words.push_back(w);
    }
    return words;
}

const std::string kBasic = "10 PRINT \"BASIC WORKS\"\r20 PRINT 6*7\r";

// A BASIC program and a /CMD program put on a disk as kalomi-disk puts
// them: LS-DOS lists them with their sizes, runs them, and copies them to
// another disk.
class PutForLsDos : public GuestPrograms, public ::testing::WithParamInterface<const char*> {
protected:
    void put_programs(const std::string& file)
    {
        DosImage image;
        DosDisk disk;
        std::string problem;
        ASSERT_TRUE(dos_image_load(file, image, problem)) << problem;
        ASSERT_TRUE(dos_mount(image, disk, problem)) << problem;
        const Bytes cmd = guest_cmd_module(hello6, hello6_size, hello6_start);
        ASSERT_TRUE(dos_write_file(disk, "HELLO", "CMD", cmd, DosPutOptions{}, problem)) << problem;
        ASSERT_TRUE(dos_write_file(disk, "PROG", "BAS", Bytes(kBasic.begin(), kBasic.end()), DosPutOptions{}, problem));
        ASSERT_TRUE(dos_image_save(file, disk.image, problem)) << problem;
    }

    // LS-DOS's FORMAT of drive 1: double density on two sides and 40
    // cylinders, or single density on one side and 35 (a JV1 image keeps
    // the directory's marks on track 17 only).
    void format_drive_1(bool dd)
    {
        dos.type("FORMAT :1\r");
        ASSERT_TRUE(dos.run_until("Diskette name", 10)) << dos.screen_text();
        dos.type("BLANK\r");
        ASSERT_TRUE(dos.run_until("Master password", 5));
        dos.type("PASSWORD\r");
        ASSERT_TRUE(dos.run_until("density", 5));
        dos.type(dd ? "D\r" : "S\r");
        ASSERT_TRUE(dos.run_until("sides", 5));
        dos.type(dd ? "2\r" : "1\r");
        ASSERT_TRUE(dos.run_until("cylinders", 5));
        dos.type(dd ? "40\r" : "35\r");
        if (dos.run_until("Are you sure", 3)) {
            dos.type("Y\r");
        }
        ASSERT_TRUE(dos.run_until("Formatting complete", 120)) << dos.screen_text();
        ASSERT_TRUE(dos.run_until("LS-DOS Ready", 10));
    }

    // The checks on the disk in drive 1, with the data disk in drive 2.
    void list_run_and_copy(const Bytes& hello_cmd)
    {
        run("SYSTEM (DRIVE=2,ENABLE)");
        run("DIR /CMD:1 (A)");
        const std::vector<std::string> hello = row_of(dos.screen_text(), "HELLO/CMD");
        run("DIR /BAS:1 (A)");
        const std::vector<std::string> prog = row_of(dos.screen_text(), "PROG/BAS");
        const std::string screen = dos.screen_text();
        // Filespec, the MOD flag, protection, LRL, records, the offset of the
        // last byte (DIR's EOF column).
        ASSERT_GE(hello.size(), 6u) << screen;
        ASSERT_GE(prog.size(), 6u) << screen;
        EXPECT_EQ(std::vector<std::string>(hello.begin(), hello.begin() + 6),
                  (std::vector<std::string>{"HELLO/CMD", "+", "FULL", "256", "1", std::to_string(hello_cmd.size() - 1)}));
        EXPECT_EQ(std::vector<std::string>(prog.begin(), prog.begin() + 6),
                  (std::vector<std::string>{"PROG/BAS", "+", "FULL", "256", "1", std::to_string(kBasic.size() - 1)}));
        EXPECT_NE(run("HELLO:1").find("HELLO FROM KALOMI"), std::string::npos) << dos.screen_text();
        EXPECT_NE(run("COPY HELLO/CMD:1 :2").find("Copying: HELLO/CMD:1 to HELLO/CMD:2"), std::string::npos)
            << dos.screen_text();
        EXPECT_NE(run("COPY PROG/BAS:1 :2").find("Copying: PROG/BAS:1 to PROG/BAS:2"), std::string::npos);
        EXPECT_NE(run("HELLO:2").find("HELLO FROM KALOMI"), std::string::npos) << "the copy runs";
        dos.type("BASIC PROG/BAS:1\r");
        EXPECT_TRUE(dos.run_until(" 42", 20)) << dos.screen_text();
        EXPECT_NE(dos.screen_text().find("BASIC WORKS"), std::string::npos);
    }
};

TEST_P(PutForLsDos, LsDosListsRunsAndCopiesThem)
{
    if (skipped_) {
        return;
    }
    const std::string kind = GetParam();
    std::string target;
    if (kind == "data") {
        target = dir_.write("target.jv3", read_bytes(data_));
    } else {
        target = dir_.file(kind == "dd" ? "blank.dmk" : "blank.dsk");
        ASSERT_EQ(kind == "dd" ? trs_create_blank_dmk(target.data(), -1, -1, 0, 0) : trs_create_blank_jv1(target.data()), 0);
        ASSERT_TRUE(boot(target)) << dos.screen_text();
        format_drive_1(kind == "dd");
        trs_disk_close_all();
    }
    put_programs(target);
    const std::string other = dir_.write("other.jv3", read_bytes(data_));
    ASSERT_TRUE(boot(target)) << dos.screen_text();
    insert(2, other);
    list_run_and_copy(guest_cmd_module(hello6, hello6_size, hello6_start));
}

INSTANTIATE_TEST_SUITE_P(Disks, PutForLsDos, ::testing::Values("data", "dd", "sd"),
                         [](const auto& info) {
                             const std::string k = info.param;
                             return k == "data" ? std::string("DataDiskJv3")
                                                : k == "dd" ? std::string("FormattedDmkDoubleDensity")
                                                            : std::string("FormattedJv1SingleDensity");
                         });

// get gives what LS-DOS's LIST shows of a text file, line for line.
TEST_F(GuestPrograms, GetGivesWhatListShows)
{
    if (skipped_) {
        return;
    }
    DosImage image;
    DosDisk disk;
    std::string problem;
    ASSERT_TRUE(dos_image_load(master_, image, problem));
    ASSERT_TRUE(dos_mount(image, disk, problem));
    Bytes text;
    ASSERT_TRUE(dos_read_file(disk, *dos_find(disk, "SYSTEM", "JCL"), text, problem));
    ASSERT_TRUE(boot(data_disk_with_programs())) << dos.screen_text();
    const std::string shown = run("LIST SYSTEM/JCL:0");
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r') {
            const std::string line(text.begin() + static_cast<long>(start), text.begin() + static_cast<long>(i));
            EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << dos.screen_text();
            start = i + 1;
        }
    }
    EXPECT_EQ(start, text.size()) << "the file ends with its last line";
    EXPECT_EQ(text.size(), 72u);
}

// The programs end before the work space they use past their end.
TEST(GuestProgramBuilds, EndBeforeTheirWorkSpace)
{
    EXPECT_LE(import6_size, 0x400);
    EXPECT_LE(export6_size, 0x400);
    EXPECT_LE(import5_size, 0x400);
    EXPECT_LE(export5_size, 0x400);
    EXPECT_EQ(import6_origin, 0x3000);
    EXPECT_EQ(import5_origin, 0x5200);
}

}  // namespace
