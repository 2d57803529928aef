// The command-line launcher: the files named on the command line started
// as a user would start them, then the -type text and the -script commands.
//
// Each file goes by its extension (any case):
//   .cmd               a program: loaded into memory and called once the ROM
//                      (or the DOS of a floppy also named) is ready
//   .bas               a BASIC listing: typed in at BASIC's prompt, then RUN
//                      (with a floppy, BASIC is started from the DOS first)
//   .cas .cpt .wav     a tape: inserted; with no floppy it is loaded from
//                      BASIC (SYSTEM and the name on the tape, then "/", or
//                      CLOAD then RUN), with fast loading unless it is off
//   .dsk .jv1 .jv3 .dmk  a floppy, in drives 0, 1, ... in order: it boots
//   .hdv               a hard disk, in units 0, 1, ... in order
// At most one program or listing and one tape may be named. A file of
// another kind, one that cannot be read, a CMD file that is not a load
// module and a program that needs a DOS when no floppy is named are
// refused before the machine starts.
//
// Without a DOS a program is started as a ROM's own loader would: its load
// blocks are stored through the memory map and it is called at its
// transfer address from wherever the ROM was waiting for a key (its return
// address is pushed on the ROM's stack). A program that calls a DOS entry
// point (on the Models I and III a CALL or JP to one of kDosEntries; on the
// Model 4 an LS-DOS supervisor call, LD A,n then RST 28h) needs a DOS and
// is refused without one.
//
// Usage: start-up calls trs_launch_prepare() after the command line and
// before the machine starts; the runner's LOAD_CMD step calls
// trs_launch_call_cmd().
#pragma once

#include <string>
#include <vector>

#include "script/script_reader.h"

// Emulated seconds the launcher waits at most for a prompt, and for a tape
// to load.
constexpr double kLaunchPromptSeconds = 30;
constexpr double kLaunchTapeSeconds = 900;
// -type with a floppy and nothing else to run waits this long at most for
// the DOS's prompt.
constexpr double kLaunchTypeWaitSeconds = 15;

// A tape's kind, from the first bytes of a CAS image.
enum class TapeKind { UNKNOWN, BASIC, SYSTEM };
struct TapeInfo {
    TapeKind kind = TapeKind::UNKNOWN;
    bool slow = false;     // 500 baud (the Model I's speed); else 1500 baud
    std::string name;      // a SYSTEM tape's name, blanks dropped
};
TapeInfo trs_launch_tape_info(const unsigned char* bytes, size_t size);

// A CMD program read into a memory image.
struct CmdProgram {
    std::vector<unsigned char> memory;  // 65,536 bytes
    std::vector<unsigned char> loaded;  // 65,536 bytes: non-zero where a byte was loaded
    int entry = -1;                     // transfer address, -1 for none
};
// Reads a CMD file. Returns true, or false with the reason in *why.
bool trs_launch_read_cmd(const char* path, CmdProgram* program, std::string* why);
// The first DOS entry point the program calls on `model`, or -1.
int trs_launch_dos_call(const CmdProgram& program, int model);

// Reads trs_run_request: inserts the images, reads the script and hands
// the runner the commands. Returns 0, or -1 after saying why.
int trs_launch_prepare(void);
// Loads a CMD program into the running machine and calls it. Returns 0, or
// -1 with the reason in *why.
int trs_launch_call_cmd(const char* path, std::string* why);
