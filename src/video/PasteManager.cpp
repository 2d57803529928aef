// The in-program clipboard and the paste into the keyboard.
#include "video/PasteManager.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/error.h"
#include "input/trs_typer.h"
#include "video/trs_caption.h"
#include "video/trs_clipboard.h"

namespace {

constexpr size_t kClipboardSize = 2500;

char clipboard[kClipboardSize];
size_t paste_at = 0;
bool pasting = false;

void say(const char* text)
{
    trs_caption_message(text);
}

}  // namespace

void PasteManagerStartCopy(char* string)
{
    // Ends a read in progress through PasteManagerGetChar(), since paste_at refers to the text
    // that is about to be replaced.
    pasting = false;
    if (!string) {
        clipboard[0] = '\0';
        return;
    }
    // strncpy() adds no terminator when the text fills the count, so at most 2499 characters are
    // kept and the last byte is zeroed by hand.
    strncpy(clipboard, string, kClipboardSize - 1);
    clipboard[kClipboardSize - 1] = '\0';
    if (trs_clipboard_available()) {
        trs_clipboard_set_text(clipboard);
    }
}

void PasteManagerStartPaste(void)
{
    // Rewinds the program's own copy for PasteManagerGetChar(), even when the text typed below
    // comes from the host clipboard or the paste fails.
    paste_at = 0;
    pasting = clipboard[0] != '\0';
    std::string text;
    const char* why = nullptr;
    if (trs_clipboard_available()) {
        if (trs_clipboard_get_text(&text, &why) != 0) {
            error("cannot paste: %s", why);
            return;
        }
    } else {
        text = clipboard;
    }
    if (text.empty()) {
        say("Nothing to paste");
        return;
    }
    trs_typer_stop();
    const size_t skipped = trs_typer_type(text.c_str());
    char message[96];
    if (skipped > 0) {
        snprintf(message, sizeof message, "Pasting %zu characters (%zu have no TRS-80 key); any key stops",
                 trs_typer_pending(), skipped);
    } else {
        snprintf(message, sizeof message, "Pasting %zu characters; any key stops", trs_typer_pending());
    }
    say(message);
}

int PasteManagerGetChar(unsigned short* character)
{
    // The terminator ends the paste: `pasting` goes false, and later calls return 0 with
    // *character untouched until PasteManagerStartPaste() rewinds.
    if (!pasting || clipboard[paste_at] == '\0') {
        pasting = false;
        return 0;
    }
    *character = static_cast<unsigned char>(clipboard[paste_at++]);
    return 1;
}
