// The in-program clipboard between copy selection and paste.
#include <gtest/gtest.h>

#include <string>

#include "video/PasteManager.h"

namespace {

// Drives the in-program clipboard through its three calls: a copy replaces the held text, a start
// goes back to its beginning, and each get hands out one character until it returns 0. This helper
// drains one whole paste into a string.
std::string paste_all()
{
    std::string out;
    unsigned short c = 0;
    PasteManagerStartPaste();
    while (PasteManagerGetChar(&c)) {
        out.push_back(static_cast<char>(c));
    }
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
    EXPECT_EQ(paste_all(), "READY\n>");
}

TEST(PasteManager, OverlongCopyIsCutAndEmptyCopyPastesNothing)
{
    std::string big(5000, 'x');
    PasteManagerStartCopy(&big[0]);
    // 5000 characters go in and 2499 come out: the excess is dropped and the start is kept.
    EXPECT_EQ(paste_all().size(), 2499u);
    char empty[] = "";
    PasteManagerStartCopy(empty);
    EXPECT_EQ(paste_all(), "");
    PasteManagerStartCopy(nullptr);
    EXPECT_EQ(paste_all(), "");
}
