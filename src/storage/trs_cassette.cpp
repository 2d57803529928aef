// The cassette recorder, one-bit sound and Orchestra-90 sound.
#include "storage/trs_cassette.h"

#include <SDL.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "base/machine.h"
#include "base/media_file.h"
#include "base/snapshot.h"
#include "base/z80_state.h"
#include "timing/trs_interrupt.h"

int cassette_default_sample_rate = DEFAULT_SAMPLE_RATE;
int trs_cassette_fast_load = DEFAULT_CASSETTE_FAST_LOAD;

namespace {

// ---------------------------------------------------------------------------
// Tables

// Formats (cassette_format).
enum { CAS_FORMAT = 1, CPT_FORMAT = 2, WAV_FORMAT = 3, DIRECT_FORMAT = 4, DEBUG_FORMAT = 5 };

// Tape speeds (cassette_speed).
enum { SPEED_500 = 0, SPEED_1500 = 1, SPEED_250 = 2 };

// 8-bit unsigned sample for each level.
constexpr Uchar value_to_sample[4] = {127, 254, 0, 127};

// One step of a recorded bit: after delta_us microseconds the input level
// becomes `next`; {-1, -1} ends the bit.
struct PulseStep {
    int delta_us;
    int next;
};
constexpr PulseStep END = {-1, -1};
constexpr int kMaxSteps = 8;

// The pulses of a 0 bit and of a 1 bit at each speed, as the ROMs write them.
constexpr PulseStep pulse_shape[3][2][kMaxSteps] = {
    {
        {{0, 1}, {128, 2}, {128, 0}, {1871, 0}, END},
        {{0, 1}, {128, 2}, {128, 0}, {748, 1}, {128, 2}, {128, 0}, {860, 0}, END},
    },
    {
        {{0, 1}, {376, 2}, {376, 1}, END},
        {{0, 1}, {188, 2}, {188, 1}, END},
    },
    {
        {{0, 1}, {125, 2}, {125, 0}, {3568, 0}, END},
        {{0, 1}, {128, 2}, {128, 0}, {1673, 1}, {128, 2}, {128, 0}, {1673, 0}, END},
    },
};

// Playing at 500 baud, every bit of a sync byte lasts this much longer than
// its pulses: Level II takes longer over each bit while it hunts for the
// sync byte than the bit itself lasts.
constexpr int kSyncByte = 0xA5;
constexpr int kSyncExtraUs = 1034;
// One byte past the end of a CAS tape plays as eight 0 bits.
constexpr int kCasEnd = 0x100;

// Pulse decoder thresholds when recording CAS (microseconds).
constexpr double kDataPulseUs = 1250;   // a data pulse follows its clock within this
constexpr double kLongGapUs = 2500;     // beyond this the tape is at 250 baud
constexpr double kShortHalfUs = 282;    // at 1500 baud a shorter high half is a 1

constexpr int kKickoffUs = 1000000;       // after motor start, the high-speed reader's turn
constexpr double kSpeedDetectUs = 1200;   // Level I waits longer between write and read
constexpr double kSoundFlushUs = 25000;   // a held level is written out after this
constexpr double kSoundCapUs = 100000;    // longest held level written at once
constexpr double kOrchFlushUs = 250000;
constexpr double kOrchCapUs = 300000;
constexpr int kSoundCloseTstates = 5000000;  // after the last flush, the device closes
constexpr double kTapeFlushUs = 500000;     // a recording reaches its file at least this often

constexpr tstate_t kNever = ~static_cast<tstate_t>(0);
constexpr double kLongestInputTstates = 1e18;
constexpr uint32_t kNeverSaved = 0xFFFFFFFFu;
// A guard against tapes of zero-length records: the rest waits for the next call.
constexpr int kMaxTransitionsPerUpdate = 1000000;

constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 1000000;
constexpr long kTapeLimit = INT_MAX;  // positions are ints

constexpr int kFmtChunkSize = 16;
constexpr int kWavHeaderSize = 44;

// The fields of a "fmt " chunk a WAV tape must have: 16-bit values at
// these offsets.
struct FormatRule {
    int offset;
    unsigned wanted;
    const char* refusal;
};
constexpr FormatRule kFormatRules[] = {
    {0, 1, "unusable wav file: must be pcm"},
    {2, 1, "unusable wav file: must be mono"},
    {12, 1, "unusable wav file: must be 1 bytes/sample"},
    {14, 8, "unusable wav file: must be 8 bits/sample"},
};
constexpr int kRateOffset = 4;

// Ring samples are unsigned 8-bit; the snapshot records the format.
constexpr int kRingSampleFormat = 8;

// ---------------------------------------------------------------------------
// State

char cassette_filename[1024];       // inserted tape; "" when none
int cassette_position = 0;          // byte offset where the tape file is opened next
int cassette_format = DIRECT_FORMAT;
int cassette_state = CASSETTE_CLOSED;
FILE* cassette_file = nullptr;      // the open tape file, in states 1 and 2
int cassette_motor = 0;             // relay, 0 or 1
int cassette_value = 0;             // current level, 0 to 3
int cassette_next = 0;              // level after the pending input transition
tstate_t cassette_transition = 0;   // T-state of the last transition, in or out
tstate_t cassette_delta = 0;        // T-states from it to the next input transition; kNever at the end
double cassette_roundoff_error = 0; // rounding carried from one time conversion to the next
int cassette_flipflop = 0;          // input latch: 0x80 after a pulse began, cleared by a port write
int cassette_lastnonzero = 0;       // last input level that was not the middle
int cassette_transitionsout = 0;    // output transitions since the motor started
tstate_t cassette_firstoutread = 0; // first port write while reading; 1 once the speed is known
int cassette_byte = 0;              // CAS byte being played (or kCasEnd) or recorded
int cassette_bitnumber = 0;         // playing: bit being played, 7 to 0; recording: bits so far
int cassette_pulsestate = 0;        // playing: step in the bit's pulses; recording: decoder state
int cassette_speed = SPEED_500;
float cassette_avg = 64.0f;         // WAV input: average amplitude of the signal
float cassette_env = 127.0f;        // WAV input: envelope of the peaks
int cassette_noisefloor = 64;       // WAV input: threshold around the middle sample 127
int cassette_sample_rate = DEFAULT_SAMPLE_RATE;  // of the WAV tape or the sound, per second
int cassette_stereo = 0;            // 2 while the device plays Orchestra-90 frames, else 0
Uint32 cassette_silence = 0x80;     // the device's silence byte
int soundDeviceOpen = 0;            // 1 while the audio device is open
tstate_t last_sound = 0;            // T-state of the last change of the output level
int orch90_left = 128;              // last Orchestra-90 samples, unsigned
int orch90_right = 128;
long wave_datasize_offset = 40;     // of the WAV tape's data size field
long wave_data_offset = 44;         // of its first sample

// Byte offset of the open tape file, kept here instead of asking the file.
long tape_offset = 0;
// Reads stop here (the end of a WAV tape's data, else the position limit).
long tape_read_limit = kTapeLimit;
// Declared end of a WAV tape's data.
long wave_data_end = kTapeLimit;
// A write to the open tape failed or it is full; reported once.
bool tape_write_failed = false;
// Reading met a record it cannot use: the tape ends there.
bool tape_damaged = false;
// When the recording last reached its file.
tstate_t tape_flushed_at = 0;
// Direction of the last tape use since the motor started (reading or
// writing): the bit and pulse counters mean different things in each.
int tape_direction = CASSETTE_CLOSED;
// Recording at 1500 baud: the high half of the first bit, seen before the
// decoder knows the speed; negative when none.
double first_half_us = -1;
// Nesting count of trs_pause_audio(1).
int audio_pause_count = 0;
// When the pending sound event is due. Another device's scheduling can run
// it earlier; it then does its work but schedules nothing after itself.
tstate_t sound_event_due = 0;

// ---------------------------------------------------------------------------
// The sample ring: the audio thread reads and changes only these, and only
// under the audio lock, as the emulation thread does.

constexpr size_t kRingSize = 131072;
// The emulation makes its sound in bursts of a timer tick (up to 1/30 s),
// the device takes it in buffers of about 12 ms: the ring keeps more than
// both in hand.
constexpr double kGatherSeconds = 0.1;    // ring fill before playing after running dry
constexpr double kLowSeconds = 0.06;      // below this fill while playing, runs are lengthened
constexpr double kHighSeconds = 0.2;      // above this fill, runs are shortened
constexpr long kCorrectionShare = 20;     // at most one frame in this many is added or dropped

Uint8 sound_ring[kRingSize];
Uint8* sound_ring_read_ptr = sound_ring;
Uint8* sound_ring_write_ptr = sound_ring;
Uint32 sound_ring_count = 0;
size_t ring_frame = 1;           // bytes per frame: 1 mono, 2 stereo
size_t ring_gather = 0;          // bytes to gather before playing
size_t ring_low = 0;             // fill below which runs are lengthened while playing
size_t ring_high = 0;            // fill above which runs are shortened
bool ring_playing = false;       // false while gathering
bool ring_flushed = false;       // the producer has nothing more pending
bool ring_starved = true;        // the device has played everything it was given
Uint8 ring_silence = 0x80;       // the device's silence byte
Uint8 ring_fade[2] = {0x80, 0x80};  // last frame played, faded to silence when dry
// The producer's part of a frame owed to the correction, carried from run
// to run (the emulation thread's alone).
double ring_correction = 0;

tstate_t now()
{
    return z80_state.t_count;
}

double clock_mhz()
{
    return z80_state.clockMHz > 0 ? z80_state.clockMHz : 1.0;
}

int tstates_from_us(double us)
{
    return static_cast<int>(std::min(us * clock_mhz(), static_cast<double>(INT_MAX)));
}

double us_since(tstate_t then)
{
    tstate_t t = now();
    return t > then ? static_cast<double>(t - then) / clock_mhz() : 0.0;
}

int usable_rate(int rate)
{
    return rate >= kMinSampleRate && rate <= kMaxSampleRate ? rate : DEFAULT_SAMPLE_RATE;
}

double sample_us()
{
    return 1e6 / cassette_sample_rate;
}

bool has_tape()
{
    return cassette_filename[0] != '\0';
}

// ---------------------------------------------------------------------------
// Audio device

// Called with the audio lock held, or while the device is closed.
void ring_reset(size_t frame)
{
    sound_ring_read_ptr = sound_ring_write_ptr = sound_ring;
    sound_ring_count = 0;
    ring_frame = frame;
    size_t rate = static_cast<size_t>(cassette_sample_rate);
    ring_gather = static_cast<size_t>(rate * kGatherSeconds) * frame;
    ring_low = static_cast<size_t>(rate * kLowSeconds) * frame;
    ring_high = static_cast<size_t>(rate * kHighSeconds) * frame;
    ring_playing = false;
    ring_flushed = false;
    ring_starved = true;
    ring_silence = static_cast<Uint8>(cassette_silence);
    ring_fade[0] = ring_fade[1] = ring_silence;
}

void close_audio_device()
{
    if (soundDeviceOpen) {
        SDL_CloseAudio();
        soundDeviceOpen = 0;
    }
}

// A power of two near 12 ms of samples: small enough to follow the
// emulation closely, large enough for the host.
Uint16 buffer_samples(int rate)
{
    Uint16 samples = 64;
    while (samples < 4096 && samples * 2 <= rate * 12 / 1000) {
        samples = static_cast<Uint16>(samples * 2);
    }
    return samples;
}

// The audio back ends SDL tries (ALSA first) print their own complaints to
// standard error when the host has no sound device; the user is told once,
// in one line, instead. Standard error goes to nowhere while one exists.
class QuietStandardError {
public:
    QuietStandardError()
    {
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && nowhere >= 0) {
            dup2(nowhere, STDERR_FILENO);
        }
        if (nowhere >= 0) {
            close(nowhere);
        }
    }
    ~QuietStandardError()
    {
        fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// Opens the device for `state` at cassette_sample_rate, 8-bit, mono for
// sound and stereo for Orchestra-90; SDL converts for the host. Without
// SDL's audio the device stays closed and the sound is dropped.
int set_audio_format(int state)
{
    close_audio_device();
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        return 0;
    }
    SDL_AudioSpec desired{};
    desired.freq = cassette_sample_rate;
    desired.format = AUDIO_U8;
    desired.channels = state == CASSETTE_ORCH90 ? 2 : 1;
    desired.samples = buffer_samples(cassette_sample_rate);
    desired.callback = trs_sdl_sound_update;
    QuietStandardError quiet;
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        return -1;
    }
    soundDeviceOpen = 1;
    cassette_stereo = desired.channels == 2 ? 2 : 0;
    cassette_silence = desired.silence;
    ring_reset(desired.channels);
    SDL_PauseAudio(audio_pause_count > 0);
    return 0;
}

