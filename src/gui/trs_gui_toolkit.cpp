// The menu toolkit: drawing, the key reader, the dialogs and the menu loop.
#include "gui/trs_gui_toolkit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/trs.h"
#include "gui/trs_gui_browser.h"
#include "gui/trs_gui_media.h"
#include "gui/trs_sdl_events.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "video/trs_caption.h"
#include "video/trs_sdl_interface.h"

TrsGuiEventSource trs_gui_event_source = SDL_WaitEvent;
TrsGuiEventSource trs_gui_poll_source = SDL_PollEvent;
void (*trs_gui_delay)(Uint32 ms) = SDL_Delay;

namespace {

// Must differ from every key symbol and from the -1 that button_key() gives, because
// trs_gui_get_key() drops this value and keeps waiting.
constexpr int kNoKey = INT_MIN;
// The gap between the two limits keeps a stick that trembles near one of them from repeating: a
// value such as 10000 leaves the direction as it was.
constexpr int kAxisPress = 20000;
constexpr int kAxisCentre = 2499;
constexpr int kKeyRepeatDelay = 500;
constexpr int kKeyRepeatInterval = 30;

// Frame characters of the menu font's block graphics.
constexpr int kFrameTop = 0x83;
constexpr int kFrameBottom = 0xB0;
constexpr int kFrameLeft = 0x95;
constexpr int kFrameRight = 0xAA;
constexpr int kFrameTopLeft = 0x97;
constexpr int kFrameTopRight = 0xAB;
constexpr int kFrameBottomLeft = 0xB5;
constexpr int kFrameBottomRight = 0xBA;

// The one-line boxes (message, pause notice, text input).
constexpr int kBoxX = 1;
constexpr int kBoxY = 6;
constexpr int kBoxWidth = 62;
// Columns 2 to 61, just inside the frame's edges at columns 1 and 62.
constexpr int kInputColumns = 60;
constexpr int kMessageX = 5;
// 1 + 62 - 1 - 5 = 57 characters, columns 5 to 61, so that text stops short of the right edge at
// column 62.
constexpr int kMessageColumns = kBoxX + kBoxWidth - 1 - kMessageX;
// 16 - 6 - 2 = 8 lines: the frame then covers rows 6 to 15, the last row of the screen.
constexpr int kMessageMaxLines = GUI_ROWS - kBoxY - 2;

// The number of sessions alive. Only the step from 0 to 1 takes over the window, and only the step
// back to 0 gives it up.
int session_depth;
trs_error_sink caption_sink;
std::vector<std::string> pending_messages;

// The error sink while a menu is open. It only queues a copy of the text and opens no dialog
// itself, so an error raised in the middle of drawing cannot start a nested key loop;
// trs_gui_show_pending_messages() shows it later.
void keep_for_menu(const char* message)
{
    char shown[kErrorSinkText];
    trs_message_short_names(message, shown, sizeof shown);
    pending_messages.emplace_back(shown);
}

// The last direction of axis 0 (left, right) and axis 1 (up, down): -1, 0 or 1. It must outlive
// the call, since a press is a change against it.
int axis_direction[2];

// Turns a stream of positions into single presses. The values 21000, 30000, 10000, 21000 give one
// key, at the first; the next comes only after the stick has been within 2499 of the centre, or
// has gone over to the other side.
int axis_key(const SDL_JoyAxisEvent& motion)
{
    if (motion.axis > 1) {
        return kNoKey;
    }
    int& direction = axis_direction[motion.axis];
    int next = direction;
    if (motion.value < -kAxisPress) {
        next = -1;
    } else if (motion.value > kAxisPress) {
        next = 1;
    } else if (motion.value >= -kAxisCentre && motion.value <= kAxisCentre) {
        next = 0;
    }
    const bool moved = next != direction && next != 0;
    direction = next;
    if (!moved) {
        return kNoKey;
    }
    if (motion.axis == 0) {
        return next < 0 ? GUI_KEY_LEFT : GUI_KEY_RIGHT;
    }
    return next < 0 ? GUI_KEY_UP : GUI_KEY_DOWN;
}

// Diagonal and centred positions give no key, so a hat sends one key for each move into a straight
// direction.
int hat_key(const SDL_JoyHatEvent& hat)
{
    if (hat.which != 0 && hat.which != 4) {
        return kNoKey;
    }
    switch (hat.value) {
    case SDL_HAT_UP: return GUI_KEY_UP;
    case SDL_HAT_DOWN: return GUI_KEY_DOWN;
    case SDL_HAT_LEFT: return GUI_KEY_LEFT;
    case SDL_HAT_RIGHT: return GUI_KEY_RIGHT;
    default: return kNoKey;
    }
}

// An unassigned button gives -1, not kNoKey: it does end trs_gui_get_key(), and the dialogs here
// let it pass as an unknown key. Buttons of other joysticks are dropped altogether.
int button_key(const SDL_JoyButtonEvent& button)
{
    if (button.which == 0) {
        switch (button.button) {
        case 0: case 3: case 9: return GUI_KEY_RETURN;
        case 1: case 2: case 10: return GUI_KEY_ESCAPE;
        default: return -1;
        }
    }
    if (button.which == 4) {
        switch (button.button) {
        case 0: return GUI_KEY_RETURN;
        case 1: return GUI_KEY_ESCAPE;
        default: return -1;
        }
    }
    return kNoKey;
}

// Re-creates the window (a new scale, full screen) with the menu screen,
// its saved copies and the blank surround kept.
void remake_window(void (*change)())
{
    std::vector<Uchar> kept[4] = {
        {trs_gui_screen, trs_gui_screen + kGuiScreenBytes},
        {trs_gui_screen_invert, trs_gui_screen_invert + kGuiScreenBytes},
        {trs_gui_screen_copy, trs_gui_screen_copy + kGuiScreenBytes},
        {trs_gui_screen_invert_copy, trs_gui_screen_invert_copy + kGuiScreenBytes},
    };
    // The copies are taken before this call and put back after the clear, which would otherwise
    // leave an empty menu. The refresh has to come last, because it draws from the restored
    // buffers.
    change();
    trs_gui_clear_screen();
    // Same order as in `kept`, as the loop pairs the two by index.
    Uchar* buffers[4] = {trs_gui_screen, trs_gui_screen_invert, trs_gui_screen_copy, trs_gui_screen_invert_copy};
    for (int i = 0; i < 4; i++) {
        std::copy(kept[i].begin(), kept[i].end(), buffers[i]);
    }
    trs_gui_refresh();
    trs_x_flush();
}

// Carries the chosen scale into apply_scale(), since remake_window() takes a function without
// arguments.
int next_scale;

void apply_scale()
{
    scale_x = next_scale;
    // Twice the horizontal scale, so a step to scale 3 sets 3 across and 6 down.
    scale_y = 2 * next_scale;
    trs_screen_init();
}

// Alt with Return has its own way of changing the window and leaves early; the scale keys set
// next_scale and share the call at the end. Any other key returns without touching the window.
void alt_key(int sym)
{
    switch (sym) {
    case SDLK_MINUS: next_scale = trs_screen_step_scale(-1); break;
    case SDLK_EQUALS: next_scale = trs_screen_step_scale(1); break;
    case SDLK_1: next_scale = 1; break;
    case SDLK_RETURN: remake_window(trs_flip_fullscreen); return;
    default: return;
    }
    remake_window(apply_scale);
}

int key_press(const SDL_keysym& key)
{
    // Alt combinations are used up here, so they never reach a dialog as text or as a menu key.
    if (key.mod & KMOD_ALT) {
        alt_key(key.sym);
        return kNoKey;
    }
    if (key.sym == SDLK_F8) {
        trs_exit();
    }
    // Printable keys give the translated character, so Shift with "a" arrives as "A". Return,
    // Escape and the like translate to codes below 32 and arrows have symbols above 255, so these
    // fall through and keep their symbol.
    if (key.sym < 256 && key.unicode >= 32 && key.unicode <= 126) {
        return key.unicode;
    }
    return key.sym;
}

int menu_key(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN: return key_press(event.key.keysym);
    case SDL_JOYAXISMOTION: return axis_key(event.jaxis);
    case SDL_JOYHATMOTION: return hat_key(event.jhat);
    case SDL_JOYBUTTONDOWN: return button_key(event.jbutton);
    case SDL_QUIT: trs_exit(); return kNoKey;
    default: return kNoKey;
    }
}

