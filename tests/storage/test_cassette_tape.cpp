// End to end: a Z-80 tape reader and writer modelled on the ROMs' own
// (500 baud through the cassette port's pulse latch, 1500 baud through the
// Model III's edge interrupts) load and save a real tape through every
// format, and what they load or save is the tape byte for byte.
#include "storage/cassette_machine.h"

#include <cmath>
#include <cstdint>
#include <functional>

using namespace cassette_test;

namespace {

#ifdef HAVE_CASSETTE_TAPE

// The longest run a case may take: a 500-baud tape of 13 KB lasts about
// 220 emulated seconds.
constexpr tstate_t kRunLimit = 1200000000ull;

Bytes records(const Bytes& tape)
{
    return Bytes(tape.begin() + kSporesLeader, tape.end());
}

struct TapeCase {
    const char* name;
    int model;
    bool fast;
    const char* suffix;
};

std::string case_name(const ::testing::TestParamInfo<TapeCase>& info)
{
    return info.param.name;
}

class TapeRoundTrip : public WithSpores<TapeCase> {
protected:
    // Loads the tape in `name` with the reader; what it stored after the
    // sync byte.
    Bytes load(const std::string& name, size_t count)
    {
        insert_tape(name);
        const TapeCase& c = GetParam();
        boot_tape_program(c.model, c.fast ? cassette_tape_read1500 : cassette_tape_read500, {},
                          static_cast<int>(count));
        EXPECT_TRUE(run_tape_program(kRunLimit)) << "the reader did not finish";
        return buffer_contents(count);
    }

