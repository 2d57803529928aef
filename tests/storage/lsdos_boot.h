// LS-DOS 6.3.1 on the Model 4P for the tests that work at its prompt: the
// built-in boot ROM boots the disk in drive 0 (a copy of the fixtures'
// master disk) on the host clock of dos_session.h, which moves only when
// the emulator waits.
//
// Usage: start SDL's dummy video and hold a WindowRelease
// (video/window_surface.h), since the new machine opens its window.
#pragma once

#include <string>

#include "base/machine.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "storage/disk_images.h"
#include "storage/dos_session.h"
#include "timing/trs_interrupt.h"

namespace dostest {

// A new Model 4P without a ROM image, with `drive0` and, when given,
// `drive1` inserted.
inline void start_4p_with_disks(const std::string& drive0, const std::string& drive1 = "")
{
    disktest::reset_controller(MODEL_4P);
    // After the reset, which brings back the host's own clock: the machine
    // runs as fast as it can.
    trs_timer_set_host_clock(fake_ticks, fake_delay);
    disktest::insert(0, drive0);
    if (!drive1.empty()) {
        disktest::insert(1, drive1);
    }
    romfile4p[0] = '\0';
    trs_gui_new_machine();
}

// Boots LS-DOS as above and answers its date question; true at its ready
// prompt.
inline bool boot_lsdos(const DosSession& dos, const std::string& drive0, const std::string& drive1)
{
    start_4p_with_disks(drive0, drive1);
    if (!dos.run_until("LS-DOS Ready", 30)) {
        return false;
    }
    if (dos.screen_text().find("Date ?") != std::string::npos) {
        dos.type("01/02/86\r");
        return dos.run_until("LS-DOS Ready", 10);
    }
    return true;
}

}  // namespace dostest
