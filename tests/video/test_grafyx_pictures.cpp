// Z-80 programs draw known pictures through each graphics board; the window
// must show them pixel for pixel, with or without the text, at scales 1 and
// 3, and again after the window is re-created for another scale or for full
// screen.
#include "video/test_grafyx.h"

#include <array>
#include <cstdio>
#include <string>

#include "file_helpers.h"
#include "gui/trs_sdl_events.h"
#include "state/trs_config.h"

#if __has_include("video/hires.h") && __has_include("video/microlabs.h") && __has_include("video/hrg1b.h")
#include "video/hires.h"
#include "video/hrg1b.h"
#include "video/microlabs.h"
// The three headers supply the program bytes, sizes and addresses used below. If any one is
// absent, everything under the next #ifdef drops out, so the file still compiles but holds no
// tests.
#define HAVE_BOARD_PROGRAMS 1
#endif

#ifdef HAVE_BOARD_PROGRAMS

namespace {

using Board = std::array<std::array<Uchar, 128>, 256>;

// What hires.z80 draws.
Board hires_reference()
{
    // Value initialisation clears every byte, so a pixel not set below is expected dark.
    Board b{};
    for (int line = 20; line < 60; line++) {
        for (int column = 10; column < 20; column++) {
            b[line][column] = 0xFF;
        }
    }
    for (int i = 0; i < 256; i++) {
        b[i][i / 8] = static_cast<Uchar>(0x80 >> (i % 8));
    }
    b[255][127] = 0x01;
    b[255][0] = 0x80;
    b[0][127] = 0x01;
    b[255][126] = 0x10;
    b[200][100] = 0x80;
    b[183][51] = 0x01;
    return b;
}

// What microlabs.z80 draws in the 64 x 192 bytes a Model III shows.
Board microlabs_reference()
{
    Board b{};
    for (int line = 20; line < 60; line++) {
        for (int column = 10; column < 20; column++) {
            b[line][column] = 0xFF;
        }
    }
    for (int i = 0; i < 192; i++) {
        b[i][i / 8] = static_cast<Uchar>(0x80 >> (i % 8));
    }
    b[0][63] = 0x01;
    b[191][0] = 0x80;
    b[191][63] = 0x01;
    return b;
}

// The board pixel that text-area pixel (x, y) shows through a window at
// byte offset xoff and line offset yoff.
bool board_lit(const Board& b, int xoff, int yoff, int x, int y)
{
    // Scaling is undone first, then the offset is added, then the sum wraps at the edge of the
    // 1024 x 256 board. A byte offset counts eight pixels, so xoff 100 moves the window by 800.
    const int px = (x / scale_x + 8 * xoff) % 1024;
    const int line = (y / scale_y + yoff) % 256;
    return b[line][px / 8] & (0x80 >> (px % 8));
}

// Writes go through mem_write, like a program's own, starting at cell `position` of the text
// memory at 3C00h.
void put_text(int position, const char* text)
{
    for (int i = 0; text[i]; i++) {
        mem_write(0x3C00 + position + i, text[i]);
    }
}

// Sets one parameter byte of a loaded program, so it belongs between load_program and run_program.
void patch(int address, int value)
{
    mem_write(address, value);
}

// The event is queued and then handled in the same call, so the caller can check the new scale or
// screen mode straight away. A failed assertion here leaves only this helper, not the calling
// test.
void push_alt_key(SDLKey sym)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = KMOD_LALT;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
    trs_get_event(0);
}

// The window after each way of re-creating it: both scale hot keys (one
// wrapping from 1 to 4) and a full-screen switch there and back.
void expect_picture_after_reinitialisation(const Expected& lit)
{
    // The starting scale differs between cases, so the checks are relative to it: 1 % 4 + 1 = 2,
    // and 3 % 4 + 1 = 4.
    const int first = scale_x;
    push_alt_key(SDLK_EQUALS);
    ASSERT_EQ(scale_x, first % 4 + 1);
    EXPECT_TRUE(window_shows(lit)) << " after scale up to " << scale_x;
    // Two steps down from one above the start end one below it: 3 goes to 4, then 3, then 2.
    push_alt_key(SDLK_MINUS);
    push_alt_key(SDLK_MINUS);
    EXPECT_TRUE(window_shows(lit)) << " after scale down to " << scale_x;
    push_alt_key(SDLK_RETURN);
    ASSERT_EQ(fullscreen, 1);
    EXPECT_TRUE(window_shows(lit)) << " in full screen at scale " << scale_x;
    push_alt_key(SDLK_RETURN);
    ASSERT_EQ(fullscreen, 0);
    EXPECT_TRUE(window_shows(lit)) << " back in the window at scale " << scale_x;
}

