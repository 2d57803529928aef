// Hand-off of copied screen text to the host clipboard and of the host
// clipboard's text to the keyboard.
//
// Usage: PasteManagerStartCopy() takes the selected text (Ctrl-C), keeps it
// in the program and puts it on the host clipboard (video/trs_clipboard.h);
// PasteManagerStartPaste() (Ctrl-V) types the host clipboard's text into
// the emulated keyboard through the paced typist (input/trs_typer.h), or
// the program's own copy where there is no host clipboard, and says in the
// window's caption what it does; PasteManagerGetChar() yields the
// characters of the program's own copy from the last paste on and returns
// 1, or returns 0 once they are all read.
#pragma once

void PasteManagerStartCopy(char* string);
void PasteManagerStartPaste(void);
int PasteManagerGetChar(unsigned short* character);
