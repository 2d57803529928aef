// Messages in the window's caption: what error() reports reaches the
// caption as well as the terminal, stays a few seconds, and the messages
// that come meanwhile follow in turn.
#include "video/trs_caption.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "video/window_surface.h"

namespace {

std::string caption()
{
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    return title ? title : "";
}

struct CaptionMessages : ModelIIIWindow {
    void SetUp() override
    {
        ModelIIIWindow::SetUp();
        trs_caption_clear();
        trs_screen_init();
        trs_set_error_sink(trs_caption_message);
    }
    void TearDown() override
    {
        trs_set_error_sink(nullptr);
        trs_caption_clear();
        ModelIIIWindow::TearDown();
    }
    // Lets the message shown run its time, as the timer tick would.
    void later()
    {
        clock += kCaptionMessageMs;
        trs_caption_expire(clock);
    }
    // A second ahead of SDL's clock, as if the first message had been shown
    // a while.
    Uint32 clock = SDL_GetTicks() + 1000;
};

TEST_F(CaptionMessages, AnErrorShowsInTheCaptionAndOnTheTerminal)
{
    ASSERT_EQ(caption(), "TRS80 Model 3 ");
    testing::internal::CaptureStdout();
    error("couldn't write %s: %s", "/ro/tape.cas", "Permission denied");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kalomi error: couldn't write /ro/tape.cas: Permission denied\n");
    EXPECT_EQ(caption(), "couldn't write tape.cas: Permission denied - TRS80 Model 3");
    trs_caption_expire(SDL_GetTicks());
    EXPECT_EQ(caption(), "couldn't write tape.cas: Permission denied - TRS80 Model 3") << "gone at once";
    later();
    EXPECT_EQ(caption(), "TRS80 Model 3 ");
}

TEST_F(CaptionMessages, MessagesTakeTurnsAndRepeatsAreDropped)
{
    trs_caption_message("first");
    trs_caption_message("second");
    trs_caption_message("first");
    trs_caption_message("second");
    trs_caption_message("third");
    const char* expected[] = {"first", "second", "third"};
    for (const char* message : expected) {
        EXPECT_EQ(caption(), std::string(message) + " - TRS80 Model 3");
        later();
    }
    EXPECT_EQ(caption(), "TRS80 Model 3 ");
}

// A screenshot's name shows at once, before what was waiting; the message
// it pushed aside comes back next.
TEST_F(CaptionMessages, AnAnnouncementShowsAtOnce)
{
    trs_caption_message("first");
    trs_caption_message("second");
    trs_caption_announce("Screenshot screen0001.png");
    const char* expected[] = {"Screenshot screen0001.png", "first", "second"};
    for (const char* message : expected) {
        EXPECT_EQ(caption(), std::string(message) + " - TRS80 Model 3");
        later();
    }
    EXPECT_EQ(caption(), "TRS80 Model 3 ");
}

TEST_F(CaptionMessages, AFloodKeepsTheNewestWaiting)
{
    trs_caption_message("shown");
    for (int i = 0; i < kCaptionWaiting + 3; i++) {
        trs_caption_message(("waiting " + std::to_string(i)).c_str());
    }
    EXPECT_STREQ(trs_caption_current_message(), "shown");
    for (int i = 3; i < kCaptionWaiting + 3; i++) {
        later();
        EXPECT_EQ(trs_caption_current_message(), "waiting " + std::to_string(i));
    }
    later();
    EXPECT_STREQ(trs_caption_current_message(), "");
}

// The title changes (turbo) keep the message; a message before the window
// opens shows once it does.
TEST_F(CaptionMessages, TitleAndMessageTogether)
{
    trs_caption_message("drive 0 is write protected");
    trs_screen_caption(1);
    EXPECT_EQ(caption(), "drive 0 is write protected - TRS80 Model 3 Turbo");
    trs_sdl_cleanup();
    ASSERT_NO_FATAL_FAILURE(start_dummy_video());
    trs_screen_caption(0);
    EXPECT_EQ(caption(), "drive 0 is write protected - TRS80 Model 3");
}

// A title bar is short: absolute file names show by their last part, and
// the rest of the message as it is.
TEST_F(CaptionMessages, FileNamesShowByTheirLastPart)
{
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"floppy image /home/me/disks/games.dsk in drive 0 is write protected: the file is read-only",
         "floppy image games.dsk in drive 0 is write protected: the file is read-only"},
        {"/a/b.cas: bad", "b.cas: bad"},
        {"disks/relative.dsk and bytes/sample stay", "disks/relative.dsk and bytes/sample stay"},
        {"a folder /tmp/ and a lone / stay whole", "a folder tmp/ and a lone / stay whole"},
    };
    for (const auto& c : cases) {
        trs_caption_clear();
        trs_caption_message(c.message);
        EXPECT_STREQ(trs_caption_current_message(), c.shown);
    }
}

TEST_F(CaptionMessages, AMessageTooLongIsCut)
{
    const std::string long_text(kErrorSinkText + 100, 'x');
    testing::internal::CaptureStdout();
    error("%s", long_text.c_str());
    EXPECT_NE(testing::internal::GetCapturedStdout().find(long_text), std::string::npos) << "the terminal has it all";
    EXPECT_EQ(std::string(trs_caption_current_message()), long_text.substr(0, kErrorSinkText - 1));
}

}  // namespace
