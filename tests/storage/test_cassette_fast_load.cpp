// Fast tape loading: with the setting on, a tape being read runs unpaced
// (the host clock barely moves while the emulated one runs through the
// whole load) and loads the same bytes as a paced load; pacing returns once
// the motor stops, and recording is paced as ever.
#include "storage/cassette_machine.h"

using namespace cassette_test;

namespace {

#ifdef HAVE_CASSETTE_TAPE

constexpr size_t kRecords = 1500;  // bytes loaded after the sync byte

// A host clock that moves only when pacing sleeps, with a watchdog that
// stops the CPU loop past `limit`.
uint32_t host_ms;
tstate_t stop_at;
uint32_t sleeping_ticks()
{
    if (z80_state.t_count >= stop_at) {
        trs_continuous = 0;
    }
    return host_ms;
}
void sleep_ms(uint32_t ms)
{
    host_ms += ms;
}

struct Timing {
    double emulated_s;
    double slept_s;
};

struct FastLoadCase {
    const char* name;
    int model;
    bool high_speed;  // 1500 baud, read through the edge interrupts
};

class FastLoad : public WithSpores<FastLoadCase> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithSpores::SetUp());
        if (IsSkipped()) {
            return;
        }
        tape = GetParam().high_speed ? as_1500_baud(spores) : spores;
        tape_name = scratch.name(".cas");
        ASSERT_TRUE(write_bytes(tape_name, tape));
    }

    void TearDown() override
    {
        WithSpores::TearDown();
        trs_cassette_fast_load = DEFAULT_CASSETTE_FAST_LOAD;
        trs_timer_set_host_clock(nullptr, nullptr);
    }

    // Runs the tape program at `entry` through the paced CPU loop until it
    // stops, with fast loading as given.
    Timing run_program(int entry, int fast, const Bytes& data, int count)
    {
        trs_cassette_fast_load = fast;
        boot_tape_program(GetParam().model, entry, data, count);
        trs_timer_init();
        host_ms = 0;
        stop_at = z80_state.t_count + 2000000000ull;
        trs_timer_set_host_clock(sleeping_ticks, sleep_ms);
        const tstate_t start = z80_state.t_count;
        z80_run(1);
        EXPECT_EQ(z80_state.pc.word, cassette_tape_stopped) << "the program did not finish";
        return {static_cast<double>(z80_state.t_count - start) / (z80_state.clockMHz * 1e6), host_ms / 1000.0};
    }

    Bytes load(int fast, Timing* timing)
    {
        insert_tape(tape_name);
        const int entry = GetParam().high_speed ? cassette_tape_read1500 : cassette_tape_read500;
        *timing = run_program(entry, fast, {}, static_cast<int>(kRecords));
        return buffer_contents(kRecords);
    }

    Bytes tape;
    std::string tape_name;
};

TEST_P(FastLoad, LoadsTheSameBytesUnpacedAndPacesAgainAfterTheMotorStops)
{
    Timing paced{};
    const Bytes paced_bytes = load(0, &paced);
    Timing fast{};
    const Bytes fast_bytes = load(1, &fast);

    const Bytes expected(tape.begin() + kSporesLeader, tape.begin() + kSporesLeader + kRecords);
    EXPECT_TRUE(paced_bytes == expected) << "paced load";
    EXPECT_TRUE(fast_bytes == expected) << "fast load";
    EXPECT_GT(paced.emulated_s, 5.0);
    EXPECT_NEAR(paced.slept_s, paced.emulated_s, paced.emulated_s * 0.05) << "paced: host time follows";
    EXPECT_NEAR(fast.emulated_s, paced.emulated_s, paced.emulated_s * 0.05);
    // The motor runs for about a second before the reader reads the tape.
    EXPECT_LT(fast.slept_s, 1.5) << "unpaced while the tape is read, of " << fast.emulated_s << " s";

    // Motor off: ten more seconds of emulated time take ten of the host's.
    const uint32_t before = host_ms;
    const tstate_t ten_seconds = static_cast<tstate_t>(10 * z80_state.clockMHz * 1e6);
    stop_at = z80_state.t_count + ten_seconds;
    z80_state.pc.word = cassette_tape_stopped;
    z80_run(1);
    EXPECT_NEAR((host_ms - before) / 1000.0, 10.0, 0.5);
}

TEST_P(FastLoad, RecordingStaysPaced)
{
    const std::string name = scratch.name(".cas");
    insert_tape(name);
    const Bytes data(tape.begin(), tape.begin() + kSporesLeader + 200);
    const int entry = GetParam().high_speed ? cassette_tape_write1500 : cassette_tape_write500;
    const Timing recorded = run_program(entry, 1, data, static_cast<int>(data.size()));
    trs_cassette_remove();
    EXPECT_TRUE(read_bytes(name) == data);
    EXPECT_GT(recorded.emulated_s, 1.0);
    EXPECT_NEAR(recorded.slept_s, recorded.emulated_s, recorded.emulated_s * 0.05);
}

const FastLoadCase kCases[] = {
    {"ModelI_500", MODEL_I, false},
    {"ModelIII_1500", MODEL_III, true},
};

INSTANTIATE_TEST_SUITE_P(Cassette, FastLoad, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FastLoadCase>& info) { return info.param.name; });

#endif

}  // namespace
