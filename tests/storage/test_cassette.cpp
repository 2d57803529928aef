// The cassette recorder at its ports: what recorded level changes become in
// each tape format, how tapes play back, the WAV header rules, the state
// machine with its failed state, and the media operations that must never
// lose or damage a tape.
#include "storage/cassette_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/trs.h"

using namespace cassette_test;

namespace {

// Time zero for the tests, in t-states. The microsecond times used below are offsets from this
// count, and helpers that replay a tape put the clock back here first.
constexpr tstate_t kStart = 1000000;

// Hex text makes a failed comparison readable. A space follows the last byte too, so a test
// comparing with a literal must end it with one, as in "FF F0 ".
std::string bytes_text(const Bytes& bytes)
{
    std::string text;
    // Two digits, the space and the terminating zero fill the four bytes exactly.
    char hex[4];
    for (unsigned char b : bytes) {
        snprintf(hex, sizeof hex, "%02X ", b);
        text += hex;
    }
    return text;
}

// The port side with the CPU loop's part played by hand: time moves to
// given microseconds after the start, firing the events that fall due on
// the way as the loop would.
class CassettePort : public ::testing::Test {
protected:
    // Tests start on the Model I, whose pulse latch shows in bit 7. Those that need the level in
    // bit 0 call use_model(MODEL_III) themselves.
    void SetUp() override { use_model(MODEL_I); }

    // The recorder, the clock and the event slot are globals that outlive the fixture. Stopping
    // the motor ends a recording still open when an assertion left the test early, and cancelling
    // the event keeps it from firing in the next test.
    void TearDown() override
    {
        trs_cassette_motor(0);
        trs_cassette_remove();
        trs_cancel_event();
    }

    void use_model(int model)
    {
        // The old tape is closed and taken out before trs_model changes, so a tape is not opened
        // under one model and ended under another. A test that calls this must therefore insert
        // its tape afterwards.
        trs_cassette_motor(0);
        trs_cassette_remove();
        trs_model = model;
        trs_timer_init();
        trs_cancel_event();
        trs_interrupt_mask_write(0);
        trs_cassette_clear_interrupts();
        // With the clock back at kStart, at(0) means now.
        z80_state.t_count = kStart;
    }

    // Gives an absolute t-state count, rounded to the nearest one. With a 2 MHz clock, 100 us
    // would be 1000000 + 200 = 1000200.
    static tstate_t tstates(double us) { return kStart + static_cast<tstate_t>(std::llround(us * z80_state.clockMHz)); }

    static void at(double us)
    {
        // An event due exactly at the target still fires; sched is 0 when none is pending.
        const tstate_t target = tstates(us);
        while (z80_state.sched != 0 && z80_state.sched <= target) {
            // The clock stands at the event's own due time while its handler runs, so a handler
            // that schedules another event counts from there. If the new one is also due by the
            // target, the loop fires it as well.
            z80_state.t_count = z80_state.sched;
            trs_do_event();
        }
        // This sets the clock even when the target is earlier than now, which lets record() start
        // each recording from time zero.
        z80_state.t_count = target;
    }

    static double now_us() { return static_cast<double>(z80_state.t_count - kStart) / z80_state.clockMHz; }

    // Writes level changes (microseconds after the start, level) with the
    // motor on, and leaves it running.
    static void start_recording(const std::vector<std::pair<double, int>>& changes)
    {
        at(0);
        trs_cassette_motor(1);
        for (const auto& [us, level] : changes) {
            at(us);
            trs_cassette_out(level);
        }
    }

    // The same, then stops the motor.
    static void record(const std::vector<std::pair<double, int>>& changes, double stop_us)
    {
        start_recording(changes);
        at(stop_us);
        trs_cassette_motor(0);
    }

