/*
 * Composes the window caption from a stored title, the message on show and a ring of waiting
 * messages. A new message is shown at once if none is up, otherwise it joins the end of the ring;
 * an announcement takes the caption immediately and puts the message it displaces at the front.
 * The timer tick retires the message on show and moves the next one in with a fresh start time.
 * Changes to the title or the shown message end in apply(), which hands SDL the result.
 */
#include "video/trs_caption.h"

#include <cstdio>
#include <cstring>

namespace {

using Text = char[kCaptionMessageText + 1];

constexpr int kTitleText = 64;

char title[kTitleText] = "";
Text shown = "";
Uint32 shown_at = 0;
Text waiting[kCaptionWaiting];
// The waiting messages are a ring: number i is in slot (waiting_first + i) % 8, so first 6 with
// count 3 means slots 6, 7 and 0.
int waiting_first = 0;
int waiting_count = 0;

bool is_shown_or_waiting(const char* text)
{
    if (shown[0] && strncmp(shown, text, kCaptionMessageText) == 0) {
        return true;
    }
    for (int i = 0; i < waiting_count; i++) {
        if (strncmp(waiting[(waiting_first + i) % kCaptionWaiting], text, kCaptionMessageText) == 0) {
            return true;
        }
    }
    return false;
}

void copy_text(Text& to, const char* text)
{
    trs_message_short_names(text, to, sizeof to);
}

// The caption SDL shows: the message first, where a narrow title bar still
// shows what it says, then a dash and the title without its trailing
// blanks; the title alone when no message is shown.
void apply()
{
    // Before SDL's video is up nothing is sent, but the title and message are already stored, so
    // the next apply() after that shows them.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        return;
    }
    if (!shown[0]) {
        SDL_WM_SetCaption(title, nullptr);
        return;
    }
    size_t length = strlen(title);
    while (length > 0 && title[length - 1] == ' ') {
        length--;
    }
    // Room for 255 message characters, the three of " - ", 63 of the title and the terminator.
    char caption[kTitleText + kCaptionMessageText + 4];
    snprintf(caption, sizeof caption, "%s - %.*s", shown, static_cast<int>(length), title);
    SDL_WM_SetCaption(caption, nullptr);
}

void show(const char* text, Uint32 now_ms)
{
    copy_text(shown, text);
    shown_at = now_ms;
    apply();
}

}  // namespace

void trs_caption_set_title(const char* text)
{
    snprintf(title, sizeof title, "%s", text);
    apply();
}

void trs_caption_message(const char* text)
{
    if (!text || !text[0] || is_shown_or_waiting(text)) {
        return;
    }
    if (!shown[0]) {
        show(text, SDL_GetTicks());
        return;
    }
    // A full ring gives up its oldest entry; the slot freed is the one the new message then takes.
    if (waiting_count == kCaptionWaiting) {
        waiting_first = (waiting_first + 1) % kCaptionWaiting;
        waiting_count--;
    }
    copy_text(waiting[(waiting_first + waiting_count) % kCaptionWaiting], text);
    waiting_count++;
}

void trs_caption_announce(const char* text)
{
    if (!text || !text[0]) {
        return;
    }
    if (shown[0] && strncmp(shown, text, kCaptionMessageText) != 0) {
        // Here the newest waiting message gives way instead: in a full ring its slot is the one
        // just before waiting_first, which the displaced message needs.
        if (waiting_count == kCaptionWaiting) {
            waiting_count--;
        }
        // Adding 7 modulo 8 steps back one slot without going negative: 0 becomes 7.
        waiting_first = (waiting_first + kCaptionWaiting - 1) % kCaptionWaiting;
        snprintf(waiting[waiting_first], sizeof waiting[waiting_first], "%s", shown);
        waiting_count++;
    }
    show(text, SDL_GetTicks());
}

void trs_caption_expire(Uint32 now_ms)
{
    // The unsigned difference stays right when SDL's millisecond clock wraps: shown at 0xFFFFFF00,
    // now 0x100, gives 512.
    if (!shown[0] || now_ms - shown_at < kCaptionMessageMs) {
        return;
    }
    if (waiting_count == 0) {
        shown[0] = '\0';
        apply();
        return;
    }
    const int next = waiting_first;
    waiting_first = (waiting_first + 1) % kCaptionWaiting;
    waiting_count--;
    show(waiting[next], now_ms);
}

void trs_caption_tick(void)
{
    if (shown[0]) {
        trs_caption_expire(SDL_GetTicks());
    }
}

const char* trs_caption_current_message(void)
{
    return shown;
}

void trs_caption_clear(void)
{
    shown[0] = '\0';
    waiting_count = 0;
    waiting_first = 0;
    apply();
}

// Keeps a message short enough for a title bar or a menu's message box: an
// absolute file name in it is given by its last part (the terminal has the
// whole name).
void trs_message_short_names(const char* text, char* to, size_t size)
{
    size_t length = 0;
    for (const char* at = text; *at && length + 1 < size;) {
        const bool word_start = at == text || at[-1] == ' ';
        if (word_start && *at == '/') {
            const char* end = at + strcspn(at, " ");
            const char* last = at;
            // Finds the start of the last part. A slash that ends the word does not count, so
            // "/tmp/disks/" gives "disks/" and a lone "/" stays.
            for (const char* c = at; c < end; c++) {
                if (*c == '/' && c + 1 < end) {
                    last = c + 1;
                }
            }
            at = last;
        }
        to[length++] = *at++;
    }
    if (size > 0) {
        to[length] = '\0';
    }
}
