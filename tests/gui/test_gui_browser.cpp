// The file browser over a folder tree made by the test: many files, long
// names, names with spaces, a folder that cannot be read and one that
// vanishes while it is shown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "file_helpers.h"
#include "gui/gui_script.h"
#include "gui/trs_gui_browser.h"
#include "gui/trs_gui_toolkit.h"

namespace {

using namespace gui_test;

// Drives the file browser with keys queued beforehand over a folder tree built afresh per test,
// then compares the returned entry number, the path left in the caller's buffer and the screen
// text. Scripts have to be queued before the browse call, which returns once the script has chosen
// or escaped. The two tests on an unreadable folder move into a forked child, and another swaps
// the event source to delete a folder midway. Expected numbers are positions in the sorted
// listing, so adding an entry to the tree shifts them.
const std::string kLongName = std::string(150, 'L') + ".dsk";

struct Browser : ::testing::Test {
    ScriptedGui gui;
    TempDir tree{"browser"};
    char chosen[GUI_NAME_SIZE] = "";

    void SetUp() override
    {
        screen_chars = 1024;
        // Another user has to list and enter the tree too, because the permission tests browse it
        // under a different user id.
        ASSERT_EQ(chmod(tree.path.c_str(), 0755), 0);
        for (int i = 0; i < 40; i++) {
            char name[32];
            // Two digits keep the sorted order numeric, so game02 comes before game10 and game NN
            // is entry 6 + NN.
            snprintf(name, sizeof name, "game%02d.dsk", i);
            tree.write(name, "");
        }
        tree.write("Zebra.dmk", "");
        tree.write("alpha.jv3", "");
        tree.write("my disk.dsk", "");
        tree.write(kLongName, "");
        for (const char* dir : {"sub", "Another folder", ".hidden", "locked"}) {
            ASSERT_EQ(mkdir(tree.file(dir).c_str(), 0755), 0);
        }
        tree.write("sub/inner.dsk", "");
        ASSERT_EQ(chmod(tree.file("locked").c_str(), 0), 0);
    }

    // Gives the folder its permissions back, so that a recursive clean-up can open it.
    void TearDown() override { chmod(tree.file("locked").c_str(), 0755); }