// True once after the device has played everything it was given: the level
// held since the last change has then already passed as silence.
bool take_starved()
{
    if (!soundDeviceOpen) {
        return true;
    }
    SDL_LockAudio();
    bool starved = ring_starved;
    ring_starved = false;
    SDL_UnlockAudio();
    return starved;
}

// The length of a run of `frames` as it goes into the ring. The emulation
// and the device keep time by different clocks: while the ring is more than
// kHighSeconds ahead of the device, runs are shortened, so that the sound
// cannot lag ever further, and while the device plays less than kLowSeconds
// behind, lengthened, so that it does not run dry. The correction is spread
// thin: one frame in kCorrectionShare at most (enough for clocks 5% apart
// where the sound changes level every 20 frames or more often), and one
// per run, so that no half-period of a tone changes by more than a sample
// (a cut of several is heard as a tick). Between the bounds the runs keep
// the emulated clock's length.
long corrected_frames(long frames, size_t fill)
{
    const size_t bytes = static_cast<size_t>(frames) * ring_frame;
    long direction = 0;
    long most = frames;
    if (fill + bytes > ring_high) {
        direction = -1;
        most = static_cast<long>((fill + bytes - ring_high) / ring_frame);
    } else if (ring_playing && fill < ring_low) {
        direction = 1;
        most = static_cast<long>((ring_low - fill) / ring_frame);
    }
    if (direction == 0) {
        ring_correction = 0;
        return frames;
    }
    ring_correction += static_cast<double>(frames) / kCorrectionShare;
    long change = static_cast<long>(ring_correction);
    change = std::min({change, 1L, most});
    ring_correction = std::min(ring_correction - static_cast<double>(change), 1.0);
    return frames + direction * change;
}