int text_length(const char* text)
{
    return static_cast<int>(strlen(text));
}

// Wraps the message at spaces into lines of at most `width` characters.
std::vector<std::string> wrap(const char* message, int width, int max_lines)
{
    std::vector<std::string> lines;
    std::string rest = message;
    while (!rest.empty() && static_cast<int>(lines.size()) < max_lines) {
        // The last line allowed takes all the remaining text and lets trs_gui_limit_string()
        // shorten it, so a message that is too long still ends within the box.
        if (static_cast<int>(rest.size()) <= width || static_cast<int>(lines.size()) == max_lines - 1) {
            char shown[GUI_NAME_SIZE];
            trs_gui_limit_string(rest.substr(0, GUI_NAME_SIZE - 1).c_str(), shown, width);
            lines.emplace_back(shown);
            break;
        }
        // The search includes the position just past the line, so a word that fills the line
        // exactly stays on it: with width 5, "hello world" is cut at 5 into "hello" and "world".
        size_t cut = rest.rfind(' ', static_cast<size_t>(width));
        // Without a usable space the text is cut at the full width. A space at position 0 counts
        // as none, or the line would be empty.
        if (cut == std::string::npos || cut == 0) {
            cut = static_cast<size_t>(width);
        }
        lines.push_back(rest.substr(0, cut));
        // Drops the space at the cut, but no character of a word that was split.
        rest.erase(0, rest[cut] == ' ' ? cut + 1 : cut);
    }
    return lines;
}