    int browse(int directories = 0) { return trs_gui_file_browse(tree.path.c_str(), chosen, directories, " Test "); }
};

TEST_F(Browser, ListsFoldersFirstThenFilesWithoutRegardToCase)
{
    keys({GUI_KEY_ESCAPE});
    EXPECT_EQ(browse(), -1);
    EXPECT_EQ(row_text(0).substr(2, 25), "Select Test File To Load#");
    EXPECT_NE(row_text(1).find("browser"), std::string::npos) << "the path is shown";
    const char* expected[] = {"<..>", "<.hidden>", "<Another folder>", "<locked>", "<sub>", "alpha.jv3",
                              "game00.dsk"};
    for (int i = 0; i < 7; i++) {
        // The blank added to the expected name proves that the entry ends there; a longer name
        // would fail.
        EXPECT_EQ(row_text(2 + i).substr(2, strlen(expected[i]) + 1), std::string(expected[i]) + " ") << i;
    }
    EXPECT_EQ(selected_text(), "<..>");
}

struct BrowseCase {
    const char* name;
    // A function, so that the keys are queued inside the running test, after its fixture exists,
    // and not when the table is built.
    std::function<void()> script;
    int result;
    std::string chosen;  // below the tree
};

std::ostream& operator<<(std::ostream& os, const BrowseCase& c)
{
    return os << c.name;
}

// Entries: 0 <..>, 1 <.hidden>, 2 <Another folder>, 3 <locked>, 4 <sub>,
// 5 alpha.jv3, 6-45 game00-39.dsk, 46 the long name, 47 my disk.dsk,
// 48 Zebra.dmk.
const BrowseCase kBrowses[] = {
    {"DownAndReturnChoosesAFile", [] { keys({GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN,
                                             GUI_KEY_RETURN}); },
     5, "alpha.jv3"},
    {"UpAtTheTopStays", [] { keys({GUI_KEY_UP, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN,
                                   GUI_KEY_DOWN, GUI_KEY_RETURN}); },
     5, "alpha.jv3"},
    {"JumpKeyLandsOnTheFirstNotBelowIt", [] { keys({'m', GUI_KEY_RETURN}); }, 47, "my disk.dsk"},
    {"CapitalJumpKeyToo", [] { keys({'Z', GUI_KEY_RETURN}); }, 48, "Zebra.dmk"},
    {"DigitJumpLandsOnTheFirstFolder", [] { keys({'z', '0', GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN}); }, 1,
     "sub/inner.dsk"},
    {"JumpPastEverythingTakesTheLast", [] { keys({'z', GUI_KEY_DOWN, GUI_KEY_RETURN}); }, 48, "Zebra.dmk"},
    {"PageDownMovesTwelve", [] { keys({SDLK_PAGEDOWN, GUI_KEY_RETURN}); }, 12, "game06.dsk"},
    {"EndAndPageUp", [] { keys({SDLK_END, SDLK_PAGEUP, GUI_KEY_RETURN}); }, 36, "game30.dsk"},
    {"LongNameIsChosenWhole", [] { keys({'l', GUI_KEY_RETURN}); }, 46, kLongName},
    {"ReturnOnAFolderEntersIt", [] { keys({GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_DOWN, GUI_KEY_RETURN}); }, 1,
     "sub/inner.dsk"},
    {"ParentGoesBackUp", [] { keys({GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_RETURN, 'a', GUI_KEY_RETURN}); }, 5,
     "alpha.jv3"},
    {"TabChoosesNothingInFileMode", [] { keys({'a', GUI_KEY_TAB, GUI_KEY_RETURN}); }, 5, "alpha.jv3"},
};

class Browses : public Browser, public ::testing::WithParamInterface<BrowseCase> {};

// Page Down covers the 12 list lines: from entry 0 it reaches 12, which is game06 (6 + 6), and
// Page Up from the end at 48 reaches 36, game30. The digit 0 sorts below the '<' of folder names,
// so its jump lands on the parent entry. Inside sub the numbering starts again, which makes
// inner.dsk entry 1.
TEST_P(Browses, KeysChooseTheFile)
{
    GetParam().script();
    EXPECT_EQ(browse(), GetParam().result);
    EXPECT_EQ(std::string(chosen), tree.path + "/" + GetParam().chosen);
    EXPECT_EQ(overruns, 0);
    EXPECT_EQ(filenamecount, 0) << "the list is emptied after a browse";
}

INSTANTIATE_TEST_SUITE_P(Browser, Browses, ::testing::ValuesIn(kBrowses),
                         [](const testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.name); });

// The list fills rows 2 to 13. A jump to entry 6 can put it on row 2, but a jump to entry 48 stops
// at the last full page, where row 2 holds entry 48 - 11 = 37, game31.
TEST_F(Browser, JumpShowsTheEntryOnTheTopLineOrTheLastPage)
{
    keys({'g', GUI_KEY_ESCAPE});
    browse();
    EXPECT_EQ(row_text(2).substr(2, 10), "game00.dsk");
    keys({'z', GUI_KEY_ESCAPE});
    browse();
    EXPECT_EQ(row_text(13).substr(2, 9), "Zebra.dmk");
    EXPECT_EQ(row_text(2).substr(2, 10), "game31.dsk");
}

TEST_F(Browser, DirectoryModeListsFoldersOnlyAndTabChooses)
{
    keys({'s', GUI_KEY_TAB});
    EXPECT_EQ(browse(1), 4);
    EXPECT_EQ(std::string(chosen), tree.path + "/sub/");
    EXPECT_EQ(row_text(0).substr(2, 20), "Choose Test Director");
    EXPECT_NE(row_text(14).find("Tab selects directory"), std::string::npos);
    EXPECT_EQ(row_text(7).substr(2, 10), "          ") << "no files in directory mode";
    keys({GUI_KEY_TAB});
    EXPECT_EQ(browse(1), 0);
    EXPECT_EQ(std::string(chosen), tree.path + "/") << "the parent entry chooses the folder shown";
}

