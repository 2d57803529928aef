// What the DOS directory fuzz targets do with a disk once its image is
// made: mount it, list and read every file, then write a file and remove
// one in memory, as kalomi-disk's commands would. Nothing may crash or
// hang, and a disk the readers call damaged must refuse both changes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dosfs/dos_fs.h"
#include "dosfs/dos_image.h"

namespace dosfuzz {

inline void exercise(DosImage& image)
{
    std::string problem;
    if (!dos_image_parse(image, problem)) {
        return;
    }
    DosDisk disk;
    if (!dos_mount(image, disk, problem)) {
        return;
    }
    for (const DosFile& f : disk.files) {
        std::vector<Uchar> bytes;
        if (dos_read_file(disk, f, bytes, problem) && static_cast<long>(bytes.size()) != f.bytes) {
            abort();
        }
    }
    const bool damaged = !disk.damage.empty();
    const std::vector<Uchar> content(700, 0x5A);
    DosPutOptions options;
    options.replace = true;
    DosDisk changed = disk;
    if (dos_write_file(changed, "FUZZ", "DAT", content, options, problem)) {
        if (damaged) {
            abort();
        }
        const DosFile* f = dos_find(changed, "FUZZ", "DAT");
        std::vector<Uchar> back;
        if (!f || !dos_read_file(changed, *f, back, problem) || back != content) {
            abort();
        }
    }
    if (!disk.files.empty()) {
        DosDisk killed = disk;
        const DosFile& victim = disk.files.front();
        if (dos_kill(killed, victim.name, victim.ext, problem) && damaged) {
            abort();
        }
    }
}

}  // namespace dosfuzz
