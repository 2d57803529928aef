// The host's clipboard: the X11 selections CLIPBOARD and PRIMARY, which
// other desktop programs copy into and paste from.
//
// SDL 1.2 has no clipboard of its own. This module talks to the X server
// the window is on (named by SDL_GetWMInfo) over a connection and a small
// unmapped window of its own, so that waiting for a selection and serving
// our own never take events from SDL's queue or depend on SDL's event
// pump: the SDL window's connection stays SDL's alone.
//
// Usage: trs_clipboard_get_text() fetches the text another program copied
// (CLIPBOARD, or PRIMARY when CLIPBOARD has no owner); trs_clipboard_set_text()
// makes ours the text of both selections; the event poll calls
// trs_clipboard_poll() every tick so that other programs get our text when
// they paste. Without an X11 window (the dummy driver of the tests, a
// console) every call reports that there is no host clipboard.
#pragma once

#include <string>

// How long a paste waits for the owner of a selection to answer.
constexpr int kClipboardTimeoutMs = 2000;

// 1 when the window is on an X server whose selections this module can use.
int trs_clipboard_available(void);
// The selection's text as UTF-8 into *text. Returns 0 on success; -1 when
// there is no host clipboard, nothing was copied, or the owner did not
// answer with text in time (*why then says which).
int trs_clipboard_get_text(std::string* text, const char** why);
// Owns CLIPBOARD and PRIMARY with this text (ASCII or UTF-8). Returns 0, or
// -1 when there is no host clipboard.
int trs_clipboard_set_text(const char* text);
// Answers other programs' requests for our text; cheap when none is waiting.
void trs_clipboard_poll(void);
// Closes the connection (program exit).
void trs_clipboard_close(void);
