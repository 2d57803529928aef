// The printer capture: numbered files in the printer folder, carriage
// returns as line ends, each line in the file at once, and the command run
// on a closed file.
#include <gtest/gtest.h>

#include <string>

#include "base/machine.h"
#include "file_helpers.h"
#include "host/trs_printer.h"

namespace {

// Points the capture at a folder of the test's own, switched on and with no command. The settings
// are globals that outlive a test, so TearDown puts back the folder.
struct Printer : ::testing::Test {
    TempDir folder{"printer"};
    std::string saved_dir = trs_printer_dir;

    void SetUp() override
    {
        snprintf(trs_printer_dir, sizeof trs_printer_dir, "%s", folder.path.c_str());
        trs_printer = 1;
        trs_printer_command[0] = '\0';
    }
    void TearDown() override
    {
        // Ends a file the test left open, such as trsprn0001.txt in the first test, before the
        // settings change under it.
        trs_printer_reset();
        trs_printer = 0;
        snprintf(trs_printer_dir, sizeof trs_printer_dir, "%s", saved_dir.c_str());
    }

    static void print(const std::string& text)
    {
        for (char c : text) {
            trs_printer_write(static_cast<unsigned char>(c));
        }
    }
};

TEST_F(Printer, PrintsIntoNumberedFilesOfThePrinterFolder)
{
    EXPECT_EQ(trs_printer_reset(), -1) << "nothing printed yet";
    print("AB\rC");
    EXPECT_EQ(read_file(folder.file("trsprn0000.txt")), "AB\n") << "a finished line is in the file at once";
    EXPECT_EQ(trs_printer_reset(), 0);
    // The unfinished line "C" comes out at the reset, with no line end added.
    EXPECT_EQ(read_file(folder.file("trsprn0000.txt")), "AB\nC");
    print("next\r");
    EXPECT_EQ(read_file(folder.file("trsprn0001.txt")), "next\n");
}

TEST_F(Printer, TheCommandRunsOnTheClosedFile)
{
    const std::string copy = folder.file("copy.txt");
    // The doubled percent sign leaves a plain %s in the command, where the printed file's path
    // goes.
    snprintf(trs_printer_command, sizeof trs_printer_command, "cp %%s %s", copy.c_str());
    print("LIST\r");
    EXPECT_EQ(trs_printer_reset(), 0);
    EXPECT_EQ(read_file(copy), "LIST\n");
}

TEST_F(Printer, NothingIsCapturedWhenThePrinterIsOff)
{
    trs_printer = 0;
    print("lost\r");
    // The same -1 as when nothing was printed: the dropped text opened no file.
    EXPECT_EQ(trs_printer_reset(), -1);
    EXPECT_EQ(read_file(folder.file("trsprn0000.txt")), "");
}

}  // namespace
