// The hi-res board's registers reached through the Model III and 4 ports and
// the Model III video memory: address steps, layout switches, the window
// drawn byte by byte, the Micro-Labs memory redirection and the snapshot
// share.
#include "video/test_grafyx.h"

#include <cstdio>
#include <vector>

namespace {

struct HiResBoard : GraphicsBoardTest {};

// Writes by coordinates instead of through the ports, over the board's 128 columns of 256 lines.
// Tests need it because the board's memory outlasts a machine.
void clear_board()
{
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 128; x++) {
            grafyx_write_byte(x, y, 0);
        }
    }
}

// The board byte at (x, y), read through the ports without stepping.
int board_byte(int x, int y)
{
    // 0x30 holds X and Y after a read, and grafyx_enable in bit 0 keeps the picture shown or
    // hidden as it was. The mode and address registers are left changed, so a caller that goes on
    // using the ports must set them again.
    z80_out(0x83, 0x30 | grafyx_enable);
    z80_out(0x80, x);
    z80_out(0x81, y);
    return z80_in(0x82);
}

// One mode value with a start address and the place where the second access must land. The
// registers take eight bits of X, but next_x is a board column, 0 to 127.
struct StepCase {
    const char* name;
    int mode;
    int x, y;            // registers before the first write
    int next_x, next_y;  // board byte of the second write
};

TEST_F(HiResBoard, WritesStepTheAddressAsTheModeRegisterSays)
{
    // Bits 0x04 and 0x08 turn the X and Y steps downward; 0x40 and 0x80 hold X and Y after a
    // write. Mode 0x48 therefore holds X and moves Y down, taking (3, 0) to (3, 255).
    const StepCase cases[] = {
        {"mode 0 steps both up", 0x00, 5, 7, 6, 8},
        {"no X step after a write", 0x40, 5, 7, 5, 8},
        {"no Y step after a write", 0x80, 5, 7, 6, 7},
        {"no step at all", 0xC0, 5, 7, 5, 7},
        {"both step down", 0x0C, 5, 7, 4, 6},
        {"X down, Y up", 0x04, 5, 7, 4, 8},
        {"the read bits leave writes stepping", 0x30, 5, 7, 6, 8},
        {"X wraps from 0xFF to 0; the memory takes its low 7 bits", 0x80, 0xFF, 7, 0, 7},
        {"X 0x80 is column 0; a step down gives column 127", 0x84, 0x80, 9, 127, 9},
        {"Y wraps from 255 to 0", 0x40, 3, 255, 3, 0},
        {"Y wraps from 0 down to 255", 0x48, 3, 0, 3, 255},
    };
    start_machine(MODEL_4, 1);
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a byte left by an earlier case could stand in for one that this case
        // failed to write.
        clear_board();
        z80_out(0x83, c.mode);
        z80_out(0x80, c.x);
        z80_out(0x81, c.y);
        z80_out(0x82, 0xA5);
        // The step itself cannot be seen, so a second, different byte marks where the first write
        // left the address.
        z80_out(0x82, 0x5A);
        EXPECT_EQ(board_byte(c.next_x, c.next_y), 0x5A);
        // When the address holds, as in mode 0xC0, the second byte replaces the first and there is
        // no 0xA5 left to look for. The mask turns register X into its column: 0xFF is column 127.
        if (c.next_x != (c.x & 0x7F) || c.next_y != c.y) {
            EXPECT_EQ(board_byte(c.x & 0x7F, c.y), 0xA5);
        }
    }
}

// Gives neighbouring bytes different values, so a wrong step is noticed: (5, 7) holds 218, (6, 7)
// holds 221, (5, 8) holds 247 and (6, 8) holds 250.
int pattern_byte(int x, int y)
{
    return (x * 3 + y * 29) & 0xFF;
}

