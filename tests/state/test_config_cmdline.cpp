// The command line: the file-finding pass, the configuration it loads and
// the options applied over it.
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "state/test_config_fixture.h"

namespace {

// Runs the command line parser inside the test process and compares the emulator's global settings
// with what the arguments and a temporary configuration file should give. The tests build on
// ConfigTest, which makes the files and removes them afterwards; run() turns strings into an argv
// and hands it to trs_parse_command_line. Settings are globals, so a second run() in one test
// starts from what the first one left. The usage tests capture the help text in memory and search
// it. Requests that end the process run in a child, and ProgramTest starts the built program
// through the shell and checks its exit status and output.
class CommandLineTest : public ConfigTest {
protected:
    int run(const std::vector<std::string>& args, int* debug_flag = nullptr)
    {
        // The argument text lives in a member, so the argv pointers stay valid after run()
        // returns, until the next run() clears it.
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
        // argv ends in a null pointer that argc does not count: run({"-scale", "2"}) passes argc 3
        // and four entries.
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
    // Options stand on both sides of the file name, so the file must be loaded before any option
    // is applied. Scale goes from 3 to 2, while the model keeps the file's 3 because no option
    // names it.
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
    // The last argument is an existing file with the configuration suffix, yet it belongs to
    // -disk0. If the file-finding pass did not step over option values, scale would become 4.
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
    // The first file's model3 leaves no trace: only the last file is applied, and the model is the
    // default 1.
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
    // -scale takes "-model3" as its value, so the model stays at the file's 4. The text is no
    // usable number, and scale ends at 1 instead of the file's 3.
    run({config, "-scale", "-model3"});
    EXPECT_EQ(scale_x, 1);
    EXPECT_EQ(trs_model, 4);
}

TEST_F(CommandLineTest, NamesIgnoreCaseAndUnknownArgumentsAreSkipped)
{
    std::string config = temp_file("showled\n");
    // Near misses such as "x.t8" and a lone "-" are passed over without stopping the parse.
    // -HideLed stands before the file and still beats its showled.
    run({"-bogus", "-FULLSCREEN", "stray", "x.t8", "-HideLed", config, "-", "--model3", "-Model", "IVp"});
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(trs_show_led, 0);
    EXPECT_EQ(trs_model, 5);
    EXPECT_STREQ(trs_config_file, config.c_str());
}

TEST_F(CommandLineTest, SnapshotArgumentIsRemembered)
{
    // An empty file is named on each line because a line without one loads the default file.
    std::string config = temp_file("");
    run({"-statedir", "skipped.t8s", config, "game.t8s"});
    EXPECT_STREQ(init_state_file, "game.t8s");
    EXPECT_STREQ(trs_state_dir, "skipped.t8s");
    run({config, ".t8s"});
    EXPECT_STREQ(init_state_file, ".t8s");
    // "t8s" lacks the dot and the 1104-character name is too long, so the name from the run before
    // stays.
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
    // Two entries change only drives 0 and 1. Drive 7 shows that the rest come from the file,
    // since its default size is 8, not 5.
    run({config, "-sizemap", "8,8"});
    EXPECT_EQ(trs_disk_getsize(0), 8);
    EXPECT_EQ(trs_disk_getsize(1), 8);
    EXPECT_EQ(trs_disk_getsize(2), 5);
    EXPECT_EQ(trs_disk_getsize(7), 5);
}

TEST_F(CommandLineTest, BorderAndTurboRateOnTheLineAreKeptInRange)
{
    std::string config = temp_file("");
    run({config, "-borderwidth", "0x40000000", "-turborate", "2147483647"});
    EXPECT_EQ(window_border_width, CONFIG_BORDER_MAX);
    EXPECT_EQ(timer_overclock_rate, CONFIG_TURBO_RATE_MAX);
    // Negative numbers begin with a dash but are still read as values, then raised to the lowest
    // allowed: 0 for the border, 1 for the rate.
    run({config, "-borderwidth", "-40", "-turborate", "-3"});
    EXPECT_EQ(window_border_width, 0);
    EXPECT_EQ(timer_overclock_rate, 1);
}

TEST_F(CommandLineTest, OverlongValueOnTheLineIsRefused)
{
    std::string config = temp_file("");
    snprintf(trs_printer_command, sizeof trs_printer_command, "%s", "lp");
    // A refused value is still consumed with its option, so -model3 behind it is read as an option
    // and takes effect.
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
    // A value other than the default, so that the 1 expected below shows that the run put the
    // default back.
    scale_x = 4;
    EXPECT_EQ(run({}), 1);
    EXPECT_STREQ(trs_config_file, "/roms/trs80/kalomi.t8c");
    EXPECT_EQ(scale_x, 1);
}

std::string usage_text()
{
    char* buffer = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    // ASSERT_NE cannot be used here, as it needs a function returning void; hence the separate
    // check and return.
    EXPECT_NE(out, nullptr);
    if (!out) {
        return "";
    }
    trs_write_usage(out);
    // The buffer and length are only dependable after a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the caller, who frees it.
    fclose(out);
    std::string text(buffer, length);
    free(buffer);
    return text;
}

// The name must be followed by a space or newline, so "-model3" does not count as a listing of
// "model". It goes into the pattern unescaped and must hold no regex special characters.
bool lists_option(const std::string& usage, const char* name)
{
    return std::regex_search(usage, std::regex(std::string("(^| )-") + name + "[ \n]"));
}

TEST(ConfigUsage, EveryOptionAndSettingIsDescribed)
{
    std::string usage = usage_text();
    for (const trs_opt& opt : options) {
        EXPECT_TRUE(lists_option(usage, opt.name)) << opt.name;
    }
    for (const ConfigSetting& setting : trs_settings) {
        EXPECT_NE(usage.find(setting.help), std::string::npos) << setting.key;
    }
    for (const char* request : {"-h", "-help", "--help", "--version"}) {
        // Only one dash is dropped, because lists_option adds one: "--help" is passed as "-help"
        // and searched as "--help".
        EXPECT_TRUE(lists_option(usage, request + 1)) << request;
    }
}

TEST(ConfigUsage, LinesShowValuesRangesAndDefaults)
{
    std::string usage = usage_text();
    // Whole lines are compared, so column alignment counts too. The left part of -doubler is 33
    // characters wide and still shares its line with the description; the longer -model and -disk
    // lists push theirs to the next line.
    const std::vector<std::string> lines = {
        "  -borderwidth N                  window border in pixels, 0 to 15103 (default 2)\n",
        "  -keystretch N                   T-states a key change is held for the guest to see (default 4000)\n",
        "  -resize3 | -noresize3           resize the window when a Model III changes its text mode (default "
        "resize3)\n",
        "  -model 1|3|4|4P | -model1 | -model3 | -model4 | -model4p\n"
        "                                  model emulated (default 1)\n",
        "  -doubler none|percom|tandy|both Model I double-density adapter (default both)\n",
        "  -sizemap 5|8,...                floppy size per drive, 0 to 7 (default 5,5,5,5,8,8,8,8)\n",
        "  -guibackground RRGGBB           menu background colour (default 0x8010)\n",
        "  -statedir PATH                  folder of saved states (default /roms/trs80/savedstates/)\n",
        "  -disk0 | -disk1 | -disk2 | -disk3 | -disk4 | -disk5 | -disk6 | -disk7 FILE\n"
        "                                  floppy image of each drive, 0 to 7\n",
        "  -cassette FILE                  tape image\n",
    };
    for (const std::string& line : lines) {
        EXPECT_NE(usage.find(line), std::string::npos) << line << "in\n" << usage;
    }
    EXPECT_EQ(usage.find("emtsafe (default"), std::string::npos);
}

std::string file_text(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string project_version()
{
    std::smatch match;
    // Kept in a named string because match holds iterators into it. An unreadable file gives empty
    // text and so an empty version.
    std::string cmake = file_text(KALOMI_SOURCE_DIR "/CMakeLists.txt");
    return std::regex_search(cmake, match, std::regex("project\\(kalomi VERSION ([0-9.]+)")) ? match[1].str() : "";
}

// The request ends the program through the orderly exit before any file is
// read or made, so the named configuration file is not created.
TEST_F(CommandLineTest, HelpAndVersionAreAnsweredAndTheProgramEnds)
{
    ASSERT_FALSE(project_version().empty());
    // The first request on the line decides: "--version" before "--help" prints only the version.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, usage_text()},
        {{"-h", "-model3"}, usage_text()},
        {{"-scale", "2", "-HELP"}, usage_text()},
        {{"--version", "--help"}, "kalomi " + project_version() + "\n"},
        {{"-fullscreen", "--version"}, "kalomi " + project_version() + "\n"},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args.back());
        std::string out = temp_name(".txt");
        std::string config = temp_name();
        // temp_name creates the file, so it is removed here to let the check below show that the
        // parser did not make it.
        unlink(config.c_str());
        std::vector<std::string> line = args;
        line.push_back(config);
        // The statement runs in a child process, so redirecting stdout leaves the test's own
        // output alone. Exit code 2 means the redirection failed and 3 that run() returned; only 0
        // passes.
        EXPECT_EXIT(
            {
                if (!freopen(out.c_str(), "w", stdout)) {
                    _exit(2);
                }
                run(line);
                _exit(3);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(read_file(out), expected);
        struct stat info;
        EXPECT_NE(stat(config.c_str(), &info), 0);
    }
}

TEST_F(CommandLineTest, RequestAsAnOptionsValueIsOnlyAValue)
{
    std::string config = temp_file("");
    EXPECT_EQ(run({config, "-printercmd", "--help", "-serial", "--version"}), 1);
    EXPECT_STREQ(trs_printer_command, "--help");
    EXPECT_STREQ(trs_uart_name, "--version");
}

struct ProgramRun {
    int status;
    std::string out;
};

class ProgramTest : public ConfigTest {
protected:
    // A skip in SetUp keeps the test body from running.
    void SetUp() override
    {
        struct stat info;
        if (stat(program_.c_str(), &info) != 0) {
            GTEST_SKIP() << "program not built: " << program_;
        }
    }

    // A program that starts the emulator instead would run until the timeout.
    ProgramRun run_program(const std::string& arguments)
    {
        std::string out = temp_name(".txt");
        // The arguments reach the shell as they are, so callers quote file names themselves. On a
        // timeout the status is 124, which fails the checks for 0.
        std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 20 '" + program_ + "' " +
                              arguments + " >'" + out + "' 2>/dev/null";
        int status = system(command.c_str());
        // A shell ended by a signal has no exit code and is reported as -1.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out)};
    }

private:
    std::string program_ = KALOMI_BINARY_DIR "/kalomi";
};

TEST_F(ProgramTest, HelpPrintsEveryOptionAndExits)
{
    std::string config = temp_name();
    unlink(config.c_str());
    for (const char* request : {"--help", "-h", "-help"}) {
        SCOPED_TRACE(request);
        ProgramRun result = run_program(std::string(request) + " '" + config + "'");
        EXPECT_EQ(result.status, 0);
        // rfind from position 0 can only match at the start, so this tests the prefix.
        EXPECT_EQ(result.out.rfind("Usage: kalomi ", 0), 0u) << result.out;
        for (const trs_opt& opt : options) {
            EXPECT_TRUE(lists_option(result.out, opt.name)) << opt.name;
        }
        struct stat info;
        EXPECT_NE(stat(config.c_str(), &info), 0);
    }
}

TEST_F(ProgramTest, VersionPrintsTheProjectVersionAndExits)
{
    ProgramRun result = run_program("--version");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "kalomi " + project_version() + "\n");
}

}  // namespace
