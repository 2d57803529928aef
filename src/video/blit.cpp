// The 1-bit bitmap blitter.
#include "video/blit.h"

void TrsBlitMap(SDL_Palette*, SDL_PixelFormat*) {}
int TrsSoftBlit(SDL_Surface*, SDL_Rect*, SDL_Surface*, SDL_Rect*, int) { return -1; }
