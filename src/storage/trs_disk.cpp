// The controller chip's registers, drive selection and motor, the type I
// commands, FORCE INTERRUPT, the Model I doublers, the command events and
// the state dump.
#include "storage/trs_disk.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "base/machine.h"
#include "base/z80_state.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"

// Commands and transfers act on state; other_state only holds the registers of the chip that is
// switched out, and trs_disk_set_controller swaps five of them. Drive, side, density, motor
// time-out and transfer progress exist once, in state, whichever chip is active.
FDCState state;
FDCState other_state;
DiskState disk[NDRIVES];

int trs_disk_debug_flags = 0;
int trs_disk_doubler = DEFAULT_DISK_DOUBLER;
int trs_disk_truedam = DEFAULT_DISK_TRUEDAM;
int trs_disk_nocontroller = 0;
float trs_disk_holewidth = 0.01f;

namespace {

constexpr int kFormatIdle = 15;
constexpr int kType1Tstates = 2000;
constexpr float kMotorRunOnUs = 2000000.0f;
// 200,000 microseconds per turn is 300 rpm; the 8-inch value below is 360 rpm.
constexpr float kRevolution5Us = 200000.0f;
constexpr float kRevolution8Us = 166666.0f;

// The drive selected by the low four bits of the select latch.
constexpr int kNoDrive = -1;
constexpr int kBogusDrive = -2;
// The single bits 1, 2, 4 and 8 select drives 0 to 3; the combinations 3, 5, 6 and 7 reach drives
// 4 to 7. Values 9 to 15 cannot arrive here on a Model I, because select_side_and_density has by
// then turned bit 3 into the side.
constexpr int kSelectedDrive[16] = {
    kNoDrive, 0, 1, 4, 2, 5, 6, 7, 3,
    kBogusDrive, kBogusDrive, kBogusDrive, kBogusDrive, kBogusDrive, kBogusDrive, kBogusDrive,
};

// Whether the command in progress has told the user of a failed write:
// once is enough for the bytes of one sector or track.
bool write_failure_said = false;

// Valid even while no drive is selected: trs_disk_select_write then leaves curdrive at the last
// drive chosen.
DiskState& current()
{
    return disk[state.curdrive];
}

// The motor runs until motor_timeout; at power-on (a time-out of 0) it has
// not started.
bool motor_stopped()
{
    // Equality counts as stopped, so a time-out of 0 means a stopped motor even when the T-state
    // count is itself 0.
    return state.motor_timeout <= z80_state.t_count;
}

bool traced(int flag)
{
    return (trs_disk_debug_flags & flag) != 0;
}

int pc()
{
    return z80_state.pc.word;
}

bool is_real(const DiskState& d)
{
    return d.emutype == DISK_REAL;
}

tstate_t us_to_tstates(float us)
{
    // Scaling by the present clock keeps the real time constant: 2,000,000 microseconds are
    // 8,000,000 T-states at 4 MHz. The fraction is cut off.
    return static_cast<tstate_t>(us * z80_state.clockMHz);
}

// The head never goes below track 0; reaching it reports track 0.
void settle_head(DiskState& d)
{
    // The status is assigned, not merged, so errors left by the previous command vanish here.
    // Whatever verify() reports has to be added afterwards.
    if (d.phytrack < 1) {
        d.phytrack = 0;
        state.status = TRSDISK_BUSY | TRSDISK_TRKZERO;
    } else {
        state.status = TRSDISK_BUSY;
    }
}

bool restore(unsigned char cmd)
{
    DiskState& d = current();
    if (traced(DISKDEBUG_FDCCMD)) {
        debug("restore 0x%02x drv %d\n", cmd, state.curdrive);
    }
    if (is_real(d)) {
        trs_disk_unimpl(cmd, "restore real floppy");
        return false;
    }
    // The head goes straight to track 0, whatever the track register claimed, so head and register
    // agree again after a restore.
    d.phytrack = 0;
    state.track = 0;
    state.status = TRSDISK_BUSY | TRSDISK_TRKZERO;
    return true;
}

bool seek(unsigned char cmd)
{
    DiskState& d = current();
    if (traced(DISKDEBUG_FDCCMD)) {
        debug("seek 0x%02x drv %d ptk %d otk %d ntk %d\n", cmd, state.curdrive, d.phytrack, state.track, state.data);
    }
    if (is_real(d)) {
        trs_disk_unimpl(cmd, "seek real floppy");
        return false;
    }
    // The head moves by the difference between the registers, not to an absolute track, so a
    // disagreement between head and register survives the seek. With the head on 10, the register
    // at 5 and the target 8, the head ends on 13 and the register on 8. The difference must be
    // taken before the register is overwritten.
    d.phytrack += state.data - state.track;
    state.track = state.data;
    settle_head(d);
    return true;
}

bool step(unsigned char cmd)
{
    DiskState& d = current();
    const bool update = (cmd & 0x10) != 0;
    if (traced(DISKDEBUG_FDCCMD)) {
        debug("step%s %s 0x%02x drv %d ptk %d otk %d\n", update ? "u" : "", state.lastdirection < 0 ? "out" : "in", cmd,
              state.curdrive, d.phytrack, state.track);
    }
    if (is_real(d)) {
        trs_disk_unimpl(cmd, "seek real floppy");
        return false;
    }
    // trs_disk_command_write has already set lastdirection for a step in or step out; a plain step
    // (0x20 to 0x3F) repeats the direction of the one before.
    d.phytrack += state.lastdirection;
    if (update) {
        // The register is a byte and wraps: stepping out from 0 leaves 255 in it, while
        // settle_head holds the head itself at 0.
        state.track = static_cast<Uchar>(state.track + state.lastdirection);
    }
    settle_head(d);
    return true;
}

void type1_command(unsigned char cmd)
{
    bool moved;
    if (cmd < 0x10) {
        moved = restore(cmd);
    } else if (cmd < 0x20) {
        moved = seek(cmd);
    } else {
        moved = step(cmd);
    }
    // A refused command has already had its completion scheduled by trs_disk_unimpl, so neither
    // the verify nor a second completion may follow.
    if (!moved) {
        return;
    }
    // The verify runs at once, though the guest sees the command end later; trs_disk_done(0)
    // clears only the busy bit, so error bits set now are still there at completion.
    if (cmd & 0x04) {
        verify();
    }
    trs_schedule_event(trs_disk_done, 0, kType1Tstates);
}

void force_interrupt(unsigned char cmd)
{
    if (traced(DISKDEBUG_FDCCMD)) {
        debug("forceint 0x%02x\n", cmd);
    }
    // A completion or first data request of the interrupted command must not arrive after the
    // abort and alter the fresh status.
    trs_cancel_event();
    state.status = 0;
    // trs_disk_command_write has already stored this command as the current one, so type1_status
    // sees type 4 and fills in the drive bits.
    type1_status();
    if (cmd & 0x07) {
        trs_disk_unimpl(cmd, "force interrupt with condition");
    } else {
        // 0xD8 raises the interrupt at once; 0xD0 ends the command with the interrupt line low.
        trs_disk_intrq_interrupt((cmd & 0x08) ? 1 : 0);
    }
}

// The Percom doubler's density switch on the Model I: command bytes 0xFE
// (WD1771) and 0xFF (WD1791/93).
void percom_switch(unsigned char cmd)
{
    // 0xFE and 0xFF would count as type III, and type1_status would then leave the status alone.
    // Recording 0xD0 keeps the drive bits refreshed, and this happens even when the Percom doubler
    // is not enabled.
    state.currcommand = 0xD0;
    if (trs_disk_doubler & 1) {
        // The two command bytes equal the TRSDISK_WD1771 and TRSDISK_WD1791 values, so the byte
        // itself names the chip.
        trs_disk_set_controller(cmd);
        state.density = state.controller == TRSDISK_WD1791;
    }
}

// The Tandy doubler's density switch on the Model I, through the sector
// register.
void tandy_switch(unsigned char data)
{
    // Any other value is an ordinary sector number and changes neither chip nor density.
    if (data == 0x80) {
        trs_disk_set_controller(TRSDISK_WD1791);
        state.density = 1;
    } else if (data == 0xA0) {
        trs_disk_set_controller(TRSDISK_WD1771);
        state.density = 0;
    }
}

void execute(unsigned char cmd)
{
    switch (cmd & 0xF0) {
    case 0x80:
    case 0x90:
        trs_disk_read_sector(cmd);
        break;
    case 0xA0:
    case 0xB0:
        trs_disk_write_sector(cmd);
        break;
    case 0xC0:
        trs_disk_read_address(cmd);
        break;
    case 0xD0:
        force_interrupt(cmd);
        break;
    case 0xE0:
        trs_disk_read_track(cmd);
        break;
    case 0xF0:
        if (trs_model == MODEL_I && cmd >= 0xFE) {
            percom_switch(cmd);
        } else {
            trs_disk_write_track(cmd);
        }
        break;
    default:
        type1_command(cmd);
        break;
    }
}

// The Model III/4 select latch's wait bit holds the CPU until the controller
// asks for data or finishes; the CPU never waits here, the controller's
// pending event is brought forward instead.
void wait_for_controller()
{
    // With nothing pending there is nothing to wait for, and a pending lost-data time-out means
    // the data request has already been made. Bringing that time-out forward would break off the
    // transfer.
    trs_event_func pending = trs_event_scheduled();
    if (!pending || pending == trs_disk_lostdata) {
        return;
    }
    // The wait costs the guest its T-states: the clock jumps to the moment the event was due. It
    // is never set back when that moment has already passed.
    if (z80_state.sched > z80_state.t_count) {
        z80_state.t_count = z80_state.sched;
    }
    trs_do_event();
}

void select_side_and_density(unsigned char& data)
{
    if (trs_model == MODEL_I) {
        // Bit 3 alone selects drive 3, but together with another drive bit it means side 1. So
        // 0x08 is drive 3, side 0, while 0x09 is drive 0, side 1. The bit is cleared in the
        // caller's copy so that the drive table is looked up with 0x01.
        if ((data & 0x07) && (data & 0x08)) {
            state.curside = 1;
            data &= static_cast<unsigned char>(~0x08);
        } else {
            state.curside = 0;
        }
        return;
    }
    state.curside = (data & 0x10) ? 1 : 0;
    state.density = (data & 0x80) ? 1 : 0;
    // The caller has not changed curdrive yet, so the event brought forward still runs with the
    // previously selected drive.
    if (data & 0x40) {
        wait_for_controller();
    }
}

// A transfer belongs to the drive it started on: selecting another drive
// cuts it off with lost data, as the chip would lose the bytes the old
// drive no longer delivers, so that none of it reaches the new drive's
// image. A transfer about to start (its first data request pending) is cut
// off too; a command whose completion is pending is left to complete.
void cut_off_transfer()
{
    const int type = cmd_type(state.currcommand);
    const trs_event_func pending = trs_event_scheduled();
    const bool pending_transfer = pending == trs_disk_firstdrq || pending == trs_disk_lostdata;
    // A transfer counts as running if bytes remain, a data request is up, or its first request or
    // time-out is pending. Without any of these only a completion can be outstanding, and that is
    // left alone.
    if ((type != 2 && type != 3) || (state.bytecount <= 0 && !(state.status & TRSDISK_DRQ) && !pending_transfer)) {
        return;
    }
    if (pending_transfer) {
        trs_cancel_event();
    }
    state.bytecount = 0;
    state.status = static_cast<Uchar>((state.status & ~(TRSDISK_BUSY | TRSDISK_DRQ)) | TRSDISK_LOSTDATA);
    trs_disk_drq_interrupt(0);
    // The interrupt tells the guest that the command is over, since its scheduled event has been
    // cancelled.
    trs_disk_intrq_interrupt(1);
}

void print_drive(int drive)
{
    const DiskState& d = disk[drive];
    printf("Drive %d state: writeprot %d, phytrack %d (0x%02x), inches %d, step %d, type ", drive, d.writeprot,
           d.phytrack, d.phytrack, d.inches, d.real_step);
    // The union is meaningful only for an open image, and then only the member that emutype names
    // may be read.
    if (!d.file) {
        printf("EMPTY\n");
        return;
    }
    switch (d.emutype) {
    case DISK_JV1:
        printf("JV1\n");
        break;
    case DISK_JV3:
        printf("JV3\n");
        printf("  last used id %d, id blocks %d\n", d.u.jv3.last_used_id, d.u.jv3.nblocks);
        break;
    case DISK_DMK:
        printf("DMK\n");
        printf("  ntracks %d (0x%02x), tracklen 0x%04x, nsides %d, sden %d, ignden %d\n", d.u.dmk.ntracks,
               d.u.dmk.ntracks, d.u.dmk.tracklen, d.u.dmk.nsides, d.u.dmk.sden, d.u.dmk.ignden);
        printf("  buffered track %d, side %d, curbyte %d, nextidam %d\n", d.u.dmk.curtrack, d.u.dmk.curside,
               d.u.dmk.curbyte, d.u.dmk.nextidam);
        break;
    case DISK_REAL:
        printf("REAL\n");
        printf("  rpm %d, empty %d, last size code %d, last fmt fill 0x%02x\n", d.u.real.rps * 60, d.u.real.empty,
               d.u.real.size_code, d.u.real.fmt_fill);
        break;
    default:
        printf("UNKNOWN\n");
        break;
    }
}

}  // namespace