bool selectable(const MENU_ENTRY& entry)
{
    return entry.type != MENU_TITLE_TYPE;
}

// Counts up to the end record, so the list must have one; without it the loop would read past the
// array.
int menu_length(const MENU_ENTRY* entry)
{
    int count = 0;
    while (entry[count].value != -1) {
        count++;
    }
    return count;
}

// Moves on past title lines, wrapping at both ends; adding count keeps the remainder from going
// negative, as in (0 - 1 + 5) % 5 = 4. At most count steps are tried, so a menu made only of
// titles ends where it began instead of looping forever.
int step_selection(const MENU_ENTRY* entry, int count, int selection, int step)
{
    for (int tries = 0; tries < count; tries++) {
        selection = (selection + step + count) % count;
        if (selectable(entry[selection])) {
            return selection;
        }
    }
    return selection;
}

void draw_menu_entry(const MENU_ENTRY& entry, int index, bool selected)
{
    // Entry 0 is on row 2, below the frame and one blank row.
    trs_gui_write_text(entry.title, 2, index + 2, selected);
}

// The menu loop's Return and Backspace on a drive line.
void act_on_drive(const MENU_ENTRY& entry, int index, int key)
{
    if (key == GUI_KEY_RETURN) {
        switch (entry.type) {
        case MENU_FLOPPY_BROWSE_TYPE: trs_gui_browse_floppy(index); break;
        case MENU_HARD_BROWSE_TYPE: trs_gui_browse_hard(index); break;
        case MENU_CASS_BROWSE_TYPE: trs_gui_browse_cassette(); break;
        default: break;
        }
        return;
    }
    switch (entry.type) {
    case MENU_FLOPPY_BROWSE_TYPE: trs_disk_remove(index); break;
    case MENU_HARD_BROWSE_TYPE: trs_hard_remove(index); break;
    case MENU_CASS_BROWSE_TYPE: trs_cassette_remove(); break;
    default: break;
    }
}

bool is_drive(const MENU_ENTRY& entry)
{
    // Relies on the three browse types having consecutive values, 3 to 5.
    return entry.type >= MENU_FLOPPY_BROWSE_TYPE && entry.type <= MENU_CASS_BROWSE_TYPE;
}

// Asks for the opposite of the present state. The cassette and plain lines have no protection to
// switch and are left alone.
void toggle_protection(const MENU_ENTRY& entry, int index)
{
    if (entry.type == MENU_FLOPPY_BROWSE_TYPE) {
        trs_protect_disk_checked(index, !trs_disk_getwriteprotect(index));
    } else if (entry.type == MENU_HARD_BROWSE_TYPE) {
        trs_protect_hard_checked(index, !trs_hard_getwriteprotect(index));
    }
}

// Text input: the text, its cursor and the first character shown.
struct Editor {
    char* text;
    int cursor;
    int offset;
};

void keep_cursor_in_view(Editor& editor)
{
    if (editor.cursor < editor.offset) {
        editor.offset = editor.cursor;
    } else if (editor.cursor >= editor.offset + kInputColumns) {
        // Scrolls just far enough to show the cursor in the last column: cursor 60 with offset 0
        // gives offset 1.
        editor.offset = editor.cursor - kInputColumns + 1;
    }
}

