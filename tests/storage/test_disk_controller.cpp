// The controller chip: type I commands with and without verify, the status
// register rules, drive selection and the motor, FORCE INTERRUPT, the
// Model I doublers, the command timing and the interrupts each model sees.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/disk_images.h"

namespace {

using namespace disktest;

// T-states in one turn of the disk: 200000 times 2.02752, about 405504. Tests place the clock at
// multiples and fractions of this to choose where the index hole is.
constexpr tstate_t kRevolution5 = static_cast<tstate_t>(200000 * 2.02752f);

// SetUp starts each test from a freshly reset Model III. TearDown closes the images while dir_
// still exists, because gtest runs it before the fixture's members are destroyed. The insert
// helpers are public so that case tables can hold lambdas that call them through a Controller
// reference.
class Controller : public ::testing::Test {
public:
    void SetUp() override { reset_controller(MODEL_III); }
    void TearDown() override { trs_disk_close_all(); }

    // A 35-track JV1 image in drive 0, selected, with the controller
    // answering.
    void insert_jv1()
    {
        insert(0, dir_.write("jv1", make_jv1(35, 1)));
        // A failed ASSERT leaves only this helper, which has to return void for it; the calling
        // test carries on.
        ASSERT_NE(disk[0].file, nullptr);
        // The presence of a controller is decided here and not by insert: without this call the
        // status register would keep reading 0xFF on a Model III.
        trs_disk_init(0);
        // Bit 0 selects drive 0, and bit 7 stays clear because a JV1 image answers in single
        // density only. The select also starts the motor timeout.
        trs_disk_select_write(0x01);
    }

    // A DMK image in drive 0 whose track t holds one double-density sector
    // with the ID track number `id_track(t)`.
    void insert_dmk(int tracks, int (*id_track)(int), bool bad_id_crc = false)
    {
        // The single-sided option means one 0x1900-byte track per track number, so the loop
        // appends exactly one track for each t.
        Bytes image = dmk_header(tracks, 0x1900, DMK_SSIDE_OPT);
        for (int t = 0; t < tracks; t++) {
            DmkTrack track(0x1900, false);
            // Only the ID field takes id_track(t); the data pattern uses the real track t. A
            // mismatch therefore shows up in verify and not in where the track lies in the file.
            track.add({id_track(t), 0, 1, 1, true, pattern(256, t, 0, 1, 0), 0xFB, bad_id_crc});
            append(image, track.bytes());
        }
        insert(0, dir_.write("dmk", image));
        ASSERT_NE(disk[0].file, nullptr);
        trs_disk_init(0);
        // 0x81 is drive 0 with the density bit, matching the double-density sector written above.
        trs_disk_select_write(0x81);
    }

protected:
    TempDir dir_;
};

// The latch is active low, so a raised INTRQ reads as a 0 in bit 7: 0x7F inverts to 0x80 and gives
// true, 0xFF inverts to 0 and gives false. The cast drops the high bits that ~ sets after
// promotion to int.
bool intrq_raised()
{
    return (static_cast<Uchar>(~trs_nmi_latch_read()) & 0x80) != 0;
}

// One row sets the head position, the track register and the data register separately, so that
// they can disagree. want_status leaves BUSY out; the test adds it for the time before the
// completion event.
struct TypeICase {
    const char* name;
    int phytrack;
    int track;
    int data;
    // 1 steps in towards higher tracks, -1 steps out towards track 0.
    int direction;  // lastdirection before the command
    unsigned char cmd;
    int want_phytrack;
    int want_track;
    Uchar want_status;  // when the command completes
};

// A seek moves the head by data minus track register, not to an absolute place: head 3, register 5
// and data 10 give 3 + 5 = 8 while the register ends at 10, so verify reports 0x10. A result below
// zero stops at 0, as in 2 + (0 - 5). In the step commands 0x10 updates the register, which wraps
// from 0 to 255; 0x04 asks for verify. Status 0x04 means the head is on track 0.
const TypeICase kTypeICases[] = {
    {"RestoreFromTrack9", 9, 9, 0, 1, 0x00, 0, 0, 0x04},
    {"RestoreVerified", 9, 9, 0, 1, 0x04, 0, 0, 0x04},
    {"SeekUp", 5, 5, 10, 1, 0x10, 10, 10, 0x00},
    {"SeekUpVerified", 5, 5, 10, 1, 0x14, 10, 10, 0x00},
    {"SeekWithTrackRegisterOffVerifyFails", 3, 5, 10, 1, 0x14, 8, 10, 0x10},
    {"SeekWithTrackRegisterOffUnverified", 3, 5, 10, 1, 0x10, 8, 10, 0x00},
    {"SeekBelowTrack0StopsThere", 2, 5, 0, 1, 0x10, 0, 0, 0x04},
    {"SeekDownFarBelowTheHead", 2, 40, 1, 1, 0x10, 0, 1, 0x04},
    {"StepInKeepsTheTrackRegister", 3, 3, 0, -1, 0x40, 4, 3, 0x00},
    {"StepInWithUpdate", 3, 3, 0, -1, 0x50, 4, 4, 0x00},
    {"StepInWithUpdateVerified", 3, 3, 0, -1, 0x54, 4, 4, 0x00},
    {"StepInUnupdatedVerifyFails", 3, 3, 0, -1, 0x44, 4, 3, 0x10},
    {"StepOutWithUpdate", 3, 3, 0, 1, 0x70, 2, 2, 0x00},
    {"StepOutAtTrack0", 0, 0, 0, 1, 0x60, 0, 0, 0x04},
    {"StepOutAtTrack0UpdateWraps", 0, 0, 0, 1, 0x70, 0, 255, 0x04},
    {"StepGoesTheLastWayIn", 3, 3, 0, 1, 0x30, 4, 4, 0x00},
    {"StepGoesTheLastWayOut", 3, 3, 0, -1, 0x30, 2, 2, 0x00},
    {"StepOutToTrack0Verified", 1, 1, 0, 1, 0x74, 0, 0, 0x04},
};

// Controller already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class TypeI : public Controller, public ::testing::WithParamInterface<TypeICase> {};

TEST_P(TypeI, MovesTheHeadAndCompletesAfter2000Tstates)
{
    const TypeICase& c = GetParam();
    insert_jv1();
    // Set after the insert and straight into the state, since a command could not leave head and
    // register out of step in this way.
    disk[0].phytrack = c.phytrack;
    state.track = static_cast<Uchar>(c.track);
    state.data = static_cast<Uchar>(c.data);
    state.lastdirection = c.direction;

    trs_disk_command_write(c.cmd);

    EXPECT_EQ(disk[0].phytrack, c.want_phytrack);
    EXPECT_EQ(state.track, c.want_track);
    // Head and register have moved as soon as the command is written. Only the end of BUSY and the
    // INTRQ wait for the event 2000 T-states later.
    EXPECT_EQ(state.status, c.want_status | TRSDISK_BUSY);
    EXPECT_EQ(event_delay(), 2000);
    EXPECT_FALSE(intrq_raised());
    fire_event();
    EXPECT_EQ(state.status, c.want_status);
    EXPECT_TRUE(intrq_raised());
}

// The row's name becomes the test's suffix, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Commands, TypeI, ::testing::ValuesIn(kTypeICases),
                         [](const auto& info) { return std::string(info.param.name); });