    std::string captured;
    Scratch scratch;
};

// --- Recording CAS tapes -----------------------------------------------------

// Level changes of bytes written as a ROM writes them; each bit function
// appends one bit's changes from time t and returns when the next begins.
double pulse(std::vector<std::pair<double, int>>& out, double t, double width)
{
    // Level 1 is high, 2 is low and 0 is the middle, where the output rests. A width of 128 puts
    // the changes at t, t + 128 and t + 256.
    out.push_back({t, 1});
    out.push_back({t + width, 2});
    out.push_back({t + 2 * width, 0});
    return t + 2 * width;
}

// A clock pulse opens the bit and a 1 bit has a data pulse 1004 us later. The next bit begins 2120
// us after this one whatever its value, so the end time that pulse() returns is not used.
double bit500(std::vector<std::pair<double, int>>& out, double t, int bit)
{
    pulse(out, t, 128);
    if (bit) {
        pulse(out, t + 1004, 128);
    }
    return t + 2120;
}

// The same scheme as bit500 at half the speed: the data pulse comes 1929 us after the clock pulse,
// and the bit takes 3820 us.
double bit250(std::vector<std::pair<double, int>>& out, double t, int bit)
{
    pulse(out, t, 128);
    if (bit) {
        pulse(out, t + 1929, 128);
    }
    return t + 3820;
}

// There are no separate clock and data pulses here: one full cycle is a bit, and its length gives
// the value. A 1 takes 2 * 188 = 376 us and a 0 takes 2 * 376 = 752 us. The output does not return
// to the middle between bits.
double bit1500_high_first(std::vector<std::pair<double, int>>& out, double t, int bit)
{
    const double half = bit ? 188 : 376;
    out.push_back({t, 1});
    out.push_back({t + half, 2});
    return t + 2 * half;
}

// The lengths of bit1500_high_first with the halves swapped, so a decoder that relied on a cycle
// starting high would fail.
double bit1500_low_first(std::vector<std::pair<double, int>>& out, double t, int bit)
{
    const double half = bit ? 188 : 376;
    out.push_back({t, 2});
    out.push_back({t + half, 1});
    return t + 2 * half;
}

struct RecordCase {
    const char* name;
    // The writer for one bit, which sets the speed and wave shape of the whole case.
    double (*bit)(std::vector<std::pair<double, int>>&, double, int);
    Bytes bytes;
    int trailing_bits;  // bits of a last, unfinished byte (the high bits of 0xFF)
    // The complete tape file, including the unfinished byte filled up with 0 bits. Three trailing
    // 1 bits are 1110 0000, so 0xE0.
    Bytes expected;
};

// Joins the port fixture with the case parameter that TEST_P needs; SetUp and TearDown run around
// each case.
class CasRecording : public CassettePort, public ::testing::WithParamInterface<RecordCase> {};

// Every bit of every byte must come out, the last one too: a 0 bit is only
// known when the next pulse comes, and at the end no pulse comes.
TEST_P(CasRecording, DecodesTheBytesWritten)
{
    const RecordCase& c = GetParam();
    std::string name = scratch.name(".cas");
    insert_tape(name);
    std::vector<std::pair<double, int>> changes;
    double t = 10000;
    for (unsigned char byte : c.bytes) {
        // Bytes go to tape with the highest bit first.
        for (int bit = 7; bit >= 0; bit--) {
            t = c.bit(changes, t, (byte >> bit) & 1);
        }
    }
    for (int bit = 0; bit < c.trailing_bits; bit++) {
        t = c.bit(changes, t, 1);
    }
    // The writer leaves the output low, which ends a last high half.
    changes.push_back({t, 2});
    // The motor runs on for 5000 us, longer than the longest bit here (3820 us), so the last bit
    // has had its full time before the recording ends.
    record(changes, t + 5000);
    trs_cassette_remove();
    EXPECT_EQ(bytes_text(read_bytes(name)), bytes_text(c.expected));
}

// GoogleTest appends this to the test's name, so case names must be unique and made of letters and
// digits, without spaces.
std::string record_name(const ::testing::TestParamInfo<RecordCase>& info)
{
    return info.param.name;
}

// The two 1500 baud cases write the same bytes, so the order of the halves is all that differs
// between them. The bytes mix runs of equal bits with alternating ones, and 0xF0 ends a tape with
// four 0 bits.
const RecordCase kRecordCases[] = {
    {"Baud500", bit500, {0x00, 0xA5, 0xFF, 0x01, 0x80, 0x54}, 0, {0x00, 0xA5, 0xFF, 0x01, 0x80, 0x54}},
    {"Baud500EndsWithZeroBits", bit500, {0x55, 0xF0}, 0, {0x55, 0xF0}},
    {"Baud500PartByte", bit500, {0x12}, 3, {0x12, 0xE0}},
    {"Baud250", bit250, {0x00, 0xA5, 0x3C}, 0, {0x00, 0xA5, 0x3C}},
    {"Baud1500HighFirst", bit1500_high_first, {0x55, 0x7F, 0x00, 0xC3}, 0, {0x55, 0x7F, 0x00, 0xC3}},
    {"Baud1500LowFirst", bit1500_low_first, {0x55, 0x7F, 0x00, 0xC3}, 0, {0x55, 0x7F, 0x00, 0xC3}},
};

INSTANTIATE_TEST_SUITE_P(Cassette, CasRecording, ::testing::ValuesIn(kRecordCases), record_name);

// --- CPT records ---------------------------------------------------------------

TEST_F(CassettePort, CptRecordsTheTimeOfEveryChange)
{
    std::string name = scratch.name(".cpt");
    insert_tape(name);
    // 10,000 us, then level 1 fits the short form; 70,000 us needs the long.
    record({{10000, 1}, {80000, 2}, {80100, 0}}, 80100 + 0x3FFE);
    trs_cassette_remove();
    // A short record is the little-endian word time * 4 + level: 10000 * 4 + 1 = 0x9C41, stored as
    // 41 9C. The long form is FF FF, a level byte and a four-byte time, here 02 and 70000 =
    // 0x11170. Then 100 us and level 0 give 0x0190. The motor stop adds a record for the time
    // since the last change: 0x3FFE * 4 + 0 = 0xFFF8, still short.
    EXPECT_EQ(bytes_text(read_bytes(name)),
              bytes_text({0x41, 0x9C, 0xFF, 0xFF, 0x02, 0x70, 0x11, 0x01, 0x00, 0x90, 0x01, 0xF8, 0xFF}));
}

// Plays a tape on the Model III and reports the level seen in bit 0 every
// 50 us as one character per sample: '1' high, '.' not high.
std::string play_levels(double until_us)
{
    std::string seen;
    z80_state.t_count = kStart;
    trs_cassette_motor(1);
    // Samples fall in the middle of each 50 us step (25, 75, 125 and so on), so a level change at
    // a multiple of 50 us lies between two samples and rounding cannot move it across one.
    for (double us = 25; us < until_us; us += 50) {
        // The clock is set directly and no events are fired: playback must keep up through the
        // reads alone.
        z80_state.t_count = kStart + static_cast<tstate_t>(us * z80_state.clockMHz);
        seen += (trs_cassette_in() & 1) ? '1' : '.';
    }
    trs_cassette_motor(0);
    return seen;
}

TEST_F(CassettePort, CptPlaysItsRecordsAndEndsAtABadOne)
{
    use_model(MODEL_III);
    struct CptCase {
        const char* name;
        Bytes tape;
        // The twelve samples from 125 us to 675 us, in the notation of play_levels.
        std::string levels;
        const char* message;
    };
    // The first record, 0x0191 = 100 * 4 + 1, makes the level high at 100 us. 0x0642 = 400 * 4 + 2
    // makes it low at 500 us, after the eight samples from 125 to 475 us; the long record says the
    // same with level 02 and time 0x190. At a record that is cut short or has level 7 the playing
    // ends, so the level stays high for the rest of the samples.
    const CptCase cases[] = {
        // High after 100 us, low 400 us later, high again 400 us later.
        {"short records", {0x91, 0x01, 0x42, 0x06, 0x41, 0x06}, "11111111....", nullptr},
        {"long record", {0x91, 0x01, 0xFF, 0xFF, 0x02, 0x90, 0x01, 0x00, 0x00, 0x41, 0x06}, "11111111....", nullptr},
        {"cut short", {0x91, 0x01, 0xFF, 0xFF, 0x02}, "111111111111", "record cut short"},
        {"level out of range", {0x91, 0x01, 0xFF, 0xFF, 0x07, 0x90, 0x01, 0x00, 0x00, 0x41, 0x06}, "111111111111",
         "level out of range"},
    };
    for (const CptCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = scratch.name(".cpt");
        ASSERT_TRUE(write_bytes(name, c.tape));
        insert_tape(name);
        // play_levels moves the clock without firing events, so none is left pending from before.
        trs_cancel_event();
        ::testing::internal::CaptureStdout();
        std::string seen = play_levels(100 + 12 * 50);
        std::string out = ::testing::internal::GetCapturedStdout();
        // The samples at 25 and 75 us come before the first change at 100 us and are skipped.
        EXPECT_EQ(seen.substr(2, 12), c.levels);
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(read_bytes(name), c.tape) << "a tape being read was changed";
    }
}

// --- Playing CAS tapes -----------------------------------------------------------

// The times at which the Model I pulse latch sees pulses begin, each cleared
// by a port write right after; `first_gap_us` is how long after its first
// write the reader reads again (Level I waits longer than Level II).
std::vector<double> latch_times(double until_us, double first_gap_us)
{
    std::vector<double> times;
    z80_state.t_count = kStart;
    trs_cassette_motor(1);
    double us = 0;
    bool cleared_once = false;
    while (us < until_us) {
        // As in play_levels, time moves without firing events.
        z80_state.t_count = kStart + static_cast<tstate_t>(us * z80_state.clockMHz);
        if (trs_cassette_in() & 0x80) {
            times.push_back(us);
            // The latch holds a pulse until a port write clears it. Without this write the same
            // pulse would be counted at the next poll.
            trs_cassette_out(0);
            // The long gap is applied once, after the first pulse; from then on the port is polled
            // every 2 us.
            if (!cleared_once) {
                cleared_once = true;
                us += first_gap_us;
                continue;
            }
        }
        // Polling every 2 us notes a pulse up to 2 us late, which is why the tests on bit lengths
        // accept a difference of 3.
        us += 2;
    }
    trs_cassette_motor(0);
    return times;
}

// Intervals between the clock pulses of the bits, from latch times that
// hold clock pulses and, for 1 bits, data pulses.
std::vector<int> bit_lengths(const std::vector<double>& times, const Bytes& bytes)
{
    // The times do not tell a clock pulse from a data pulse, so the bytes must be the ones on the
    // tape, in order. For 0x80 the first bit is a 1: times[0] is its clock pulse, times[1] its
    // data pulse and times[2] the next clock pulse, so the first length is times[2] - times[0].
    std::vector<int> lengths;
    size_t at = 0;
    for (unsigned char byte : bytes) {
        for (int bit = 7; bit >= 0 && at + 1 < times.size(); bit--) {
            size_t next = at + (((byte >> bit) & 1) ? 2 : 1);
            // A bit's length needs the clock pulse after it; a bit whose successor was not polled
            // gets no entry.
            if (next >= times.size()) {
                break;
            }
            lengths.push_back(static_cast<int>(std::lround(times[next] - times[at])));
            at = next;
        }
    }
    return lengths;
}

TEST_F(CassettePort, CasBitsPlayWithTheirPulseTimes)
{
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {0x80, 0xA5, 0x00}));
    insert_tape(name);
    // The 23 lengths expected below add up to 57158 us, so 60000 us of polling reach the last of
    // them. The gap of 2 us is that of a reader that looks again at once, as Level II does.
    std::vector<double> times = latch_times(60000, 2);
    std::vector<int> lengths = bit_lengths(times, {0x80, 0xA5, 0x00});
    // 0x80: a 1 then seven 0s; 0xA5: every bit 1034 us longer; then 0s.
    const std::vector<int> expected = {2120, 2127, 2127, 2127, 2127, 2127, 2127, 2127,
                                       3154, 3161, 3154, 3161, 3161, 3154, 3161, 3154,
                                       2127, 2127, 2127, 2127, 2127, 2127, 2127};
    // This must stop the test rather than just fail, because the loop indexes lengths by the size
    // of expected.
    ASSERT_GE(lengths.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_NEAR(lengths[i], expected[i], 3) << "bit " << i;
    }
}