void draw_input_box(const char* title)
{
    trs_gui_frame(kBoxX, kBoxY, kBoxWidth, 3);
    trs_gui_write_text(title, 3, kBoxY, 0);
}

void draw_input_line(const Editor& editor)
{
    const int length = text_length(editor.text);
    // All 60 columns are written each time, with spaces after the text, so that deleted characters
    // vanish and a cursor at the end shows as an inverted space.
    for (int i = 0; i < kInputColumns; i++) {
        const int at = editor.offset + i;
        const int c = at < length ? static_cast<Uchar>(editor.text[at]) : ' ';
        trs_gui_write_char((kBoxY + 1) * GUI_COLUMNS + 2 + i, c, at == editor.cursor);
    }
    trs_x_flush();
}

void insert_character(Editor& editor, int c)
{
    const int length = text_length(editor.text);
    if (length >= GUI_NAME_SIZE - 1) {
        trs_gui_display_message("Error", "The text can hold at most 1023 characters");
        return;
    }
    // The + 1 moves the terminating zero along with the rest of the text.
    memmove(editor.text + editor.cursor + 1, editor.text + editor.cursor, static_cast<size_t>(length - editor.cursor + 1));
    editor.text[editor.cursor++] = static_cast<char>(c);
}

// Serves both deleting keys: Backspace passes the position before the cursor, Delete the cursor
// itself. Only in the first case does the cursor step back. Positions outside the text, such as -1
// at its start, do nothing.
void delete_at(Editor& editor, int at)
{
    const int length = text_length(editor.text);
    if (at < 0 || at >= length) {
        return;
    }
    memmove(editor.text + at, editor.text + at + 1, static_cast<size_t>(length - at));
    if (editor.cursor > at) {
        editor.cursor--;
    }
}

// Tab or Up in a file name: a directory from the browser replaces the
// directory part of the text.
void choose_directory(Editor& editor)
{
    char directory[GUI_NAME_SIZE];
    trs_remove_dir(editor.text, directory);
    // A copy of the file part, needed because the text it comes from is overwritten below.
    const std::string rest = editor.text + strlen(directory);
    char chosen[GUI_NAME_SIZE];
    if (trs_gui_file_browse(directory, chosen, 1, " ") < 0) {
        return;
    }
    // Equality is refused too, as the terminating zero needs the last byte.
    if (strlen(chosen) + rest.size() >= GUI_NAME_SIZE) {
        trs_gui_display_message("Error", "The name would be longer than 1023 characters");
        return;
    }
    snprintf(editor.text, GUI_NAME_SIZE, "%s%s", chosen, rest.c_str());
    editor.cursor = text_length(editor.text);
}

// Accepts spaces around the number but nothing else: " 12 " gives 12, while "12x", an empty text
// and a number too large for a long are refused. The value is stored only on success.
bool parse_whole_number(const char* text, int base, long* value)
{
    while (*text == ' ') {
        text++;
    }
    if (!*text) {
        return false;
    }
    char* end = nullptr;
    // strtol() sets errno on overflow but never clears it, so an old error would otherwise refuse
    // a good number.
    errno = 0;
    const long number = strtol(text, &end, base);
    while (*end == ' ') {
        end++;
    }
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *value = number;
    return true;
}

}  // namespace

TrsGuiSession::TrsGuiSession(bool pause_sound) : paused_sound(pause_sound)
{
    if (session_depth++ == 0) {
        // The old sink is saved before it is replaced, and only by the outermost session; a nested
        // one would save keep_for_menu() itself and the caption would never get its messages back.
        caption_sink = trs_get_error_sink();
        trs_set_error_sink(keep_for_menu);
        trs_gui_showing = 1;
        copyStatus = COPY_IDLE;
        SDL_EnableKeyRepeat(kKeyRepeatDelay, kKeyRepeatInterval);
    }
    if (paused_sound) {
        trs_pause_audio(1);
    }
}

TrsGuiSession::~TrsGuiSession()
{
    // Done while the depth is still 1 and the menu's sink still in place, so that an error raised
    // during these dialogs is queued and shown as well.
    if (session_depth == 1) {
        trs_gui_show_pending_messages();
    }
    if (paused_sound) {
        trs_pause_audio(0);
    }
    if (--session_depth > 0) {
        return;
    }
    trs_set_error_sink(caption_sink);
    trs_gui_showing = 0;
    SDL_EnableKeyRepeat(0, 0);
    // Keys let go while the menu had the keyboard never reached the matrix.
    for (uint32_t& key : last_key) {
        key = 0;
    }
    trs_kb_release_every_key();
    trs_screen_refresh();
    trs_x_flush();
}

