// Hand-off of copied screen text to the host clipboard and of pasted text
// back to the keyboard.
//
// Usage: PasteManagerStartCopy() takes the selected text (Ctrl-C);
// PasteManagerStartPaste() starts feeding the clipboard (Ctrl-V);
// PasteManagerGetChar() yields the next pasted character, returning 0 when
// nothing is left.
#pragma once

void PasteManagerStartCopy(char* string);
void PasteManagerStartPaste(void);
int PasteManagerGetChar(unsigned short* character);