TEST_F(CassettePort, LevelOneTimingFollowsALongWaitAfterTheFirstWrite)
{
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {0x00, 0x00, 0xFF}));
    insert_tape(name);
    // A reader that stays away for 1500 us after its first write is taken for Level I. Three bytes
    // at about 3.8 ms a bit take some 93 ms, within the 120 ms polled.
    std::vector<double> times = latch_times(120000, 1500);
    std::vector<int> lengths = bit_lengths(times, {0x00, 0x00, 0xFF});
    ASSERT_GE(lengths.size(), 20u);
    // After the first bit the reader has shown itself as Level I: bits of
    // 250 baud, a 0 bit 3818 us and a 1 bit 3858 us.
    EXPECT_NEAR(lengths[3], 3818, 3);
    // Entry 3 lies in the first byte, 0x00, and entry 18 is the third bit of the third byte, 0xFF,
    // so the two checks cover a 0 bit and a 1 bit.
    EXPECT_NEAR(lengths[18], 3858, 3);
}

TEST_F(CassettePort, TapeEndsAfterEightMoreZeroBits)
{
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {0xFF}));
    insert_tape(name);
    // Sixteen bits take less than 40 ms, so polling for 200 ms would catch further pulses.
    std::vector<double> times = latch_times(200000, 2);
    // Sixteen pulses for the 1 bits, eight for the 0 bits played after the
    // last byte, and nothing after that.
    EXPECT_EQ(times.size(), 24u);
}

// --- WAV tapes -----------------------------------------------------------------

Bytes le32(uint32_t v)
{
    // WAV files store numbers with the low byte first; each cast keeps the low eight bits of the
    // shifted value.
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

Bytes le16(unsigned v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
}

// Joins parts in order, so a file can be written as nested chunks, each helper counting the size
// of what it wraps.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The terminating zero is left out, so a four-letter chunk id takes four bytes.
Bytes text(const char* s)
{
    return Bytes(s, s + strlen(s));
}

// The chunk size is 16 plus the extension, so two extra bytes give 18. Bytes per second are
// derived as rate * block; the other fields are stored as given, which lets a case combine values
// that do not fit together, such as 12 bits in a one-byte block.
Bytes fmt_chunk(unsigned format, unsigned channels, uint32_t rate, unsigned block, unsigned bits, Bytes extra = {})
{
    return cat({text("fmt "), le32(static_cast<uint32_t>(16 + extra.size())), le16(format), le16(channels),
                le32(rate), le32(rate * block), le16(block), le16(bits), extra});
}

// The RIFF size counts "WAVE" and the chunks but not the eight bytes before them. The plain case
// has 24 bytes of format chunk and 128 of data chunk, so the size is 156 in a file of 164 bytes.
Bytes riff(const Bytes& chunks)
{
    return cat({text("RIFF"), le32(static_cast<uint32_t>(chunks.size() + 4)), text("WAVE"), chunks});
}

// 200 us high and 200 us low, 20 times, at 10,000 samples per second.
Bytes square_samples()
{
    // Two milliseconds of the middle value 127 stand before and after the wave, making 20 + 80 +
    // 20 = 120 samples, or 12 ms.
    Bytes samples(20, 127);
    for (int i = 0; i < 20; i++) {
        samples.insert(samples.end(), {254, 254, 0, 0});
    }
    samples.insert(samples.end(), 20, 127);
    return samples;
}

// No padding is added, so the sample count must be even wherever another chunk follows.
Bytes data_chunk(const Bytes& samples)
{
    return cat({text("data"), le32(static_cast<uint32_t>(samples.size())), samples});
}

// A 1500-baud tape as the Model III's high-speed reader meets it: each bit
// is a cycle, high then low, and the reader times a bit to the rising edge
// of the next one, so that the last bit of the tape needs one rising edge
// more. Tapes made elsewhere end their last half cycle at the middle level;
// they must end with that edge as a CAS tape does.
struct EndCase {
    const char* name;
    const char* suffix;
    Bytes (*tape)(const Bytes& bytes);
};

constexpr double kLeaderUs = 1100000;  // past the high-speed reader's start

double half_us(int bit)
{
    return bit ? 188 : 376;
}

Bytes cas_1500(const Bytes& bytes)
{
    Bytes tape(138, 0x00);  // about 1.1 s of 0 bits before the data
    tape.insert(tape.end(), bytes.begin(), bytes.end());
    return tape;
}

Bytes cpt_record(double us, int level)
{
    const unsigned word = static_cast<unsigned>(std::lround(us)) << 2 | static_cast<unsigned>(level);
    return {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8)};
}

