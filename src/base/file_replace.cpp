// Whole files written through a temporary file and a rename.
#include "base/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

bool trs_write_all(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was taken; with 10
        // bytes left and 4 taken, it goes on with the last 6.
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing sets no errno, yet callers report errno after a false
            // return.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

mode_t trs_new_file_mode(void)
{
    // The umask can only be read by setting it, so the old one is put back at once. A mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

namespace {

// A device or a pipe cannot be replaced by a rename; it takes the bytes.
// Opened without waiting, so that a pipe nobody reads fails at once.
int write_in_place(const char* name, const void* data, size_t size)
{
    const int fd = open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const bool done = trs_write_all(fd, data, size);
    // close may overwrite errno, so the reason the write failed is kept across it.
    const int saved = errno;
    close(fd);
    errno = saved;
    return done ? 0 : -1;
}

int fail_and_clean(const std::string& temp, int reason)
{
    unlink(temp.c_str());
    errno = reason;
    return -1;
}

}  // namespace

int trs_replace_file(const char* name, const void* data, size_t size)
{
    std::string target = name;
    struct stat st;
    bool exists = stat(name, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        return write_in_place(name, data, size);
    }
    char resolved[PATH_MAX];
    // Renaming onto a link's own name would replace the link, so the target becomes the file it
    // points to.
    if (exists && realpath(name, resolved)) {
        target = resolved;
    }
    // The temporary file shares the target's folder because rename cannot cross file systems.
    std::string temp = target + ".kalomi-XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        return -1;
    }
    // mkstemp creates the file with mode 0600, so the wanted permissions must be set explicitly.
    const mode_t mode = exists ? st.st_mode & 07777 : trs_new_file_mode();
    // The data is synced before the rename, so the name never points to contents still unwritten.
    bool done = fchmod(fd, mode) == 0 && trs_write_all(fd, data, size) && fsync(fd) == 0;
    int reason = errno;
    // close can report a late write error; it counts only when nothing failed earlier, so the
    // first reason survives.
    if (close(fd) != 0 && done) {
        done = false;
        reason = errno;
    }
    if (!done) {
        return fail_and_clean(temp, reason);
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        return fail_and_clean(temp, errno);
    }
    return 0;
}
