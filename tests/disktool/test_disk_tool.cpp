// kalomi-disk as a user runs it: the images it makes, what it says of
// images, what it protects, and a message on standard error with a non-zero
// status for everything it cannot do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "disktool/tool_run.h"
#include "storage/disk_images.h"

namespace {

using namespace disktest;

using tooltest::kTool;
using tooltest::ToolRun;

// The fixture's folder dir_ is also the folder in which run() starts the tool, so a relative name
// in a test's arguments and dir_.file() of that name mean the same file.
class DiskTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a build without the tool
        // reports skipped tests rather than a failure for each command.
        if (access(kTool.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "kalomi-disk not built: " << kTool;
        }
        // Users other than the owner must be able to enter the folder, because run() with as_user
        // gives up root's rights. In an owner-only folder such a run would be stopped at the
        // folder and would not get as far as the image under test.
        ASSERT_EQ(chmod(dir_.file("").c_str(), 0755), 0);
    }

    // Runs the tool in the test's folder; as_user drops root's rights first.
    ToolRun run(const std::vector<std::string>& args, bool as_user = false)
    {
        return tooltest::run_tool(dir_.file(""), args, as_user);
    }

    TempDir dir_;
};

// One successful "new" command: file is the image it must make in the test's folder, and made
// judges the bytes read back from it.
struct NewCase {
    const char* name;
    std::vector<std::string> args;  // after "new"
    const char* file;
    std::function<bool(const Bytes&)> made;
};

std::vector<NewCase> new_cases()
{
    // Both helpers return lambdas that are called after the helper has returned, so they must
    // capture their arguments by value; a captured reference would dangle.
    auto equals = [](Bytes want) { return [want](const Bytes& got) { return got == want; }; };
    auto hard = [](int cyl, int sec, int gran, int dir) {
        return [=](const Bytes& got) {
            // A new hard-disk image is its 256-byte header alone. Bytes 28 to 31 hold cylinders,
            // sectors, granules and directory cylinder, so the HardGeometry case must read 100,
            // 64, 4, 50 there. Header bytes not named here are not compared.
            return got.size() == 256 && got[0] == 0x56 && got[1] == 0xCB && got[2] == 0x10 && got[28] == cyl &&
                   got[29] == sec && got[30] == gran && got[31] == dir;
        };
    };
    // The rows vary the form of the command line as well as the format: an upper-case extension,
    // options before the file name, and values given either as the next word or after an equals
    // sign.
    return {
        {"Jv1", {"a.dsk"}, "a.dsk", equals({})},
        {"Jv1Named", {"b.JV1"}, "b.JV1", equals({})},
        {"Jv3", {"c.jv3"}, "c.jv3", equals(Bytes(JV3_BLOCKBYTES, 0xFF))},
        {"DmkDefaults", {"d.dmk"}, "d.dmk", equals(dmk_blank(0x1900, 0x00))},
        {"DmkOneSideSingle", {"e.dmk", "--sides", "1", "--density", "single"}, "e.dmk",
         equals(dmk_blank(0x0CC0, 0x50))},
        {"DmkEightInch", {"--eight-inch", "--ignore-density", "f.dmk", "--density=double"}, "f.dmk",
         equals(dmk_blank(0x2940, 0x80))},
        {"HardDefaults", {"g.hdv"}, "g.hdv", hard(202, 0, 8, 1)},
        {"HardGeometry", {"h.hdv", "--cylinders", "100", "--sectors", "64", "--granules=4", "--dir-cylinder", "50"},
         "h.hdv", hard(100, 64, 4, 50)},
    };
}

TEST_F(DiskTool, NewMakesTheBlankImageTheNameAsksFor)
{
    for (const NewCase& c : new_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"new"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Warnings go to standard error with status 0, so the status alone would not show that a
        // plain "new" runs without one.
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.file), std::string::npos) << "describes what it made: " << r.out;
        EXPECT_TRUE(c.made(read_bytes(dir_.file(c.file))));
    }
}