    // Saves `tape` (leader, sync and records) with the writer into `name`.
    void save(const std::string& name, const Bytes& tape)
    {
        insert_tape(name);
        const TapeCase& c = GetParam();
        boot_tape_program(c.model, c.fast ? cassette_tape_write1500 : cassette_tape_write500, tape,
                          static_cast<int>(tape.size()));
        EXPECT_TRUE(run_tape_program(kRunLimit)) << "the writer did not finish";
        trs_cassette_remove();
    }
};

TEST_P(TapeRoundTrip, SavedTapeLoadsAsTheSameBytes)
{
    const TapeCase& c = GetParam();
    Bytes tape = c.fast ? as_1500_baud(spores) : spores;
    std::string name = scratch.name(c.suffix);
    save(name, tape);
    if (std::string(c.suffix) == ".cas") {
        EXPECT_TRUE(read_bytes(name) == tape) << "the recorded CAS differs from the tape written";
    }
    Bytes loaded = load(name, tape.size() - kSporesLeader);
    EXPECT_TRUE(loaded == records(tape)) << "the loaded records differ from the tape";
}

using CasTape = TapeRoundTrip;

TEST_P(CasTape, Loads)
{
    const TapeCase& c = GetParam();
    std::string name = fixture_path(kSporesName);
    if (c.fast) {
        name = scratch.name(".cas");
        ASSERT_TRUE(write_bytes(name, as_1500_baud(spores)));
    }
    Bytes loaded = load(name, spores.size() - kSporesLeader);
    EXPECT_TRUE(loaded == records(spores)) << "the loaded records differ from the tape";
}

const TapeCase kTapeCases[] = {
    {"ModelI_500_cas", MODEL_I, false, ".cas"},
    {"ModelI_500_cpt", MODEL_I, false, ".cpt"},
    {"ModelI_500_wav", MODEL_I, false, ".wav"},
    {"ModelIII_500_cas", MODEL_III, false, ".cas"},
    {"ModelIII_500_cpt", MODEL_III, false, ".cpt"},
    {"ModelIII_500_wav", MODEL_III, false, ".WAV"},
    {"ModelIII_1500_cas", MODEL_III, true, ".cas"},
    {"ModelIII_1500_cpt", MODEL_III, true, ".cpt"},
    {"ModelIII_1500_wav", MODEL_III, true, ".wav"},
    {"Model4_1500_cas", MODEL_4, true, ".cas"},
};

INSTANTIATE_TEST_SUITE_P(Cassette, TapeRoundTrip, ::testing::ValuesIn(kTapeCases), case_name);

const TapeCase kCasCases[] = {
    {"ModelI_500", MODEL_I, false, ".cas"},
    {"ModelIII_500", MODEL_III, false, ".cas"},
    {"ModelIII_1500", MODEL_III, true, ".cas"},
    {"Model4_1500", MODEL_4, true, ".cas"},
};

INSTANTIATE_TEST_SUITE_P(Cassette, CasTape, ::testing::ValuesIn(kCasCases), case_name);

// WAV tapes made elsewhere: other tools play the bits as full-scale pulses
// around 128, and recordings of real tapes are quieter, rounded and noisy.
// The reader's threshold follows what it hears.
struct RecordingCase {
    const char* name;
    int rate;
    double amplitude;  // of the pulses, out of 127
    int noise;         // peak of the added noise
    bool rounded;      // pulses as half sines instead of square
};

std::string recording_name(const ::testing::TestParamInfo<RecordingCase>& info)
{
    return info.param.name;
}

// Renders a 500-baud tape as the pulses of the ROM's writer.
Bytes render_500_baud(const Bytes& tape, const RecordingCase& c)
{
    Bytes samples;
    uint32_t noise_state = 12345;
    auto noise = [&]() {
        noise_state = noise_state * 1103515245u + 12345u;
        return c.noise ? static_cast<int>((noise_state >> 16) % (2 * c.noise + 1)) - c.noise : 0;
    };
    auto emit = [&](double us, int sign) {
        const int n = static_cast<int>(std::lround(us * c.rate / 1e6));
        for (int i = 0; i < n; i++) {
            double shape = c.rounded ? std::sin(M_PI * (i + 0.5) / n) : 1.0;
            int v = 128 + static_cast<int>(std::lround(sign * c.amplitude * shape)) + noise();
            samples.push_back(static_cast<unsigned char>(std::min(255, std::max(0, v))));
        }
    };
    auto pulse = [&]() {
        emit(128, 1);
        emit(128, -1);
    };
    emit(100000, 0);
    for (unsigned char byte : tape) {
        for (int bit = 7; bit >= 0; bit--) {
            pulse();
            emit(748, 0);
            if ((byte >> bit) & 1) {
                pulse();
            } else {
                emit(256, 0);
            }
            emit(860, 0);
        }
    }
    emit(100000, 0);
    return samples;
}

Bytes wav_file(const Bytes& samples, int rate)
{
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
    auto put32 = [&file](uint32_t v) {
        for (int i = 0; i < 4; i++) {
            file.push_back(static_cast<unsigned char>(v >> (8 * i)));
        }
    };
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate));
    file.insert(file.end(), {1, 0, 8, 0, 'd', 'a', 't', 'a'});
    put32(static_cast<uint32_t>(samples.size()));
    file.insert(file.end(), samples.begin(), samples.end());
    uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; i++) {
        file[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
    }
    return file;
}

using OtherToolsWav = WithSpores<RecordingCase>;

TEST_P(OtherToolsWav, LoadsTheRecords)
{
    const RecordingCase& c = GetParam();
    // A third of the tape keeps the case short; the leader must still lock.
    Bytes tape(spores.begin(), spores.begin() + kSporesLeader + 4000);
    std::string name = scratch.name(".wav");
    ASSERT_TRUE(write_bytes(name, wav_file(render_500_baud(tape, c), c.rate)));
    insert_tape(name);
    boot_tape_program(MODEL_I, cassette_tape_read500, {}, 4000);
    ASSERT_TRUE(run_tape_program(kRunLimit)) << "the reader did not finish";
    EXPECT_TRUE(buffer_contents(4000) == records(tape)) << "the loaded records differ from the tape";
}

const RecordingCase kRecordings[] = {
    {"FullScale44100", 44100, 127, 0, false},
    {"FullScale22050", 22050, 127, 0, false},
    {"QuietRoundedNoisy", 44100, 40, 4, true},
    {"LoudRoundedNoisy11025", 11025, 110, 8, true},
};

INSTANTIATE_TEST_SUITE_P(Cassette, OtherToolsWav, ::testing::ValuesIn(kRecordings), recording_name);

#endif

}  // namespace
