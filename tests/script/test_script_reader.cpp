// The script reader: each command as written and what it reads as, the
// faults a script can have with the line they are on, and the escapes of
// typed text.
#include "script/script_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One script line and the fields expected of the command read from it. A field the command does
// not use holds its empty value: "", 0 or DISK.
struct GoodLine {
    const char* line;
    ScriptOp op;
    const char* text;
    double seconds;
    // Its meaning depends on the command: the key's matrix action for press and release, 1 or 0
    // for on or off, the status for exit.
    int number;
    // Medium and unit are compared only for insert and remove; elsewhere DISK and 0 just fill the
    // row.
    ScriptMedium medium;
    int unit;
};

// Commands, key names, drives and switches are read in either case, while texts and paths keep
// theirs. Quotes are needed only where an argument holds blanks or escapes: "say \"hi\" \\o/"
// reads as say "hi" \o/. A wait without a time gets kScriptDefaultWait, an exit without a status
// gets 0, and a # after the arguments starts a comment.
const GoodLine kGood[] = {
    {"wait \"LS-DOS Ready\" 30", ScriptOp::WAIT, "LS-DOS Ready", 30, 0, ScriptMedium::DISK, 0},
    {"WAIT READY", ScriptOp::WAIT, "READY", kScriptDefaultWait, 0, ScriptMedium::DISK, 0},
    {"wait \"say \\\"hi\\\" \\\\o/\" 0.5", ScriptOp::WAIT, "say \"hi\" \\o/", 0.5, 0, ScriptMedium::DISK, 0},
    {"waitnew Ready 2.25", ScriptOp::WAIT_NEW, "Ready", 2.25, 0, ScriptMedium::DISK, 0},
    {"press SHIFT", ScriptOp::PRESS, "", 0, 0x70, ScriptMedium::DISK, 0},
    {"press a", ScriptOp::PRESS, "", 0, 0x01, ScriptMedium::DISK, 0},
    {"release /", ScriptOp::RELEASE, "", 0, 0x57, ScriptMedium::DISK, 0},
    {"release break", ScriptOp::RELEASE, "", 0, 0x62, ScriptMedium::DISK, 0},
    {"run 1.5", ScriptOp::RUN, "", 1.5, 0, ScriptMedium::DISK, 0},
    {"screen", ScriptOp::SCREEN, "", 0, 0, ScriptMedium::DISK, 0},
    {"screenshot out/boot.png", ScriptOp::SCREENSHOT, "out/boot.png", 0, 0, ScriptMedium::DISK, 0},
    {"insert disk3 \"my disk.dsk\"", ScriptOp::INSERT, "my disk.dsk", 0, 0, ScriptMedium::DISK, 3},
    {"insert HARD1 work.hdv", ScriptOp::INSERT, "work.hdv", 0, 0, ScriptMedium::HARD, 1},
    {"insert tape game.cas", ScriptOp::INSERT, "game.cas", 0, 0, ScriptMedium::CASSETTE, 0},
    {"remove cassette", ScriptOp::REMOVE, "", 0, 0, ScriptMedium::CASSETTE, 0},
    {"remove disk7", ScriptOp::REMOVE, "", 0, 0, ScriptMedium::DISK, 7},
    {"turbo on", ScriptOp::TURBO, "", 0, 1, ScriptMedium::DISK, 0},
    {"turbo OFF", ScriptOp::TURBO, "", 0, 0, ScriptMedium::DISK, 0},
    {"realtime on", ScriptOp::REALTIME, "", 0, 1, ScriptMedium::DISK, 0},
    {"reset", ScriptOp::RESET, "", 0, 0, ScriptMedium::DISK, 0},
    {"print \"step 2 done\"", ScriptOp::PRINT, "step 2 done", 0, 0, ScriptMedium::DISK, 0},
    {"exit", ScriptOp::EXIT, "", 0, 0, ScriptMedium::DISK, 0},
    {"exit 3   # failed", ScriptOp::EXIT, "", 0, 3, ScriptMedium::DISK, 0},
};

