#include "base/error.h"

#include <cstdarg>
#include <cstdio>

const char* program_name = "kalomi";

void error(const char* fmt, ...)
{
    // The parts go out one after another rather than through one assembled
    // format, so a '%' in the program's path cannot be read as a conversion.
    printf("%s error: ", program_name ? program_name : "kalomi");
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

void debug(const char* fmt, ...)
{
    fputs("debug: ", stdout);
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
}
