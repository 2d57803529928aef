// The Model I's HRG1B board through its ports: addressing, the raster
// warning, and how a write changes the cell it lies in together with the
// text.
#include "video/test_grafyx.h"

#include <array>
#include <string>

namespace {

struct Hrg : GraphicsBoardTest {
    // A Model I in 6-pixel cells (the board's own raster) or 8-pixel ones.
    void start(int charset, int scale)
    {
        trs_charset1 = charset;
        start_machine(MODEL_I, scale);
        testing::internal::CaptureStdout();
        z80_out(1, 0);
        for (int address = 0; address < 0x3000; address++) {
            write(address, 0);
        }
        testing::internal::GetCapturedStdout();
    }

    static void set_address(int address)
    {
        z80_out(2, address & 0xFF);
        z80_out(3, address >> 8);
    }

    static void write(int address, int data)
    {
        set_address(address);
        z80_out(5, data);
    }

    static int read(int address)
    {
        set_address(address);
        return z80_in(4);
    }
};

// The board's pixel `pixel` of line `line` in a cell of the 6-pixel raster
// lights text-area pixel (x, y) of that cell.
bool covers(int x, int y, int position, int line, int pixel, int cell_width)
{
    const int cx = x - (position % row_chars) * cur_char_width;
    const int cy = y - (position / row_chars) * cur_char_height;
    return cx >= pixel * cell_width / 6 && cx < (pixel + 1) * cell_width / 6 && cy >= line * cur_char_height / 12 &&
           cy < (line + 1) * cur_char_height / 12;
}

TEST_F(Hrg, AddressTakesItsLowByteAndSixHighBitsFromTwoPorts)
{
    start(1, 1);
    write(0x1234, 0xC5);
    z80_out(2, 0x35);
    EXPECT_EQ(z80_in(4), 0x00) << "0x1235";
    z80_out(2, 0x34);
    EXPECT_EQ(z80_in(4), 0xC5) << "all eight bits are kept";
    z80_out(3, 0xD2);
    EXPECT_EQ(z80_in(4), 0xC5) << "only six bits of the high byte count";
}

TEST_F(Hrg, AddressesBeyondTheTwelvePlanesReadFFAndIgnoreWrites)
{
    start(1, 1);
    write(0x2FFF, 0x15);
    for (int address : {0x3000, 0x3ABC, 0x3FFF}) {
        write(address, 0x2A);
        EXPECT_EQ(read(address), 0xFF) << address;
    }
    EXPECT_EQ(read(0x2FFF), 0x15);
    EXPECT_EQ(read(0x0000), 0x00);
}

struct RasterCase {
    int charset;
    int scale;
    const char* message;
};

TEST_F(Hrg, SwitchingOnWarnsWhenTheCellIsNotAMultipleOfTheRaster)
{
    const RasterCase cases[] = {
        {3, 2, "character size 16*48 not a multiple of 6*12 HRG raster"},
        {1, 2, nullptr},
        {3, 3, nullptr},
    };
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "charset " << c.charset << " scale " << c.scale);
        trs_charset1 = c.charset;
        start_machine(MODEL_I, c.scale);
        testing::internal::CaptureStdout();
        z80_in(1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(hrg_enable, 1) << "a read of port 1 switches the board on";
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        z80_out(0, 0);
        EXPECT_EQ(hrg_enable, 0);
    }
}

struct CellCase {
    const char* name;
    int charset;
    int scale;
    char code;       // the text under the board's pixels
    int first;       // pixels of line 5 written first
    int second;      // then these
};

constexpr int kCell = 64 * 3 + 7;

// Whatever the order of the writes, the cell ends as the text with the
// board's last pixels over it: the cleared ones show the text beneath.
TEST_F(Hrg, CellShowsTheTextWithTheBoardsLatestPixels)
{
    const CellCase cases[] = {
        {"pixels added over a letter", 1, 1, 'A', 0x05, 0x0F},
        {"pixels cleared over a letter", 1, 1, 'A', 0x3F, 0x21},
        {"pixels cleared over a letter, 8-pixel cells", 3, 3, 'M', 0x3F, 0x12},
        {"pixels cleared over a blank cell", 1, 3, ' ', 0x3F, 0x0C},
        {"pixels moved over a block graphic", 3, 1, static_cast<char>(0x80), 0x38, 0x07},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.charset, c.scale);
        mem_write(0x3C00 + kCell, c.code);
        write(5 * 1024 + kCell, c.first);
        write(5 * 1024 + kCell, c.second);
        const Expected lit = [&c](int x, int y) {
            bool board = false;
            for (int pixel = 0; pixel < 6; pixel++) {
                board |= (c.second >> pixel & 1) && covers(x, y, kCell, 5, pixel, cur_char_width);
            }
            return text_lit(x, y) || board;
        };
        EXPECT_TRUE(window_shows(lit));
    }
}

TEST_F(Hrg, ExpandedModeDrawsEvenAddressesOverDoubleCellsAndStoresOddOnes)
{
    start(1, 1);
    z80_out(0xFF, 0x08);
    ASSERT_TRUE(currentmode & EXPANDED);
    write(2 * 1024 + 10, 0x21);
    write(2 * 1024 + 13, 0x3F);
    EXPECT_EQ(read(2 * 1024 + 13), 0x3F);
    const Expected lit = [](int x, int y) {
        return covers(x, y, 10, 2, 0, 2 * cur_char_width) || covers(x, y, 10, 2, 5, 2 * cur_char_width);
    };
    EXPECT_TRUE(window_shows(lit));
}

TEST_F(Hrg, SwitchingOffLeavesTheTextAlone)
{
    start(1, 3);
    mem_write(0x3C00, 'O');
    for (int line = 0; line < 12; line++) {
        write(line * 1024, 0x3F);
    }
    z80_out(0, 0);
    EXPECT_TRUE(window_shows(text_lit));
    EXPECT_EQ(read(0), 0x3F) << "the board keeps its memory";
}

}  // namespace
