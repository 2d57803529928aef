// The 1-bit bitmap blitter. One loop instance per pixel width and mode keeps
// the per-pixel work to a bit test and a fixed-size store.
#include "video/blit.h"

#include <cstdlib>
#include <cstring>

namespace {

Uint8* blitMap = nullptr;

bool must_lock(const SDL_Surface* s)
{
    return s->offset != 0 || (s->flags & (SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_RLEACCEL)) != 0;
}

struct BlitWalk {
    const Uint8* src;
    Uint8* dst;
    int src_skip;
    int dst_skip;
    int width;
    int height;
};

// The clear and set pixel values of the colour map for one pixel width, held
// locally so that the stores into the surface need not reload them.
template <int N>
struct PixelPair {
    Uint8 clear[N];
    Uint8 set[N];
};

template <int N>
PixelPair<N> pixel_pair()
{
    PixelPair<N> pair;
    memcpy(pair.clear, blitMap, N);
    memcpy(pair.set, blitMap + N, N);
    return pair;
}

// Walks the source bits row by row, most significant bit first, and hands
// each destination pixel of N bytes with its bit to store.
template <int N, typename Store>
void walk_rows(BlitWalk w, Store store)
{
    for (int y = 0; y < w.height; y++) {
        unsigned byte = 0;
        for (int x = 0; x < w.width; x++) {
            if ((x & 7) == 0) {
                byte = *w.src++;
            }
            store(w.dst, (byte & 0x80) != 0);
            w.dst += N;
            byte <<= 1;
        }
        w.dst += w.dst_skip;
        w.src += w.src_skip;
    }
}

template <int N>
void copy_rows(BlitWalk w)
{
    const PixelPair<N> v = pixel_pair<N>();
    walk_rows<N>(w, [&v](Uint8* pixel, bool set) { memcpy(pixel, set ? v.set : v.clear, N); });
}

// A set bit flips the pixel between the two colours; any other colour
// becomes the clear one.
template <int N>
void xor_rows(BlitWalk w)
{
    const PixelPair<N> v = pixel_pair<N>();
    walk_rows<N>(w, [&v](Uint8* pixel, bool set) {
        if (set) {
            memcpy(pixel, memcmp(pixel, v.clear, N) == 0 ? v.set : v.clear, N);
        }
    });
}

// Three-byte pixels are stored in memory order: most significant byte
// first on big-endian hosts, least significant first on little-endian ones,
// which is how SDL itself reads and writes them.
void store_pixel3(Uint8* entry, Uint32 value)
{
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
    entry[0] = static_cast<Uint8>(value >> 16);
    entry[1] = static_cast<Uint8>(value >> 8);
    entry[2] = static_cast<Uint8>(value);
#else
    entry[0] = static_cast<Uint8>(value);
    entry[1] = static_cast<Uint8>(value >> 8);
    entry[2] = static_cast<Uint8>(value >> 16);
#endif
}

}  // namespace

void TrsBlitMap(SDL_Palette* src, SDL_PixelFormat* dst)
{
    free(blitMap);
    blitMap = nullptr;
    if (!src || !dst || src->ncolors < 2) {
        return;
    }
    int bpp = dst->BytesPerPixel;
    blitMap = static_cast<Uint8*>(malloc(static_cast<size_t>(src->ncolors) * bpp));
    if (!blitMap) {
        return;
    }
    Uint8 alpha = dst->Amask ? 255 : 0;
    for (int i = 0; i < src->ncolors; i++) {
        const SDL_Color& c = src->colors[i];
        Uint32 value = SDL_MapRGBA(dst, c.r, c.g, c.b, alpha);
        Uint8* entry = blitMap + i * bpp;
        switch (bpp) {
        case 1: *entry = static_cast<Uint8>(value); break;
        case 2: { Uint16 v = static_cast<Uint16>(value); memcpy(entry, &v, 2); break; }
        case 3: store_pixel3(entry, value); break;
        case 4: memcpy(entry, &value, 4); break;
        default: break;
        }
    }
}

int TrsSoftBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect, int xor_mode)
{
    int bpp = dst->format->BytesPerPixel;
    if (!blitMap || bpp < 1 || bpp > 4) {
        return -1;
    }
    bool locked = must_lock(dst);
    if (locked && SDL_LockSurface(dst) < 0) {
        return -1;
    }
    int src_bits = src->format->BitsPerPixel;
    BlitWalk w;
    w.src = static_cast<const Uint8*>(src->pixels) + srcrect->y * src->pitch + (srcrect->x * src_bits) / 8;
    w.dst = static_cast<Uint8*>(dst->pixels) + dstrect->y * dst->pitch + dstrect->x * bpp;
    w.src_skip = src->pitch - (src_bits * dstrect->w + 7) / 8;
    w.dst_skip = dst->pitch - bpp * dstrect->w;
    w.width = dstrect->w;
    w.height = dstrect->h;
    switch (bpp * 2 + (xor_mode ? 1 : 0)) {
    case 2: copy_rows<1>(w); break;
    case 3: xor_rows<1>(w); break;
    case 4: copy_rows<2>(w); break;
    case 5: xor_rows<2>(w); break;
    case 6: copy_rows<3>(w); break;
    case 7: xor_rows<3>(w); break;
    case 8: copy_rows<4>(w); break;
    case 9: xor_rows<4>(w); break;
    default: break;
    }
    if (locked) {
        SDL_UnlockSurface(dst);
    }
    return 0;
}
