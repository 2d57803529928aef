// The 1-bit blitter over destinations of every pixel width.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "video/blit.h"

namespace {

// Checks a blitter that expands a 1-bit bitmap into destinations of 8, 16, 24 and 32 bits, by
// drawing small rectangles and reading single pixels back. The bitmap's surface borrows the `bits`
// array instead of copying it, so tests can set bytes directly and the array has to outlive the
// surface. TrsBlitMap must run before TrsSoftBlit, because the blit is not handed the colours for
// the destination's format.
struct Bitmap {
    std::array<Uint8, 4 * 8> bits{};  // 32 x 8 pixels
    SDL_Surface* surface = nullptr;
    Bitmap()
    {
        surface = SDL_CreateRGBSurfaceFrom(bits.data(), 32, 8, 1, 4, 0, 0, 0, 0);
        SDL_Color colors[2] = {{0x00, 0x00, 0x00, 0}, {0xFF, 0xFF, 0xFF, 0}};
        SDL_SetPalette(surface, SDL_LOGPAL, colors, 0, 2);
    }
    ~Bitmap() { SDL_FreeSurface(surface); }
};

SDL_Surface* make_destination(int bits)
{
    switch (bits) {
    case 8: {
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 8, 8, 0, 0, 0, 0);
        // An 8-bit pixel is a palette index. Giving black, white and red slots 0 to 2 lets
        // SDL_MapRGB find an exact and distinct value for each.
        SDL_Color palette[3] = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}, {0xFF, 0, 0, 0}};
        SDL_SetColors(s, palette, 0, 3);
        return s;
    }
    case 16: return SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 8, 16, 0xF800, 0x07E0, 0x001F, 0);
    case 24: return SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 8, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    default: return SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 8, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    }
}

Uint32 get_pixel(SDL_Surface* s, int x, int y)
{
    const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1: return *p;
    case 2: { Uint16 v; memcpy(&v, p, 2); return v; }
    // No integer type is three bytes wide, so the value is put together by hand in the order
    // SDL_MapRGB uses. On a little-endian host red 0xFF0000 lies in memory as 00 00 FF, hence p[2]
    // is the high byte.
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        return Uint32(p[0]) << 16 | Uint32(p[1]) << 8 | p[2];
#else
        return Uint32(p[2]) << 16 | Uint32(p[1]) << 8 | p[0];
#endif
    default: { Uint32 v; memcpy(&v, p, 4); return v; }
    }
}

struct Blit : testing::TestWithParam<int> {};

}  // namespace

TEST_P(Blit, CopyModeWritesBothColoursFromTheBits)
{
    Bitmap bitmap;
    bitmap.bits[0 * 4 + 1] = 0xA0;  // pixels 8 and 10 of row 0
    bitmap.bits[1 * 4 + 1] = 0x01;  // pixel 15 of row 1
    SDL_Surface* dst = make_destination(GetParam());
    Uint32 white = SDL_MapRGB(dst->format, 0xFF, 0xFF, 0xFF);
    Uint32 black = SDL_MapRGB(dst->format, 0, 0, 0);
    Uint32 red = SDL_MapRGB(dst->format, 0xFF, 0, 0);
    SDL_FillRect(dst, nullptr, red);
    TrsBlitMap(bitmap.surface->format->palette, dst->format);
    SDL_Rect src = {8, 0, 8, 2};
    SDL_Rect to = {16, 3, 8, 2};
    ASSERT_EQ(TrsSoftBlit(bitmap.surface, &src, dst, &to, 0), 0);
    // Source x 8 lands on 16 and row 0 on row 3, so pixel 10 is found at (18, 3) and pixel 15 of
    // row 1 at (23, 4).
    EXPECT_EQ(get_pixel(dst, 16, 3), white);
    EXPECT_EQ(get_pixel(dst, 17, 3), black);
    EXPECT_EQ(get_pixel(dst, 18, 3), white);
    EXPECT_EQ(get_pixel(dst, 23, 4), white);
    EXPECT_EQ(get_pixel(dst, 22, 4), black);
    // The target covers x 16 to 23 and y 3 to 4; its neighbours must keep the red fill.
    EXPECT_EQ(get_pixel(dst, 15, 3), red);
    EXPECT_EQ(get_pixel(dst, 24, 3), red);
    EXPECT_EQ(get_pixel(dst, 16, 5), red);
    // If both colours mapped to one value, the checks above could not tell set bits from clear
    // ones.
    EXPECT_NE(white, black);
    SDL_FreeSurface(dst);
}

