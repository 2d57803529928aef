// Sound as the host hears it: SDL's file-backed audio driver writes every
// buffer the device plays into a file, and the tests read the samples back.
// The emulated time of each level change is set by hand, as the CPU loop
// would set it, and the level changes reach the sound through the ports.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bus/trs_io.h"
#include "storage/cassette_machine.h"

using namespace cassette_test;

namespace {

constexpr tstate_t kStart = 1000000;
constexpr Uint8 kSilence = 0x80;

// A run of equal samples.
struct SampleRun {
    int value;
    int length;
};

std::vector<SampleRun> runs_of(const Bytes& samples, size_t stride, size_t offset)
{
    std::vector<SampleRun> runs;
    for (size_t i = offset; i < samples.size(); i += stride) {
        if (!runs.empty() && runs.back().value == samples[i]) {
            runs.back().length++;
        } else {
            runs.push_back({samples[i], 1});
        }
    }
    return runs;
}

// The runs of the tone: from the first sample that is not silence to the
// last one that is not fading back towards it.
std::vector<SampleRun> tone_runs(const Bytes& samples, size_t stride = 1, size_t offset = 0)
{
    std::vector<SampleRun> runs = runs_of(samples, stride, offset);
    std::vector<SampleRun> tone;
    for (const SampleRun& r : runs) {
        if (r.length >= 8) {
            tone.push_back(r);
        } else if (!tone.empty()) {
            break;  // the fade after the tone: short steps
        }
    }
    while (!tone.empty() && tone.front().value == kSilence) {
        tone.erase(tone.begin());
    }
    while (!tone.empty() && tone.back().value == kSilence) {
        tone.pop_back();
    }
    return tone;
}

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        output = scratch.name(".raw");
        const char* driver = getenv("SDL_AUDIODRIVER");
        saved_driver = driver ? driver : "";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        use_model(MODEL_III);
    }

    void TearDown() override
    {
        trs_cassette_motor(0);
        trs_cassette_flush();
        trs_cassette_remove();
        trs_cancel_event();
        if (trs_timer_is_turbo()) {
            trs_timer_switch_turbo();
        }
        cassette_default_sample_rate = DEFAULT_SAMPLE_RATE;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        if (saved_driver.empty()) {
            unsetenv("SDL_AUDIODRIVER");
        } else {
            setenv("SDL_AUDIODRIVER", saved_driver.c_str(), 1);
        }
    }

    // The model, with the output back at the middle level (as a motor start
    // leaves it) whatever an earlier test left there.
    static void use_model(int model)
    {
        trs_cassette_motor(0);
        trs_cassette_flush();
        trs_model = model;
        trs_timer_init();
        z80_state.t_count = kStart;
        trs_cassette_motor(1);
        trs_cassette_motor(0);
        trs_cancel_event();
    }

    // Moves emulated time to `us` after the start, firing the events that
    // fall due on the way.
    static void at(double us)
    {
        const tstate_t target = kStart + static_cast<tstate_t>(std::llround(us * z80_state.clockMHz));
        while (z80_state.sched != 0 && z80_state.sched <= target) {
            z80_state.t_count = z80_state.sched;
            trs_do_event();
        }
        z80_state.t_count = target;
    }

    // Writes `high` and `low` to `port` in turn every `half_us`, `changes`
    // times, then holds the level long enough for it to be flushed. The
    // device is held paused meanwhile, so that however slowly the test runs
    // it never plays the ring dry in the middle.
    static double tone(int port, int high, int low, double half_us, int changes)
    {
        TrsAudioPause hold;
        double us = 0;
        for (int i = 0; i < changes; i++, us += half_us) {
            at(us);
            z80_out(port, i & 1 ? high : low);
        }
        at(us + 30000);
        return us;
    }

    // What the device has played, once it has played everything it was
    // given: the file then ends in a stretch of silence.
    Bytes played(size_t at_least = 0)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Bytes samples;
        while (std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            samples = read_bytes(output);
            size_t last = samples.size();
            while (last > 0 && samples[last - 1] == kSilence) {
                last--;
            }
            if (last >= at_least && last > 0 && samples.size() - last > 8192) {
                break;
            }
        }
        return samples;
    }

    Scratch scratch;
    std::string output;
    std::string saved_driver;
};

struct ToneCase {
    const char* name;
    int model;
    int port;
    int high;
    int low;
};

class OneBitTone : public SoundOutput, public ::testing::WithParamInterface<ToneCase> {};