TEST(ScriptReader, EachCommandReadsAsWritten)
{
    for (const GoodLine& c : kGood) {
        SCOPED_TRACE(c.line);
        std::vector<ScriptCommand> commands;
        ScriptError fault;
        const std::string text = std::string("# a comment\n\n") + c.line + "\n";
        ASSERT_TRUE(trs_script_read(text.data(), text.size(), &commands, &fault)) << fault.message;
        ASSERT_EQ(commands.size(), 1u);
        const ScriptCommand& got = commands[0];
        EXPECT_EQ(got.line, 3);
        EXPECT_EQ(got.op, c.op);
        EXPECT_EQ(got.text, c.text);
        EXPECT_DOUBLE_EQ(got.seconds, c.seconds);
        EXPECT_EQ(got.number, c.number);
        if (c.op == ScriptOp::INSERT || c.op == ScriptOp::REMOVE) {
            EXPECT_EQ(got.medium, c.medium);
            EXPECT_EQ(got.unit, c.unit);
        }
    }
}

struct BadScript {
    const char* name;
    const char* text;
    int line;
    // A part of the message, looked for anywhere in it, so a row need not spell out the whole
    // wording.
    const char* said;
};

const BadScript kBad[] = {
    {"UnknownCommand", "screen\nfrobnicate now\n", 2, "unknown command \"frobnicate\" (the commands are wait,"},
    {"QuotedCommand", "\"wait\" x\n", 1, "unknown command \"wait\""},
    {"Unterminated", "wait \"LS-DOS Ready 30\n", 1, "the string has no closing quote"},
    {"JammedQuote", "wait \"a\"b\n", 1, "a blank must follow the closing quote"},
    {"TooMany", "screen now\n", 1, "screen takes 0 arguments, not 1"},
    {"TooFew", "\n\ninsert disk0\n", 3, "insert takes 2 arguments, not 1"},
    {"WaitRange", "wait\n", 1, "wait takes 1 to 2 arguments, not 0"},
    {"BadTime", "run soon\n", 1, "\"soon\" is not a time in seconds"},
    {"NegativeTime", "wait x -1\n", 1, "\"-1\" is not a time in seconds"},
    {"ExponentTime", "run 1e9\n", 1, "\"1e9\" is not a time in seconds"},
    {"HugeTime", "run 9999999\n", 1, "is not a time in seconds"},
    {"BadKey", "press ESCAPE\n", 1, "there is no key \"ESCAPE\""},
    {"BadDrive", "insert disk8 a.dsk\n", 1, "there is no drive \"disk8\""},
    {"BadSwitch", "turbo yes\n", 1, "\"yes\" is neither on nor off"},
    {"BadStatus", "exit 256\n", 1, "\"256\" is not an exit status (0 to 255)"},
    {"BadTextEscape", "wait \"a\\nb\"\n", 1, "unknown escape \\n (a text takes \\\" and \\\\ only)"},
    {"BadTypedEscape", "type \"\\q\"\n", 1, "unknown escape \\q"},
    {"BadKeyEscape", "type \"\\{HOME}\"\n", 1, "there is no key HOME"},
    {"OpenKeyEscape", "type \"\\{UP\"\n", 1, "\\{ has no closing }"},
    {"EmptyWait", "wait \"\" 5\n", 1, "wait needs a text that is not empty"},
    {"ControlInText", "print \"a\tb\"\n", 1, "a text may not hold control characters"},
};

TEST(ScriptReader, AFaultSaysItsLineAndWhy)
{
    for (const BadScript& c : kBad) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text;
        std::vector<ScriptCommand> commands;
        ScriptError fault;
        EXPECT_FALSE(trs_script_read(text.data(), text.size(), &commands, &fault));
        EXPECT_EQ(fault.line, c.line);
        EXPECT_NE(fault.message.find(c.said), std::string::npos) << fault.message;
    }
}

TEST(ScriptReader, AFileThatIsNoScriptIsRefusedWhole)
{
    // The first text is blank lines only, one byte over the limit, so nothing but its size can be
    // at fault. The second is given its length of 8 because a string built from the literal alone
    // would end before the NUL byte under test.
    for (const std::string& text : {std::string(kScriptMaxBytes + 1, '\n'), std::string("screen\n\0", 8)}) {
        std::vector<ScriptCommand> commands;
        ScriptError fault;
        EXPECT_FALSE(trs_script_read(text.data(), text.size(), &commands, &fault));
        EXPECT_EQ(fault.line, 0);
        EXPECT_FALSE(fault.message.empty());
    }
}

