// The 1-bit bitmap blitter that lays graphics-board pictures into the window.
//
// Usage: after every window (re)creation call TrsBlitMap() with the bitmap's
// two-colour palette and the window's pixel format; then TrsSoftBlit() copies
// (xor == 0) or toggles (xor != 0) a rectangle of the bitmap into the window.
#pragma once

#include <SDL.h>

void TrsBlitMap(SDL_Palette* src, SDL_PixelFormat* dst);
int TrsSoftBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect, int xor_mode);