// IDs agree with the track they are on, so verify can succeed.
int same_track(int t)
{
    return t;
}

// IDs name the next track: a seek to track 3 finds ID 4 there and the verify fails.
int track_plus_one(int t)
{
    return t + 1;
}

// Verify compares the track register with the IDs under the head; a
// density the image does not have, an empty drive or IDs with a bad CRC
// fail it.
TEST_F(Controller, VerifyReportsSeekAndCrcErrors)
{
    struct VerifyCase {
        const char* name;
        // Runs after the reset and takes the fixture as an argument, so a row can insert a disk
        // and then change the selection or the data register.
        std::function<void(Controller&)> setup;
        unsigned char cmd;
        Uchar want;
    };
    // Expected values add up from 0x04 for track 0, 0x10 for a seek error and 0x08 for a CRC
    // error; a bad ID CRC on track 0 gives all three, 0x1C. The rows with command 0x14 seek to
    // track 3 first, so the track 0 bit is gone.
    const std::vector<VerifyCase> cases = {
        {"JV1 in double density", [](Controller& t) { t.insert_jv1(); trs_disk_select_write(0x81); }, 0x04, 0x14},
        {"empty drive", [](Controller&) { trs_disk_select_write(0x01); }, 0x04, 0x14},
        {"DMK IDs match", [](Controller& t) { t.insert_dmk(5, same_track); }, 0x04, 0x04},
        {"DMK IDs match after a seek", [](Controller& t) { t.insert_dmk(5, same_track); state.data = 3; }, 0x14, 0x00},
        {"DMK IDs name another track", [](Controller& t) { t.insert_dmk(5, track_plus_one); state.data = 3; },
         0x14, 0x10},
        {"DMK ID CRC bad", [](Controller& t) { t.insert_dmk(5, same_track, true); }, 0x04, 0x1C},
        {"DMK in single density", [](Controller& t) { t.insert_dmk(5, same_track); trs_disk_select_write(0x01); },
         0x04, 0x14},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a clean start: the empty-drive row would otherwise find the JV1 disk of
        // the row before it.
        reset_controller(MODEL_III);
        c.setup(*this);
        trs_disk_command_write(c.cmd);
        fire_event();
        EXPECT_EQ(state.status, c.want);
    }
}

