// The guest programs as CMD load modules (see guest_programs.h).
#include "disktool/guest_programs.h"

#include <algorithm>

// Wraps the assembled guest programs as CMD load modules, cut into blocks of up to 256 bytes, and
// picks the IMPORT and EXPORT builds that suit a disk's DOS version.
std::vector<Uchar> guest_cmd_module(const unsigned char* bytes, int size, int origin)
{
    std::vector<Uchar> cmd;
    for (int at = 0; at < size; at += 256) {
        const int n = std::min(256, size - at);
        // With origin 0x3000 and 300 bytes, the second block loads at 0x3100 with 44 bytes and a
        // length byte of 46.
        const int address = origin + at;
        // The length byte counts the address too; 256 data bytes give 2.
        cmd.insert(cmd.end(), {0x01, static_cast<Uchar>((n + 2) & 0xFF), static_cast<Uchar>(address & 0xFF),
                               static_cast<Uchar>(address >> 8)});
        cmd.insert(cmd.end(), bytes + at, bytes + at + n);
    }
    cmd.insert(cmd.end(), {0x02, 0x02, static_cast<Uchar>(origin & 0xFF), static_cast<Uchar>(origin >> 8)});
    return cmd;
}

std::vector<GuestProgram> guest_programs_for(int dos_version)
{
    // 0x53 takes the LDOS 5 builds; any other major version takes those for 6.
    if ((dos_version >> 4) == 5) {
        return {{"IMPORT", "CMD", guest_cmd_module(import5, import5_size, import5_origin)},
                {"EXPORT", "CMD", guest_cmd_module(export5, export5_size, export5_origin)}};
    }
    return {{"IMPORT", "CMD", guest_cmd_module(import6, import6_size, import6_origin)},
            {"EXPORT", "CMD", guest_cmd_module(export6, export6_size, export6_origin)}};
}