int cmd_type(unsigned char cmd)
{
    // Indexed by the command's high nibble; 0xD0, FORCE INTERRUPT, sits among the type III
    // commands.
    constexpr int kTypes[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 3, 3};
    return kTypes[cmd >> 4];
}

float angle(void)
{
    // The place follows from the T-state count alone, so all drives of one size turn in step. At 4
    // MHz a 5-inch turn is 800,000 T-states, and a count of 1,000,000 gives 200,000 / 800,000 =
    // 0.25.
    const float revolution_us = current().inches == 5 ? kRevolution5Us : kRevolution8Us;
    const auto revolution = static_cast<tstate_t>(static_cast<unsigned int>(revolution_us * z80_state.clockMHz));
    // A clock of 0 would otherwise lead to a division by zero below.
    if (revolution == 0) {
        return 0.0f;
    }
    return static_cast<float>(z80_state.t_count % revolution) / static_cast<float>(revolution);
}

void type1_status(void)
{
    const int type = cmd_type(state.currcommand);
    // For type II and III commands the same bits mean data request, lost data and record errors,
    // so refreshing them from the drive would corrupt a transfer's status.
    if (type != 1 && type != 4) {
        return;
    }
    const DiskState& d = current();
    if (!d.file || (is_real(d) && d.u.real.empty)) {
        // Without a disk the index bit stays on steadily, so the guest sees no pulses.
        state.status |= TRSDISK_INDEX;
    } else {
        // With the default width of 0.01 the bit is on for 2 ms of each 200 ms turn of a 5-inch
        // drive.
        if (angle() < trs_disk_holewidth) {
            state.status |= TRSDISK_INDEX;
        } else {
            state.status &= static_cast<Uchar>(~TRSDISK_INDEX);
        }
        if (d.writeprot) {
            state.status |= TRSDISK_WRITEPRT;
        } else {
            state.status &= static_cast<Uchar>(~TRSDISK_WRITEPRT);
        }
    }
    if (d.phytrack == 0) {
        state.status |= TRSDISK_TRKZERO;
    } else {
        state.status &= static_cast<Uchar>(~TRSDISK_TRKZERO);
    }
    if (state.status & TRSDISK_NOTRDY) {
        state.status &= static_cast<Uchar>(~TRSDISK_HEADENGD);
    } else {
        state.status |= TRSDISK_HEADENGD;
    }
}

