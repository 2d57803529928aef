// The script language's reader: a small line-based command language that
// drives the machine unattended (wait until the screen shows a text, type,
// press and release keys, run for a time, print the screen, take a
// screenshot, change media, turbo, real time, exit with a status), and the
// typed-text escapes that scripts and the -type option share.
//
// A line holds one command and its arguments, separated by blanks; a '#'
// outside quotes starts a comment; blank lines are skipped. Command names
// are matched without regard to case. A text or a file name is a word, or a
// string in double quotes where \" is a quote and \\ a backslash. Typed text
// (the type command and -type) also takes the key escapes of kTypedEscapes
// and \{NAME} for any key of kScriptKeys. Times are emulated seconds, with
// an optional fraction.
//
// Usage: trs_script_read() turns a script's text into commands, or says on
// which line and why it cannot; trs_script_read_typed() reads typed text.
// The reader touches nothing outside its arguments: the runner
// (script/script_runner.h) checks the files and carries the commands out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class ScriptOp {
    WAIT,        // text, seconds: until a screen row shows the text
    WAIT_NEW,    // text, seconds: until the text shows more often than when
                 // the command began (or the type before it), or than it
                 // has since (any case)
    TYPE,        // typed: through the paced typist, until all is taken
    PRESS,       // number: a matrix key goes down (and stays down)
    RELEASE,     // number: the matrix key comes up
    RUN,         // seconds: the machine runs on
    SCREEN,      // the text screen to standard output
    SCREENSHOT,  // text: a PNG of the window to that (new) file
    INSERT,      // medium, unit, text: an image goes into the drive
    REMOVE,      // medium, unit: the drive is emptied
    TURBO,       // number 1 or 0
    REALTIME,    // number 1 (paced to the machine's speed) or 0 (unpaced)
    RESET,       // the reset button
    PRINT,       // text to standard output
    EXIT,        // number: ends the program with that status
    // Steps of the command-line launcher, never read from a script:
    READY,       // text, number, seconds: answers the start-up questions of a
                 // ROM, a DOS or BASIC (text answers the Model III's "Cass?")
                 // until a new "Ready" shows; number: READY_* bits
    LOAD_CMD,    // text: a CMD program loaded into memory and called
};

enum class ScriptMedium { DISK, HARD, CASSETTE };

// How a READY step ends besides at a Ready prompt.
enum : int {
    READY_OPTIONAL = 1,       // a time-out goes on to the next command
    READY_SKIP_BUILTIN = 2,   // a built-in ROM, which asks nothing, ends it after a second
    READY_NEEDS_BASIC = 4,    // a built-in ROM, which has no BASIC, fails it at once
};

// A piece of typed text: characters (UTF-8), or one matrix key (key >= 0).
struct TypedPiece {
    std::string text;
    int key = -1;
};

struct ScriptCommand {
    ScriptOp op = ScriptOp::SCREEN;
    int line = 0;                  // its line in the script; 0 when the launcher made it
    std::string text;
    std::vector<TypedPiece> typed;
    double seconds = 0;
    int number = 0;
    ScriptMedium medium = ScriptMedium::DISK;
    int unit = 0;
};

struct ScriptError {
    int line = 0;                  // 0: not about one line
    std::string message;
};

// A key by name, for press, release and \{NAME}: the matrix action
// (row * 16 + bit).
struct ScriptKey {
    const char* name;
    int action;
};
extern const ScriptKey kScriptKeys[];
extern const size_t kScriptKeyCount;

// The one-letter escapes of typed text and the key each stands for.
struct TypedEscape {
    char letter;
    int action;
};
extern const TypedEscape kTypedEscapes[];
extern const size_t kTypedEscapeCount;

// Default time limit of wait, in emulated seconds; the longest time any
// command takes.
constexpr double kScriptDefaultWait = 10;
constexpr double kScriptMaxSeconds = 1000000;
// Longest script read, in bytes.
constexpr size_t kScriptMaxBytes = 1 << 20;

// Reads a whole script (a UTF-8 byte-order mark at its start is passed
// over). Returns true with the commands in *out, or false with the first
// fault in *error (nothing is run from a faulty script).
bool trs_script_read(const char* text, size_t size, std::vector<ScriptCommand>* out, ScriptError* error);
// Reads typed text with its escapes (no quotes: the whole text is typed).
// Returns true, or false with the reason in *error.
bool trs_script_read_typed(const std::string& text, std::vector<TypedPiece>* out, std::string* error);
// The matrix action of a key name or of a single character's key, or -1.
int trs_script_key_named(const std::string& name);
