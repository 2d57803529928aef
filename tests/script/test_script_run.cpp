// Scripts and the files named on the command line, run by the emulator
// program itself as a user runs it: the LS-DOS fixture booted and its
// directory listed, each script command on a program of ours, the faults
// that stop a run before the machine starts, and each kind of file started
// as its machine starts it (a stand-in of ours answers where a Level II
// ROM would, since none is here).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disktool/hello6.h"
#include "file_helpers.h"
#include "script/keyecho.h"
#include "script/kalomi_run.h"
#include "script/minibasic.h"
#include "storage/disk_images.h"

namespace {

using disktest::fixture_path;
using disktest::fixtures_present;
using kalomirun::run;

bool has(const std::string& out, const std::string& text)
{
    return out.find(text) != std::string::npos;
}

// The key echo program and the stand-in ROM as files in `dir`.
void write_programs(const TempDir& dir)
{
    dir.write("keyecho.cmd", kalomirun::cmd_file(keyecho, keyecho_size, keyecho_start, keyecho_start));
    dir.write("level2.rom", std::vector<unsigned char>(minibasic, minibasic + minibasic_size));
}

TEST(ScriptRun, BootAndDirListsDriveZeroOfLsDos)
{
    const std::string master = fixture_path("lsdos631-master.dmk");
    if (!fixtures_present({master})) {
        return;
    }
    TempDir dir("bootdir");
    dir.write("master.dmk", read_bytes(master));
    const kalomirun::Run done =
        run(dir, "-model 4p master.dmk -script '" KALOMI_SOURCE_DIR "/docs/examples/boot-and-dir.txt'");
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_TRUE(has(done.out, "Drive :0  LSDOS631   40 Cyl, DDEN")) << done.out;
    EXPECT_TRUE(has(done.out, "TAPE100/CMD     P      EXEC")) << done.out;
    EXPECT_TRUE(has(done.out, "20 files of  43 selected")) << done.out;
    // The prompt that ends the wait is seen once its scroll is done, not
    // in the middle of it with the row above copied and not yet cleared.
    EXPECT_FALSE(has(done.out, "LS-DOS Ready\nLS-DOS Ready")) << done.out;
    EXPECT_EQ(read_bytes(dir.file("master.dmk")), read_bytes(master));
}

TEST(ScriptRun, AWaitThatRunsOutSaysSoPrintsTheScreenAndFails)
{
    const std::string master = fixture_path("lsdos631-master.dmk");
    if (!fixtures_present({master})) {
        return;
    }
    TempDir dir("waitout");
    dir.write("master.dmk", read_bytes(master));
    dir.write("never.txt", "wait \"LS-DOS Ready\" 30\ntype \"DIR\\n\"\nwait \"NO SUCH FILE/CMD\" 4\nexit 0\n");
    const kalomirun::Run done = run(dir, "-model 4p master.dmk -script never.txt");
    EXPECT_EQ(done.status, 1) << done.out;
    EXPECT_TRUE(has(done.out, "kalomi error: script line 3: \"NO SUCH FILE/CMD\" did not show within 4 s")) << done.out;
    EXPECT_TRUE(has(done.out, "TAPE100/CMD")) << "the screen as it was:\n" << done.out;
}

// Media go in and come out under a script: FREE on LS-DOS reads the data
// disk a script inserted into drive 1, and finds it gone once removed.
TEST(ScriptRun, InsertAndRemoveADisk)
{
    const std::string master = fixture_path("lsdos631-master.dmk");
    const std::string data = fixture_path("lsdos631-data.jv3");
    if (!fixtures_present({master, data})) {
        return;
    }
    TempDir dir("media");
    dir.write("master.dmk", read_bytes(master));
    dir.write("data.jv3", read_bytes(data));
    dir.write("free.txt",
              "wait \"LS-DOS Ready\" 30\n"
              "insert disk1 data.jv3\n"
              "type \"FREE\\n\"\n"
              "wait \"L631UTL\" 10\n"
              "waitnew Ready\n"
              "print ----\n"
              "screen\n"
              "remove disk1\n"
              "type \"CLS\\n\"\n"
              "type \"FREE :1\\n\"\n"
              "waitnew Ready\n"
              "print ----\n"
              "screen\n");
    const kalomirun::Run done = run(dir, "-model 4p master.dmk -script free.txt");
    EXPECT_EQ(done.status, 0) << done.out;
    const size_t second = done.out.rfind("----");
    ASSERT_NE(second, std::string::npos) << done.out;
    const std::string before = done.out.substr(0, second);
    const std::string after = done.out.substr(second);
    EXPECT_TRUE(has(before, "LSDOS631")) << before;
    EXPECT_TRUE(has(before, "L631UTL")) << before;
    EXPECT_FALSE(has(after, "L631UTL")) << after;
    EXPECT_EQ(read_bytes(dir.file("data.jv3")), read_bytes(data));
}

// What the guest wrote reaches its image however the script ends: at its
// end, at an exit with a status, and at a command that fails.
TEST(ScriptRun, EveryEndingSavesWhatTheGuestWrote)
{
    const std::string master = fixture_path("lsdos631-master.dmk");
    const std::string data = fixture_path("lsdos631-data.jv3");
    if (!fixtures_present({master, data})) {
        return;
    }
    struct Ending {
        const char* name;
        const char* last_line;
        int status;
    };
    const Ending endings[] = {
        {"EndOfScript", "", 0},
        {"ExitWithAStatus", "exit 3\n", 3},
        {"FailedWait", "wait NEVER 1\n", 1},
    };
    TempDir dir("endings");
    dir.write("master.dmk", read_bytes(master));
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        dir.write("data.jv3", read_bytes(data));
        const std::string script = std::string("wait \"LS-DOS Ready\" 30\n"
                                               "type \"COPY SYSTEM/JCL:0 TO T1/JCL:1\\n\"\n"
                                               "waitnew Ready 30\n") +
                                   ending.last_line;
        const kalomirun::Run done = run(dir, "-model 4p master.dmk data.jv3 -script -", script);
        EXPECT_EQ(done.status, ending.status) << done.out;
        const std::vector<unsigned char> image = read_bytes(dir.file("data.jv3"));
        const std::string entry = "T1      JCL";
        EXPECT_NE(std::search(image.begin(), image.end(), entry.begin(), entry.end()), image.end())
            << "the copy's directory entry is on the image\n" << done.out;
    }
}

