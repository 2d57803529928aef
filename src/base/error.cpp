#include "base/error.h"

#include <cstdarg>
#include <cstdio>

const char* program_name = "kalomi";

namespace {

trs_error_sink error_sink = nullptr;
bool in_sink = false;
bool quiet = false;

void pass_to_sink(const char* fmt, va_list args)
{
    if (!error_sink || in_sink) {
        return;
    }
    char text[kErrorSinkText];
    vsnprintf(text, sizeof text, fmt, args);
    in_sink = true;
    error_sink(text);
    in_sink = false;
}

}  // namespace

void trs_set_error_sink(trs_error_sink sink)
{
    error_sink = sink;
}

void trs_set_error_quiet(bool on)
{
    quiet = on;
}

trs_error_sink trs_get_error_sink(void)
{
    return error_sink;
}

void error(const char* fmt, ...)
{
    if (quiet) {
        return;
    }
    // The parts go out one after another rather than through one assembled
    // format, so a '%' in the program's path cannot be read as a conversion.
    printf("%s error: ", program_name ? program_name : "kalomi");
    va_list args;
    va_start(args, fmt);
    va_list for_sink;
    va_copy(for_sink, args);
    vprintf(fmt, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
    pass_to_sink(fmt, for_sink);
    va_end(for_sink);
}

void debug(const char* fmt, ...)
{
    fputs("debug: ", stdout);
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
}
