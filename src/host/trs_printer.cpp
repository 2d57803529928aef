// Printer capture into numbered text files in the printer folder.
#include "host/trs_printer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/machine.h"

// Appends bytes written to the printer port to a host text file and passes each finished file to a
// host command. The first byte that arrives with no file open starts one, and the reset closes it
// and runs the command with the file's name filled in. The open flag guards the shared stream in
// both places, so printing after a reset begins a new file.
int trs_printer = 0;
char trs_printer_command[256];

namespace {

constexpr int PRINTER_STATUS = 0x30;
constexpr int MAX_PRINTER_FILES = 10000;

FILE* printer = nullptr;
char printer_filename[1024];
int printer_open = 0;

bool file_exists(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0;
}

// The command text carries one %s for the file name; any other conversion
// is shown literally so that the user's text cannot misuse the arguments.
void expand_command(char* out, size_t size)
{
    size_t used = 0;
    bool name_done = false;
    for (const char* p = trs_printer_command; *p && used + 1 < size; ++p) {
        if (p[0] == '%' && p[1] == 's' && !name_done) {
            used += static_cast<size_t>(snprintf(out + used, size - used, "%s", printer_filename));
            // snprintf returns the length the whole name needed, not what fitted, so the count is
            // pulled back to leave room for the terminator.
            if (used >= size) {
                used = size - 1;
            }
            name_done = true;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out[used++] = '%';
            ++p;
        } else {
            out[used++] = *p;
        }
    }
    out[used] = '\0';
}

}  // namespace

// The folder is the printer folder setting; without one, the current folder.
void trs_printer_open(void)
{
    const bool folder = trs_printer_dir[0] != '\0';
    const size_t length = strlen(trs_printer_dir);
    const char* separator = folder && trs_printer_dir[length - 1] != '/' ? "/" : "";
    for (int n = 0; n < MAX_PRINTER_FILES; ++n) {
        char name[sizeof printer_filename];
        if (snprintf(name, sizeof name, "%s%strsprn%04d.txt", trs_printer_dir, separator, n) >=
            static_cast<int>(sizeof name)) {
            error("printer folder name too long: %s", trs_printer_dir);
            return;
        }
        if (file_exists(name)) {
            continue;
        }
        printer = fopen(name, "w");
        if (printer) {
            snprintf(printer_filename, sizeof printer_filename, "%s", name);
            printer_open = 1;
        } else {
            error("cannot open printer output %s: %s", name, strerror(errno));
        }
        return;
    }
}

void trs_printer_write(int value)
{
    if (trs_printer != 1) {
        return;
    }
    if (!printer_open) {
        trs_printer_open();
    }
    if (!printer_open) {
        return;
    }
    // Each finished line reaches the file at once, so that what the guest
    // printed can be read while the printer is still open.
    const int byte = value == 0x0D ? 0x0A : value & 0xFF;
    fputc(byte, printer);
    if (byte == 0x0A) {
        fflush(printer);
    }
}

int trs_printer_read(void)
{
    return PRINTER_STATUS;
}

int trs_printer_reset(void)
{
    if (!printer_open) {
        return -1;
    }
    // Closing first flushes the buffered bytes, so the command finds the complete text.
    fclose(printer);
    printer = nullptr;
    printer_open = 0;
    char command[1280];
    expand_command(command, sizeof command);
    if (system(command) == -1) {
        error("could not run the printer command %s", command);
    }
    return 0;
}