Bytes cpt_1500(const Bytes& bytes)
{
    Bytes tape = cat({cpt_record(0x3FFE, 0)});
    for (double us = 0x3FFE; us < kLeaderUs; us += 0x3FFE) {
        tape = cat({tape, cpt_record(0x3FFE, 0)});
    }
    double held = 0;  // the time at the current level before the next change
    for (unsigned char byte : bytes) {
        for (int bit = 7; bit >= 0; bit--) {
            const double h = half_us((byte >> bit) & 1);
            tape = cat({tape, cpt_record(held, 1), cpt_record(h, 2)});
            held = h;
        }
    }
    return cat({tape, cpt_record(held, 0), cpt_record(2000, 0)});
}

Bytes wav_1500(const Bytes& bytes)
{
    constexpr double rate = 44100;
    Bytes samples(static_cast<size_t>(kLeaderUs * rate / 1e6), 127);
    double t = 0;
    auto run = [&](double us, unsigned char value) {
        const long from = std::lround(t * rate / 1e6);
        t += us;
        samples.insert(samples.end(), static_cast<size_t>(std::lround(t * rate / 1e6) - from), value);
    };
    for (unsigned char byte : bytes) {
        for (int bit = 7; bit >= 0; bit--) {
            run(half_us((byte >> bit) & 1), 254);
            run(half_us((byte >> bit) & 1), 0);
        }
    }
    run(2000, 127);
    return riff(cat({fmt_chunk(1, 1, 44100, 1, 8), data_chunk(samples)}));
}

std::string end_name(const ::testing::TestParamInfo<EndCase>& info)
{
    return info.param.name;
}

class TapeEnd : public CassettePort, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TapeEnd, At1500BaudTheLastBitGetsItsEdge)
{
    const EndCase& c = GetParam();
    use_model(MODEL_III);
    trs_interrupt_mask_write(0x03);  // the high-speed reader's edge interrupts
    const Bytes bytes = {0x55, 0x7F, 0x12, 0xC3};
    const std::string name = scratch.name(c.suffix);
    ASSERT_TRUE(write_bytes(name, c.tape(bytes)));
    insert_tape(name);
    at(0);
    trs_cassette_motor(1);
    // The reader waits for the high-speed start a second after the motor;
    // the tape plays from its first read on.
    constexpr double kFirstRead = 1000100;
    at(kFirstRead);
    int rises = 0;
    int level = 0;
    for (double us = kFirstRead; us < kFirstRead + kLeaderUs + 32 * 752 + 100000; us += 20) {
        at(us);
        const int now = trs_cassette_in() & 1;
        rises += now && !level;
        level = now;
    }
    trs_cassette_motor(0);
    EXPECT_GE(rises, 33) << "32 bits and the edge after the last";
}

const EndCase kEnds[] = {
    {"Cas", ".cas", cas_1500},
    {"CptEndingAtTheMiddle", ".cpt", cpt_1500},
    {"WavEndingAtTheMiddle", ".wav", wav_1500},
};

INSTANTIATE_TEST_SUITE_P(Cassette, TapeEnd, ::testing::ValuesIn(kEnds), end_name);

struct WavCase {
    const char* name;
    Bytes file;
    // Text that must appear in the output when the file is refused; it is compared as a part, not
    // as the whole output.
    const char* message;  // nullptr: accepted
};

std::vector<WavCase> wav_cases()
{
    const Bytes samples = square_samples();
    // The format that is accepted: PCM, mono, 10000 samples per second, one byte and 8 bits per
    // sample. Most refused cases change one of these values.
    const Bytes good_fmt = fmt_chunk(1, 1, 10000, 1, 8);
    // The odd size 3 is followed by a padding byte that the size does not count. A reader that
    // skipped three bytes instead of four would look for the next chunk id one byte too early.
    const Bytes list = cat({text("LIST"), le32(3), text("abc"), Bytes{0}});
    // An oversized data chunk is accepted and plays to the end of the file, while an oversized
    // chunk before the data is skipped past the end, so no data chunk is found and the id is
    // reported as ''. In the garbage case the bytes 0x00 and 0xFF are shown as question marks, and
    // the expected text stops after them.
    return {
        {"plain", riff(cat({good_fmt, data_chunk(samples)})), nullptr},
        {"list chunk before the data", riff(cat({good_fmt, list, data_chunk(samples)})), nullptr},
        {"list chunk before the format", riff(cat({list, good_fmt, data_chunk(samples)})), nullptr},
        {"format chunk with an extension", riff(cat({fmt_chunk(1, 1, 10000, 1, 8, {0, 0}), data_chunk(samples)})),
         nullptr},
        {"data size beyond the file",
         riff(cat({good_fmt, text("data"), le32(0x7FFFFFF0), samples})), nullptr},
        {"stereo", riff(cat({fmt_chunk(1, 2, 10000, 2, 8), data_chunk(samples)})), "unusable wav file: must be mono"},
        {"16-bit", riff(cat({fmt_chunk(1, 1, 10000, 2, 16), data_chunk(samples)})),
         "unusable wav file: must be 1 bytes/sample"},
        {"12-bit in one byte", riff(cat({fmt_chunk(1, 1, 10000, 1, 12), data_chunk(samples)})),
         "unusable wav file: must be 8 bits/sample"},
        {"float", riff(cat({fmt_chunk(3, 1, 10000, 1, 8), data_chunk(samples)})), "unusable wav file: must be pcm"},
        {"rate 0", riff(cat({fmt_chunk(1, 1, 0, 1, 8), data_chunk(samples)})),
         "unusable wav file: sample rate 0 not supported"},
        {"short format chunk", riff(cat({text("fmt "), le32(14), Bytes(14, 1), data_chunk(samples)})),
         "unusable wav file: format chunk of 14 bytes"},
        {"data before format", riff(cat({data_chunk(samples), good_fmt})),
         "unusable wav file: expected chunk id 'fmt ', got 'data'"},
        {"no data", riff(good_fmt), "unusable wav file: expected chunk id 'data', got ''"},
        {"not RIFF", cat({text("RIFX"), le32(100), text("WAVE"), good_fmt}),
         "unusable wav file: expected chunk id 'RIFF', got 'RIFX'"},
        {"not WAVE", cat({text("RIFF"), le32(100), text("AVI "), good_fmt}),
         "unusable wav file: expected chunk id 'WAVE', got 'AVI '"},
        {"empty", {}, "unusable wav file: expected chunk id 'RIFF', got ''"},
        {"garbage", Bytes{0x00, 0xFF, 0x10, 0x80, 0x7F, 0x01}, "unusable wav file: expected chunk id 'RIFF', got '??"},
        {"chunk size beyond the file", riff(cat({good_fmt, text("LIST"), le32(0xFFFFFFF0), data_chunk(samples)})),
         "unusable wav file: expected chunk id 'data', got ''"},
    };
}

