#include "core/error.h"

#include <cstdarg>
#include <cstdio>

#include "core/trs.h"

namespace {

constexpr int kMessageBufferSize = 2048;

void print_with_prefix(const char* prefix, const char* fmt, const char* suffix, va_list args)
{
    char format[kMessageBufferSize];
    snprintf(format, sizeof format, "%s%s%s", prefix, fmt, suffix);
    vprintf(format, args);
}

}  // namespace

void error(const char* fmt, ...)
{
    char prefix[kMessageBufferSize];
    // The prefix goes through "%s" so that a '%' in the program's path is
    // printed as itself rather than read as a conversion.
    snprintf(prefix, sizeof prefix, "%s error: ", program_name ? program_name : "kalomi");
    char escaped[2 * kMessageBufferSize];
    int out = 0;
    for (const char* p = prefix; *p && out < (int)sizeof escaped - 2; ++p) {
        if (*p == '%') escaped[out++] = '%';
        escaped[out++] = *p;
    }
    escaped[out] = '\0';
    va_list args;
    va_start(args, fmt);
    print_with_prefix(escaped, fmt, "\n", args);
    va_end(args);
    fflush(stdout);
}

void debug(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    print_with_prefix("debug: ", fmt, "", args);
    va_end(args);
}