struct CommandCase {
    const char* name;
    const char* arguments;  // after the program and its model
    const char* script;     // given on standard input with -script -
    int status;
    std::vector<const char*> said;
};

// The key echo program shows each key on its second row.
const CommandCase kCommandCases[] = {
    {"PressAndRelease", "keyecho.cmd",
     "wait KEYS:\npress A\nrun 0.2\nrelease A\nrun 0.2\npress SHIFT\npress b\nrun 0.2\nrelease b\nrelease SHIFT\n"
     "run 0.2\npress BREAK\nrun 0.2\nrelease BREAK\nrun 0.2\nscreen\n",
     0, {"KEYS:\nAbb\n"}},
    {"TypeWithEscapes", "keyecho.cmd", "wait KEYS:\ntype \"X1\\n\\b\\c\\{UP}\\{DOWN}\\{LEFT}\\t \\\"@\"\nrun 0.5\nscreen\n", 0,
     {"KEYS:\nX1ebcudlr_\"@\n"}},
    {"TypeOptionEscapes", "keyecho.cmd -type 'AB\\n\\b\\c\\{UP}\\{DOWN}\\{LEFT}\\t '", "wait ABebcudlr_\nexit 4\n", 4, {}},
    {"PrintAndExitStatus", "keyecho.cmd", "print \"first words\"\nexit 7\nprint never\n", 7, {"first words\n"}},
    {"EndOfScriptIsSuccess", "keyecho.cmd", "wait KEYS:\n", 0, {}},
    {"ResetButton", "-romfile level2.rom", "wait \"MEM SIZE?\"\ntype \"\\n\"\nwait READY\nreset\nwaitnew READY 2\nprint back\n", 0, {"back\n"}},
    {"WaitNewAfterType", "-romfile level2.rom", "wait \"MEM SIZE?\"\ntype \"\\n\"\nwait READY\ntype \"PRINT\\n\"\nwaitnew READY 2\nscreen\n", 0,
     {">PRINT\n?SN ERROR\nREADY\n"}},
    {"TimeLimit", "keyecho.cmd", "wait KEYS:\nwait NOTHING 2.5\n", 1,
     {"kalomi error: script line 2: \"NOTHING\" did not show within 2.5 s\nKEYS:\n"}},
    {"GuestThatReadsNoKeys", "", "type \"HELLO\"\n", 1,
     {"kalomi error: script line 1: the machine took no key for 10 s: it does not read the keyboard"}},
    {"TurboSwitches", "keyecho.cmd", "turbo on\nrun 1\nturbo off\nrun 0.1\nprint done\n", 0, {"done\n"}},
};

TEST(ScriptRun, EachCommandOnAProgramOfOurs)
{
    TempDir dir("commands");
    write_programs(dir);
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.name);
        const kalomirun::Run done = run(dir, std::string("-model 1 ") + c.arguments + " -script -", c.script);
        EXPECT_EQ(done.status, c.status) << done.out;
        for (const char* said : c.said) {
            EXPECT_TRUE(has(done.out, said)) << said << "\n---\n" << done.out;
        }
    }
}