// The superuser reads any folder, so the unreadable one is tried by an
// ordinary user in a child process.
template <typename Body>
void as_ordinary_user(Body body)
{
    // The user id is changed in a child so that the test process keeps its own. The child works on
    // a copy of memory, so what the body changes is lost and its verdict comes back as the exit
    // status: 0 for true, 1 for false, 2 when the user could not be changed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to go first, since setgid is refused once the superuser id is given up.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(2);
        }
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Browser, AFolderThatCannotBeReadIsSaidAndTheBrowserGoesOn)
{
    as_ordinary_user([this] {
        // Three Downs reach locked at entry 3, the first Return tries to enter it and the second
        // answers the message; the jump shows that the listing still works.
        keys({GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN, GUI_KEY_RETURN, 'a', GUI_KEY_RETURN});
        const int result = browse();
        return result == 5 && std::string(chosen) == tree.path + "/alpha.jv3" && overruns == 0 &&
               was_shown("Cannot open locked: Permission denied");
    });
}

TEST_F(Browser, StartingInAnUnreadableFolderLeavesAWayUp)
{
    as_ordinary_user([this] {
        keys({GUI_KEY_RETURN, GUI_KEY_RETURN, 'a', GUI_KEY_RETURN});
        const std::string locked = tree.file("locked");
        const int result = trs_gui_file_browse(locked.c_str(), chosen, 0, " Test ");
        return result == 5 && std::string(chosen) == tree.path + "/alpha.jv3" && overruns == 0;
    });
}

std::string vanishing;

// Passes scripted events through and removes the folder when the user event comes by; rmdir
// succeeds because that folder is empty.
int remove_on_user_event(SDL_Event* event)
{
    const int got = scripted_event(event);
    if (got && event->type == SDL_USEREVENT) {
        rmdir(vanishing.c_str());
    }
    return got;
}

TEST_F(Browser, AFolderThatVanishesIsSaidAndTheBrowserStaysWhereItCan)
{
    // The folder goes after the listing that shows it, before it is entered.
    vanishing = tree.file("Another folder");
    keys({GUI_KEY_DOWN, GUI_KEY_DOWN});
    SDL_Event remove_it{};
    remove_it.type = SDL_USEREVENT;
    push(remove_it);
    keys({GUI_KEY_RETURN, GUI_KEY_RETURN, 'z', GUI_KEY_RETURN});
    trs_gui_event_source = remove_on_user_event;
    // Zebra.dmk was entry 48; the listing made after the failure lacks the removed folder, which
    // moves it to 47.
    EXPECT_EQ(browse(), 47);
    EXPECT_EQ(std::string(chosen), tree.path + "/Zebra.dmk");
    EXPECT_TRUE(was_shown("Cannot open Another folder: No such file or directory"));
    EXPECT_EQ(overruns, 0);
}

TEST_F(Browser, APathThatNoLongerExistsStartsInTheNearestFolderAbove)
{
    keys({'a', GUI_KEY_RETURN});
    const std::string gone = tree.path + "/no/such/place";
    EXPECT_EQ(trs_gui_file_browse(gone.c_str(), chosen, 0, " Test "), 5);
    EXPECT_EQ(std::string(chosen), tree.path + "/alpha.jv3");
}

// A negative result sorts the first name ahead. Names that differ in case alone tie, so their
// order is not decided here.
TEST(BrowserOrder, FoldersFirstDotFoldersFirstOfThemCaseIgnored)
{
    EXPECT_LT(trs_gui_filename_cmp("<zzz>", "aaa"), 0);
    EXPECT_LT(trs_gui_filename_cmp("<..>", "<Alpha>"), 0);
    EXPECT_LT(trs_gui_filename_cmp("<.git>", "<Alpha>"), 0);
    EXPECT_LT(trs_gui_filename_cmp("apple", "Banana"), 0);
    EXPECT_EQ(trs_gui_filename_cmp("GAME", "game"), 0);
}

}  // namespace
