// Opening the user's media images (floppy, hard-disk and tape files) and
// watching them while they are held open.
//
// An image whose owner may not write it is write protected, whoever runs
// the emulator: the superuser's rights would otherwise open it for update
// and let the guest change an image its owner made read-only.
//
// An image opened for writing is locked (an exclusive flock on its open
// file), so that two emulators, or two drives of one, never write to the
// same image at once: both would allocate the same free space and one
// directory entry would overwrite the other. Where the lock is held
// elsewhere the image is opened read-only and so write protected. Read-only
// holders take no lock. Media files are never inherited by host commands
// the emulator runs.
//
// A watched image is checked against the file at its name: deleted, moved
// away, replaced by another file or cut short by another program, the image
// the emulator holds is no longer the user's file, and the device stops
// using it (see trs_media_changed).
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstdio>

// Makes a write that the host refuses for the file-size limit fail with
// EFBIG, to be reported as a full disk is, instead of ending the program
// with SIGXFSZ and losing everything not yet written. Programs that write
// media call it once at start-up.
void trs_media_survive_size_limit(void);

// Why an image is held write protected.
enum MediaProtection {
    MEDIA_WRITABLE = 0,
    MEDIA_READ_ONLY_FILE,  // its permissions, or the file system, allow no writing
    MEDIA_LOCKED,          // another program or drive is writing to it
    MEDIA_IMAGE_FLAG,      // the image's own header protects it (the devices read it)
};

// The reason in words, for messages ("the file is read-only", ...).
const char* trs_media_protection_text(MediaProtection why);

// True when the file exists and its owner's write permission is off.
bool trs_media_mode_protected(const char* name);

// Opens the image for update and locks it, else read-only, and sets
// *writeprot to 1 when it is held read-only (0 otherwise) and *why (when
// not null) to the reason. Null, with errno set, when the file cannot be
// opened at all.
FILE* trs_open_media(const char* name, int* writeprot, MediaProtection* why = nullptr);

// Locks a file the caller opened for writing (a tape being recorded);
// false when another program or drive holds the lock. A file system
// without locks counts as unlocked.
bool trs_media_lock(FILE* file);

// Holds an image while a program other than the emulator changes it
// (kalomi-disk): the same exclusive lock the drives take, kept until the
// claim ends, so that a running emulator's drive and the change never write
// to the image at once. `in_use` is true when another program or drive is
// writing to it; a file that cannot be opened, or a file system without
// locks, counts as free, and the change then goes its own way.
struct MediaClaim {
    explicit MediaClaim(const char* name);
    ~MediaClaim();
    MediaClaim(const MediaClaim&) = delete;
    MediaClaim& operator=(const MediaClaim&) = delete;

    bool in_use = false;
    int fd = -1;  // the open file that holds the lock; -1 when none
};

// Which file an open image is: its absolute name as opened (so that a
// change of the working folder does not move it), the file's identity and
// the length it had when last seen. An empty path means not watched.
struct MediaWatch {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
    off_t size;
};

enum MediaChange {
    MEDIA_SAME = 0,
    MEDIA_DELETED,   // the file held open has no name left
    MEDIA_MOVED,     // nothing is at its name any more
    MEDIA_REPLACED,  // another file is at its name
    MEDIA_SHRUNK,    // it is shorter than when last seen
};

// What happened, in words ("was deleted", ...), after the image's name.
const char* trs_media_change_text(MediaChange change);

// Starts watching `file`, opened by `name`; a name too long to keep leaves
// the image unwatched.
void trs_media_watch(MediaWatch* watch, const char* name, FILE* file);
void trs_media_unwatch(MediaWatch* watch);
// Compares the file held with the one at the name; MEDIA_SAME when they are
// one and it has not shrunk (or when it cannot be told). Remembers its
// length for the next check. Writes of the caller's own that shrink the
// file are followed by trs_media_rewatch.
MediaChange trs_media_changed(MediaWatch* watch, FILE* file);
void trs_media_rewatch(MediaWatch* watch, FILE* file);