TEST_F(HiResBoard, ReadsStepTheAddressAsTheModeRegisterSays)
{
    // Reads have their own hold bits, 0x10 for X and 0x20 for Y, while the direction bits 0x04 and
    // 0x08 serve reads and writes alike.
    const StepCase cases[] = {
        {"mode 0 steps both up", 0x00, 5, 7, 6, 8},
        {"no X step after a read", 0x10, 5, 7, 5, 8},
        {"no Y step after a read", 0x20, 5, 7, 6, 7},
        {"no step at all", 0x30, 5, 7, 5, 7},
        {"both step down", 0x0C, 5, 7, 4, 6},
        {"the write bits leave reads stepping", 0xC0, 5, 7, 6, 8},
        {"X wraps from 0xFF to 0", 0x20, 0xFF, 7, 0, 7},
        {"Y wraps from 0 down to 255", 0x18, 3, 0, 3, 255},
    };
    start_machine(MODEL_4, 1);
    // One fill serves all the cases, since they only read.
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 128; x++) {
            grafyx_write_byte(x, y, pattern_byte(x, y));
        }
    }
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        z80_out(0x83, c.mode);
        z80_out(0x80, c.x);
        z80_out(0x81, c.y);
        // The first read returns the byte at the address as set and steps afterwards; the second
        // shows where the step went.
        EXPECT_EQ(z80_in(0x82), pattern_byte(c.x & 0x7F, c.y));
        EXPECT_EQ(z80_in(0x82), pattern_byte(c.next_x, c.next_y));
    }
}

struct LayoutCase {
    const char* name;
    int request_meanwhile;  // 80 x 24 asked for through port 0x84 while the board is on
    int layout_after;
};

TEST_F(HiResBoard, BoardInPlaceOfTheTextTakesThe80x24LayoutAndGivesBackTheRequestedOne)
{
    const LayoutCase cases[] = {
        {"no request: back to 64 x 16", 0, 0},
        {"80 x 24 requested meanwhile: stays", 1, 1},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        start_machine(MODEL_4, 1);
        // start_machine has switched the overlay off, so showing the board replaces the text and
        // takes the 80 x 24 layout at once.
        z80_out(0x83, 0x01);
        EXPECT_EQ(screen640x240, 1);
        EXPECT_EQ(row_chars, 80);
        EXPECT_EQ(col_chars, 24);
        // The request is only remembered in text80x24 while the board holds the layout; hiding the
        // board then applies it.
        z80_out(0x84, c.request_meanwhile ? 0x04 : 0x00);
        EXPECT_EQ(screen640x240, 1) << "the board keeps the layout";
        z80_out(0x83, 0x00);
        EXPECT_EQ(screen640x240, c.layout_after);
        EXPECT_EQ(text80x24, c.request_meanwhile);
    }
}

TEST_F(HiResBoard, OverlaySwitchGivesTheTextItsLayoutBack)
{
    start_machine(MODEL_4, 1);
    z80_out(0x83, 0x01);
    ASSERT_EQ(screen640x240, 1);
    // Over the text the board has to fit the text's own layout, so 64 x 16 returns although the
    // board stays enabled.
    z80_out(0x8E, 1);
    EXPECT_EQ(grafyx_overlay, 1);
    EXPECT_EQ(screen640x240, 0);
    z80_out(0x8E, 0);
    EXPECT_EQ(screen640x240, 1);
}

TEST_F(HiResBoard, MicroLabsModeBit1SwitchesTheOverlayOff)
{
    grafyx_set_microlabs(1);
    start_machine(MODEL_III, 1);
    z80_out(0x83, 0x01);
    EXPECT_EQ(grafyx_overlay, 1);
    EXPECT_EQ(screen640x240, 0);
    // In this configuration bit 1 of the mode works in reverse: clear puts the picture over the
    // text, set puts it in place of the text.
    z80_out(0x83, 0x03);
    EXPECT_EQ(grafyx_overlay, 0);
    EXPECT_EQ(screen640x240, 1);
}

// Only the one cell's pixels change, exclusively over the text.
TEST_F(HiResBoard, OverlayWritingTheSameByteTwiceLeavesTheWindowAsTheFirstWrite)
{
    start_machine(MODEL_4, 3);
    clear_board();
    mem_write(0x3C00, 'W');
    z80_out(0x8E, 1);
    // 0xC0 holds the address, so both writes below hit the same byte.
    z80_out(0x83, 0x01 | 0xC0);
    z80_out(0x80, 0);
    z80_out(0x81, 4);
    z80_out(0x82, 0x3C);
    const Expected once = [](int x, int y) {
        const bool board = y / scale_y == 4 && x / scale_x >= 2 && x / scale_x < 6;
        // Exclusive or: a board pixel over a lit pixel of the W turns it dark.
        return text_lit(x, y) != board;
    };
    EXPECT_TRUE(window_shows(once));
    // Drawing is by exclusive or, so a second write that merely drew the byte again would wipe out
    // the first.
    z80_out(0x82, 0x3C);
    EXPECT_TRUE(window_shows(once));
}

