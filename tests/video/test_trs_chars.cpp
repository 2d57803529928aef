// The font table's layout rules and its two reference glyphs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "video/trs_chars.h"

namespace {

// Bit 0 of a glyph byte is its leftmost column, so 0x1F permits columns 0 to 4 and 0xFE keeps
// column 0 empty. The row bounds are inclusive, and rows outside them must be zero.
struct SetRule {
    int set;
    Uchar allowed_bits;
    int first_row;
    int last_row;
};

// The array takes its size from kCharsetCount. A count raised without a new rule still compiles,
// and the zero-filled entry then tests set 0 with no bits allowed.
constexpr std::array<SetRule, kCharsetCount> kRules = {{
    {CHARSET_EARLY, 0x1F, 0, 7},
    {CHARSET_STOCK, 0x1F, 0, 7},
    {CHARSET_LCMOD, 0x1F, 0, 7},
    {CHARSET_WIDER, 0xFE, 0, 7},
    {CHARSET_KATAKANA3, 0xFF, 0, 7},
    {CHARSET_INTERNATIONAL3, 0xFF, 0, 7},
    {CHARSET_BOLD3, 0xFF, 0, 7},
    {CHARSET_KATAKANA4, 0xFF, 1, 8},
    {CHARSET_INTERNATIONAL4, 0xFF, 1, 8},
    {CHARSET_BOLD4, 0xFF, 1, 8},
    {CHARSET_GENIE, 0xFE, 0, 7},
}};

const Uchar* glyph(int set, char c)
{
    // Where char is signed, a code of 0x80 or above would otherwise become a negative index.
    return trs_char_data[set][static_cast<unsigned char>(c)];
}

}  // namespace

TEST(TrsChars, EveryGlyphStaysInsideItsSetsRowsAndColumns)
{
    for (const SetRule& rule : kRules) {
        for (int code = 0; code < 256; code++) {
            for (int row = 0; row < kGlyphRows; row++) {
                Uchar bits = trs_char_data[rule.set][code][row];
                SCOPED_TRACE(testing::Message() << "set " << rule.set << " code " << code << " row " << row);
                // What survives the mask is a pixel in a forbidden column: under 0x1F, 0x11 leaves
                // 0 but 0x20 leaves 0x20.
                EXPECT_EQ(bits & ~rule.allowed_bits, 0);
                // The mask limits columns only, so blank rows need their own check. For the Model
                // 4 sets that means row 0 and rows 9 onward.
                if (row < rule.first_row || row > rule.last_row) {
                    EXPECT_EQ(bits, 0);
                }
            }
        }
    }
}

TEST(TrsChars, ReferenceLettersMatchByteForByte)
{
    // Read from bit 0 at the left: 0x04 is the apex in column 2, 0x0A lights columns 1 and 3, 0x11
    // the two legs and 0x1F the crossbar.
    const Uchar stock_a[kGlyphRows] = {0x00, 0x04, 0x0A, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x00, 0x00, 0x00, 0x00};
    const Uchar model4_a[kGlyphRows] = {0x00, 0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00, 0x00, 0x00, 0x00};
    for (int row = 0; row < kGlyphRows; row++) {
        EXPECT_EQ(trs_char_data[CHARSET_STOCK][0x41][row], stock_a[row]) << "row " << row;
        EXPECT_EQ(trs_char_data[CHARSET_INTERNATIONAL4][0x41][row], model4_a[row]) << "row " << row;
    }
}

// Leftmost lit column of the first and last lit rows: a backslash runs from
// top left to bottom right, an arrow is symmetric about its shaft.
static std::pair<int, int> diagonal_ends(const Uchar* glyph)
{
    // -1 means no lit row has been seen yet, so a blank glyph returns {-1, -1}.
    int first = -1;
    int last = -1;
    for (int row = 0; row < kGlyphRows; row++) {
        if (glyph[row]) {
            // The number of trailing zeros is the index of the lowest set bit, which is the
            // leftmost lit column: 0x0A gives 1. The builtin is undefined for 0, hence the test
            // above.
            int col = __builtin_ctz(glyph[row]);
            if (first < 0) {
                first = col;
            }
            last = col;
        }
    }
    return {first, last};
}

TEST(TrsChars, BackslashInEarlySetArrowInLowerCaseSets)
{
    auto early = diagonal_ends(trs_char_data[CHARSET_EARLY][0x5C]);
    EXPECT_LT(early.first, early.second);
    for (int set : {CHARSET_LCMOD, CHARSET_WIDER}) {
        const Uchar* glyph = trs_char_data[set][0x5C];
        auto ends = diagonal_ends(glyph);
        EXPECT_GE(ends.first, ends.second) << "set " << set;
        EXPECT_NE(0, memcmp(glyph, trs_char_data[CHARSET_EARLY][0x5C], kGlyphRows)) << "set " << set;
    }
}

