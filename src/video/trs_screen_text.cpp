// The text screen as text, from the screen codes and the display modes.
#include "video/trs_screen_text.h"

#include "base/machine.h"
#include "video/trs_sdl_interface.h"

namespace {

// Folds a screen code to ASCII in the order draw_cell() picks its glyph, mode first and model
// second, so that the text read back matches the picture.
constexpr int kGraphicsFirst = 0x80;
constexpr int kGraphicsLast = 0xBF;
constexpr int kAlternateFirst = 0xC0;

bool is_graphics(int code)
{
    return code >= kGraphicsFirst && code <= kGraphicsLast;
}

}  // namespace

int trs_screen_text_rows(void)
{
    return col_chars;
}

char trs_screen_char_text(int code)
{
    // Bit 7 only selects inverted drawing here, so 0xC1 reads as 'A' and no code is taken for a
    // block.
    if (currentmode & INVERSE) {
        code &= 0x7F;
    } else if (trs_model == MODEL_I && code >= kAlternateFirst) {
        code -= 0x40;
    }
    if (is_graphics(code)) {
        return code == kGraphicsFirst ? ' ' : '#';
    }
    if (code < 0x20) {
        code += 0x40;
    }
    return code >= 0x20 && code <= 0x7E ? static_cast<char>(code) : ' ';
}

void trs_screen_row_text(int row, std::string* text)
{
    text->clear();
    if (row < 0 || row >= col_chars) {
        return;
    }
    // Double-width mode draws the even cells only.
    const int step = (currentmode & EXPANDED) ? 2 : 1;
    for (int column = 0; column < row_chars; column += step) {
        *text += trs_screen_char_text(trs_screen[row * row_chars + column]);
    }
    const size_t end = text->find_last_not_of(' ');
    // find_last_not_of() gives npos for a blank row, which is then emptied.
    text->erase(end == std::string::npos ? 0 : end + 1);
}

std::string trs_screen_row_text(int row)
{
    std::string text;
    trs_screen_row_text(row, &text);
    return text;
}
