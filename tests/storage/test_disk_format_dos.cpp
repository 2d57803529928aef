// A real operating system formats our blank images: LS-DOS 6.3.1 boots on
// the Model 4P from the master disk (DMK) and runs its FORMAT on a blank
// image in drive 1 made by the blank-image creators, answering FORMAT's
// questions as a user would; then it copies a file to the new disk and lists
// its directory. Each image format takes what it can hold: a JV1 image a
// single-density, single-sided disk; JV3 and DMK double density on both
// sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/z80.h"
#include "storage/disk_images.h"
#include "storage/dos_session.h"
#include "storage/lsdos_boot.h"
#include "storage/trs_mkdisk.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

namespace {

using namespace disktest;
using namespace dostest;

constexpr tstate_t kSecond = 4055040;  // the 4P at 4 MHz
const DosSession dos(kSecond);

struct DosFormatCase {
    const char* name;
    const char* file;
    int (*create)(char* name);
    const char* density;  // FORMAT's answers
    const char* sides;
    const char* cylinders;
    const char* summary;  // what DIR says of the new disk
    const char* layout;   // what the image's description says of its tracks
};

void PrintTo(const DosFormatCase& c, std::ostream* os)
{
    *os << c.name;
}

int blank_dmk(char* name)
{
    return trs_create_blank_dmk(name, -1, -1, 0, 0);
}

const DosFormatCase kDosFormatCases[] = {
    {"Dmk", "blank.dmk", blank_dmk, "D", "2", "40", "40 Cyl, DDEN",
     "  tracks 0-39, side 0: 18 x 256 bytes double density\n  tracks 0-39, side 1: 18 x 256 bytes double density\n"},
    {"Jv3", "blank.jv3", trs_create_blank_jv3, "D", "2", "40", "40 Cyl, DDEN",
     "  tracks 0-39, side 0: 18 x 256 bytes double density\n  tracks 0-39, side 1: 18 x 256 bytes double density\n"},
    {"DmkSingleDensityOneSide", "single.dmk", blank_dmk, "S", "1", "40", "40 Cyl, SDEN",
     "  tracks 0-39, side 0: 10 x 256 bytes single density\n  tracks 0-39, side 1: unformatted\n"},
    {"Jv3EightyCylinders", "eighty.jv3", trs_create_blank_jv3, "D", "2", "80", "80 Cyl, DDEN",
     "  tracks 0-79, side 0: 18 x 256 bytes double density\n  tracks 0-79, side 1: 18 x 256 bytes double density\n"},
    // A JV1 format writes no data: the file holds what LS-DOS wrote after
    // it, up to the directory on track 17.
    {"Jv1", "blank.dsk", trs_create_blank_jv1, "S", "1", "35", "35 Cyl, SDEN", "  tracks: 18 (0-17)\n"},
};

class DosFormat : public ::testing::TestWithParam<DosFormatCase> {
protected:
    void SetUp() override
    {
        if (!fixtures_present({master_})) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(start_dummy_video());
    }
    void TearDown() override
    {
        trs_disk_close_all();
        trs_timer_set_host_clock(nullptr, nullptr);
    }

    // Boots LS-DOS with `image` in drive 1; true at its ready prompt.
    bool boot(const std::string& image)
    {
        return boot_lsdos(dos, dir_.write("master.dmk", read_bytes(master_)), image);
    }

    // FORMAT :1 with the case's answers, up to its first question after the
    // geometry (or the end); returns the screen.
    void format_drive_1(const DosFormatCase& c)
    {
        dos.type("FORMAT :1\r");
        ASSERT_TRUE(dos.run_until("Diskette name", 10)) << dos.screen_text();
        dos.type("NEWDISK\r");
        ASSERT_TRUE(dos.run_until("Master password", 5)) << dos.screen_text();
        dos.type("PASSWORD\r");
        ASSERT_TRUE(dos.run_until("density", 5)) << dos.screen_text();
        dos.type(std::string(c.density) + "\r");
        ASSERT_TRUE(dos.run_until("sides", 5)) << dos.screen_text();
        dos.type(std::string(c.sides) + "\r");
        ASSERT_TRUE(dos.run_until("cylinders", 5)) << dos.screen_text();
        dos.type(std::string(c.cylinders) + "\r");
    }

    const std::string master_ = fixture_path("lsdos631-master.dmk");
    TempDir dir_;
    WindowRelease window_;
};

TEST_P(DosFormat, FormatsTheBlankImageAndTakesAFile)
{
    const DosFormatCase& c = GetParam();
    std::string image = dir_.file(c.file);
    ASSERT_EQ(c.create(image.data()), 0);
    ASSERT_TRUE(boot(image)) << dos.screen_text();
    format_drive_1(c);
    // A blank JV1 image reads as a disk whose every sector holds E5.
    if (dos.run_until("Are you sure", 3)) {
        dos.type("Y\r");
    }
    ASSERT_TRUE(dos.run_until("Formatting complete", 120)) << dos.screen_text();
    ASSERT_TRUE(dos.run_until("LS-DOS Ready", 10));
    dos.type("COPY SYSTEM/JCL:0 :1\r");
    ASSERT_TRUE(dos.run_until("Copying: SYSTEM/JCL:0 to SYSTEM/JCL:1", 10)) << dos.screen_text();
    dos.type("DIR :1\r");
    ASSERT_TRUE(dos.run_until("files of", 10)) << dos.screen_text();
    const std::string screen = dos.screen_text();
    EXPECT_NE(screen.find("NEWDISK"), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.summary), std::string::npos) << screen;
    EXPECT_NE(screen.find("SYSTEM/JCL"), std::string::npos) << screen;
    trs_disk_close_all();
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    ASSERT_NE(out, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(trs_describe_image(image.c_str(), out, stderr), IMAGE_FLOPPY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    fclose(out);
    const std::string description(text, length);
    free(text);
    EXPECT_NE(description.find(c.layout), std::string::npos) << description;
}

INSTANTIATE_TEST_SUITE_P(Images, DosFormat, ::testing::ValuesIn(kDosFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A format the image cannot hold: LS-DOS hears of it from the controller,
// gives up with its own message, and the image stays as it was.
TEST_F(DosFormat, DoubleDensityOnJv1IsRefused)
{
    std::string image = dir_.file("dd.dsk");
    ASSERT_EQ(trs_create_blank_jv1(image.data()), 0);
    ASSERT_TRUE(boot(image)) << dos.screen_text();
    testing::internal::CaptureStdout();
    format_drive_1({"", "", nullptr, "D", "1", "40", "", ""});
    if (dos.run_until("Are you sure", 3)) {
        dos.type("Y\r");
    }
    EXPECT_TRUE(dos.run_until("Data record not found during write", 30)) << dos.screen_text();
    EXPECT_TRUE(dos.run_until("LS-DOS Ready", 5));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not implemented - JV1 double density"), std::string::npos) << out;
    trs_disk_close_all();
    EXPECT_EQ(read_bytes(image), Bytes{});
}

}  // namespace