unsigned char trs_disk_status_read(void)
{
    static int last_traced = -1;
    if (trs_disk_nocontroller) {
        return 0xFF;
    }
    type1_status();
    // The motor can run out between timer ticks, so its time-out is checked here as well as in
    // trs_disk_motoroff.
    if (!(state.status & TRSDISK_NOTRDY) && motor_stopped()) {
        state.status |= TRSDISK_NOTRDY;
    }
    if (traced(DISKDEBUG_FDCREG) && state.status != last_traced) {
        debug("status_read() => 0x%02x pc 0x%04x\n", state.status, pc());
        last_traced = state.status;
    }
    // Reading the status acknowledges the controller's interrupt, whatever the status says.
    trs_disk_intrq_interrupt(0);
    return state.status;
}

void trs_disk_command_write(unsigned char cmd)
{
    write_failure_said = false;
    trs_disk_led(static_cast<int>(state.curdrive), 1);
    if (traced(DISKDEBUG_FDCREG)) {
        debug("command_write(0x%02x) pc 0x%04x\n", cmd, pc());
    }
    // An unfinished format must be closed while currcommand and the transfer fields still describe
    // it.
    trs_disk_end_format();
    if ((cmd & 0xF0) != 0xD0) {
        trs_disk_check_image(static_cast<int>(state.curdrive));
    }
    trs_event_func pending = trs_event_scheduled();
    // The time-out recognises its command only by the command byte, so one left over would also
    // hit a repeat of the same command.
    if (pending == trs_disk_lostdata || pending == trs_disk_intrq_interrupt) {
        trs_cancel_event();
    }
    trs_disk_intrq_interrupt(0);
    // The mask ignores the update bit 0x10: 0x60 to 0x7F step out, 0x40 to 0x5F step in. Restore,
    // seek and plain step leave the direction as it was.
    if ((cmd & 0xE0) == 0x60) {
        state.lastdirection = -1;
    } else if ((cmd & 0xE0) == 0x40) {
        state.lastdirection = 1;
    }
    // Set before execute(), because the command functions and their events read currcommand.
    state.bytecount = 0;
    state.currcommand = cmd;
    // Only READ ADDRESS and FORCE INTERRUPT keep the last ID returned; after any other command
    // there is none.
    if ((cmd & 0xF0) != 0xC0 && (cmd & 0xF0) != 0xD0) {
        state.last_readadr = -1;
    }
    execute(cmd);
}

