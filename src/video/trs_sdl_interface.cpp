// The text display, the window and the menu drawing primitives.
//
// Every glyph and block pattern is pre-rendered at the current scale and
// colours, so a character costs one surface copy; touched rectangles are
// collected and pushed to the host once per event poll. In turbo the
// machine changes the screen far more often than the host can show it, so
// written cells are only marked then and drawn once each when the window
// is next pushed.
#include "video/trs_sdl_interface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/machine.h"
#include "base/snapshot.h"
#include "input/trs_sdl_keyboard.h"
#include "timing/trs_interrupt.h"
#include "video/blit.h"
#include "video/trs_caption.h"
#include "video/trs_chars.h"
#include "video/trs_clipboard.h"
#include "video/trs_grafyx.h"

// Keeps the emulated text in trs_screen and paints it on the SDL window. trs_screen_write_char()
// stores a code, then either draws the cell at once or, when trs_timer_draws_late() says so, marks
// it for draw_pending_cells(). Drawing records its rectangles with addToDrawList(), and
// trs_x_flush() pushes them to the host. trs_screen_init() derives cell size, margins, window and
// pre-rendered glyphs from model, scale and colours, so it has to run again when one of these
// changes. The menu has its own 64 x 16 grid on the same surface, and the mouse selection is an
// inverted outline that a second drawing removes.
int scale_x = DEFAULT_SCALE;
int scale_y = 2 * DEFAULT_SCALE;
int resize3 = DEFAULT_RESIZE3;
int resize4 = DEFAULT_RESIZE4;
int fullscreen = DEFAULT_FULLSCREEN;
int window_border_width = DEFAULT_BORDER_WIDTH;
int trs_show_led = DEFAULT_SHOW_LED;
int trs_charset = DEFAULT_CHARSET1;
int trs_charset1 = DEFAULT_CHARSET1;
int trs_charset3 = DEFAULT_CHARSET3;
int trs_charset4 = DEFAULT_CHARSET4;
int foreground = DEFAULT_FOREGROUND;
int background = DEFAULT_BACKGROUND;
int gui_foreground = DEFAULT_GUI_FOREGROUND;
int gui_background = DEFAULT_GUI_BACKGROUND;
int mousepointer = DEFAULT_MOUSEPOINTER;

Uchar trs_screen[kScreenBytes];
int currentmode = 0;
int row_chars = 64;
int col_chars = 16;
int screen_chars = 1024;
int screen640x240 = 0;
int text80x24 = 0;

int cur_char_width = 8;
int cur_char_height = 24;
int border_width = 2;
int led_width = 8;
int left_margin = 0;
int top_margin = 0;
int OrigWidth = 0;
int OrigHeight = 0;
int resize = 1;
IMAGE_SIZE_TYPE imageSize = {1024, 512, 128};

// The machine's part of the window, indicator strip included. It equals the window except in full
// screen, where it is centred and OrigWidth and OrigHeight are the display's size.
SDL_Rect trs_picture = {0, 0, 0, 0};
SDL_Surface* screen = nullptr;
SDL_Surface* image = nullptr;
Uchar grafyx[kGrafyxBytes];
SDL_Rect drawnRects[kMaxDrawnRects];
// A count of kMaxDrawnRects stands for the whole window: code that touches large areas sets it
// directly, and addToDrawList() then adds nothing more until the next push.
int drawnRectCount = 0;
// Modes are set through this pointer, so another function with SDL_SetVideoMode's signature can
// take its place.
VideoModeSetter trs_video_mode_setter = SDL_SetVideoMode;

int trs_emu_mouse = 0;
int copyStatus = COPY_IDLE;
int requestSelectAll = 0;
int selectionStartX = 0;
int selectionStartY = 0;
int selectionEndX = 0;
int selectionEndY = 0;

Uchar trs_gui_screen[kGuiScreenBytes];
Uchar trs_gui_screen_invert[kGuiScreenBytes];
// Holds what trs_gui_save_rect() last stored, at the same positions as in the live grid. There is
// one such copy, so a second save of the same cells replaces the first.
Uchar trs_gui_screen_copy[kGuiScreenBytes];
Uchar trs_gui_screen_invert_copy[kGuiScreenBytes];
int trs_gui_showing;

