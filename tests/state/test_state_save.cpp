// Snapshot files: the header, save-load-save round trips over models and
// devices, a floppy command resumed from a snapshot, files that must be
// refused without the machine changing, saves that cannot be made, images
// gone or protected since the save, the pending event and the interrupt
// flip-flops.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "bus/trs_io.h"
#include "core/z80.h"
#include "host/trs_uart.h"
#include "state/state_fixture.h"
#include "storage/fdc_jobs.h"

namespace {

using namespace state_test;

constexpr size_t kHeader = 26;
constexpr size_t kDisplayBytes = 4 + 2048 + 7 * 4 + 32768 + 7 + 32 * 4 + 2 * 4;

// The lines the code printed while `action` ran.
template <typename Action>
std::vector<std::string> printed_lines(Action action)
{
    testing::internal::CaptureStdout();
    action();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(out.substr(start, end - start));
    }
    return lines;
}

std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    if (dir) closedir(dir);
    return names;
}

// Where two snapshots first differ, for the failure message.
std::string first_difference(const Bytes& a, const Bytes& b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; i++) {
        if (a[i] != b[i]) {
            return "first difference at byte " + std::to_string(i) + " of " + std::to_string(a.size());
        }
    }
    return a.size() == b.size() ? "same" : "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// Compares two snapshots by their first difference, so that a failure says
// where rather than printing both.
#define EXPECT_SAME_SNAPSHOT(a, b) EXPECT_EQ(first_difference((a), (b)), "same")

using StateFile = StateTest;

