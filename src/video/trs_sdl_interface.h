// The text display and the host window around it.
//
// Usage: start-up calls trs_screen_init() then screen_init(); the memory map
// calls trs_screen_write_char() for every changed video byte and
// trs_screen_scroll() for the ROM's one-line scroll; the port map calls the
// mode operations; the event poll calls trs_x_flush() once per tick to push
// the collected rectangles to the window. The menu toolkit draws through the
// trs_gui_* primitives, which keep their own shadow buffers.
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

constexpr int kScreenBytes = 2048;
constexpr int kMaxDrawnRects = 2048;
constexpr int kGuiScreenBytes = 2048;

struct IMAGE_SIZE_TYPE {
    unsigned int width;
    unsigned int height;
    unsigned int bytes_per_line;
};

// Settings (defaults as set by the configuration's reset to defaults).
extern int scale_x;
extern int scale_y;
extern int resize3;
extern int resize4;
extern int fullscreen;
extern int window_border_width;
extern int trs_show_led;
extern int trs_charset;
extern int trs_charset1;
extern int trs_charset3;
extern int trs_charset4;
extern int foreground;
extern int background;
extern int gui_foreground;
extern int gui_background;

// Screen contents and mode.
extern Uchar trs_screen[kScreenBytes];
extern int currentmode;
extern int row_chars;
extern int col_chars;
extern int screen_chars;
extern int screen640x240;
extern int text80x24;

// Geometry in host pixels.
extern int cur_char_width;
extern int cur_char_height;
extern int border_width;
extern int led_width;
extern int left_margin;
extern int top_margin;
extern int OrigWidth;
extern int OrigHeight;
extern int resize;
extern IMAGE_SIZE_TYPE imageSize;

// Surfaces and the draw list.
extern SDL_Surface* screen;
extern SDL_Surface* image;
constexpr int kGrafyxBytes = 1048576;
extern Uchar grafyx[kGrafyxBytes];
extern SDL_Rect drawnRects[kMaxDrawnRects];
extern int drawnRectCount;

// Copy selection.
// 1 once a guest program has used the mouse trap (every reset clears it):
// the mouse is then the guest's, and the copy selection leaves it alone.
extern int trs_emu_mouse;
extern int copyStatus;
extern int requestSelectAll;
extern int selectionStartX;
extern int selectionStartY;
extern int selectionEndX;
extern int selectionEndY;

// Menu screen buffers on the 64 x 16 grid.
extern Uchar trs_gui_screen[kGuiScreenBytes];
extern Uchar trs_gui_screen_invert[kGuiScreenBytes];
extern Uchar trs_gui_screen_copy[kGuiScreenBytes];
extern Uchar trs_gui_screen_invert_copy[kGuiScreenBytes];

// Text display.
void screen_init(void);
void trs_screen_var_reset(void);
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
void trs_x_flush(void);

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

// Release at exit.
void trs_sdl_cleanup(void);