int trs_gui_show_pending_messages(void)
{
    int shown = 0;
    while (!pending_messages.empty()) {
        // The message is copied and taken off the queue before its dialog opens. Messages that
        // arrive meanwhile join the end, and the loop goes on until the queue is empty.
        const std::string message = pending_messages.front();
        pending_messages.erase(pending_messages.begin());
        trs_gui_display_message("Error", message.c_str());
        shown++;
    }
    return shown;
}

// The size includes the edges, so a height of 3 leaves one line inside. The inside is not cleared;
// a caller that needs it blank calls trs_gui_clear_rect().
void trs_gui_frame(int x, int y, int w, int h)
{
    const int right = x + w - 1;
    const int bottom = y + h - 1;
    for (int column = x + 1; column < right; column++) {
        trs_gui_write_char(y * GUI_COLUMNS + column, kFrameTop, 0);
        trs_gui_write_char(bottom * GUI_COLUMNS + column, kFrameBottom, 0);
    }
    for (int row = y + 1; row < bottom; row++) {
        trs_gui_write_char(row * GUI_COLUMNS + x, kFrameLeft, 0);
        trs_gui_write_char(row * GUI_COLUMNS + right, kFrameRight, 0);
    }
    trs_gui_write_char(y * GUI_COLUMNS + x, kFrameTopLeft, 0);
    trs_gui_write_char(y * GUI_COLUMNS + right, kFrameTopRight, 0);
    trs_gui_write_char(bottom * GUI_COLUMNS + x, kFrameBottomLeft, 0);
    trs_gui_write_char(bottom * GUI_COLUMNS + right, kFrameBottomRight, 0);
}

// Text is cut at the right edge of the screen, since the next position would be the start of the
// row below. The row itself is not checked.
void trs_gui_write_text(const char* text, int x, int y, int invert)
{
    const int start = y * GUI_COLUMNS + x;
    for (int i = 0; text[i] && x + i < GUI_COLUMNS; i++) {
        trs_gui_write_char(start + i, static_cast<Uchar>(text[i]), invert);
    }
}

void trs_gui_clear_rect(int x, int y, int w, int h)
{
    for (int row = y; row < y + h; row++) {
        for (int column = x; column < x + w && column < GUI_COLUMNS; column++) {
            trs_gui_write_char(row * GUI_COLUMNS + column, ' ', 0);
        }
    }
}

void trs_gui_center_text(const char* text, int y, int invert)
{
    // Text wider than the screen starts at column 0 and loses its end.
    trs_gui_write_text(text, std::max(0, (GUI_COLUMNS - text_length(text)) / 2), y, invert);
}

void trs_gui_draw_screen_frame(const char* title)
{
    trs_gui_clear_screen();
    trs_gui_frame(0, 0, GUI_COLUMNS, GUI_ROWS);
    trs_gui_write_text(title, 2, 0, 0);
}

// Blocks until an event means something to a menu; the others, such as key releases, are dropped
// here.
int trs_gui_get_key(void)
{
    for (;;) {
        SDL_Event event;
        if (!trs_gui_event_source(&event)) {
            return GUI_KEY_ESCAPE;
        }
        const int key = menu_key(event);
        if (key != kNoKey) {
            return key;
        }
    }
}

// Returns the chosen index. Escape, like an empty list, returns the selection exactly as it was
// passed in, before clamping, so a caller that passes -1 can tell a cancelled popup from a choice.
int trs_gui_display_popup(const char* title, const char* const* entry, int entry_count, int selection)
{
    if (entry_count <= 0) {
        return selection;
    }
    int longest = 0;
    for (int i = 0; i < entry_count; i++) {
        longest = std::max(longest, text_length(entry[i]));
    }
    const int first_y = (GUI_ROWS - entry_count) / 2;
    const int first_x = (GUI_COLUMNS - longest) / 2;
    const int initial = selection;
    selection = std::clamp(selection, 0, entry_count - 1);
    trs_gui_frame(first_x - 1, first_y - 1, longest + 2, entry_count + 2);
    trs_gui_write_text(title, first_x + 1, first_y - 1, 0);
    for (;;) {
        for (int i = 0; i < entry_count; i++) {
            trs_gui_write_text(entry[i], first_x, first_y + i, i == selection);
        }
        trs_x_flush();
        switch (trs_gui_get_key()) {
        case GUI_KEY_UP: selection = (selection + entry_count - 1) % entry_count; break;
        case GUI_KEY_DOWN: selection = (selection + 1) % entry_count; break;
        case GUI_KEY_RETURN: return selection;
        case GUI_KEY_ESCAPE: return initial;
        default: break;
        }
    }
}

