// Hard-disk controller not present: registers read 0xFF, writes are ignored.
#include "storage/trs_hard.h"

#include "base/error.h"
#include "base/machine.h"

namespace {

char no_name[1] = "";

}  // namespace

int trs_hard_in(int)
{
    return 0xFF;
}

void trs_hard_out(int, int)
{
}

void trs_hard_init(void)
{
}

void trs_hard_attach(int drive, char* diskname)
{
    if (drive >= 0 && drive < HARD_UNITS && diskname && diskname[0]) {
        error("hard disk images are not supported yet: %s", diskname);
    }
}

void trs_hard_remove(int)
{
}

char* trs_hard_getfilename(int)
{
    return no_name;
}

int trs_hard_getwriteprotect(int)
{
    return 0;
}