// Every case is read on the Model III: an accepted tape shows its square
// wave in bit 0, a refused one its message. Neither is ever written to.
TEST_F(CassettePort, WavHeadersAreCheckedAndRefusedTapesAreLeftAlone)
{
    use_model(MODEL_III);
    for (const WavCase& c : wav_cases()) {
        SCOPED_TRACE(c.name);
        std::string name = scratch.name(".wav");
        ASSERT_TRUE(write_bytes(name, c.file));
        insert_tape(name);
        trs_cancel_event();
        ::testing::internal::CaptureStdout();
        z80_state.t_count = kStart;
        trs_cassette_motor(1);
        std::string seen;
        // One read in the middle of each 100 us sample, 120 reads for the 120 samples.
        for (double us = 50; us < 12000; us += 100) {
            z80_state.t_count = kStart + static_cast<tstate_t>(us * z80_state.clockMHz);
            seen += (trs_cassette_in() & 1) ? '1' : '.';
        }
        trs_cassette_motor(0);
        std::string out = ::testing::internal::GetCapturedStdout();
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            // A refused tape must not show a high level at any read, so nothing of its data
            // reaches the port.
            EXPECT_EQ(seen.find('1'), std::string::npos);
        } else {
            EXPECT_EQ(out, "");
            // Each half wave lasts two reads. Five full periods are looked for at any place, so
            // the test does not depend on exactly when playing begins.
            EXPECT_NE(seen.find("11..11..11..11..11.."), std::string::npos) << seen;
        }
        EXPECT_EQ(read_bytes(name), c.file) << "a tape being read was changed";
    }
}

TEST_F(CassettePort, WavRefusedForWritingIsLeftAlone)
{
    for (const WavCase& c : wav_cases()) {
        // Cases without a message are valid files that a recording may change, and an empty file
        // has no contents to keep.
        if (!c.message || c.file.empty()) {
            continue;
        }
        SCOPED_TRACE(c.name);
        std::string name = scratch.name(".wav");
        ASSERT_TRUE(write_bytes(name, c.file));
        insert_tape(name);
        ::testing::internal::CaptureStdout();
        // One pulse is enough to make the recorder open the tape for writing, which is where the
        // header is checked.
        record({{1000, 1}, {1200, 2}, {1400, 0}}, 3000);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(read_bytes(name), c.file);
    }
}

