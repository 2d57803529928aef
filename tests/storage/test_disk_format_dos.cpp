// A real operating system formats our blank images: LS-DOS 6.3.1 boots on
// the Model 4P from the master disk (DMK) and runs its FORMAT on a blank
// image in drive 1 made by the blank-image creators, answering FORMAT's
// questions as a user would; then it copies a file to the new disk and lists
// its directory. Each image format takes what it can hold: a JV1 image a
// single-density, single-sided disk; JV3 and DMK double density on both
// sides.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "storage/disk_images.h"
#include "storage/trs_mkdisk.h"
#include "video/trs_sdl_interface.h"

namespace {

using namespace disktest;

const std::string kFixtures = KALOMI_SOURCE_DIR "/../shared/fixtures/";
constexpr tstate_t kSecond = 4055040;  // the 4P at 4 MHz

uint32_t host_ms;
uint32_t fake_ticks()
{
    return host_ms;
}
void fake_delay(uint32_t ms)
{
    host_ms += ms;
}

std::string screen_text()
{
    return std::string(reinterpret_cast<const char*>(trs_screen), sizeof trs_screen);
}

void run_for(tstate_t tstates)
{
    const tstate_t end = z80_state.t_count + tstates;
    while (z80_state.t_count < end) {
        z80_run(0);
    }
}

// Runs until the screen shows `text` or `seconds` of emulated time have
// passed; true if it showed.
bool run_until(const std::string& text, int seconds)
{
    const tstate_t end = z80_state.t_count + static_cast<tstate_t>(seconds) * kSecond;
    while (z80_state.t_count < end) {
        for (int i = 0; i < 10000; i++) {
            z80_run(0);
        }
        if (screen_text().find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void push_key(Uint8 type, SDLKey sym, Uint16 unicode)
{
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    event.key.keysym.unicode = type == SDL_KEYDOWN ? unicode : 0;
    event.key.keysym.scancode = static_cast<Uint8>(sym);
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

// Types a line, each key held for a tenth of a second of emulated time.
void type(const std::string& text)
{
    run_for(kSecond / 2);
    for (char c : text) {
        const SDLKey sym = c == '\r' ? SDLK_RETURN : static_cast<SDLKey>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        push_key(SDL_KEYDOWN, sym, static_cast<Uint16>(c));
        run_for(kSecond / 10);
        push_key(SDL_KEYUP, sym, 0);
        run_for(kSecond / 10);
    }
}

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
        if (access(master_.c_str(), R_OK) != 0) {
            if (getenv("KALOMI_REQUIRE_FIXTURES")) {
                FAIL() << "fixture " << master_ << " not found";
            }
            GTEST_SKIP() << "fixture " << master_ << " not found";
        }
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        trs_disk_close_all();
        trs_timer_set_host_clock(nullptr, nullptr);
        SDL_Quit();
    }

    // Boots LS-DOS with `image` in drive 1; true at its ready prompt.
    bool boot(const std::string& image)
    {
        const std::string master_copy = dir_.write("master.dmk", read_bytes(master_));
        reset_controller(MODEL_4P);
        // After the reset, which brings back the host's own clock: the
        // machine runs as fast as it can.
        trs_timer_set_host_clock(fake_ticks, fake_delay);
        insert(0, master_copy);
        insert(1, image);
        romfile4p[0] = '\0';
        trs_gui_new_machine();
        if (!run_until("LS-DOS Ready", 30)) {
            return false;
        }
        if (screen_text().find("Date ?") != std::string::npos) {
            type("01/02/86\r");
            return run_until("LS-DOS Ready", 10);
        }
        return true;
    }

    // FORMAT :1 with the case's answers, up to its first question after the
    // geometry (or the end); returns the screen.
    void format_drive_1(const DosFormatCase& c)
    {
        type("FORMAT :1\r");
        ASSERT_TRUE(run_until("Diskette name", 10)) << screen_text();
        type("NEWDISK\r");
        ASSERT_TRUE(run_until("Master password", 5)) << screen_text();
        type("PASSWORD\r");
        ASSERT_TRUE(run_until("density", 5)) << screen_text();
        type(std::string(c.density) + "\r");
        ASSERT_TRUE(run_until("sides", 5)) << screen_text();
        type(std::string(c.sides) + "\r");
        ASSERT_TRUE(run_until("cylinders", 5)) << screen_text();
        type(std::string(c.cylinders) + "\r");
    }

    const std::string master_ = kFixtures + "lsdos631-master.dmk";
    TempDir dir_;
};

TEST_P(DosFormat, FormatsTheBlankImageAndTakesAFile)
{
    const DosFormatCase& c = GetParam();
    std::string image = dir_.file(c.file);
    ASSERT_EQ(c.create(image.data()), 0);
    ASSERT_TRUE(boot(image)) << screen_text();
    format_drive_1(c);
    // A blank JV1 image reads as a disk whose every sector holds E5.
    if (run_until("Are you sure", 3)) {
        type("Y\r");
    }
    ASSERT_TRUE(run_until("Formatting complete", 120)) << screen_text();
    ASSERT_TRUE(run_until("LS-DOS Ready", 10));
    type("COPY SYSTEM/JCL:0 :1\r");
    ASSERT_TRUE(run_until("Copying: SYSTEM/JCL:0 to SYSTEM/JCL:1", 10)) << screen_text();
    type("DIR :1\r");
    ASSERT_TRUE(run_until("files of", 10)) << screen_text();
    const std::string screen = screen_text();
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
    ASSERT_TRUE(boot(image)) << screen_text();
    testing::internal::CaptureStdout();
    format_drive_1({"", "", nullptr, "D", "1", "40", "", ""});
    if (run_until("Are you sure", 3)) {
        type("Y\r");
    }
    EXPECT_TRUE(run_until("Data record not found during write", 30)) << screen_text();
    EXPECT_TRUE(run_until("LS-DOS Ready", 5));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not implemented - JV1 double density"), std::string::npos) << out;
    trs_disk_close_all();
    EXPECT_EQ(read_bytes(image), Bytes{});
}

}  // namespace