TEST_P(Blit, ExclusiveModeTogglesOnlyWhereBitsAreSet)
{
    Bitmap bitmap;
    bitmap.bits[0] = 0xF0;
    SDL_Surface* dst = make_destination(GetParam());
    Uint32 white = SDL_MapRGB(dst->format, 0xFF, 0xFF, 0xFF);
    Uint32 black = SDL_MapRGB(dst->format, 0, 0, 0);
    Uint32 red = SDL_MapRGB(dst->format, 0xFF, 0, 0);
    SDL_FillRect(dst, nullptr, black);
    SDL_Rect white_px = {1, 0, 1, 1};
    SDL_FillRect(dst, &white_px, white);
    // Red tells this mode from a plain XOR, which at 32 bits would turn 0xFF0000 into 0x00FFFF
    // instead of the background.
    SDL_Rect red_px = {2, 0, 1, 1};
    SDL_FillRect(dst, &red_px, red);
    SDL_Rect red_untouched = {5, 0, 1, 1};
    SDL_FillRect(dst, &red_untouched, red);
    TrsBlitMap(bitmap.surface->format->palette, dst->format);
    SDL_Rect src = {0, 0, 8, 1};
    SDL_Rect to = {0, 0, 8, 1};
    ASSERT_EQ(TrsSoftBlit(bitmap.surface, &src, dst, &to, 1), 0);
    EXPECT_EQ(get_pixel(dst, 0, 0), white);   // background turns foreground
    EXPECT_EQ(get_pixel(dst, 1, 0), black);   // foreground turns background
    EXPECT_EQ(get_pixel(dst, 2, 0), black);   // a foreign colour turns background
    EXPECT_EQ(get_pixel(dst, 3, 0), white);
    EXPECT_EQ(get_pixel(dst, 4, 0), black);   // clear bit: unchanged
    EXPECT_EQ(get_pixel(dst, 5, 0), red);     // clear bit: unchanged
    SDL_FreeSurface(dst);
}

TEST_P(Blit, EmptyRectanglesDrawNothing)
{
    Bitmap bitmap;
    // With every source bit set, a stray pixel would show against the red.
    bitmap.bits.fill(0xFF);
    SDL_Surface* dst = make_destination(GetParam());
    Uint32 red = SDL_MapRGB(dst->format, 0xFF, 0, 0);
    SDL_FillRect(dst, nullptr, red);
    TrsBlitMap(bitmap.surface->format->palette, dst->format);
    SDL_Rect src = {0, 0, 0, 0};
    SDL_Rect flat = {4, 4, 8, 0};
    SDL_Rect thin = {4, 4, 0, 4};
    EXPECT_EQ(TrsSoftBlit(bitmap.surface, &src, dst, &flat, 0), 0);
    EXPECT_EQ(TrsSoftBlit(bitmap.surface, &src, dst, &thin, 1), 0);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 32; x++) {
            ASSERT_EQ(get_pixel(dst, x, y), red);
        }
    }
    SDL_FreeSurface(dst);
}

INSTANTIATE_TEST_SUITE_P(PixelWidths, Blit, testing::Values(8, 16, 24, 32));

TEST(BlitMap, WithoutAMapTheBlitRefusesToDraw)
{
    Bitmap bitmap;
    SDL_Surface* dst = make_destination(32);
    // A null palette also has to drop a map left behind by an earlier test in the same process.
    TrsBlitMap(nullptr, dst->format);
    SDL_Rect r = {0, 0, 8, 1};
    EXPECT_EQ(TrsSoftBlit(bitmap.surface, &r, dst, &r, 0), -1);
    SDL_FreeSurface(dst);
}