unsigned char trs_disk_track_read(void)
{
    if (traced(DISKDEBUG_FDCREG)) {
        debug("track_read() => 0x%02x pc 0x%04x\n", state.track, pc());
    }
    return state.track;
}

void trs_disk_track_write(unsigned char data)
{
    if (traced(DISKDEBUG_FDCREG)) {
        debug("track_write(0x%02x) pc 0x%04x\n", data, pc());
    }
    // Only the register changes, the head stays where it is; the next seek measures its distance
    // from this value.
    state.track = data;
}

unsigned char trs_disk_sector_read(void)
{
    if (traced(DISKDEBUG_FDCREG)) {
        debug("sector_read() => 0x%02x pc 0x%04x\n", state.sector, pc());
    }
    return state.sector;
}

void trs_disk_sector_write(unsigned char data)
{
    if (traced(DISKDEBUG_FDCREG)) {
        debug("sector_write(0x%02x) pc 0x%04x\n", data, pc());
    }
    // The chip is switched first, so the byte is then stored in the sector register of the chip
    // now active.
    if (trs_model == MODEL_I && (trs_disk_doubler & 2)) {
        tandy_switch(data);
    }
    state.sector = data;
}

unsigned char trs_disk_data_read(void)
{
    trs_disk_led(static_cast<int>(state.curdrive), 1);
    const unsigned char value = trs_disk_transfer_read();
    if (traced(DISKDEBUG_FDCREG)) {
        debug("data_read() => 0x%02x pc 0x%04x\n", value, pc());
    }
    return value;
}

