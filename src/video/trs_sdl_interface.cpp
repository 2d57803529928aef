// The text display, the window and the menu drawing primitives.
#include "video/trs_sdl_interface.h"

int scale_x = 1;
int scale_y = 2;
int resize3 = 1;
int resize4 = 0;
int fullscreen = 0;
int window_border_width = 2;
int trs_show_led = 1;
int trs_charset = 3;
int trs_charset1 = 3;
int trs_charset3 = 4;
int trs_charset4 = 8;
int foreground = 0xFFFFFF;
int background = 0x000000;
int gui_foreground = 0xFFFFFF;
int gui_background = 0x008010;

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

SDL_Surface* screen = nullptr;
SDL_Surface* image = nullptr;
SDL_Rect drawnRects[kMaxDrawnRects];
int drawnRectCount = 0;

int copyStatus = COPY_IDLE;
int requestSelectAll = 0;
int selectionStartX = 0;
int selectionStartY = 0;
int selectionEndX = 0;
int selectionEndY = 0;

Uchar trs_gui_screen[kGuiScreenBytes];
Uchar trs_gui_screen_invert[kGuiScreenBytes];
Uchar trs_gui_screen_copy[kGuiScreenBytes];
Uchar trs_gui_screen_invert_copy[kGuiScreenBytes];

namespace {
char copy_text[2500];
}

void screen_init(void) {}
void trs_screen_var_reset(void) {}
void trs_screen_init(void) {}
void trs_screen_write_char(int, int) {}
void trs_screen_refresh(void) {}
void trs_screen_640x240(int) {}
void trs_screen_80x24(int) {}
void trs_screen_expanded(int) {}
void trs_screen_inverse(int) {}
void trs_screen_alternate(int) {}
void trs_screen_scroll(void) {}
void addToDrawList(SDL_Rect*) {}
void trs_x_flush(void) {}
void trs_screen_caption(int) {}
void trs_disk_led(int, int) {}
void trs_hard_led(int, int) {}
void ProcessCopySelection(int) {}
void DrawSelectionRectangle(int, int, int, int) {}
char* trs_get_copy_data(void) { return copy_text; }
void trs_gui_write_char(int, int, int) {}
void trs_gui_refresh(void) {}
void trs_gui_clear_screen(void) {}
void trs_gui_save_rect(int, int, int, int) {}
void trs_gui_restore_rect(int, int, int, int) {}
void trs_main_save(FILE*) {}
void trs_main_load(FILE*) {}
void trs_sdl_cleanup(void) {}