TEST_F(StateFile, StartsWithTheBannerAndVersionOneThenTheModel)
{
    build_machine(MODEL_4P, 0, {});
    const Bytes bytes = save();
    ASSERT_GT(bytes.size(), kHeader + 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 22), "klaomi State Save File");
    EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.begin() + 30), (Bytes{1, 0, 0, 0, 5, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
    const char* name;
    int model;
    int map;
    Media media;
};

std::string case_name(const testing::TestParamInfo<RoundTripCase>& info)
{
    return info.param.name;
}

class RoundTrip : public StateTest, public testing::WithParamInterface<RoundTripCase> {};

// The loaded machine is the saved one: saving it again gives the same bytes,
// even after the machine in between was another model with other media.
TEST_P(RoundTrip, SaveLoadSaveGivesTheSameFile)
{
    const RoundTripCase& c = GetParam();
    build_machine(c.model, c.map, c.media);
    const z80_state_struct cpu = z80_state;
    const Bytes first = save();

    build_machine(c.model == MODEL_III ? MODEL_4 : MODEL_III, 0, {});
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(trs_model, c.model);
    EXPECT_EQ(z80_state.pc.word, cpu.pc.word);
    EXPECT_EQ(z80_state.ix.word, cpu.ix.word);
    EXPECT_EQ(z80_state.t_count, cpu.t_count);
    EXPECT_EQ(mem_read(0x7123), (0x123 * 3 + c.model) & 0xFF);
    EXPECT_EQ(trs_event_scheduled(), trs_disk_firstdrq);
    EXPECT_EQ(z80_state.sched, cpu.sched);
    EXPECT_EQ(key_queue_entries, 2);
    if (c.media.floppies) {
        EXPECT_NE(disk[0].file, nullptr);
        EXPECT_EQ(disk[1].emutype, DISK_JV3);
        EXPECT_EQ(disk[2].emutype, DISK_DMK);
    }
    if (c.media.picture) {
        EXPECT_TRUE(c.model == MODEL_I ? hrg_enable : grafyx_enable);
    }
    EXPECT_SAME_SNAPSHOT(save("b.t8s"), first);
}

INSTANTIATE_TEST_SUITE_P(
    ModelsAndDevices, RoundTrip,
    testing::Values(RoundTripCase{"ModelIBare", MODEL_I, 0, {}},
                    RoundTripCase{"ModelIEverything", MODEL_I, 0, {true, true, true, true, true}},
                    RoundTripCase{"ModelIIIBare", MODEL_III, 0, {}},
                    RoundTripCase{"ModelIIIEverything", MODEL_III, 0, {true, true, true, true, true}},
                    RoundTripCase{"Model4Map2Everything", MODEL_4, 2, {true, true, true, true, true}},
                    RoundTripCase{"Model4PDisksAndPicture", MODEL_4P, 1, {true, false, false, true, false}},
                    RoundTripCase{"Model4PEverything", MODEL_4P, 3, {true, true, true, true, true}}),
    case_name);

// The HRG1B's picture comes back with the Model I.
TEST_F(StateFile, ModelIKeepsTheHrgBoardsPicture)
{
    build_machine(MODEL_I, 0, {false, false, false, true, false});
    hrg_write_addr(97 * 5, 0x3FFF);
    const int byte = hrg_read_data();
    save();
    hrg_onoff(0);
    hrg_write_addr(97 * 5, 0x3FFF);
    hrg_write_data(0);
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(hrg_enable, 1);
    hrg_write_addr(97 * 5, 0x3FFF);
    EXPECT_EQ(hrg_read_data(), byte);
}

// A Model I has no hi-res board and the others no HRG1B: the board of the
// machine that ran before the load goes out.
TEST_F(StateFile, TheOtherModelsBoardGoesOut)
{
    build_machine(MODEL_4, 0, {});
    save("model4.t8s");
    build_machine(MODEL_I, 0, {});
    save("model1.t8s");
    draw_picture(MODEL_I);
    ASSERT_EQ(load("model4.t8s"), 0);
    EXPECT_EQ(hrg_enable, 0);
    draw_picture(MODEL_4);
    ASSERT_EQ(load("model1.t8s"), 0);
    EXPECT_EQ(grafyx_enable, 0);
}

// With a window, a load shows the loaded machine: its layout, its caption,
// and the keys it had queued.
TEST_F(StateFile, TheWindowShowsTheLoadedMachine)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    build_machine(MODEL_4P, 0, {false, false, false, true, false});
    z80_out(0x84, 0x04);
    trs_screen_init();
    queue_key(0x02);
    queue_key(0x02 + KEY_RELEASE);
    queue_key(0x03);
    save();
    build_machine(MODEL_I, 0, {});
    trs_screen_init();
    ASSERT_EQ(row_chars, 64);
    ASSERT_EQ(load(), 0);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(row_chars, 80);
    EXPECT_EQ(screen->w, OrigWidth);
    EXPECT_EQ(OrigWidth, 80 * cur_char_width + 2 * border_width);
    char* caption = nullptr;
    SDL_WM_GetCaption(&caption, nullptr);
    ASSERT_NE(caption, nullptr);
    EXPECT_STREQ(caption, "TRS80 Model 4p ");
    EXPECT_EQ(key_queue_entries, 3) << "the window's re-creation empties the queue; the load keeps it";
    EXPECT_EQ(grafyx_enable, 1);
    trs_sdl_cleanup();
}

#ifdef HAVE_FDCJOBS
struct MidReadCase {
    int model;
    disktest::FdcJob job;  // reads the sector build_machine's floppies hold there
    Bytes expected;
};

// A snapshot taken between two bytes of a sector read goes on with the read
// when loaded: the guest gets every byte and the status it would have got,
// from each kind of image.
TEST_F(StateFile, FloppyReadStoppedBetweenTwoBytesResumes)
{
    using namespace disktest;
    const Bytes jv1 = make_jv1(3, 1);
    const MidReadCase cases[] = {
        {MODEL_I, {1, 0x01, 1, 0x80, 0x6800}, Bytes(jv1.begin() + 11 * 256, jv1.begin() + 12 * 256)},
        {MODEL_III, {1, 0x01, 1, 0x80, 0x6800}, Bytes(jv1.begin() + 11 * 256, jv1.begin() + 12 * 256)},
        {MODEL_III, {1, 0x82, 2, 0x80, 0x6800}, Bytes(256, 9)},
        {MODEL_4P, {0, 0x84, 1, 0x80, 0x6800}, Bytes(256, 0x33)},
    };
    for (const MidReadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " drive select " << c.job.select);
        build_machine(c.model, 0, {true, false, false, false, false});
        trs_cancel_event();
        trs_disk_init(1);
        const JobProgram program = job_program(c.model);
        load_job_program(program);
        int at = program.jobs;
        for (int value : {c.job.track, c.job.select, c.job.sector, c.job.command, c.job.buffer & 0xFF, c.job.buffer >> 8}) {
            mem_write(at++, value);
        }
        mem_write(at, 0xFF);
        z80_state.pc.word = static_cast<Ushort>(program.start);
        const tstate_t limit = z80_state.t_count + 400000000;
        while (!(state.currcommand == 0x80 && state.bytecount > 0 && state.bytecount < 200)) {
            z80_run(0);
            ASSERT_LT(z80_state.t_count, limit);
        }
        save("mid.t8s");
        const auto finish = [&]() {
            while (mem_read(program.finished) != 1 && z80_state.t_count < limit) {
                z80_run(0);
            }
            return std::make_pair(mem_read(program.results), trap_test::get_bytes(c.job.buffer, 256));
        };
        const auto straight = finish();
        EXPECT_EQ(straight.first, 0);
        EXPECT_EQ(straight.second, c.expected);
        for (int i = 0; i < 256; i++) mem_write(c.job.buffer + i, 0);
        ASSERT_EQ(load("mid.t8s"), 0);
        EXPECT_EQ(finish(), straight);
        trs_disk_close_all();
    }
}
#endif