namespace {

constexpr Uint32 kRmask = 0xFF0000;
constexpr Uint32 kGmask = 0x00FF00;
constexpr Uint32 kBmask = 0x0000FF;
constexpr int kGlyphWidth = 8;
constexpr int kGlyphPlanes = 6;
constexpr int kBoxPlanes = 3;
constexpr int kFloppyLeds = 8;
constexpr int kHardLeds = 4;
constexpr int kLedSpacing = 24;
constexpr int kGuiColumns = 64;
constexpr int kGuiRows = 16;
constexpr int kGuiCells = kGuiColumns * kGuiRows;
constexpr size_t kCopyTextSize = 2500;
constexpr int kMaxScale = 4;

// The order matters: draw_cell() adds PLANE_INVERSE to PLANE_NORMAL or PLANE_WIDE, so the two
// inverse planes must follow in the same order (1 + 2 = 3, wide to inverse wide). kGlyphPlanes is
// the number of entries.
enum { PLANE_NORMAL, PLANE_WIDE, PLANE_INVERSE, PLANE_INVERSE_WIDE, PLANE_MENU, PLANE_MENU_INVERSE };
enum { BOX_NORMAL, BOX_WIDE, BOX_MENU };

SDL_Surface* trs_char[kGlyphPlanes][256];
// Indexed by the block code less 0x80, so codes 0x80 to 0xBF use all 64 patterns.
SDL_Surface* trs_box[kBoxPlanes][64];
Uint32 light_red;
Uint32 bright_red;
// Ticks each light has left to stay lit; 0 means it is dark.
int disk_led_countdown[kFloppyLeds];
int hard_led_countdown[kHardLeds];

// Corners of the outline in window pixels. store_selection() turns them into the selectionStart
// and selectionEnd values, which count from the text area's corner.
int select_orig_x, select_orig_y;
int select_end_x, select_end_y;
int mouse_x, mouse_y;
int mouse_left_down;

char copy_text[kCopyTextSize];

// Cells written in turbo and not yet drawn: a flag per position, and how
// many are set; and whether the board's picture, where it replaces the
// text, has changed since it was last copied.
Uchar cell_pending[kScreenBytes];
int pending_cells = 0;
bool graphics_pending = false;

Sint16 s16(int v) { return static_cast<Sint16>(v); }
Uint16 u16(int v) { return static_cast<Uint16>(v); }

// SDL_Rect has 16-bit fields, and unsigned ones for the size: a negative width would turn into a
// very large one, so sizes have to be checked before they come here.
SDL_Rect make_rect(int x, int y, int w, int h)
{
    SDL_Rect r;
    r.x = s16(x);
    r.y = s16(y);
    r.w = u16(w);
    r.h = u16(h);
    return r;
}

// A colour given as 0xRRGGBB in the window's own pixel format.
Uint32 window_pixel(int rgb)
{
    return SDL_MapRGB(screen->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// SDL does not own pixels given to SDL_CreateRGBSurfaceFrom(), so the buffer is freed here as
// well. Block surfaces have SDL's own pixels and go through free_box_surface() instead; mixing the
// two up would free memory twice or leak it.
void free_glyph_surface(SDL_Surface*& s)
{
    if (s) {
        free(s->pixels);
        SDL_FreeSurface(s);
        s = nullptr;
    }
}

void free_box_surface(SDL_Surface*& s)
{
    if (s) {
        SDL_FreeSurface(s);
        s = nullptr;
    }
}

// Renders a one-byte-per-row glyph into 32-bit pixels, each dot sx wide and sy high. Returns null
// with nothing left allocated on failure; on success the surface must be released with
// free_glyph_surface().
SDL_Surface* CreateSurfaceFromDataScale(const Uchar* data, Uint32 fg, Uint32 bg, int width, int height, int sx, int sy)
{
    int out_w = width * sx;
    int out_h = height * sy;
    Uint32* pixels = static_cast<Uint32*>(malloc(sizeof(Uint32) * out_w * out_h));
    if (!pixels) {
        return nullptr;
    }
    Uint32* out = pixels;
    for (int i = 0; i < out_h; i++) {
        // Each glyph row serves sy output rows: with sy 4, rows 4 to 7 come from data[1].
        Uchar bits = data[i / sy];
        for (int j = 0; j < width; j++) {
            // Bit 0 is the leftmost dot.
            Uint32 value = (bits >> j & 1) ? fg : bg;
            for (int k = 0; k < sx; k++) {
                *out++ = value;
            }
        }
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(pixels, out_w, out_h, 32, out_w * 4, kRmask, kGmask, kBmask, 0);
    if (!s) {
        free(pixels);
    }
    return s;
}

void boxes_init(Uint32 fg, Uint32 bg, int w, int h, int plane)
{
    for (int pattern = 0; pattern < 64; pattern++) {
        SDL_Surface*& box = trs_box[plane][pattern];
        free_box_surface(box);
        box = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, kRmask, kGmask, kBmask, 0);
        if (!box) {
            continue;
        }
        SDL_FillRect(box, nullptr, bg);
        const int xs[2] = {0, w / 2};
        // The later parts take what the division leaves over, so the blocks cover the cell without
        // a gap whatever its size.
        const int ws[2] = {w / 2, w - w / 2};
        const int ys[3] = {0, h / 3, 2 * h / 3};
        const int hs[3] = {h / 3, 2 * h / 3 - h / 3, h - 2 * h / 3};
        for (int bit = 0; bit < 6; bit++) {
            if (pattern >> bit & 1) {
                // The low bit of the bit number picks the column and the rest the row. Pattern
                // 0x05 has bits 0 and 2 set, which fills the top and middle blocks on the left.
                SDL_Rect r = make_rect(xs[bit & 1], ys[bit >> 1], ws[bit & 1], hs[bit >> 1]);
                SDL_FillRect(box, &r, fg);
            }
        }
    }
}

const Uchar* menu_glyph(int code)
{
    if (code == 0x5C) {
        return trs_char_data[CHARSET_EARLY][code];
    }
    // Sets below CHARSET_WIDER go with cells 6 pixels wide on the Model I, so the menu font is
    // chosen to suit the cell width of the machine's own font.
    int set = trs_charset < CHARSET_WIDER ? CHARSET_LCMOD : CHARSET_WIDER;
    return trs_char_data[set][code];
}

// Renders the six glyph planes and three block planes anew, releasing the old surfaces first. The
// colours stay 0xRRGGBB because the surfaces use that layout; SDL converts them at each blit.
// trs_charset and cur_char_width must already be set by set_cell_geometry().
void bitmap_init(Uint32 fg, Uint32 bg)
{
    // A set number outside the table would index past trs_char_data.
    int set = (trs_charset >= 0 && trs_charset < kCharsetCount) ? trs_charset : CHARSET_WIDER;
    Uint32 gfg = static_cast<Uint32>(gui_foreground);
    Uint32 gbg = static_cast<Uint32>(gui_background);
    for (int code = 0; code < 256; code++) {
        for (int plane = 0; plane < kGlyphPlanes; plane++) {
            free_glyph_surface(trs_char[plane][code]);
        }
        const Uchar* glyph = trs_char_data[set][code];
        const Uchar* menu = menu_glyph(code);
        trs_char[PLANE_NORMAL][code] = CreateSurfaceFromDataScale(glyph, fg, bg, kGlyphWidth, kGlyphRows, scale_x, scale_y);
        trs_char[PLANE_WIDE][code] = CreateSurfaceFromDataScale(glyph, fg, bg, kGlyphWidth, kGlyphRows, 2 * scale_x, scale_y);
        trs_char[PLANE_INVERSE][code] = CreateSurfaceFromDataScale(glyph, bg, fg, kGlyphWidth, kGlyphRows, scale_x, scale_y);
        trs_char[PLANE_INVERSE_WIDE][code] = CreateSurfaceFromDataScale(glyph, bg, fg, kGlyphWidth, kGlyphRows, 2 * scale_x, scale_y);
        trs_char[PLANE_MENU][code] = CreateSurfaceFromDataScale(menu, gfg, gbg, kGlyphWidth, kGlyphRows, scale_x, scale_y);
        trs_char[PLANE_MENU_INVERSE][code] = CreateSurfaceFromDataScale(menu, gbg, gfg, kGlyphWidth, kGlyphRows, scale_x, scale_y);
    }
    // Blocks are 12 lines high even for 80 x 24 text. blit_cell() copies only cur_char_height of
    // them, so a layout change that does not rebuild the window needs no new rendering.
    boxes_init(fg, bg, cur_char_width, 12 * scale_y, BOX_NORMAL);
    boxes_init(fg, bg, 2 * cur_char_width, 12 * scale_y, BOX_WIDE);
    boxes_init(gfg, gbg, cur_char_width, 12 * scale_y, BOX_MENU);
}

void set_cell_geometry()
{
    switch (trs_model) {
    case MODEL_I:
        trs_charset = trs_charset1;
        resize = resize3;
        // The narrow sets give cells of 6 dots, so 64 columns at scale 1 take 384 pixels instead
        // of 512.
        cur_char_width = (trs_charset1 < CHARSET_WIDER ? 6 : 8) * scale_x;
        cur_char_height = 12 * scale_y;
        return;
    case MODEL_III:
        trs_charset = trs_charset3;
        resize = resize3;
        break;
    case MODEL_4:
        trs_charset = trs_charset4;
        resize = resize4;
        break;
    default:
        trs_charset = trs_charset4;
        resize = resize3;
        break;
    }
    cur_char_width = 8 * scale_x;
    // 24 rows of 10 lines fill 240 lines, while 16 rows of 12 fill 192.
    cur_char_height = (screen640x240 ? 10 : 12) * scale_y;
}

// The display's size, read before the first mode is set (SDL then tells
// the desktop's size); 0 x 0 where SDL does not tell it.
int display_width = 0;
int display_height = 0;
bool display_size_read = false;

// Bits per pixel of the host display. SDL tells it only until the first
// mode is set (some drivers then report the mode's format), so it is read
// while no mode is set and kept.
int display_bits = 0;

int host_display_bits()
{
    // With a mode set, a known depth is kept; an unknown one (0) is asked for again. The desktop's
    // size is stored once only, before a mode hides it, and not at all after
    // trs_screen_set_display_size().
    if (display_bits == 0 || !SDL_GetVideoSurface()) {
        const SDL_VideoInfo* info = SDL_GetVideoInfo();
        display_bits = (info && info->vfmt) ? info->vfmt->BitsPerPixel : 0;
        if (info && !SDL_GetVideoSurface() && !display_size_read) {
            display_width = info->current_w;
            display_height = info->current_h;
            display_size_read = true;
        }
    }
    return display_bits;
}

// The window keeps the 80x24 size when it does not follow the text mode,
// with the text area centred in it.
void centre_text_area()
{
    // At scale 1, with scale_y 2, 64 columns of 8 pixels get 8 * 16 / 2 = 64 pixels on the left,
    // and 16 rows of 24 get (480 - 384) / 2 = 48 on top. For 80 x 24 text both terms are 0.
    left_margin = trs_picture.x + border_width + cur_char_width * (80 - row_chars) / 2;
    top_margin = trs_picture.y + border_width + (240 * scale_y - cur_char_height * col_chars) / 2;
}

void set_window_layout()
{
    // Called for its side effect: it notes the display's size, which the full-screen branch below
    // needs, while no mode is set yet.
    host_display_bits();
    // centre_text_area() adds the picture's origin, and the full-screen branch adds it again. An
    // origin left from an earlier full-screen layout would shift the text.
    trs_picture = make_rect(0, 0, 0, 0);
    if (trs_model == MODEL_I || resize) {
        OrigWidth = cur_char_width * row_chars + 2 * border_width;
        OrigHeight = cur_char_height * col_chars + 2 * border_width;
        left_margin = border_width;
        top_margin = border_width;
    } else {
        OrigWidth = 80 * cur_char_width + 2 * border_width;
        OrigHeight = 240 * scale_y + 2 * border_width;
        centre_text_area();
    }
    // The indicator strip lies below the text, so the margins worked out above stay valid.
    OrigHeight += led_width;
    trs_picture = make_rect(0, 0, OrigWidth, OrigHeight);
    // Full screen fills the display: the picture sits in its middle.
    if (fullscreen && display_width >= OrigWidth && display_height >= OrigHeight) {
        // On a 1920 x 1080 display a picture of 640 x 488 starts at 640, 296. A picture larger
        // than the display skips this and stays at the window's corner.
        trs_picture.x = s16((display_width - OrigWidth) / 2);
        trs_picture.y = s16((display_height - OrigHeight) / 2);
        left_margin += trs_picture.x;
        top_margin += trs_picture.y;
        // From here on the window is the whole display, while trs_picture keeps the size of the
        // machine's part.
        OrigWidth = display_width;
        OrigHeight = display_height;
    }
}

struct ModeRequest {
    int bpp;
    Uint32 flags;
};

// A display of fewer than 15 bits per pixel cannot show the configured
// colours, so SDL is asked for a 32-bit surface that it converts on
// update; any-format would hand back the display's own depth instead.
ModeRequest window_mode_request()
{
    Uint32 screen_flag = fullscreen ? SDL_FULLSCREEN : 0;
    // An unknown depth of 0 also lands here and gets the 32-bit surface.
    if (host_display_bits() < 15) {
        return {32, screen_flag};
    }
    return {0, SDL_ANYFORMAT | screen_flag};
}

// Makes a 1-bit surface over the grafyx array, which stays in place when the surface is freed. The
// array is cleared, so grafyx_redraw() has to follow to fill it from the board's memory. The
// window must exist, as its format goes into the blitter's colour map.
void create_graphics_image()
{
    if (image) {
        SDL_FreeSurface(image);
        image = nullptr;
    }
    memset(grafyx, 0, sizeof grafyx);
    image = SDL_CreateRGBSurfaceFrom(grafyx, imageSize.width, imageSize.height, 1, imageSize.bytes_per_line, 0, 0, 0, 0);
    if (!image) {
        return;
    }
    SDL_Color colors[2];
    // Entry 0 is a clear bit and entry 1 a set one.
    colors[0].r = (background >> 16) & 0xFF;
    colors[0].g = (background >> 8) & 0xFF;
    colors[0].b = background & 0xFF;
    colors[1].r = (foreground >> 16) & 0xFF;
    colors[1].g = (foreground >> 8) & 0xFF;
    colors[1].b = foreground & 0xFF;
    SDL_SetPalette(image, SDL_LOGPAL, colors, 0, 2);
    TrsBlitMap(image->format->palette, screen->format);
}

// Pixel values depend on the window's format, which each new mode may
// change.
void map_window_colours()
{
    light_red = SDL_MapRGB(screen->format, 0x40, 0, 0);
    bright_red = SDL_MapRGB(screen->format, 0xFF, 0, 0);
    // At the first start the bitmap does not exist yet; create_graphics_image() then sets the map
    // itself.
    if (image) {
        TrsBlitMap(image->format->palette, screen->format);
    }
}

void fill_window_background()
{
    SDL_FillRect(screen, nullptr, window_pixel(background));
}

// Mode changes clear the text area and the border but not the indicator
// strip, whose lights are drawn only when they change.
void fill_above_indicators()
{
    const int strip_top = trs_picture.y + trs_picture.h - led_width;
    SDL_Rect r = make_rect(0, 0, OrigWidth, strip_top);
    SDL_FillRect(screen, &r, window_pixel(background));
}

bool grafyx_hides_text()
{
    // While this holds, text codes are still stored but not drawn, so the text reappears up to
    // date once the picture goes.
    return grafyx_enable && !grafyx_overlay;
}

// Lays the graphics cell over a text cell, wrapping to the top of the
// bitmap when the cell runs past its last line.
void overlay_graphics_cell(int row, int column, int x, int y)
{
    int bitmap_height = 256 * scale_y;
    // The board is 128 bytes wide and one byte covers one cell, so the column wraps at 128.
    int src_x = ((column + grafyx_xoffset) % 128) * cur_char_width;
    int src_y = (row * cur_char_height + grafyx_yoffset * scale_y) % bitmap_height;
    // With scale_y 2, cells of 24 pixels and grafyx_yoffset 104, row 12 starts at 288 + 208 = 496
    // of 512: 16 lines come from the bottom of the bitmap and the other 8 from its top.
    int first = std::min(cur_char_height, bitmap_height - src_y);
    SDL_Rect src = make_rect(src_x, src_y, cur_char_width, first);
    SDL_Rect dst = make_rect(x, y, cur_char_width, first);
    addToDrawList(&dst);
    TrsSoftBlit(image, &src, screen, &dst, 1);
    if (first < cur_char_height) {
        src = make_rect(src_x, 0, cur_char_width, cur_char_height - first);
        dst = make_rect(x, y + first, cur_char_width, cur_char_height - first);
        addToDrawList(&dst);
        TrsSoftBlit(image, &src, screen, &dst, 1);
    }
}

void blit_cell(SDL_Surface* source, int width, int x, int y)
{
    // Only cur_char_height lines are taken, which cuts a 12-line glyph to 10 lines in the 80 x 24
    // layout.
    SDL_Rect src = make_rect(0, 0, width, cur_char_height);
    SDL_Rect dst = make_rect(x, y, width, cur_char_height);
    SDL_UpperBlit(source, &src, screen, &dst);
    // Recorded after the blit because SDL writes the clipped rectangle back into dst.
    addToDrawList(&dst);
}

void rewrite_codes_from(int lowest)
{
    for (int i = 0; i < screen_chars; i++) {
        if (trs_screen[i] >= lowest) {
            // Writing a code back over itself redraws it, or in turbo marks it for the next push.
            trs_screen_write_char(i, trs_screen[i]);
        }
    }
}

// Copies the shown window of the graphics bitmap straight to the text area,
// in up to four pieces where it wraps around the bitmap's edges.
void refresh_graphics_only()
{
    int bw = static_cast<int>(imageSize.width);
    int bh = static_cast<int>(imageSize.height);
    int sx = grafyx_xoffset * cur_char_width;
    int sy = grafyx_yoffset * scale_y;
    int w = row_chars * cur_char_width;
    int h = col_chars * cur_char_height;
    // The part of the width that fits before the bitmap's right edge. At scale 1 with
    // grafyx_xoffset 100 the window starts at 800 of 1024, so w1 is 224 of 512 pixels and the
    // other 288 come from the left edge.
    int w1 = std::min(w, bw - sx);
    int h1 = std::min(h, bh - sy);
    struct Piece { int sx, sy, dx, dy, w, h; };
    const Piece pieces[4] = {
        {sx, sy, 0, 0, w1, h1},
        {0, sy, w1, 0, w - w1, h1},
        {sx, 0, 0, h1, w1, h - h1},
        {0, 0, w1, h1, w - w1, h - h1},
    };
    for (const Piece& p : pieces) {
        // Without a wrap w - w1 or h - h1 is 0, and those pieces drop out here.
        if (p.w <= 0 || p.h <= 0) {
            continue;
        }
        SDL_Rect src = make_rect(p.sx, p.sy, p.w, p.h);
        SDL_Rect dst = make_rect(left_margin + p.dx, top_margin + p.dy, p.w, p.h);
        // SDL's own blit reads a 1-bit surface from its left edge whatever
        // the source x, so a window moved sideways takes the board's
        // blitter.
        TrsSoftBlit(image, &src, screen, &dst, 0);
        addToDrawList(&dst);
    }
}

// A light fills the lower half of the indicator strip at every scale, so
// that it never reaches past the picture into a full screen's margin.
void draw_led(int x, Uint32 colour)
{
    // The light is 16 units wide in a step of kLedSpacing (24), leaving 8 units between
    // neighbours.
    SDL_Rect r = make_rect(x, trs_picture.y + trs_picture.h - led_width / 2, 16 * scale_x, led_width / 2);
    SDL_FillRect(screen, &r, colour);
    addToDrawList(&r);
}

int floppy_led_x(int drive)
{
    return trs_picture.x + border_width + kLedSpacing * scale_x * drive;
}

int hard_led_x(int unit)
{
    // Four lights take 3 * 24 + 16 = 88 units, so the last one ends at the right border.
    return trs_picture.x + trs_picture.w - border_width - 88 * scale_x + kLedSpacing * scale_x * unit;
}

// Shared rules of the floppy and hard-disk indicators.
void update_leds(int* countdown, int count, int (*led_x)(int), int drive, int on_off, int reload)
{
    if (!trs_show_led || !screen) {
        return;
    }
    // drive -1 repaints all the lights without touching the countdowns, as a new window needs.
    if (drive == -1) {
        // A light still counting down stays lit: the next access only
        // reloads its countdown and would not draw it again.
        for (int i = 0; i < count; i++) {
            draw_led(led_x(i), countdown[i] ? bright_red : light_red);
        }
        return;
    }
    if (on_off) {
        if (drive < 0 || drive >= count) {
            return;
        }
        // Only the change from dark to lit is drawn; further accesses while it is lit just restart
        // the countdown.
        if (countdown[drive] == 0) {
            draw_led(led_x(drive), bright_red);
        }
        countdown[drive] = reload;
        return;
    }
    // A call with on_off 0 is one tick for all the drives, whatever drive says. A light at 0 is
    // skipped, and one that reaches 0 on this tick is painted dark.
    for (int i = 0; i < count; i++) {
        if (countdown[i] != 0 && --countdown[i] == 0) {
            draw_led(led_x(i), light_red);
        }
    }
}

void store_selection()
{
    // Taking off the margins lets trs_get_copy_data() divide by the cell size. A corner in the
    // margin gives a negative value, which is dealt with there.
    selectionStartX = select_orig_x - left_margin;
    selectionStartY = select_orig_y - top_margin;
    selectionEndX = select_end_x - left_margin;
    selectionEndY = select_end_y - top_margin;
}

// Drawing inverts pixels, so this call both shows and removes the outline. Calls must come in
// pairs with the same corners and with nothing repainted in between, or traces stay behind.
void draw_current_selection()
{
    DrawSelectionRectangle(select_orig_x, select_orig_y, select_end_x, select_end_y);
}

void start_selection_at_mouse()
{
    select_orig_x = select_end_x = mouse_x;
    select_orig_y = select_end_y = mouse_y;
    draw_current_selection();
    copyStatus = COPY_DRAGGING;
}

void select_whole_window()
{
    // In these two states an outline is on the screen and has to go before its corners are
    // overwritten.
    if (copyStatus == COPY_SHOWN || copyStatus == COPY_CLEAR) {
        draw_current_selection();
    }
    select_orig_x = 0;
    select_orig_y = 0;
    // The outline is scale_x thick and grows to the right and down from its corner, so this places
    // its far edge on the last pixel.
    select_end_x = screen->w - scale_x;
    select_end_y = screen->h - scale_x;
    draw_current_selection();
    store_selection();
    copyStatus = COPY_SHOWN;
    // The outline is not entered in the list of rectangles, so the whole window is pushed.
    drawnRectCount = kMaxDrawnRects;
    // A button already held starts a new drag at once, which takes the outline around the window
    // off again.
    if (mouse_left_down) {
        draw_current_selection();
        start_selection_at_mouse();
    }
}

// One step of the selection, taken at each push with the mouse state just read: idle, dragging
// while the button is down, then shown until the next press.
void advance_selection()
{
    switch (copyStatus) {
    case COPY_IDLE:
        if (mouse_left_down) {
            start_selection_at_mouse();
            drawnRectCount = kMaxDrawnRects;
        }
        break;
    case COPY_DRAGGING:
        // The old outline goes first, since each branch below moves its corner or ends the drag.
        draw_current_selection();
        if (mouse_left_down) {
            DrawSelectionRectangle(select_orig_x, select_orig_y, mouse_x, mouse_y);
            select_end_x = mouse_x;
            select_end_y = mouse_y;
        } else if (mouse_x == select_orig_x && mouse_y == select_orig_y) {
            // A click without movement selects nothing; its outline was removed above.
            copyStatus = COPY_IDLE;
        } else {
            select_end_x = mouse_x;
            select_end_y = mouse_y;
            draw_current_selection();
            store_selection();
            copyStatus = COPY_SHOWN;
        }
        drawnRectCount = kMaxDrawnRects;
        break;
    case COPY_SHOWN:
        if (mouse_left_down) {
            // A new press takes the old outline off before start_selection_at_mouse() replaces the
            // corners.
            draw_current_selection();
            start_selection_at_mouse();
            drawnRectCount = kMaxDrawnRects;
        }
        break;
    case COPY_CLEAR:
        // Takes the outline off and forgets the selection.
        draw_current_selection();
        copyStatus = COPY_IDLE;
        drawnRectCount = kMaxDrawnRects;
        break;
    default:
        break;
    }
}

// Inverts a rectangle with inclusive bounds, clamped to the surface, so corners outside the window
// do no harm. P is an integer of the pixel's size; inverting twice restores each pixel.
template <typename P>
void invert_band(SDL_Surface* s, int x1, int x2, int y1, int y2)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, s->w - 1);
    y2 = std::min(y2, s->h - 1);
    for (int y = y1; y <= y2; y++) {
        P* row = reinterpret_cast<P*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = x1; x <= x2; x++) {
            row[x] = static_cast<P>(~row[x]);
        }
    }
}

