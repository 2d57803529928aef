/*
 * Opens a media image for update or falls back to read-only, testing the owner's write bit before
 * trying.
 */
#include "base/media_file.h"

#include <sys/stat.h>

bool trs_media_mode_protected(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

FILE* trs_open_media(const char* name, int* writeprot)
{
    FILE* file = trs_media_mode_protected(name) ? nullptr : fopen(name, "rb+");
    *writeprot = file == nullptr;
    return file ? file : fopen(name, "rb");
}
