// The text display and the host window around it.
//
// Usage: start-up calls trs_screen_init() then screen_init(); the memory map
// calls trs_screen_write_char() for every changed video byte and
// trs_screen_scroll() for the ROM's one-line scroll; the port map calls the
// mode operations; the event poll calls trs_x_flush() once per tick to push
// the collected rectangles to the window, and the full-screen switch calls
// trs_screen_set_video_mode() where the layout stays. The menu toolkit draws
// through the trs_gui_* primitives, which keep their own shadow buffers.
#pragma once

#include <SDL.h>

#include <cstdio>

#include "base/types.h"

// Display mode bits kept in currentmode.
enum {
    EXPANDED = 1,
    INVERSE = 2,
    ALTERNATE = 4,
};

// Copy-selection states kept in copyStatus.
enum {
    COPY_IDLE = 1,
    COPY_DRAGGING = 2,
    COPY_SHOWN = 3,
    COPY_CLEAR = 4,
};

// Sizes of the screen's code buffer, of the draw list and of each menu
// buffer.
constexpr int kScreenBytes = 2048;
constexpr int kMaxDrawnRects = 2048;
constexpr int kGuiScreenBytes = 2048;

struct IMAGE_SIZE_TYPE {
    unsigned int width;
    unsigned int height;
    unsigned int bytes_per_line;
};

// Settings, with the defaults the configuration's reset to defaults sets.
enum : int {
    DEFAULT_SCALE = 1,
    DEFAULT_RESIZE3 = 1,
    DEFAULT_RESIZE4 = 0,
    DEFAULT_FULLSCREEN = 0,
    DEFAULT_BORDER_WIDTH = 2,
    DEFAULT_SHOW_LED = 1,
    DEFAULT_CHARSET1 = 3,
    DEFAULT_CHARSET3 = 4,
    DEFAULT_CHARSET4 = 8,
    DEFAULT_FOREGROUND = 0xFFFFFF,
    DEFAULT_BACKGROUND = 0x000000,
    DEFAULT_GUI_FOREGROUND = 0xFFFFFF,
    DEFAULT_GUI_BACKGROUND = 0x008010,
};
// Magnification: scale_x is 1 to 4 (default 1); scale_y is always 2 * scale_x.
extern int scale_x;
extern int scale_y;
// 1: the window follows the text mode's size on the Model III and 4P
// (resize3, default 1) and on the Model 4 (resize4, default 0); 0: it keeps
// the 80 x 24 size with the text centred.
extern int resize3;
extern int resize4;
// 1 in full-screen mode, 0 in a window (default 0).
extern int fullscreen;
// Border around the text area in a window, in host pixels (default 2).
extern int window_border_width;
// 1: the drive indicator strip is shown below the text (default 1).
extern int trs_show_led;
// Character set in use, an index of trs_char_data (0 to 10), taken from the
// model's choice: trs_charset1 for the Model I (default 3), trs_charset3 for
// the Model III (default 4), trs_charset4 for the Model 4 and 4P (default 8).
extern int trs_charset;
extern int trs_charset1;
extern int trs_charset3;
extern int trs_charset4;
// Colours as 0xRRGGBB: the machine's text (default white on black) and the
// menus' (default white on 0x008010).
extern int foreground;
extern int background;
extern int gui_foreground;
extern int gui_background;
// 1: the host mouse pointer is shown over the window when not in full
// screen, where the copy selection is made with it (default 1). Full screen
// always hides it.
enum { DEFAULT_MOUSEPOINTER = 1 };
extern int mousepointer;

// Screen contents and mode.
// The character code at each position (row * row_chars + column); positions
// at or beyond screen_chars are kept but not drawn.
extern Uchar trs_screen[kScreenBytes];
// Bit set of EXPANDED, INVERSE and ALTERNATE; all clear at start.
extern int currentmode;
// Characters per row (64 or 80), rows (16 or 24) and characters shown (1024
// or 1920). Note that row_chars counts columns and col_chars counts rows.
extern int row_chars;
extern int col_chars;
extern int screen_chars;
// 1 while the 80 x 24 layout is shown.
extern int screen640x240;
// The machine's last 80 x 24 request (0 or 1), kept while the hi-res
// graphics board hides the text.
extern int text80x24;

// Geometry in host pixels.
// One character cell: 6 or 8 * scale_x wide, 10 or 12 * scale_y high.
extern int cur_char_width;
extern int cur_char_height;
// The border in use: 0 in full screen, else window_border_width.
extern int border_width;
// Height of the indicator strip below the text: 8, or 0 when hidden.
extern int led_width;
// Window coordinates of the text area's top-left corner.
extern int left_margin;
extern int top_margin;
// The window size asked of the host, indicator strip included; in full
// screen the display's size.
extern int OrigWidth;
extern int OrigHeight;
// Where the machine's picture (text area, border and indicator strip) lies
// in the window: the whole window, or the middle of the display in full
// screen.
extern SDL_Rect trs_picture;
// The model's resize setting in force (resize3 or resize4).
extern int resize;
// The graphics bitmap: 1024 * scale_x by 256 * scale_y pixels, 128 *
// scale_x bytes per line.
extern IMAGE_SIZE_TYPE imageSize;

