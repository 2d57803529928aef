// Floppy disk controller with no drives attached: the registers hold what is
// written, the status reports not ready, and no image can be opened yet.
#include "storage/trs_disk.h"

#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/machine.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"

int trs_disk_debug_flags = 0;
int trs_disk_doubler = DEFAULT_DISK_DOUBLER;
int trs_disk_truedam = DEFAULT_DISK_TRUEDAM;
int trs_disk_nocontroller = 0;
float trs_disk_holewidth = 0.01f;

namespace {

constexpr unsigned char STATUS_NOTREADY = 0x80;
constexpr unsigned char STATUS_TRACK0 = 0x04;
constexpr unsigned char STATUS_BUSY = 0x01;

struct StubController {
    unsigned char status;
    unsigned char track;
    unsigned char sector;
    unsigned char data;
    unsigned char currcommand;
};

StubController fdc;
int drive_inches[NDRIVES] = {5, 5, 5, 5, 8, 8, 8, 8};
int drive_step[NDRIVES] = {1, 1, 1, 1, 2, 2, 2, 2};
char no_name[1] = "";

bool valid_unit(int unit)
{
    return unit >= 0 && unit < NDRIVES;
}

}  // namespace

unsigned char trs_disk_status_read(void)
{
    if (trs_disk_nocontroller) {
        return 0xFF;
    }
    trs_disk_intrq_interrupt(0);
    return fdc.status;
}

void trs_disk_command_write(unsigned char cmd)
{
    fdc.currcommand = cmd;
    fdc.status = STATUS_NOTREADY;
    trs_disk_intrq_interrupt(0);
}

unsigned char trs_disk_track_read(void)
{
    return fdc.track;
}

void trs_disk_track_write(unsigned char data)
{
    fdc.track = data;
}

unsigned char trs_disk_sector_read(void)
{
    return fdc.sector;
}

void trs_disk_sector_write(unsigned char data)
{
    fdc.sector = data;
}

unsigned char trs_disk_data_read(void)
{
    return fdc.data;
}

void trs_disk_data_write(unsigned char data)
{
    fdc.data = data;
}

void trs_disk_select_write(unsigned char)
{
    fdc.status |= STATUS_NOTREADY;
}

void trs_disk_init(int)
{
    fdc = StubController{};
    fdc.status = STATUS_NOTREADY | STATUS_TRACK0;
    trs_hard_init();
    trs_cancel_event();
    trs_disk_nocontroller = trs_model < MODEL_4P;
}

int trs_disk_motoroff(void)
{
    return 1;
}

void trs_disk_set_controller(int)
{
}

void trs_disk_debug(void)
{
    printf("Floppy disk controller state:\n");
    printf("  status 0x%02x, track %d (0x%02x), sector %d (0x%02x), data 0x%02x\n", fdc.status, fdc.track, fdc.track,
           fdc.sector, fdc.sector, fdc.data);
    printf("  no drives attached\n");
}

void trs_disk_done(int bits)
{
    fdc.status = static_cast<unsigned char>((fdc.status & ~STATUS_BUSY) | bits);
    trs_disk_intrq_interrupt(1);
}

void trs_disk_firstdrq(int)
{
}

void trs_disk_lostdata(int)
{
}

void trs_disk_insert(int drive, char* diskname)
{
    if (valid_unit(drive) && diskname && diskname[0]) {
        error("floppy disk images are not supported yet: %s", diskname);
    }
}

void trs_disk_remove(int)
{
}

char* trs_disk_getfilename(int)
{
    return no_name;
}

int trs_disk_getdisktype(int)
{
    return 0;
}

int trs_disk_getwriteprotect(int)
{
    return 0;
}

int trs_disk_getsize(int unit)
{
    return valid_unit(unit) ? drive_inches[unit] : 0;
}

void trs_disk_setsize(int unit, int value)
{
    if (valid_unit(unit)) {
        drive_inches[unit] = value == 8 ? 8 : 5;
    }
}

void trs_disk_setstep(int unit, int value)
{
    if (valid_unit(unit)) {
        drive_step[unit] = value == 2 ? 2 : 1;
    }
}

int trs_diskset_save(char*)
{
    return -1;
}

int trs_diskset_load(char*)
{
    return -1;
}