TEST(ScriptReader, LinesKeepTheirNumbersAndWindowsLineEnds)
{
    // As saved by an editor that writes Windows line ends, and by one that
    // begins the file with a UTF-8 byte-order mark.
    for (const std::string start : {"", "\xEF\xBB\xBF"}) {
        const std::string text = start + "wait A\r\n\r\n  # note\r\ntype \"B\\n\"\r\nexit 1";
        std::vector<ScriptCommand> commands;
        ScriptError fault;
        ASSERT_TRUE(trs_script_read(text.data(), text.size(), &commands, &fault)) << fault.message;
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[0].line, 1);
        // Exactly "A": the carriage return before the line feed must not become part of the
        // argument.
        EXPECT_EQ(commands[0].text, "A");
        EXPECT_EQ(commands[1].line, 4);
        EXPECT_EQ(commands[2].line, 5);
        // Shows that a last line with no line end is still read to its final character.
        EXPECT_EQ(commands[2].number, 1);
    }
}

// A typed text and the pieces it must split into. In these literals "\\n" is the two-character
// escape, while "\n" is a real line end.
struct TypedCase {
    const char* text;
    // The pieces: a text, or "<" and the key's matrix action in hex.
    std::vector<std::string> pieces;
};

// Turns the pieces into plain strings so that a case compares as one vector and a failure prints
// readably; key 0x60 becomes "<60".
std::vector<std::string> shown(const std::vector<TypedPiece>& pieces)
{
    std::vector<std::string> out;
    for (const TypedPiece& piece : pieces) {
        char key[8];
        snprintf(key, sizeof key, "<%02X", piece.key);
        // A text piece is one whose key is negative. Zero must count as a key, since 0x00 is the
        // matrix action of @; what was formatted for a text piece is dropped.
        out.push_back(piece.key >= 0 ? key : piece.text);
    }
    return out;
}

const TypedCase kTyped[] = {
    {"DIR", {"DIR"}},
    {"RUN\\n", {"RUN", "<60"}},
    {"A\\rB", {"A", "<60", "B"}},
    {"\\b\\c\\t", {"<62", "<61", "<66"}},
    {"\\{UP}\\{down}\\{LEFT}\\{RIGHT}", {"<63", "<64", "<65", "<66"}},
    {"\\{ENTER}\\{SPACE}\\{F1}", {"<60", "<67", "<74"}},
    {"C:\\\\ \\\"Q\\\"", {"C:\\ \"Q\""}},
    {"line one\nline two", {"line one", "<60", "line two"}},
    {"tab\there", {"tab\there"}},
};

TEST(ScriptReader, TypedTextEscapesAreKeys)
{
    for (const TypedCase& c : kTyped) {
        SCOPED_TRACE(c.text);
        std::vector<TypedPiece> pieces;
        std::string why;
        ASSERT_TRUE(trs_script_read_typed(c.text, &pieces, &why)) << why;
        EXPECT_EQ(shown(pieces), c.pieces);
    }
}

TEST(ScriptReader, TypedTextFaults)
{
    // In order: a backslash with nothing after it, an unknown letter, an unknown key name, a brace
    // left open, and a control character. The bell is refused although kTyped lets a real tab and
    // a line end through.
    for (const char* text : {"x\\", "\\z", "\\{NOPE}", "\\{UP", "bell\a"}) {
        SCOPED_TRACE(text);
        std::vector<TypedPiece> pieces;
        std::string why;
        EXPECT_FALSE(trs_script_read_typed(text, &pieces, &why));
        EXPECT_FALSE(why.empty());
    }
}

// Letters run eight to a row, with the row as the first hex digit and the place in it as the
// second: Z is letter 26, 3 * 8 + 2, hence 0x32. Digits go on in the same way from 0x40, so 9 is
// 0x51. A name that is unknown or empty gives -1, which a caller must tell apart from the valid
// 0x00 of @.
TEST(ScriptReader, KeysByNameOrCharacter)
{
    EXPECT_EQ(trs_script_key_named("@"), 0x00);
    EXPECT_EQ(trs_script_key_named("Z"), 0x32);
    EXPECT_EQ(trs_script_key_named("0"), 0x40);
    EXPECT_EQ(trs_script_key_named("9"), 0x51);
    EXPECT_EQ(trs_script_key_named("-"), 0x55);
    EXPECT_EQ(trs_script_key_named(" "), 0x67);
    EXPECT_EQ(trs_script_key_named("clear"), 0x61);
    EXPECT_EQ(trs_script_key_named("F3"), 0x76);
    EXPECT_EQ(trs_script_key_named("!"), -1);
    EXPECT_EQ(trs_script_key_named(""), -1);
}

}  // namespace