namespace {

// The title alone switches on the special rules for the last row, so a grid renamed in its caller
// loses them.
bool virtual_keyboard_grid(const char* title)
{
    return strcmp(title, "Virtual Keyboard") == 0;
}

// Row 4 is the fifth row and has keys only in columns 0 to 3.
constexpr int kKeyboardLastRow = 4;
constexpr int kKeyboardLastRowKeys = 4;

// One step of the grid cursor; the virtual keyboard's short last row has
// rules of its own.
void move_in_grid(int key, int& row, int& column, int rows, int columns, bool keyboard)
{
    const bool short_row = keyboard && rows > kKeyboardLastRow;
    switch (key) {
    case GUI_KEY_UP:
        if (short_row && row == 0) {
            row = kKeyboardLastRow;
            // From column 2 the cursor keeps its column; from column 6, where the last row has no
            // key, it goes to the first one.
            column = column < kKeyboardLastRowKeys ? column : 0;
        } else {
            row = (row + rows - 1) % rows;
        }
        break;
    case GUI_KEY_DOWN:
        // The same rule on the way down. Columns 0 to 3 take the ordinary step below and keep
        // their column.
        if (short_row && row == kKeyboardLastRow - 1 && column >= kKeyboardLastRowKeys) {
            row = kKeyboardLastRow;
            column = 0;
        } else {
            row = (row + 1) % rows;
        }
        break;
    case GUI_KEY_RIGHT:
        if (short_row && row == kKeyboardLastRow) {
            // Right wraps from column 3 to 0 in the short row, whereas Left below stops at column
            // 0.
            column = column >= kKeyboardLastRowKeys - 1 ? 0 : column + 1;
        } else {
            column = (column + 1) % columns;
        }
        break;
    case GUI_KEY_LEFT:
        if (short_row && row == kKeyboardLastRow) {
            column = column > 0 ? column - 1 : 0;
        } else {
            column = (column + columns - 1) % columns;
        }
        break;
    default: break;
    }
}

}  // namespace

// Returns row * columns + column of the choice, or -1 for Escape and for an empty grid. `entry`
// must hold rows * columns strings, row by row.
int trs_gui_display_popup_matrix(const char* title, const char* const* entry, int rows, int columns, int selection)
{
    const int count = rows * columns;
    if (count <= 0) {
        return -1;
    }
    selection = std::clamp(selection, 0, count - 1);
    int longest = 0;
    for (int i = 0; i < count; i++) {
        longest = std::max(longest, text_length(entry[i]));
    }
    // One blank column separates the cells, and the frame's right edge takes the place of the last
    // blank. Three columns of 4 characters give pitch 5, width 15 and first_x 25: cells at 25, 30
    // and 35, edges at 24 and 39.
    const int pitch = longest + 1;
    const int width = columns * pitch;
    const int first_y = (GUI_ROWS - rows) / 2;
    const int first_x = (GUI_COLUMNS + 1 - width) / 2;
    const bool keyboard = virtual_keyboard_grid(title);
    int row = selection / columns;
    int column = selection % columns;
    // What lies under the grid is saved before anything is drawn and put back at the end, so the
    // rectangle must be the same in both calls.
    trs_gui_save_rect(first_x - 1, first_y - 1, width + 1, rows + 2);
    trs_gui_frame(first_x - 1, first_y - 1, width + 1, rows + 2);
    trs_gui_clear_rect(first_x, first_y, width - 1, rows);
    trs_gui_write_text(title, first_x + 1, first_y - 1, 0);
    int result = -1;
    for (bool done = false; !done;) {
        for (int r = 0; r < rows; r++) {
            for (int c = 0; c < columns; c++) {
                trs_gui_write_text(entry[r * columns + c], first_x + c * pitch, first_y + r, r == row && c == column);
            }
        }
        trs_x_flush();
        const int key = trs_gui_get_key();
        if (key == GUI_KEY_RETURN) {
            result = row * columns + column;
            done = true;
        } else if (key == GUI_KEY_ESCAPE) {
            done = true;
        } else {
            move_in_grid(key, row, column, rows, columns, keyboard);
        }
    }
    trs_gui_restore_rect(first_x - 1, first_y - 1, width + 1, rows + 2);
    return result;
}