void trs_disk_data_write(unsigned char data)
{
    trs_disk_led(static_cast<int>(state.curdrive), 1);
    if (traced(DISKDEBUG_FDCREG)) {
        debug("data_write(0x%02x) pc 0x%04x\n", data, pc());
    }
    trs_disk_transfer_write(data);
    // Kept also outside a transfer: this register is the target track of a seek.
    state.data = data;
}

void trs_disk_select_write(unsigned char data)
{
    static int last_traced = -1;
    if (traced(DISKDEBUG_FDCREG) && data != last_traced) {
        debug("select_write(0x%02x) pc 0x%04x\n", data, pc());
        last_traced = data;
    }
    // Ready is assumed first and withdrawn below if the value selects no drive.
    state.status &= static_cast<Uchar>(~TRSDISK_NOTRDY);
    select_side_and_density(data);
    const int drive = kSelectedDrive[data & 0x0F];
    if (drive == kBogusDrive) {
        trs_disk_unimpl(data, "bogus drive select");
        state.status |= TRSDISK_NOTRDY;
    } else if (drive == kNoDrive) {
        state.status |= TRSDISK_NOTRDY;
    } else {
        // A format or a transfer belongs to the drive it started on.
        if (static_cast<unsigned int>(drive) != state.curdrive) {
            // Both calls work on state.curdrive, so they must come before it changes.
            trs_disk_end_format();
            cut_off_transfer();
        }
        state.curdrive = static_cast<unsigned int>(drive);
    }
    if (state.status & TRSDISK_NOTRDY) {
        return;
    }
    // Every valid selection starts the full run-on time again; a guest keeps the motor turning by
    // rewriting the latch. Selecting no drive returns above and lets the old time run down.
    state.motor_timeout = z80_state.t_count + us_to_tstates(kMotorRunOnUs);
    trs_disk_motoroff_interrupt(0);
    if (is_real(current())) {
        trs_disk_unimpl(state.currcommand, "check for empty on real floppy");
    }
}

