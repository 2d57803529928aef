// Screenshots of the window as PNG files, written with libpng.
#include "video/trs_screenshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/machine.h"
#include "video/trs_caption.h"
#include "video/trs_sdl_interface.h"

namespace {

// Copies the machine's part of the window into an RGB buffer and has libpng write that to a newly
// created file. Both entry points go through write_new_file(), whose exclusive create decides
// whether a name is free. trs_screenshot_take() starts at the number next_number() suggests and
// moves on only while the failure is a taken name. Errors inside libpng come back by longjmp to
// write_png(), with their text in a PngFailure that the outermost caller owns.
constexpr size_t kNameSize = 1024;
constexpr const char* kPrefix = "screen";
constexpr const char* kSuffix = ".png";

// Handed to libpng as its error pointer. It lives in the caller's frame, so the message is still
// readable after the libpng structures are destroyed.
struct PngFailure {
    jmp_buf jump;
    char message[200];
};

void png_failed(png_structp png, png_const_charp message)
{
    PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    snprintf(failure->message, sizeof failure->message, "%s", message);
    // libpng requires that an error handler does not return; this resumes at the setjmp in
    // write_png().
    longjmp(failure->jump, 1);
}

void png_warned(png_structp, png_const_charp) {}

SDL_Rect picture_in_window()
{
    SDL_Rect r = trs_picture;
    // An empty picture, or one reaching past the surface, would make copy_picture() read outside
    // the pixels, so the whole surface is taken instead.
    if (r.w == 0 || r.h == 0 || r.x + r.w > screen->w || r.y + r.h > screen->h) {
        r.x = 0;
        r.y = 0;
        r.w = static_cast<Uint16>(screen->w);
        r.h = static_cast<Uint16>(screen->h);
    }
    return r;
}

Uint32 pixel_at(const SDL_Surface* s, int x, int y)
{
    // pitch is the length of a row in bytes and can exceed width times pixel size.
    const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1: return *p;
    case 2: return *reinterpret_cast<const Uint16*>(p);
    // No integer type has three bytes, so the value is put together in the host's byte order.
    case 3: return SDL_BYTEORDER == SDL_BIG_ENDIAN ? (p[0] << 16 | p[1] << 8 | p[2]) : (p[0] | p[1] << 8 | p[2] << 16);
    default: return *reinterpret_cast<const Uint32*>(p);
    }
}

// The picture as 8-bit RGB rows, top to bottom; null when memory runs out.
png_bytep copy_picture(const SDL_Rect& r)
{
    png_bytep rgb = static_cast<png_bytep>(malloc(static_cast<size_t>(r.w) * r.h * 3));
    if (!rgb) {
        return nullptr;
    }
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0) {
        free(rgb);
        return nullptr;
    }
    png_bytep out = rgb;
    for (int y = r.y; y < r.y + r.h; y++) {
        for (int x = r.x; x < r.x + r.w; x++) {
            SDL_GetRGB(pixel_at(screen, x, y), screen->format, &out[0], &out[1], &out[2]);
            out += 3;
        }
    }
    if (SDL_MUSTLOCK(screen)) {
        SDL_UnlockSurface(screen);
    }
    return rgb;
}