// The sides run between the top and bottom bands so that no corner is inverted twice and thereby
// lost. With t 2 and a box from 10, 10 to 50, 30 the bands cover rows 10-11 and 30-31 and the
// sides rows 12 to 29. A box without height or width has a single band in that direction.
template <typename P>
void invert_outline(SDL_Surface* s, int x1, int y1, int x2, int y2, int t)
{
    invert_band<P>(s, x1, x2 + t - 1, y1, y1 + t - 1);
    if (y2 > y1) {
        invert_band<P>(s, x1, x2 + t - 1, y2, y2 + t - 1);
    }
    invert_band<P>(s, x1, x1 + t - 1, y1 + t, y2 - 1);
    if (x2 > x1) {
        invert_band<P>(s, x2, x2 + t - 1, y1 + t, y2 - 1);
    }
}

int gui_window_position(int position)
{
    if (row_chars == kGuiColumns) {
        return position;
    }
    int row = position / kGuiColumns;
    int column = position % kGuiColumns;
    // Centres the 64 x 16 menu in a wider layout: in 80 x 24, position 0 becomes 80 * 4 + 8 = 328,
    // which is row 4, column 8.
    return column + row_chars * (row + (col_chars - kGuiRows) / 2) + (row_chars - kGuiColumns) / 2;
}