TEST(ScriptRun, AScreenshotIsANewPngFile)
{
    TempDir dir("shot");
    write_programs(dir);
    const kalomirun::Run done = run(dir, "keyecho.cmd -script -", "wait KEYS:\nscreenshot keys.png\n");
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_EQ(read_file(dir.file("keys.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// Real time is the machine's own speed; unpaced, a second of emulated time
// takes the host far less.
TEST(ScriptRun, RealTimeOnPacesTheMachine)
{
    TempDir dir("realtime");
    write_programs(dir);
    const kalomirun::Run paced = run(dir, "keyecho.cmd -script -", "realtime on\nrun 0.6\n");
    EXPECT_EQ(paced.status, 0) << paced.out;
    EXPECT_GE(paced.host_seconds, 0.55);
}

struct RefusalCase {
    const char* name;
    const char* arguments;
    const char* script;  // written to bad.txt
    const char* said;
};

// Each of these ends with status 2 before the machine starts: no ROM is
// looked for, and nothing is written.
const RefusalCase kRefusals[] = {
    {"UnknownCommand", "-script bad.txt", "wait KEYS:\nfly away\n", "bad.txt, line 2: unknown command \"fly\""},
    {"BadArgument", "-script bad.txt", "\nrun quickly\n", "bad.txt, line 2: \"quickly\" is not a time in seconds"},
    {"Unterminated", "-script bad.txt", "print \"oops\n", "bad.txt, line 1: the string has no closing quote"},
    {"MissingScript", "-script gone.txt", "", "cannot read the script gone.txt: No such file or directory"},
    {"StandardInputFault", "-script -", "exit 300\n", "standard input, line 1: \"300\" is not an exit status"},
    {"MissingImage", "-script bad.txt", "insert disk1 gone.dsk\n", "bad.txt, line 1: image gone.dsk does not exist"},
    {"ScreenshotExists", "-script bad.txt", "screenshot bad.txt\n",
     "bad.txt, line 1: screenshot bad.txt exists already; a script never replaces a file"},
    {"UnknownKind", "notes.xyz", "",
     "notes.xyz: kalomi does not know this kind of file (it runs .cmd, .bas, .cas, .cpt, .wav, .dsk"},
    {"MissingFile", "gone.cmd", "", "gone.cmd: No such file or directory"},
    {"TwoPrograms", "keyecho.cmd listing.bas", "", "keyecho.cmd and listing.bas: name one program or listing to run"},
    {"NotACmd", "level2.cmd", "", "level2.cmd: not a CMD program"},
    {"NeedsADosModelI", "dosuser.cmd", "", "dosuser.cmd calls the DOS (at 4467h): it needs a DOS"},
    {"NeedsADosModel4", "-model 4 svcuser.cmd", "", "svcuser.cmd calls the DOS (its supervisor calls, RST 28h)"},
    {"BadTypeEscape", "-type 'RUN\\x'", "", "-type: unknown escape \\x"},
    {"ScriptWithoutItsFile", "-headless -script", "", "option -script needs a value"},
    {"TypeWithoutItsText", "-headless -type", "", "option -type needs a value"},
};

TEST(ScriptRun, FaultsStopTheRunBeforeTheMachineStarts)
{
    TempDir dir("refusals");
    write_programs(dir);
    dir.write("listing.bas", "10 END\n");
    dir.write("level2.cmd", std::vector<unsigned char>(minibasic, minibasic + minibasic_size));
    // LD HL,msg / CALL 4467h (@DSPLY) / JP 402Dh (@EXIT)
    dir.write("dosuser.cmd", kalomirun::cmd_file(std::vector<unsigned char>{0x21, 0x00, 0x60, 0xCD, 0x67, 0x44, 0xC3,
                                                                             0x2D, 0x40}.data(),
                                                 9, 0x5200, 0x5200));
    dir.write("svcuser.cmd", kalomirun::cmd_file(hello6, hello6_size, 0x3000, 0x3000));
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        dir.write("bad.txt", c.script);
        const kalomirun::Run done = run(dir, c.arguments, c.script);
        EXPECT_EQ(done.status, 2) << done.out;
        EXPECT_TRUE(has(done.out, std::string("kalomi error: ") + c.said)) << done.out;
        EXPECT_FALSE(has(done.out, "ROM")) << "the machine did not start:\n" << done.out;
    }
}

struct LaunchCase {
    const char* name;
    const char* arguments;
    const char* script;
    int status;
    std::vector<const char*> said;
};

constexpr const char* kNoBasic =
    "kalomi error: the built-in ROM has no BASIC: a listing or a tape needs the machine's own ROM image";

// The stand-in ROM asks MEM SIZE? and shows READY as a Level II ROM does,
// counts the program lines typed and reads a SYSTEM tape from the cassette
// port, so that the launcher's dialogue and the fast tape loading run for
// real.
const LaunchCase kLaunches[] = {
    {"ProgramOnTheBuiltInRom", "-model 1 keyecho.cmd", "wait KEYS: 5\n", 0, {}},
    {"ProgramInAWindowAtRealSpeed", "-model 1 keyecho.cmd -window", "wait KEYS: 3\nexit\n", 0, {}},
    {"ListingOnLevelII", "-romfile level2.rom listing.bas", "wait RAN 30\nscreen\n", 0,
     {"MEM SIZE?\nREADY\n>10 PRINT \"HELLO\"\n20 GOTO 10\n30 END\nRUN\nRAN 3 LINES\n"}},
    {"SystemTapeOnLevelII", "-romfile level2.rom spores.cas", "wait \"By Dave Shadoff\" 60\n", 0, {}},
    {"ListingOnTheBuiltInRom", "-model 1 listing.bas", "", 1, {kNoBasic}},
    {"TapeOnTheBuiltInRom", "-model 3 spores.cas", "", 1, {kNoBasic}},
};

TEST(ScriptRun, EachKindOfFileStartsAsItsMachineWould)
{
    const std::string spores = fixture_path("spores.cas");
    if (!fixtures_present({spores})) {
        return;
    }
    TempDir dir("launch");
    write_programs(dir);
    dir.write("listing.bas", "10 PRINT \"HELLO\"\r\n20 GOTO 10  \r\n\r\n30 END");
    dir.write("spores.cas", read_bytes(spores));
    for (const LaunchCase& c : kLaunches) {
        SCOPED_TRACE(c.name);
        const kalomirun::Run done = run(dir, std::string(c.arguments) + " -script -", c.script);
        EXPECT_EQ(done.status, c.status) << done.out;
        for (const char* said : c.said) {
            EXPECT_TRUE(has(done.out, said)) << said << "\n---\n" << done.out;
        }
    }
    EXPECT_EQ(read_bytes(dir.file("spores.cas")), read_bytes(spores)) << "a tape that is read stays as it was";
}

// With a DOS disk named too, a listing goes to the DOS's BASIC and a
// program is called at the DOS's prompt, where its supervisor calls work.
TEST(ScriptRun, ProgramsAndListingsOnLsDos)
{
    const std::string master = fixture_path("lsdos631-master.dmk");
    if (!fixtures_present({master})) {
        return;
    }
    TempDir dir("lsdosrun");
    dir.write("master.dmk", read_bytes(master));
    dir.write("hello6.cmd", kalomirun::cmd_file(hello6, hello6_size, 0x3000, 0x3000));
    dir.write("sum.bas", "10 FOR I=1 TO 3\n20 PRINT \"SUM\";I*7\n30 NEXT\n");
    const kalomirun::Run basic = run(dir, "-model 4p master.dmk sum.bas -script -", "wait \"SUM 21\" 60\n");
    EXPECT_EQ(basic.status, 0) << basic.out;
    const kalomirun::Run program =
        run(dir, "-model 4p master.dmk hello6.cmd -script -", "wait \"HELLO FROM KALOMI\" 60\nwaitnew Ready\n");
    EXPECT_EQ(program.status, 0) << program.out;
    const kalomirun::Run typed = run(dir, "-model 4p master.dmk -type 'FREE\\n' -script -", "wait \"Free Space\" 30\n");
    EXPECT_EQ(typed.status, 0) << typed.out;
}

}  // namespace

namespace {

// Started in a window with no script, a file whose start fails is reported and the machine runs on (until the test's time-out ends it).
TEST(ScriptRun, InAWindowAStartThatFailsLeavesTheMachineRunning)
{
    TempDir dir("window");
    dir.write("listing.bas", "10 END\n");
    const std::string home = dir.file("home");
    mkdir(home.c_str(), 0700);
    const std::string command = "cd '" + dir.path + "' && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" + home +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 3 '" KALOMI_BINARY_DIR
                                "/kalomi' -turbo -turborate 500 listing.bas < /dev/null > out.txt 2>&1";
    const int result = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), 124) << "still running when the time-out came";
    const std::string out = read_file(dir.file("out.txt"));
    EXPECT_NE(out.find(kNoBasic), std::string::npos)
        << out;
}

}  // namespace