// ---------------------------------------------------------------------------
// Files that are refused

struct BadFile {
    const char* name;
    Bytes (*make)(const Bytes& good);
    const char* says;  // part of the message
};

Bytes put_u16(Bytes b, size_t at, unsigned value)
{
    b[at] = static_cast<unsigned char>(value);
    b[at + 1] = static_cast<unsigned char>(value >> 8);
    return b;
}

const BadFile kBadFiles[] = {
    {"Empty", [](const Bytes&) { return Bytes{}; }, "not a snapshot"},
    {"BannerOnly", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + 22); }, "not a snapshot"},
    {"OtherBanner", [](const Bytes& g) { Bytes b = g; b[0] = 'x'; return b; }, "not a snapshot"},
    {"VersionTwo", [](const Bytes& g) { Bytes b = g; b[22] = 2; return b; }, "version 2"},
    {"HeaderOnly", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + kHeader); }, "display section"},
    {"CutInTheCassetteName", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + kHeader + kDisplayBytes + 1); },
     "cassette section"},
    {"CutInMemory", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + static_cast<long>(g.size()) - 200000); },
     "ends in the middle"},
    {"LastByteMissing", [](const Bytes& g) { return Bytes(g.begin(), g.end() - 1); }, "emulator-trap section"},
    {"OneByteTooMany", [](const Bytes& g) { Bytes b = g; b.push_back(0); return b; }, "1 bytes after the end"},
    {"FarTooLarge", [](const Bytes& g) { Bytes b = g; b.resize(5u << 20); return b; }, "too large"},
    {"Garbage",
     [](const Bytes& g) {
         Bytes b = g;
         for (size_t i = kHeader; i < b.size(); i++) b[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
         return b;
     },
     "cannot load"},
    {"NoSuchModel", [](const Bytes& g) { Bytes b = g; b[kHeader] = 2; return b; }, "model 2"},
    {"NameLongerThanItsBuffer", [](const Bytes& g) { return put_u16(g, kHeader + kDisplayBytes, 1500); }, "1500 characters"},
    {"ScreenOfAnotherSize", [](const Bytes& g) { Bytes b = g; b[kHeader + 4 + 2048] = 0; return b; }, "screen"},
};

class RefusedFile : public StateTest, public testing::WithParamInterface<BadFile> {};

