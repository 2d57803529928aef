/*
 * Opens image files for update under an exclusive lock, falling back to read-only, and later tells
 * whether the name still leads to the file held open. The lock belongs to the open file, so it
 * lasts as long as the handle and needs no unlock call. A watch records path, device, inode and
 * length when it starts; each check compares these with fresh stat results and updates only the
 * length. An empty path is the one sign of an unwatched image.
 */
#include "base/media_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

void close_on_exec(FILE* file)
{
    const int fd = fileno(file);
    // The present flags are read first so that setting close-on-exec keeps the others.
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) {
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace

void trs_media_survive_size_limit(void)
{
    signal(SIGXFSZ, SIG_IGN);
}

const char* trs_media_protection_text(MediaProtection why)
{
    switch (why) {
    case MEDIA_READ_ONLY_FILE: return "the file is read-only";
    case MEDIA_LOCKED: return "another program or drive is writing to it";
    case MEDIA_IMAGE_FLAG: return "the image's own write-protect flag is set";
    default: return "it is writable";
    }
}

bool trs_media_mode_protected(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool trs_media_lock(FILE* file)
{
    close_on_exec(file);
    // LOCK_NB makes a held lock fail at once instead of waiting. Only EWOULDBLOCK means another
    // holder; other errors come from file systems that cannot lock and count as success.
    return flock(fileno(file), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

MediaClaim::MediaClaim(const char* name)
{
    fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        in_use = errno == EWOULDBLOCK;
    }
}

MediaClaim::~MediaClaim()
{
    // Closing the descriptor also releases the lock.
    if (fd >= 0) {
        close(fd);
    }
}

FILE* trs_open_media(const char* name, int* writeprot, MediaProtection* why)
{
    MediaProtection reason = MEDIA_READ_ONLY_FILE;
    // Mode "rb+" neither creates nor empties the file, so a failed attempt leaves it untouched.
    FILE* file = trs_media_mode_protected(name) ? nullptr : fopen(name, "rb+");
    if (file && !trs_media_lock(file)) {
        fclose(file);
        file = nullptr;
        reason = MEDIA_LOCKED;
    }
    if (file) {
        reason = MEDIA_WRITABLE;
    } else {
        // When this open fails too, its errno is the one the caller sees.
        file = fopen(name, "rb");
        if (file) {
            close_on_exec(file);
        }
    }
    *writeprot = reason != MEDIA_WRITABLE;
    if (why) {
        *why = reason;
    }
    return file;
}

const char* trs_media_change_text(MediaChange change)
{
    switch (change) {
    case MEDIA_DELETED: return "was deleted";
    case MEDIA_MOVED: return "was moved away or renamed";
    case MEDIA_REPLACED: return "was replaced by another file";
    case MEDIA_SHRUNK: return "was cut short by another program";
    default: return "is unchanged";
    }
}

void trs_media_watch(MediaWatch* watch, const char* name, FILE* file)
{
    // Clearing first means that each early return below leaves the image unwatched, not watched
    // under an old name.
    trs_media_unwatch(watch);
    struct stat st;
    if (!file || fstat(fileno(file), &st) != 0) {
        return;
    }
    if (name[0] == '/') {
        if (strlen(name) >= sizeof watch->path) {
            return;
        }
        strcpy(watch->path, name);
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd) ||
            snprintf(watch->path, sizeof watch->path, "%s/%s", cwd, name) >= static_cast<int>(sizeof watch->path)) {
            watch->path[0] = '\0';
            return;
        }
    }
    watch->device = st.st_dev;
    watch->inode = st.st_ino;
    watch->size = st.st_size;
}

void trs_media_unwatch(MediaWatch* watch)
{
    watch->path[0] = '\0';
}

MediaChange trs_media_changed(MediaWatch* watch, FILE* file)
{
    struct stat held;
    if (!watch->path[0] || !file || fstat(fileno(file), &held) != 0) {
        return MEDIA_SAME;
    }
    struct stat named;
    if (stat(watch->path, &named) != 0) {
        // Only these two errors prove that nothing is at the name; others, such as a denied
        // folder, leave the question open.
        if (errno != ENOENT && errno != ENOTDIR) {
            return MEDIA_SAME;
        }
        // A link count of 0 means the held file has no name left; otherwise it still exists under
        // another one.
        return held.st_nlink == 0 ? MEDIA_DELETED : MEDIA_MOVED;
    }
    if (named.st_dev != watch->device || named.st_ino != watch->inode) {
        return MEDIA_REPLACED;
    }
    if (held.st_size < watch->size) {
        return MEDIA_SHRUNK;
    }
    // Growth is remembered too: a file going from 1000 to 1500 bytes and then to 1200 counts as
    // shrunk.
    watch->size = held.st_size;
    return MEDIA_SAME;
}

void trs_media_rewatch(MediaWatch* watch, FILE* file)
{
    struct stat st;
    if (watch->path[0] && file && fstat(fileno(file), &st) == 0) {
        watch->size = st.st_size;
    }
}
