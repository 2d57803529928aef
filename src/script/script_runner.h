// The script runner: carries out script commands (script/script_reader.h)
// on the running machine, one timer tick at a time, in emulated time.
//
// The CPU loop calls trs_script_tick() at every timer tick while
// trs_script_active is set. A command that takes time (wait, type, run and
// the launcher's steps) keeps the runner at it over the ticks; the others
// are done at once, and the next command starts in the same tick. Time is
// counted in ticks of the machine's timer, so that a limit means emulated
// seconds whatever the clock and the host's speed.
//
// A command that fails (a wait or a launcher step that runs out of time, a
// screenshot that cannot be written, an image that cannot go in) says which
// line and why through error(), prints the screen and ends the program with
// status 1; where failures are not to end it (a window started with a file
// and no script), the commands left are dropped and the machine runs on.
// The exit command ends it with its status; a run without a window that
// runs out of commands ends with status 0, one with a window goes on.
//
// Nothing a script does writes a file it does not name: screenshots go to
// the names given and never replace a file, and the images it inserts are
// the only others it opens.
//
// Usage: start-up hands the commands to trs_script_load() before the
// machine starts and once trs_script_check_files() has accepted them.
#pragma once

#include <string>
#include <vector>

#include "script/script_reader.h"

// 1 while commands remain to be carried out.
extern int trs_script_active;

// Checks what the commands name on the host: an image to insert must exist
// and a screenshot must not. Returns true, or false after saying which line
// of `source` names what.
bool trs_script_check_files(const std::vector<ScriptCommand>& commands, const char* source);
// Takes the commands to carry out from the next tick on; exit_at_end ends
// the program with status 0 once they are done, failure_exits ends it with
// status 1 when one fails.
void trs_script_load(const std::vector<ScriptCommand>& commands, bool exit_at_end, bool failure_exits = true);
// Drops the commands left.
void trs_script_stop(void);
void trs_script_tick(void);
// Prints the text screen to standard output, one line per row.
void trs_script_print_screen(void);
// Ends the program as the exit command does: media saved, status given.
[[noreturn]] void trs_script_exit(int status);