uint32_t u32_at(const Bytes& b, size_t at)
{
    // The top byte is cast before its shift because a byte of 0x80 or more, promoted to int, would
    // run into the sign bit. The caller must make sure that at + 3 lies inside the bytes.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(CassettePort, WrittenWavHasItsSizesAndTheSamplesOfEachLevel)
{
    // At 10000 samples per second one sample is 100 us, so the times below turn into whole
    // samples. The rate is global and must be set before the recording starts.
    cassette_default_sample_rate = 10000;
    std::string name = scratch.name(".wav");
    insert_tape(name);
    record({{1000, 1}, {1300, 2}, {1600, 0}}, 2000);
    trs_cassette_remove();
    // Restored before the first ASSERT, which could leave the test early and pass the changed rate
    // on to later tests.
    cassette_default_sample_rate = DEFAULT_SAMPLE_RATE;
    Bytes file = read_bytes(name);
    // The header is 12 bytes of RIFF and WAVE, 24 of format chunk and 8 of data chunk id and size.
    ASSERT_GE(file.size(), 44u);
    Bytes header(file.begin(), file.begin() + 44);
    EXPECT_EQ(bytes_text(header),
              bytes_text(cat({text("RIFF"), le32(static_cast<uint32_t>(file.size() - 8)), text("WAVEfmt "), le32(16),
                              le16(1), le16(1), le32(10000), le32(10000), le16(1), le16(8), text("data"),
                              le32(static_cast<uint32_t>(file.size() - 44))})));
    Bytes samples(file.begin() + 44, file.end());
    // The motor starts at 0 and the first change comes at 1000 us: 10 middle samples. Then 300 us
    // high give three of 254, 300 us low three of 0, and the 400 us until the motor stops four of
    // 127, 20 samples in all.
    Bytes expected(10, 127);
    expected.insert(expected.end(), 3, 254);
    expected.insert(expected.end(), 3, 0);
    expected.insert(expected.end(), 4, 127);
    EXPECT_EQ(bytes_text(samples), bytes_text(expected));
}

// Recording over the middle of a tape, as on a real recorder, keeps what
// follows; a chunk before the data keeps its place.
TEST_F(CassettePort, WavWrittenInTheMiddleKeepsTheRestAndItsChunks)
{
    const Bytes list = cat({text("LIST"), le32(4), text("abcd")});
    Bytes samples(100, 127);
    // A marker in the last sample shows whether the end of the tape survives.
    samples[99] = 0x11;
    const Bytes original = riff(cat({fmt_chunk(1, 1, 10000, 1, 8), list, data_chunk(samples)}));
    std::string name = scratch.name(".wav");
    ASSERT_TRUE(write_bytes(name, original));
    insert_tape(name);
    // Here 12 + 24 + 12 + 8 = 56: the RIFF header, the format chunk, the LIST chunk and the data
    // chunk's own header.
    const int data_at = static_cast<int>(original.size() - samples.size());
    // Positions count bytes of the file, header included, so this is sample 10.
    trs_set_cassette_position(data_at + 10);
    // At 100 us a sample this covers 16 samples, 10 to 25: ten middle, three high and three low.
    record({{1000, 1}, {1300, 2}}, 1600);
    trs_cassette_remove();
    Bytes file = read_bytes(name);
    ASSERT_EQ(file.size(), original.size());
    // The recording lies inside the old data, so the sizes in the header do not change either.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + data_at), Bytes(original.begin(), original.begin() + data_at));
    // The recording starts at sample 10 and has ten middle samples first, so the first high one is
    // sample 20.
    EXPECT_EQ(file[data_at + 10 + 10], 254);
    EXPECT_EQ(file.back(), 0x11);
}

// --- The state machine ----------------------------------------------------------

TEST_F(CassettePort, FailedOpenParksTheStateUntilTheMotorStops)
{
    std::string name = scratch.name(".cas");  // does not exist
    insert_tape(name);
    trs_cassette_motor(1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(trs_cassette_in(), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("couldn't read " + name + ": No such file or directory"), std::string::npos) << out;
    // assert_state gives 1 when the recorder is in the state asked for. After a failed open it
    // gives -1 for reading, writing and sound alike, so the open is not tried again at each port
    // access.
    EXPECT_EQ(assert_state(CASSETTE_READING), -1);
    EXPECT_EQ(assert_state(CASSETTE_WRITING), -1);
    EXPECT_EQ(assert_state(CASSETTE_SOUND), -1);
    ::testing::internal::CaptureStdout();
    trs_cassette_in();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the failure is reported once";
    trs_cassette_motor(0);
    EXPECT_EQ(assert_state(CASSETTE_CLOSED), 1);
    // The file is created while the motor is off, so the next start must try the open afresh.
    ASSERT_TRUE(write_bytes(name, {0xFF}));
    trs_cassette_motor(1);
    // Gives the tape time to reach its first pulse, which the latch then shows as 0x80.
    at(100);
    EXPECT_EQ(trs_cassette_in(), 0x80) << "the tape reads once the motor starts again";
}

TEST_F(CassettePort, StatesChangeAsTheUseOfThePortChanges)
{
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {0xAA, 0x55}));
    insert_tape(name);
    EXPECT_EQ(assert_state(CASSETTE_CLOSED), 1);
    trs_cassette_motor(1);
    trs_cassette_in();
    EXPECT_EQ(assert_state(CASSETTE_READING), 1) << "a read with the motor on reads the tape";
    at(10);
    trs_cassette_out(1);
    EXPECT_EQ(assert_state(CASSETTE_READING), 1) << "writes while reading only clear the latch";
    // Reading lasts until the motor stops, so the motor must go off and on again before a port
    // write can start a recording.
    trs_cassette_motor(0);
    EXPECT_EQ(assert_state(CASSETTE_CLOSED), 1) << "the motor stopping closes the tape";
    trs_cassette_motor(1);
    at(20000);
    trs_cassette_out(1);
    EXPECT_EQ(assert_state(CASSETTE_WRITING), 1) << "a write with the motor on records";
    at(20200);
    trs_cassette_out(2);
    at(20400);
    trs_cassette_out(0);
    trs_cassette_in();
    EXPECT_EQ(assert_state(CASSETTE_WRITING), 1) << "once recording, reads do not switch to playing";
    trs_cassette_motor(0);
    EXPECT_EQ(assert_state(CASSETTE_CLOSED), 1);
    // The motor is off from here on, so output goes to sound instead of the tape, and each kind of
    // output takes the state over from the one before.
    trs_sound_out(1);
    EXPECT_EQ(assert_state(CASSETTE_SOUND), 1) << "the sound port with the motor off plays";
    trs_orch90_out(1, 0x40);
    EXPECT_EQ(assert_state(CASSETTE_ORCH90), 1);
    trs_cassette_out(0);
    EXPECT_EQ(assert_state(CASSETTE_ORCH90), 1) << "a middle level alone starts no sound";
    trs_cassette_out(2);
    EXPECT_EQ(assert_state(CASSETTE_SOUND), 1) << "the Model I cassette output is a sound port too";
    trs_cassette_reset();
    EXPECT_EQ(assert_state(CASSETTE_CLOSED), 1);
}

TEST_F(CassettePort, SoundDoesNotForgetTheTape)
{
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {0xFF}));
    insert_tape(name);
    // With the motor off, cassette output is sound although a tape is inserted. Two changes make
    // the sound path really run before the tape is used.
    trs_cassette_out(1);
    at(1000);
    trs_cassette_out(2);
    at(2000);
    EXPECT_STREQ(trs_cassette_getfilename(), name.c_str());
    trs_cassette_motor(1);
    at(2100);
    EXPECT_EQ(trs_cassette_in(), 0x80) << "the tape still plays after the sound";
}

TEST_F(CassettePort, SoundEventsEndWhenTheTapeStarts)
{
    std::string name = scratch.name(".cas");
    insert_tape(name);
    trs_cassette_out(1);
    at(1000);
    trs_cassette_out(2);
    EXPECT_EQ(trs_event_scheduled(), transition_out) << "a held level is to be flushed";
    // With the motor on, the next write opens the tape for recording. The sound's pending flush
    // must be gone by then, since it would act on the state of a recorder that is now writing.
    trs_cassette_motor(1);
    trs_cassette_out(1);
    EXPECT_EQ(assert_state(CASSETTE_WRITING), 1);
    EXPECT_NE(trs_event_scheduled(), transition_out);
    EXPECT_NE(trs_event_scheduled(), assert_state_event) << "a sound event must not close the tape";
}

// Sound never makes another device's pending event fire early.
TEST_F(CassettePort, SoundLeavesOtherDevicesEventsPending)
{
    // Static, so that the lambda below can count without capturing and still convert to a plain
    // function pointer.
    static int fired;
    // A static keeps its value when the test is repeated in the same process.
    fired = 0;
    // The test does not move the clock, so the event cannot fall due; a count above zero means
    // that sound output ran the handler early.
    trs_schedule_event([](int) { fired++; }, 0, 1000000);
    trs_cassette_out(1);
    trs_cassette_out(2);
    trs_sound_out(1);
    trs_orch90_out(3, 0x10);
    EXPECT_EQ(fired, 0);
    trs_cancel_event();
}

// --- Media -----------------------------------------------------------------------