void draw_gui_cell(int position)
{
    int c = trs_gui_screen[position];
    int invert = trs_gui_screen_invert[position];
    int at = gui_window_position(position);
    int x = left_margin + (at % row_chars) * cur_char_width;
    int y = top_margin + (at / row_chars) * cur_char_height;
    if (trs_model == MODEL_I && c >= 0xC0) {
        c -= 0x40;
    }
    // The machine's inverse mode counts here too: while it is on, codes from 0x80 are drawn from
    // the font instead of the block patterns.
    if (c >= 0x80 && c <= 0xBF && !(currentmode & INVERSE)) {
        blit_cell(trs_box[BOX_MENU][c - 0x80], cur_char_width, x, y);
        return;
    }
    // Without the alternate set, codes from 0xC0 take the glyphs stored 0x40 lower.
    if (trs_model != MODEL_I && c >= 0xC0 && !(currentmode & (INVERSE | ALTERNATE))) {
        c -= 0x40;
    }
    blit_cell(trs_char[invert ? PLANE_MENU_INVERSE : PLANE_MENU][c], cur_char_width, x, y);
}

// The menu grid holds 64 x 16 cells whatever the text layout.
int gui_cells_shown()
{
    return std::min(screen_chars, kGuiCells);
}

bool clip_gui_rect(int& x, int& y, int& w, int& h)
{
    // The overhang comes off the size: x -2 with w 10 becomes x 0 with w 8. The arguments are
    // references, so the caller goes on with the clipped values.
    if (x < 0) { w += x; x = 0; }
    if (y < 0) { h += y; y = 0; }
    w = std::min(w, kGuiColumns - x);
    h = std::min(h, kGuiRows - y);
    return w > 0 && h > 0;
}

}  // namespace

