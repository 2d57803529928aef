// Writing a whole file so that a failed write leaves nothing half written:
// the bytes go to a temporary file beside the target, which is renamed into
// place only once it is complete and on disk. The file a name links to is
// replaced (the link stays a link), an existing file keeps its permissions,
// and a name that is no plain file (a device, a pipe) is written in place.
//
// Usage: whoever writes a whole file the user keeps (configuration files,
// disk sets, blank images) calls trs_replace_file(); writers that replace a
// file by rules of their own (snapshots, DOS disk images) share its
// trs_write_all() and trs_new_file_mode().
#pragma once

#include <sys/types.h>

#include <cstddef>

// Writes all `size` bytes to `fd`, through interrupted and partial writes;
// false, with errno set, when the system takes no more of them.
bool trs_write_all(int fd, const void* data, size_t size);
// The permissions a new file gets: read and write for all, less the umask.
mode_t trs_new_file_mode(void);

// 0 on success; -1 with errno set when the file could not be written, in
// which case a file that was there is left as it was and no temporary file
// remains.
int trs_replace_file(const char* name, const void* data, size_t size);
