// The guest programs kalomi-disk places on a DOS disk: IMPORT/CMD and
// EXPORT/CMD, our own Z-80 programs that copy a host file into a DOS file
// and back from inside the running guest through the emulator traps. Their
// sources (import.z80, export.z80, guest_dos.z80 beside this header) are
// assembled at build time for each DOS: LS-DOS 6 and TRSDOS 6 on the Model
// 4, and LDOS 5 on the Models I and III.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

// The assembled programs: bytes from their origin (0x3000 for LS-DOS 6,
// 0x5200 for LDOS 5), their count, and the origin, which is also where
// they start.
extern const unsigned char import6[];
extern const int import6_size;
extern const int import6_origin;
extern const unsigned char export6[];
extern const int export6_size;
extern const int export6_origin;
extern const unsigned char import5[];
extern const int import5_size;
extern const int import5_origin;
extern const unsigned char export5[];
extern const int export5_size;
extern const int export5_origin;

struct GuestProgram {
    std::string name;  // DOS name and extension
    std::string ext;
    std::vector<Uchar> cmd;  // the program as a CMD load module
};

// The programs built for the DOS of the allocation table's version byte
// (0x5x LDOS 5, 0x6x TRSDOS 6 and LS-DOS 6).
std::vector<GuestProgram> guest_programs_for(int dos_version);

// A CMD load module of the bytes loaded at `origin` and started there: load
// blocks of 256 bytes (the last one shorter), then the transfer address.
std::vector<Uchar> guest_cmd_module(const unsigned char* bytes, int size, int origin);