void trs_screen_set_display_size(int width, int height)
{
    // Marking the size as read keeps host_display_bits() from overwriting it with SDL's answer.
    display_size_read = true;
    display_width = width;
    display_height = height;
}

int trs_screen_fullscreen_scale(void)
{
    // Makes sure that the display's size has been asked for. Where it stays unknown the result is
    // 0, which callers must tell apart from a scale.
    host_display_bits();
    if (display_width <= 0 || display_height <= 0) {
        return 0;
    }
    const int led = trs_show_led ? 8 : 0;
    int best = 1;
    for (int scale = 1; scale <= kMaxScale; scale++) {
        // The widest and tallest text the model can show: 64 x 16 cells of
        // 6 or 8 pixels on the Model I, 80 x 24 on the others.
        const int cell = trs_model == MODEL_I ? (trs_charset1 < CHARSET_WIDER ? 6 : 8) : 8;
        const int width = (trs_model == MODEL_I ? 64 : 80) * cell * scale;
        // On a 1920 x 1080 display with the indicators shown, a Model 4 needs 1280 x 968 at scale
        // 2 and 1920 x 1448 at scale 3, so the result is 2. Borders are not counted since full
        // screen has none. The result is 1 even where that does not fit.
        const int height = (trs_model == MODEL_I ? 16 * 12 : 240) * 2 * scale + led;
        if (width <= display_width && height <= display_height) {
            best = scale;
        }
    }
    return best;
}

namespace {

// A machine of another model in full screen keeps the scale only where it
// fits the display, as a larger picture has no full-screen mode.
void fit_fullscreen_scale()
{
    const int fit = fullscreen ? trs_screen_fullscreen_scale() : 0;
    // An unknown display size gives fit 0 and leaves the scale alone. A scale below the fit is not
    // raised.
    if (fit > 0 && scale_x > fit) {
        scale_x = fit;
        scale_y = 2 * fit;
    }
}

}  // namespace

int trs_screen_step_scale(int delta)
{
    int largest = kMaxScale;
    if (fullscreen) {
        largest = std::max(trs_screen_fullscreen_scale(), 1);
    }
    // Steps run in a circle: one up from the largest scale gives 1, and one down from 1 gives the
    // largest. The new value is only returned, not applied.
    const int next = scale_x + delta;
    if (next < 1) {
        return largest;
    }
    return next > largest ? 1 : next;
}

void screen_init(void)
{
    // Blanks the codes without drawing, so it also works before there is a window.
    memset(trs_screen, ' ', sizeof trs_screen);
}

// Returns the layout to 64 x 16 without drawing. Cell size and margins follow at the next
// trs_screen_init().
void trs_screen_var_reset(void)
{
    text80x24 = 0;
    screen640x240 = 0;
    screen_chars = 1024;
    row_chars = 64;
    col_chars = 16;
    grafyx_var_reset();
}

void trs_screen_init(void)
{
    copyStatus = COPY_IDLE;
    // The scale has to be settled first, as cell size, bitmap and window are all computed from it.
    fit_fullscreen_scale();
    set_cell_geometry();
    imageSize.width = 1024 * scale_x;
    imageSize.height = 256 * scale_y;
    // 128 bytes of 8 one-bit pixels, each pixel repeated scale_x times, so the bytes per line grow
    // by the same factor.
    imageSize.bytes_per_line = 128 * scale_x;
    border_width = fullscreen ? 0 : window_border_width;
    led_width = trs_show_led ? 8 : 0;
    // Keys still waiting are dropped, which is why trs_screen_show_loaded_machine() puts the queue
    // aside around this call.
    clear_key_queue();
    set_window_layout();
    // From here on screen is valid; the bitmap and the indicators below need it and its pixel
    // format.
    trs_screen_set_video_mode();
    trs_screen_caption(trs_timer_is_turbo());
    create_graphics_image();
    // create_graphics_image() has just cleared the bitmap, so the board's picture is built again
    // here.
    grafyx_redraw();
    bitmap_init(static_cast<Uint32>(foreground), static_cast<Uint32>(background));
    // Setting the mode painted the strip over with the background, so the lights are drawn again
    // in their present state.
    trs_disk_led(-1, 0);
    trs_hard_led(-1, 0);
    memset(trs_gui_screen, ' ', sizeof trs_gui_screen);
    memset(trs_gui_screen_copy, ' ', sizeof trs_gui_screen_copy);
    memset(trs_gui_screen_invert, 0, sizeof trs_gui_screen_invert);
    memset(trs_gui_screen_invert_copy, 0, sizeof trs_gui_screen_invert_copy);
}

namespace {

// Draws the character stored at a shown position as the modes say.
void draw_cell(int position)
{
    const int mode = currentmode;
    // In double-width mode the character at position 4 covers position 5 as well, so odd positions
    // have nothing of their own to draw.
    if (((mode & EXPANDED) && (position & 1)) || grafyx_hides_text()) {
        return;
    }
    int row = position / row_chars;
    int column = position % row_chars;
    int x = left_margin + column * cur_char_width;
    int y = top_margin + row * cur_char_height;
    int c = trs_screen[position];
    const bool wide = mode & EXPANDED;
    const int width = wide ? 2 * cur_char_width : cur_char_width;
    if (trs_model == MODEL_I && c >= 0xC0) {
        c -= 0x40;
    }
    if (c >= 0x80 && c <= 0xBF && !(mode & INVERSE)) {
        blit_cell(trs_box[wide ? BOX_WIDE : BOX_NORMAL][c - 0x80], width, x, y);
    } else {
        // These codes use the glyphs 0x40 lower unless the alternate set is on. In inverse mode
        // bit 7 has another use, so no shift is made.
        if (trs_model != MODEL_I && c >= 0xC0 && !(mode & (INVERSE | ALTERNATE))) {
            c -= 0x40;
        }
        int plane = wide ? PLANE_WIDE : PLANE_NORMAL;
        if (mode & INVERSE) {
            // Bit 7 picks the inverted plane and the low seven bits the character: 0xC1 is glyph
            // 0x41 in reverse.
            if (c & 0x80) {
                plane += PLANE_INVERSE;
            }
            c &= 0x7F;
        }
        blit_cell(trs_char[plane][c], width, x, y);
    }
    // The glyph has just been painted afresh, which matters because the board toggles pixels:
    // laying it twice over the same text would cancel it.
    if (grafyx_enable) {
        // The board's picture keeps its own cells: a double-width character
        // covers two of them.
        overlay_graphics_cell(row, column, x, y);
        if (wide && column + 1 < row_chars) {
            overlay_graphics_cell(row, column + 1, x + cur_char_width, y);
        }
    }
    // Comes last, since hrg_update_char() adds to the pixels of the finished cell.
    if (hrg_enable) {
        hrg_update_char(position);
    }
}

void mark_pending(int position)
{
    // Counting only newly set flags keeps pending_cells equal to the number of flags set, on which
    // the loop in draw_pending_cells() relies to stop early.
    if (!cell_pending[position]) {
        cell_pending[position] = 1;
        ++pending_cells;
    }
}

// Draws the cells written in turbo, each once, as they now read, and the
// board's picture where it changed in place of the text.
void draw_pending_cells()
{
    if (graphics_pending) {
        graphics_pending = false;
        // Asked again because the picture may have been switched off or laid over the text since
        // the mark was made.
        if (grafyx_hides_text()) {
            refresh_graphics_only();
        }
    }
    // Stops as soon as the last marked cell is done, so a few writes near the top cost little.
    for (int position = 0; pending_cells > 0 && position < kScreenBytes; ++position) {
        if (cell_pending[position]) {
            cell_pending[position] = 0;
            --pending_cells;
            // The layout may have shrunk from 1920 to 1024 cells after the mark was made; such a
            // cell loses its mark without being drawn.
            if (position < screen_chars) {
                draw_cell(position);
            }
        }
    }
}

}  // namespace