// One message, and the machine, its media included, just as it was.
TEST_P(RefusedFile, GivesOneMessageAndChangesNothing)
{
    build_machine(MODEL_III, 0, {true, true, true, true, true});
    const Bytes before = save("before.t8s");
    write_bytes(path("bad.t8s"), GetParam().make(before));
    const std::vector<std::string> lines = printed_lines([&] { EXPECT_EQ(load("bad.t8s"), -1); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot load snapshot"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().says), std::string::npos) << lines[0];
    EXPECT_SAME_SNAPSHOT(save("after.t8s"), before);
    EXPECT_NE(disk[0].file, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Damaged, RefusedFile, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST_F(StateFile, FilesThatAreNotThereOrNotFilesAreRefused)
{
    build_machine(MODEL_4, 0, {});
    for (const std::string& name : {std::string("missing.t8s"), std::string("folder.t8s")}) {
        mkdir(path("folder.t8s").c_str(), 0755);
        const std::vector<std::string> lines = printed_lines([&] { EXPECT_EQ(load(name), -1); });
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_NE(lines[0].find("cannot load snapshot"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// Saves that cannot be made

TEST_F(StateFile, SavesThatCannotBeMadeSaySoAndLeaveNoFile)
{
    build_machine(MODEL_III, 0, {});
    ASSERT_EQ(mkdir(path("states").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("states/folder.t8s").c_str(), 0755), 0);
    write_file(path("states/kept.t8s"), "mine");
    ASSERT_EQ(chmod(path("states/kept.t8s").c_str(), 0444), 0);
    const std::string names[] = {path("states/no/such/folder.t8s"), path("states/folder.t8s"),
                                 path("states/kept.t8s"), path("states/") + std::string(1100, 'x') + ".t8s"};
    for (const std::string& name : names) {
        const std::vector<std::string> lines = printed_lines([&] { EXPECT_EQ(trs_state_save(name.c_str()), -1); });
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_NE(lines[0].find("cannot save"), std::string::npos) << lines[0];
    }
    std::vector<std::string> left = files_in(path("states"));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"folder.t8s", "kept.t8s"}));
    EXPECT_EQ(read_file(path("states/kept.t8s")), "mine");
}

TEST_F(StateFile, SavingOverASnapshotReplacesItWhole)
{
    build_machine(MODEL_III, 0, {});
    write_file(path("a.t8s"), std::string(2000000, 'z'));
    const Bytes bytes = save();
    EXPECT_LT(bytes.size(), 1000000u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 22), kStateBanner);
    EXPECT_EQ(files_in(dir.path), std::vector<std::string>{"a.t8s"});
}

// ---------------------------------------------------------------------------
// Images gone or protected since the save

TEST_F(StateFile, ImagesProtectedSinceTheSaveComeBackWriteProtected)
{
    build_machine(MODEL_4, 0, {true, true, false, false, false});
    const std::string floppy = path("a.dsk");
    const std::string hard = path("unit1.hdv");
    const std::string floppy_bytes = read_file(floppy);
    save();
    ASSERT_EQ(chmod(floppy.c_str(), 0444), 0);
    ASSERT_EQ(chmod(hard.c_str(), 0444), 0);
    const std::vector<std::string> lines = printed_lines([&] { EXPECT_EQ(load(), 0); });
    EXPECT_EQ(disk[0].writeprot, 1);
    EXPECT_NE(disk[0].file, nullptr);
    EXPECT_EQ(trs_hard_getwriteprotect(1), 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("a.dsk in drive 0 is write protected: the file is read-only"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("hard drive 1"), std::string::npos) << lines[1];
    EXPECT_EQ(read_file(floppy), floppy_bytes);
}

TEST_F(StateFile, ImagesGoneSinceTheSaveLeaveTheirDrivesEmpty)
{
    build_machine(MODEL_III, 0, {true, true, true, false, false});
    save();
    ASSERT_EQ(unlink(path("a.dsk").c_str()), 0);
    ASSERT_EQ(unlink(path("unit1.hdv").c_str()), 0);
    ASSERT_EQ(unlink(path("tape.cas").c_str()), 0);
    const std::vector<std::string> lines = printed_lines([&] { EXPECT_EQ(load(), 0); });
    EXPECT_EQ(disk[0].emutype, DISK_NONE);
    EXPECT_NE(disk[1].file, nullptr);
    // The running machine's images were deleted under it: closing them says
    // so, and then each reopen says it failed.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("a.dsk was deleted while in drive 0"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("floppy drive 0: cannot reopen a.dsk"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("unit1.hdv was deleted while on unit 1"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("hard drive 1: cannot reopen unit1.hdv"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("cassette: cannot reopen tape.cas"), std::string::npos) << lines[4];
}

// ---------------------------------------------------------------------------
// Interrupts and the pending event

struct FlipFlopCase {
    const char* name;
    int model;
    int mode;
    int mask;
    bool request;  // a maskable request is pending
    int enabled;   // the flip-flops after the load
};

class FlipFlops : public StateTest, public testing::WithParamInterface<FlipFlopCase> {};

// Neither flip-flop is in the file: both come back as the machine shows.
TEST_P(FlipFlops, ComeBackAsTheLoadedMachineShowsThem)
{
    const FlipFlopCase& c = GetParam();
    build_machine(c.model, 0, {});
    z80_state.interrupt_mode = static_cast<Uchar>(c.mode);
    trs_interrupt_mask_write(static_cast<unsigned char>(c.mask));
    trs_timer_interrupt(c.request);
    save();
    z80_state.iff1 = z80_state.iff2 = static_cast<Uchar>(!c.enabled);
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(z80_state.iff1, c.enabled);
    EXPECT_EQ(z80_state.iff2, c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Inferred, FlipFlops,
    testing::Values(FlipFlopCase{"ModelIClockServed", MODEL_I, 1, 0, false, 1},
                    FlipFlopCase{"ModelIClockWaiting", MODEL_I, 1, 0, true, 0},
                    FlipFlopCase{"ModelIIIClockEnabledServed", MODEL_III, 1, 0x04, false, 1},
                    FlipFlopCase{"ModelIIIClockEnabledWaiting", MODEL_III, 1, 0x04, true, 0},
                    FlipFlopCase{"ModelIIINothingEnabled", MODEL_III, 1, 0x00, true, 0},
                    FlipFlopCase{"Model4ModeZero", MODEL_4, 0, 0x04, false, 0}),
    [](const testing::TestParamInfo<FlipFlopCase>& info) { return std::string(info.param.name); });

// Where the event's code lies, counted from the end of a file without trap
// slots and serial device: the sections after the interrupts' (traps, CPU,
// serial port, keyboard, memory, ports), then the code's place in its own.
constexpr long kAfterInterrupts = 32 * (4 + 2) + 32 * (20 + 2) + 86 + (2 + 8) + 56 + 147487 + 16;
constexpr long kEventCodeFromEnd = kAfterInterrupts + 27 - 19;

// Every function that can be pending comes back pending, due when it was,
// and is stored as its code (1 to 13, in the order of the file's table).
TEST_F(StateFile, EveryPendingEventComesBack)
{
    const trs_event_func events[] = {assert_state_event,          transition_out,     trs_cassette_kickoff,
                                     orch90_flush,                trs_cassette_fall_interrupt,
                                     trs_cassette_rise_interrupt, trs_cassette_update, trs_disk_lostdata,
                                     trs_disk_done,               trs_disk_firstdrq,  trs_reset_button_interrupt,
                                     trs_uart_set_avail,          trs_uart_set_empty};
    build_machine(MODEL_III, 0, {});
    int code = 1;
    for (trs_event_func event : events) {
        trs_cancel_event();
        trs_schedule_event(event, 3, 777);
        const tstate_t due = z80_state.sched;
        const Bytes bytes = save();
        EXPECT_EQ(Bytes(bytes.end() - kEventCodeFromEnd, bytes.end() - kEventCodeFromEnd + 4),
                  (Bytes{static_cast<unsigned char>(code), 0, 0, 0}));
        trs_cancel_event();
        ASSERT_EQ(load(), 0);
        EXPECT_EQ(trs_event_scheduled(), event) << code;
        EXPECT_EQ(z80_state.sched, due) << code;
        code++;
    }
}

// The NMI mask is not in the file: a line the file shows high with the
// floppy's request pending enables that request.
TEST_F(StateFile, NmiMaskFollowsTheLoadedLine)
{
    build_machine(MODEL_4P, 0, {});
    trs_nmi_mask_write(0x80);
    trs_disk_intrq_interrupt(1);
    ASSERT_EQ(z80_state.nmi, 1);
    save();
    trs_nmi_mask_write(0);
    trs_disk_intrq_interrupt(0);
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(z80_state.nmi, 1);
    EXPECT_EQ(trs_nmi_latch_read() & 0x80, 0);
    trs_disk_intrq_interrupt(0);
    EXPECT_EQ(z80_state.nmi, 0);
    trs_disk_intrq_interrupt(1);
    EXPECT_EQ(z80_state.nmi, 1) << "the request stays enabled";
}

}  // namespace