TEST_F(Controller, IndexPulseShowsDuringTheFirstHundredthOfARevolution)
{
    insert_jv1();
    trs_disk_command_write(0x00);
    fire_event();
    struct IndexCase {
        tstate_t at;
        bool index;
    };
    // A whole number of turns, so the offsets below are positions within one revolution.
    const tstate_t base = 100 * kRevolution5;
    // The pulse lasts about 4055 T-states. A 200th of a turn (2027) lies inside it and a 99th
    // (4096) just outside; one T-state before the turn ends it is still off, and 10 into the next
    // turn it is on again.
    for (const IndexCase& c : {IndexCase{base, true}, IndexCase{base + kRevolution5 / 200, true},
                               IndexCase{base + kRevolution5 / 99, false}, IndexCase{base + kRevolution5 / 2, false},
                               IndexCase{base + kRevolution5 - 1, false}, IndexCase{base + kRevolution5 + 10, true}}) {
        z80_state.t_count = c.at;
        // The motor runs for two seconds, about 10 turns, and the clock has jumped 100. Without a
        // new select the drive would be not ready.
        trs_disk_select_write(0x01);
        EXPECT_EQ((trs_disk_status_read() & TRSDISK_INDEX) != 0, c.index) << c.at - base;
    }
    trs_disk_remove(0);
    // Both positions are far outside the pulse, where a drive with a disk reads no index.
    for (tstate_t at : {base + kRevolution5 / 3, base + kRevolution5 / 2}) {
        z80_state.t_count = at;
        trs_disk_select_write(0x01);
        EXPECT_NE(trs_disk_status_read() & TRSDISK_INDEX, 0) << "a drive without a disk shows the hole";
    }
}

TEST_F(Controller, TypeIStatusFollowsTheDrive)
{
    insert_jv1();
    trs_disk_command_write(0x00);
    fire_event();
    // Half a turn past the hole keeps the index bit out of the exact comparisons below.
    z80_state.t_count = 100 * kRevolution5 + kRevolution5 / 2;
    trs_disk_select_write(0x01);
    EXPECT_EQ(trs_disk_status_read(), TRSDISK_HEADENGD | TRSDISK_TRKZERO);
    // Changed behind the controller's back with no new command: the status read must work out
    // protection and track 0 from the drive each time.
    disk[0].writeprot = 1;
    disk[0].phytrack = 4;
    EXPECT_EQ(trs_disk_status_read(), TRSDISK_HEADENGD | TRSDISK_WRITEPRT);
    z80_state.t_count = state.motor_timeout + 1;
    // The first read past the timeout is discarded; the comparison is made on the second.
    trs_disk_status_read();
    EXPECT_EQ(trs_disk_status_read(), TRSDISK_NOTRDY | TRSDISK_WRITEPRT) << "no head is loaded once not ready";
}

// A drive of -1 expects three things together: not ready is set, curdrive keeps its old value and
// the motor timeout is not renewed. Side and density are checked even then.
struct SelectCase {
    const char* name;
    int model;
    unsigned char value;
    int drive;  // -1: not ready
    unsigned int side;
    unsigned int density;
};

// On the Model I, bit 3 has two meanings: alone it selects drive 3, with another drive bit it
// selects side 1, so 0x0C is drive 2 on side 1. The Model III and 4 have bit 4 for the side and
// bit 7 for the density, so 0x98 is drive 3, side 1, double density. Their low four bits 3, 5, 6
// and 7, which combine drive bits, stand for drives 4 to 7.
const SelectCase kSelectCases[] = {
    {"Model1Drive0", MODEL_I, 0x01, 0, 0, 0},
    {"Model1Drive0Side1", MODEL_I, 0x09, 0, 1, 0},
    {"Model1Drive3", MODEL_I, 0x08, 3, 0, 0},
    {"Model1Drive2Side1", MODEL_I, 0x0C, 2, 1, 0},
    {"Model1DensityBitIgnored", MODEL_I, 0x82, 1, 0, 0},
    {"Model1None", MODEL_I, 0x00, -1, 0, 0},
    {"Model3Drive0Double", MODEL_III, 0x81, 0, 0, 1},
    {"Model3Drive1Side1", MODEL_III, 0x12, 1, 1, 0},
    {"Model3Drive4", MODEL_III, 0x03, 4, 0, 0},
    {"Model3Drive5", MODEL_III, 0x05, 5, 0, 0},
    {"Model3Drive6", MODEL_III, 0x06, 6, 0, 0},
    {"Model3Drive7", MODEL_III, 0x07, 7, 0, 0},
    {"Model3Drive2", MODEL_III, 0x04, 2, 0, 0},
    {"Model4Drive3Side1", MODEL_4, 0x98, 3, 1, 1},
    {"Model3None", MODEL_III, 0x80, -1, 0, 1},
};

// Not built on Controller, since each row resets to its own model; the test body therefore closes
// the drives itself.
class Select : public ::testing::TestWithParam<SelectCase> {};

TEST_P(Select, PicksDriveSideAndDensity)
{
    const SelectCase& c = GetParam();
    reset_controller(c.model);
    // A marker value: a row that selects nothing must leave it as it is.
    state.curdrive = 6;
    // Moving the clock first makes a renewed timeout differ from the one the reset left.
    z80_state.t_count = 5000000;
    const tstate_t old_timeout = state.motor_timeout;
    trs_disk_select_write(c.value);
    EXPECT_EQ(state.curside, c.side);
    EXPECT_EQ(state.density, c.density);
    if (c.drive < 0) {
        EXPECT_EQ(state.curdrive, 6u);
        EXPECT_NE(state.status & TRSDISK_NOTRDY, 0);
        EXPECT_EQ(state.motor_timeout, old_timeout);
    } else {
        EXPECT_EQ(state.curdrive, static_cast<unsigned int>(c.drive));
        EXPECT_EQ(state.status & TRSDISK_NOTRDY, 0);
        // T-states are turned into seconds with the model's own clock, so one expectation serves
        // all rows; at 2.02752 MHz two seconds are 4055040 T-states. The tolerance covers
        // rounding.
        const double seconds = static_cast<double>(state.motor_timeout - z80_state.t_count) / (z80_state.clockMHz * 1e6);
        EXPECT_NEAR(seconds, 2.0, 1e-3);
    }
    trs_disk_close_all();
}