void trs_gui_display_message(const char* title, const char* message)
{
    const std::vector<std::string> lines = wrap(message, kMessageColumns, kMessageMaxLines);
    // An empty message wraps to no lines but still gets a box with one blank line.
    const int height = std::max<int>(1, static_cast<int>(lines.size()));
    trs_gui_frame(kBoxX, kBoxY, kBoxWidth, height + 2);
    trs_gui_clear_rect(kBoxX + 1, kBoxY + 1, kBoxWidth - 2, height);
    trs_gui_write_text(title, 3, kBoxY, 0);
    for (size_t i = 0; i < lines.size(); i++) {
        trs_gui_write_text(lines[i].c_str(), kMessageX, kBoxY + 1 + static_cast<int>(i), 0);
    }
    trs_x_flush();
    for (;;) {
        const int key = trs_gui_get_key();
        if (key == GUI_KEY_RETURN || key == GUI_KEY_ESCAPE) {
            return;
        }
    }
}

int trs_gui_display_question(const char* text)
{
    static const char* const answers[] = {
        "                             No                               ",
        "                             Yes                              ",
    };
    char title[kBoxWidth - 1];
    trs_gui_limit_string(text, title, sizeof title - 1);
    // The cursor starts on No and Escape returns that same start, so only a deliberate move to Yes
    // gives 1.
    return trs_gui_display_popup(title, answers, 2, 0) == 1;
}

// Draws the notice and returns at once; unlike the dialogs it waits for no key.
void trs_gui_display_pause(void)
{
    trs_gui_frame(kBoxX, kBoxY, kBoxWidth, 3);
    trs_gui_clear_rect(kBoxX + 1, kBoxY + 1, kBoxWidth - 2, 1);
    trs_gui_center_text("Emulation Paused", kBoxY + 1, 0);
    trs_x_flush();
}

int trs_gui_display_menu(const char* title, MENU_ENTRY* entry, int selection)
{
    // Comes before the menu is drawn, because the message boxes would otherwise cover it.
    trs_gui_show_pending_messages();
    const int count = menu_length(entry);
    if (count == 0) {
        return -1;
    }
    selection = std::clamp(selection, 0, count - 1);
    // A remembered selection may now fall on a title line, so it moves down to the next line that
    // can be chosen.
    if (!selectable(entry[selection])) {
        selection = step_selection(entry, count, selection, 1);
    }
    trs_gui_draw_screen_frame(title);
    for (int i = 0; i < count; i++) {
        draw_menu_entry(entry[i], i, i == selection);
    }
    for (;;) {
        trs_x_flush();
        const int key = trs_gui_get_key();
        const int before = selection;
        switch (key) {
        case GUI_KEY_UP: selection = step_selection(entry, count, selection, -1); break;
        case GUI_KEY_DOWN: selection = step_selection(entry, count, selection, 1); break;
        case GUI_KEY_ESCAPE: return -1;
        case GUI_KEY_RETURN:
            if (is_drive(entry[selection])) {
                act_on_drive(entry[selection], selection, key);
            }
            // The loop ends after a drive action too. The menu's lines are then out of date, so
            // the caller has to build and open the menu again to show the drive's new state.
            return selection;
        case GUI_KEY_BACKSPACE:
            if (is_drive(entry[selection])) {
                act_on_drive(entry[selection], selection, key);
                entry[selection].title[0] = ' ';
            }
            return selection;
        case ' ':
            toggle_protection(entry[selection], selection);
            return selection;
        default: break;
        }
        // Only the line left and the line reached are drawn again; nothing else in the menu has
        // changed.
        if (selection != before) {
            draw_menu_entry(entry[before], before, false);
            draw_menu_entry(entry[selection], selection, true);
        }
    }
}