void trs_screen_write_char(int position, int char_index)
{
    if (position < 0 || position >= kScreenBytes) {
        return;
    }
    // Stored before the checks below: a code outside the shown layout, or written without a
    // window, is kept and appears at a later refresh.
    trs_screen[position] = static_cast<Uchar>(char_index);
    if (position >= screen_chars || !screen) {
        return;
    }
    if (trs_timer_draws_late()) {
        mark_pending(position);
    } else {
        draw_cell(position);
    }
}

void trs_screen_graphics_changed(int column, int line)
{
    // The picture is copied as a whole in this state, so a single flag is enough.
    if (grafyx_hides_text()) {
        graphics_pending = true;
        return;
    }
    int position = line * scale_y / cur_char_height * row_chars + column;
    if (currentmode & EXPANDED) {
        // An odd cell is drawn as part of the double-width character to its left, and draw_cell()
        // would skip it.
        position &= ~1;
    }
    if (position < screen_chars) {
        mark_pending(position);
    }
}

void trs_screen_refresh(void)
{
    if (!screen) {
        return;
    }
    if (grafyx_hides_text()) {
        refresh_graphics_only();
    } else {
        for (int i = 0; i < screen_chars; i++) {
            // In turbo this only marks the cells, and they are drawn in trs_x_flush().
            trs_screen_write_char(i, trs_screen[i]);
        }
    }
    drawnRectCount = kMaxDrawnRects;
}

void trs_screen_640x240(int flag)
{
    if (flag == screen640x240) {
        return;
    }
    if (flag) {
        row_chars = 80;
        col_chars = 24;
        // Set here because the path that keeps the window does not call set_cell_geometry().
        cur_char_height = 10 * scale_y;
        screen_chars = 1920;
    } else {
        row_chars = 64;
        col_chars = 16;
        cur_char_height = 12 * scale_y;
        screen_chars = 1024;
    }
    // Must be set before trs_screen_init(), as set_cell_geometry() reads it for the cell height.
    screen640x240 = flag;
    // Without a window the layout waits for the one start-up opens.
    if (resize && screen) {
        trs_screen_init();
    } else {
        centre_text_area();
        // A text area smaller than the window leaves parts of the former layout visible around it,
        // so these are cleared before the refresh.
        if (screen && (left_margin > border_width || top_margin > border_width)) {
            fill_above_indicators();
        }
    }
    trs_screen_refresh();
}

void trs_screen_80x24(int flag)
{
    // While the board's picture replaces the text, the layout belongs to the picture: the request
    // is only noted in text80x24.
    if (!grafyx_enable || grafyx_overlay) {
        trs_screen_640x240(flag);
    }
    text80x24 = flag;
}

void trs_screen_expanded(int flag)
{
    int bit = flag ? EXPANDED : 0;
    // Setting the mode that is already on must not repaint the screen.
    if ((currentmode & EXPANDED) == bit) {
        return;
    }
    currentmode ^= EXPANDED;
    if (screen) {
        fill_above_indicators();
    }
    trs_screen_refresh();
}

namespace {

// Flips one character-mode bit; only the codes whose glyph it changes are
// drawn again.
void set_character_mode(int mode_bit, int flag, int first_affected_code)
{
    int bit = flag ? mode_bit : 0;
    if ((currentmode & mode_bit) == bit) {
        return;
    }
    currentmode ^= mode_bit;
    // trs_screen holds plain codes and the mode is applied when a cell is drawn, so writing the
    // affected codes again is enough.
    rewrite_codes_from(first_affected_code);
}

}  // namespace

void trs_screen_inverse(int flag)
{
    // Codes below 0x80 look the same in both modes, since only bit 7 selects an inverted glyph.
    set_character_mode(INVERSE, flag, 0x80);
}

void trs_screen_alternate(int flag)
{
    // The alternate bit only decides whether codes from 0xC0 are shifted down by 0x40.
    set_character_mode(ALTERNATE, flag, 0xC0);
}

// Moves the codes up by one row and then the picture by the cheapest way the state allows. The
// last row keeps its old codes; filling it is left to the caller.
void trs_screen_scroll(void)
{
    for (int i = 0; i < screen_chars - row_chars; i++) {
        trs_screen[i] = trs_screen[i + row_chars];
    }
    if (!screen) {
        return;
    }
    // The boards' pictures stay where they are while the text moves, so copying pixels would drag
    // them along. The cells are drawn again instead.
    if (hrg_enable || (grafyx_enable && grafyx_overlay)) {
        trs_screen_refresh();
        return;
    }
    // The picture hides the text here, so moving the codes is all there is to do.
    if (grafyx_enable) {
        return;
    }
    if (trs_timer_draws_late()) {
        // Many scrolls come between two pushes: the cells that moved are
        // drawn once, at the push.
        for (int i = 0; i < screen_chars; i++) {
            mark_pending(i);
        }
        return;
    }
    // Cells still marked from turbo have old pixels on the screen, which the copy below would move
    // up one row; they are drawn first. The last argument for the order is that the marks name
    // positions, not characters.
    draw_pending_cells();
    SDL_Rect src = make_rect(left_margin, top_margin + cur_char_height, row_chars * cur_char_width, (col_chars - 1) * cur_char_height);
    SDL_Rect dst = make_rect(left_margin, top_margin, src.w, src.h);
    SDL_UpperBlit(screen, &src, screen, &dst);
    addToDrawList(&dst);
}

void addToDrawList(SDL_Rect* rect)
{
    if (drawnRectCount >= kMaxDrawnRects) {
        return;
    }
    // Cells drawn along a row join their predecessor's rectangle, so that
    // the host gets one update per run instead of one per cell.
    if (drawnRectCount > 0) {
        SDL_Rect& last = drawnRects[drawnRectCount - 1];
        // Cells at x 0 and x 8, each 8 wide, become one rectangle 16 wide. Only the last entry is
        // compared, so drawing from right to left does not merge.
        if (rect->y == last.y && rect->h == last.h && rect->x == last.x + last.w) {
            last.w = u16(last.w + rect->w);
            return;
        }
    }
    // Filling the last free entry brings the count to kMaxDrawnRects, and the push then covers the
    // whole window.
    drawnRects[drawnRectCount++] = *rect;
}

namespace {

// Full screen has no caption: the caption's message shows instead on a
// line of text in the menu font and colours, centred in the margin below
// the picture, while it lasts. Full screen takes the largest scale that
// fits, so the margin is often lower than a cell: the line is drawn at the
// largest scale, up to the picture's, that the margin holds, and not at
// all in a margin lower than a glyph's twelve rows.
char message_drawn[kCaptionMessageText + 1];

// Width and height of one glyph dot in pixels; x 0 means the margin has no room for the line.
struct LineScale {
    int x;
    int y;
};

LineScale message_line_scale(int margin)
{
    for (int s = scale_x; s >= 1; s--) {
        // A line needs 12 rows of 2 * s pixels, so a margin of 48 holds scale 2.
        if (kGlyphRows * 2 * s <= margin) {
            return {s, 2 * s};
        }
    }
    // A margin of 12 to 23 pixels still takes the line with square dots of one pixel.
    return margin >= kGlyphRows ? LineScale{1, 1} : LineScale{0, 0};
}

// Paints dot by dot instead of copying a prepared glyph, because the line's scale can differ from
// the picture's. Only lit dots are painted; the caller has filled the ground.
void draw_glyph(const Uchar* glyph, int x, int y, LineScale s, Uint32 lit)
{
    for (int row = 0; row < kGlyphRows; row++) {
        for (int bit = 0; bit < kGlyphWidth; bit++) {
            if (glyph[row] >> bit & 1) {
                SDL_Rect dot = make_rect(x + bit * s.x, y + row * s.y, s.x, s.y);
                SDL_FillRect(screen, &dot, lit);
            }
        }
    }
}

void draw_message_line()
{
    const int below = trs_picture.y + trs_picture.h;
    // OrigHeight is the display's height in full screen, so this is the black band under the
    // picture.
    const int margin = OrigHeight - below;
    const LineScale s = message_line_scale(margin);
    if (s.x == 0) {
        return;
    }
    const int glyph_width = kGlyphWidth * s.x;
    const int line_height = kGlyphRows * s.y;
    SDL_Rect line = make_rect(0, below + (margin - line_height) / 2, OrigWidth, line_height);
    // The full width is cleared first, so a shorter message leaves no remains of a longer one and
    // an empty message removes the line.
    SDL_FillRect(screen, &line, window_pixel(background));
    // A message wider than the display is cut on the right.
    const int length = std::min(static_cast<int>(strlen(message_drawn)), OrigWidth / glyph_width);
    SDL_Rect text = make_rect((OrigWidth - length * glyph_width) / 2, line.y, length * glyph_width, line_height);
    SDL_FillRect(screen, &text, window_pixel(gui_background));
    for (int i = 0; i < length; i++) {
        const Uchar code = static_cast<Uchar>(message_drawn[i]);
        // Codes from 0x80 are not ASCII and would pick block or foreign glyphs, so they show as
        // '?'.
        draw_glyph(menu_glyph(code < 0x80 ? code : '?'), text.x + i * glyph_width, line.y, s, window_pixel(gui_foreground));
    }
    addToDrawList(&line);
}

void show_fullscreen_message()
{
    const char* message = trs_caption_current_message();
    // Flushes are frequent, and the line is painted only when its text changes.
    if (strcmp(message, message_drawn) == 0) {
        return;
    }
    snprintf(message_drawn, sizeof message_drawn, "%s", message);
    draw_message_line();
}

}  // namespace

