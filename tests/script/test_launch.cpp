// The launcher's readings of the files named: a tape's kind and name from
// its first bytes, the DOS calls that make a program need a DOS, and the
// drives each image goes into.
#include "script/trs_launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/machine.h"
#include "file_helpers.h"
#include "script/script_runner.h"
#include "state/trs_config.h"
#include "storage/disk_images.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "storage/trs_mkdisk.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds a tape image of `count` leader bytes followed by `rest`, which holds the sync byte, if
// there is one, and what comes after it. For example, tape(0x00, 10, {0xA5, 0x55}) is 12 bytes
// long.
Bytes tape(int leader, int count, std::vector<int> rest)
{
    Bytes bytes(static_cast<size_t>(count), static_cast<unsigned char>(leader));
    for (int b : rest) {
        bytes.push_back(static_cast<unsigned char>(b));
    }
    return bytes;
}

struct TapeCase {
    const char* name;
    Bytes bytes;
    TapeKind kind;
    // Compared only when `kind` is not UNKNOWN, so in the other rows its value proves nothing.
    bool slow;
    const char* tape_name;
};

// The slow rows have a leader of 0x00 and the sync byte 0xA5, the fast ones 0x55 and 0x7F. After
// the sync, 0x55 and a six-character name make a SYSTEM tape, and three 0xD3 bytes a BASIC one.
// Trailing blanks are dropped from the name, so "AB" padded with four blanks reads as "AB". A name
// that is all blanks or cut short leaves the kind UNKNOWN.
std::vector<TapeCase> tape_cases()
{
    return {
        {"System500", tape(0x00, 255, {0xA5, 0x55, 'S', 'P', 'O', 'N', 'U', '2', 0x3C}), TapeKind::SYSTEM, true,
         "SPONU2"},
        {"ShortName", tape(0x00, 10, {0xA5, 0x55, 'A', 'B', ' ', ' ', ' ', ' '}), TapeKind::SYSTEM, true, "AB"},
        {"Basic500", tape(0x00, 255, {0xA5, 0xD3, 0xD3, 0xD3, 'G'}), TapeKind::BASIC, true, ""},
        {"System1500", tape(0x55, 200, {0x7F, 0x55, 'G', 'A', 'M', 'E', ' ', ' '}), TapeKind::SYSTEM, false, "GAME"},
        {"Basic1500", tape(0x55, 200, {0x7F, 0xD3, 0xD3, 0xD3}), TapeKind::BASIC, false, ""},
        {"BlankName", tape(0x00, 5, {0xA5, 0x55, ' ', ' ', ' ', ' ', ' ', ' '}), TapeKind::UNKNOWN, true, ""},
        {"CutShort", tape(0x00, 5, {0xA5, 0x55, 'A'}), TapeKind::UNKNOWN, true, ""},
        {"NoSync", tape(0x00, 300, {}), TapeKind::UNKNOWN, false, ""},
        {"WaveFile", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'}, TapeKind::UNKNOWN, false, ""},
    };
}

TEST(Launch, TapeKindsAndNames)
{
    for (const TapeCase& c : tape_cases()) {
        SCOPED_TRACE(c.name);
        const TapeInfo info = trs_launch_tape_info(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(info.kind, c.kind);
        if (c.kind != TapeKind::UNKNOWN) {
            EXPECT_EQ(info.slow, c.slow);
        }
        // Checked for unknown tapes too, which must give an empty name and not a partial one such
        // as the "A" of CutShort.
        EXPECT_EQ(info.name, c.tape_name);
    }
}

struct DosCallCase {
    const char* name;
    int model;
    Bytes code;  // loaded at 5200h
    // The address called or jumped to, 0x28 for a supervisor call by RST 28h, or -1 when nothing
    // needs a DOS.
    int call;
};

// Addresses are stored low byte first, so CD 67 44 is CALL 4467h. NotAnEntry calls 4468h, one byte
// further on, and must not count: entries are matched exactly, not as a range. The same bytes can
// read differently by model: 3E 0A EF (LD A,0Ah and RST 28h) counts on a Model 4P but not on a
// Model I, and CALL 4467h does not count on a Model 4.
const DosCallCase kDosCalls[] = {
    {"DisplayCall", MODEL_I, {0x21, 0x00, 0x60, 0xCD, 0x67, 0x44}, 0x4467},
    {"ExitJump", MODEL_III, {0xC3, 0x2D, 0x40}, 0x402D},
    {"ConditionalCall", MODEL_I, {0xC4, 0x24, 0x44}, 0x4424},
    {"ConditionalJump", MODEL_I, {0xCA, 0x30, 0x40}, 0x4030},
    {"RomCallsOnly", MODEL_I, {0xCD, 0x33, 0x00, 0xC3, 0x19, 0x1A}, -1},
    {"NotAnEntry", MODEL_I, {0xCD, 0x68, 0x44}, -1},
    {"Model4Svc", MODEL_4P, {0x3E, 0x0A, 0xEF}, 0x28},
    {"SvcPatternOnModelI", MODEL_I, {0x3E, 0x0A, 0xEF}, -1},
    {"EntryOnModel4", MODEL_4, {0xCD, 0x67, 0x44}, -1},
    {"HighByteIsNoSvc", MODEL_4, {0x3E, 0x80, 0xEF}, -1},
};

TEST(Launch, ProgramsThatCallTheDos)
{
    for (const DosCallCase& c : kDosCalls) {
        SCOPED_TRACE(c.name);
        CmdProgram program;
        // Both arrays are indexed by Z80 address and cover all 64K; `loaded` tells a byte the
        // program brought from one that is merely zero.
        program.memory.assign(65536, 0);
        program.loaded.assign(65536, 0);
        for (size_t i = 0; i < c.code.size(); i++) {
            program.memory[0x5200 + i] = c.code[i];
            program.loaded[0x5200 + i] = 1;
        }
        EXPECT_EQ(trs_launch_dos_call(program, c.model), c.call);
    }
}

// Bytes that were not loaded are no code: a CALL whose address bytes fall
// in a gap between load blocks is no call.
TEST(Launch, OnlyLoadedBytesCount)
{
    CmdProgram program;
    program.memory.assign(65536, 0);
    program.loaded.assign(65536, 0);
    // Memory holds a complete CALL 4467h from 52FFh to 5301h, but 5300h is not marked as loaded.
    // Only that missing mark can make the answer -1.
    program.memory[0x52FF] = 0xCD;
    program.memory[0x5300] = 0x67;
    program.memory[0x5301] = 0x44;
    program.loaded[0x52FF] = 1;
    program.loaded[0x5301] = 1;
    EXPECT_EQ(trs_launch_dos_call(program, MODEL_I), -1);
}

// Floppies go into drives 0, 1, ... and hard disks into units 0, 1, ... in
// the order named, and a tape is inserted.
TEST(Launch, ImagesGoIntoTheirDrivesInOrder)
{
    TempDir dir("launchimages");
    std::string boot = dir.file("boot.dsk");
    std::string data = dir.file("data.jv3");
    std::string work = dir.file("work.hdv");
    const std::string game = dir.write("game.cas", tape(0x00, 20, {0xA5, 0xD3, 0xD3, 0xD3}));
    ASSERT_EQ(trs_create_blank_jv1(boot.data()), 0);
    ASSERT_EQ(trs_create_blank_jv3(data.data()), 0);
    ASSERT_EQ(trs_create_blank_hard(work.data(), 20, 32, 8, 1), 0);
    trs_run_request = TrsRunRequest{};
    // The kinds are mixed on purpose: `data` is named fourth but is the second floppy, so it
    // belongs in drive 1. Each kind counts its own drives from 0.
    trs_run_request.files = {boot, work, game, data};
    ASSERT_EQ(trs_launch_prepare(), 0);
    EXPECT_EQ(std::string(trs_disk_getfilename(0)), boot);
    EXPECT_EQ(std::string(trs_disk_getfilename(1)), data);
    EXPECT_EQ(std::string(trs_hard_getfilename(0)), work);
    EXPECT_EQ(std::string(trs_cassette_getfilename()), game);
    EXPECT_EQ(trs_script_active, 0) << "a floppy boots, and the tape waits for its DOS";

    // The drives, the cassette and the request are global, so they are emptied here lest a later
    // test find these images still in place.
    trs_script_stop();
    trs_disk_remove(0);
    trs_disk_remove(1);
    trs_hard_remove(0);
    trs_cassette_remove();
    trs_run_request = TrsRunRequest{};
}

}  // namespace
