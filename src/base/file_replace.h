// Writing a whole file so that a failed write leaves nothing half written:
// the bytes go to a temporary file beside the target, which is renamed into
// place only once it is complete and on disk. The file a name links to is
// replaced (the link stays a link), an existing file keeps its permissions,
// and a name that is no plain file (a device, a pipe) is written in place.
//
// Usage: whoever writes a whole file the user keeps (configuration files,
// disk sets, blank images) calls trs_replace_file().
#pragma once

#include <cstddef>

// 0 on success; -1 with errno set when the file could not be written, in
// which case a file that was there is left as it was and no temporary file
// remains.
int trs_replace_file(const char* name, const void* data, size_t size);