// A level change every 1 ms at 44,100 samples per second: runs of 44 or 45
// samples of the high and the low level in turn, 44.1 on average.
TEST_P(OneBitTone, SquareWaveOfTheWrittenPeriod)
{
    const ToneCase& c = GetParam();
    use_model(c.model);
    const int changes = 120;
    tone(c.port, c.high, c.low, 1000, changes);
    std::vector<SampleRun> runs = tone_runs(played(changes * 44));
    ASSERT_GE(runs.size(), static_cast<size_t>(changes - 1));
    int total = 0;
    for (int i = 0; i < changes - 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].value, i % 2 == 0 ? 0 : 254);
        EXPECT_TRUE(runs[i].length == 44 || runs[i].length == 45) << runs[i].length;
        total += runs[i].length;
    }
    EXPECT_NEAR(total, (changes - 2) * 44.1, 1.0);
    // The last level is held and reaches the device as a whole.
    EXPECT_GE(runs[changes - 1].length, 25000 * 44100 / 1000000 - 1);
}

std::string tone_name(const ::testing::TestParamInfo<ToneCase>& info)
{
    return info.param.name;
}

const ToneCase kTones[] = {
    {"ModelIIISoundPort", MODEL_III, 0x90, 1, 0},
    {"Model4SoundPort", MODEL_4, 0x93, 0xFF, 0xFE},
    {"ModelICassettePort", MODEL_I, 0xFF, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Cassette, OneBitTone, ::testing::ValuesIn(kTones), tone_name);

TEST_F(SoundOutput, SampleRateFollowsTheSetting)
{
    cassette_default_sample_rate = 22050;
    tone(0x90, 1, 0, 1000, 60);
    std::vector<SampleRun> runs = tone_runs(played(60 * 22));
    ASSERT_GE(runs.size(), 40u);
    for (int i = 1; i < 40; i++) {
        EXPECT_TRUE(runs[i].length == 22 || runs[i].length == 23) << runs[i].length;
    }
}

// The Orchestra-90: left samples through port 79h, right through 75h, as
// signed bytes; the device gets them as frames of left and right.
TEST_F(SoundOutput, Orchestra90PlaysBothChannels)
{
    TrsAudioPause hold;
    at(0);
    z80_out(0x75, 0xC0);  // right: -64
    for (int i = 0; i < 100; i++) {
        at(500.0 * i);
        z80_out(0x79, i & 1 ? 0xC0 : 0x40);  // left: +64, -64, ...
    }
    at(500.0 * 100 + 300000);
    trs_pause_audio(0);
    Bytes frames = played(100 * 22 * 2);
    trs_pause_audio(1);
    std::vector<SampleRun> left = tone_runs(frames, 2, 0);
    std::vector<SampleRun> right = tone_runs(frames, 2, 1);
    ASSERT_GE(left.size(), 90u);
    for (int i = 1; i < 90; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(left[i].value, i % 2 == 0 ? 0xC0 : 0x40);
        EXPECT_TRUE(left[i].length == 22 || left[i].length == 23) << left[i].length;
    }
    ASSERT_FALSE(right.empty());
    EXPECT_EQ(right[0].value, 0x40);
    EXPECT_GE(right[0].length, 99 * 22);
}

// In turbo the sound would come out too fast and too high; it is left out,
// and back at normal speed the sound plays again.
TEST_F(SoundOutput, TurboIsSilent)
{
    trs_timer_switch_turbo();
    double end = tone(0x90, 1, 0, 1000, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(tone_runs(read_bytes(output)).empty());
    trs_timer_switch_turbo();
    TrsAudioPause hold;
    for (int i = 0; i < 60; i++) {
        at(end + 1000.0 * i);
        z80_out(0x90, i & 1);
    }
    at(end + 90000);
    trs_pause_audio(0);
    EXPECT_GE(tone_runs(played(50 * 44)).size(), 58u);
    trs_pause_audio(1);
}

// The menus hold the sound paused: nothing plays until the last pause ends,
// and then the sound made before it plays.
TEST_F(SoundOutput, PausedWhileAMenuIsOpen)
{
    {
        TrsAudioPause menu;
        {
            TrsAudioPause submenu;
            tone(0x90, 1, 0, 1000, 60);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(tone_runs(read_bytes(output)).empty()) << "sound while a menu is open";
    }
    EXPECT_GE(tone_runs(played(50 * 44)).size(), 58u);
}

// A producer far ahead of the device never overwrites what is still to be
// played: every run that reaches the device is whole or a sample shorter,
// never cut short by another.
TEST_F(SoundOutput, ARunawayProducerDoesNotTearTheSound)
{
    const int changes = 5000;  // five seconds of tone at once
    tone(0x90, 1, 0, 1000, changes);
    std::vector<SampleRun> runs = tone_runs(played(131072 / 2));
    ASSERT_GE(runs.size(), 100u);
    for (size_t i = 0; i + 1 < runs.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].value, i % 2 == 0 ? 0 : 254);
        EXPECT_GE(runs[i].length, 43);
        EXPECT_LE(runs[i].length, 45);
    }
}

// The device's clock and the emulated one differ (here by up to 3%, more
// than real hosts do): over a minute of a 1 kHz tone the ring is kept
// between its bounds by runs one sample longer or shorter, never more, so
// that no half-period is heard as a tick, and the device never runs dry.
// Where the clocks agree the runs keep the tone's own lengths.
// The test plays the device's part itself, its buffers due by its own
// clock, while the real device is held paused.
struct ClockCase {
    const char* name;
    double device_rate;  // of the emulated rate
};

class ClockMismatch : public SoundOutput, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockMismatch, EveryHalfPeriodWithinASampleOfTheTone)
{
    TrsAudioPause hold;
    constexpr double kToneUs = 60e6;
    constexpr int kBuffer = 512;
    const double buffer_us = kBuffer / (44100.0 * GetParam().device_rate) * 1e6;
    Bytes played;
    Uint8 buffer[kBuffer];
    auto device_plays = [&] {
        SDL_LockAudio();
        trs_sdl_sound_update(nullptr, buffer, kBuffer);
        SDL_UnlockAudio();
        played.insert(played.end(), buffer, buffer + kBuffer);
    };
    double device_due = 0;
    int level = 0;
    for (double us = 0; us < kToneUs; us += 500) {
        for (; device_due < us; device_due += buffer_us) {
            device_plays();
        }
        at(us);
        z80_out(0x90, level ^= 1);
    }
    const size_t during = played.size();
    for (int i = 0; i < 200; i++) {
        device_plays();
    }
    std::vector<SampleRun> runs = runs_of(played, 1, 0);
    // From the first run after the device starts to play to the last one
    // before the tone ends.
    size_t first = 0;
    while (first < runs.size() && runs[first].value == kSilence) {
        first++;
    }
    size_t last = first;
    for (size_t i = 0, position = 0; i < runs.size(); i++) {
        position += static_cast<size_t>(runs[i].length);
        if (position <= during) {
            last = i;
        }
    }
    ASSERT_GT(last, first + 100000) << "a minute of tone played";
    // 22 or 23 samples make the tone's 22.05; one more or less where the
    // clocks differ.
    const int slack = GetParam().device_rate == 1.0 ? 0 : 1;
    int off = 0;
    for (size_t i = first + 1; i < last; i++) {
        if (runs[i].length < 22 - slack || runs[i].length > 23 + slack) {
            if (off++ < 5) {
                ADD_FAILURE() << "half-period " << i << ": " << runs[i].length << " samples";
            }
        }
    }
    EXPECT_EQ(off, 0) << "half-periods more than a sample off the 22.05 of the tone";
    // What was left to play when the tone ended: no more than the ring's
    // upper bound, a device buffer and the fade to silence.
    size_t left = 0;
    for (size_t i = during; i < played.size(); i++) {
        left += played[i] != kSilence;
    }
    EXPECT_LT(left, static_cast<size_t>(44100 * 0.2 + kBuffer + 128));
}

