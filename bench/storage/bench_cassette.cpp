// Host cost of the cassette port and the sound: how long the host takes to
// produce one emulated second of one-bit and Orchestra-90 sound into the
// audio ring, and to read one emulated second of tape in each format the
// way a ROM's loader polls the port (or, at 1500 baud, takes its edge
// interrupts); sound goes to SDL's dummy audio driver. Last, a tone played
// at 1x with the CPU loop's own pacing into SDL's file-backed driver, which
// plays at the device's pace: the samples of the tone that are missing
// (underruns) and how long after the first write the tone is heard.
#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/z80_state.h"
#include "storage/trs_cassette.h"
#include "timing/trs_interrupt.h"

namespace {

constexpr int kSeconds = 20;

using Clock = std::chrono::steady_clock;

void set_up(int model)
{
    trs_cassette_motor(0);
    trs_cassette_flush();
    trs_model = model;
    trs_timer_init();
    trs_cancel_event();
    trs_interrupt_mask_write(0);
    z80_state.t_count = 1000;
}

tstate_t second()
{
    return static_cast<tstate_t>(z80_state.clockMHz * 1e6);
}

// Moves emulated time on, firing the events that fall due as the CPU loop would.
void advance_to(tstate_t target)
{
    while (z80_state.sched != 0 && z80_state.sched <= target) {
        z80_state.t_count = z80_state.sched;
        trs_do_event();
    }
    z80_state.t_count = target;
}

void report(const char* what, double seconds_per_emulated_second, long operations)
{
    printf("%-48s %9.1f us per emulated second (%.0f ns per port access)\n", what,
           seconds_per_emulated_second * 1e6, seconds_per_emulated_second * 1e9 / operations);
}

// A square wave of `hz` on the sound port, one emulated second at a time;
// the device is closed between seconds so that the ring always has room.
void bench_tone(const char* what, int hz, bool orchestra)
{
    set_up(MODEL_III);
    double total = 0;
    const tstate_t half = second() / (2 * hz);
    long writes = 0;
    for (int s = 0; s < kSeconds; s++) {
        orchestra ? trs_orch90_out(3, 0) : trs_sound_out(0);
        const tstate_t end = z80_state.t_count + second();
        auto start = Clock::now();
        for (int i = 1; z80_state.t_count + half < end; i++) {
            advance_to(z80_state.t_count + half);
            orchestra ? trs_orch90_out(3, i & 1 ? 0x40 : 0xC0) : trs_sound_out(i & 1);
            writes++;
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
        trs_cassette_flush();
    }
    report(what, total / kSeconds, writes / kSeconds);
}

void put16(std::vector<unsigned char>& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, unsigned v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Bytes of a tape long enough for every run.
std::vector<unsigned char> tape_bytes(size_t count)
{
    std::vector<unsigned char> bytes(count);
    unsigned state = 1;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

// The same bytes as 500-baud pulses, in CPT records or WAV samples.
std::vector<unsigned char> as_cpt(const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> out;
    auto change = [&out](unsigned us, int level) { put16(out, us << 2 | level); };
    for (unsigned char byte : bytes) {
        for (int bit = 7; bit >= 0; bit--) {
            change(0, 1);
            change(128, 2);
            change(128, 0);
            if ((byte >> bit) & 1) {
                change(748, 1);
                change(128, 2);
                change(128, 0);
                change(860, 0);
            } else {
                change(1871, 0);
            }
        }
    }
    return out;
}

std::vector<unsigned char> as_wav(const std::vector<unsigned char>& bytes, int rate)
{
    std::vector<unsigned char> samples;
    auto hold = [&](double us, unsigned char value) { samples.insert(samples.end(), static_cast<size_t>(us * rate / 1e6), value); };
    for (unsigned char byte : bytes) {
        for (int bit = 7; bit >= 0; bit--) {
            hold(128, 254);
            hold(128, 0);
            if ((byte >> bit) & 1) {
                hold(748, 127);
                hold(128, 254);
                hold(128, 0);
                hold(860, 127);
            } else {
                hold(1871, 127);
            }
        }
    }
    std::vector<unsigned char> out = {'R', 'I', 'F', 'F'};
    put32(out, static_cast<unsigned>(36 + samples.size()));
    for (char c : std::string("WAVEfmt ")) {
        out.push_back(static_cast<unsigned char>(c));
    }
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<unsigned>(rate));
    put32(out, static_cast<unsigned>(rate));
    put16(out, 1);
    put16(out, 8);
    for (char c : std::string("data")) {
        out.push_back(static_cast<unsigned char>(c));
    }
    put32(out, static_cast<unsigned>(samples.size()));
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

std::string temp_tape(const char* suffix, const std::vector<unsigned char>& content)
{
    std::string pattern = std::string(P_tmpdir) + "/kalomi_bench_XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemps(name.data(), static_cast<int>(std::string(suffix).size()));
    if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        perror("bench tape");
        exit(1);
    }
    close(fd);
    return name.data();
}

// A ROM loader's polling loop: IN, RLA, JR NC, and a write to clear the
// latch when it is seen.
void bench_polled_tape(const char* what, int model, const std::string& name)
{
    set_up(model);
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    trs_cassette_insert(text.data());
    trs_cassette_motor(1);
    constexpr tstate_t kPollTstates = 27;
    long reads = 0;
    const tstate_t end = z80_state.t_count + kSeconds * second();
    auto start = Clock::now();
    while (z80_state.t_count < end) {
        advance_to(z80_state.t_count + kPollTstates);
        if (trs_cassette_in() & 0x80) {
            trs_cassette_out(0);
        }
        reads++;
    }
    double total = std::chrono::duration<double>(Clock::now() - start).count();
    trs_cassette_motor(0);
    trs_cassette_remove();
    unlink(name.c_str());
    report(what, total / kSeconds, reads / kSeconds);
}

// The Model III high-speed reader: the edge interrupts arrive as events,
// and the interrupt routine reads the port once per edge.
void bench_interrupt_tape(const char* what, const std::string& name)
{
    set_up(MODEL_III);
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    trs_cassette_insert(text.data());
    trs_interrupt_mask_write(3);
    trs_cassette_motor(1);
    advance_to(z80_state.t_count + second() + 1);  // the high-speed reader's turn
    long reads = 0;
    const tstate_t end = z80_state.t_count + kSeconds * second();
    auto start = Clock::now();
    while (z80_state.t_count < end && z80_state.sched != 0) {
        advance_to(z80_state.sched);
        if (z80_state.irq) {
            trs_cassette_in();
            reads++;
        }
    }
    double total = std::chrono::duration<double>(Clock::now() - start).count();
    trs_interrupt_mask_write(0);
    trs_cassette_motor(0);
    trs_cassette_remove();
    unlink(name.c_str());
    report(what, total / kSeconds, reads / kSeconds);
}

// Four seconds of a 1 kHz tone at 1x: the emulation runs a timer tick's
// T-states at once, then the pacing sleeps, as in the CPU loop. The driver
// writes a 256-sample buffer (8 ms at 32,000 Hz) every 8 ms.
void bench_realtime()
{
    char pattern[] = "/tmp/kalomi_bench_audio_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) {
        perror("bench audio file");
        return;
    }
    close(fd);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", pattern, 1);
    setenv("SDL_DISKAUDIODELAY", "8", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER) < 0) {
        fprintf(stderr, "no file-backed audio: %s\n", SDL_GetError());
        return;
    }
    set_up(MODEL_III);
    cassette_default_sample_rate = 32000;
    const tstate_t half = second() / 2000;
    const tstate_t tone_end = z80_state.t_count + 4 * second();
    tstate_t next_change = z80_state.t_count;
    int level = 0;
    trs_timer_sync_with_host();
    while (z80_state.t_count < tone_end) {
        const tstate_t tick_end = z80_state.t_count + cycles_per_timer;
        while (next_change < tick_end) {
            advance_to(next_change);
            trs_sound_out(level ^= 1);
            next_change += half;
        }
        advance_to(tick_end);
        trs_timer_sync_with_host();
    }
    SDL_Delay(400);
    trs_cassette_flush();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    cassette_default_sample_rate = DEFAULT_SAMPLE_RATE;

    std::vector<unsigned char> played;
    if (FILE* f = fopen(pattern, "rb")) {
        int c;
        while ((c = getc(f)) != EOF) {
            played.push_back(static_cast<unsigned char>(c));
        }
        fclose(f);
    }
    unlink(pattern);
    size_t first = 0;
    while (first < played.size() && played[first] != 0 && played[first] != 254) {
        first++;
    }
    size_t last = played.size();
    while (last > first && played[last - 1] != 0 && played[last - 1] != 254) {
        last--;
    }
    long missing = 0;
    for (size_t i = first; i < last; i++) {
        missing += played[i] != 0 && played[i] != 254;
    }
    const double tone_seconds = static_cast<double>(last - first) / 32000;
    printf("  1 kHz tone at 1x for 4 s: %.3f s of it played with %ld samples missing; heard %.0f ms after it began\n",
           tone_seconds, missing, 1000.0 * static_cast<double>(first) / 32000);
}

}  // namespace

int main()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        fprintf(stderr, "no audio: %s\n", SDL_GetError());
        return 1;
    }
    printf("Sound into the audio ring at %d samples per second\n", DEFAULT_SAMPLE_RATE);
    bench_tone("  one-bit sound, 1 kHz tone", 1000, false);
    bench_tone("  one-bit sound, 10 kHz tone", 10000, false);
    bench_tone("  Orchestra-90, 20,000 samples per second", 10000, true);
    printf("Reading tape (%d emulated seconds each)\n", kSeconds);
    const std::vector<unsigned char> bytes = tape_bytes(3000);
    bench_polled_tape("  CAS, 500 baud, Model I, polled", MODEL_I, temp_tape(".cas", bytes));
    bench_polled_tape("  CPT, 500 baud, Model I, polled", MODEL_I, temp_tape(".cpt", as_cpt(bytes)));
    bench_polled_tape("  WAV 44,100 Hz, 500 baud, Model I, polled", MODEL_I, temp_tape(".wav", as_wav(bytes, 44100)));
    bench_interrupt_tape("  CAS, 1500 baud, Model III, edge interrupts", temp_tape(".cas", bytes));
    printf("Sound at 1x through a device that plays at its own pace\n");
    bench_realtime();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
