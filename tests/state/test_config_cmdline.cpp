// The command line: the file-finding pass, the configuration it loads and
// the options applied over it.
#include <sys/stat.h>

#include "state/test_config_fixture.h"

namespace {

class CommandLineTest : public ConfigTest {
protected:
    int run(const std::vector<std::string>& args, int* debug_flag = nullptr)
    {
        storage_.clear();
        storage_.emplace_back(std::vector<char>{'k', 'a', 'l', 'o', 'm', 'i', '\0'});
        for (const std::string& arg : args) {
            std::vector<char> text(arg.begin(), arg.end());
            text.push_back('\0');
            storage_.push_back(std::move(text));
        }
        std::vector<char*> argv;
        for (std::vector<char>& text : storage_) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        int unused = 0;
        return trs_parse_command_line(static_cast<int>(storage_.size()), argv.data(),
                                      debug_flag ? debug_flag : &unused);
    }

private:
    std::vector<std::vector<char>> storage_;
};

TEST_F(CommandLineTest, OptionsOverrideTheFileWhereverTheyStand)
{
    std::string config = temp_file("scale=3\ndiskdir=/from/file\nmodel3\nromfile=/file.rom\n");
    EXPECT_EQ(run({"-scale", "2", "-romfile", "/cmd.rom", config, "-DiskDir", "/from/line"}), 1);
    EXPECT_STREQ(trs_config_file, config.c_str());
    EXPECT_EQ(scale_x, 2);
    EXPECT_EQ(trs_model, 3);
    EXPECT_STREQ(trs_disk_dir, "/from/line");
    EXPECT_STREQ(romfile, "/cmd.rom");
}

TEST_F(CommandLineTest, ValueOfAnOptionIsNotTakenForAConfigurationFile)
{
    std::string wanted = temp_file("scale=3\n");
    std::string value = temp_file("scale=4\n");
    run({wanted, "-disk0", value});
    EXPECT_STREQ(trs_config_file, wanted.c_str());
    EXPECT_EQ(scale_x, 3);
    EXPECT_EQ(read_file(value), "scale=4\n");
}

TEST_F(CommandLineTest, LastConfigurationFileWins)
{
    std::string first = temp_file("scale=3\nmodel3\n");
    std::string second = temp_file("scale=4\n");
    run({first, second});
    EXPECT_STREQ(trs_config_file, second.c_str());
    EXPECT_EQ(scale_x, 4);
    EXPECT_EQ(trs_model, 1);
}

TEST_F(CommandLineTest, TrailingOptionWithoutItsValueIsIgnored)
{
    std::string config = temp_file("scale=3\nmodel4\n");
    EXPECT_EQ(run({"-model3", config, "-fullscreen", "-disk0"}), 1);
    EXPECT_EQ(trs_model, 3);
    EXPECT_EQ(scale_x, 3);
    EXPECT_EQ(fullscreen, 1);
    EXPECT_STREQ(trs_config_file, config.c_str());
}

TEST_F(CommandLineTest, NextArgumentIsAValueEvenWhenItLooksLikeAnOption)
{
    std::string config = temp_file("scale=3\nmodel4\n");
    run({config, "-scale", "-model3"});
    EXPECT_EQ(scale_x, 1);
    EXPECT_EQ(trs_model, 4);
}

TEST_F(CommandLineTest, NamesIgnoreCaseAndUnknownArgumentsAreSkipped)
{
    std::string config = temp_file("showled\n");
    run({"-bogus", "-FULLSCREEN", "stray", "x.t8", "-HideLed", config, "-", "--model3", "-Model", "IVp"});
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(trs_show_led, 0);
    EXPECT_EQ(trs_model, 5);
    EXPECT_STREQ(trs_config_file, config.c_str());
}

TEST_F(CommandLineTest, SnapshotArgumentIsRemembered)
{
    std::string config = temp_file("");
    run({"-statedir", "skipped.t8s", config, "game.t8s"});
    EXPECT_STREQ(init_state_file, "game.t8s");
    EXPECT_STREQ(trs_state_dir, "skipped.t8s");
    run({config, ".t8s"});
    EXPECT_STREQ(init_state_file, ".t8s");
    run({config, "t8s", std::string(1100, 's') + ".t8s"});
    EXPECT_STREQ(init_state_file, ".t8s");
}

TEST_F(CommandLineTest, DebugFlagIsLeftAlone)
{
    std::string config = temp_file("");
    int flag = 7;
    EXPECT_EQ(run({config}, &flag), 1);
    EXPECT_EQ(flag, 7);
}

TEST_F(CommandLineTest, SizeMapOnTheLineReachesTheDrives)
{
    std::string config = temp_file("sizemap=5,5,5,5,5,5,5,5\n");
    run({config, "-sizemap", "8,8"});
    EXPECT_EQ(trs_disk_getsize(0), 8);
    EXPECT_EQ(trs_disk_getsize(1), 8);
    EXPECT_EQ(trs_disk_getsize(2), 5);
    EXPECT_EQ(trs_disk_getsize(7), 5);
}

TEST_F(CommandLineTest, OverlongValueOnTheLineIsRefused)
{
    std::string config = temp_file("");
    snprintf(trs_printer_command, sizeof trs_printer_command, "%s", "lp");
    run({config, "-romfile", std::string(1024, 'r'), "-printercmd", std::string(300, 'p'), "-model3"});
    EXPECT_STREQ(romfile, "/roms/trs80/level2.rom");
    EXPECT_STREQ(trs_printer_command, "lp");
    EXPECT_EQ(trs_model, 3);
}

TEST_F(CommandLineTest, WithoutArgumentsTheDefaultFileIsRead)
{
    struct stat info;
    if (stat("/roms/trs80", &info) == 0) {
        GTEST_SKIP() << "/roms/trs80 exists here; reading the default file would change it";
    }
    scale_x = 4;
    EXPECT_EQ(run({}), 1);
    EXPECT_STREQ(trs_config_file, "/roms/trs80/kalomi.t8c");
    EXPECT_EQ(scale_x, 1);
}

}  // namespace
