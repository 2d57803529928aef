// Opening the user's media images (floppy, hard-disk and tape files): for
// update only where the file's own permissions allow it.
//
// An image whose owner may not write it is write protected, whoever runs
// the emulator: the superuser's rights would otherwise open it for update
// and let the guest change an image its owner made read-only.
#pragma once

#include <cstdio>

// True when the file exists and its owner's write permission is off.
bool trs_media_mode_protected(const char* name);

// Opens the image for update, else read-only, and sets *writeprot to 1 when
// it is held read-only (0 otherwise). Null, with errno set, when the file
// cannot be opened at all.
FILE* trs_open_media(const char* name, int* writeprot);