// Appends `frames` copies of the frame (left, right; mono uses left), their
// number corrected for the device's clock. A full ring drops the rest.
void put_frames(Uint8 left, Uint8 right, long frames, bool flush)
{
    if (!soundDeviceOpen || trs_timer_is_turbo()) {
        return;
    }
    SDL_LockAudio();
    const size_t fill = sound_ring_count;
    size_t bytes = static_cast<size_t>(corrected_frames(std::max(frames, 0L), fill)) * ring_frame;
    bytes = std::min(bytes, kRingSize - fill);
    bytes -= bytes % ring_frame;
    const Uint8 frame[2] = {left, right};
    for (size_t i = 0; i < bytes; i++) {
        *sound_ring_write_ptr++ = frame[i % ring_frame];
        if (sound_ring_write_ptr == sound_ring + kRingSize) {
            sound_ring_write_ptr = sound_ring;
        }
    }
    sound_ring_count += static_cast<Uint32>(bytes);
    ring_flushed = flush;
    SDL_UnlockAudio();
}

void fade_to_silence(Uint8* out, size_t bytes)
{
    const int silence = ring_silence;
    for (size_t i = 0; i < bytes; i++) {
        Uint8& last = ring_fade[i % ring_frame];
        int step = (silence - last) / 16;
        if (step == 0 && last != silence) {
            step = silence > last ? 1 : -1;
        }
        last = static_cast<Uint8>(last + step);
        out[i] = last;
    }
}

void report_no_audio()
{
    error("no sound device (%s): the emulator runs silent", SDL_GetError());
}

// ---------------------------------------------------------------------------
// Tape files

int tape_getc()
{
    if (tape_offset >= tape_read_limit) {
        return EOF;
    }
    int c = getc(cassette_file);
    if (c != EOF) {
        tape_offset++;
    }
    return c;
}

void fix_wav_sizes();

// A recording reaches its file every kTapeFlushUs of emulated time (a WAV
// tape with its sizes), as the disks' sectors do, so that an emulator
// killed in the middle of a recording loses no more than that.
void flush_recording()
{
    tape_flushed_at = now();
    if (cassette_format == WAV_FORMAT) {
        fix_wav_sizes();
        fseek(cassette_file, tape_offset, SEEK_SET);
    }
    if (fflush(cassette_file) != 0) {
        error("couldn't write %s: %s", cassette_filename, strerror(errno));
        tape_write_failed = true;
    }
}

void tape_write(const void* bytes, size_t count)
{
    if (tape_write_failed) {
        return;
    }
    if (tape_offset + static_cast<long>(count) > kTapeLimit) {
        error("couldn't write %s: the tape is full", cassette_filename);
        tape_write_failed = true;
        return;
    }
    if (fwrite(bytes, 1, count, cassette_file) != count) {
        error("couldn't write %s: %s", cassette_filename, strerror(errno));
        tape_write_failed = true;
        return;
    }
    tape_offset += static_cast<long>(count);
    if (us_since(tape_flushed_at) >= kTapeFlushUs) {
        flush_recording();
    }
}

void tape_putc(int byte)
{
    const Uchar b = static_cast<Uchar>(byte);
    tape_write(&b, 1);
}

uint32_t get_le32(const Uchar* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

unsigned get_le16(const Uchar* p)
{
    return p[0] | p[1] << 8;
}

void put_le32(Uchar* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        p[i] = static_cast<Uchar>(v >> (8 * i));
    }
}

void put_le16(Uchar* p, unsigned v)
{
    p[0] = static_cast<Uchar>(v);
    p[1] = static_cast<Uchar>(v >> 8);
}