INSTANTIATE_TEST_SUITE_P(Values, Select, ::testing::ValuesIn(kSelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Controller, BogusSelectIsReportedAndLeavesTheMotorAlone)
{
    trs_disk_select_write(0x01);
    const tstate_t timeout = state.motor_timeout;
    // Without this step a wrongly renewed timeout would equal the old one and go unnoticed.
    z80_state.t_count += 1000;
    testing::internal::CaptureStdout();
    // Drive bits 0, 1 and 3 together, a combination that is no drive on the Model III.
    trs_disk_select_write(0x0B);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("trs_disk_command(0x0b) not implemented - bogus drive select"), std::string::npos) << out;
    EXPECT_NE(state.status & TRSDISK_NOTRDY, 0);
    EXPECT_EQ(state.motor_timeout, timeout);
}

// The wait bit of the Model III/4 latch brings the controller's next event
// forward, except the lost-data timeout.
TEST_F(Controller, WaitBitRunsThePendingDataRequestAtOnce)
{
    insert_jv1();
    state.sector = 1;
    trs_disk_command_write(0x80);
    ASSERT_EQ(trs_event_scheduled(), trs_disk_firstdrq);
    const tstate_t due = z80_state.sched;
    // 0x41 is the wait bit 0x40 with drive 0 selected again. The clock must jump to the moment the
    // event was due, as if the processor had been halted until DRQ.
    trs_disk_select_write(0x41);
    EXPECT_EQ(z80_state.t_count, due);
    EXPECT_NE(state.status & TRSDISK_DRQ, 0);
    ASSERT_EQ(trs_event_scheduled(), trs_disk_lostdata);
    const tstate_t now = z80_state.t_count;
    // Now the lost-data timeout is the next event. Running it would end the read before the
    // program could fetch its first byte, so neither clock nor event may change.
    trs_disk_select_write(0x41);
    EXPECT_EQ(z80_state.t_count, now);
    EXPECT_EQ(trs_event_scheduled(), trs_disk_lostdata);
}

TEST_F(Controller, MotorStopsTwoSecondsAfterTheLastSelectAndCutsATransfer)
{
    insert_jv1();
    state.sector = 2;
    trs_disk_command_write(0x80);
    fire_event();
    ASSERT_NE(state.status & TRSDISK_DRQ, 0);
    // One byte is taken so that the motor stops in the middle of the sector.
    trs_disk_data_read();
    z80_state.t_count = state.motor_timeout - 1;
    EXPECT_EQ(trs_disk_motoroff(), 0);
    EXPECT_NE(state.bytecount, 0);
    z80_state.t_count = state.motor_timeout + 1;
    const Uchar before = state.status;
    EXPECT_EQ(trs_disk_motoroff(), 1);
    EXPECT_EQ(state.bytecount, 0);
    // Bits 3 to 6 survive, BUSY and DRQ are cleared, and not ready (0x80) and lost data (0x04) are
    // set: 0x03 during the read becomes 0x84.
    EXPECT_EQ(state.status, (before & 0x78) | 0x84);
    EXPECT_FALSE(intrq_raised()) << "the cut-off raises no interrupt by itself";
}

TEST_F(Controller, MotorOffTimeoutRaisesItsNmiOnModel3)
{
    // Bit 6 of the mask lets the motor-off condition through as an NMI; the timer event is what
    // notices that the timeout has passed.
    trs_nmi_mask_write(0x40);
    trs_disk_select_write(0x01);
    trs_timer_event();
    EXPECT_EQ(z80_state.nmi, 0);
    z80_state.t_count = state.motor_timeout + 1;
    trs_timer_event();
    EXPECT_EQ(z80_state.nmi, 1);
    // Selecting a drive restarts the motor, which also takes the NMI away.
    trs_disk_select_write(0x01);
    EXPECT_EQ(z80_state.nmi, 0);
    // The mask is global state, so it is cleared for the tests that follow.
    trs_nmi_mask_write(0);
}

struct ForceCase {
    const char* name;
    unsigned char cmd;
    bool intrq;
    Uchar status;
    // Empty for the commands that are carried out. The test then also demands that nothing is
    // printed and no event is left pending.
    const char* message;
};

const ForceCase kForceCases[] = {
    {"D0LowersIntrq", 0xD0, false, TRSDISK_HEADENGD, ""},
    {"D8RaisesIntrq", 0xD8, true, TRSDISK_HEADENGD, ""},
    {"D4IsNotImplemented", 0xD4, true, 0xB0, "force interrupt with condition"},
    {"D1IsNotImplemented", 0xD1, true, 0xB0, "force interrupt with condition"},
};

