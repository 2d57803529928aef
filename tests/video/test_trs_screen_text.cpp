// The text screen as text in each text mode: 64 x 16, the double-width 32
// x 16, the Model 4's 80 x 24, inverse video, graphics blocks and the codes
// below 20h.
#include "video/trs_screen_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/machine.h"
#include "video/trs_sdl_interface.h"

namespace {

struct Layout {
    int model, columns, rows, mode;
};

// The screen's globals are set directly, with no window opened. Blanking all of trs_screen keeps
// one case's codes out of the next.
void set_layout(const Layout& layout)
{
    trs_model = layout.model;
    row_chars = layout.columns;
    col_chars = layout.rows;
    screen_chars = layout.columns * layout.rows;
    currentmode = layout.mode;
    memset(trs_screen, ' ', sizeof trs_screen);
}

// The offset uses row_chars, so set_layout must come first.
void put(int row, int column, const std::string& codes)
{
    memcpy(trs_screen + row * row_chars + column, codes.data(), codes.size());
}

struct TextCase {
    const char* name;
    Layout layout;
    int row, column;
    std::string codes;
    int read_row;
    std::string text;
};

// Blanks at the end of a row are dropped, while leading ones stay. In the wide mode only every
// second cell counts, so "H?I?" reads "HI". On the Model III code 01h reads as "A". A graphics
// block reads as "#", or as a space when it is empty (80h). A row past the last, 16 of 0 to 15,
// gives an empty string.
const TextCase kCases[] = {
    {"Model I", {MODEL_I, 64, 16, 0}, 3, 2, "READY", 3, "  READY"},
    {"LastRow", {MODEL_I, 64, 16, 0}, 15, 60, ">ABC", 15, std::string(60, ' ') + ">ABC"},
    {"Wide", {MODEL_I, 64, 16, EXPANDED}, 0, 0, "H?I?", 0, "HI"},
    {"Model4 80x24", {MODEL_4P, 80, 24, 0}, 23, 70, "LS-DOS", 23, "                                                                      LS-DOS"},
    {"LowCodes", {MODEL_III, 64, 16, 0}, 1, 0, std::string("\x01\x02\x1A", 3), 1, "ABZ"},
    {"Graphics", {MODEL_I, 64, 16, 0}, 2, 0, std::string("\x80\xBF\x81#", 4), 2, " ###"},
    {"ModelIHighCodes", {MODEL_I, 64, 16, 0}, 2, 0, std::string("\xC0\xFF", 2), 2, " #"},
    {"Inverse", {MODEL_4, 80, 24, INVERSE}, 5, 0, std::string("\xC8\xE9", 2), 5, "Hi"},
    {"AlternateSet", {MODEL_III, 64, 16, 0}, 5, 0, std::string("\xC1X", 2), 5, " X"},
    {"NoSuchRow", {MODEL_I, 64, 16, 0}, 0, 0, "X", 16, ""},
};

TEST(ScreenText, EachModeReadsAsShown)
{
    for (const TextCase& c : kCases) {
        SCOPED_TRACE(c.name);
        set_layout(c.layout);
        put(c.row, c.column, c.codes);
        EXPECT_EQ(trs_screen_text_rows(), c.layout.rows);
        EXPECT_EQ(trs_screen_row_text(c.read_row), c.text);
    }
    set_layout({MODEL_I, 64, 16, 0});
}

}  // namespace
