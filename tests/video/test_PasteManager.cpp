// The in-program clipboard between copy selection and paste.
#include <gtest/gtest.h>

#include <string>

#include "input/trs_typer.h"
#include "video/PasteManager.h"
#include "video/trs_caption.h"

namespace {

// Reads a paste character by character until PasteManagerGetChar returns 0. Starting a paste also
// queues the text in the typist, so the typist is stopped here to keep it out of later tests.
std::string paste_all()
{
    std::string out;
    unsigned short c = 0;
    PasteManagerStartPaste();
    while (PasteManagerGetChar(&c)) {
        out.push_back(static_cast<char>(c));
    }
    trs_typer_stop();
    return out;
}

}  // namespace

TEST(PasteManager, PasteReturnsTheLastCopyOnceThenEnds)
{
    unsigned short c = 0;
    EXPECT_EQ(PasteManagerGetChar(&c), 0);
    char first[] = "OLD";
    char second[] = "READY\n>";
    PasteManagerStartCopy(first);
    PasteManagerStartCopy(second);
    EXPECT_EQ(paste_all(), "READY\n>");
    EXPECT_EQ(PasteManagerGetChar(&c), 0);
    // Reading to the end does not use the copy up: the next start goes back to its first
    // character.
    EXPECT_EQ(paste_all(), "READY\n>");
}

TEST(PasteManager, OverlongCopyIsCutAndEmptyCopyPastesNothing)
{
    std::string big(5000, 'x');
    PasteManagerStartCopy(&big[0]);
    // Of the 5000 characters only the first 2499 are kept.
    EXPECT_EQ(paste_all().size(), 2499u);
    char empty[] = "";
    PasteManagerStartCopy(empty);
    EXPECT_EQ(paste_all(), "");
    PasteManagerStartCopy(nullptr);
    EXPECT_EQ(paste_all(), "");
}

// Without a host clipboard (no X11 window here) Ctrl-V types the program's
// own copy through the typist, and says so in the caption.
TEST(PasteManager, PasteTypesTheCopyIntoTheKeyboard)
{
    // The typist and the caption outlive a test, so both are cleared first.
    trs_typer_stop();
    trs_caption_clear();
    char text[] = "10 PRINT\n";
    PasteManagerStartCopy(text);
    PasteManagerStartPaste();
    // Two digits, a space, five letters and the newline make nine.
    EXPECT_EQ(trs_typer_pending(), 9u);
    EXPECT_EQ(trs_typer_active, 1);
    EXPECT_NE(std::string(trs_caption_current_message()).find("Pasting 9 characters"), std::string::npos)
        << trs_caption_current_message();
    // With the typist stopped here, finding it idle below shows that an empty paste does not start
    // it.
    trs_typer_stop();
    char empty[] = "";
    PasteManagerStartCopy(empty);
    trs_caption_clear();
    PasteManagerStartPaste();
    EXPECT_EQ(trs_typer_active, 0);
    EXPECT_STREQ(trs_caption_current_message(), "Nothing to paste");
    trs_caption_clear();
}
