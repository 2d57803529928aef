// The paced typist against a real keyboard driver: LS-DOS 6.3.1 booted on
// the Model 4P, its BASIC started and a listing pasted at its prompt; LIST
// shows every line as it was pasted, at the real speed and in turbo.
#include <gtest/gtest.h>

#include <string>

#include "input/trs_sdl_keyboard.h"
#include "input/trs_typer.h"
#include "storage/disk_images.h"
#include "storage/dos_session.h"
#include "storage/lsdos_boot.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

namespace {

using namespace disktest;
using namespace dostest;

constexpr tstate_t kSecond = 2027520;
const DosSession dos(kSecond);

// No key of an earlier test is left down.
void release_every_key()
{
    clear_key_queue();
    for (int& row : keystate) {
        row = 0;
    }
    force_shift = SHIFT_NEUTRAL;
}

// Types through the typist and runs until it is done, for at most
// `seconds` of emulated time (LS-DOS takes some 60 ms a character).
void paste(const std::string& text, int seconds = 60)
{
    ASSERT_EQ(trs_typer_type(text.c_str()), 0u);
    for (int i = 0; i < 10 * seconds && trs_typer_active; i++) {
        DosSession::run_for(kSecond / 10);
    }
    ASSERT_EQ(trs_typer_active, 0) << trs_typer_pending() << " left\n" << DosSession::screen_text();
}

std::string screen_line(int row)
{
    std::string line(reinterpret_cast<const char*>(trs_screen) + row * row_chars, row_chars);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

bool screen_has_line(const std::string& wanted)
{
    for (int row = 0; row < col_chars; row++) {
        if (screen_line(row) == wanted) {
            return true;
        }
    }
    return false;
}

// Quoted text keeps its case and characters; BASIC gives the rest in
// capitals.
const char* const kListing[] = {
    "10 PRINT \"Pasted: Hello, World! 1+2=3 & more\"",
    "20 FOR I=1 TO 10:PRINT I;:NEXT I",
    "30 A$=\"abc DEF ghi\":B=A*2/3-1",
    "40 IF A<>B THEN PRINT \"#$%'()*+<=>?@\"",
    "50 PRINT \"all ll 11 ..\";",
    "60 GOTO 10",
};

// LS-DOS booted from a copy of the master disk and its BASIC started, each
// step typed by the typist at `turbo` times the real speed.
class LsDosBasic : public ::testing::Test {
protected:
    void TearDown() override
    {
        trs_typer_stop();
        timer_overclock = 0;
        timer_overclock_rate = 5;
        trs_disk_close_all();
        trs_timer_set_host_clock(nullptr, nullptr);
    }

    // False, with nothing started, when the fixture disk is missing.
    bool fixture_present() const { return fixtures_present({master_}); }

    void start_basic(int turbo)
    {
        ASSERT_NO_FATAL_FAILURE(start_dummy_video());
        start_4p_with_disks(dir_.write("master.dmk", read_bytes(master_)));
        release_every_key();
        timer_overclock = turbo > 1;
        timer_overclock_rate = turbo;

        ASSERT_TRUE(dos.run_until("Date ?", 30) || dos.run_until("LS-DOS Ready", 1)) << DosSession::screen_text();
        if (DosSession::screen_text().find("Date ?") != std::string::npos) {
            paste("01/02/87\n");
        }
        ASSERT_TRUE(dos.run_until("LS-DOS Ready", 10)) << DosSession::screen_text();
        paste("BASIC\n");
        ASSERT_TRUE(dos.run_until("Ready", 20)) << DosSession::screen_text();
        DosSession::run_for(kSecond);
    }

private:
    const std::string master_ = fixture_path("lsdos631-master.dmk");
    TempDir dir_;
    WindowRelease window_;
};

class LsDosPaste : public LsDosBasic, public ::testing::WithParamInterface<int> {};

TEST_P(LsDosPaste, AListingPastedIntoBasicListsBackExactly)
{
    if (!fixture_present()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(start_basic(GetParam()));
    std::string listing;
    for (const char* line : kListing) {
        listing += std::string(line) + "\n";
    }
    paste(listing + "CLS:LIST\n");
    DosSession::run_for(2 * kSecond);
    for (const char* line : kListing) {
        EXPECT_TRUE(screen_has_line(line)) << line << "\n" << DosSession::screen_text();
    }
}

// A program of 200 lines: each adds its own line number, so RUN gives the
// sum only if every line arrived whole.
class LsDosPasteLong : public LsDosBasic {};

TEST_F(LsDosPasteLong, TwoHundredLinesRunToTheirSum)
{
    if (!fixture_present()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(start_basic(1));
    std::string program;
    for (int line = 10; line <= 2000; line += 10) {
        program += std::to_string(line) + " S=S+" + std::to_string(line) + ":IF S<0 THEN PRINT \"Never!\"\n";
    }
    paste(program + "2010 PRINT \"Sum is\";S\nCLS:RUN\n", 900);
    DosSession::run_for(2 * kSecond);
    EXPECT_TRUE(screen_has_line("Sum is 201000")) << DosSession::screen_text();
}

INSTANTIATE_TEST_SUITE_P(Speeds, LsDosPaste, ::testing::Values(1, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("RealSpeed") : "Turbo" + std::to_string(info.param);
                         });

}  // namespace