TEST_F(HiResBoard, BytesOutsideTheShownWindowChangeNoPixel)
{
    start_machine(MODEL_4, 1);
    clear_board();
    z80_out(0x83, 0x01 | 0xC0);
    ASSERT_EQ(row_chars, 80);
    const Expected blank = [](int, int) { return false; };
    EXPECT_TRUE(window_shows(blank));
    z80_out(0x80, 80);
    z80_out(0x81, 0);
    z80_out(0x82, 0xFF);
    z80_out(0x80, 0);
    z80_out(0x81, 240);
    z80_out(0x82, 0xFF);
    EXPECT_TRUE(window_shows(blank));
    EXPECT_EQ(board_byte(80, 0), 0xFF);
    EXPECT_EQ(board_byte(0, 240), 0xFF);
}

// In double-width text each character covers two of the picture's cells;
// the picture itself keeps its width.
// In turbo the board's bytes are drawn at the next push: over the text (a
// double-width cell covering two of them), in place of it, at offsets; the
// window then shows what drawing each byte at once shows.
TEST_F(HiResBoard, TurboBoardWritesShowAtThePushAsTheyWouldAtOnce)
{
    struct Case {
        const char* name;
        int overlay;
        int expanded;
        int xoffset;
    };
    const Case cases[] = {
        {"in place of the text", 0, 0, 0},
        {"in place of the text at an offset", 0, 0, 100},
        {"over the text", 1, 0, 0},
        {"over double-width text", 1, 1, 0},
        {"over the text at an offset", 1, 0, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Uint8> shown[2];
        // The run without turbo comes first and gives the picture that the turbo run must match.
        for (int turbo : {0, 1}) {
            start_machine(MODEL_4, 2);
            for (int i = 0; i < 1024; i++) {
                mem_write(0x3C00 + i, 'A' + i % 26);
            }
            // The board keeps its memory across machines: clear it while hidden.
            z80_out(0x83, 0x80);
            // Mode 0x80 steps X and holds Y, so 128 writes clear one line.
            for (int line = 0; line < 256; line++) {
                z80_out(0x80, 0);
                z80_out(0x81, line);
                for (int column = 0; column < 128; column++) {
                    z80_out(0x82, 0);
                }
            }
            trs_screen_expanded(c.expanded);
            z80_out(0x8C, c.xoffset);
            z80_out(0x8E, c.overlay);
            z80_out(0x83, 0x81);  // shown, X steps after each write, Y holds
            // Pushes everything drawn so far, so that the difference from "before" comes from the
            // board writes alone.
            trs_x_flush();
            const std::vector<Uint8> before = text_area_pixels();
            timer_overclock = turbo;
            for (int line : {0, 7, 30, 101, 191}) {
                // At offset 100 the writes start at column 103 and run past 127, going on from
                // column 0 because memory takes the low 7 bits of X.
                z80_out(0x80, (c.xoffset + 3) & 0x7F);
                z80_out(0x81, line);
                for (int i = 0; i < 40; i++) {
                    // 0x81 keeps both outer bits set, so no byte is blank on the cleared board.
                    z80_out(0x82, (line * 7 + i * 13) | 0x81);
                }
            }
            // The push comes while turbo is still on, so it is what draws the delayed bytes.
            trs_x_flush();
            timer_overclock = 0;
            shown[turbo] = text_area_pixels();
            // Keeps the final comparison from passing on two windows that both missed the writes.
            EXPECT_FALSE(shown[turbo] == before) << "the bytes must show";
            trs_screen_expanded(0);
        }
        EXPECT_TRUE(shown[1] == shown[0]);
    }
}

TEST_F(HiResBoard, ExpandedTextShowsEveryCellOfThePictureOverIt)
{
    start_machine(MODEL_4, 1);
    clear_board();
    mem_write(0x3C00, 'E');
    z80_out(0x8E, 1);
    z80_out(0x83, 0x01 | 0x80);
    z80_out(0x80, 0);
    z80_out(0x81, 2);
    for (int column = 0; column < 4; column++) {
        z80_out(0x82, 0xF0);
    }
    // Expanded mode is set after the bytes are drawn, so the picture must survive the switch to
    // wide cells.
    z80_out(0xEC, 0x04);
    ASSERT_TRUE(currentmode & EXPANDED);
    const Expected lit = [](int x, int y) {
        const int wide = 2 * cur_char_width;
        // A wide cell shows every second screen position: with 8-pixel cells, x = 20 lies in wide
        // cell 1, which shows position 2.
        const int position = (y / cur_char_height) * row_chars + (x / wide) * 2;
        const Uchar* glyph = trs_char_data[trs_charset][trs_screen[position]];
        const bool text = glyph[(y % cur_char_height) / scale_y] >> ((x % wide) / (2 * scale_x)) & 1;
        // The glyph's lowest bit is its left pixel, but the board's highest bit is: 0xF0 lights
        // pixels 0 to 3 of each of the four bytes. The board's pixels are not doubled.
        const bool board = y / scale_y == 2 && x / cur_char_width < 4 && (x / scale_x) % 8 < 4;
        return text != board;
    };
    EXPECT_TRUE(window_shows(lit));
}

TEST_F(HiResBoard, ResetSwitchesTheBoardOffAndKeepsMemoryAddressAndOffsets)
{
    start_machine(MODEL_4, 1);
    z80_out(0x8C, 17);
    z80_out(0x8D, 33);
    z80_out(0x83, 0x01 | 0xC0);
    z80_out(0x80, 9);
    z80_out(0x81, 11);
    z80_out(0x82, 0x77);
    grafyx_write_mode(0);
    EXPECT_EQ(grafyx_enable, 0);
    EXPECT_EQ(screen640x240, 0);
    EXPECT_EQ(grafyx_xoffset, 17);
    EXPECT_EQ(grafyx_yoffset, 33);
    // Mode 0xC0 held the address after the write, and this read returns its byte before any step.
    EXPECT_EQ(z80_in(0x82), 0x77) << "the address stayed at 9, 11";
}

TEST_F(HiResBoard, ANewMachineStartsWithBothBoardsOut)
{
    start_machine(MODEL_4, 1);
    z80_out(0x83, 0x01);
    ASSERT_EQ(grafyx_enable, 1);
    trs_screen_var_reset();
    EXPECT_EQ(grafyx_enable, 0);
    start_machine(MODEL_I, 1);
    // Switching this board on can print a raster warning, which is captured to keep it out of the
    // test output.
    testing::internal::CaptureStdout();
    z80_out(1, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(hrg_enable, 1);
    trs_screen_var_reset();
    EXPECT_EQ(hrg_enable, 0);
}

struct MicroLabs : GraphicsBoardTest {
    void SetUp() override
    {
        // The base set-up must run first: it saves the setting that the next line changes, for
        // TearDown to restore.
        GraphicsBoardTest::SetUp();
        grafyx_set_microlabs(1);
        start_machine(MODEL_III, 1);
        clear_board();
    }
};

TEST_F(MicroLabs, VideoWritesReachTheBoardLineOfTheirRowWhileTheMemoryBitIsOn)
{
    // Bit 0x80 sends video memory to the board, 0x40 would show the picture, and the line number
    // sits from bit 1 up.
    z80_out(0xFF, 0xA0 | 3 << 1);  // memory on, line 3, picture hidden
    ASSERT_EQ(grafyx_m3_active(), 1);
    // 0x3C40 is 64 bytes into video memory: row 1, column 0.
    mem_write(0x3C40, 0x81);
    EXPECT_EQ(trs_screen[64], ' ') << "the text is not written";
    EXPECT_EQ(mem_read(0x3C40), 0x81) << "reads return the board byte";
    z80_out(0xFF, 0x20 | 3 << 1);
    EXPECT_EQ(grafyx_m3_active(), 0);
    EXPECT_EQ(mem_read(0x3C40), ' ') << "reads return the text again";
    EXPECT_EQ(board_byte(0, 15), 0x81) << "row 1, column 0, line 3";
}

TEST_F(MicroLabs, MemoryBitReachesTheBoardOnlyOnAModelIIIWithTheBoardConfigured)
{
    z80_out(0xFF, 0xA0);
    EXPECT_EQ(grafyx_m3_active(), 1);
    grafyx_set_microlabs(0);
    EXPECT_EQ(grafyx_m3_active(), 0);
    grafyx_set_microlabs(1);
    trs_model = MODEL_4;
    EXPECT_EQ(grafyx_m3_active(), 0);
    trs_model = MODEL_III;
    // The model and the setting both allow access again here, so the 0 that follows comes from the
    // reset clearing the memory bit.
    grafyx_m3_reset();
    EXPECT_EQ(grafyx_m3_active(), 0);
    EXPECT_EQ(grafyx_enable, 0);
}

TEST_F(MicroLabs, ModeShowsThePictureOverTheText)
{
    // 0x40 shows the picture without the memory bit 0x80; the two work separately.
    z80_out(0xFF, 0x60);
    EXPECT_EQ(grafyx_enable, 1);
    EXPECT_EQ(grafyx_overlay, 1);
    EXPECT_EQ(screen640x240, 0);
    z80_out(0xFF, 0x20);
    EXPECT_EQ(grafyx_enable, 0);
}

// The ROM's scroll is a block move of 960 bytes; with the memory bit on it
// moves the board's line of every row up one row, byte by byte.
TEST_F(MicroLabs, ScrollWithTheMemoryBitOnMovesTheBoardLineUpOneRow)
{
    // Written before the memory bit goes on, so it lands in the text and can prove that the text
    // stays put.
    mem_write(0x3C00 + 2 * 64 + 5, 'T');
    z80_out(0xFF, 0xA0 | 7 << 1);
    for (int row = 0; row < 16; row++) {
        mem_write(0x3C00 + row * 64 + 5, 0x10 + row);
    }
    // Copies upward from 0x3C40 to 0x3C00, 15 rows of 64 bytes. The target lies below the source,
    // so each byte is read before it is overwritten.
    mem_block_transfer(0x3C00, 0x3C40, 1, 960);
    for (int row = 0; row < 15; row++) {
        EXPECT_EQ(board_byte(5, 12 * row + 7), 0x10 + row + 1) << "row " << row;
    }
    EXPECT_EQ(board_byte(5, 12 * 15 + 7), 0x10 + 15) << "the last row keeps its byte";
    EXPECT_EQ(trs_screen[2 * 64 + 5], 'T') << "the text does not scroll";
}

TEST_F(HiResBoard, SnapshotShareIsTheMemoryThenSevenRegisterBytes)
{
    start_machine(MODEL_4, 1);
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 128; x++) {
            grafyx_write_byte(x, y, (x + 3 * y) & 0xFF);
        }
    }
    // Eight bits of X are kept although only seven pick the column, so the snapshot must hold 0x85
    // and not 5.
    grafyx_write_x(0x85);
    grafyx_write_y(0x42);
    grafyx_xoffset = 100;
    grafyx_yoffset = 200;
    grafyx_enable = 1;
    grafyx_overlay = 1;
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    grafyx_save(file);
    EXPECT_EQ(ftell(file), 32768 + 7);
    std::vector<unsigned char> bytes(32768 + 7);
    rewind(file);
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(bytes[1 * 128 + 2], 5) << "row by row";
    const std::vector<unsigned char> registers(bytes.end() - 7, bytes.end());
    // The order is X, Y, enable, overlay, X offset, Y offset, then X once more.
    EXPECT_EQ(registers, (std::vector<unsigned char>{0x85, 0x42, 1, 1, 100, 200, 0x85}));

    // A snapshot with another X in the second slot, an out-of-range X
    // offset and a stray enable value.
    bytes[0] = 0xEE;
    // Enable 7 must load as 1 and X offset 0xE4 as its low seven bits, 0x64. The two X slots
    // differ to show which one counts.
    const unsigned char stored[7] = {0x11, 0x22, 7, 0, 0xE4, 0x33, 0x44};
    std::copy(stored, stored + 7, bytes.end() - 7);
    // A stream open for update needs a repositioning between reading and writing; this one also
    // makes the new bytes replace the old from the start.
    rewind(file);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    rewind(file);
    grafyx_load(file);
    fclose(file);
    EXPECT_EQ(grafyx_enable, 1);
    EXPECT_EQ(grafyx_overlay, 0);
    EXPECT_EQ(grafyx_xoffset, 0x64);
    EXPECT_EQ(grafyx_yoffset, 0x33);
    z80_out(0x83, 0x30);
    // 0x44 + 3 * 0x22 is 170; X from the first slot, 0x11, would give 119.
    EXPECT_EQ(z80_in(0x82), (0x44 + 3 * 0x22) & 0xFF) << "X from the second slot, Y 0x22";
    // The byte altered in the file shows that the memory was loaded too, not just left as it was.
    EXPECT_EQ(board_byte(0, 0), 0xEE);
}

}  // namespace
