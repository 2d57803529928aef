// IMPORT/CMD and EXPORT/CMD in the guest: LS-DOS 6.3.1 boots on the Model
// 4P with the master disk in drive 0 and a data disk holding the two
// programs (placed as kalomi-disk places them) in drive 1; IMPORT copies a
// host file into a DOS file through the emulator traps and EXPORT copies it
// back out, byte for byte, as typed at LS-DOS's prompt.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "bus/trs_rom.h"
#include "core/trs.h"
#include "disktool/guest_programs.h"
#include "dosfs/dos_fs.h"
#include "storage/disk_images.h"
#include "storage/dos_session.h"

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
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        if (skipped_) {
            return;
        }
        trs_disk_close_all();
        trs_timer_set_host_clock(nullptr, nullptr);
        SDL_Quit();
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
        const std::string master = dir_.write("master.dmk", read_bytes(master_));
        reset_controller(MODEL_4P);
        trs_timer_set_host_clock(fake_ticks, fake_delay);
        insert(0, master);
        insert(1, drive1);
        romfile4p[0] = '\0';
        trs_gui_new_machine();
        if (!dos.run_until("LS-DOS Ready", 30)) {
            return false;
        }
        if (dos.screen_text().find("Date ?") != std::string::npos) {
            dos.type("01/02/86\r");
            return dos.run_until("LS-DOS Ready", 10);
        }
        return true;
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
