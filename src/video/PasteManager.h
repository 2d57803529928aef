// Hand-off of copied screen text to a clipboard and of pasted text back to
// the keyboard.
//
// Usage: PasteManagerStartCopy() takes the selected text (Ctrl-C);
// PasteManagerStartPaste() starts a paste of the clipboard (Ctrl-V);
// PasteManagerGetChar() yields the next pasted character and returns 1, or
// returns 0 once the paste has ended. SDL 1.2 offers no portable access to
// the host clipboard, so the clipboard lives inside the program.
#pragma once

void PasteManagerStartCopy(char* string);
void PasteManagerStartPaste(void);
int PasteManagerGetChar(unsigned short* character);