int trs_disk_motoroff(void)
{
    const bool stopped = motor_stopped();
    if (stopped) {
        state.status |= TRSDISK_NOTRDY;
        const int type = cmd_type(state.currcommand);
        if ((type == 2 || type == 3) && (state.status & TRSDISK_DRQ)) {
            state.bytecount = 0;
            // The mask 0x78 keeps bits 3 to 6 and drops the busy and data request bits. A transfer
            // stopped with status 0x03 ends as 0x84: not ready and lost data.
            state.status = static_cast<Uchar>((state.status & 0x78) | TRSDISK_NOTRDY | TRSDISK_LOSTDATA);
        }
    }
    return stopped ? 1 : 0;
}

void trs_disk_set_controller(int controller)
{
    // Without this test, selecting the chip already active would swap in the registers of the
    // other one.
    if (controller == state.controller) {
        return;
    }
    state.controller = static_cast<Uchar>(controller);
    std::swap(state.status, other_state.status);
    std::swap(state.track, other_state.track);
    std::swap(state.sector, other_state.sector);
    std::swap(state.data, other_state.data);
    std::swap(state.lastdirection, other_state.lastdirection);
}

void trs_disk_done(int bits)
{
    // The bits let a command hand over at its end a result it already knew when it was scheduled.
    state.status = static_cast<Uchar>((state.status & ~TRSDISK_BUSY) | bits);
    trs_disk_intrq_interrupt(1);
}

void trs_disk_firstdrq(int bits)
{
    state.status = static_cast<Uchar>(state.status | TRSDISK_DRQ | bits);
    trs_disk_drq_interrupt(1);
    // The guest has half a second of machine time, 1,000,000 T-states at 2 MHz, to answer the
    // request. The command byte goes along so that the time-out can tell whether it still applies.
    trs_schedule_event(trs_disk_lostdata, state.currcommand, static_cast<int>(us_to_tstates(500000.0f)));
}

void trs_disk_lostdata(int cmd)
{
    // A later command has taken over; its status must not be touched.
    if (state.currcommand != cmd) {
        return;
    }
    state.status = static_cast<Uchar>((state.status & ~TRSDISK_BUSY) | TRSDISK_LOSTDATA);
    state.bytecount = 0;
    trs_disk_intrq_interrupt(1);
}

void trs_disk_end_transfer(void)
{
    state.bytecount = 0;
    state.status &= static_cast<Uchar>(~TRSDISK_DRQ);
    trs_disk_drq_interrupt(0);
    // Left pending, the time-out would run as the completion is scheduled and mark a finished
    // transfer as lost data.
    if (trs_event_scheduled() == trs_disk_lostdata) {
        trs_cancel_event();
    }
    trs_schedule_event(trs_disk_done, 0, 64);
}

