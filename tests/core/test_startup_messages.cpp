// What a new user reads when the emulator starts: the program itself run
// as from a terminal, with a home folder of its own and no /roms/trs80, for
// a table of start-ups that go wrong. The runs go side by side, each ended
// after a moment (the built-in ROMs wait for ever).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "base/user_dirs.h"
#include "file_helpers.h"

namespace {

struct StartCase {
    const char* name;
    const char* arguments;  // DIR stands for the case's folder
    std::vector<const char*> said;
};

std::string replace_dir(std::string text, const std::string& dir)
{
    for (size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + dir.size())) {
        text.replace(at, 3, dir);
    }
    return text;
}

const StartCase kCases[] = {
    {"NoRom", "",
     {"Model I ROM DIR/home/.local/share/kalomi/level2.rom: No such file or directory; give the ROM image with "
      "-romfile FILE or romfile=FILE in the configuration file"}},
    {"RomIsAFolder", "-model 3 -romfile3 DIR",
     {"Model III ROM DIR: Is a directory; give the ROM image with -romfile3 FILE"}},
    {"UnknownModel", "-model 2",
     {"there is no model \"2\": the models are 1, 3, 4 and 4P (also written I, III, IV and IVp)"}},
    {"MissingSnapshot", "DIR/gone.t8s", {"cannot load snapshot DIR/gone.t8s: No such file or directory"}},
    {"MissingDisk", "-disk0 DIR/gone.dsk", {"floppy image DIR/gone.dsk: No such file or directory; drive 0 left empty"}},
    {"MissingConfiguration", "DIR/new.t8c",
     {"configuration file DIR/new.t8c did not exist: made it with the default settings"}},
    {"MissingFileToRun", "DIR/game.dsk", {"DIR/game.dsk: No such file or directory"}},
    {"UnknownKindOfFile", "DIR/notes.xyz", {"DIR/notes.xyz: kalomi does not know this kind of file"}},
    {"UnknownOption", "-frobnicate", {"there is no option -frobnicate (kalomi --help lists them); ignored"}},
    {"OptionWithoutValue", "-disk0", {"option -disk0 needs a value; ignored"}},
};

TEST(StartupMessages, SayWhatIsWrongAndHowToSetIt)
{
    const std::string emulator = KALOMI_BINARY_DIR "/kalomi";
    TempDir dir("startup");
    std::string command;
    for (const StartCase& c : kCases) {
        const std::string folder = dir.file(c.name);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "/home").c_str(), 0700), 0);
        // Sound as the host has it: with or without a device, no noise of
        // the audio library reaches the terminal.
        command += "(cd '" + folder + "' && env -u SDL_AUDIODRIVER -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" +
                   folder + "/home' SDL_VIDEODRIVER=dummy timeout 2 '" + emulator + "' " +
                   replace_dir(c.arguments, folder) + " < /dev/null > out.txt 2>&1) & ";
    }
    command += "wait";
    ASSERT_EQ(system(command.c_str()), 0);
    for (const StartCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file(c.name);
        const std::string out = read_file(folder + "/out.txt");
        for (const char* said : c.said) {
            EXPECT_NE(out.find("kalomi error: " + replace_dir(said, folder)), std::string::npos) << out;
        }
        EXPECT_EQ(out.find("ALSA"), std::string::npos) << out;
        size_t sound_lines = 0;
        for (size_t at = out.find("no sound device"); at != std::string::npos; at = out.find("no sound device", at + 1)) {
            sound_lines++;
        }
        EXPECT_LE(sound_lines, 1u) << out;
    }
}

// The first start without /roms/trs80 makes the user's places: the
// configuration file with the defaults, and the media folders below the
// data folder, which the configuration names.
TEST(StartupMessages, FirstStartMakesThePerUserPlaces)
{
    const std::string emulator = KALOMI_BINARY_DIR "/kalomi";
    TempDir dir("firststart");
    const std::string command = "cd '" + dir.path + "' && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" + dir.path +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 2 '" + emulator +
                                "' < /dev/null > out.txt 2>&1; true";
    ASSERT_EQ(system(command.c_str()), 0);
    const std::string config = read_file(dir.file(".config/kalomi/kalomi.t8c"));
    const std::string data = dir.file(".local/share/kalomi/");
    EXPECT_NE(config.find("diskdir=" + data + "disks\n"), std::string::npos) << config;
    EXPECT_NE(config.find("romfile=" + data + "level2.rom\n"), std::string::npos) << config;
    EXPECT_NE(config.find("screenshotdir=" + data + "screenshots\n"), std::string::npos) << config;
    for (const char* folder : {"disks", "harddisks", "cassettes", "savedstates", "disksets", "printer", "screenshots"}) {
        struct stat info;
        EXPECT_EQ(stat((data + folder).c_str(), &info), 0) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    }
}

// The classic root wins wherever it exists; otherwise the XDG places, from
// their variables when those hold absolute paths, else below the home.
TEST(UserDirs, TheClassicRootWhereItExistsElseTheXdgPlaces)
{
    TempDir dir("userdirs");
    const std::string classic = dir.file("roms") + "/";
    const char* home = getenv("HOME");
    const std::string saved_home = home ? home : "";
    setenv("HOME", dir.path.c_str(), 1);

    trs_user_dirs_choose(classic.c_str());
    EXPECT_EQ(trs_user_dirs().per_user, 1);
    EXPECT_EQ(std::string(trs_user_dirs().media_root), dir.path + "/.local/share/kalomi/");
    EXPECT_EQ(std::string(trs_user_dirs().config_file), dir.path + "/.config/kalomi/kalomi.t8c");

    setenv("XDG_DATA_HOME", "/data/here", 1);
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    trs_user_dirs_choose(classic.c_str());
    EXPECT_EQ(std::string(trs_user_dirs().media_root), "/data/here/kalomi/");
    EXPECT_EQ(std::string(trs_user_dirs().config_file), dir.path + "/.config/kalomi/kalomi.t8c");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");

    ASSERT_EQ(trs_make_folders(classic.c_str()), 0);
    trs_user_dirs_choose(classic.c_str());
    EXPECT_EQ(trs_user_dirs().per_user, 0);
    EXPECT_EQ(std::string(trs_user_dirs().media_root), classic);
    EXPECT_EQ(std::string(trs_user_dirs().config_file), classic + "kalomi.t8c");

    unsetenv("HOME");
    trs_user_dirs_choose(dir.file("elsewhere").c_str());
    EXPECT_EQ(trs_user_dirs().per_user, 0) << "no home: the classic root as it is";

    setenv("HOME", saved_home.c_str(), 1);
    trs_user_dirs_set(USER_DIRS_CLASSIC_ROOT, "/roms/trs80/kalomi.t8c");
}

}  // namespace
