// The window's caption: the machine's title and, for a few seconds before
// it, a message for the user, so that a desktop user without a terminal sees what
// the emulator has to say (an error or warning it reported, why an image is
// write protected, a file it wrote).
//
// Usage: start-up makes trs_caption_message the sink of error() (base/
// error.h), so every message reaches the caption as well as the terminal;
// other modules may call it directly for messages that are no error. The
// display sets the title through trs_screen_caption(); the timer tick calls
// trs_caption_tick() to retire a message whose time is up. Messages that
// come while one is shown wait their turn, each shown for its own few
// seconds; one that is already shown or waiting is not repeated.
#pragma once

#include <SDL.h>

#include <cstddef>

// How long a message stays in the caption, in host milliseconds.
constexpr Uint32 kCaptionMessageMs = 5000;
// Messages waiting behind the one shown; when more come, the oldest waiting
// one is dropped (it went to the terminal all the same).
constexpr int kCaptionWaiting = 8;
// Longest message kept, in characters; longer ones are cut. Absolute file
// names in a message show by their last part.
constexpr int kCaptionMessageText = 255;

// The machine's part of the caption ("TRS80 Model 3", with the turbo state).
void trs_caption_set_title(const char* title);
// Shows the message now, or after the ones already shown or waiting.
void trs_caption_message(const char* text);
// Shows the message at once, for the answer to something the user just did
// (a screenshot taken); the one it replaces comes back next.
void trs_caption_announce(const char* text);
// Retires the message shown once kCaptionMessageMs have passed since it
// appeared at `now_ms` (SDL's millisecond clock), bringing the next one in.
void trs_caption_expire(Uint32 now_ms);
// trs_caption_expire at SDL's clock; cheap when no message is shown.
void trs_caption_tick(void);
// The message shown; "" when none.
const char* trs_caption_current_message(void);
// The message with each absolute file name in it given by its last part,
// into `to` (at most size - 1 characters).
void trs_message_short_names(const char* text, char* to, size_t size);
// Drops the message shown and those waiting (the caption is the title again).
void trs_caption_clear(void);
