// kalomi-cpm as a program: what it accepts, what it refuses, and what it
// prints for a small CP/M program.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_helpers.h"

namespace {

const std::string runner = KALOMI_BINARY_DIR "/kalomi-cpm";

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

class CpmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        if (stat(runner.c_str(), &st) != 0) {
            GTEST_SKIP() << "runner not built: " << runner;
        }
    }

    std::string write_program(const std::vector<unsigned char>& bytes) { return dir.write("program.com", bytes); }

    RunResult run(const std::string& arguments)
    {
        std::string out = dir.file("stdout");
        std::string err = dir.file("stderr");
        std::string command = "'" + runner + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
        int status = system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    }

    TempDir dir{"cpm"};
};

// LD C,9; LD DE,msg; CALL 5; LD C,2; LD E,'!'; CALL 5; RET; msg: "HI$"
const std::vector<unsigned char> greeting = {
    0x0E, 0x09, 0x11, 0x10, 0x01, 0xCD, 0x05, 0x00, 0x0E, 0x02, 0x1E, 0x21, 0xCD, 0x05, 0x00, 0xC9, 'H', 'I', '$',
};

TEST_F(CpmTest, PrintsThroughTheBdosAndReportsTheRun)
{
    RunResult r = run("'" + write_program(greeting) + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "HI!");
    // 54 T-states per BDOS call including the stub, 10 for the final RET.
    EXPECT_EQ(r.err.rfind("tstates 115 seconds ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" MHz "), std::string::npos) << r.err;
}

TEST_F(CpmTest, ProgramFillingTheWholeAreaIsAccepted)
{
    // NOPs up to the BDOS stub, which then ends the program as a reset call.
    std::vector<unsigned char> nops(0xFE00 - 0x0100, 0x00);
    RunResult r = run("'" + write_program(nops) + "'");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CpmTest, HelpPrintsTheUsage)
{
    for (const char* option : {"--help", "-h"}) {
        const RunResult r = run(option);
        EXPECT_EQ(r.status, 0) << option << ": " << r.err;
        EXPECT_EQ(r.out, "usage: kalomi-cpm [-limit TSTATES] FILE.com\n") << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

struct RefusalCase {
    const char* name;
    size_t size;  // bytes of the program file; SIZE_MAX: no file at all
    const char* options;
    int status;
    const char* message;
};

class CpmRefusalTest : public CpmTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CpmRefusalTest, FailsWithAMessage)
{
    const RefusalCase& c = GetParam();
    std::string path = dir.file("missing.com");
    if (c.size != SIZE_MAX) {
        // JR $ (an endless loop), padded with NOPs to the size wanted.
        std::vector<unsigned char> bytes(c.size, 0x00);
        if (c.size >= 2) {
            bytes[0] = 0x18;
            bytes[1] = 0xFE;
        }
        path = write_program(bytes);
    }
    RunResult r = run(std::string(c.options) + " '" + path + "'");
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CpmRefusalTest,
    ::testing::Values(RefusalCase{"missing", SIZE_MAX, "", 1, "cannot open"},
                      RefusalCase{"empty", 0, "", 1, "is empty"},
                      RefusalCase{"oversized", 0xFE00 - 0x0100 + 1, "", 1, "too large"},
                      RefusalCase{"endless", 2, "-limit 100000", 1, "did not return to 0x0000 within 100000"},
                      RefusalCase{"bad_limit", 2, "-limit 12x", 2, "invalid T-state limit"},
                      RefusalCase{"zero_limit", 2, "-limit 0", 2, "invalid T-state limit"},
                      RefusalCase{"extra_argument", 2, "extra", 2, "usage"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// LD A,40h; OUT (0ECh),A (Model 4 fast mode: the timer ticks every 67584
// T-states from now on); LD BC,0; loop: DEC BC; LD A,B; OR C; JR NZ,loop;
// RET. The loop runs for about 25 timer ticks.
const std::vector<unsigned char> speed_switch = {
    0x3E, 0x40, 0xD3, 0xEC, 0x01, 0x00, 0x00, 0x0B, 0x78, 0xB1, 0x20, 0xFB, 0xC9,
};

// The runner has no host to keep pace with: timer ticks that a guest brings
// back by a speed change must not sleep.
TEST_F(CpmTest, SpeedChangeOnPortECDoesNotStallTheRun)
{
    std::string out = dir.file("stdout");
    std::string err = dir.file("stderr");
    std::string command = "timeout 20 '" + runner + "' '" + write_program(speed_switch) + "' >'" + out + "' 2>'" +
                          err + "'";
    int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 124) << "kalomi-cpm did not finish within 20 seconds";
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(err);
    // 28 T-states before the loop, 65536 passes of 26 less 5 for the last
    // JR that falls through, 10 for the RET.
    EXPECT_EQ(read_file(err).rfind("tstates 1703969 seconds ", 0), 0u) << read_file(err);
}

}  // namespace
