// The two diagnostic reporters every module uses. Both print to standard
// output; error() prefixes the program name and ends the line, debug() adds
// "debug: " and leaves line ends to the caller. Neither ends the program.
//
// Usage: error() for every host-side problem the user should see, then carry
// on; debug() for traces a debug setting asked for.
#pragma once

// The name error() prints first: the program path after its last '/'
// (start-up sets it from the command line; "kalomi" until then).
extern const char* program_name;

void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
