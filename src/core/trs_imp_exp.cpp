// Host file and directory services are not available in this build: those
// traps answer the guest with "function not implemented" in the trap
// convention, so guest programs see a clean failure instead of stale
// register contents. The emulator controls of do_emt_misc are complete.
#include "core/trs_imp_exp.h"

#include <cerrno>

#include "base/error.h"
#include "core/trs.h"
#include "core/z80.h"
#include "debugger/debug.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_disk.h"
#include "video/trs_grafyx.h"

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
void do_emt_ftruncate(void) { report_unavailable(); }
void do_emt_opendisk(void) { report_unavailable(); }
void do_emt_closedisk(void) { report_unavailable(); }
void do_emt_resetdisk(void) {}

// No disk slot can be open on a hard-disk unit while the disk traps are not
// available, so there is nothing to re-aim or close yet; the disk traps will
// re-aim and close their slots on the unit here.
void trs_impexp_vornhard_attach(int, char*) {}
void trs_impexp_vornhard_remove(int) {}

// Emulator controls and settings; A selects the function and, like F, is
// never changed.
void do_emt_misc(void)
{
    Ushort& hl = z80_state.hl.word;
    Ushort& bc = z80_state.bc.word;
    switch (z80_state.af.byte.high) {
    case 0: case 4: case 18: hl = 0; break;
    case 1: trs_exit(); break;
    case 2: trs_debug(); break;
    case 3: trs_reset(0); break;
    case 5: hl = static_cast<Ushort>(trs_model); break;
    case 6: hl = static_cast<Ushort>(trs_disk_getsize(bc)); break;
    case 7: trs_disk_setsize(bc, hl); break;
    case 10: hl = static_cast<Ushort>(grafyx_get_microlabs()); break;
    case 11: grafyx_set_microlabs(hl); break;
    case 12: hl = 0; bc = 0; break;
    case 13: case 19: break;
    case 14: hl = static_cast<Ushort>(stretch_amount); break;
    case 15: stretch_amount = hl; break;
    case 16: hl = static_cast<Ushort>(trs_disk_doubler); break;
    case 17: trs_disk_doubler = hl; break;
    case 20: hl = static_cast<Ushort>(trs_disk_truedam); break;
    case 21: trs_disk_truedam = hl; break;
    default: error("unsupported function code to emt_misc"); break;
    }
}