// Offsets are in the board's own units: xoff in bytes of eight pixels, yoff in lines. With overlay
// 0 the board takes the place of the text; with 1 the two are combined.
struct HiResCase {
    const char* name;
    int model;
    int scale;
    int overlay;
    int text80x24;
    int xoff;
    int yoff;
    int draw;  // mode while drawing: 1 draws each byte into the shown window
};

// Google Test finds this by argument-dependent lookup and prints it for a failing parameter. The
// scale is added because several cases share a name.
void PrintTo(const HiResCase& c, std::ostream* os)
{
    *os << c.name << " at scale " << c.scale;
}

struct HiResPicture : GraphicsBoardTest, testing::WithParamInterface<HiResCase> {};

// `turbo` 1 runs the program in turbo.
void draw_hires(const HiResCase& c, int turbo = 0)
{
    start_machine(c.model, c.scale);
    timer_overclock = turbo;
    if (c.text80x24) {
        z80_out(0x84, 0x04);
    }
    put_text(0, "HI-RES BOARD OVER THE TEXT");
    // The position is a plain memory offset, so with 80 x 24 text these words land elsewhere: 64 *
    // 15 + 40 = 1000, which is row 12, column 40.
    put_text(64 * 15 + 40, "LAST ROW");
    load_program(hires, hires_size, hires_start);
    patch(hires_draw, c.draw);
    patch(hires_shown, 1);
    patch(hires_xoff, c.xoff);
    patch(hires_yoff, c.yoff);
    patch(hires_overlay, c.overlay);
    run_program(hires_start, hires_done);
}

Expected hires_expected(const HiResCase& c)
{
    const Board b = hires_reference();
    const bool text_shown = c.overlay;
    // Overlay is an exclusive or: a pixel lit in both the board and the text is dark. The board
    // and the case are captured by value because the function outlives this call. The scale is
    // read at each call instead, so one expectation serves before and after a scale change.
    return [b, c, text_shown](int x, int y) {
        return board_lit(b, c.xoff, c.yoff, x, y) != (text_shown && text_lit(x, y));
    };
}

TEST_P(HiResPicture, WindowShowsTheBoardWithOrWithoutTheText)
{
    const HiResCase& c = GetParam();
    draw_hires(c);
    ASSERT_EQ(grafyx_enable, 1);
    // A board in place of the text brings the 640 x 240 layout even when the text is 64 x 16. An
    // overlay keeps the layout of the text, so there it is 640 x 240 only with 80 x 24 text.
    const bool replaces = !c.overlay;
    EXPECT_EQ(screen640x240, replaces || c.text80x24);
    EXPECT_EQ(row_chars, screen640x240 ? 80 : 64);
    EXPECT_EQ(cur_char_height, (screen640x240 ? 10 : 12) * scale_y);
    EXPECT_TRUE(window_shows(hires_expected(c)));
}

TEST_P(HiResPicture, PictureSurvivesScaleChangesAndFullScreen)
{
    const HiResCase& c = GetParam();
    draw_hires(c);
    expect_picture_after_reinitialisation(hires_expected(c));
}

// In turbo the board's bytes and the text are drawn at the next push; the
// window then shows what drawing each byte at once shows.
TEST_P(HiResPicture, TurboShowsThePictureOnceTheWindowIsPushed)
{
    const HiResCase& c = GetParam();
    draw_hires(c, 1);
    // The flush comes while turbo is still on, so it is this push that has to bring out the
    // waiting drawing.
    trs_x_flush();
    timer_overclock = 0;
    EXPECT_TRUE(window_shows(hires_expected(c)));
}

TEST_F(GraphicsBoardTest, MovingTheWindowRedrawsItAtTheNewOffsets)
{
    for (int overlay : {0, 1}) {
        SCOPED_TRACE(overlay ? "overlay" : "in place of the text");
        // The program draws at offsets 0, 0 and nothing is drawn by it afterwards, so the new view
        // can only come from the two port writes.
        HiResCase c{"", MODEL_4, 3, overlay, 0, 0, 0, 1};
        draw_hires(c);
        // 100 + 128 = 228, and 228 & 127 = 100, the offset expected below.
        z80_out(0x8C, 100 + 128);  // the offset register keeps 7 bits
        z80_out(0x8D, 200);
        c.xoff = 100;
        c.yoff = 200;
        EXPECT_TRUE(window_shows(hires_expected(c)));
    }
}

