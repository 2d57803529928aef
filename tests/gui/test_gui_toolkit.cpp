// The menu toolkit: dialogs and the menu loop driven by key sequences, read
// back from the menu screen; the key reader's joystick rules; the path
// helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "gui/gui_script.h"
#include "gui/trs_gui_browser.h"
#include "gui/trs_gui_toolkit.h"
#include "video/trs_sdl_interface.h"

namespace {

using namespace gui_test;

// The script's menu screen, without a window, cleared.
struct Toolkit : ::testing::Test {
    // Feeds the queued keys to the dialogs and counts in overruns the reads that go past the end
    // of the script.
    ScriptedGui gui;
    // The menu screen is global, so text left by an earlier test would otherwise still be there.
    void SetUp() override { trs_gui_clear_screen(); }
};

const char* const kFruit[] = {"apple", "banana", "cherry"};

// One dialog run: the keys are queued first, then open runs the dialog to its end and returns its
// result. An empty selected means that the screen is not checked.
struct DialogCase {
    const char* name;
    std::function<int()> open;
    std::vector<int> keys;
    int result;
    std::string selected;  // inverted text left on the screen
};

std::ostream& operator<<(std::ostream& os, const DialogCase& c)
{
    return os << c.name;
}

// Opens on index 1, banana. Results count from 0, so one Down and Return give 2, cherry.
int fruit_popup()
{
    return trs_gui_display_popup("Fruit", kFruit, 3, 1);
}

// Laid out below as 2 rows of 3, filled row by row: a b c, then d e f.
const char* const kGrid[] = {"a", "b", "c", "d", "e", "f"};

// Escape in a popup returns the opening index although the highlight has moved: from 1, Down shows
// cherry, yet the result is 1. The grid gives -1 instead. GridMovesAndWraps starts at 0, Left
// wraps to 2 in the same row and Down adds a row of 3, giving 5. An opening index of 9 is brought
// back to the last cell, 5.
const DialogCase kDialogs[] = {
    {"PopupReturnTakesTheSelection", fruit_popup, {GUI_KEY_DOWN, GUI_KEY_RETURN}, 2, "cherry"},
    {"PopupUpWrapsToTheLast", [] { return trs_gui_display_popup("Fruit", kFruit, 3, 0); },
     {GUI_KEY_UP, GUI_KEY_RETURN}, 2, "cherry"},
    {"PopupDownWrapsToTheFirst", fruit_popup, {GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_RETURN}, 0, "apple"},
    {"PopupEscapeGivesTheOpeningSelection", fruit_popup, {GUI_KEY_DOWN, GUI_KEY_ESCAPE}, 1, "cherry"},
    {"PopupIgnoresOtherKeys", fruit_popup, {'x', GUI_KEY_LEFT, GUI_KEY_RETURN}, 1, "banana"},
    {"QuestionEscapeIsNo", [] { return trs_gui_display_question("Sure?"); }, {GUI_KEY_ESCAPE}, 0, "No"},
    {"QuestionDownReturnIsYes", [] { return trs_gui_display_question("Sure?"); }, {GUI_KEY_DOWN, GUI_KEY_RETURN}, 1,
     "Yes"},
    {"GridMovesAndWraps", [] { return trs_gui_display_popup_matrix("Grid", kGrid, 2, 3, 0); },
     {GUI_KEY_LEFT, GUI_KEY_DOWN, GUI_KEY_RETURN}, 5, ""},
    {"GridEscapeIsMinusOne", [] { return trs_gui_display_popup_matrix("Grid", kGrid, 2, 3, 4); },
     {GUI_KEY_RIGHT, GUI_KEY_ESCAPE}, -1, ""},
    {"GridSelectionBeyondTheLastStartsOnIt", [] { return trs_gui_display_popup_matrix("Grid", kGrid, 2, 3, 9); },
     {GUI_KEY_RETURN}, 5, ""},
};

class Dialogs : public Toolkit, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(Dialogs, KeysGiveTheResultAndTheScreen)
{
    const DialogCase& c = GetParam();
    for (int key : c.keys) {
        keys({key});
    }
    // The dialog blocks until its script ends it, so the keys must already be queued. The checks
    // after it read the screen that the closed dialog left behind.
    EXPECT_EQ(c.open(), c.result);
    EXPECT_EQ(overruns, 0) << "the dialog asked for more keys";
    if (!c.selected.empty()) {
        EXPECT_EQ(selected_text(), c.selected);
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkit, Dialogs, ::testing::ValuesIn(kDialogs),
                         [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

TEST_F(Toolkit, PopupIsCentredAndFramedWithItsTitle)
{
    keys({GUI_KEY_RETURN});
    trs_gui_display_popup("Fruit", kFruit, 3, 0);
    // 3 entries of at most 6 characters: first row (16 - 3) / 2 = 6, first
    // column (64 - 6) / 2 = 29; the frame one cell around.
    EXPECT_EQ(row_text(5).substr(28, 8), "##Fruit#");
    // Entries are padded to the longest, 6 characters, so the frame stands at columns 28 and 35 in
    // each row.
    EXPECT_EQ(row_text(6).substr(28, 8), "#apple #");
    EXPECT_EQ(row_text(8).substr(28, 8), "#cherry#");
    EXPECT_EQ(row_text(9).substr(28, 8), "########");
}

TEST_F(Toolkit, GridRestoresWhatWasBehindIt)
{
    // Written inverted, because the grid has to put back the inverse flags as well as the
    // characters; the two checks below cover one each.
    trs_gui_write_text("behind the grid", 20, 7, 1);
    const std::string before = row_text(7);
    keys({GUI_KEY_ESCAPE});
    trs_gui_display_popup_matrix("Grid", kGrid, 2, 3, 0);
    EXPECT_EQ(row_text(7), before);
    EXPECT_EQ(inverted_text(7).substr(20, 15), "behind the grid");
}

// One key pressed at a starting cell and the cell it should lead to. Rows and columns count from
// 0, and a cell's index is row * 13 + column.
struct KeyboardMove {
    int from_row;
    int from_column;
    int key;
    int row;
    int column;
};

// The virtual keyboard's short last row (4 keys) has rules of its own.
TEST_F(Toolkit, VirtualKeyboardGridMovesIntoAndWithinItsLastRow)
{
    // The array has the full 5 * 13 = 65 cells, but the selection uses only the first 4 of the
    // last row, indexes 52 to 55.
    static const char* cells[65];
    for (const char*& cell : cells) {
        cell = " x ";
    }
    // Entering the last row keeps the column if it is 0 to 3 and otherwise goes to column 0: Down
    // from 3,5 (index 44) gives 4,0 (index 52). Within that row Right wraps from 3 to 0 but Left
    // stops at 0, while Left in a full row wraps to 12.
    const KeyboardMove moves[] = {
        {0, 2, GUI_KEY_UP, 4, 2},    {0, 7, GUI_KEY_UP, 4, 0},     {3, 5, GUI_KEY_DOWN, 4, 0},
        {3, 2, GUI_KEY_DOWN, 4, 2},  {4, 3, GUI_KEY_RIGHT, 4, 0},  {4, 1, GUI_KEY_RIGHT, 4, 2},
        {4, 0, GUI_KEY_LEFT, 4, 0},  {1, 0, GUI_KEY_LEFT, 1, 12},  {4, 2, GUI_KEY_DOWN, 0, 2},
    };
    for (const KeyboardMove& m : moves) {
        SCOPED_TRACE(testing::Message() << "from " << m.from_row << "," << m.from_column << " key " << m.key);
        // The dialog returns only its final selection, so Return follows each move to read out
        // where it went.
        keys({m.key, GUI_KEY_RETURN});
        EXPECT_EQ(trs_gui_display_popup_matrix("Virtual Keyboard", cells, 5, 13, m.from_row * 13 + m.from_column),
                  m.row * 13 + m.column);
    }
}

// The braces zero the fields not set here, and snprintf cuts a title that is too long and still
// ends it with a null.
MENU_ENTRY make_entry(const char* title, int type, int value = 0)
{
    MENU_ENTRY entry{};
    snprintf(entry.title, sizeof entry.title, "%s", title);
    entry.type = type;
    entry.value = value;
    return entry;
}

TEST_F(Toolkit, MenuLoopSkipsHeadingsAndWraps)
{
    // The menu call gets no count, so the last entry, with its empty title, has to mark the end of
    // the list. Headings keep their index: First is 1 and Second is 2.
    MENU_ENTRY entries[] = {
        make_entry("Heading", MENU_TITLE_TYPE), make_entry("First", MENU_NORMAL_TYPE),
        make_entry("Second", MENU_NORMAL_TYPE), make_entry("Footer", MENU_TITLE_TYPE),
        make_entry("", 0, -1),
    };
    keys({GUI_KEY_ESCAPE});
    // Opening on index 0, a heading, moves the highlight to the first entry that can be chosen.
    EXPECT_EQ(trs_gui_display_menu("Title", entries, 0), -1);
    EXPECT_EQ(row_text(0).substr(0, 8), "##Title#");
    EXPECT_EQ(selected_text(), "First") << "a heading is never highlighted";
    // Up from 1 passes the heading at 0, wraps to the end, passes the footer at 3 and stops at 2.
    // The Down case below makes the same trip the other way.
    keys({GUI_KEY_UP, GUI_KEY_RETURN});
    EXPECT_EQ(trs_gui_display_menu("Title", entries, 1), 2);
    keys({GUI_KEY_DOWN, GUI_KEY_RETURN});
    EXPECT_EQ(trs_gui_display_menu("Title", entries, 2), 1);
    // Backspace returns the index of the selected entry, where Escape gave -1.
    keys({GUI_KEY_BACKSPACE});
    EXPECT_EQ(trs_gui_display_menu("Title", entries, 1), 1);
    EXPECT_EQ(overruns, 0);
}

// script only queues keys; they are read once the input dialog opens with initial as its text.
struct InputCase {
    const char* name;
    std::string initial;
    std::function<void()> script;
    int result;
    std::string text;
};

std::ostream& operator<<(std::ostream& os, const InputCase& c)
{
    return os << c.name;
}

// The cursor starts after the last character. In the second case Backspace turns abcd into abc,
// Left puts the cursor before c, and Home deletes the b, leaving ac. In the third, two Lefts put
// the cursor on c, which Delete removes, leaving abd.
const InputCase kInputs[] = {
    {"TypingAppends", "abc", [] { type("de"); keys({GUI_KEY_RETURN}); }, 0, "abcde"},
    {"BackspaceAndHomeDeleteBeforeTheCursor", "abcd",
     [] { keys({GUI_KEY_BACKSPACE, GUI_KEY_LEFT, GUI_KEY_HOME, GUI_KEY_RETURN}); }, 0, "ac"},
    {"DeleteTakesTheCharacterUnderTheCursor", "abcd",
     [] { keys({GUI_KEY_LEFT, GUI_KEY_LEFT, GUI_KEY_DELETE, GUI_KEY_RETURN}); }, 0, "abd"},
    {"InsertsAtTheCursor", "ac", [] { keys({GUI_KEY_LEFT, 'b', GUI_KEY_RETURN}); }, 0, "abc"},
    {"EscapeKeepsTheEditedText", "ab", [] { keys({'c', GUI_KEY_ESCAPE}); }, -1, "abc"},
    {"DownIsIgnored", "ab", [] { keys({GUI_KEY_DOWN, GUI_KEY_RETURN}); }, 0, "ab"},
};

class TextInput : public Toolkit, public ::testing::WithParamInterface<InputCase> {};

TEST_P(TextInput, KeysEditTheText)
{
    const InputCase& c = GetParam();
    c.script();
    char output[GUI_NAME_SIZE];
    // The output is filled in on Escape too, so a caller has to look at the result, not the text,
    // to tell whether the edit was accepted.
    EXPECT_EQ(trs_gui_input_string("Edit", c.initial.c_str(), output, 0), c.result);
    EXPECT_EQ(std::string(output), c.text);
    EXPECT_EQ(overruns, 0);
}

INSTANTIATE_TEST_SUITE_P(Toolkit, TextInput, ::testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST_F(Toolkit, TextInputShowsTheEndOfALongTextWithTheCursorAfterIt)
{
    std::string initial;
    for (int i = 0; i < 70; i++) {
        initial += static_cast<char>('a' + i % 26);
    }
    keys({GUI_KEY_ESCAPE});
    char output[GUI_NAME_SIZE];
    trs_gui_input_string("Long", initial.c_str(), output, 0);
    EXPECT_EQ(row_text(6).substr(1, 6), "##Long");
    // The field is 60 cells wide from column 2 and the cursor takes the last, leaving 59 for text:
    // of 70 characters the first 11 are scrolled off, and the cursor is at column 2 + 59 = 61.
    EXPECT_EQ(row_text(7).substr(2, 60), initial.substr(11) + " ");
    EXPECT_EQ(inverted_text(7).substr(61, 1), " ");
    // The inverse flags are one flat array of 64 cells a row, so this is index 509.
    EXPECT_TRUE(trs_gui_screen_invert[7 * 64 + 61]) << "the cursor is after the last character";
}

TEST_F(Toolkit, TextInputRefusesToGrowPast1023CharactersWithAMessage)
{
    const std::string full(1023, 'x');
    // The y is refused and brings up the message, the first Return closes it, and the second ends
    // the edit with the text unchanged.
    keys({'y', GUI_KEY_RETURN, GUI_KEY_RETURN});
    char output[GUI_NAME_SIZE];
    EXPECT_EQ(trs_gui_input_string("Name", full.c_str(), output, 0), 0);
    EXPECT_EQ(std::string(output), full);
    EXPECT_EQ(overruns, 0) << "the message waited for its key";
}

// value is what the caller's variable holds afterwards. It starts at 5, so 5 beside a result of -2
// means that a refused number left it alone.
struct NumberCase {
    const char* typed;
    int result;
    int value;
};

TEST_F(Toolkit, NumbersOutsideTheirRangeAreRefusedWithAMessage)
{
    // 257 and 2 lie one step outside the range of 3 to 256. Spaces around a number are accepted,
    // but trailing letters and an empty text are refused just like a number out of range.
    const NumberCase cases[] = {{"42", 0, 42}, {"  7 ", 0, 7}, {"257", -2, 5}, {"2", -2, 5}, {"12x", -2, 5},
                                {"", -2, 5}};
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        keys({GUI_KEY_RETURN});
        if (c.result == -2) {
            // A refusal shows a message that waits for a key of its own.
            keys({GUI_KEY_RETURN});
        }
        int value = 5;
        EXPECT_EQ(trs_gui_input_number("Number", "", 3, 256, 10, "Between 3 and 256", &value), c.result);
        EXPECT_EQ(value, c.value);
        if (c.result == -2) {
            EXPECT_TRUE(screen_shows("Between 3 and 256"));
        }
        EXPECT_EQ(overruns, 0);
    }
}

TEST_F(Toolkit, MessageBoxShowsTitleAndTextAndWrapsALongOne)
{
    keys({GUI_KEY_RETURN});
    trs_gui_display_message("Error", "Short text");
    EXPECT_EQ(row_text(6).substr(1, 8), "##Error#");
    EXPECT_EQ(row_text(7).substr(5, 10), "Short text");
    EXPECT_EQ(row_text(8).substr(1, 4), "####");
    // The line breaks between words. The first 57 characters fill columns 5 to 61, and "width"
    // would run on to column 66, past the 64 columns of the screen.
    const std::string long_text =
        "the first part of a message that runs on and on past the width of the box and wraps";
    keys({GUI_KEY_ESCAPE});
    trs_gui_display_message("Error", long_text.c_str());
    EXPECT_EQ(row_text(7).substr(5, 57), "the first part of a message that runs on and on past the ");
    EXPECT_EQ(row_text(8).substr(5, 26), "width of the box and wraps");
    EXPECT_EQ(overruns, 0);
}

TEST_F(Toolkit, PauseNoticeReturnsAtOnce)
{
    // No key is queued, so a notice that waited for one would count as an overrun. Its 16
    // characters are centred from column (64 - 16) / 2 = 24.
    trs_gui_display_pause();
    EXPECT_EQ(row_text(7).substr(24, 16), "Emulation Paused");
    EXPECT_EQ(overruns, 0);
}

// Fields not set here stay zero, so the event comes from joystick 0.
SDL_Event axis(Uint8 which_axis, Sint16 value)
{
    SDL_Event event{};
    event.type = SDL_JOYAXISMOTION;
    event.jaxis.axis = which_axis;
    event.jaxis.value = value;
    return event;
}

TEST_F(Toolkit, AHeldAxisGivesOneKeyUntilItPassesTheCentre)
{
    // Six events give three keys. The first gives Left; -30000 and -15000 are still the same push
    // and give nothing; 2000 is near enough to the centre to end it, so -21000 gives Left again.
    // The other axis then gives Down.
    push(axis(0, -25000));
    push(axis(0, -30000));
    push(axis(0, -15000));
    push(axis(0, 2000));
    push(axis(0, -21000));
    push(axis(1, 25000));
    EXPECT_EQ(trs_gui_get_key(), GUI_KEY_LEFT);
    EXPECT_EQ(trs_gui_get_key(), GUI_KEY_LEFT) << "only after the centre band";
    EXPECT_EQ(trs_gui_get_key(), GUI_KEY_DOWN);
    EXPECT_EQ(overruns, 0);
    push(axis(1, 0));
}

TEST_F(Toolkit, JoystickButtonsAndHatsAreMenuKeys)
{
    // A button with no menu key makes the read return -1 at once instead of waiting for the next
    // event.
    const struct {
        SDL_Event event;
        int key;
    } cases[] = {
        {button_event(SDL_JOYBUTTONDOWN, 0, 3), GUI_KEY_RETURN},
        {button_event(SDL_JOYBUTTONDOWN, 0, 10), GUI_KEY_ESCAPE},
        {button_event(SDL_JOYBUTTONDOWN, 0, 5), -1},
        {button_event(SDL_JOYBUTTONDOWN, 4, 1), GUI_KEY_ESCAPE},
    };
    for (const auto& c : cases) {
        push(c.event);
        EXPECT_EQ(trs_gui_get_key(), c.key);
    }
    SDL_Event hat{};
    hat.type = SDL_JOYHATMOTION;
    hat.jhat.which = 0;
    hat.jhat.value = SDL_HAT_LEFT;
    push(hat);
    EXPECT_EQ(trs_gui_get_key(), GUI_KEY_LEFT);
    // Unlike the unassigned button above, this one does not end the read with -1: the same call
    // goes on to the q.
    push(button_event(SDL_JOYBUTTONDOWN, 2, 0));
    keys({'q'});
    EXPECT_EQ(trs_gui_get_key(), 'q') << "another joystick's buttons are ignored";
}

TEST(PathHelpers, LimitStringKeepsBothEnds)
{
    std::string path;
    for (int i = 0; i < 70; i++) {
        path += static_cast<char>('A' + i % 26);
    }
    char limited[GUI_NAME_SIZE];
    trs_gui_limit_string(path.c_str(), limited, 62);
    // 29 characters from the front, 3 dots and the last 30 make up the limit of 62.
    EXPECT_EQ(std::string(limited), path.substr(0, 29) + "..." + path.substr(40));
    trs_gui_limit_string("short", limited, 62);
    EXPECT_STREQ(limited, "short");
}

TEST(PathHelpers, ExpandRemoveAndAddExtension)
{
    char cwd[GUI_NAME_SIZE];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    const std::string parent = here.substr(0, here.rfind('/'));
    // A path with a drive letter counts as absolute and is left alone, and other paths are put
    // under the current directory. A lone dot keeps a trailing slash, which "disks" does not get.
    const struct {
        const char* dir;
        std::string expanded;
    } expansions[] = {
        {"/abs/dir", "/abs/dir"}, {"c:/x", "c:/x"}, {"disks", here + "/disks"},
        {"./disks", here + "/disks"}, {"../disks", parent + "/disks"}, {".", here + "/"},
    };
    char out[GUI_NAME_SIZE];
    for (const auto& e : expansions) {
        trs_expand_dir(e.dir, out);
        EXPECT_EQ(std::string(out), e.expanded) << e.dir;
    }
    // What is removed is the file name: the folder part stays, with its final slash. A name
    // without a slash comes back whole.
    trs_remove_dir("/roms/trs80/disks/game.dsk", out);
    EXPECT_STREQ(out, "/roms/trs80/disks/");
    trs_remove_dir("game.dsk", out);
    EXPECT_STREQ(out, "game.dsk");
    char name[GUI_NAME_SIZE] = "game";
    trs_add_extension(name, ".t8s");
    EXPECT_STREQ(name, "game.t8s");
    // The extension is there already, so the second call adds nothing. The name grows in place, so
    // its buffer needs room for the extension.
    trs_add_extension(name, ".t8s");
    EXPECT_STREQ(name, "game.t8s");
    char upper[GUI_NAME_SIZE] = "GAME.T8S";
    // The comparison is case-sensitive: .T8S does not count as .t8s, and the extension is added
    // after it.
    trs_add_extension(upper, ".t8s");
    EXPECT_STREQ(upper, "GAME.T8S.t8s");
}

}  // namespace