TEST(TrsChars, PrintableCharactersAreDistinctAndVisible)
{
    for (const SetRule& rule : kRules) {
        // The range runs from '!' to 'Z'. Space is left out because a blank glyph would fail the
        // visibility check.
        for (int a = 0x21; a < 0x5B; a++) {
            const Uchar* ga = trs_char_data[rule.set][a];
            bool lit = false;
            for (int row = 0; row < kGlyphRows; row++) {
                lit = lit || ga[row];
            }
            EXPECT_TRUE(lit) << "set " << rule.set << " code " << a;
            // Starting at a + 1 compares each pair once and keeps a glyph from being compared with
            // itself.
            for (int b = a + 1; b < 0x5B; b++) {
                EXPECT_NE(0, memcmp(ga, trs_char_data[rule.set][b], kGlyphRows))
                    << "set " << rule.set << " codes " << a << " and " << b;
            }
        }
    }
}

TEST(TrsChars, LowerCaseOnlyInSetsThatHaveIt)
{
    struct Case { int set; bool lower; };
    const Case cases[] = {
        {CHARSET_EARLY, false}, {CHARSET_STOCK, false}, {CHARSET_LCMOD, true}, {CHARSET_WIDER, true},
        {CHARSET_GENIE, true}, {CHARSET_INTERNATIONAL3, true}, {CHARSET_BOLD4, true},
    };
    for (const Case& c : cases) {
        bool same = memcmp(glyph(c.set, 'a'), glyph(c.set, 'A'), kGlyphRows) == 0;
        // Equality is checked in both directions: a set without lower case must repeat the capital
        // byte for byte, and a set with it must not.
        EXPECT_EQ(same, !c.lower) << "set " << c.set;
    }
}

TEST(TrsChars, KatakanaSetsDifferFromInternationalInTheUpperQuarter)
{
    const int pairs[2][2] = {{CHARSET_KATAKANA3, CHARSET_INTERNATIONAL3}, {CHARSET_KATAKANA4, CHARSET_INTERNATIONAL4}};
    for (const auto& p : pairs) {
        // The shared 'A' shows that the paired sets agree on ordinary letters, so the difference
        // at 0xC6 is not just two unrelated fonts.
        EXPECT_EQ(0, memcmp(glyph(p[0], 'A'), glyph(p[1], 'A'), kGlyphRows));
        EXPECT_NE(0, memcmp(trs_char_data[p[0]][0xC6], trs_char_data[p[1]][0xC6], kGlyphRows));
    }
}

namespace {

// Rows count downwards, so a larger result means a lower top edge. A blank glyph gives kGlyphRows.
int top_row(const Uchar* glyph)
{
    int row = 0;
    while (row < kGlyphRows && !glyph[row]) {
        row++;
    }
    return row;
}

// Scans upwards from the last row and gives -1 for a blank glyph. The bound is tested before the
// row is read.
int bottom_row(const Uchar* glyph)
{
    int row = kGlyphRows - 1;
    while (row >= 0 && !glyph[row]) {
        row--;
    }
    return row;
}

struct LowerCaseSet {
    int set;
    bool true_descenders;
};

// CHARSET_EARLY and CHARSET_STOCK are absent because their 'a' is the same glyph as 'A'.
constexpr std::array<LowerCaseSet, 9> kLowerCaseSets = {{
    {CHARSET_LCMOD, false}, {CHARSET_WIDER, false}, {CHARSET_GENIE, false},
    {CHARSET_KATAKANA3, false}, {CHARSET_INTERNATIONAL3, false}, {CHARSET_BOLD3, false},
    {CHARSET_KATAKANA4, true}, {CHARSET_INTERNATIONAL4, true}, {CHARSET_BOLD4, true},
}};

}  // namespace

TEST(TrsChars, LowerCaseBodiesShareOneHeightBelowTheCapitals)
{
    for (const LowerCaseSet& s : kLowerCaseSets) {
        // These letters have neither ascender, descender nor dot, so their top and bottom rows can
        // be compared directly.
        for (char c : std::string("acemnorsuvwxz")) {
            SCOPED_TRACE(testing::Message() << "set " << s.set << " letter " << c);
            EXPECT_EQ(top_row(glyph(s.set, c)), top_row(glyph(s.set, 'o')));
            EXPECT_GT(top_row(glyph(s.set, c)), top_row(glyph(s.set, 'A')));
            EXPECT_EQ(bottom_row(glyph(s.set, c)), bottom_row(glyph(s.set, 'A')));
        }
    }
}

// The Model 4 generator has a row below the baseline for descenders; the
// older ones end at the baseline, so those letters sit higher instead, and
// must still start below the digits' height to be told from 9.
TEST(TrsChars, DescendersDropBelowTheBaselineOrRaiseTheLetter)
{
    for (const LowerCaseSet& s : kLowerCaseSets) {
        int baseline = bottom_row(glyph(s.set, 'A'));
        for (char c : std::string("gjpqy")) {
            SCOPED_TRACE(testing::Message() << "set " << s.set << " letter " << c);
            EXPECT_EQ(bottom_row(glyph(s.set, c)), baseline + (s.true_descenders ? 1 : 0));
            // The dot of j is its topmost lit row, so its top says nothing about the height of the
            // body.
            if (c != 'j') {
                EXPECT_GT(top_row(glyph(s.set, c)), top_row(glyph(s.set, '9')));
                // Equality suits sets with true descenders, where the body can stay level with
                // 'o'; a raised letter may start higher.
                EXPECT_LE(top_row(glyph(s.set, c)), top_row(glyph(s.set, 'o')));
            }
        }
    }
}