// A chunk id as printable text for messages.
void printable_id(const Uchar* id, size_t got, char (&text)[5])
{
    for (size_t i = 0; i < 4; i++) {
        text[i] = i < got ? (id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?') : '\0';
    }
    text[4] = '\0';
}

bool expect_id(const Uchar* id, size_t got, const char* wanted)
{
    if (got == 4 && memcmp(id, wanted, 4) == 0) {
        return true;
    }
    char text[5];
    printable_id(id, got, text);
    error("unusable wav file: expected chunk id '%s', got '%s'", wanted, text);
    return false;
}

// Checks the "fmt " chunk body: 8-bit mono PCM at a usable rate.
bool check_wav_format(const Uchar* fmt, uint32_t size)
{
    if (size < kFmtChunkSize) {
        error("unusable wav file: format chunk of %u bytes, at least %d needed", static_cast<unsigned>(size),
              kFmtChunkSize);
        return false;
    }
    for (const FormatRule& rule : kFormatRules) {
        if (get_le16(fmt + rule.offset) != rule.wanted) {
            error("%s", rule.refusal);
            return false;
        }
    }
    uint32_t rate = get_le32(fmt + kRateOffset);
    if (rate < static_cast<uint32_t>(kMinSampleRate) || rate > static_cast<uint32_t>(kMaxSampleRate)) {
        error("unusable wav file: sample rate %u not supported", static_cast<unsigned>(rate));
        return false;
    }
    cassette_sample_rate = static_cast<int>(rate);
    return true;
}

bool skip_chunk(FILE* f, uint32_t size)
{
    return fseek(f, static_cast<long>(size) + (size & 1), SEEK_CUR) == 0;
}

// Reads the RIFF header and walks its chunks to "data", after a "fmt "
// chunk that describes 8-bit mono PCM. Other chunks (LIST, fact, ...) are
// skipped. Records the offsets of the data chunk and raises the position
// to its first sample.
int parse_wav_header(FILE* f)
{
    Uchar riff[12];
    size_t got = fread(riff, 1, sizeof riff, f);
    if (!expect_id(riff, std::min<size_t>(got, 4), "RIFF") ||
        !expect_id(riff + 8, got > 8 ? got - 8 : 0, "WAVE")) {
        return -1;
    }
    bool have_format = false;
    for (;;) {
        Uchar chunk[8];
        got = fread(chunk, 1, sizeof chunk, f);
        uint32_t size = got == sizeof chunk ? get_le32(chunk + 4) : 0;
        if (got == sizeof chunk && memcmp(chunk, "fmt ", 4) == 0) {
            Uchar fmt[kFmtChunkSize] = {};
            if (size >= kFmtChunkSize && fread(fmt, 1, sizeof fmt, f) != sizeof fmt) {
                size = 0;
            }
            if (!check_wav_format(fmt, size) || !skip_chunk(f, size - kFmtChunkSize)) {
                return -1;
            }
            have_format = true;
        } else if (got == sizeof chunk && memcmp(chunk, "data", 4) == 0 && have_format) {
            long data = ftell(f);
            wave_datasize_offset = data - 4;
            wave_data_offset = data;
            wave_data_end = size == 0 ? kTapeLimit : std::min(data + static_cast<long>(size), kTapeLimit);
            cassette_position = std::max(cassette_position, static_cast<int>(std::min(data, kTapeLimit)));
            return 0;
        } else if (got != sizeof chunk || memcmp(chunk, "data", 4) == 0 || !skip_chunk(f, size)) {
            expect_id(chunk, std::min<size_t>(got, 4), have_format ? "data" : "fmt ");
            return -1;
        }
    }
}

long file_length(FILE* f)
{
    if (fseek(f, 0, SEEK_END) != 0) {
        return 0;
    }
    return ftell(f);
}

// The sizes of a WAV tape that was written: the RIFF size covers the file,
// and the data grows to the last sample written but never shrinks, so that
// recording into the middle of a tape keeps what follows.
void fix_wav_sizes()
{
    fflush(cassette_file);
    long end = file_length(cassette_file);
    Uchar size[4];
    put_le32(size, static_cast<uint32_t>(std::max(end - 8, 0L)));
    fseek(cassette_file, 4, SEEK_SET);
    fwrite(size, 1, sizeof size, cassette_file);
    if (tape_offset > wave_data_end || wave_data_end == kTapeLimit) {
        put_le32(size, static_cast<uint32_t>(std::max(end - wave_data_offset, 0L)));
        fseek(cassette_file, wave_datasize_offset, SEEK_SET);
        fwrite(size, 1, sizeof size, cassette_file);
    }
}

bool is_regular_or_missing(const char* name, bool& exists)
{
    struct stat st;
    exists = stat(name, &st) == 0;
    return !exists || S_ISREG(st.st_mode);
}

void close_tape()
{
    cassette_position = static_cast<int>(std::min(tape_offset, kTapeLimit));
    bool writing = cassette_state == CASSETTE_WRITING;
    if (writing && cassette_format == WAV_FORMAT) {
        fix_wav_sizes();
    }
    bool failed = ferror(cassette_file) != 0;
    if (fclose(cassette_file) != 0) {
        failed = true;
    }
    cassette_file = nullptr;
    if (writing && failed && !tape_write_failed) {
        error("couldn't write %s: %s", cassette_filename, strerror(errno));
    }
}

// Entering a direction the bit counters were not counting for starts them
// afresh; reopening in the same direction continues where they were.
void begin_direction(int state)
{
    if (tape_direction != state) {
        cassette_byte = 0;
        cassette_bitnumber = 0;
        cassette_pulsestate = 0;
        first_half_us = -1;
        tape_direction = state;
    }
}

void start_tape(FILE* f, int state)
{
    cassette_file = f;
    tape_offset = cassette_position;
    tape_read_limit = cassette_format == WAV_FORMAT ? wave_data_end : kTapeLimit;
    tape_write_failed = false;
    tape_damaged = false;
    tape_flushed_at = now();
    cassette_state = state;
    begin_direction(state);
}

int fail(int result)
{
    cassette_state = CASSETTE_FAILED;
    return result;
}

int open_tape_for_reading()
{
    if (!has_tape()) {
        error("couldn't read the tape: no tape is inserted");
        return fail(-1);
    }
    bool exists;
    if (!is_regular_or_missing(cassette_filename, exists)) {
        error("couldn't read %s: %s", cassette_filename, "not a regular file");
        return fail(-1);
    }
    FILE* f = fopen(cassette_filename, "rb");
    if (!f) {
        error("couldn't read %s: %s", cassette_filename, strerror(errno));
        return fail(-1);
    }
    if (cassette_format == WAV_FORMAT && parse_wav_header(f) < 0) {
        fclose(f);
        return fail(-1);
    }
    if (fseek(f, cassette_position, SEEK_SET) != 0) {
        error("couldn't read %s: %s", cassette_filename, strerror(errno));
        fclose(f);
        return fail(-1);
    }
    start_tape(f, CASSETTE_READING);
    return 0;
}

// Opens an existing tape for update, or creates a new one; an existing file
// is never truncated, and a WAV file that is not 8-bit mono PCM is left alone.
int open_tape_for_writing()
{
    bool exists;
    if (!is_regular_or_missing(cassette_filename, exists)) {
        error("couldn't write %s: %s", cassette_filename, "not a regular file");
        return fail(-1);
    }
    if (exists && trs_media_mode_protected(cassette_filename)) {
        error("couldn't write %s: %s", cassette_filename, strerror(EACCES));
        return fail(-1);
    }
    FILE* f = fopen(cassette_filename, exists ? "rb+" : "wbx");
    if (!f) {
        error("couldn't write %s: %s", cassette_filename, strerror(errno));
        return fail(-1);
    }
    if (!trs_media_lock(f)) {
        error("couldn't write %s: %s", cassette_filename, trs_media_protection_text(MEDIA_LOCKED));
        fclose(f);
        return fail(-1);
    }
    long length = file_length(f);
    rewind(f);
    if (cassette_format == WAV_FORMAT) {
        if (length == 0) {
            cassette_sample_rate = usable_rate(cassette_default_sample_rate);
            wave_data_end = kTapeLimit;
            cassette_position = kWavHeaderSize;
            if (create_wav_header(f) < 0) {
                error("couldn't write %s: %s", cassette_filename, strerror(errno));
                fclose(f);
                return fail(-1);
            }
            length = kWavHeaderSize;
        } else if (parse_wav_header(f) < 0) {
            fclose(f);
            return fail(-1);
        }
    }
    cassette_position = static_cast<int>(std::min<long>(cassette_position, length));
    if (fseek(f, cassette_position, SEEK_SET) != 0) {
        error("couldn't write %s: %s", cassette_filename, strerror(errno));
        fclose(f);
        return fail(-1);
    }
    start_tape(f, CASSETTE_WRITING);
    return 0;
}

int open_sound(int state)
{
    cassette_sample_rate = usable_rate(cassette_default_sample_rate);
    if (set_audio_format(state) < 0) {
        error("couldn't set SDL audio format");
        return fail(-1);
    }
    cassette_state = state;
    return 0;
}

bool is_sound_event(trs_event_func f)
{
    return f == transition_out || f == assert_state_event || f == orch90_flush;
}

// Sound events never make another device's pending event fire early: with
// one pending, the sound goes without its flush until a later change.
void schedule_sound_event(trs_event_func f, int arg, int countdown)
{
    trs_event_func pending = trs_event_scheduled();
    if (is_sound_event(pending)) {
        trs_cancel_event();
    } else if (pending) {
        return;
    }
    sound_event_due = now() + static_cast<tstate_t>(countdown);
    trs_schedule_event(f, arg, countdown);
}

bool sound_event_early()
{
    return now() < sound_event_due;
}

// After a flush the device closes unless the sound goes on.
void schedule_sound_close()
{
    if (!sound_event_early()) {
        schedule_sound_event(assert_state_event, CASSETTE_CLOSED, kSoundCloseTstates);
    }
}

void leave_state()
{
    switch (cassette_state) {
    case CASSETTE_READING:
    case CASSETTE_WRITING:
        if (cassette_file) {
            close_tape();
        } else {
            close_audio_device();
            cassette_position = 0;
        }
        break;
    case CASSETTE_SOUND:
    case CASSETTE_ORCH90:
        if (is_sound_event(trs_event_scheduled())) {
            trs_cancel_event();
        }
        close_audio_device();
        break;
    default:
        break;
    }
    cassette_stereo = 0;
}

int enter_state(int state)
{
    switch (state) {
    case CASSETTE_READING:
        return open_tape_for_reading();
    case CASSETTE_WRITING:
        return cassette_format == DIRECT_FORMAT ? open_sound(state) : open_tape_for_writing();
    case CASSETTE_SOUND:
    case CASSETTE_ORCH90:
        return open_sound(state);
    default:
        cassette_state = CASSETTE_CLOSED;
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Output

void cas_emit(int bit)
{
    cassette_byte = (cassette_byte << 1 | bit) & 0xFF;
    if (++cassette_bitnumber == 8) {
        tape_putc(cassette_byte);
        cassette_byte = 0;
        cassette_bitnumber = 0;
    }
}

// The last bits of a recording: a 0 bit is only known when the next clock
// pulse comes, so the missing low bits of a partly assembled byte are 0s.
void cas_flush_byte()
{
    if (cassette_bitnumber > 0) {
        tape_putc((cassette_byte << (8 - cassette_bitnumber)) & 0xFF);
        cassette_byte = 0;
        cassette_bitnumber = 0;
    }
}

// Decodes recorded pulses into bits (cassette_pulsestate is the decoder's
// state): at 500 baud a clock pulse followed within 1250 us by a data pulse
// is a 1, a clock pulse alone a 0; beyond 2500 us between pulses the tape is
// at 250 baud (states 4 to 6); a low-to-high change outside a pulse starts
// 1500 baud (state 3), where each high half shorter than 282 us is a 1.
void cas_decode(int from, int to, double d)
{
    if (to == FLUSH) {
        cas_flush_byte();
        return;
    }
    auto is = [from, to](int a, int b) { return from == a && to == b; };
    int& state = cassette_pulsestate;
    switch (state) {
    case 0:
        if (is(2, 0)) {
            state = 1;
        } else if (is(2, 1)) {
            if (first_half_us >= 0) {
                cas_emit(first_half_us < kShortHalfUs);
            }
            state = 3;
        }
        first_half_us = is(1, 2) ? d : -1;
        break;
    case 1:
        if (is(0, 1)) {
            if (d > kLongGapUs) {
                cas_emit(0);
                state = 4;
            } else if (d <= kDataPulseUs) {
                cas_emit(1);
                state = 2;
            } else {
                cas_emit(0);
                state = 0;
            }
        }
        break;
    case 2:
        if (is(2, 0)) {
            state = 0;
        }
        break;
    case 3:
        if (is(1, 2)) {
            cas_emit(d < kShortHalfUs);
        }
        break;
    case 4:
        if (is(2, 0)) {
            state = 5;
        }
        break;
    case 5:
        if (is(0, 1)) {
            cas_emit(d > kLongGapUs ? 0 : 1);
            state = d > kLongGapUs ? 4 : 6;
        }
        break;
    case 6:
        if (is(2, 0)) {
            state = 4;
        }
        break;
    default:
        state = 0;
        break;
    }
}

void cpt_record(int level, uint64_t us)
{
    Uchar bytes[7];
    if (us < 0x3FFF) {
        put_le16(bytes, static_cast<unsigned>(us << 2 | (level & 3)));
        tape_write(bytes, 2);
        return;
    }
    put_le16(bytes, 0xFFFF);
    bytes[2] = static_cast<Uchar>(level);
    put_le32(bytes + 3, static_cast<uint32_t>(us));
    tape_write(bytes, 7);
}

// Times beyond one long record are carried by records that keep the level.
void cpt_write(int level, double d)
{
    long long n = std::max(std::llround(d), 0LL);
    cassette_roundoff_error = static_cast<double>(n) - d;
    uint64_t us = static_cast<uint64_t>(n);
    while (us > 0xFFFFFFFFull) {
        cpt_record(cassette_value, 0xFFFFFFFFull);
        us -= 0xFFFFFFFFull;
    }
    cpt_record(level, us);
}

long samples_for(double d, long at_least)
{
    double st = sample_us();
    long n = std::max(std::lround(d / st), at_least);
    cassette_roundoff_error = static_cast<double>(n) * st - d;
    return n;
}

void wav_write(double d)
{
    long n = samples_for(d, 1);
    Uchar run[512];
    memset(run, value_to_sample[cassette_value & 3], sizeof run);
    while (n > 0 && !tape_write_failed) {
        size_t part = static_cast<size_t>(std::min(n, static_cast<long>(sizeof run)));
        tape_write(run, part);
        n -= static_cast<long>(part);
    }
}

// Sound: a held level goes out after kSoundFlushUs; after a flush the device
// closes kSoundCloseTstates later unless the sound goes on. A level the
// device has already played past (the ring ran dry) is not written again.
void sound_write(double d, bool flush)
{
    if (cassette_state == CASSETTE_SOUND) {
        if (d > kSoundCapUs) {
            d = kSoundCapUs;
            cassette_roundoff_error = 0;
        }
        if (!flush && take_starved()) {
            d = 0;
            cassette_roundoff_error = 0;
        }
        if (flush) {
            schedule_sound_close();
        } else {
            schedule_sound_event(transition_out, FLUSH, tstates_from_us(kSoundFlushUs));
        }
    }
    long n = samples_for(d, 0);
    Uint8 sample = value_to_sample[cassette_value & 3];
    put_frames(sample, sample, n, flush);
}

void debug_write(int level, double d)
{
    char line[32];
    int length = snprintf(line, sizeof line, "%d %lu\n", level, static_cast<unsigned long>(std::max(std::lround(d), 0L)));
    tape_write(line, static_cast<size_t>(length));
}

int output_format()
{
    return cassette_state == CASSETTE_SOUND ? DIRECT_FORMAT : cassette_format;
}

// ---------------------------------------------------------------------------
// Input

// Reads the next level change of the tape: after `us` microseconds the
// level becomes `level`. False at the end of the tape.
bool next_cas(double& us, int& level)
{
    int bit = (cassette_byte >> std::max(cassette_bitnumber, 0)) & 1;
    if (cassette_pulsestate < 0 || cassette_pulsestate >= kMaxSteps ||
        pulse_shape[cassette_speed][bit][cassette_pulsestate].delta_us < 0) {
        cassette_pulsestate = 0;
    }
    if (cassette_pulsestate == 0 && --cassette_bitnumber < 0) {
        if (cassette_byte == kCasEnd) {
            return false;
        }
        int c = tape_getc();
        cassette_byte = c == EOF ? kCasEnd : c;
        cassette_bitnumber = 7;
    }
    bit = (cassette_byte >> cassette_bitnumber) & 1;
    const PulseStep* steps = pulse_shape[cassette_speed][bit];
    us = steps[cassette_pulsestate].delta_us;
    level = steps[cassette_pulsestate].next;
    if (steps[++cassette_pulsestate].delta_us < 0) {
        cassette_pulsestate = 0;
        if (cassette_speed == SPEED_500 && cassette_byte == kSyncByte) {
            us += kSyncExtraUs;
        }
    }
    return true;
}

void report_bad_record(const char* what)
{
    error("tape %s: %s at byte %ld; the tape ends there", cassette_filename, what, tape_offset);
    tape_damaged = true;
}

// The end of a WAV or CPT tape finishes its last bit as the end of a CAS
// tape does: eight 0 bits at the tape's speed follow, the first edge of
// which completes the bit that the tape's last level change began (the
// high-speed reader times each bit to the edge that starts the next one,
// and a tape whose last half cycle ends at the middle level has none).
// A tape that ends at a damaged record ends there.
bool next_after_the_end(double& us, int& level)
{
    if (tape_damaged) {
        return false;
    }
    if (cassette_byte != kCasEnd) {
        cassette_byte = kCasEnd;
        cassette_bitnumber = 8;
        cassette_pulsestate = 0;
    }
    return next_cas(us, level);
}

bool next_cpt(double& us, int& level)
{
    int lo = tape_getc();
    int hi = tape_getc();
    if (lo == EOF || hi == EOF) {
        if (lo != EOF) {
            report_bad_record("record cut short");
        }
        return false;
    }
    unsigned word = static_cast<unsigned>(lo | hi << 8);
    if (word != 0xFFFF) {
        level = word & 3;
        us = word >> 2;
        return true;
    }
    Uchar rest[5];
    for (Uchar& b : rest) {
        int c = tape_getc();
        if (c == EOF) {
            report_bad_record("record cut short");
            return false;
        }
        b = static_cast<Uchar>(c);
    }
    if (rest[0] > 3) {
        report_bad_record("level out of range");
        return false;
    }
    level = rest[0];
    us = get_le32(rest + 1);
    return true;
}

// Updates the WAV input's noise floor from one sample (away from 1500 baud)
// and gives the sample's level.
int wav_level(int sample)
{
    if (cassette_speed == SPEED_1500) {
        cassette_noisefloor = 2;
    } else {
        float a = static_cast<float>(std::abs(sample - 127));
        if (a >= 2) {
            cassette_avg = (cassette_avg * 99 + a) / 100;
        }
        if (a > cassette_env) {
            cassette_env = (cassette_env + 9 * a) / 10;
        } else if (a > 10) {
            cassette_env = (cassette_env * 99 + a) / 100;
        }
        cassette_noisefloor = static_cast<int>((cassette_env + cassette_avg) / 2);
    }
    if (sample > 127 + cassette_noisefloor) {
        return CASSETTE_HIGH;
    }
    return sample > 127 - cassette_noisefloor ? CASSETTE_MIDDLE : CASSETTE_LOW;
}

bool next_wav(double& us, int& level)
{
    const int limit = cassette_sample_rate / 100 + 1;
    int count = 0;
    level = cassette_value;
    while (count < limit) {
        int sample = tape_getc();
        if (sample == EOF) {
            break;
        }
        count++;
        level = wav_level(sample);
        if (level != cassette_value) {
            break;
        }
    }
    us = count * sample_us();
    return count > 0;
}

bool next_debug(double& us, int& level)
{
    char line[32];
    size_t length = 0;
    int c;
    while ((c = tape_getc()) != EOF && c != '\n' && length + 1 < sizeof line) {
        line[length++] = static_cast<char>(c);
    }
    line[length] = '\0';
    if (c == EOF && length == 0) {
        return false;
    }
    int value;
    unsigned long delay;
    char extra;
    if (sscanf(line, "%d %lu %c", &value, &delay, &extra) != 2 || value < 0 || value > 3) {
        report_bad_record("unreadable line");
        return false;
    }
    level = value;
    us = static_cast<double>(delay);
    return true;
}

bool next_transition(double& us, int& level)
{
    switch (cassette_format) {
    case CAS_FORMAT: return next_cas(us, level);
    case CPT_FORMAT:
        return (cassette_byte != kCasEnd && next_cpt(us, level)) || next_after_the_end(us, level);
    case WAV_FORMAT:
        return (cassette_byte != kCasEnd && next_wav(us, level)) || next_after_the_end(us, level);
    case DEBUG_FORMAT: return next_debug(us, level);
    default: return false;
    }
}

tstate_t tstates_for_input(double us)
{
    double exact = us * clock_mhz() + cassette_roundoff_error;
    double whole = std::clamp(std::floor(exact + 0.5), 0.0, kLongestInputTstates);
    cassette_roundoff_error = exact - whole;
    return static_cast<tstate_t>(whole);
}

bool transition_due(tstate_t t)
{
    return cassette_delta != kNever && t >= cassette_transition && t - cassette_transition >= cassette_delta;
}

// At 1500 baud the next edge is delivered as the interrupt it raises.
void schedule_edge()
{
    tstate_t at = cassette_transition + cassette_delta;
    tstate_t t = now();
    int countdown = static_cast<int>(std::min<tstate_t>(at - t, INT_MAX));
    trs_event_func edge = trs_cassette_update;
    if (cassette_next == CASSETTE_LOW && cassette_lastnonzero != CASSETTE_LOW) {
        edge = trs_cassette_fall_interrupt;
    } else if (cassette_next == CASSETTE_HIGH && cassette_lastnonzero != CASSETTE_HIGH) {
        edge = trs_cassette_rise_interrupt;
    }
    trs_schedule_event(edge, 0, countdown);
}

// ---------------------------------------------------------------------------
// Snapshot helpers

void save_int(FILE* file, int value)
{
    trs_save_int(file, &value, 1);
}

void save_float(FILE* file, double value)
{
    float f = static_cast<float>(value);
    trs_save_float(file, &f, 1);
}

void save_u64(FILE* file, tstate_t value)
{
    uint64_t v = value;
    trs_save_uint64(file, &v, 1);
}

// A field the audio device sets for itself when it opens again.
void skip_device_field(FILE* file, int count)
{
    int ignored[4];
    trs_load_int(file, ignored, count);
}

int load_int(FILE* file, int current)
{
    trs_load_int(file, &current, 1);
    return current;
}

double load_float(FILE* file, double current)
{
    float f = static_cast<float>(current);
    trs_load_float(file, &f, 1);
    return std::isfinite(f) ? f : current;
}

tstate_t load_u64(FILE* file, tstate_t current)
{
    uint64_t v = current;
    trs_load_uint64(file, &v, 1);
    return v;
}

int within(int value, int low, int high, int otherwise)
{
    return value >= low && value <= high ? value : otherwise;
}

// After a load: a tape reopens at its position when the guest next reads or
// writes it, its bit counters going on where they were; sound reopens the
// device at once.
void restore_state(int state)
{
    switch (state) {
    case CASSETTE_READING:
    case CASSETTE_WRITING:
        if (cassette_format != DIRECT_FORMAT) {
            tape_direction = state;
        } else if (state == CASSETTE_WRITING && cassette_motor) {
            enter_state(state);
        }
        break;
    case CASSETTE_SOUND:
    case CASSETTE_ORCH90:
        enter_state(state);
        break;
    case CASSETTE_FAILED:
        cassette_state = CASSETTE_FAILED;
        break;
    default:
        break;
    }
}

int format_for_name(const char* name)
{
    size_t length = strlen(name);
    const char* ending = name + (length >= 3 ? length - 3 : 0);
    if (strcasecmp(ending, "cpt") == 0) {
        return CPT_FORMAT;
    }
    if (strcasecmp(ending, "wav") == 0) {
        return WAV_FORMAT;
    }
    return CAS_FORMAT;
}

}  // namespace

// ---------------------------------------------------------------------------
// State machine

int assert_state(int state)
{
    if (cassette_state == state) {
        return 1;
    }
    if (cassette_state == CASSETTE_FAILED) {
        if (state != CASSETTE_CLOSED) {
            return -1;
        }
        cassette_state = CASSETTE_CLOSED;
        return 0;
    }
    leave_state();
    return enter_state(state);
}

void assert_state_event(int state)
{
    bool sounding = cassette_state == CASSETTE_SOUND || cassette_state == CASSETTE_ORCH90;
    if (state == CASSETTE_CLOSED && sounding && sound_event_early()) {
        return;
    }
    assert_state(state);
}

// ---------------------------------------------------------------------------
// Output path

void transition_out(int value)
{
    cassette_transitionsout++;
    if (cassette_state != CASSETTE_WRITING && cassette_state != CASSETTE_SOUND) {
        return;
    }
    if (value != FLUSH && value == cassette_value) {
        return;
    }
    const bool flush = value == FLUSH;
    const int level = flush ? cassette_value : value;
    const double elapsed = us_since(cassette_transition);
    const double d = elapsed - cassette_roundoff_error;
    switch (output_format()) {
    case CAS_FORMAT:
        cas_decode(cassette_value, value, elapsed);
        break;
    case CPT_FORMAT:
        cpt_write(level, d);
        break;
    case WAV_FORMAT:
        wav_write(d);
        break;
    case DIRECT_FORMAT:
        sound_write(d, flush);
        break;
    case DEBUG_FORMAT:
        debug_write(level, d);
        break;
    default:
        break;
    }
    if (flush && (output_format() == WAV_FORMAT || output_format() == DIRECT_FORMAT)) {
        trs_restore_delay();
    }
    if (!flush) {
        last_sound = now();
        cassette_value = value;
    }
    cassette_transition = now();
}

// ---------------------------------------------------------------------------
// Input path

void trs_cassette_update(int)
{
    if (!cassette_motor || cassette_state == CASSETTE_WRITING || assert_state(CASSETTE_READING) < 0) {
        return;
    }
    const tstate_t t = now();
    bool read_one = false;
    for (int i = 0; i < kMaxTransitionsPerUpdate && transition_due(t); i++) {
        if (cassette_next != CASSETTE_MIDDLE) {
            if (cassette_value == CASSETTE_MIDDLE) {
                cassette_flipflop = 0x80;
            }
            cassette_lastnonzero = cassette_next;
        }
        cassette_transition += cassette_delta;
        cassette_value = cassette_next;
        double us;
        int level;
        if (!next_transition(us, level)) {
            cassette_delta = kNever;
            break;
        }
        cassette_delta = tstates_for_input(us);
        cassette_next = level;
        read_one = true;
    }
    if (read_one && cassette_speed == SPEED_1500 && cassette_delta != kNever && !transition_due(t)) {
        schedule_edge();
    }
}

// ---------------------------------------------------------------------------
// Port side

void trs_cassette_motor(int value)
{
    if (value) {
        if (cassette_motor) {
            return;
        }
        // A sound that could not start must not keep the tape from loading.
        if (cassette_state == CASSETTE_FAILED) {
            assert_state(CASSETTE_CLOSED);
        }
        cassette_motor = 1;
        cassette_transition = now();
        cassette_value = cassette_next = 0;
        cassette_delta = 0;
        cassette_flipflop = 0;
        cassette_byte = cassette_bitnumber = cassette_pulsestate = 0;
        cassette_speed = SPEED_500;
        cassette_roundoff_error = 0;
        cassette_avg = 64.0f;
        cassette_env = 127.0f;
        cassette_noisefloor = 64;
        cassette_firstoutread = 0;
        cassette_transitionsout = 0;
        tape_direction = CASSETTE_CLOSED;
        first_half_us = -1;
        if (trs_model != MODEL_I) {
            trs_schedule_event(trs_cassette_kickoff, 0, tstates_from_us(kKickoffUs));
        }
        return;
    }
    if (!cassette_motor) {
        return;
    }
    if (cassette_state == CASSETTE_WRITING) {
        transition_out(FLUSH);
    }
    assert_state(CASSETTE_CLOSED);
    cassette_motor = 0;
}

void trs_cassette_kickoff(int)
{
    if (cassette_motor && cassette_state == CASSETTE_CLOSED && trs_cassette_interrupts_enabled()) {
        cassette_speed = SPEED_1500;
        cassette_transition = now();
        trs_cassette_fall_interrupt(1);
        trs_cassette_rise_interrupt(1);
    }
}

void trs_cassette_out(int value)
{
    if (cassette_motor) {
        if (cassette_state == CASSETTE_READING) {
            trs_cassette_update(0);
            cassette_flipflop = 0;
            if (cassette_firstoutread == 0) {
                cassette_firstoutread = now();
            }
            if (cassette_state == CASSETTE_READING) {
                return;
            }
        }
        if (value != cassette_value && assert_state(CASSETTE_WRITING) >= 0) {
            transition_out(value);
        }
        return;
    }
    if ((cassette_state == CASSETTE_SOUND || value != CASSETTE_MIDDLE) && assert_state(CASSETTE_SOUND) >= 0) {
        trs_suspend_delay();
        transition_out(value);
    }
}

void trs_sound_out(int value)
{
    if (cassette_motor || assert_state(CASSETTE_SOUND) < 0) {
        return;
    }
    trs_suspend_delay();
    transition_out(value ? CASSETTE_HIGH : CASSETTE_LOW);
}

// Speed detection after the first port write while reading: Level I waits
// longer before its next read than Level II does. Only the Model I has a
// Level I, and the high-speed reader keeps its speed.
void detect_speed()
{
    if (cassette_firstoutread <= 1) {
        return;
    }
    if (trs_model == MODEL_I && cassette_speed != SPEED_1500) {
        cassette_speed = us_since(cassette_firstoutread) > kSpeedDetectUs ? SPEED_250 : SPEED_500;
    }
    cassette_firstoutread = 1;
}

int trs_cassette_in(void)
{
    if (cassette_motor && cassette_transitionsout <= 1) {
        assert_state(CASSETTE_READING);
    }
    detect_speed();
    trs_cassette_clear_interrupts();
    trs_cassette_update(0);
    if (trs_model == MODEL_I) {
        return cassette_flipflop;
    }
    return cassette_flipflop | (cassette_lastnonzero == CASSETTE_HIGH ? 1 : 0);
}

void trs_orch90_out(int channels, int value)
{
    if (cassette_motor || assert_state(CASSETTE_ORCH90) < 0) {
        return;
    }
    trs_suspend_delay();
    const bool flush = value == FLUSH;
    const int v = (value & 0xFF) ^ 0x80;
    const int left = channels & 1 ? v : orch90_left;
    const int right = channels & 2 ? v : orch90_right;
    if (!flush && left == orch90_left && right == orch90_right) {
        return;
    }
    double d = us_since(cassette_transition) - cassette_roundoff_error;
    if (d > kOrchCapUs) {
        d = kOrchCapUs;
        cassette_roundoff_error = 0;
    }
    if (!flush && take_starved()) {
        d = 0;
        cassette_roundoff_error = 0;
    }
    long n = samples_for(d, 0);
    put_frames(static_cast<Uint8>(orch90_left), static_cast<Uint8>(orch90_right), n, flush);
    if (flush) {
        schedule_sound_close();
        trs_restore_delay();
    } else {
        schedule_sound_event(orch90_flush, 0, tstates_from_us(kOrchFlushUs));
    }
    orch90_left = left;
    orch90_right = right;
    last_sound = cassette_transition = now();
}

void orch90_flush(int)
{
    trs_orch90_out(0, FLUSH);
}

// ---------------------------------------------------------------------------
// Media

void trs_cassette_flush(void)
{
    if (cassette_state == CASSETTE_WRITING) {
        transition_out(FLUSH);
    }
    assert_state(CASSETTE_CLOSED);
    tape_direction = CASSETTE_CLOSED;
}

void trs_cassette_reset(void)
{
    trs_cassette_flush();
}

void trs_cassette_insert(char* filename)
{
    if (!filename || !filename[0]) {
        trs_cassette_remove();
        return;
    }
    if (strlen(filename) >= sizeof cassette_filename) {
        error("couldn't insert tape: the name is longer than %zu characters", sizeof cassette_filename - 1);
        return;
    }
    bool exists;
    if (!is_regular_or_missing(filename, exists)) {
        error("tape %s is not a plain file; the recorder is left empty", filename);
        trs_cassette_remove();
        return;
    }
    trs_cassette_flush();
    snprintf(cassette_filename, sizeof cassette_filename, "%s", filename);
    cassette_position = 0;
    cassette_format = format_for_name(cassette_filename);
    if (cassette_format == WAV_FORMAT && wave_data_offset > 0) {
        cassette_position = static_cast<int>(std::min(wave_data_offset, kTapeLimit));
    }
}

void trs_cassette_remove(void)
{
    trs_cassette_flush();
    cassette_filename[0] = '\0';
    cassette_position = 0;
    cassette_format = DIRECT_FORMAT;
}

char* trs_cassette_getfilename(void)
{
    return cassette_filename;
}

int trs_get_cassette_length(void)
{
    struct stat st;
    if (!has_tape() || stat(cassette_filename, &st) != 0) {
        return 0;
    }
    return static_cast<int>(std::min<long long>(st.st_size, INT_MAX));
}

int trs_get_cassette_position(void)
{
    if (!has_tape()) {
        return 0;
    }
    return cassette_file ? static_cast<int>(tape_offset) : cassette_position;
}

void trs_set_cassette_position(int pos)
{
    trs_cassette_flush();
    cassette_position = std::max(pos, 0);
}

int create_wav_header(FILE* f)
{
    Uchar header[kWavHeaderSize] = {};
    memcpy(header, "RIFF", 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, kFmtChunkSize);
    put_le16(header + 20, 1);
    put_le16(header + 22, 1);
    put_le32(header + 24, static_cast<uint32_t>(cassette_sample_rate));
    put_le32(header + 28, static_cast<uint32_t>(cassette_sample_rate));
    put_le16(header + 32, 1);
    put_le16(header + 34, 8);
    memcpy(header + 36, "data", 4);
    wave_datasize_offset = 40;
    wave_data_offset = kWavHeaderSize;
    return fwrite(header, 1, sizeof header, f) == sizeof header ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Host audio

// SDL starts its audio even when no driver can play; without one the audio
// is shut again, so that sound is dropped quietly instead of failing to open
// the device at every sound.
int trs_cassette_reading(void)
{
    return cassette_motor && cassette_state == CASSETTE_READING;
}

void trs_audio_init(void)
{
    bool started = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    if (!started) {
        QuietStandardError quiet;
        started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    if (!started) {
        report_no_audio();
        return;
    }
    char driver[32];
    if (!SDL_AudioDriverName(driver, sizeof driver)) {
        report_no_audio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void trs_pause_audio(int pause)
{
    if (pause) {
        audio_pause_count++;
    } else if (audio_pause_count > 0) {
        audio_pause_count--;
    }
    if (soundDeviceOpen) {
        SDL_PauseAudio(audio_pause_count > 0);
    }
}

void trs_sdl_sound_update(void*, Uchar* stream, int len)
{
    size_t wanted = len > 0 ? static_cast<size_t>(len) : 0;
    if (!ring_playing && sound_ring_count > 0 && (sound_ring_count >= ring_gather || ring_flushed)) {
        ring_playing = true;
    }
    size_t n = 0;
    if (ring_playing) {
        n = std::min(wanted, static_cast<size_t>(sound_ring_count));
        n -= n % ring_frame;
        for (size_t i = 0; i < n; i++) {
            stream[i] = *sound_ring_read_ptr++;
            if (sound_ring_read_ptr == sound_ring + kRingSize) {
                sound_ring_read_ptr = sound_ring;
            }
        }
        sound_ring_count -= static_cast<Uint32>(n);
        for (size_t c = 0; c < ring_frame && n >= ring_frame; c++) {
            ring_fade[c] = stream[n - ring_frame + c];
        }
        if (sound_ring_count == 0) {
            ring_playing = false;
            ring_starved = true;
        }
    }
    fade_to_silence(stream + n, wanted - n);
}

// ---------------------------------------------------------------------------
// Snapshot

void trs_cassette_save(FILE* file)
{
    if (cassette_file) {
        fflush(cassette_file);
    }
    trs_save_filename(file, cassette_filename);
    save_int(file, trs_get_cassette_position());
    save_int(file, cassette_format);
    save_int(file, cassette_state);
    save_int(file, cassette_motor);
    save_float(file, cassette_avg);
    save_float(file, cassette_env);
    save_int(file, cassette_noisefloor);
    save_int(file, cassette_sample_rate);
    save_int(file, cassette_default_sample_rate);
    save_int(file, cassette_stereo);
    trs_save_uint32(file, &cassette_silence, 1);
    save_int(file, kRingSampleFormat);
    save_u64(file, last_sound);
    save_u64(file, cassette_transition);
    save_u64(file, cassette_firstoutread);
    save_int(file, cassette_value);
    save_int(file, cassette_next);
    save_int(file, cassette_flipflop);
    save_int(file, cassette_lastnonzero);
    save_int(file, cassette_transitionsout);
    uint32_t delta = static_cast<uint32_t>(std::min<tstate_t>(cassette_delta, kNeverSaved));
    trs_save_uint32(file, &delta, 1);
    save_float(file, cassette_roundoff_error);
    save_int(file, cassette_byte);
    save_int(file, cassette_bitnumber);
    save_int(file, cassette_pulsestate);
    save_int(file, cassette_speed);
    save_int(file, orch90_left);
    save_int(file, orch90_right);
    save_int(file, soundDeviceOpen);
}

// Every value is checked as it is read: a snapshot from a damaged file
// leaves the recorder in some valid state, never out of its tables.
void trs_cassette_load(FILE* file)
{
    trs_cassette_flush();
    trs_load_filename(file, cassette_filename);
    cassette_position = std::max(load_int(file, cassette_position), 0);
    int format = load_int(file, cassette_format);
    int state = within(load_int(file, cassette_state), CASSETTE_CLOSED, CASSETTE_FAILED, CASSETTE_CLOSED);
    cassette_motor = load_int(file, cassette_motor) != 0;
    cassette_avg = static_cast<float>(std::clamp(load_float(file, cassette_avg), 0.0, 255.0));
    cassette_env = static_cast<float>(std::clamp(load_float(file, cassette_env), 0.0, 255.0));
    cassette_noisefloor = within(load_int(file, cassette_noisefloor), 0, 255, 64);
    cassette_sample_rate = usable_rate(load_int(file, cassette_sample_rate));
    cassette_default_sample_rate = load_int(file, cassette_default_sample_rate);
    skip_device_field(file, 3);  // cassette_stereo, the silence byte, the sample format
    last_sound = load_u64(file, last_sound);
    cassette_transition = load_u64(file, cassette_transition);
    cassette_firstoutread = load_u64(file, cassette_firstoutread);
    cassette_value = within(load_int(file, cassette_value), 0, 3, 0);
    cassette_next = within(load_int(file, cassette_next), 0, 3, 0);
    cassette_flipflop = load_int(file, cassette_flipflop) & 0x80;
    cassette_lastnonzero = within(load_int(file, cassette_lastnonzero), 0, 3, 0);
    cassette_transitionsout = std::max(load_int(file, cassette_transitionsout), 0);
    uint32_t delta = static_cast<uint32_t>(std::min<tstate_t>(cassette_delta, kNeverSaved));
    trs_load_uint32(file, &delta, 1);
    cassette_delta = delta == kNeverSaved ? kNever : delta;
    double roundoff = load_float(file, cassette_roundoff_error);
    cassette_roundoff_error = std::fabs(roundoff) < 1e6 ? roundoff : 0;
    cassette_byte = within(load_int(file, cassette_byte), 0, kCasEnd, 0);
    cassette_bitnumber = within(load_int(file, cassette_bitnumber), -1, 7, 0);
    cassette_pulsestate = within(load_int(file, cassette_pulsestate), 0, kMaxSteps - 1, 0);
    cassette_speed = within(load_int(file, cassette_speed), SPEED_500, SPEED_250, SPEED_500);
    orch90_left = within(load_int(file, orch90_left), 0, 255, 128);
    orch90_right = within(load_int(file, orch90_right), 0, 255, 128);
    skip_device_field(file, 1);  // soundDeviceOpen

    cassette_format = within(format, CAS_FORMAT, DEBUG_FORMAT, CAS_FORMAT);
    if (!has_tape()) {
        cassette_format = DIRECT_FORMAT;
    } else if (cassette_format == DIRECT_FORMAT) {
        cassette_format = format_for_name(cassette_filename);
    }
    SDL_LockAudio();
    ring_reset(ring_frame);
    SDL_UnlockAudio();
    restore_state(state);
}
