// The text display drawn into a real (dummy-driver) window surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/trs.h"
#include "timing/trs_interrupt.h"
#include "video/trs_caption.h"
#include "video/trs_chars.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

namespace {

// Draws text, menu cells, drive indicators and the selection rectangle into an SDL window and
// compares the resulting pixels with ones worked out from the font data and the current layout. A
// test puts its settings in the emulator's globals, calls start() to open the window, drives the
// display functions and then reads the window back through the cell helpers, which use the same
// layout globals. Where drawing or a request waits for the push, trs_x_flush() has to come before
// the pixels are read. The globals outlive a test, so each one sets what it depends on.
struct Display : testing::Test {
    void SetUp() override
    {
        // An ASSERT inside a helper only returns from that helper. The wrapper passes the failure
        // on, so that the test body does not run without video.
        ASSERT_NO_FATAL_FAILURE(start_dummy_video());
    }
    void TearDown() override { trs_sdl_cleanup(); }
};

// Model, character set and scale go in before trs_screen_init(), because the window size, margins
// and cell size come out of them. The vertical scale is twice the horizontal one, so a glyph of 12
// rows stands 24 pixels tall at scale 1.
void start(int model, int charset1, int scale)
{
    trs_model = model;
    trs_charset1 = charset1;
    scale_x = scale;
    scale_y = 2 * scale;
    trs_screen_var_reset();
    currentmode = 0;
    trs_screen_init();
    screen_init();
    ASSERT_NE(screen, nullptr);
}

// Both helpers read the layout as it is at the call, so the same position moves after a switch to
// 80 x 24. With 64 columns of 8 x 24 cells, position 130 is column 2 of row 2: 16 pixels right of
// the left margin and 48 below the top one.
int cell_x(int position) { return left_margin + (position % row_chars) * cur_char_width; }
int cell_y(int position) { return top_margin + (position / row_chars) * cur_char_height; }

// Compares one cell with a glyph drawn at the current scale; `wide` doubles
// the glyph horizontally and `inverse` swaps the colours.
const Uchar* glyph_of(int set, char code)
{
    // Plain char may be signed, and a code from 0x80 up would then index before the table; the
    // cast keeps it in 0 to 255.
    return trs_char_data[set][static_cast<unsigned char>(code)];
}

// Pixels of the menu cell at (x, y) that differ from the glyph drawn in the
// given colours.
int wrong_menu_cell_pixels(int x, int y, const Uchar* glyph, int lit_colour, int unlit_colour)
{
    int wrong = 0;
    for (int py = 0; py < cur_char_height; py++) {
        for (int px = 0; px < cur_char_width; px++) {
            // Bit 0 of a glyph row is its leftmost dot, and the shift binds before the mask. At
            // scale_x 1 and scale_y 2, pixel (3, 5) tests bit 3 of row 2.
            bool lit = glyph[py / scale_y] >> (px / scale_x) & 1;
            wrong += window_pixel_at(x + px, y + py) != mapped_colour(lit ? lit_colour : unlit_colour);
        }
    }
    return wrong;
}

void expect_glyph_cell(int position, const Uchar* glyph, bool wide, bool inverse)
{
    int width = cur_char_width * (wide ? 2 : 1);
    // Pixels per dot across. A wide 6-pixel cell at scale 1 is 12 pixels with 2 to a dot, so x =
    // 11 still reads bit 5.
    int xs = scale_x * (wide ? 2 : 1);
    Uint32 fg = mapped_colour(inverse ? background : foreground);
    Uint32 bg = mapped_colour(inverse ? foreground : background);
    int wrong = 0;
    for (int y = 0; y < cur_char_height; y++) {
        for (int x = 0; x < width; x++) {
            bool lit = glyph[y / scale_y] >> (x / xs) & 1;
            if (window_pixel_at(cell_x(position) + x, cell_y(position) + y) != (lit ? fg : bg)) {
                wrong++;
            }
        }
    }
    // Mismatches are counted and reported once for the cell, which keeps a wrong glyph from giving
    // one failure per pixel.
    EXPECT_EQ(wrong, 0) << "pixels differing from the glyph in cell " << position;
}

// A block is a grid of two columns by three bands, one bit each, numbered left to right and then
// downwards. Pattern 0x05 has bits 0 and 2 set, which lights the top left and middle left. At
// scale_y 2 the bands are pixel rows 0-7, 8-15 and 16-23.
void expect_block_cell(int position, int pattern, bool wide)
{
    int w = cur_char_width * (wide ? 2 : 1);
    int h = 12 * scale_y;
    int wrong = 0;
    for (int y = 0; y < cur_char_height; y++) {
        for (int x = 0; x < w; x++) {
            int band = y < h / 3 ? 0 : (y < 2 * h / 3 ? 1 : 2);
            int side = x < w / 2 ? 0 : 1;
            bool lit = pattern >> (band * 2 + side) & 1;
            if (window_pixel_at(cell_x(position) + x, cell_y(position) + y) != mapped_colour(lit ? foreground : background)) {
                wrong++;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels differing from block pattern " << pattern;
}

// The caller gives the width in pixels, so it decides whether one cell or a double one has to be
// background throughout.
bool cell_is_blank(int position, int width)
{
    for (int y = 0; y < cur_char_height; y++) {
        for (int x = 0; x < width; x++) {
            if (window_pixel_at(cell_x(position) + x, cell_y(position) + y) != mapped_colour(background)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// One write and what it must show. `pattern` counts only when `glyph` is negative; otherwise the
// cell is compared with that font code, in swapped colours if `inverse` is set.
struct GlyphCase {
    const char* name;
    int model;
    int charset1;
    int scale;
    int mode;
    int position;
    int code;
    int glyph;  // font code expected, or -1 for a block pattern
    int pattern;
    bool inverse;
};

TEST_F(Display, CodesDrawTheExpectedGlyphAtTheirPositionAndScale)
{
    const GlyphCase cases[] = {
        {"Model I letter", MODEL_I, 3, 1, 0, 0, 'A', 'A', 0, false},
        {"Model I 6-pixel cell at scale 2", MODEL_I, 1, 2, 0, 65, 'A', 'A', 0, false},
        {"Model I lower case at scale 4", MODEL_I, 2, 4, 0, 1023, 'g', 'g', 0, false},
        {"Model I folds 0xC5 to block 0x05", MODEL_I, 3, 1, 0, 130, 0xC5, -1, 0x05, false},
        {"Model I block 0xBF", MODEL_I, 3, 3, 0, 500, 0xBF, -1, 0x3F, false},
        {"Model III 0xC5 without alternate", MODEL_III, 3, 1, 0, 10, 0xC5, 0x85, 0, false},
        {"Model III 0xC5 with alternate", MODEL_III, 3, 1, ALTERNATE, 10, 0xC5, 0xC5, 0, false},
        {"Model 4 inverse 0x85", MODEL_4, 3, 1, INVERSE, 77, 0x85, 0x05, 0, true},
        {"Model 4 inverse plain letter", MODEL_4, 3, 2, INVERSE, 77, 'Q', 'Q', 0, false},
        {"Model 4 block without inverse", MODEL_4, 3, 1, 0, 3, 0x9A, -1, 0x1A, false},
        {"Model 4P letter", MODEL_4P, 3, 1, 0, 200, 'Z', 'Z', 0, false},
    };
    for (const GlyphCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.model, c.charset1, c.scale);
        currentmode = c.mode;
        trs_screen_write_char(c.position, c.code);
        // The memory keeps the code as written; folding and inverse affect only what is drawn.
        EXPECT_EQ(trs_screen[c.position], c.code);
        if (c.glyph < 0) {
            expect_block_cell(c.position, c.pattern, false);
        } else {
            // The font is looked up by trs_charset, the set in use after start(), and not by the
            // case's charset1.
            expect_glyph_cell(c.position, trs_char_data[trs_charset][c.glyph], false, c.inverse);
        }
        trs_sdl_cleanup();
        // The release shuts SDL down, so video has to be started again for the next case, and the
        // last pass leaves it running for TearDown().
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    }
}

TEST_F(Display, ModelISixPixelCellsExpandToTwelvePixelsAtEvenPositionsOnly)
{
    start(MODEL_I, 1, 1);
    EXPECT_EQ(cur_char_width, 6);
    trs_screen_expanded(1);
    // In expanded mode an even position covers its own cell and the one to its right, here 2 and
    // 3.
    trs_screen_write_char(2, 'M');
    expect_glyph_cell(2, glyph_of(1, 'M'), true, false);
    // An odd position has no cell of its own in this mode: the code is stored, but the pixels
    // there, the right half of double cell 4, stay background.
    trs_screen_write_char(5, 'M');
    EXPECT_EQ(trs_screen[5], 'M');
    EXPECT_TRUE(cell_is_blank(5, cur_char_width));
}

TEST_F(Display, LeavingExpandedModeClearsAndRedrawsEveryCell)
{
    start(MODEL_I, 3, 1);
    trs_screen_expanded(1);
    trs_screen_write_char(0, 'W');
    trs_screen_write_char(1, 'X');
    // The wide 'W' covered cells 0 and 1, while 'X' was stored without being shown. Both can come
    // out right only if the screen is drawn again from the stored codes.
    trs_screen_expanded(0);
    expect_glyph_cell(0, glyph_of(3, 'W'), false, false);
    expect_glyph_cell(1, glyph_of(3, 'X'), false, false);
}

TEST_F(Display, WriteBeyondTheShownScreenIsStoredAndShownAfterSwitchingTo80x24)
{
    start(MODEL_4, 3, 1);
    // The 64 x 16 screen shows positions 0 to 1023, so 1500 lies beyond it. With 80 columns it
    // becomes column 60 of row 18.
    trs_screen_write_char(1500, 'K');
    EXPECT_EQ(trs_screen[1500], 'K');
    std::vector<Uint8> before = text_area_pixels();
    trs_screen_80x24(1);
    EXPECT_EQ(screen_chars, 1920);
    EXPECT_EQ(cur_char_height, 20);
    EXPECT_EQ(text80x24, 1);
    Uchar cropped[kGlyphRows] = {};
    // A cell 20 pixels high at scale_y 2 has room for ten glyph rows, so the remaining rows of the
    // expected glyph are left out.
    memcpy(cropped, glyph_of(trs_charset, 'K'), 10);
    expect_glyph_cell(1500, cropped, false, false);
    trs_screen_80x24(0);
    EXPECT_EQ(cur_char_height, 24);
    // Back in 64 x 16 the 'K' is out of view again and the text area must match the earlier
    // picture byte for byte.
    EXPECT_EQ(before, text_area_pixels());
}

// The first four fields are settings, the next four the expected window size and margins. Rows
// that stop there get scale 1, a border of 2 and the indicators shown.
struct WindowCase {
    int model;
    int charset1;
    int resize3_value;
    int resize4_value;
    int width;
    int height;
    int left;
    int top;
    int scale = 1;
    int border = 2;
    int leds = 1;
};

// A window is the text plus a border on both sides, and 8 more pixels of height when the
// indicators show. Where the window keeps the 80 x 24 size, the 64 x 16 text is centred in it: at
// scale 1 the left margin is 2 + 16 * 8 / 2 = 66 and the top one 2 + (480 - 384) / 2 = 50. The
// Model 4 follows resize4, while the Model 4P row with resize4 set still expects the large window.
TEST_F(Display, WindowSizeAndMarginsFollowModelAndResizeSetting)
{
    const WindowCase cases[] = {
        {MODEL_I, 3, 0, 0, 64 * 8 + 4, 16 * 24 + 4 + 8, 2, 2},
        {MODEL_I, 1, 0, 0, 64 * 6 + 4, 16 * 24 + 4 + 8, 2, 2},
        {MODEL_III, 3, 1, 0, 64 * 8 + 4, 16 * 24 + 4 + 8, 2, 2},
        {MODEL_III, 3, 0, 1, 80 * 8 + 4, 480 + 4 + 8, 2 + 8 * 16 / 2, 2 + (480 - 384) / 2},
        {MODEL_4, 3, 1, 0, 80 * 8 + 4, 480 + 4 + 8, 66, 50},
        {MODEL_4, 3, 0, 1, 64 * 8 + 4, 16 * 24 + 4 + 8, 2, 2},
        {MODEL_4P, 3, 0, 1, 80 * 8 + 4, 480 + 4 + 8, 66, 50},
        {MODEL_I, 1, 0, 0, 64 * 18 + 10, 16 * 72 + 10, 5, 5, 3, 5, 0},
        {MODEL_III, 3, 0, 0, 80 * 16 + 10, 960 + 10, 5 + 16 * 8, 5 + (960 - 768) / 2, 2, 5, 0},
        {MODEL_4, 3, 0, 1, 64 * 32, 16 * 96 + 8, 0, 0, 4, 0, 1},
        {MODEL_4P, 3, 0, 0, 80 * 32, 1920 + 8, 32 * 8, (1920 - 1536) / 2, 4, 0, 1},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " resize3 " << c.resize3_value << " scale " << c.scale);
        resize3 = c.resize3_value;
        resize4 = c.resize4_value;
        window_border_width = c.border;
        trs_show_led = c.leds;
        // The window of the previous case is not released first, so each pass also sets up a new
        // size over an open window.
        start(c.model, c.charset1, c.scale);
        EXPECT_EQ(OrigWidth, c.width);
        EXPECT_EQ(OrigHeight, c.height);
        EXPECT_EQ(screen->w, c.width);
        EXPECT_EQ(screen->h, c.height);
        EXPECT_EQ(left_margin, c.left);
        EXPECT_EQ(top_margin, c.top);
        EXPECT_EQ(imageSize.width, 1024u * c.scale);
        // The graphics image holds one bit a pixel: 1024 across is 128 bytes, multiplied by the
        // scale.
        EXPECT_EQ(imageSize.bytes_per_line, 128u * c.scale);
    }
    window_border_width = 2;
    trs_show_led = 1;
}

TEST_F(Display, FullScreenDropsTheBorder)
{
    fullscreen = 1;
    resize3 = 1;
    start(MODEL_III, 3, 2);
    EXPECT_EQ(border_width, 0);
    // Just 64 columns of 16 pixels, with nothing added at the sides.
    EXPECT_EQ(OrigWidth, 64 * 16);
    fullscreen = 0;
}

// Pixels of the window's rows [top, top + height) that are not `colour`.
int pixels_not(int top, int height, Uint32 colour)
{
    int other = 0;
    for (int y = top; y < top + height; y++) {
        for (int x = 0; x < OrigWidth; x++) {
            other += window_pixel_at(x, y) != colour;
        }
    }
    return other;
}

// Taken row by row from trs_picture, so two results can be compared directly as long as that
// rectangle has not changed between them.
std::vector<Uint32> picture_pixels()
{
    std::vector<Uint32> pixels;
    for (int y = trs_picture.y; y < trs_picture.y + trs_picture.h; y++) {
        for (int x = trs_picture.x; x < trs_picture.x + trs_picture.w; x++) {
            pixels.push_back(window_pixel_at(x, y));
        }
    }
    return pixels;
}

// Pixels of the `length` glyphs from (x, y), drawn `sx` by `sy` pixels a
// dot in the menu colours, that differ from `text`.
int wrong_line_pixels(int x, int y, const char* text, int sx, int sy)
{
    // The menu font depends on the screen's character set: sets below CHARSET_WIDER use
    // CHARSET_LCMOD, the others CHARSET_WIDER. Its glyphs are taken as 8 dots wide either way.
    const int set = trs_charset < CHARSET_WIDER ? CHARSET_LCMOD : CHARSET_WIDER;
    int wrong = 0;
    for (int i = 0; text[i]; i++) {
        const Uchar* glyph = glyph_of(set, text[i]);
        for (int py = 0; py < kGlyphRows * sy; py++) {
            for (int px = 0; px < 8 * sx; px++) {
                const bool lit = glyph[py / sy] >> (px / sx) & 1;
                wrong += window_pixel_at(x + i * 8 * sx + px, y + py) !=
                         mapped_colour(lit ? gui_foreground : gui_background);
            }
        }
    }
    return wrong;
}

// Full screen has no caption, so the caption's message is drawn below the
// picture in the menu font and colours, at the largest scale up to the
// picture's that the margin holds, and goes when the message does; it never
// covers the picture.
TEST_F(Display, FullScreenShowsTheCaptionsMessageBelowThePicture)
{
    fullscreen = 1;
    const int picture_height = 240 * 2 * 2 + 8;  // the Model 4 at scale 2, with its indicator strip
    struct Case {
        int margin;
        int sx, sy;  // 0: no line
    };
    // A line needs 12 pixels of margin for each unit of sy. 50 holds the 48 of the picture's own
    // scale, 28 holds only 24, 16 only 12, and 11 is too small for a line.
    const Case cases[] = {{50, 2, 4}, {28, 1, 2}, {16, 1, 1}, {11, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.margin);
        trs_show_led = 1;
        // Set before start(), which fits the picture into this display. 1280 is 80 columns of 16
        // pixels, and the extra height leaves the same margin above and below.
        trs_screen_set_display_size(1280, picture_height + 2 * c.margin);
        start(MODEL_4, 3, 2);
        ASSERT_EQ(trs_picture.h, picture_height);
        trs_screen_write_char(0, 'A');
        trs_caption_clear();
        // Pushes the empty caption out first, so that the picture and margin recorded next hold no
        // earlier message.
        trs_x_flush();
        const int below = trs_picture.y + trs_picture.h;
        const Uint32 border = mapped_colour(background);
        const std::vector<Uint32> picture = picture_pixels();
        EXPECT_EQ(pixels_not(below, c.margin, border), 0);

        trs_caption_message("Disk full");
        trs_x_flush();
        if (c.sx) {
            const int line_height = kGlyphRows * c.sy;
            // The line is centred in the margin: 48 pixels in 50 start 1 below the picture, 24 in
            // 28 start 2 below. Across, nine glyphs at sx 2 take 144 pixels.
            const int line_y = below + (c.margin - line_height) / 2;
            EXPECT_EQ(wrong_line_pixels((OrigWidth - 9 * 8 * c.sx) / 2, line_y, "Disk full", c.sx, c.sy), 0);
        } else {
            EXPECT_EQ(pixels_not(below, c.margin, border), 0);
        }
        EXPECT_TRUE(picture_pixels() == picture) << "the message stays out of the picture";

        trs_caption_clear();
        trs_x_flush();
        EXPECT_EQ(pixels_not(below, c.margin, border), 0);
        EXPECT_TRUE(picture_pixels() == picture);
    }
    trs_show_led = 0;
    fullscreen = 0;
}

TEST_F(Display, TheDrawListDropsThe2049thRectangleAndFlushEmptiesIt)
{
    start(MODEL_I, 3, 1);
    // Opening the window may leave rectangles in the list; the count below has to start from zero.
    trs_x_flush();
    SDL_Rect r = {0, 0, 1, 1};
    // Equal rectangles each take an entry of their own, which leaves exactly one free after the
    // loop.
    for (int i = 0; i < kMaxDrawnRects - 1; i++) {
        addToDrawList(&r);
    }
    EXPECT_EQ(drawnRectCount, kMaxDrawnRects - 1);
    SDL_Rect last = {5, 6, 7, 8};
    addToDrawList(&last);
    EXPECT_EQ(drawnRectCount, kMaxDrawnRects);
    EXPECT_EQ(drawnRects[kMaxDrawnRects - 1].x, 5);
    SDL_Rect dropped = {9, 9, 9, 9};
    addToDrawList(&dropped);
    EXPECT_EQ(drawnRectCount, kMaxDrawnRects);
    // The list must ignore what does not fit. Had the extra rectangle replaced the last entry, x
    // would be 9.
    EXPECT_EQ(drawnRects[kMaxDrawnRects - 1].x, 5);
    trs_x_flush();
    EXPECT_EQ(drawnRectCount, 0);
}

TEST_F(Display, ScrollMovesTheTextLikeARedrawAndKeepsTheBottomRowCodes)
{
    for (int model : {MODEL_I, MODEL_4}) {
        SCOPED_TRACE(model);
        start(model, 3, 2);
        srand(7);
        for (int i = 0; i < screen_chars; i++) {
            // Codes run from 0x20 to 0xFF, covering text and graphics, and the fixed seed gives
            // the same screen on each run.
            trs_screen_write_char(i, 0x20 + rand() % 0xE0);
        }
        // Both rows are copied before the scroll, which moves the second row into the first and
        // leaves the codes of the bottom row in place.
        std::vector<Uchar> bottom(trs_screen + screen_chars - row_chars, trs_screen + screen_chars);
        std::vector<Uchar> second(trs_screen + row_chars, trs_screen + 2 * row_chars);
        trs_screen_scroll();
        EXPECT_EQ(0, memcmp(trs_screen, second.data(), row_chars));
        EXPECT_EQ(0, memcmp(trs_screen + screen_chars - row_chars, bottom.data(), row_chars));
        std::vector<Uint8> scrolled = text_area_pixels();
        trs_screen_refresh();
        // The scrolled pixels must equal a full redraw from the stored codes, so a mismatch
        // between moved picture and moved memory shows up here.
        EXPECT_TRUE(scrolled == text_area_pixels());
        trs_sdl_cleanup();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    }
}

// In turbo the cells written between two pushes are drawn once each at the
// push; what the window then shows is what drawing every write at once
// shows, scrolls and mode changes included.
TEST_F(Display, TurboDrawsWrittenCellsAtThePushAsTheyWouldHaveBeenDrawn)
{
    struct Case {
        const char* name;
        int model;
        int layout_80x24;
        int scrolls;
        int inverse_midway;
    };
    const Case cases[] = {
        {"Model I, writes only", MODEL_I, 0, 0, 0},
        {"Model I, three scrolls", MODEL_I, 0, 3, 0},
        {"Model 4 80 x 24, inverse switched on", MODEL_4, 1, 0, 1},
        {"Model 4 64 x 16, scrolls and inverse", MODEL_4, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Uint8> shown[2];
        for (int turbo : {0, 1}) {
            start(c.model, 3, 2);
            trs_screen_80x24(c.layout_80x24);
            // Pushes the drawing left from the set-up before turbo goes on, so `before` is a
            // settled picture.
            trs_x_flush();
            timer_overclock = turbo;
            // The same seed in both runs writes the same codes, so any difference between the
            // pictures comes from turbo.
            srand(11);
            const std::vector<Uint8> before = text_area_pixels();
            for (int i = 0; i < screen_chars; i++) {
                trs_screen_write_char(i, 0x20 + rand() % 0xE0);
            }
            if (turbo) {
                EXPECT_TRUE(text_area_pixels() == before) << "nothing drawn before the push";
            }
            trs_x_flush();
            for (int n = 0; n < c.scrolls; n++) {
                trs_screen_scroll();
                // No push follows this write, so the next scroll, or the mode change after the
                // loop, meets a cell that in turbo is still waiting to be drawn.
                trs_screen_write_char(screen_chars - row_chars + n, 'S');
            }
            trs_screen_inverse(c.inverse_midway);
            // 0x85 looks different with inverse on, a reversed glyph, and off, a block, so it
            // shows which mode the late drawing used.
            trs_screen_write_char(7, 0x85);
            trs_x_flush();
            shown[turbo] = text_area_pixels();
            timer_overclock = 0;
            trs_screen_inverse(0);
            trs_sdl_cleanup();
            ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
        }
        EXPECT_TRUE(shown[1] == shown[0]);
    }
}

// Cells drawn along a row reach the host as one rectangle.
TEST_F(Display, CellsDrawnAlongARowJoinOneRectangle)
{
    start(MODEL_4, 3, 1);
    trs_screen_80x24(1);
    trs_x_flush();
    for (int i = 0; i < 2 * row_chars; i++) {
        trs_screen_write_char(i, 'A' + i % 26);
    }
    // Two full rows give two rectangles: neighbours join along a row, but not from one row to the
    // next. The assertion stops the test before entries that may not exist are read.
    ASSERT_EQ(drawnRectCount, 2);
    EXPECT_EQ(drawnRects[0].x, left_margin);
    EXPECT_EQ(drawnRects[0].w, row_chars * cur_char_width);
    EXPECT_EQ(drawnRects[1].y, top_margin + cur_char_height);
    trs_screen_write_char(5 * row_chars + 3, 'B');
    trs_screen_write_char(5 * row_chars + 9, 'C');
    EXPECT_EQ(drawnRectCount, 4) << "cells apart keep rectangles of their own";
}

// Nothing is written after the first two codes, so each mode change has to redraw the cells
// itself. 0xC1 goes from glyph 0x81 to 0xC1 with the alternate set, then to 0x41 reversed. 0x90
// turns into 0x10 reversed, and back into block 0x10 when inverse ends.
TEST_F(Display, InverseAndAlternateRewriteTheAffectedCodes)
{
    start(MODEL_4, 3, 1);
    trs_screen_write_char(0, 0xC1);
    trs_screen_write_char(1, 0x90);
    expect_glyph_cell(0, trs_char_data[trs_charset][0x81], false, false);
    trs_screen_alternate(1);
    expect_glyph_cell(0, trs_char_data[trs_charset][0xC1], false, false);
    trs_screen_inverse(1);
    expect_glyph_cell(0, trs_char_data[trs_charset][0x41], false, true);
    expect_glyph_cell(1, trs_char_data[trs_charset][0x10], false, true);
    trs_screen_inverse(0);
    expect_block_cell(1, 0x10, false);
}

TEST_F(Display, Models3And4UseTwelveLineCellsIn64x16WhateverTheResizeSetting)
{
    for (int r : {0, 1}) {
        resize4 = r;
        start(MODEL_4, 3, 1);
        EXPECT_EQ(cur_char_height, 24);
        trs_screen_80x24(1);
        EXPECT_EQ(cur_char_height, 20);
        trs_screen_80x24(0);
        EXPECT_EQ(cur_char_height, 24);
        // Initialising again with the window open must keep the cell height and not fall back to
        // that of 80 x 24.
        trs_screen_init();
        EXPECT_EQ(cur_char_height, 24);
    }
    resize4 = 0;
}

TEST_F(Display, CaptionNamesModelAndTurbo)
{
    struct Case { int model; int turbo; const char* caption; };
    const Case cases[] = {
        {MODEL_I, 0, "TRS80 Model 1 "},
        {MODEL_III, 1, "TRS80 Model 3 Turbo"},
        {MODEL_4P, 1, "TRS80 Model 4p Turbo"},
    };
    for (const Case& c : cases) {
        trs_model = c.model;
        trs_screen_caption(c.turbo);
        char* title = nullptr;
        char* icon = nullptr;
        // SDL hands out pointers to its own strings, so nothing is freed here. The caption is set
        // without a window being open.
        SDL_WM_GetCaption(&title, &icon);
        ASSERT_NE(title, nullptr);
        EXPECT_STREQ(title, c.caption);
    }
}

TEST_F(Display, FloppyIndicatorStaysLitForTwoSecondsOfTicks)
{
    trs_show_led = 1;
    timer_hz = 40;
    start(MODEL_I, 3, 1);
    // Floppy indicators sit 24 pixels apart and are 16 wide, so the one for drive 3 covers x to x
    // + 15 and background follows.
    int x = border_width + 24 * 3;
    int y = OrigHeight - led_width / 2;
    Uint32 off = SDL_MapRGB(screen->format, 0x40, 0, 0);
    Uint32 on = SDL_MapRGB(screen->format, 0xFF, 0, 0);
    EXPECT_EQ(window_pixel_at(x, y), off);
    trs_disk_led(3, 1);
    EXPECT_EQ(window_pixel_at(x, y), on);
    EXPECT_EQ(window_pixel_at(x + 15, y + 1), on);
    EXPECT_EQ(window_pixel_at(x + 16, y), mapped_colour(background));
    // A call with the second argument 0 counts as one tick for a lit indicator, whichever drive it
    // names. At 40 Hz two seconds are 80 ticks: it is still lit after 79 and dark after the next.
    for (int tick = 0; tick < 2 * 40 - 1; tick++) {
        trs_disk_led(0, 0);
    }
    EXPECT_EQ(window_pixel_at(x, y), on);
    trs_disk_led(0, 0);
    EXPECT_EQ(window_pixel_at(x, y), off);
}

TEST_F(Display, HardDiskIndicatorLastsHalfASecondAndEndsAtTheRightBorder)
{
    trs_show_led = 1;
    timer_hz = 30;
    start(MODEL_III, 3, 1);
    int x = OrigWidth - border_width - 16;
    int y = OrigHeight - 4;
    Uint32 on = SDL_MapRGB(screen->format, 0xFF, 0, 0);
    trs_hard_led(3, 1);
    EXPECT_EQ(window_pixel_at(x, y), on);
    EXPECT_EQ(window_pixel_at(x + 15, y), on);
    // Half a second at 30 Hz is 15 ticks, so the indicator survives 14 and goes out on the one
    // after.
    for (int tick = 0; tick < 14; tick++) {
        trs_hard_led(0, 0);
    }
    EXPECT_EQ(window_pixel_at(x, y), on);
    trs_hard_led(0, 0);
    EXPECT_EQ(window_pixel_at(x, y), SDL_MapRGB(screen->format, 0x40, 0, 0));
}

TEST_F(Display, HiddenIndicatorsDrawNothing)
{
    trs_show_led = 0;
    start(MODEL_I, 3, 1);
    EXPECT_EQ(led_width, 0);
    trs_disk_led(0, 1);
    for (int x = 0; x < screen->w; x++) {
        for (int y = screen->h - 4; y < screen->h; y++) {
            ASSERT_EQ(window_pixel_at(x, y), mapped_colour(background));
        }
    }
    trs_show_led = 1;
}

// The corners are pixel coordinates that belong to the selection, so 0 to 23 is exactly three
// cells of 8 pixels.
struct CopyCase {
    const char* name;
    int x0, y0, x1, y1;
    std::string text;
    int mode = 0;
};

// The left, right and top edges drop a cell they cut, but the bottom edge keeps a row once it
// reaches the row's lower half. Row 2 covers y 48 to 71, so an edge at 60 includes it and one at
// 57 does not. From x = 4 to 30 only columns 1 and 2 lie wholly inside. In expanded mode a cell is
// 16 pixels wide and stands for every second position.
TEST_F(Display, CopiedTextCoversOnlyWholeCellsOfTheSelection)
{
    start(MODEL_I, 3, 1);  // cells of 8 x 24
    const char* rows[3] = {"ABCDEF", "GHIJKL", "MNOPQR"};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; rows[r][c]; c++) {
            // Codes go straight into the screen memory without drawing, since the copy is made
            // from codes and not from pixels.
            trs_screen[r * 64 + c] = static_cast<Uchar>(rows[r][c]);
        }
    }
    trs_screen[64 * 2 + 5] = 0x01;   // shows as 'A'
    trs_screen[64 * 2 + 4] = 0x95;   // graphics: copied as a space
    const CopyCase cases[] = {
        {"exact cells", 0, 0, 23, 47, "ABC\nGHI"},
        {"dragged backwards", 23, 47, 0, 0, "ABC\nGHI"},
        {"edges inside cells", 4, 4, 30, 40, "HI"},
        {"edges inside cells over two rows", 4, 4, 30, 60, "HI\nNO"},
        {"bottom edge in lower half of a row", 8, 0, 15, 60, "B\nH\nN"},
        {"bottom edge in upper half of a row", 8, 0, 15, 57, "B\nH"},
        {"negative start counts as zero", -9, -9, 7, 23, "A"},
        {"codes below 0x20 and graphics", 32, 48, 47, 71, " A"},
        {"narrower than a cell", 1, 1, 6, 30, ""},
        {"expanded: shown characters only", 0, 0, 47, 47, "ACE\nGIK", EXPANDED},
        {"expanded: edge inside a double cell", 8, 0, 47, 23, "CE", EXPANDED},
        {"expanded: whole row clamps to 32", 0, 0, 9999, 23, "ACE" + std::string(29, ' '), EXPANDED},
    };
    for (const CopyCase& c : cases) {
        currentmode = c.mode;
        selectionStartX = c.x0;
        selectionStartY = c.y0;
        selectionEndX = c.x1;
        selectionEndY = c.y1;
        EXPECT_EQ(std::string(trs_get_copy_data()), c.text) << c.name;
    }
}

TEST_F(Display, SelectAllTakesTheWholeScreenAndTheRectangleToggles)
{
    start(MODEL_I, 3, 1);
    for (int i = 0; i < 1024; i++) {
        trs_screen_write_char(i, 'A' + i % 26);
    }
    trs_x_flush();
    Uint32 corner = window_pixel_at(0, 0);
    // A request only takes effect at the next push, which also resets the flag.
    requestSelectAll = 1;
    trs_x_flush();
    EXPECT_EQ(requestSelectAll, 0);
    EXPECT_EQ(copyStatus, COPY_SHOWN);
    // The rectangle inverts the pixels under it. The mask cuts the inverted value to the bits a
    // pixel has, such as 0xFFFF at 16 bits; four-byte pixels are handled apart because shifting a
    // 32-bit value by 32 is undefined.
    EXPECT_EQ(window_pixel_at(0, 0), ~corner & (screen->format->BytesPerPixel == 4 ? 0xFFFFFFFFu : (1u << screen->format->BitsPerPixel) - 1));
    std::string text = trs_get_copy_data();
    // Sixteen rows of 64 with 15 line breaks between them and none after the last.
    ASSERT_EQ(text.size(), 16u * 64 + 15);
    EXPECT_EQ(text.substr(0, 3), "ABC");
    EXPECT_EQ(text[64], '\n');
    // Asks for the rectangle to be taken away; the push inverts it a second time, which brings the
    // old pixels back.
    copyStatus = COPY_CLEAR;
    trs_x_flush();
    EXPECT_EQ(copyStatus, COPY_IDLE);
    EXPECT_EQ(window_pixel_at(0, 0), corner);
}

TEST_F(Display, SelectionRectangleDrawnTwiceLeavesTheWindowUnchanged)
{
    start(MODEL_III, 3, 2);
    for (int i = 0; i < 1024; i++) {
        trs_screen_write_char(i, 0x80 + i % 64);
    }
    std::vector<Uint8> before = text_area_pixels();
    DrawSelectionRectangle(300, 200, 40, 30);
    std::vector<Uint8> drawn = text_area_pixels();
    EXPECT_NE(before, drawn);
    // The same rectangle with its corners exchanged: the drawing must not depend on the direction
    // of the drag, or the two would not cancel out.
    DrawSelectionRectangle(40, 30, 300, 200);
    EXPECT_EQ(before, text_area_pixels());
    // Both corners on the last pixel of the surface: the smallest rectangle, at the limit of the
    // valid coordinates.
    DrawSelectionRectangle(screen->w - 1, screen->h - 1, screen->w - 1, screen->h - 1);
    DrawSelectionRectangle(screen->w - 1, screen->h - 1, screen->w - 1, screen->h - 1);
    EXPECT_EQ(before, text_area_pixels());
}

TEST_F(Display, MenuCellsAreCentredOnThe80x24Layout)
{
    start(MODEL_4, 3, 1);
    trs_screen_80x24(1);
    trs_gui_write_char(0, 'M', 0);
    EXPECT_EQ(trs_gui_screen[0], 'M');
    // The menu is 64 x 16, so in 80 x 24 it starts (80 - 64) / 2 = 8 columns in and (24 - 16) / 2
    // = 4 rows down.
    int at = 4 * 80 + 8;
    int x = left_margin + 8 * cur_char_width;
    int y = top_margin + 4 * cur_char_height;
    EXPECT_EQ(wrong_menu_cell_pixels(x, y, glyph_of(CHARSET_WIDER, 'M'), gui_foreground, gui_background), 0);
    // Menu text lives in trs_gui_screen; the emulated screen's code under it must stay as it was.
    EXPECT_EQ(trs_screen[at], ' ');
}

TEST_F(Display, SavedMenuRectangleIsRestoredAndRedrawn)
{
    start(MODEL_III, 3, 1);
    trs_gui_clear_screen();
    trs_gui_write_char(2 * 64 + 3, 'S', 1);
    trs_gui_save_rect(3, 2, 4, 2);
    trs_gui_write_char(2 * 64 + 3, 'T', 0);
    // Column 10 lies outside the saved rectangle, so the restore must leave this 'U' alone while
    // it turns the 'T' back into 'S'.
    trs_gui_write_char(2 * 64 + 10, 'U', 0);
    trs_gui_restore_rect(3, 2, 4, 2);
    EXPECT_EQ(trs_gui_screen[2 * 64 + 3], 'S');
    EXPECT_EQ(trs_gui_screen_invert[2 * 64 + 3], 1);
    EXPECT_EQ(trs_gui_screen[2 * 64 + 10], 'U');
    int x = left_margin + 3 * cur_char_width;
    int y = top_margin + 2 * cur_char_height;
    // The colours are passed the other way round because the restored cell was saved as inverted.
    EXPECT_EQ(wrong_menu_cell_pixels(x, y, glyph_of(CHARSET_WIDER, 'S'), gui_background, gui_foreground), 0);
}

// The mode change is a plain function pointer, which lambdas without captures convert to.
struct ClearingCase {
    const char* name;
    int model;
    void (*change)();
};

TEST_F(Display, ModeChangesThatClearTheWindowKeepTheIndicators)
{
    const ClearingCase cases[] = {
        {"expanded on", MODEL_I, [] { trs_screen_expanded(1); }},
        {"expanded on and off", MODEL_III, [] { trs_screen_expanded(1); trs_screen_expanded(0); }},
        {"80x24 and back in a fixed window", MODEL_4, [] { trs_screen_80x24(1); trs_screen_80x24(0); }},
    };
    trs_show_led = 1;
    resize4 = 0;
    timer_hz = 30;
    for (const ClearingCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.model, 3, 1);
        trs_disk_led(2, 1);
        trs_hard_led(0, 1);
        c.change();
        int y = OrigHeight - led_width / 2;
        // Drive 0 was never lit, so its dim red shows that the whole strip came back and not just
        // the busy indicators.
        EXPECT_EQ(window_pixel_at(border_width, y), SDL_MapRGB(screen->format, 0x40, 0, 0));
        EXPECT_EQ(window_pixel_at(border_width + 48, y), SDL_MapRGB(screen->format, 0xFF, 0, 0));
        // The four hard disk indicators take 3 * 24 + 16 = 88 pixels, so drive 0 starts that far
        // from the right border.
        EXPECT_EQ(window_pixel_at(OrigWidth - border_width - 88, y), SDL_MapRGB(screen->format, 0xFF, 0, 0));
        // Runs the busy counts down before the next case, since they can outlast a new window and
        // would light indicators there.
        for (int tick = 0; tick < 2 * timer_hz; tick++) {
            trs_disk_led(0, 0);
            trs_hard_led(0, 0);
        }
        trs_sdl_cleanup();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    }
}

TEST_F(Display, ReinitialisingTheWindowKeepsABusyIndicatorLit)
{
    trs_show_led = 1;
    timer_hz = 40;
    start(MODEL_I, 3, 1);
    int y = OrigHeight - led_width / 2;
    Uint32 on = SDL_MapRGB(screen->format, 0xFF, 0, 0);
    Uint32 off = SDL_MapRGB(screen->format, 0x40, 0, 0);
    trs_disk_led(1, 1);
    trs_hard_led(2, 1);
    trs_screen_init();
    // Drive 1 is triggered again while still busy, and must show lit in the new window even though
    // its state has not changed. Hard disk 2 gets no new call, so it depends on the initialisation
    // alone to draw it lit.
    trs_disk_led(1, 1);
    EXPECT_EQ(window_pixel_at(border_width + 24, y), on);
    EXPECT_EQ(window_pixel_at(OrigWidth - border_width - 88 + 48, y), on);
    EXPECT_EQ(window_pixel_at(border_width, y), off);
    for (int tick = 0; tick < 2 * 40; tick++) {
        trs_disk_led(0, 0);
    }
    EXPECT_EQ(window_pixel_at(border_width + 24, y), off);
}