TEST_F(CassettePort, PositionAndLengthFollowTheTape)
{
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, Bytes(300, 0)));
    EXPECT_EQ(trs_get_cassette_length(), 0);
    EXPECT_EQ(trs_get_cassette_position(), 0);
    insert_tape(name);
    EXPECT_EQ(trs_get_cassette_length(), 300);
    EXPECT_EQ(trs_get_cassette_position(), 0);
    trs_cassette_motor(1);
    trs_cassette_in();
    // A 0 bit lasts about 2127 us and 20000 / 2127 is 9.4, so the tape is past the eight bits of
    // the first byte. The position counts bytes already taken from the file, hence 2.
    at(20000);
    trs_cassette_in();
    EXPECT_EQ(trs_get_cassette_position(), 2) << "ten bits played: the second byte is being read";
    trs_cassette_motor(0);
    EXPECT_EQ(trs_get_cassette_position(), 2);
    trs_set_cassette_position(250);
    EXPECT_EQ(trs_get_cassette_position(), 250);
    // A position below zero is held to 0.
    trs_set_cassette_position(-4);
    EXPECT_EQ(trs_get_cassette_position(), 0);
    trs_cassette_remove();
    EXPECT_EQ(trs_get_cassette_position(), 0);
    EXPECT_STREQ(trs_cassette_getfilename(), "");
}

TEST_F(CassettePort, OverlongNamesAreRefused)
{
    std::string name = scratch.name(".cas");
    insert_tape(name);
    // 5 + 1100 + 4 = 1109 characters. The refusal must leave the tape inserted before in place,
    // which the last check shows.
    std::string too_long = "/tmp/" + std::string(1100, 'x') + ".cas";
    ::testing::internal::CaptureStdout();
    insert_tape(too_long);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("longer than 1023 characters"), std::string::npos) << out;
    EXPECT_STREQ(trs_cassette_getfilename(), name.c_str());
}

// However a recording ends, the tape holds everything written, the last
// unfinished byte included, and a WAV tape has its sizes.
TEST_F(CassettePort, EveryEndOfARecordingCompletesTheTape)
{
    struct EndCase {
        const char* name;
        std::function<void()> end;
    };
    const EndCase cases[] = {
        {"motor off", [] { trs_cassette_motor(0); }},
        {"flush at exit", [] { trs_cassette_flush(); }},
        {"reset", [] { trs_cassette_reset(); }},
        {"removed", [] { trs_cassette_remove(); }},
        {"another tape", [] {
             char other[] = "/nonexistent/other.cas";
             trs_cassette_insert(other);
         }},
        {"position set", [] { trs_set_cassette_position(0); }},
    };
    for (const EndCase& c : cases) {
        for (const char* suffix : {".cas", ".wav"}) {
            SCOPED_TRACE(std::string(c.name) + suffix);
            std::string name = scratch.name(suffix);
            insert_tape(name);
            std::vector<std::pair<double, int>> changes;
            double t = 1000;
            for (int bit = 0; bit < 12; bit++) {
                t = bit500(changes, t, 1);
            }
            start_recording(changes);
            at(t + 100);
            c.end();
            Bytes file = read_bytes(name);
            if (std::string(suffix) == ".cas") {
                EXPECT_EQ(bytes_text(file), "FF F0 ");
            } else {
                ASSERT_GT(file.size(), 44u);
                EXPECT_EQ(u32_at(file, 4), file.size() - 8);
                EXPECT_EQ(u32_at(file, 40), file.size() - 44);
            }
            trs_cassette_motor(0);
            trs_cassette_remove();
        }
    }
}

// A recording is in its file while it goes on, at most half a second
// behind: an emulator killed in the middle of a CSAVE leaves the tape up
// to then (a WAV tape with sizes that match what it holds). The recording
// here lasts 0.6 s, less than what the file's buffer would hold.
TEST_F(CassettePort, ARecordingReachesItsFileEveryHalfSecond)
{
    for (const char* suffix : {".cas", ".cpt", ".wav"}) {
        SCOPED_TRACE(suffix);
        const std::string name = scratch.name(suffix);
        insert_tape(name);
        std::vector<std::pair<double, int>> changes;
        double t = 1000;
        while (t < 600000) {
            t = bit500(changes, t, 1);
        }
        start_recording(changes);
        const Bytes file = read_bytes(name);
        // What was recorded in the first 0.1 s, at least: a 1 bit is two
        // pulses, six level changes of two bytes each on a CPT tape.
        if (std::string(suffix) == ".cas") {
            EXPECT_GE(file.size(), 100000u / 2120 / 8);
        } else if (std::string(suffix) == ".cpt") {
            EXPECT_GE(file.size(), 12u * 100000 / 2120);
        } else {
            // The sizes cover the samples up to the last time it reached
            // the file.
            ASSERT_GE(file.size(), 44u + 44100 / 10);
            EXPECT_GE(u32_at(file, 40), 44100u / 10);
            EXPECT_LE(u32_at(file, 40), file.size() - 44);
            EXPECT_EQ(u32_at(file, 4), u32_at(file, 40) + 36);
        }
        trs_cassette_motor(0);
        trs_cassette_remove();
    }
}

// Records four 1 bits into `name` and leaves the motor running.
void record_four_ones(const std::string& name)
{
    insert_tape(name);
    std::vector<std::pair<double, int>> changes;
    double t = 1000;
    for (int bit = 0; bit < 4; bit++) {
        t = bit500(changes, t, 1);
    }
    // The clock is set by hand here, so no events fire during the recording.
    z80_state.t_count = kStart;
    trs_cassette_motor(1);
    for (const auto& change : changes) {
        z80_state.t_count = kStart + static_cast<tstate_t>(change.first * z80_state.clockMHz);
        trs_cassette_out(change.second);
    }
}

// The orderly exit, run in a child process: the tape on disk afterwards
// holds the recording.
TEST_F(CassettePort, ExitCompletesATapeBeingWritten)
{
    std::string name = scratch.name(".cas");
    // The child has its own copy of the recorder, so its recording can reach this process through
    // the file alone. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            record_four_ones(name);
            trs_exit();
        },
        ::testing::ExitedWithCode(0), "");
    // Four 1 bits filled up with four 0 bits.
    EXPECT_EQ(bytes_text(read_bytes(name)), "F0 ");
}

TEST_F(CassettePort, ReadOnlyTapeIsNotRecreated)
{
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {1, 2, 3}));
    chmod(name.c_str(), 0444);
    insert_tape(name);
    ::testing::internal::CaptureStdout();
    record({{1000, 1}, {1128, 2}, {1256, 0}}, 9000);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("couldn't write " + name), std::string::npos) << out;
    EXPECT_GE(read_bytes(name).size(), 3u) << "an existing tape is never truncated";
    // One recorded bit reaches no further than the first byte, so a changed third byte would mean
    // that the file had been created anew.
    EXPECT_EQ(read_bytes(name)[2], 3);
}

