// The script runner: one step of the current command per timer tick.
#include "script/script_runner.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/error.h"
#include "base/machine.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "input/trs_sdl_keyboard.h"
#include "input/trs_typer.h"
#include "script/trs_launch.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_screen_text.h"
#include "video/trs_screenshot.h"
#include "video/trs_sdl_interface.h"

int trs_script_active = 0;

namespace {

// A typist that takes no key for this long has a guest that no longer
// reads the keyboard.
constexpr double kTypeStallSeconds = 10;
// Typing that follows a wait starts this long after the text showed: a
// program that has just printed its prompt may still clear what was typed
// ahead (a DOS does, as its command line starts).
constexpr double kSettleSeconds = 0.5;
// A built-in ROM has shown its message and waits for ever after this long.
constexpr double kBuiltinRomSeconds = 1;

enum class Step { DONE, WAITING };

struct Runner {
    std::vector<ScriptCommand> commands;
    size_t next = 0;
    bool exit_at_end = false;
    bool failure_exits = true;
    bool failed = false;       // a command failed where that does not end the program
    bool started = false;      // the current command has begun
    double clock = 0;          // emulated seconds since the commands were loaded
    double began = 0;          // clock when the current command began
    double progress = 0;       // type: clock when the last key was taken
    size_t pending = 0;        // type: keys waiting at the last look
    int seen = 0;              // wait_new, ready: the fewest occurrences since the start
    int seen_ahead = -1;       // the same, counted as the type before them began
    unsigned answered = 0;     // ready: the questions answered, one bit each
    int asking = -1;           // ready: the question seen and not yet answered
    double asked = 0;          // ready: clock when it showed
    double shown = -1e9;       // clock when the last wait saw its text
    bool met_once = false;     // wait, waitnew, ready: the last look saw the text
    bool typing = false;       // type: the text has gone to the typist
};

Runner runner;

std::string where(const ScriptCommand& command)
{
    return command.line > 0 ? "script line " + std::to_string(command.line) + ": " : "";
}

// Returns only where failures do not end the program, with the commands
// dropped.
Step fail(const ScriptCommand& command, const std::string& why)
{
    error("%s%s", where(command).c_str(), why.c_str());
    if (!runner.failure_exits) {
        runner.failed = true;
        return Step::WAITING;
    }
    trs_script_print_screen();
    trs_script_exit(1);
}

double elapsed()
{
    return runner.clock - runner.began;
}

// The screen's rows as text, and in small letters for the waits that take
// any case: a row is made again only when its codes or the screen's modes
// have changed since, for waits look at every tick.
struct ScreenCopy {
    Uchar codes[kScreenBytes];
    int mode = -1;
    int columns = 0;
    int model = 0;
    std::vector<std::string> rows;
    std::vector<std::string> lower;
};

ScreenCopy screen_copy;

std::string lower_case(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

void update_screen_copy()
{
    ScreenCopy& copy = screen_copy;
    const int count = trs_screen_text_rows();
    const bool layout = copy.mode != currentmode || copy.columns != row_chars || copy.model != trs_model ||
                        static_cast<int>(copy.rows.size()) != count;
    if (layout) {
        copy.mode = currentmode;
        copy.columns = row_chars;
        copy.model = trs_model;
        copy.rows.assign(static_cast<size_t>(count), "");
        copy.lower.assign(static_cast<size_t>(count), "");
    }
    for (int row = 0; row < count; row++) {
        const size_t at = static_cast<size_t>(row * row_chars);
        if (!layout && memcmp(copy.codes + at, trs_screen + at, static_cast<size_t>(row_chars)) == 0) {
            continue;
        }
        memcpy(copy.codes + at, trs_screen + at, static_cast<size_t>(row_chars));
        std::string& text = copy.rows[static_cast<size_t>(row)];
        std::string& lower = copy.lower[static_cast<size_t>(row)];
        trs_screen_row_text(row, &text);
        lower = lower_case(text);
    }
}

const std::vector<std::string>& screen_rows(bool any_case)
{
    update_screen_copy();
    return any_case ? screen_copy.lower : screen_copy.rows;
}

int occurrences(const std::string& text, bool any_case)
{
    const std::string wanted = any_case ? lower_case(text) : text;
    int count = 0;
    for (const std::string& row : screen_rows(any_case)) {
        for (size_t at = row.find(wanted); !wanted.empty() && at != std::string::npos;
             at = row.find(wanted, at + wanted.size())) {
            count++;
        }
    }
    return count;
}

bool screen_shows(const std::string& text, bool any_case)
{
    const std::string wanted = any_case ? lower_case(text) : text;
    for (const std::string& row : screen_rows(any_case)) {
        if (row.find(wanted) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string seconds_text(double seconds)
{
    char text[32];
    snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

void type_pieces(const std::vector<TypedPiece>& pieces)
{
    for (const TypedPiece& piece : pieces) {
        if (piece.key >= 0) {
            trs_typer_type_key(TrsTypedKey{piece.key, SHIFT_FORCE_NONE});
        } else {
            trs_typer_type(piece.text.c_str());
        }
    }
}

void type_text(const std::string& text)
{
    trs_typer_type(text.c_str());
}

Step seen_now()
{
    runner.shown = runner.clock;
    return Step::DONE;
}

// A text counts once two looks in a row have seen it: a look may fall in
// the middle of the guest's scroll, where a row has been copied up and
// not yet rewritten.
bool seen_twice(bool seen)
{
    const bool twice = seen && runner.met_once;
    runner.met_once = seen;
    return twice;
}

bool settled()
{
    return runner.clock - runner.shown >= kSettleSeconds;
}

Step wait_for_text(const ScriptCommand& command)
{
    if (seen_twice(screen_shows(command.text, false))) {
        return seen_now();
    }
    if (elapsed() >= command.seconds) {
        return fail(command, "\"" + command.text + "\" did not show within " + seconds_text(command.seconds));
    }
    return Step::WAITING;
}

// The text a command waits to see anew ("" for none).
std::string awaited(const ScriptCommand& command)
{
    switch (command.op) {
    case ScriptOp::WAIT_NEW: return command.text;
    case ScriptOp::READY: return "Ready";
    default: return "";
    }
}

// What the guest answers to typed text may show before the typing is
// done: the count a wait after a type starts from is taken as the type
// begins.
void count_ahead(size_t index)
{
    runner.seen_ahead = -1;
    if (runner.commands[index].op == ScriptOp::TYPE && index + 1 < runner.commands.size()) {
        const std::string text = awaited(runner.commands[index + 1]);
        if (!text.empty()) {
            runner.seen_ahead = occurrences(text, true);
        }
    }
}

int seen_at_start(const std::string& text)
{
    return runner.seen_ahead >= 0 ? runner.seen_ahead : occurrences(text, true);
}

// A text shows anew when it shows more often than it did at the start, or
// since then (a program that clears the screen before its prompt).
bool shows_anew(const std::string& text)
{
    const int now = occurrences(text, true);
    if (now > runner.seen) {
        return true;
    }
    runner.seen = now;
    return false;
}

Step wait_for_new(const ScriptCommand& command)
{
    if (!runner.started) {
        runner.seen = seen_at_start(command.text);
    }
    if (seen_twice(shows_anew(command.text))) {
        return seen_now();
    }
    if (elapsed() >= command.seconds) {
        return fail(command, "\"" + command.text + "\" did not show within " + seconds_text(command.seconds));
    }
    return Step::WAITING;
}

Step type_all(const ScriptCommand& command)
{
    if (!runner.typing) {
        if (!settled()) {
            return Step::WAITING;
        }
        runner.typing = true;
        type_pieces(command.typed);
        runner.progress = runner.clock;
        runner.pending = trs_typer_unseen();
    }
    const size_t pending = trs_typer_unseen();
    if (pending == 0) {
        return Step::DONE;
    }
    if (pending != runner.pending) {
        runner.pending = pending;
        runner.progress = runner.clock;
    }
    if (runner.clock - runner.progress >= kTypeStallSeconds) {
        trs_typer_stop();
        return fail(command, "the machine took no key for " + seconds_text(kTypeStallSeconds) + ": it does not read the keyboard");
    }
    return Step::WAITING;
}

// The start-up questions of the ROMs, the DOSes and BASIC, and what a user
// answers to take the defaults.
struct Question {
    const char* text;
    const char* answer;  // null: the answer depends on the run
};

constexpr Question kQuestions[] = {
    {"MEM SIZE?", "\n"},        // Level II
    {"Memory Size?", "\n"},     // Model III ROM and Disk BASIC
    {"Cass?", nullptr},         // Model III ROM: the tape speed
    {"How Many Files?", "\n"},  // Disk BASIC
    {"Date ?", nullptr},        // DOSes without a clock
    {"Time ?", "\n"},
};

std::string dos_date()
{
    const time_t now = time(nullptr);
    const struct tm* local = localtime(&now);
    char text[16];
    strftime(text, sizeof text, "%m/%d/%y\n", local);
    return text;
}

std::string answer_to(const Question& question, const ScriptCommand& command)
{
    if (question.answer) {
        return question.answer;
    }
    return question.text[0] == 'C' ? command.text + "\n" : dos_date();
}

Step get_ready(const ScriptCommand& command)
{
    if (!runner.started) {
        runner.seen = seen_at_start("Ready");
        runner.answered = 0;
        runner.asking = -1;
    }
    if ((command.number & READY_NEEDS_BASIC) && trs_rom_builtin) {
        return fail(command, "the built-in ROM has no BASIC: a listing or a tape needs the machine's own ROM image");
    }
    if ((command.number & READY_SKIP_BUILTIN) && trs_rom_builtin) {
        return elapsed() >= kBuiltinRomSeconds ? Step::DONE : Step::WAITING;
    }
    if (trs_typer_unseen() > 0) {
        return Step::WAITING;
    }
    if (seen_twice(shows_anew("Ready"))) {
        return seen_now();
    }
    if (runner.asking >= 0 && runner.clock - runner.asked >= kSettleSeconds) {
        runner.answered |= 1u << runner.asking;
        type_text(answer_to(kQuestions[runner.asking], command));
        runner.asking = -1;
        return Step::WAITING;
    }
    for (size_t i = 0; runner.asking < 0 && i < sizeof kQuestions / sizeof kQuestions[0]; i++) {
        if (!(runner.answered & (1u << i)) && screen_shows(kQuestions[i].text, false)) {
            runner.asking = static_cast<int>(i);
            runner.asked = runner.clock;
        }
    }
    if (elapsed() >= command.seconds) {
        if (command.number & READY_OPTIONAL) {
            return Step::DONE;
        }
        return fail(command, "the machine did not come to a Ready prompt within " + seconds_text(command.seconds));
    }
    return Step::WAITING;
}

Step run_for(const ScriptCommand& command)
{
    return elapsed() >= command.seconds ? Step::DONE : Step::WAITING;
}

bool insert_medium(const ScriptCommand& command)
{
    std::string name = command.text;
    switch (command.medium) {
    case ScriptMedium::DISK:
        trs_disk_insert(command.unit, name.data());
        return trs_disk_getfilename(command.unit)[0] != '\0';
    case ScriptMedium::HARD:
        trs_hard_attach(command.unit, name.data());
        return trs_hard_getfilename(command.unit)[0] != '\0';
    case ScriptMedium::CASSETTE:
        trs_cassette_insert(name.data());
        return trs_cassette_getfilename()[0] != '\0';
    }
    return false;
}

void remove_medium(const ScriptCommand& command)
{
    switch (command.medium) {
    case ScriptMedium::DISK: trs_disk_remove(command.unit); break;
    case ScriptMedium::HARD: trs_hard_remove(command.unit); break;
    case ScriptMedium::CASSETTE: trs_cassette_remove(); break;
    }
}

Step take_screenshot(const ScriptCommand& command)
{
    trs_x_flush();
    if (trs_screenshot_write(command.text.c_str()) != 0) {
        return fail(command, "no screenshot written to " + command.text);
    }
    return Step::DONE;
}

Step carry_out(const ScriptCommand& command)
{
    switch (command.op) {
    case ScriptOp::WAIT: return wait_for_text(command);
    case ScriptOp::WAIT_NEW: return wait_for_new(command);
    case ScriptOp::TYPE: return type_all(command);
    case ScriptOp::READY: return get_ready(command);
    case ScriptOp::RUN: return run_for(command);
    case ScriptOp::PRESS: queue_key(command.number); break;
    case ScriptOp::RELEASE: queue_key(command.number + KEY_RELEASE); break;
    case ScriptOp::SCREEN: trs_script_print_screen(); break;
    case ScriptOp::SCREENSHOT: return take_screenshot(command);
    case ScriptOp::INSERT:
        if (!insert_medium(command)) {
            return fail(command, command.text + " did not go in");
        }
        break;
    case ScriptOp::REMOVE: remove_medium(command); break;
    case ScriptOp::TURBO:
        timer_overclock = command.number;
        trs_screen_caption(timer_overclock);
        break;
    case ScriptOp::REALTIME: trs_timer_unpaced = !command.number; break;
    case ScriptOp::RESET: trs_reset(0); break;
    case ScriptOp::PRINT:
        printf("%s\n", command.text.c_str());
        fflush(stdout);
        break;
    case ScriptOp::EXIT: trs_script_exit(command.number);
    case ScriptOp::LOAD_CMD: {
        std::string why;
        if (trs_launch_call_cmd(command.text.c_str(), &why) != 0) {
            return fail(command, why);
        }
        break;
    }
    }
    return Step::DONE;
}

}  // namespace

bool trs_script_check_files(const std::vector<ScriptCommand>& commands, const char* source)
{
    for (const ScriptCommand& command : commands) {
        struct stat info;
        const bool exists = stat(command.text.c_str(), &info) == 0;
        if (command.op == ScriptOp::INSERT && !exists) {
            error("%s, line %d: image %s does not exist", source, command.line, command.text.c_str());
            return false;
        }
        if (command.op == ScriptOp::SCREENSHOT && exists) {
            error("%s, line %d: screenshot %s exists already; a script never replaces a file", source,
                  command.line, command.text.c_str());
            return false;
        }
    }
    return true;
}

void trs_script_load(const std::vector<ScriptCommand>& commands, bool exit_at_end, bool failure_exits)
{
    runner = Runner{};
    runner.commands = commands;
    runner.exit_at_end = exit_at_end;
    runner.failure_exits = failure_exits;
    trs_script_active = !commands.empty() || exit_at_end;
}

void trs_script_stop(void)
{
    runner = Runner{};
    trs_script_active = 0;
}

void trs_script_tick(void)
{
    runner.clock += timer_hz > 0 ? 1.0 / timer_hz : 0;
    while (runner.next < runner.commands.size()) {
        const ScriptCommand& command = runner.commands[runner.next];
        if (!runner.started) {
            runner.began = runner.clock;
            runner.met_once = false;
        }
        const Step step = carry_out(command);
        if (runner.failed) {
            trs_script_stop();
            return;
        }
        if (!runner.started && command.op == ScriptOp::TYPE) {
            count_ahead(runner.next);
        }
        runner.started = true;
        if (step == Step::WAITING) {
            return;
        }
        if (command.op != ScriptOp::TYPE) {
            runner.seen_ahead = -1;
        }
        runner.next++;
        runner.started = false;
        runner.typing = false;
    }
    const bool exit_at_end = runner.exit_at_end;
    trs_script_stop();
    if (exit_at_end) {
        trs_script_exit(0);
    }
}

void trs_script_print_screen(void)
{
    for (int row = 0; row < trs_screen_text_rows(); row++) {
        printf("%s\n", trs_screen_row_text(row).c_str());
    }
    fflush(stdout);
}

void trs_script_exit(int status)
{
    fflush(stdout);
    trs_exit_status(status);
}