int trs_gui_input_string(const char* title, const char* input, char* output, int file)
{
    // The caller may edit a buffer in place, and snprintf() must not copy a buffer onto itself.
    // The keys then change `output` directly, so after Escape it holds the edited text, not the
    // original.
    if (output != input) {
        snprintf(output, GUI_NAME_SIZE, "%s", input);
    }
    Editor editor{output, text_length(output), 0};
    if (editor.cursor > kInputColumns - 1) {
        editor.offset = editor.cursor - kInputColumns;
    }
    keep_cursor_in_view(editor);
    draw_input_box(title);
    for (;;) {
        draw_input_line(editor);
        const int key = trs_gui_get_key();
        switch (key) {
        case GUI_KEY_RETURN: return 0;
        case GUI_KEY_ESCAPE: return -1;
        case GUI_KEY_BACKSPACE:
        case GUI_KEY_HOME: delete_at(editor, editor.cursor - 1); break;
        case GUI_KEY_DELETE: delete_at(editor, editor.cursor); break;
        case GUI_KEY_LEFT: editor.cursor = std::max(0, editor.cursor - 1); break;
        case GUI_KEY_RIGHT: editor.cursor = std::min(text_length(editor.text), editor.cursor + 1); break;
        case GUI_KEY_TAB:
        case GUI_KEY_UP:
            if (file) {
                choose_directory(editor);
                // The browser or its error message has drawn over the box, so the frame and title
                // are drawn again.
                draw_input_box(title);
            }
            break;
        default:
            if (key >= 32 && key <= 126) {
                insert_character(editor, key);
                // insert_character() may have shown its message on the same rows, so the box is
                // restored here as well.
                draw_input_box(title);
            }
            break;
        }
        keep_cursor_in_view(editor);
    }
}

int trs_gui_input_number(const char* title, const char* initial, long low, long high, int base,
                         const char* range_message, int* value)
{
    char text[GUI_NAME_SIZE];
    if (trs_gui_input_string(title, initial, text, 0) != 0) {
        return -1;
    }
    long number = 0;
    if (!parse_whole_number(text, base, &number) || number < low || number > high) {
        char message[128];
        if (!range_message) {
            snprintf(message, sizeof message, base == 16 ? "Enter a hexadecimal number from %lX to %lX"
                                                         : "Enter a number from %ld to %ld",
                     low, high);
            // Points at the local buffer, which lives until the dialog below has returned.
            range_message = message;
        }
        trs_gui_display_message("Error", range_message);
        return -2;
    }
    *value = static_cast<int>(number);
    return 0;
}

// The record starts zeroed, so its value is 0 and cannot be taken for the end of the list. A title
// longer than 79 characters is cut.
void trs_gui_menu_add(TrsMenu& menu, int type, const char* fmt, ...)
{
    MENU_ENTRY entry{};
    va_list args;
    va_start(args, fmt);
    vsnprintf(entry.title, sizeof entry.title, fmt, args);
    va_end(args);
    entry.type = type;
    menu.push_back(entry);
}

void trs_gui_menu_add_setting(TrsMenu& menu, const char* name, const char* value, int column)
{
    // The name is padded with spaces to `column` characters, counted within the title; a longer
    // name pushes the value to the right.
    trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "%-*s%s", column, name, value);
}

int trs_gui_menu_run(const char* title, TrsMenu& menu, int selection)
{
    MENU_ENTRY end{};
    end.value = -1;
    // The end record stays in the caller's vector. Entries added after a run would stand behind it
    // and not be shown, so a menu is built afresh for each run.
    menu.push_back(end);
    return trs_gui_display_menu(title, menu.data(), selection);
}

std::string trs_gui_shortened(const char* name, int limit)
{
    char shown[GUI_NAME_SIZE];
    trs_gui_limit_string(name, shown, limit);
    return shown;
}

// The result points into `name` and lives only as long as it does; a name ending in "/" gives an
// empty string.
const char* trs_gui_last_part(const char* name)
{
    const char* slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

bool trs_gui_confirm_replace(const char* name)
{
    struct stat st;
    if (stat(name, &st) != 0) {
        return true;
    }
    // "Overwrite ", the question mark and the terminating zero take 12 bytes, so the 16 extra
    // leave room for the longest name.
    char question[GUI_NAME_SIZE + 16];
    snprintf(question, sizeof question, "Overwrite %s?", trs_gui_last_part(name));
    return trs_gui_display_question(question) == 1;
}

bool trs_gui_refuse_file_name(const char* name)
{
    struct stat st;
    const size_t length = strlen(name);
    // The test for an empty name must come first, since the next one reads the last character. A
    // name at which nothing exists yet is accepted.
    if (length == 0 || name[length - 1] == '/' || (stat(name, &st) == 0 && S_ISDIR(st.st_mode))) {
        trs_gui_display_message("Error", "Give a file name, not a directory");
        return true;
    }
    return false;
}