// Empty tapes end at once, after the eight 0 bits that follow every tape;
// tapes beyond the 2 GB that positions can count play up to
// there, and recording stops there with a message.
TEST_F(CassettePort, EmptyAndOversizedTapesEndQuietly)
{
    struct EmptyCase {
        const char* suffix;
        size_t pulses;
    };
    for (const EmptyCase& c : {EmptyCase{".cas", 8}, EmptyCase{".cpt", 8}}) {
        SCOPED_TRACE(c.suffix);
        std::string name = scratch.name(c.suffix);
        ASSERT_TRUE(write_bytes(name, {}));
        insert_tape(name);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(latch_times(100000, 2).size(), c.pulses);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(read_bytes(name).empty());
    }
    std::string name = scratch.name(".cas");
    FILE* f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const long long size = 3LL << 30;
    if (ftruncate(fileno(f), size) != 0) {
        fclose(f);
        GTEST_SKIP() << "no room for a sparse 3 GB tape in the temporary folder";
    }
    fclose(f);
    insert_tape(name);
    EXPECT_EQ(trs_get_cassette_length(), INT_MAX);
    trs_set_cassette_position(INT_MAX - 1);
    // One byte before the limit: its eight 0 bits, eight more, then the end.
    EXPECT_EQ(latch_times(100000, 2).size(), 16u);
    trs_set_cassette_position(INT_MAX);
    ::testing::internal::CaptureStdout();
    std::vector<std::pair<double, int>> changes;
    double t = 1000;
    for (int bit = 0; bit < 9; bit++) {
        t = bit500(changes, t, 1);
    }
    record(changes, t + 100);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("couldn't write " + name + ": the tape is full"), std::string::npos) << out;
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
}

// --- Snapshots -------------------------------------------------------------------

// What the latch shows over the next `ms` milliseconds of a Model I tape.
std::string latch_pattern(double from_us, double ms)
{
    std::string seen;
    for (double us = from_us; us < from_us + ms * 1000; us += 20) {
        z80_state.t_count = kStart + static_cast<tstate_t>(us * z80_state.clockMHz);
        // The latch is cleared as soon as it is seen, so each '^' stands for one pulse and the
        // string records when the pulses came, to within 20 us.
        int latch = trs_cassette_in();
        seen += latch ? '^' : '.';
        if (latch) {
            trs_cassette_out(0);
        }
    }
    return seen;
}

TEST_F(CassettePort, SnapshotResumesATapeWhereItWas)
{
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
    insert_tape(name);
    trs_cassette_motor(1);
    // Brings the tape 30 ms in, so the snapshot is taken while it plays. The 64 bits last at least
    // 64 * 2120 us, over 135 ms, so the 90 ms used here stay within the recorded bytes.
    latch_pattern(0, 30);
    FILE* snapshot = tmpfile();
    ASSERT_NE(snapshot, nullptr);
    trs_cassette_save(snapshot);
    // The snapshot is of the recorder alone; the test keeps the CPU clock itself and puts it back
    // before playing on.
    const tstate_t saved_at = z80_state.t_count;
    std::string after_save = latch_pattern(30000, 60);
    // With the motor stopped and the tape out, what plays after the load must come from the
    // snapshot, the running motor included.
    trs_cassette_motor(0);
    trs_cassette_remove();
    rewind(snapshot);
    trs_cassette_load(snapshot);
    fclose(snapshot);
    z80_state.t_count = saved_at;
    EXPECT_STREQ(trs_cassette_getfilename(), name.c_str());
    EXPECT_EQ(latch_pattern(30000, 60), after_save);
}

TEST_F(CassettePort, DebugTapeFromASnapshotPlaysItsLines)
{
    use_model(MODEL_III);
    std::string name = scratch.name(".txt");
    // A line gives a level and the microseconds that pass before it begins: high from 200 us, low
    // from 400 us, high from 600 us. The middle level at 800 us leaves bit 0 as it was, so the
    // last eight samples compared are all '1'.
    ASSERT_TRUE(write_bytes(name, text("1 200\n2 200\n1 200\n0 200\nnot a line\n1 200\n")));
    insert_tape(name);
    FILE* snapshot = tmpfile();
    ASSERT_NE(snapshot, nullptr);
    trs_cassette_save(snapshot);
    // The format follows the name (2 + its length) and the position.
    fseek(snapshot, static_cast<long>(2 + name.size() + 4), SEEK_SET);
    // The number 5 with its low byte first selects the debug format; the test writes it over the
    // format that was saved.
    const Uchar debug_format[4] = {5, 0, 0, 0};
    fwrite(debug_format, 1, 4, snapshot);
    rewind(snapshot);
    trs_cassette_load(snapshot);
    fclose(snapshot);
    trs_cancel_event();
    ::testing::internal::CaptureStdout();
    std::string seen = play_levels(2000);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Twenty samples of 50 us cover the first 1000 us, the time described by the four lines before
    // the unreadable one.
    EXPECT_EQ(seen.substr(0, 20), "....1111....11111111");
    EXPECT_NE(out.find("unreadable line"), std::string::npos) << out;
}

// A damaged snapshot must leave the recorder usable: every value read is
// held to its range.
TEST_F(CassettePort, GarbageSnapshotLeavesAUsableRecorder)
{
    // The fixed seed makes the 200 snapshots the same in every run, so a failing round can be
    // repeated.
    uint32_t seed = 1;
    ::testing::internal::CaptureStdout();
    for (int round = 0; round < 200; round++) {
        FILE* snapshot = tmpfile();
        ASSERT_NE(snapshot, nullptr);
        // A name length of zero, so that the random bytes do not become the name of some file to
        // open.
        const Uchar name_length[2] = {0, 0};
        fwrite(name_length, 1, 2, snapshot);
        for (int i = 0; i < 400; i++) {
            seed = seed * 1103515245u + 12345u;
            // The byte comes from the middle of the seed, since the lowest bits of a generator of
            // this kind repeat after a short period.
            fputc(static_cast<int>(seed >> 16) & 0xFF, snapshot);
        }
        rewind(snapshot);
        trs_cassette_load(snapshot);
        fclose(snapshot);
        // Drives reading, writing, the flush of a held level and the sound update from whatever
        // state was loaded. The levels run from 0 to 3, one more than the three that exist.
        for (int step = 0; step < 50; step++) {
            z80_state.t_count += 5000;
            trs_cassette_in();
            trs_cassette_out(step & 3);
            transition_out(FLUSH);
            trs_cassette_update(0);
        }
        trs_cancel_event();
        trs_cassette_motor(0);
        trs_cassette_remove();
    }
    ::testing::internal::GetCapturedStdout();
    // After the last round an ordinary tape must still play, which shows that nothing of the
    // garbage stayed behind.
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {0xFF}));
    insert_tape(name);
    z80_state.t_count = kStart;
    trs_cassette_motor(1);
    at(100);
    EXPECT_EQ(trs_cassette_in(), 0x80);
}

}  // namespace