TEST_F(DiskTool, NewReplacesAFileOnlyWhenForced)
{
    // These 100 bytes are no blank DMK image, so the later comparisons can tell the old file from
    // a new one.
    const std::string file = dir_.write("keep.dmk", Bytes(100, 0x42));
    ToolRun r = run({"new", "keep.dmk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("keep.dmk exists; use --force to replace it"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(file), Bytes(100, 0x42));
    r = run({"new", "keep.dmk", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(file), dmk_blank(0x1900, 0x00));
    // A read-only file keeps its mode: the new image is described as
    // protected, which is no fault.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    r = run({"new", "keep.dmk", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("write protected: yes"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

// Status 2 goes with a command line the tool cannot accept, status 1 with a well-formed command
// that fails when carried out. That is why "--density quad" gives 2, while "--sides 3", a proper
// number, gives 1 when the image is to be made.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;  // part of standard error
    const char* left;     // a file that must not be there afterwards; "" for none
};

TEST_F(DiskTool, CommandsItCannotCarryOutFailWithAMessage)
{
    const std::vector<FailureCase> cases = {
        {"NoCommand", {}, 2, "no command given", ""},
        {"UnknownCommand", {"format", "x.dsk"}, 2, "unknown command \"format\"", ""},
        {"NoFile", {"info"}, 2, "info: no file named", ""},
        {"TwoFiles", {"info", "a.dsk", "b.dsk"}, 2, "one file at a time", ""},
        {"UnknownOption", {"new", "x.dmk", "--tracks", "40"}, 2, "unknown option --tracks", "x.dmk"},
        {"UnknownExtension", {"new", "x.img"}, 2, "cannot tell the format from the name x.img", "x.img"},
        {"DmkOptionForJv3", {"new", "x.jv3", "--sides", "1"}, 2, "--sides is for DMK images only", "x.jv3"},
        {"HardOptionForDmk", {"new", "x.dmk", "--cylinders", "40"}, 2, "--cylinders is for hard-disk images only",
         "x.dmk"},
        {"OptionForInfo", {"info", "x.dmk", "--force"}, 2, "the options are for the new command only", ""},
        {"MissingValue", {"new", "x.dmk", "--sides"}, 2, "--sides needs a value", "x.dmk"},
        {"NegativeNumber", {"new", "x.hdv", "--cylinders", "-1"}, 2, "--cylinders needs a whole number", "x.hdv"},
        {"NotANumber", {"new", "x.hdv", "--sectors", "many"}, 2, "--sectors needs a whole number", "x.hdv"},
        {"BadDensity", {"new", "x.dmk", "--density", "quad"}, 2, "--density is single or double", "x.dmk"},
        {"ThreeSides", {"new", "x.dmk", "--sides", "3"}, 1, "a DMK image has 1 or 2 sides, not 3", "x.dmk"},
        {"BadGeometry", {"new", "x.hdv", "--sectors", "40", "--granules", "3"}, 1, "unusable hard-disk geometry",
         "x.hdv"},
        {"NoFolder", {"new", "no/such/x.dsk"}, 1, "cannot create no/such/x.dsk", ""},
        {"InfoMissing", {"info", "missing.dmk"}, 1, "missing.dmk: No such file or directory", ""},
        {"InfoFolder", {"info", "."}, 1, ".: is a directory, not a disk image", ""},
        {"InfoDevice", {"info", "/dev/null"}, 1, "/dev/null: is not a plain file", ""},
        {"ProtectMissing", {"protect", "missing.dsk"}, 1, "missing.dsk: No such file or directory", "missing.dsk"},
    };
    // The rows share one folder and several use the same name, such as x.dmk, so a file left
    // behind by one row makes later rows fail too. Look at the first failing row first.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The empty name must be passed over: dir_.file("") is the test's folder itself, which
        // exists and would fail the check.
        if (c.left[0]) {
            EXPECT_NE(access(dir_.file(c.left).c_str(), F_OK), 0) << "no file is left behind";
        }
    }
}

// The hard-disk creator takes sector counts the emulated controller cannot
// use: the image is made, with a warning, and info then refuses it.
TEST_F(DiskTool, HardDiskTheControllerCannotUseIsMadeWithAWarning)
{
    // 40 sectors with 4 granules can be made, whereas the failure table has 40 with 3 refused
    // outright. 40 is still not a multiple of 32, which is what the warning is about.
    ToolRun r = run({"new", "odd.hdv", "--sectors", "40", "--granules", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning: made odd.hdv, but the emulated controller uses only images of 32, 64, ... 256 "
                         "sectors per cylinder, not 40"),
              std::string::npos)
        << r.err;
    // The header must record the 40 that was asked for, not a count rounded to 32 or 64. Using
    // at() turns an image too short to have byte 29 into a test failure instead of a read past its
    // end.
    EXPECT_EQ(read_bytes(dir_.file("odd.hdv")).at(29), 40);
    r = run({"info", "odd.hdv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("40 sectors per cylinder are not whole 32-sector tracks"), std::string::npos) << r.err;
}

TEST_F(DiskTool, HelpNamesEveryCommand)
{
    // Help that was asked for is a success, so it is looked for on standard output, unlike the
    // usage errors above.
    const ToolRun r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"usage:", "new FILE", "info FILE", "protect FILE", "unprotect FILE", "--force",
                             "--sides", "--density", "--eight-inch", "--ignore-density", "--cylinders", "--sectors",
                             "--granules", "--dir-cylinder"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

// A hard-disk header of zeros but for its first three bytes and the
// cylinder and sector bytes.
Bytes bare_hard_header(Uchar cylinders, Uchar sectors)
{
    Bytes header(256, 0);
    header[0] = 0x56;
    header[1] = 0xCB;
    header[2] = 0x10;
    header[28] = cylinders;
    header[29] = sectors;
    return header;
}

// A single message serves for both info and protect, which must refuse the image for the same
// reason.
struct DamagedCase {
    const char* name;
    Bytes image;
    const char* message;
};

std::vector<DamagedCase> damaged_cases()
{
    Bytes garbage(1001);
    for (size_t i = 0; i < garbage.size(); i++) {
        garbage[i] = static_cast<Uchar>(i * 37 + 11);
    }
    garbage[0] = 0x42;
    // Each sector has 256 data bytes. Cutting 100 from the end leaves the first whole and the
    // second with 156, hence "1 of its 2 sectors" in the message.
    Bytes cut_jv3 = make_jv3({{0, 1, 0x80, pattern(256, 0, 0, 1, 0)}, {0, 2, 0x80, pattern(256, 0, 0, 2, 0)}});
    cut_jv3.resize(cut_jv3.size() - 100);
    Bytes lost_pointer = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    Bytes track(0x1900, 0);
    // The pointer is stored low byte first: 0x00, 0x90 is 0x9000, the density bit 0x8000 plus
    // position 0x1000. That position lies within the 0x1900-byte track, so the fault to be noticed
    // is the missing ID, not a pointer out of range.
    track[0] = 0x00;
    track[1] = 0x90;  // double density, position 0x1000: no ID there
    append(lost_pointer, track);
    // A track length of 100 cannot hold even the 128-byte ID table that starts each track.
    Bytes short_table = dmk_header(1, 100, DMK_SSIDE_OPT);
    append(short_table, Bytes(100, 0));
    const Bytes bad_heads = bare_hard_header(10, 40);
    // The first three bytes match those of a whole hard-disk header, so the file is reported as a
    // header cut short and not as an unknown format.
    const Bytes cut_header = {0x56, 0xCB, 0x10, 0, 1, 4};
    // The JV1 row is one 256-byte sector longer than 255 tracks of 2560 bytes, the smallest
    // whole-sector excess over the limit.
    return {
        {"Garbage", garbage, "is not a disk image"},
        {"TooLargeForJv1", Bytes(255 * 2560 + 256, 0x42), "more than the 255 tracks"},
        {"Jv3CutShort", cut_jv3, "damaged JV3 image: the data of 1 of its 2 sectors lies beyond the end of the file"},
        {"DmkPointerToNoId", lost_pointer, "damaged DMK image: track 0 side 0 has ID pointers that lead to no ID"},
        {"DmkTrackShorterThanItsTable", short_table, "shorter than the 128-byte ID table"},
        {"HardDiskHeads", bad_heads, "40 sectors per cylinder are not whole 32-sector tracks"},
        {"HardDiskHeaderCutShort", cut_header, "its 256-byte header is cut short"},
    };
}

TEST_F(DiskTool, InfoAndProtectRefuseWhatIsNoUsableImage)
{
    for (const DamagedCase& c : damaged_cases()) {
        SCOPED_TRACE(c.name);
        // The name has no extension, so the tool has to recognise the format from the contents.
        // Each case overwrites the file of the one before.
        const std::string file = dir_.write("image", c.image);
        ToolRun r = run({"info", "image"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        r = run({"protect", "image"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused protect must change nothing: neither a flag byte in the image nor, as the next
        // check shows, the file's mode.
        EXPECT_EQ(read_bytes(file), c.image);
        EXPECT_EQ(mode_of(file), 0644);
    }
}

TEST_F(DiskTool, InfoOfAFileItMayNotRead)
{
    // The image itself is a valid blank, which leaves the file mode as the reason for the refusal.
    const std::string file = dir_.write("secret.dmk", dmk_blank(0x1900, 0x00));
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    // Root reads a file whatever its mode, so the tool must run without root's rights here. An
    // ordinary owner is stopped by mode 0 as well, so the test needs no skip when it is not run as
    // root.
    const ToolRun r = run({"info", "secret.dmk"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("secret.dmk: cannot be read: Permission denied"), std::string::npos) << r.err;
}

TEST_F(DiskTool, InfoDescribesTheGeometry)
{
    // Builds one track side with four 256-byte double-density sectors and a 128-byte
    // single-density sector 9 whose ID has a bad CRC. The size field is a code: 1 gives 256 bytes,
    // 0 gives 128.
    auto mixed_track = [](int t) {
        DmkTrack track(0x1900, false);
        for (int s = 1; s <= 4; s++) {
            track.add({t, 0, s, 1, true, pattern(256, t, 0, s, 0)});
        }
        DmkSector bad{t, 0, 9, 0, false, pattern(128, t, 0, 9, 0)};
        bad.bad_id_crc = true;
        track.add(bad);
        return track.bytes();
    };
    // Three tracks of two sides claim 6 track sides, but only 3 follow, in the order track 0 side
    // 0, track 0 side 1, track 1 side 0. The file therefore ends where track 1 side 1 should
    // begin.
    Bytes dmk = dmk_header(3, 0x1900, 0);
    append(dmk, mixed_track(0));
    append(dmk, Bytes(0x1900, 0));
    append(dmk, mixed_track(1));
    dir_.write("mixed.dmk", dmk);
    ToolRun r = run({"info", "mixed.dmk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mixed.dmk: DMK image: 3 tracks, two sides, track length 6400 (0x1900)"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("the header claims 6: from track 1 side 1 on they read as unformatted"), std::string::npos)
        << r.out;
    // Tracks 0 and 1 are alike on side 0 and share a line. Side 1 is unformatted throughout, on
    // track 0 because its bytes are zeros and on tracks 1 and 2 because the file has ended.
    EXPECT_NE(r.out.find("tracks 0-1, side 0: 1 x 128 bytes single density, 4 x 256 bytes double density; "
                         "1 with CRC errors\n  track 2, side 0: unformatted\n  tracks 0-2, side 1: unformatted\n"),
              std::string::npos)
        << r.out;

    // JV3 size codes differ from the DMK ones above: here low bits of 0 give 256 bytes and 1 gives
    // 128. The final 0x00 is the write-protect byte, which makes the image report itself as
    // protected.
    dir_.write("mixed.jv3", make_jv3({{0, 1, 0x80, pattern(256, 0, 0, 1, 0)},
                                      {0, 2, 0x80 | JV3_ERROR, pattern(256, 0, 0, 2, 0)},
                                      {1, 1, JV3_SIDE | 0x01, pattern(128, 1, 1, 1, 0)}},
                                     0x00));
    r = run({"info", "mixed.jv3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("JV3 image: 3 sectors in 1 block of entries"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("track 0, side 0: 2 x 256 bytes double density; 1 with CRC errors"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("track 1, side 1: 1 x 128 bytes single density"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("write protected: yes (image flag set"), std::string::npos) << r.out;

    // Three full tracks of 2560 bytes and 512 bytes more, which is two sectors of a fourth track.
    // The partial track counts, so info reports 4 tracks.
    dir_.write("short.dsk", Bytes(3 * 2560 + 512, 0xE5));
    r = run({"info", "short.dsk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("tracks: 4 (0-3); track 3 holds 2 of its 10 sectors"), std::string::npos) << r.out;
}

TEST_F(DiskTool, InfoOfTheDistributedImages)
{
    const std::string master = fixture_path("lsdos631-master.dmk");
    const std::string data = fixture_path("lsdos631-data.jv3");
    // The test ends here when the two images are not at hand, before any check that depends on
    // them.
    if (!fixtures_present({master, data})) {
        return;
    }
    ToolRun r = run({"info", master});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("DMK image: 40 tracks, two sides"), std::string::npos) << r.out;
    // 505616 is a 16-byte header plus 79 x 6400 bytes, one track side fewer than the 80 that 40
    // two-sided tracks call for. Info must accept this and mention it.
    EXPECT_NE(r.out.find("505616 bytes, the header and 79 whole track sides; the header claims 80"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("tracks 0-39, side 0: 18 x 256 bytes double density"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("write protected: yes (image flag set"), std::string::npos) << r.out;
    r = run({"info", data});
    EXPECT_EQ(r.status, 0) << r.err;
    // 80 tracks x 2 sides x 18 sectors make 2880.
    EXPECT_NE(r.out.find("JV3 image: 2880 sectors"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tracks 0-79, side 1: 18 x 256 bytes double density"), std::string::npos) << r.out;
}

// What protect must leave behind for one format: the value protected_flag at offset flag_at in the
// image, and the file mode protected_mode.
struct ProtectToolCase {
    const char* file;
    Bytes image;
    long flag_at;  // -1: no flag
    int protected_flag;
    mode_t protected_mode;
};

TEST_F(DiskTool, ProtectAndUnprotectEachFormat)
{
    // 32 sectors are one whole track per cylinder, so info and protect accept this header, unlike
    // the one with 40 in the damaged cases.
    const Bytes hard = bare_hard_header(10, 32);
    // The flag values differ by format: protected is 0x00 in a JV3 image but 0xFF in a DMK image.
    // JV1 has no flag, so there the file mode alone carries the protection.
    const std::vector<ProtectToolCase> cases = {
        {"p.dsk", make_jv1(2, 0), -1, 0, 0444},
        {"p.jv3", make_jv3({}), JV3_WPBYTE, 0x00, 0444},
        {"p.dmk", dmk_blank(0x1900, 0x00), DMK_WRITEPROT, 0xFF, 0444},
        {"p.hdv", hard, 7, 0x80, 0444},
    };
    for (const ProtectToolCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir_.write(c.file, c.image);
        ToolRun r = run({"protect", c.file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.file) + ": write protected\n");
        EXPECT_EQ(mode_of(file), c.protected_mode);
        if (c.flag_at >= 0) {
            EXPECT_EQ(read_bytes(file)[static_cast<size_t>(c.flag_at)], c.protected_flag);
        }
        r = run({"info", c.file});
        EXPECT_NE(r.out.find("write protected: yes"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("error"), std::string::npos) << "a protected image is no fault: " << r.out;
        r = run({"unprotect", c.file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.file) + ": writable\n");
        // Unprotect must give the owner write permission back without opening the file to
        // everyone. The group bit is left unchecked.
        EXPECT_EQ(mode_of(file) & S_IWUSR, S_IWUSR);
        EXPECT_EQ(mode_of(file) & S_IWOTH, 0u);
        // The round trip must restore the image exactly, the flag byte included.
        EXPECT_EQ(read_bytes(file), c.image);
    }
}

TEST_F(DiskTool, ProtectingAnotherUsersImageFails)
{
    // The file has to belong to a different user than the one the tool runs as, and only root can
    // switch users for that.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs the rights to run as another user";
    }
    const std::string file = dir_.write("theirs.jv3", make_jv3({}));
    const ToolRun r = run({"protect", "theirs.jv3"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write protect theirs.jv3"), std::string::npos) << r.err;
    // Neither half of the protection may have been applied: the image keeps its flag byte and the
    // file its mode.
    EXPECT_EQ(read_bytes(file), make_jv3({}));
    EXPECT_EQ(mode_of(file), 0644);
}

}  // namespace