void trs_x_flush(void)
{
    if (!screen) {
        return;
    }
    if (fullscreen) {
        show_fullscreen_message();
    }
    // A menu owns the window: cells the machine wrote in turbo before it
    // opened are drawn once it has closed.
    draw_pending_cells();
    // Handled after the cells are drawn, so that the outline inverts the finished picture. It is
    // left out while the emulated mouse or a menu is using the pointer.
    if (!trs_emu_mouse && !trs_gui_showing) {
        ProcessCopySelection(requestSelectAll);
    }
    // The request is dropped even when it was not served, so it cannot take effect later when a
    // menu closes.
    requestSelectAll = 0;
    if (drawnRectCount == kMaxDrawnRects) {
        // Four zeros make SDL update the whole surface.
        SDL_UpdateRect(screen, 0, 0, 0, 0);
    } else if (drawnRectCount > 0) {
        SDL_UpdateRects(screen, drawnRectCount, drawnRects);
    }
    drawnRectCount = 0;
}

void trs_screen_set_video_mode(void)
{
    ModeRequest request = window_mode_request();
    // There is no way on without a window: a failure is reported and ends the program, so callers
    // can use screen right after this call.
    screen = trs_video_mode_setter(OrigWidth, OrigHeight, request.bpp, request.flags);
    if (!screen) {
        error("cannot set a %dx%d video mode: %s", OrigWidth, OrigHeight, SDL_GetError());
        trs_sdl_cleanup();
        exit(1);
    }
    SDL_ShowCursor(mousepointer && !fullscreen ? SDL_ENABLE : SDL_DISABLE);
    // Comes before the fill and the lights, whose pixel values depend on the new surface's format.
    map_window_colours();
    fill_window_background();
    // The new surface shows no message line, and forgetting the text makes the next flush draw it
    // again.
    message_drawn[0] = '\0';
    drawnRectCount = kMaxDrawnRects;
}

void trs_screen_caption(int turbo)
{
    char title[64];
    const char* speed = turbo ? "Turbo" : "";
    if (trs_model == MODEL_4P) {
        snprintf(title, sizeof title, "TRS80 Model 4p %s", speed);
    } else {
        snprintf(title, sizeof title, "TRS80 Model %d %s", trs_model, speed);
    }
    trs_caption_set_title(title);
}

void trs_disk_led(int drive, int on_off)
{
    // The light stays on for 2 * timer_hz ticks after the last access, four times as long as a
    // hard disk's timer_hz / 2.
    update_leds(disk_led_countdown, kFloppyLeds, floppy_led_x, drive, on_off, 2 * timer_hz);
}

void trs_hard_led(int drive, int on_off)
{
    update_leds(hard_led_countdown, kHardLeds, hard_led_x, drive, on_off, timer_hz / 2);
}

void ProcessCopySelection(int selectAll)
{
    if (!screen) {
        return;
    }
    if (!selectAll) {
        // The mouse is read here only, so select_whole_window() works with the button state of the
        // previous push.
        Uint8 buttons = SDL_GetMouseState(&mouse_x, &mouse_y);
        mouse_left_down = (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
        advance_selection();
    } else if (copyStatus != COPY_DRAGGING) {
        // Not reached during a drag, whose outline would otherwise be left on the screen.
        select_whole_window();
    }
}

void DrawSelectionRectangle(int orig_x, int orig_y, int copy_x, int copy_y)
{
    if (!screen) {
        return;
    }
    // The corners come in any order, as a drag can go up or to the left, while invert_outline()
    // expects the smaller ones first.
    int x1 = std::min(orig_x, copy_x);
    int x2 = std::max(orig_x, copy_x);
    int y1 = std::min(orig_y, copy_y);
    int y2 = std::max(orig_y, copy_y);
    int t = scale_x;
    // Some surfaces may be accessed only while locked. Without the lock nothing is inverted.
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0) {
        return;
    }
    switch (screen->format->BytesPerPixel) {
    case 1: invert_outline<Uint8>(screen, x1, y1, x2, y2, t); break;
    case 2: invert_outline<Uint16>(screen, x1, y1, x2, y2, t); break;
    case 4: invert_outline<Uint32>(screen, x1, y1, x2, y2, t); break;
    default: break;
    }
    if (SDL_MUSTLOCK(screen)) {
        SDL_UnlockSurface(screen);
    }
}

// Returns the selected characters as lines of text in a static buffer that the next call
// overwrites; the caller must not free it. The result is an empty string when the board's picture
// hides the text or no whole cell is selected.
char* trs_get_copy_data(void)
{
    copy_text[0] = '\0';
    if (grafyx_hides_text() || cur_char_width <= 0 || cur_char_height <= 0) {
        return copy_text;
    }
    // A selection that starts in the margin begins at the first cell.
    int sx = std::max(std::min(selectionStartX, selectionEndX), 0);
    int ex = std::max(selectionStartX, selectionEndX);
    int sy = std::max(std::min(selectionStartY, selectionEndY), 0);
    int ey = std::max(selectionStartY, selectionEndY);
    // The selection lies wholly to the left of the text or above it.
    if (ex < 0 || ey < 0) {
        return copy_text;
    }
    // In expanded mode a shown character covers two cells and only the even
    // positions are drawn, so the copy walks the shown characters.
    int step = (currentmode & EXPANDED) ? 2 : 1;
    int w = cur_char_width * step;
    int h = cur_char_height;
    // A column counts only when it is fully covered: with w 8, sx 3 starts at column 1, ex 23 ends
    // at column 2, and ex 22 at column 1.
    int first_col = sx / w + (sx % w ? 1 : 0);
    int last_col = (ex % w == w - 1) ? ex / w : ex / w - 1;
    int first_row = sy / h + (sy % h ? 1 : 0);
    // The bottom edge is less strict, and half a row is enough: with h 24, ey 36 includes row 1
    // and ey 35 ends at row 0.
    int last_row = (ey % h >= h / 2) ? ey / h : ey / h - 1;
    // The selection may reach into the right or bottom margin, beyond the last cell.
    last_col = std::min(last_col, row_chars / step - 1);
    last_row = std::min(last_row, col_chars - 1);
    size_t n = 0;
    // The column test belongs to the loop so that a selection without a full column gives no text
    // instead of a row of line feeds.
    for (int row = first_row; row <= last_row && first_col <= last_col; row++) {
        if (row > first_row && n + 1 < kCopyTextSize) {
            copy_text[n++] = '\n';
        }
        // n + 1 leaves room for the closing zero. The largest screen needs 24 * 80 characters and
        // 23 line feeds, 1943 in all.
        for (int col = first_col; col <= last_col && n + 1 < kCopyTextSize; col++) {
            int code = trs_screen[row * row_chars + col * step];
            // Codes below 0x20 show the characters 0x40 higher, so code 1 is copied as 'A'.
            if (code < 0x20) {
                code += 0x40;
            }
            copy_text[n++] = (code >= 0x20 && code <= 0x7E) ? static_cast<char>(code) : ' ';
        }
    }
    copy_text[n] = '\0';
    return copy_text;
}