std::string clock_name(const ::testing::TestParamInfo<ClockCase>& info)
{
    return info.param.name;
}

const ClockCase kClocks[] = {
    {"DeviceOnTime", 1.0},
    {"DeviceSlow", 0.97},
    {"DeviceFast", 1.03},
    {"DeviceSlightlyFast", 1.003},
};

INSTANTIATE_TEST_SUITE_P(Cassette, ClockMismatch, ::testing::ValuesIn(kClocks), clock_name);

// A device that cannot be opened is said once; the tape still loads.
TEST_F(SoundOutput, DeviceThatWillNotOpenDoesNotBlockTheTape)
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent/folder/audio.raw", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ::testing::internal::CaptureStdout();
    z80_out(0x90, 1);
    z80_out(0x90, 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("couldn't set SDL audio format"), std::string::npos) << out;
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {0xFF}));
    insert_tape(name);
    trs_cassette_motor(1);
    at(100);
    EXPECT_EQ(trs_cassette_in() & 0x80, 0x80);
}

TEST_F(SoundOutput, NoAudioDeviceRunsSilent)
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    ::testing::internal::CaptureStdout();
    trs_audio_init();
    tone(0x90, 1, 0, 1000, 20);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no sound device"), std::string::npos) << out;
    EXPECT_EQ(out.find("couldn't set SDL audio format"), std::string::npos) << out;
    std::string name = scratch.name(".cas");
    ASSERT_TRUE(write_bytes(name, {0xFF}));
    insert_tape(name);
    trs_cassette_motor(1);
    at(100000);
    EXPECT_EQ(trs_cassette_in() & 0x80, 0x80);
}

}  // namespace