// Surfaces and the draw list.
// The host window; null until the first trs_screen_init().
extern SDL_Surface* screen;
// The 1-bit surface over grafyx, palette {background, foreground}.
extern SDL_Surface* image;
constexpr int kGrafyxBytes = 1048576;
// The graphics boards' picture at the current scale, 1 bit per pixel, most
// significant bit leftmost, imageSize.bytes_per_line bytes per line.
extern Uchar grafyx[kGrafyxBytes];
// Rectangles drawn since the last flush; a count of kMaxDrawnRects asks for
// the whole window to be updated.
extern SDL_Rect drawnRects[kMaxDrawnRects];
extern int drawnRectCount;

// The host call that sets a video mode: SDL_SetVideoMode, replaced only by
// tests that need the host to refuse a mode or to give another pixel format.
using VideoModeSetter = SDL_Surface* (*)(int width, int height, int bpp, Uint32 flags);
extern VideoModeSetter trs_video_mode_setter;

// Copy selection.
// 1 once a guest program has used the mouse trap (every reset clears it):
// the mouse is then the guest's, and the copy selection leaves it alone.
extern int trs_emu_mouse;
// One of COPY_IDLE, COPY_DRAGGING, COPY_SHOWN, COPY_CLEAR.
extern int copyStatus;
// 1 after Ctrl-A: the next flush selects the whole window.
extern int requestSelectAll;
// The finished selection's corners in text-area pixels (window pixels less
// left_margin and top_margin), in the order the mouse gave them.
extern int selectionStartX;
extern int selectionStartY;
extern int selectionEndX;
extern int selectionEndY;

// Menu screen buffers on the 64 x 16 grid (position = row * 64 + column):
// the code shown at each position, non-zero where it is shown inverted, and
// the saved copies of both for pop-ups.
extern Uchar trs_gui_screen[kGuiScreenBytes];
extern Uchar trs_gui_screen_invert[kGuiScreenBytes];
extern Uchar trs_gui_screen_copy[kGuiScreenBytes];
extern Uchar trs_gui_screen_invert_copy[kGuiScreenBytes];
// 1 while the menus own the window: flushes leave the copy selection alone,
// and clearing the menu screen in the 80 x 24 layout also blanks the text
// around the 64 x 16 grid.
extern int trs_gui_showing;

// Text display.
void screen_init(void);
// Back to the 64 x 16 layout for a new machine, with both graphics boards
// out.
void trs_screen_var_reset(void);
// Re-creates the window and every surface for the current model, scale and
// settings, and rebuilds the graphics bitmap from the board memory; the
// caller then redraws the screen with trs_screen_refresh(). In full screen
// a scale at which the model's widest text does not fit the display is
// lowered to the largest that does.
void trs_screen_init(void);
void trs_screen_write_char(int position, int char_index);
void trs_screen_refresh(void);
void trs_screen_640x240(int flag);
void trs_screen_80x24(int flag);
void trs_screen_expanded(int flag);
void trs_screen_inverse(int flag);
void trs_screen_alternate(int flag);
void trs_screen_scroll(void);
void addToDrawList(SDL_Rect* rect);
// In turbo the hi-res board's writes are shown at the next push too: a byte
// that changed at window column `column`, board line `line` (counted from
// the window's top) has its text cell drawn again over it, or, while the
// board replaces the text, the board's whole window is copied again.
void trs_screen_graphics_changed(int column, int line);
void trs_x_flush(void);
// Sets the video mode for OrigWidth x OrigHeight, in full screen when
// `fullscreen` is set, shows or hides the mouse pointer, clears the window
// and maps the indicator and graphics colours into its pixel format. A mode
// the host refuses is reported and ends the program with status 1.
void trs_screen_set_video_mode(void);
// The largest scale (1 to 4) at which the model's widest and tallest text
// fits the display, or 0 where the display's size is not known.
int trs_screen_fullscreen_scale(void);
// The scale one step up (delta 1) or down (-1) from scale_x, wrapping
// round: 1 to 4 in a window; in full screen 1 to the largest scale that fits
// the display, since the display has no full-screen mode for a larger one.
int trs_screen_step_scale(int delta);
// The display's size, which SDL tells before the first mode is set; tests
// stand in a display of their own (0 x 0: not known).
void trs_screen_set_display_size(int width, int height);

// Window: caption, indicators, copy selection.
void trs_screen_caption(int turbo);
void trs_disk_led(int drive, int on_off);
void trs_hard_led(int drive, int on_off);
void ProcessCopySelection(int selectAll);
void DrawSelectionRectangle(int orig_x, int orig_y, int copy_x, int copy_y);
char* trs_get_copy_data(void);

// Menu drawing primitives.
void trs_gui_write_char(int position, int char_index, int invert);
void trs_gui_refresh(void);
void trs_gui_clear_screen(void);
void trs_gui_save_rect(int x, int y, int w, int h);
void trs_gui_restore_rect(int x, int y, int w, int h);

// Snapshot share, the display section: trs_model, trs_screen, screen_chars,
// col_chars, row_chars, currentmode, text80x24, screen640x240, trs_charset,
// the graphics board (grafyx_save, or hrg_save on a Model I), then the
// keyboard queue and its head and count. Loading draws nothing; the loaded
// character set becomes the model's choice so that the window shows it.
void trs_main_save(FILE* file);
void trs_main_load(FILE* file);
// After a snapshot load: re-creates the window for the loaded model and
// modes, rebuilds the graphics picture, redraws the screen, draws the
// indicators off and sets the caption, keeping the loaded keyboard queue.
// Without a window nothing is drawn.
void trs_screen_show_loaded_machine(void);

// Release at exit.
void trs_sdl_cleanup(void);