void trs_gui_write_char(int position, int char_index, int invert)
{
    if (position < 0 || position >= gui_cells_shown()) {
        return;
    }
    // The grid is filled even without a window, and trs_gui_refresh() can show it later.
    trs_gui_screen[position] = static_cast<Uchar>(char_index);
    trs_gui_screen_invert[position] = static_cast<Uchar>(invert != 0);
    if (screen) {
        draw_gui_cell(position);
    }
}

void trs_gui_refresh(void)
{
    if (!screen) {
        return;
    }
    for (int i = 0; i < gui_cells_shown(); i++) {
        draw_gui_cell(i);
    }
    drawnRectCount = kMaxDrawnRects;
}

void trs_gui_clear_screen(void)
{
    // In the 80-column layout the menu leaves a frame of machine text around it, which the cells
    // below do not reach.
    if (screen && trs_gui_showing && row_chars != kGuiColumns) {
        SDL_Rect text_area = {static_cast<Sint16>(left_margin), static_cast<Sint16>(top_margin),
                              static_cast<Uint16>(row_chars * cur_char_width),
                              static_cast<Uint16>(col_chars * cur_char_height)};
        SDL_FillRect(screen, &text_area, window_pixel(background));
        drawnRectCount = kMaxDrawnRects;
    }
    for (int i = 0; i < kGuiCells; i++) {
        trs_gui_write_char(i, ' ', 0);
    }
}

void trs_gui_save_rect(int x, int y, int w, int h)
{
    if (!clip_gui_rect(x, y, w, h)) {
        return;
    }
    for (int row = y; row < y + h; row++) {
        int at = row * kGuiColumns + x;
        // Codes and invert flags are kept in step, as a restored cell needs both.
        memcpy(trs_gui_screen_copy + at, trs_gui_screen + at, w);
        memcpy(trs_gui_screen_invert_copy + at, trs_gui_screen_invert + at, w);
    }
}

void trs_gui_restore_rect(int x, int y, int w, int h)
{
    if (!clip_gui_rect(x, y, w, h)) {
        return;
    }
    for (int row = y; row < y + h; row++) {
        for (int col = x; col < x + w; col++) {
            int at = row * kGuiColumns + col;
            // Goes through trs_gui_write_char(), so the live grid and the window change together.
            trs_gui_write_char(at, trs_gui_screen_copy[at], trs_gui_screen_invert_copy[at]);
        }
    }
    // The restored cells are pushed at once instead of at the next event poll.
    trs_x_flush();
}


void trs_sdl_cleanup(void)
{
    for (auto& plane : trs_char) {
        for (SDL_Surface*& s : plane) {
            free_glyph_surface(s);
        }
    }
    for (auto& plane : trs_box) {
        for (SDL_Surface*& s : plane) {
            free_box_surface(s);
        }
    }
    if (image) {
        SDL_FreeSurface(image);
        image = nullptr;
    }
    // Leaves the blitter without references to the palette and the pixel format that go away here.
    TrsBlitMap(nullptr, nullptr);
    // The window's surface belongs to SDL and goes with SDL_Quit(). The null pointer makes the
    // drawing functions return early from now on.
    screen = nullptr;
    // The indicators go out with the window: a new one starts them dark.
    std::fill(std::begin(disk_led_countdown), std::end(disk_led_countdown), 0);
    std::fill(std::begin(hard_led_countdown), std::end(hard_led_countdown), 0);
    trs_clipboard_close();
    SDL_Quit();
}

namespace {

// One model's setting and the inclusive range of set numbers it accepts.
struct CharsetChoice {
    int model;
    int* choice;
    int first;
    int last;
};

// The character sets each model's setting may hold (the Model I's also the
// Genie set, 10).
bool charset_fits(const CharsetChoice& c, int set)
{
    return (set >= c.first && set <= c.last) || (c.model == MODEL_I && set == 10);
}

void keep_loaded_charset(int set)
{
    const CharsetChoice choices[] = {
        {MODEL_I, &trs_charset1, 0, 3},
        {MODEL_III, &trs_charset3, 4, 6},
        {MODEL_4, &trs_charset4, 7, 9},
        {MODEL_4P, &trs_charset4, 7, 9},
    };
    for (const CharsetChoice& c : choices) {
        // A set that does not fit the loaded model is ignored, and the configured one stays in
        // use.
        if (c.model == trs_model && charset_fits(c, set)) {
            *c.choice = set;
            trs_charset = set;
        }
    }
}

}  // namespace

// Writes model, text, layout, graphics board and key queue. trs_main_load() reads them in exactly
// this order with the same counts, so the two must change together.
void trs_main_save(FILE* file)
{
    trs_save_int(file, &trs_model, 1);
    trs_save_uchar(file, trs_screen, kScreenBytes);
    const int layout[] = {screen_chars, col_chars, row_chars, currentmode, text80x24, screen640x240, trs_charset};
    trs_save_int(file, layout, 7);
    // Only one of the boards is written, chosen by the model; the loader can choose alike because
    // the model comes first.
    if (trs_model == MODEL_I) {
        hrg_save(file);
    } else {
        grafyx_save(file);
    }
    trs_save_int(file, key_queue, KEY_QUEUE_SIZE);
    const int queue[] = {key_queue_head, key_queue_entries};
    trs_save_int(file, queue, 2);
}

// Replaces the machine's display state without drawing anything; trs_screen_show_loaded_machine()
// brings the window into line afterwards.
void trs_main_load(FILE* file)
{
    trs_load_int(file, &trs_model, 1);
    trs_load_uchar(file, trs_screen, kScreenBytes);
    int layout[] = {screen_chars, col_chars, row_chars, currentmode, text80x24, screen640x240, trs_charset};
    trs_load_int(file, layout, 7);
    screen_chars = layout[0];
    col_chars = layout[1];
    row_chars = layout[2];
    // Other bits have no meaning for the drawing code and are dropped.
    currentmode = layout[3] & (EXPANDED | INVERSE | ALTERNATE);
    text80x24 = layout[4] != 0;
    screen640x240 = layout[5] != 0;
    // Relies on trs_model having been loaded above, since it selects which setting may take the
    // set.
    keep_loaded_charset(layout[6]);
    if (trs_model == MODEL_I) {
        hrg_load(file);
    } else {
        // The HRG1B belongs to the Model I, so one left on by the previous machine is switched
        // off.
        hrg_enable = 0;
        grafyx_load(file);
    }
    trs_load_int(file, key_queue, KEY_QUEUE_SIZE);
    int queue[] = {key_queue_head, key_queue_entries};
    trs_load_int(file, queue, 2);
    // The mask keeps the index inside the queue and works as a remainder because the size is a
    // power of two.
    key_queue_head = queue[0] & (KEY_QUEUE_SIZE - 1);
    // A count outside 0 to KEY_QUEUE_SIZE is brought to the nearer end.
    key_queue_entries = queue[1] < 0 ? 0 : (queue[1] > KEY_QUEUE_SIZE ? KEY_QUEUE_SIZE : queue[1]);
}

void trs_screen_show_loaded_machine(void)
{
    if (!screen) {
        return;
    }
    // trs_screen_init() empties the key queue, so the keys that came with the snapshot are set
    // aside and put back after it.
    int queue[KEY_QUEUE_SIZE];
    std::copy(std::begin(key_queue), std::end(key_queue), queue);
    const int head = key_queue_head;
    const int entries = key_queue_entries;
    trs_screen_init();
    std::copy(std::begin(queue), std::end(queue), key_queue);
    key_queue_head = head;
    key_queue_entries = entries;
    // Must follow trs_screen_init(), which opens an empty window in the loaded layout.
    trs_screen_refresh();
    trs_x_flush();
}