// The Model III has no offset or overlay ports: its board always replaces
// the text.
const HiResCase kHiResCases[] = {
    {"Model 4 board replacing the text", MODEL_4, 1, 0, 0, 0, 0, 1},
    {"Model 4 board replacing the text", MODEL_4, 3, 0, 0, 0, 0, 1},
    {"Model 4 board drawn hidden, then shown", MODEL_4, 1, 0, 0, 0, 0, 0},
    {"Model 4 window at offsets 100, 200", MODEL_4, 1, 0, 0, 100, 200, 1},
    {"Model 4 window at offsets 100, 200", MODEL_4, 3, 0, 0, 100, 200, 1},
    {"Model 4 window at offsets 100, 200 drawn hidden", MODEL_4, 3, 0, 0, 100, 200, 0},
    {"Model 4 overlay on 64 x 16 text", MODEL_4, 1, 1, 0, 0, 0, 1},
    {"Model 4 overlay on 64 x 16 text", MODEL_4, 3, 1, 0, 0, 0, 1},
    {"Model 4 overlay drawn hidden, then shown", MODEL_4, 3, 1, 0, 0, 0, 0},
    {"Model 4 overlay at offsets 100, 200", MODEL_4, 1, 1, 0, 100, 200, 1},
    {"Model 4 overlay on 80 x 24 text", MODEL_4, 1, 1, 1, 100, 200, 1},
    {"Model 4 overlay on 80 x 24 text", MODEL_4, 3, 1, 1, 0, 0, 1},
    {"Model III board replacing the text", MODEL_III, 1, 0, 0, 0, 0, 1},
    {"Model III board replacing the text", MODEL_III, 3, 0, 0, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Boards, HiResPicture, testing::ValuesIn(kHiResCases));

struct MicroLabsCase {
    int scale;
    int show_while_drawing;
};

struct MicroLabsPicture : GraphicsBoardTest, testing::WithParamInterface<MicroLabsCase> {};

// The board comes in through the configuration's "microlabs" option.
void configure_microlabs()
{
    const TempDir dir{"microlabs"};
    char saved_config[CONFIG_NAME_SIZE];
    // Loading the temporary file must not leave its name in trs_config_file, since `dir` lasts
    // only as long as this function. The name is put back before the assertions, which may return
    // early.
    snprintf(saved_config, sizeof saved_config, "%s", trs_config_file);
    const int loaded = trs_load_config_file(dir.write("microlabs.t8c", "microlabs\n").c_str());
    snprintf(trs_config_file, sizeof trs_config_file, "%s", saved_config);
    ASSERT_EQ(loaded, 1);
    ASSERT_EQ(grafyx_get_microlabs(), 1);
}

void draw_microlabs(const MicroLabsCase& c, int turbo = 0)
{
    configure_microlabs();
    start_machine(MODEL_III, c.scale);
    timer_overclock = turbo;
    put_text(0, "MICRO-LABS OVER THE TEXT");
    put_text(64 * 15 + 50, "BOTTOM");
    load_program(microlabs, microlabs_size, microlabs_start);
    // The final value 0x60 contains the 0x40 used here, so both cases end with the board shown and
    // differ only in whether it is shown during drawing.
    patch(microlabs_show, c.show_while_drawing ? 0x40 : 0x00);
    patch(microlabs_final, 0x60);
    run_program(microlabs_start, microlabs_done);
}

Expected microlabs_expected()
{
    const Board b = microlabs_reference();
    return [b](int x, int y) { return board_lit(b, 0, 0, x, y) != text_lit(x, y); };
}

TEST_P(MicroLabsPicture, WindowShowsTheBoardOverTheText)
{
    draw_microlabs(GetParam());
    ASSERT_EQ(grafyx_enable, 1);
    EXPECT_EQ(grafyx_m3_active(), 0);
    // The overlay leaves the text layout alone, unlike a hi-res board that replaces the text.
    EXPECT_EQ(screen640x240, 0);
    EXPECT_EQ(mem_read(0x3C00), 'M') << "with the memory bit off, reads return the text";
    EXPECT_TRUE(window_shows(microlabs_expected()));
}

TEST_P(MicroLabsPicture, TurboShowsThePictureOnceTheWindowIsPushed)
{
    draw_microlabs(GetParam(), 1);
    trs_x_flush();
    timer_overclock = 0;
    EXPECT_TRUE(window_shows(microlabs_expected()));
}

TEST_P(MicroLabsPicture, PictureSurvivesScaleChangesAndFullScreen)
{
    draw_microlabs(GetParam());
    expect_picture_after_reinitialisation(microlabs_expected());
}

INSTANTIATE_TEST_SUITE_P(Boards, MicroLabsPicture, testing::Values(MicroLabsCase{1, 1}, MicroLabsCase{3, 1}, MicroLabsCase{1, 0}));

// What hrg1b.z80 draws: 12 planes of 1024 bytes.
using HrgBoard = std::array<std::array<Uchar, 1024>, 12>;

// The plane is the line within a character cell, and the index in a plane is row * 64 + column, as
// in text memory. Each byte holds six pixels, with bit 0 leftmost.
HrgBoard hrg_reference()
{
    HrgBoard b{};
    for (int line = 0; line < 12; line++) {
        for (int row = 2; row <= 4; row++) {
            for (int column = 10; column < 20; column++) {
                b[line][row * 64 + column] = 0x3F;
            }
        }
    }
    // Line i lights pixel i. For i = 100: plane 4, row 8, column 16, bit 4.
    for (int i = 0; i < 192; i++) {
        b[i % 12][(i / 12) * 64 + i / 6] = static_cast<Uchar>(1 << (i % 6));
    }
    b[0][63] = 0x20;
    b[11][15 * 64] = 0x01;
    b[11][15 * 64 + 63] = 0x20;
    return b;
}

// The HRG1B pixel (0-5) or line (0-11) of a cell that in-cell offset `at`
// falls in, the cell's `size` pixels being shared out by integer division.
int hrg_part(int at, int size, int parts)
{
    // Part p ends before (p + 1) * size / parts. Eight pixels in six parts end at 1, 2, 4, 5, 6
    // and 8, so offsets 2 and 3 both fall in part 2. The last end equals `size`, so the loop stops
    // for any offset inside the cell.
    int part = 0;
    while ((part + 1) * size / parts <= at) {
        part++;
    }
    return part;
}

Expected hrg_expected()
{
    const HrgBoard b = hrg_reference();
    return [b](int x, int y) {
        const int position = (y / cur_char_height) * row_chars + x / cur_char_width;
        const int pixel = hrg_part(x % cur_char_width, cur_char_width, 6);
        const int line = hrg_part(y % cur_char_height, cur_char_height, 12);
        // Here the board and the text are joined by a plain or: a pixel lit in both stays lit,
        // where the other two boards would darken it.
        return text_lit(x, y) || (b[line][position] >> pixel & 1);
    };
}

struct HrgCase {
    int scale;
    int charset;  // 1: 6-pixel cells, 3: 8-pixel cells
    int early;    // the board on while drawing
};

struct HrgPicture : GraphicsBoardTest, testing::WithParamInterface<HrgCase> {};

void draw_hrg(const HrgCase& c)
{
    // The character set decides the cell width, so it is chosen before the machine starts.
    trs_charset1 = c.charset;
    start_machine(MODEL_I, c.scale);
    put_text(0, "HRG1B WITH THE TEXT");
    // This text fills columns 8 to 22 of row 2 and the block covers columns 10 to 19, so letters
    // show on both sides of solid cells.
    put_text(2 * 64 + 8, "UNDER THE BLOCK");
    load_program(hrg1b, hrg1b_size, hrg1b_start);
    patch(hrg1b_early, c.early);
    run_program(hrg1b_start, hrg1b_done);
}

TEST_P(HrgPicture, WindowShowsTheBoardAndTheText)
{
    testing::internal::CaptureStdout();
    draw_hrg(GetParam());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(hrg_enable, 1);
    EXPECT_TRUE(window_shows(hrg_expected()));
}

TEST_P(HrgPicture, PictureSurvivesScaleChangesAndFullScreen)
{
    testing::internal::CaptureStdout();
    draw_hrg(GetParam());
    expect_picture_after_reinitialisation(hrg_expected());
    // Ends the capture even after a failed assertion in the helper, which returns only from the
    // helper. Google Test allows one capture of stdout at a time.
    testing::internal::GetCapturedStdout();
}

INSTANTIATE_TEST_SUITE_P(Boards, HrgPicture,
                         testing::Values(HrgCase{1, 1, 1}, HrgCase{3, 1, 1}, HrgCase{1, 3, 1}, HrgCase{3, 3, 1},
                                         HrgCase{1, 1, 0}, HrgCase{3, 3, 0}));

}  // namespace

#endif