void trs_disk_set_writefault(void)
{
    // Saved first, since the calls that follow may change errno.
    const int host_error = errno;
    if (!write_failure_said) {
        write_failure_said = true;
        const int drive = static_cast<int>(state.curdrive);
        error("floppy image %s in drive %d: a write failed (%s); the guest sees a write fault", disk[drive].filename,
              drive, strerror(host_error));
    }
    // The guest gets the fault on every failed write; only the message is limited to one per
    // command.
    trs_disk_fault_write();
}

void trs_disk_fault_write(void)
{
    state.status |= TRSDISK_WRITEFLT;
}

// A lost-data timeout still pending would run as the completion is scheduled
// below, and a guest seeing lost data takes the refusal for a slow transfer
// and tries again and again.
void trs_disk_unimpl(unsigned char cmd, const char* more)
{
    if (trs_event_scheduled() == trs_disk_lostdata) {
        trs_cancel_event();
    }
    state.format_bytecount = 0;
    state.bytecount = 0;
    state.format = kFormatIdle;
    state.status = TRSDISK_NOTRDY | TRSDISK_WRITEFLT | TRSDISK_NOTFOUND;
    trs_disk_drq_interrupt(0);
    // The refusal ends like any other command, through trs_disk_done and its interrupt, so a guest
    // waiting for completion does not hang.
    trs_schedule_event(trs_disk_done, 0, 0);
    error("trs_disk_command(0x%02x) not implemented - %s", cmd, more);
}

void trs_disk_init(int poweron)
{
    state.status = TRSDISK_NOTRDY | TRSDISK_TRKZERO;
    state.track = 0;
    state.sector = 0;
    state.data = 0;
    state.currcommand = 0;
    state.lastdirection = 1;
    state.bytecount = 0;
    state.format = kFormatIdle;
    state.format_bytecount = 0;
    state.format_sec = 0;
    state.curdrive = 0;
    state.curside = 0;
    state.density = 0;
    state.controller = trs_model == MODEL_I ? TRSDISK_WD1771 : TRSDISK_WD1791;
    state.last_readadr = -1;
    state.motor_timeout = 0;
    // A reset leaves the heads where they stand; only power-on moves them to track 0. Images stay
    // in their drives in both cases.
    if (poweron) {
        for (DiskState& d : disk) {
            d.phytrack = 0;
            if (!d.file) {
                d.emutype = DISK_NONE;
                d.filename[0] = '\0';
            }
        }
    }
    trs_hard_init();
    // An event scheduled before the reset would otherwise act on the new register values.
    trs_cancel_event();
    // Models below the 4P count as having no controller when drive 0 is empty at this moment, and
    // trs_disk_status_read then returns 0xFF.
    trs_disk_nocontroller = trs_model < MODEL_4P && !disk[0].file;
}

void trs_disk_debug(void)
{
    printf("Floppy disk controller state:\n");
    printf("  status 0x%02x, track %d (0x%02x), sector %d (0x%02x), data 0x%02x\n", state.status, state.track,
           state.track, state.sector, state.sector, state.data);
    printf("  currcommand 0x%02x, bytecount left %d, last step direction %d\n", state.currcommand, state.bytecount,
           state.lastdirection);
    printf("  curdrive %d, curside %d, density %d, controller %s\n", state.curdrive, state.curside, state.density,
           state.controller == TRSDISK_WD1771 ? "WD1771" : "WD1791/93");
    // The difference is taken in 32 bits and read as signed, so a motor that stopped 100 T-states
    // ago shows as -100 rather than as a huge number.
    const auto timeout = static_cast<int32_t>(static_cast<uint32_t>(state.motor_timeout - z80_state.t_count));
    printf("  crc state 0x%04x, last_readadr %d, motor timeout %ld\n", state.crc, state.last_readadr,
           static_cast<long>(timeout));
    printf("  last (non-DMK) format gaps %d %d %d %d %d\n", state.format_gap[0], state.format_gap[1],
           state.format_gap[2], state.format_gap[3], state.format_gap[4]);
    printf("  debug flags: %#x\n", trs_disk_debug_flags);
    for (int drive = 0; drive < NDRIVES; drive++) {
        print_drive(drive);
    }
}
