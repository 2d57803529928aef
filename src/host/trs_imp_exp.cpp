// Host services are not available in this build: every trap answers the
// guest with "function not implemented" in the trap convention, so guest
// programs see a clean failure instead of stale register contents.
#include "host/trs_imp_exp.h"

#include <cerrno>

#include "core/z80.h"

int trs_emu_mouse = 0;
int trs_emtsafe = 0;

namespace {

void report_unavailable()
{
    z80_state.af.byte.high = ENOSYS;
    z80_state.af.byte.low &= static_cast<Uchar>(~ZERO_MASK);
}

} // namespace

void do_emt_system(void) { report_unavailable(); }
void do_emt_mouse(void) { report_unavailable(); }
void do_emt_getddir(void) { report_unavailable(); }
void do_emt_setddir(void) { report_unavailable(); }
void do_emt_open(void) { report_unavailable(); }
void do_emt_close(void) { report_unavailable(); }
void do_emt_read(void) { report_unavailable(); }
void do_emt_write(void) { report_unavailable(); }
void do_emt_lseek(void) { report_unavailable(); }
void do_emt_strerror(void) { report_unavailable(); }
void do_emt_time(void) { report_unavailable(); }
void do_emt_opendir(void) { report_unavailable(); }
void do_emt_closedir(void) { report_unavailable(); }
void do_emt_readdir(void) { report_unavailable(); }
void do_emt_chdir(void) { report_unavailable(); }
void do_emt_getcwd(void) { report_unavailable(); }
void do_emt_misc(void) { report_unavailable(); }
void do_emt_ftruncate(void) { report_unavailable(); }
void do_emt_opendisk(void) { report_unavailable(); }
void do_emt_closedisk(void) { report_unavailable(); }
void do_emt_resetdisk(void) {}
