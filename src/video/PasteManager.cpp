// Clipboard hand-off.
#include "video/PasteManager.h"

void PasteManagerStartCopy(char*) {}
void PasteManagerStartPaste(void) {}
int PasteManagerGetChar(unsigned short*) { return 0; }
