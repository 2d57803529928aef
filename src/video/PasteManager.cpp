// The in-program clipboard.
#include "video/PasteManager.h"

#include <cstring>

namespace {

constexpr size_t kClipboardSize = 2500;

char clipboard[kClipboardSize];
size_t paste_at = 0;
bool pasting = false;

}  // namespace

void PasteManagerStartCopy(char* string)
{
    // Ends a running paste, because paste_at indexes the text being replaced.
    pasting = false;
    if (!string) {
        clipboard[0] = '\0';
        return;
    }
    // Text beyond 2499 characters is cut; strncpy then adds no terminator, so the next line does.
    strncpy(clipboard, string, kClipboardSize - 1);
    clipboard[kClipboardSize - 1] = '\0';
}

void PasteManagerStartPaste(void)
{
    paste_at = 0;
    pasting = clipboard[0] != '\0';
}

int PasteManagerGetChar(unsigned short* character)
{
    // At the end *character stays unwritten, and later calls return 0 until a new paste starts.
    if (!pasting || clipboard[paste_at] == '\0') {
        pasting = false;
        return 0;
    }
    *character = static_cast<unsigned char>(clipboard[paste_at++]);
    return 1;
}