// Writes the rows through libpng; false with *failure->message set.
bool write_png(FILE* file, png_bytep rgb, int width, int height, PngFailure* failure)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, png_failed, png_warned);
    if (!png) {
        snprintf(failure->message, sizeof failure->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 when it is set and 1 when png_failed() jumps here, so one branch cleans up
    // both for a missing info structure and for any later libpng error.
    if (!info || setjmp(failure->jump)) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Creates the file (never an existing one) and writes the picture; on
// failure *why holds the reason and no file is left behind. *exists tells
// that the name was taken.
bool write_new_file(const char* filename, const char** why, bool* exists, PngFailure* failure)
{
    *exists = false;
    const SDL_Rect r = picture_in_window();
    // The picture is copied before the file is created, so running out of memory here leaves
    // nothing to remove.
    png_bytep rgb = copy_picture(r);
    if (!rgb) {
        *why = "out of memory";
        return false;
    }
    // O_EXCL makes the test for an existing file and the creation a single step; EEXIST then tells
    // the caller to try another number.
    const int fd = open(filename, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *exists = errno == EEXIST;
        *why = strerror(errno);
        free(rgb);
        return false;
    }
    FILE* file = fdopen(fd, "wb");
    bool written = file && write_png(file, rgb, r.w, r.h, failure);
    if (!file) {
        close(fd);
    } else {
        // The call stands before written in each of these two lines so that the stream is flushed
        // and closed even after libpng has failed.
        written = (fflush(file) == 0 && !ferror(file)) && written;
        written = (fclose(file) == 0) && written;
    }
    free(rgb);
    // An empty message means that libpng did not raise the failure, so the system's error text is
    // used.
    if (!written) {
        *why = failure->message[0] ? failure->message : strerror(errno);
        unlink(filename);
    }
    return written;
}

// One above the highest screenNNNN.png in the folder, 0 in an empty one.
int next_number(const char* folder)
{
    DIR* dir = opendir(folder);
    if (!dir) {
        return 0;
    }
    int next = 0;
    const size_t prefix = strlen(kPrefix);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        char digits[5];
        // The length is checked first, then both ends. The scan stops at the first non-digit, so
        // screen12a4.png yields only "12" and fails the length test.
        if (strlen(name) == prefix + 4 + strlen(kSuffix) && strncmp(name, kPrefix, prefix) == 0 &&
            strcmp(name + prefix + 4, kSuffix) == 0 && sscanf(name + prefix, "%4[0-9]", digits) == 1 &&
            strlen(digits) == 4) {
            // With screen0003.png and screen0007.png present the result is 8; gaps are not filled.
            next = std::max(next, atoi(digits) + 1);
        }
    }
    closedir(dir);
    return next;
}

}  // namespace

int trs_screenshot_write(const char* filename)
{
    if (!screen) {
        error("no window to take a screenshot of");
        return -1;
    }
    PngFailure failure{};
    const char* why = "";
    bool exists = false;
    if (!write_new_file(filename, &why, &exists, &failure)) {
        error("cannot write the screenshot %s: %s", filename, exists ? "a file of that name exists" : why);
        return -1;
    }
    return 0;
}

int trs_screenshot_take(void)
{
    if (!screen) {
        error("no window to take a screenshot of");
        return -1;
    }
    const char* folder = trs_screenshot_dir;
    const size_t length = strlen(folder);
    const char* slash = length > 0 && folder[length - 1] == '/' ? "" : "/";
    PngFailure failure{};
    const char* why = "";
    bool exists = true;
    // exists starts out true to let the first pass run. A failure for another reason, such as a
    // folder that cannot be written, clears it and ends the loop.
    for (int number = next_number(folder); exists && number < kScreenshotNames; number++) {
        char name[kNameSize];
        // snprintf returns the length the whole name needs, so a result of the buffer size or more
        // means it was cut.
        if (snprintf(name, sizeof name, "%s%s%s%04d%s", folder, slash, kPrefix, number, kSuffix) >=
            static_cast<int>(sizeof name)) {
            error("cannot write a screenshot: the folder name %s is too long", folder);
            return -1;
        }
        // The structure is reused for each attempt, and an old message would hide the new reason.
        failure.message[0] = '\0';
        if (write_new_file(name, &why, &exists, &failure)) {
            char message[kNameSize + 32];
            snprintf(message, sizeof message, "Screenshot %s", name);
            trs_caption_announce(message);
            printf("Wrote the screenshot %s\n", name);
            fflush(stdout);
            return 0;
        }
    }
    if (exists) {
        error("cannot write a screenshot in %s: all %d names are taken", folder, kScreenshotNames);
    } else {
        error("cannot write a screenshot in %s: %s", folder, why);
    }
    return -1;
}
