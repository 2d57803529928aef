// The graphics boards. The hi-res board keeps its memory twice: as the
// machine wrote it and, at the window's scale, as the 1-bit bitmap behind
// the surface `image`, so that drawing a byte or the whole window is a few
// surface copies. The HRG1B draws straight into the window as filled
// rectangles over the text it shares the cells with.
#include "video/trs_grafyx.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "base/machine.h"
#include "base/snapshot.h"
#include "timing/trs_interrupt.h"
#include "video/blit.h"
#include "video/trs_sdl_interface.h"

int grafyx_microlabs = DEFAULT_GRAFYX_MICROLABS;
int grafyx_enable = 0;
int grafyx_overlay = 0;
int grafyx_xoffset = 0;
int grafyx_yoffset = 0;
int hrg_enable = 0;

namespace {

constexpr int kBoardLines = 256;
constexpr int kBoardColumns = 128;
constexpr int kMaxScale = 4;

// Mode register (port 0x83).
enum : unsigned {
    MODE_ENABLE = 0x01,
    MODE_OVERLAY_OFF = 0x02,  // only on the Micro-Labs board
    MODE_X_DOWN = 0x04,
    MODE_Y_DOWN = 0x08,
    MODE_READ_HOLDS_X = 0x10,
    MODE_READ_HOLDS_Y = 0x20,
    MODE_WRITE_HOLDS_X = 0x40,
    MODE_WRITE_HOLDS_Y = 0x80,
};

// Micro-Labs mode (Model III cassette port writes with bit 5 set).
enum : unsigned {
    M3_LINE_SHIFT = 1,
    M3_LINE_BITS = 0x0F,
    M3_SHOW = 0x40,
    M3_MEMORY = 0x80,
};
constexpr int kM3TextColumns = 64;
constexpr int kM3LinesPerRow = 12;
constexpr int kM3Positions = 1024;

// HRG1B: 12 planes of one byte per text position, one plane per pixel line
// of the cell; addresses from the end of the last plane hold nothing.
constexpr int kHrgLines = 12;
constexpr int kHrgPlaneBytes = 1024;
constexpr int kHrgEnd = kHrgLines * kHrgPlaneBytes;
constexpr int kHrgPixels = 6;
constexpr unsigned kHrgPixelBits = 0x3F;
constexpr int kHrgMaxRuns = kHrgPixels / 2;

Uchar grafyx_unscaled[kBoardLines][kBoardColumns];
Uchar grafyx_x;     // byte column register; the memory uses its low 7 bits
Uchar grafyx_y;     // line register
Uchar grafyx_mode;  // last value written to the mode register

Uchar hrg_screen[kHrgEnd];
int hrg_addr;  // 0 to 0x3FFF

// Pixel positions inside a cell, from the cell size they were computed for:
// the left edge of each of the six pixels and the cell's right edge, for
// normal and for double-width cells; the top edge of each of the twelve
// lines and the cell's bottom edge.
enum { CELL_NORMAL, CELL_EXPANDED };
int hrg_pixel_x[2][kHrgPixels + 1];
int hrg_pixel_y[kHrgLines + 1];
int hrg_cell_width;
int hrg_cell_height;

// Each bit of a byte repeated `times` times, most significant first, in the
// low 8 * times bits.
constexpr uint32_t widen(unsigned byte, int times)
{
    uint32_t bits = 0;
    for (int bit = 7; bit >= 0; bit--) {
        for (int k = 0; k < times; k++) {
            bits = bits << 1 | (byte >> bit & 1);
        }
    }
    return bits;
}

constexpr std::array<std::array<uint32_t, 256>, kMaxScale> widen_tables()
{
    std::array<std::array<uint32_t, 256>, kMaxScale> tables{};
    for (int scale = 1; scale <= kMaxScale; scale++) {
        for (unsigned byte = 0; byte < 256; byte++) {
            tables[scale - 1][byte] = widen(byte, scale);
        }
    }
    return tables;
}

constexpr auto kWidened = widen_tables();
static_assert(kBoardLines * 2 * kMaxScale * kBoardColumns * kMaxScale <= kGrafyxBytes,
              "the bitmap holds the board at the largest scale");

SDL_Rect make_rect(int x, int y, int w, int h)
{
    SDL_Rect r;
    r.x = static_cast<Sint16>(x);
    r.y = static_cast<Sint16>(y);
    r.w = static_cast<Uint16>(w);
    r.h = static_cast<Uint16>(h);
    return r;
}

bool inside(const SDL_Rect& r, const SDL_Surface* s)
{
    return r.x >= 0 && r.y >= 0 && r.x + r.w <= s->w && r.y + r.h <= s->h;
}

// The bitmap's own scale, which is the window's once the window has been
// re-created for a new scale.
int bitmap_scale_x()
{
    return static_cast<int>(imageSize.bytes_per_line) / kBoardColumns;
}

int bitmap_scale_y()
{
    return static_cast<int>(imageSize.height) / kBoardLines;
}

// Writes `value` as the bitmap cell of board byte (x, y).
void scale_byte(int x, int y, int value)
{
    const int sx = bitmap_scale_x();
    const int sy = bitmap_scale_y();
    if (sx < 1 || sx > kMaxScale || sy < 1 || sy > 2 * kMaxScale) {
        return;
    }
    const int pitch = static_cast<int>(imageSize.bytes_per_line);
    const uint32_t bits = kWidened[sx - 1][value & 0xFF];
    Uchar bytes[kMaxScale];
    for (int i = 0; i < sx; i++) {
        bytes[i] = static_cast<Uchar>(bits >> (8 * (sx - 1 - i)));
    }
    Uchar* at = grafyx + static_cast<size_t>(y) * sy * pitch + x * sx;
    for (int line = 0; line < sy; line++, at += pitch) {
        memcpy(at, bytes, sx);
    }
}

// Where board byte (x, y) appears in the shown window, in byte columns and
// board lines from the window's top-left corner.
struct WindowSpot {
    int column;
    int line;
    bool visible;
};

WindowSpot window_spot(int x, int y)
{
    WindowSpot spot;
    spot.column = (x - grafyx_xoffset + kBoardColumns) % kBoardColumns;
    spot.line = (y - grafyx_yoffset + kBoardLines) % kBoardLines;
    spot.visible = spot.column < row_chars && spot.line < col_chars * cur_char_height / scale_y;
    return spot;
}

// Blits the bitmap cell of board byte (x, y) to its place in the window:
// toggling the window's pixels, or replacing them.
void blit_board_cell(int x, int y, const WindowSpot& spot, bool toggle)
{
    SDL_Rect src = make_rect(x * cur_char_width, y * scale_y, cur_char_width, scale_y);
    SDL_Rect dst = make_rect(left_margin + spot.column * cur_char_width, top_margin + spot.line * scale_y,
                             cur_char_width, scale_y);
    if (!inside(src, image) || !inside(dst, screen)) {
        return;
    }
    TrsSoftBlit(image, &src, screen, &dst, toggle);
    addToDrawList(&dst);
}

void step(unsigned holds_x, unsigned holds_y)
{
    if (!(grafyx_mode & holds_x)) {
        grafyx_x = static_cast<Uchar>(grafyx_mode & MODE_X_DOWN ? grafyx_x - 1 : grafyx_x + 1);
    }
    if (!(grafyx_mode & holds_y)) {
        grafyx_y = static_cast<Uchar>(grafyx_mode & MODE_Y_DOWN ? grafyx_y - 1 : grafyx_y + 1);
    }
}

// The layout the text area needs: 80 x 24 while the picture replaces the
// text, else the one the machine asked for. Returns true when it switched,
// which redraws the screen.
bool select_layout()
{
    const int wanted = (grafyx_enable && !grafyx_overlay) ? 1 : text80x24;
    if (wanted == screen640x240) {
        return false;
    }
    trs_screen_640x240(wanted);
    return true;
}

void show_mode_change(int was_enabled, int was_overlay)
{
    const bool changed = grafyx_enable != was_enabled || (grafyx_enable && grafyx_overlay != was_overlay);
    if (!select_layout() && changed) {
        trs_screen_refresh();
    }
}

// Board line of the Micro-Labs access at video position.
int m3_line(int position)
{
    return (kM3LinesPerRow * (position / kM3TextColumns) + grafyx_y) % kBoardLines;
}

int m3_column(int position)
{
    return position % kM3TextColumns;
}

// Cells that show only the background, where the board's pixels can be
// cleared without redrawing the text.
bool blank_code(int code)
{
    return code == 0x20 || code == 0x80;
}

// Brings the pixel positions up to the cell size in force; returns true
// when they had to be computed anew.
bool hrg_compute_geometry()
{
    if (cur_char_width == hrg_cell_width && cur_char_height == hrg_cell_height) {
        return false;
    }
    hrg_cell_width = cur_char_width;
    hrg_cell_height = cur_char_height;
    for (int i = 0; i <= kHrgPixels; i++) {
        hrg_pixel_x[CELL_NORMAL][i] = i * cur_char_width / kHrgPixels;
        hrg_pixel_x[CELL_EXPANDED][i] = i * 2 * cur_char_width / kHrgPixels;
    }
    for (int i = 0; i <= kHrgLines; i++) {
        hrg_pixel_y[i] = i * cur_char_height / kHrgLines;
    }
    return true;
}

// The window rectangles of one HRG1B byte's pixels: each run of adjacent
// set bits of `bits` becomes one rectangle. Returns how many were stored.
int hrg_runs(unsigned bits, int position, int line, SDL_Rect* out)
{
    const int* xs = hrg_pixel_x[(currentmode & EXPANDED) ? CELL_EXPANDED : CELL_NORMAL];
    const int left = left_margin + (position % row_chars) * cur_char_width;
    const int top = top_margin + (position / row_chars) * cur_char_height + hrg_pixel_y[line];
    const int height = hrg_pixel_y[line + 1] - hrg_pixel_y[line];
    int count = 0;
    for (int i = 0; i < kHrgPixels;) {
        if (!(bits >> i & 1)) {
            i++;
            continue;
        }
        const int first = i;
        while (i < kHrgPixels && (bits >> i & 1)) {
            i++;
        }
        out[count++] = make_rect(left + xs[first], top, xs[i] - xs[first], height);
    }
    return count;
}

Uint32 window_colour(int rgb)
{
    return SDL_MapRGB(screen->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void hrg_fill_runs(unsigned bits, int position, int line, int rgb)
{
    SDL_Rect runs[kHrgMaxRuns];
    const int count = hrg_runs(bits, position, line, runs);
    const Uint32 colour = window_colour(rgb);
    for (int i = 0; i < count; i++) {
        SDL_FillRect(screen, &runs[i], colour);
        addToDrawList(&runs[i]);
    }
}

}  // namespace

void grafyx_write_x(int value)
{
    grafyx_x = static_cast<Uchar>(value);
}

void grafyx_write_y(int value)
{
    grafyx_y = static_cast<Uchar>(value);
}

void grafyx_write_data(int value)
{
    grafyx_write_byte(grafyx_x & 0x7F, grafyx_y, value);
    step(MODE_WRITE_HOLDS_X, MODE_WRITE_HOLDS_Y);
}

int grafyx_read_data(void)
{
    const int value = grafyx_unscaled[grafyx_y][grafyx_x & 0x7F];
    step(MODE_READ_HOLDS_X, MODE_READ_HOLDS_Y);
    return value;
}

void grafyx_write_mode(int value)
{
    const int was_enabled = grafyx_enable;
    const int was_overlay = grafyx_overlay;
    grafyx_enable = value & MODE_ENABLE;
    if (grafyx_microlabs) {
        grafyx_overlay = !(value & MODE_OVERLAY_OFF);
    }
    grafyx_mode = static_cast<Uchar>(value);
    show_mode_change(was_enabled, was_overlay);
}

void grafyx_write_xoffset(int value)
{
    const int old = grafyx_xoffset;
    grafyx_xoffset = value & (kBoardColumns - 1);
    if (grafyx_enable && grafyx_xoffset != old) {
        trs_screen_refresh();
    }
}

void grafyx_write_yoffset(int value)
{
    const int old = grafyx_yoffset;
    grafyx_yoffset = value & (kBoardLines - 1);
    if (grafyx_enable && grafyx_yoffset != old) {
        trs_screen_refresh();
    }
}

void grafyx_write_overlay(int value)
{
    const int old = grafyx_overlay;
    grafyx_overlay = value & 1;
    if (grafyx_enable && grafyx_overlay != old && !select_layout()) {
        trs_screen_refresh();
    }
}

void grafyx_write_byte(int x, int y, int byte)
{
    x &= kBoardColumns - 1;
    y &= kBoardLines - 1;
    byte &= 0xFF;
    const int old = grafyx_unscaled[y][x];
    grafyx_unscaled[y][x] = static_cast<Uchar>(byte);
    const WindowSpot spot = window_spot(x, y);
    if (!grafyx_enable || !spot.visible || !screen || !image) {
        scale_byte(x, y, byte);
        return;
    }
    if (trs_timer_draws_late()) {
        scale_byte(x, y, byte);
        if (old != byte) {
            trs_screen_graphics_changed(spot.column, spot.line);
        }
        return;
    }
    if (!grafyx_overlay) {
        scale_byte(x, y, byte);
        blit_board_cell(x, y, spot, false);
        return;
    }
    // Toggling the pixels that change does at once what taking the old
    // byte's pixels off the text and laying the new ones on would.
    if (old != byte) {
        scale_byte(x, y, old ^ byte);
        blit_board_cell(x, y, spot, true);
        scale_byte(x, y, byte);
    }
}

void grafyx_m3_write_mode(int value)
{
    const int was_enabled = grafyx_enable;
    const int was_overlay = grafyx_overlay;
    grafyx_enable = (value & M3_SHOW) != 0;
    grafyx_overlay = grafyx_enable;
    grafyx_y = static_cast<Uchar>(value >> M3_LINE_SHIFT & M3_LINE_BITS);
    grafyx_mode = static_cast<Uchar>(value);
    show_mode_change(was_enabled, was_overlay);
}

int grafyx_m3_write_byte(int position, int byte)
{
    if (!grafyx_m3_active()) {
        return 0;
    }
    grafyx_write_byte(m3_column(position), m3_line(position), byte);
    return 1;
}

unsigned char grafyx_m3_read_byte(int position)
{
    if (!grafyx_m3_active()) {
        return trs_screen[position & (kM3Positions - 1)];
    }
    return grafyx_unscaled[m3_line(position)][m3_column(position)];
}

int grafyx_m3_active(void)
{
    return trs_model == MODEL_III && grafyx_microlabs && (grafyx_mode & M3_MEMORY);
}

void grafyx_m3_reset(void)
{
    if (grafyx_microlabs) {
        grafyx_m3_write_mode(0);
    }
}

int grafyx_get_microlabs(void)
{
    return grafyx_microlabs;
}

void grafyx_set_microlabs(int on_off)
{
    grafyx_microlabs = on_off != 0;
}

void grafyx_redraw(void)
{
    for (int y = 0; y < kBoardLines; y++) {
        for (int x = 0; x < kBoardColumns; x++) {
            scale_byte(x, y, grafyx_unscaled[y][x]);
        }
    }
}

namespace {

// The registers as the snapshot stores them; X comes twice, the second
// being the one a load keeps.
std::array<Uchar, 7> snapshot_registers()
{
    return {grafyx_x,
            grafyx_y,
            static_cast<Uchar>(grafyx_enable),
            static_cast<Uchar>(grafyx_overlay),
            static_cast<Uchar>(grafyx_xoffset),
            static_cast<Uchar>(grafyx_yoffset),
            grafyx_x};
}

}  // namespace

void grafyx_save(FILE* file)
{
    trs_save_uchar(file, &grafyx_unscaled[0][0], sizeof grafyx_unscaled);
    const std::array<Uchar, 7> registers = snapshot_registers();
    trs_save_uchar(file, registers.data(), registers.size());
}

void grafyx_load(FILE* file)
{
    trs_load_uchar(file, &grafyx_unscaled[0][0], sizeof grafyx_unscaled);
    std::array<Uchar, 7> registers = snapshot_registers();
    trs_load_uchar(file, registers.data(), registers.size());
    grafyx_y = registers[1];
    grafyx_enable = registers[2] != 0;
    grafyx_overlay = registers[3] != 0;
    grafyx_xoffset = registers[4] & (kBoardColumns - 1);
    grafyx_yoffset = registers[5];
    grafyx_x = registers[6];
    grafyx_redraw();
}

void grafyx_var_reset(void)
{
    grafyx_enable = 0;
    grafyx_overlay = 0;
    grafyx_mode = 0;
    hrg_enable = 0;
}

void hrg_onoff(int enable)
{
    enable = enable != 0;
    if (enable == hrg_enable) {
        return;
    }
    // The warning comes with the switch-on; a later change of scale
    // recomputes the positions without it.
    if (enable && hrg_compute_geometry() &&
        (cur_char_width % kHrgPixels != 0 || cur_char_height % kHrgLines != 0)) {
        error("character size %d*%d not a multiple of 6*12 HRG raster", cur_char_width, cur_char_height);
    }
    hrg_enable = enable;
    trs_screen_refresh();
}

void hrg_write_addr(int addr, int mask)
{
    hrg_addr = (hrg_addr & ~mask) | (addr & mask);
}

void hrg_write_data(int data)
{
    if (hrg_addr >= kHrgEnd) {
        return;
    }
    const unsigned old_bits = hrg_screen[hrg_addr] & kHrgPixelBits;
    const unsigned new_bits = data & kHrgPixelBits;
    hrg_screen[hrg_addr] = static_cast<Uchar>(data);
    const int position = hrg_addr % kHrgPlaneBytes;
    const int line = hrg_addr / kHrgPlaneBytes;
    if (!hrg_enable || !screen || old_bits == new_bits || position >= screen_chars ||
        ((currentmode & EXPANDED) && (hrg_addr & 1))) {
        return;
    }
    const unsigned cleared = old_bits & ~new_bits;
    if (cleared && !blank_code(trs_screen[position])) {
        // The text's own pixels under the cleared ones must show again.
        trs_screen_write_char(position, trs_screen[position]);
        return;
    }
    hrg_compute_geometry();
    hrg_fill_runs(cleared, position, line, background);
    hrg_fill_runs(new_bits & ~old_bits, position, line, foreground);
}

int hrg_read_data(void)
{
    return hrg_addr < kHrgEnd ? hrg_screen[hrg_addr] : 0xFF;
}

void hrg_update_char(int position)
{
    if (!screen || position < 0 || position >= kHrgPlaneBytes) {
        return;
    }
    hrg_compute_geometry();
    SDL_Rect rects[kHrgLines * kHrgMaxRuns];
    int count = 0;
    unsigned previous = 0;
    int previous_first = 0;
    for (int line = 0; line < kHrgLines; line++) {
        const unsigned bits = hrg_screen[line * kHrgPlaneBytes + position] & kHrgPixelBits;
        if (bits != 0 && bits == previous) {
            // The same pixels as the line above: that line's runs grow down.
            for (int i = previous_first; i < count; i++) {
                rects[i].h = static_cast<Uint16>(rects[i].h + hrg_pixel_y[line + 1] - hrg_pixel_y[line]);
            }
            continue;
        }
        previous = bits;
        previous_first = count;
        count += hrg_runs(bits, position, line, rects + count);
    }
    const Uint32 colour = window_colour(foreground);
    for (int i = 0; i < count; i++) {
        SDL_FillRect(screen, &rects[i], colour);
    }
}

namespace {

constexpr int kBoardBytes = kBoardLines * kBoardColumns;
static_assert(kHrgEnd <= kBoardBytes, "the HRG1B fits the hi-res board's place in a snapshot");

std::array<Uchar, 7> hrg_snapshot_registers()
{
    const Uchar low = static_cast<Uchar>(hrg_addr & 0xFF);
    return {low, static_cast<Uchar>(hrg_addr >> 8), static_cast<Uchar>(hrg_enable), 0, 0, 0, low};
}

}  // namespace

void hrg_save(FILE* file)
{
    trs_save_uchar(file, hrg_screen, kHrgEnd);
    static const Uchar padding[kBoardBytes - kHrgEnd] = {};
    trs_save_uchar(file, padding, sizeof padding);
    const std::array<Uchar, 7> registers = hrg_snapshot_registers();
    trs_save_uchar(file, registers.data(), registers.size());
}

void hrg_load(FILE* file)
{
    trs_load_uchar(file, hrg_screen, kHrgEnd);
    Uchar padding[kBoardBytes - kHrgEnd];
    trs_load_uchar(file, padding, sizeof padding);
    std::array<Uchar, 7> registers = hrg_snapshot_registers();
    trs_load_uchar(file, registers.data(), registers.size());
    hrg_addr = (registers[1] & 0x3F) << 8 | registers[6];
    hrg_enable = registers[2] != 0;
    grafyx_enable = 0;
    grafyx_overlay = 0;
}