class ForceInterrupt : public Controller, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(ForceInterrupt, EndsTheCommandInProgress)
{
    const ForceCase& c = GetParam();
    insert_jv1();
    // Off track 0, so that the status afterwards is the head bit alone.
    disk[0].phytrack = 3;
    state.track = 3;
    state.sector = 4;
    trs_disk_command_write(0x80);
    fire_event();
    // INTRQ is raised by hand; otherwise the 0xD0 row could not tell lowering it from leaving it
    // alone.
    trs_disk_intrq_interrupt(1);
    // Half a turn keeps the index bit clear, and the select that follows renews the motor timeout
    // passed by the jump.
    z80_state.t_count = 100 * kRevolution5 + kRevolution5 / 2;
    trs_disk_select_write(0x01);
    testing::internal::CaptureStdout();
    trs_disk_command_write(c.cmd);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.message[0]) {
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The not-implemented ending is delivered by an event, so status and INTRQ are final only
        // after it.
        fire_event();
    } else {
        EXPECT_EQ(out, "");
        EXPECT_EQ(trs_event_scheduled(), nullptr) << "the lost-data timeout is cancelled";
    }
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(intrq_raised(), c.intrq);
}

INSTANTIATE_TEST_SUITE_P(Commands, ForceInterrupt, ::testing::ValuesIn(kForceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows treat doubler as two bits: 1 is the kind switched through the command register, 2 the
// kind switched through the sector register, 3 both and 0 none.
struct DoublerCase {
    const char* name;
    int model;
    int doubler;
    bool via_sector;  // Tandy: the sector register; Percom: the command register
    unsigned char value;
    Uchar start_controller;
    Uchar want_controller;
    unsigned int want_density;
};

// Command 0xFF picks the WD1791 and 0xFE the WD1771; sector values 0x80 and 0xA0 do the same for
// the other kind. Rows with the wrong doubler, another value or a Model III expect chip and
// density to stay.
const DoublerCase kDoublerCases[] = {
    {"PercomSelects1791", MODEL_I, 1, false, 0xFF, TRSDISK_WD1771, TRSDISK_WD1791, 1},
    {"PercomSelects1771", MODEL_I, 3, false, 0xFE, TRSDISK_WD1791, TRSDISK_WD1771, 0},
    {"PercomAbsentIgnored", MODEL_I, 2, false, 0xFF, TRSDISK_WD1771, TRSDISK_WD1771, 0},
    {"NoDoublerIgnored", MODEL_I, 0, false, 0xFE, TRSDISK_WD1791, TRSDISK_WD1791, 1},
    {"TandySelects1791", MODEL_I, 2, true, 0x80, TRSDISK_WD1771, TRSDISK_WD1791, 1},
    {"TandySelects1771", MODEL_I, 3, true, 0xA0, TRSDISK_WD1791, TRSDISK_WD1771, 0},
    {"TandyOtherValueIsASector", MODEL_I, 3, true, 0x40, TRSDISK_WD1771, TRSDISK_WD1771, 0},
    {"TandyAbsentIgnored", MODEL_I, 1, true, 0x80, TRSDISK_WD1771, TRSDISK_WD1771, 0},
    {"Model3HasNoTandySwitch", MODEL_III, 3, true, 0xA0, TRSDISK_WD1791, TRSDISK_WD1791, 1},
};

class Doubler : public ::testing::TestWithParam<DoublerCase> {};

TEST_P(Doubler, SwitchesChipAndDensityAndSwapsTheRegisters)
{
    const DoublerCase& c = GetParam();
    reset_controller(c.model);
    trs_disk_doubler = c.doubler;
    state.controller = c.start_controller;
    // Density goes with the chip: 1 for the WD1791, 0 for the WD1771.
    state.density = c.start_controller == TRSDISK_WD1791 ? 1 : 0;
    state.track = 7;
    state.data = 0x11;
    state.lastdirection = -1;
    // other_state holds the registers of the chip not in use. All values differ between the two,
    // so a swap can be told from a one-way copy.
    other_state.track = 3;
    other_state.data = 0x22;
    other_state.lastdirection = 1;
    if (c.via_sector) {
        trs_disk_sector_write(c.value);
        // The value lands in the sector register even when it also switches the chip.
        EXPECT_EQ(state.sector, c.value);
    } else {
        trs_disk_command_write(c.value);
        EXPECT_EQ(state.currcommand, 0xD0);
        EXPECT_EQ(trs_event_scheduled(), nullptr);
    }
    EXPECT_EQ(state.controller, c.want_controller);
    EXPECT_EQ(state.density, c.want_density);
    const bool swapped = c.want_controller != c.start_controller;
    EXPECT_EQ(state.track, swapped ? 3 : 7);
    EXPECT_EQ(state.data, swapped ? 0x22 : 0x11);
    EXPECT_EQ(state.lastdirection, swapped ? 1 : -1);
    EXPECT_EQ(other_state.track, swapped ? 7 : 3);
}

INSTANTIATE_TEST_SUITE_P(Settings, Doubler, ::testing::ValuesIn(kDoublerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Controller, Model3TakesFEAsWriteTrack)
{
    insert_jv1();
    testing::internal::CaptureStdout();
    trs_disk_command_write(0xFE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.currcommand, 0xFE);
    EXPECT_EQ(out, "");
    // WRITE TRACK asks for its first byte at once, with no first-DRQ event, and the lost-data
    // timeout is already running.
    EXPECT_EQ(state.status, TRSDISK_BUSY | TRSDISK_DRQ) << "the format waits for the track's bytes";
    EXPECT_EQ(state.format, 0);
    EXPECT_EQ(trs_event_scheduled(), trs_disk_lostdata);
}

// INTRQ reaches each model's interrupt hardware: the Model I's maskable
// latch, the NMI latch of the others; reading the status lowers it.
TEST(DiskInterrupts, IntrqReachesEachModelsLatch)
{
    for (int model : {MODEL_I, MODEL_III, MODEL_4, MODEL_4P}) {
        SCOPED_TRACE(model);
        reset_controller(model);
        // No disk is inserted here, and without one the Model I, III and 4 would have no
        // controller to raise an interrupt.
        trs_disk_nocontroller = 0;
        trs_nmi_mask_write(0x80);
        z80_state.irq = 0;
        trs_disk_select_write(0x01);
        trs_disk_command_write(0x00);
        fire_event();
        if (model == MODEL_I) {
            EXPECT_EQ(z80_state.irq, 1);
            EXPECT_NE(trs_interrupt_latch_read() & 0x40, 0);
            // Read for its side effect: this is what acknowledges the interrupt.
            trs_disk_status_read();
            EXPECT_EQ(trs_interrupt_latch_read() & 0x40, 0);
        } else {
            EXPECT_EQ(z80_state.nmi, 1);
            trs_disk_status_read();
            EXPECT_EQ(z80_state.nmi, 0);
        }
        trs_nmi_mask_write(0);
    }
}

TEST(DiskInterrupts, StatusReadsFFWithoutADiskInDrive0UntilTheNextReset)
{
    TempDir dir;
    const std::string image = dir.write("jv1", make_jv1(2, 0));
    for (int model : {MODEL_I, MODEL_III, MODEL_4, MODEL_4P}) {
        SCOPED_TRACE(model);
        reset_controller(model);
        // The 4P has a controller even with no disk in drive 0, so it must not read 0xFF at any
        // stage.
        const bool absent = model != MODEL_4P;
        EXPECT_EQ(trs_disk_status_read() == 0xFF, absent);
        insert(0, image);
        // Inserting a disk changes nothing yet; the answer stays as the last reset decided it
        // until trs_disk_init runs.
        EXPECT_EQ(trs_disk_status_read() == 0xFF, absent);
        trs_disk_init(0);
        EXPECT_NE(trs_disk_status_read(), 0xFF);
        trs_disk_close_all();
    }
}

struct TimingCase {
    const char* name;
    std::function<void()> command;
    // Delay from the end of command to the next pending event, not the length of the whole
    // command.
    long long tstates;
};

// Each stage of a command is delivered after its own delay.
TEST_F(Controller, CommandStagesComeAfterTheirDelays)
{
    // Half a second: 500000 microseconds times the clock in MHz, or 1013760 T-states at 2.02752
    // MHz.
    const long long lost_data = static_cast<long long>(500000 * z80_state.clockMHz);
    // JV1 sectors run from 0 to 9, so sector 12 is not found. The write row has no event to fire
    // because DRQ comes at once and the lost-data timeout is next. The 256 reads use up the
    // sector, which replaces that timeout with the end of the command.
    const std::vector<TimingCase> cases = {
        {"first DRQ of a read", [] { state.sector = 1; trs_disk_command_write(0x80); }, 64},
        {"record not found", [] { state.sector = 12; trs_disk_command_write(0x80); }, 512},
        {"lost data after the first DRQ", [] { state.sector = 1; trs_disk_command_write(0x80); fire_event(); },
         lost_data},
        {"write's lost data", [] { state.sector = 1; trs_disk_command_write(0xA0); }, lost_data},
        {"end after the last byte", [] {
             state.sector = 1;
             trs_disk_command_write(0x80);
             fire_event();
             for (int i = 0; i < 256; i++) {
                 trs_disk_data_read();
             }
         }, 64},
        {"unimplemented command", [] { trs_disk_command_write(0xE0); }, 0},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_controller(MODEL_III);
        insert_jv1();
        // Captured only to keep the not-implemented message of the last row out of the test
        // output.
        testing::internal::CaptureStdout();
        c.command();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(event_delay(), c.tstates);
    }
}

TEST_F(Controller, LostDataEndsAReadThatIsNotServed)
{
    insert_jv1();
    state.sector = 1;
    trs_disk_command_write(0x80);
    fire_event();
    EXPECT_EQ(state.status, TRSDISK_BUSY | TRSDISK_DRQ);
    // The second event is the lost-data timeout, as no byte was read. It clears BUSY but leaves
    // DRQ standing next to the lost-data bit.
    fire_event();
    EXPECT_EQ(state.status, TRSDISK_DRQ | TRSDISK_LOSTDATA);
    EXPECT_EQ(state.bytecount, 0);
    EXPECT_TRUE(intrq_raised());
}

// A transfer belongs to the drive it started on: selecting another drive
// halfway cuts it off with lost data, and not a byte of it reaches the
// other drive's image, whatever the command and the format.
struct DriveChangeCase {
    const char* name;
    // The salt changes the sector contents, so that the two drives hold different images of the
    // same layout.
    Bytes (*image)(int salt);
    unsigned char density;  // select bit 7
    unsigned char cmd;
    bool writes;
};

Bytes jv1_image(int salt)
{
    return make_jv1(2, salt);
}

Bytes jv3_image(int salt)
{
    return make_jv3({{0, 1, 0x80, pattern(256, 0, 0, 1, salt)}, {0, 2, 0x80, pattern(256, 0, 0, 2, salt)}});
}

// Two sectors on the track, so that the multiple write has a next sector to go on to.
Bytes dmk_image(int salt)
{
    Bytes image = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
    DmkTrack track(0x1900, false);
    track.add({0, 0, 1, 1, true, pattern(256, 0, 0, 1, salt)});
    track.add({0, 0, 2, 1, true, pattern(256, 0, 0, 2, salt)});
    append(image, track.bytes());
    return image;
}

std::string drive_change_name(const ::testing::TestParamInfo<DriveChangeCase>& info)
{
    return info.param.name;
}

class DriveChange : public Controller, public ::testing::WithParamInterface<DriveChangeCase> {};

TEST_P(DriveChange, CutsTheTransferOffAndSparesTheOtherImage)
{
    const DriveChangeCase& c = GetParam();
    // Kept as files and compared with freshly built images at the end, so damage shows even if the
    // controller's own state looks right.
    const std::string first = dir_.write("first", c.image(1));
    const std::string second = dir_.write("second", c.image(2));
    insert(0, first);
    insert(1, second);
    trs_disk_init(0);
    trs_disk_select_write(static_cast<unsigned char>(0x01 | c.density));
    state.sector = 1;
    trs_disk_command_write(c.cmd);
    // Reads get their first DRQ through this event. Writes have DRQ already and the lost-data
    // timeout pending, and firing that would end them here.
    if (trs_event_scheduled() == trs_disk_firstdrq) {
        fire_event();
    }
    ASSERT_NE(state.status & TRSDISK_DRQ, 0) << "the transfer is under way";
    auto serve = [&](int bytes) {
        for (int i = 0; i < bytes; i++) {
            if (c.writes) {
                trs_disk_data_write(0xE5);
            } else {
                trs_disk_data_read();
            }
        }
    };
    // A few bytes only, so the change of drive falls inside the transfer for each command, even
    // the short READ ADDRESS.
    serve(3);
    trs_disk_select_write(static_cast<unsigned char>(0x02 | c.density));
    EXPECT_EQ(state.bytecount, 0);
    EXPECT_EQ(state.status & (TRSDISK_BUSY | TRSDISK_DRQ | TRSDISK_LOSTDATA), TRSDISK_LOSTDATA);
    // More than a whole 0x1900-byte (6400) track: a transfer still alive would run to its end and
    // write to the second image.
    serve(7000);
    fire_event();
    EXPECT_EQ(state.status & (TRSDISK_BUSY | TRSDISK_DRQ | TRSDISK_LOSTDATA), TRSDISK_LOSTDATA);
    // Closing first makes sure that the files hold whatever was written before they are read back.
    trs_disk_close_all();
    EXPECT_TRUE(read_bytes(second) == c.image(2)) << "the other drive's image changed";
    // A write may rightly have changed the first image, so only the reading commands must leave it
    // untouched.
    if (!c.writes) {
        EXPECT_TRUE(read_bytes(first) == c.image(1));
    }
}

// JV1 and JV3 have no READ TRACK row; the timing test shows JV1 ending command 0xE0 as
// unimplemented. The select values carry the density in which each image's sectors are recorded.
const DriveChangeCase kDriveChanges[] = {
    {"Jv1ReadSector", jv1_image, 0x00, 0x80, false},   {"Jv1WriteSector", jv1_image, 0x00, 0xA0, true},
    {"Jv1ReadAddress", jv1_image, 0x00, 0xC0, false},  {"Jv1WriteTrack", jv1_image, 0x00, 0xF0, true},
    {"Jv3ReadSector", jv3_image, 0x80, 0x80, false},   {"Jv3WriteSector", jv3_image, 0x80, 0xA0, true},
    {"Jv3ReadAddress", jv3_image, 0x80, 0xC0, false},  {"Jv3WriteTrack", jv3_image, 0x80, 0xF0, true},
    {"DmkReadSector", dmk_image, 0x80, 0x80, false},   {"DmkWriteSector", dmk_image, 0x80, 0xA0, true},
    {"DmkReadAddress", dmk_image, 0x80, 0xC0, false},  {"DmkReadTrack", dmk_image, 0x80, 0xE0, false},
    {"DmkWriteTrack", dmk_image, 0x80, 0xF0, true},    {"DmkMultipleWrite", dmk_image, 0x80, 0xB0, true},
};

INSTANTIATE_TEST_SUITE_P(Floppy, DriveChange, ::testing::ValuesIn(kDriveChanges), drive_change_name);

// Selecting the drive already selected, as DOSes do to keep its motor
// running, leaves the transfer alone.
TEST_F(Controller, SelectingTheSameDriveKeepsTheTransfer)
{
    insert_jv1();
    state.sector = 2;
    trs_disk_command_write(0x80);
    fire_event();
    trs_disk_data_read();
    trs_disk_select_write(0x01);
    // 256 bytes less the one read above; a restarted or cut transfer would show 256 or 0.
    EXPECT_EQ(state.bytecount, 255);
    EXPECT_NE(state.status & TRSDISK_DRQ, 0);
}

TEST_F(Controller, RealDrivesReachTheNotImplementedPath)
{
    // Set directly, with no file behind it: only the choice of code path matters here.
    disk[0].emutype = DISK_REAL;
    trs_disk_nocontroller = 0;
    testing::internal::CaptureStdout();
    trs_disk_select_write(0x01);
    trs_disk_command_write(0x00);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not implemented - check for empty on real floppy"), std::string::npos) << out;
    EXPECT_NE(out.find("trs_disk_command(0x00) not implemented - restore real floppy"), std::string::npos) << out;
    EXPECT_EQ(state.status, 0xB0);
    EXPECT_EQ(event_delay(), 0);
    // Put back before TearDown closes the drives, so that drive 0 is not handled as a real one
    // there.
    disk[0].emutype = DISK_NONE;
}

TEST_F(Controller, TracesNameTheCommand)
{
    insert_jv1();
    trs_disk_debug_flags = DISKDEBUG_FDCCMD;
    state.data = 2;
    testing::internal::CaptureStdout();
    // No events are fired between these commands. The head moves when a command is written, so the
    // step already reports track 2, while the seek prints its positions from before the move.
    trs_disk_command_write(0x00);
    trs_disk_command_write(0x16);
    trs_disk_command_write(0x70);
    trs_disk_command_write(0xD0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "debug: restore 0x00 drv 0\n"
              "debug: seek 0x16 drv 0 ptk 0 otk 0 ntk 2\n"
              "debug: stepu out 0x70 drv 0 ptk 2 otk 2\n"
              "debug: forceint 0xd0\n");
}

TEST_F(Controller, StateDumpListsControllerAndDrives)
{
    Bytes jv3 = make_jv3({{0, 1, 0x80, pattern(256, 0, 0, 1, 0)}, {0, 2, 0x80, pattern(256, 0, 0, 2, 0)}});
    insert(1, dir_.write("jv3", jv3));
    insert_dmk(2, same_track);
    // Drives 0 to 3 are listed as 5 inch by default; the change shows that the dump reads the size
    // per drive.
    trs_disk_setsize(1, 8);
    state.status = 0x21;
    state.track = 10;
    state.sector = 3;
    state.data = 0x4E;
    state.currcommand = 0x88;
    state.bytecount = 17;
    state.crc = 0xBEEF;
    // The dump prints the timeout relative to the current clock, hence 1234 in the expected text.
    state.motor_timeout = z80_state.t_count + 1234;
    disk[0].phytrack = 18;
    trs_disk_debug_flags = 0x41;
    testing::internal::CaptureStdout();
    trs_disk_debug();
    const std::string out = testing::internal::GetCapturedStdout();
    trs_disk_debug_flags = 0;
    // Compared as a whole, so a change in wording or order fails too. The last used id is an index
    // from 0: two JV3 sectors give 1. Drives without a disk print only their first line.
    const std::string want =
        "Floppy disk controller state:\n"
        "  status 0x21, track 10 (0x0a), sector 3 (0x03), data 0x4e\n"
        "  currcommand 0x88, bytecount left 17, last step direction 1\n"
        "  curdrive 0, curside 0, density 1, controller WD1791/93\n"
        "  crc state 0xbeef, last_readadr -1, motor timeout 1234\n"
        "  last (non-DMK) format gaps 0 0 0 0 0\n"
        "  debug flags: 0x41\n"
        "Drive 0 state: writeprot 0, phytrack 18 (0x12), inches 5, step 1, type DMK\n"
        "  ntracks 2 (0x02), tracklen 0x1900, nsides 1, sden 0, ignden 0\n"
        "  buffered track -1, side -1, curbyte 0, nextidam 0\n"
        "Drive 1 state: writeprot 0, phytrack 0 (0x00), inches 8, step 1, type JV3\n"
        "  last used id 1, id blocks 1\n"
        "Drive 2 state: writeprot 0, phytrack 0 (0x00), inches 5, step 1, type EMPTY\n"
        "Drive 3 state: writeprot 0, phytrack 0 (0x00), inches 5, step 1, type EMPTY\n"
        "Drive 4 state: writeprot 0, phytrack 0 (0x00), inches 8, step 1, type EMPTY\n"
        "Drive 5 state: writeprot 0, phytrack 0 (0x00), inches 8, step 1, type EMPTY\n"
        "Drive 6 state: writeprot 0, phytrack 0 (0x00), inches 8, step 1, type EMPTY\n"
        "Drive 7 state: writeprot 0, phytrack 0 (0x00), inches 8, step 1, type EMPTY\n";
    EXPECT_EQ(out, want);
}

}  // namespace
