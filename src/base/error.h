// The two diagnostic reporters every module uses. Both print to standard
// output; error() prefixes the program name and ends the line, debug() adds
// "debug: " and leaves line ends to the caller. Neither ends the program.
//
// Usage: error() for every host-side problem the user should see, then carry
// on; debug() for traces a debug setting asked for. A program with a window
// registers a message sink at start-up, through which error() also hands
// each message to the window (this folder includes nothing of ours, so the
// window reaches in through the sink).
#pragma once

// The name error() prints first: the program path after its last '/'
// (start-up sets it from the command line; "kalomi" until then).
extern const char* program_name;

void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Receives the text of every error() message, without the program name and
// cut to at most kErrorSinkText - 1 characters, after it has been printed.
// A message that error() reports while the sink runs reaches the terminal
// only.
using trs_error_sink = void (*)(const char* message);
constexpr int kErrorSinkText = 256;

// Sets the sink; null (the start) sends messages to the terminal only.
void trs_set_error_sink(trs_error_sink sink);
// The sink in force, so that one who takes the messages for a while (the
// menus, which show them in their own dialogs) can hand them back.
trs_error_sink trs_get_error_sink(void);

// Silences error() while set (the sink hears nothing either). For a tool
// that opens images in the drives only to read or mark them and reports on
// them itself: the drives' messages ("in drive 0 is write protected") are
// meant for the emulator's user.
void trs_set_error_quiet(bool quiet);
