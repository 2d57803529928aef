// The cassette port and the machine's sound: the tape recorder behind the
// one-bit cassette signal (input, output and motor relay), played from and
// recorded into tape images on the host, and the sound made with the same
// output bit (Model I), with the one-bit sound port of the Models III, 4
// and 4P, and with the Orchestra-90 stereo card, played through SDL's audio.
//
// Only one use is active at a time. A small state machine (assert_state)
// opens and closes the tape file or the audio device as the use changes:
// while the motor runs the port reads or writes the tape; with the motor
// off, changes of the output bit become audio samples.
//
// Tape images, chosen by the last three letters of the name:
// - CAS (any name but the two below): the bytes of the tape; each bit plays
//   as the pulses of the current speed (500, 1500 or 250 baud), and
//   recorded pulses are decoded back to bytes.
// - CPT: the exact time of every level change.
// - WAV: 8-bit mono PCM samples, read through an adaptive threshold.
// With no tape inserted the recorder plays through the audio device
// ("direct"); a snapshot may also carry the "debug" text format, one level
// change per line.
//
// Usage: the port map calls the port operations; the configuration and the
// menus insert and remove tapes; reset calls trs_cassette_reset(); start-up
// calls trs_audio_init() once SDL is up, and every orderly exit calls
// trs_cassette_flush() so that a tape being written is complete in its
// file. The menus hold a TrsAudioPause while they are open. Snapshots save
// and load this module's share with trs_cassette_save/load.
//
// Threads: SDL's audio thread runs trs_sdl_sound_update and shares only the
// sample ring and its counters, which this module changes only between
// SDL_LockAudio and SDL_UnlockAudio.
#pragma once

#include <cstdio>

#include "base/types.h"

// Samples per second of new WAV tapes and of sound output (the "samplerate"
// option). A value outside 1000 to 1,000,000 is used as DEFAULT_SAMPLE_RATE.
extern int cassette_default_sample_rate;

enum { DEFAULT_SAMPLE_RATE = 44100 };

// 1 (the default): while the motor runs and a tape is being read, the
// machine runs unpaced, as fast as the host allows, and is paced again once
// the motor stops (the "fasttape" option). Recording is paced as ever.
extern int trs_cassette_fast_load;
enum { DEFAULT_CASSETTE_FAST_LOAD = 1 };
// 1 while the motor runs and the tape is being read.
int trs_cassette_reading(void);

// Tape levels as the port writes them and as the tape plays them.
enum {
    CASSETTE_MIDDLE = 0,  // no signal (the port value 3 also means middle)
    CASSETTE_HIGH = 1,
    CASSETTE_LOW = 2,
};

// As a level: write out the time spent at the current level without
// changing it (transition_out, and trs_orch90_out's value).
constexpr int FLUSH = -500;

// What the port is being used for (assert_state's argument).
enum {
    CASSETTE_CLOSED = 0,   // no file and no audio device open
    CASSETTE_READING = 1,  // reading a tape
    CASSETTE_WRITING = 2,  // writing a tape
    CASSETTE_SOUND = 3,    // one-bit sound or Model I cassette-port sound
    CASSETTE_ORCH90 = 4,   // Orchestra-90 sound
    CASSETTE_FAILED = 5,   // an open failed; only CASSETTE_CLOSED is accepted
};

// Port side.
void trs_cassette_motor(int value);  // motor relay, 0 or 1
void trs_cassette_out(int value);    // output level 0 to 3
// Input bits: bit 7 the pulse latch (set when a pulse began, cleared by a
// port write); on the Models III, 4 and 4P also bit 0, the high-speed level.
int trs_cassette_in(void);
void trs_sound_out(int value);                 // one-bit sound, 0 or 1
void trs_orch90_out(int channels, int value);  // channels: bit 0 left, bit 1 right; value: a signed sample

// Media. Inserting, removing and setting the position first end what the
// tape was doing (as trs_cassette_flush does); the new tape or position is
// used from the next motor start.
void trs_cassette_insert(char* filename);  // names of 1024 characters or more are refused
void trs_cassette_remove(void);
char* trs_cassette_getfilename(void);      // "" when no tape is inserted
int trs_get_cassette_length(void);         // bytes; 0 when none or not examinable
int trs_get_cassette_position(void);       // byte offset in the tape file; 0 with no tape
void trs_set_cassette_position(int pos);   // negative positions count as 0
// Ends the tape operation or the sound: a tape being written gets its last
// bits and, for WAV, its sizes, and the file and the audio device are closed.
void trs_cassette_flush(void);
void trs_cassette_reset(void);

// Host audio. trs_audio_init starts SDL's audio; without a device the
// emulator says so once and runs silent. trs_pause_audio(1) pauses the
// sound and trs_pause_audio(0) ends one such pause: pauses nest.
void trs_audio_init(void);
void trs_pause_audio(int pause);

// Keeps the sound paused for as long as it exists (around a menu).
struct TrsAudioPause {
    TrsAudioPause() { trs_pause_audio(1); }
    ~TrsAudioPause() { trs_pause_audio(0); }
    TrsAudioPause(const TrsAudioPause&) = delete;
    TrsAudioPause& operator=(const TrsAudioPause&) = delete;
};

// Snapshot share. Loading ends the current tape operation first; a tape
// that was open is opened again at its position when the guest next uses it.
void trs_cassette_save(FILE* file);
void trs_cassette_load(FILE* file);

// Writes the 44-byte header of an empty WAV tape at the current sample rate
// (that of the last WAV tape or sound, initially DEFAULT_SAMPLE_RATE);
// 0, or -1 when a write fails. The menus create blank WAV tapes with it.
int create_wav_header(FILE* f);

// The state machine: 1 if already in `state`, 0 on success, -1 on failure.
int assert_state(int state);

// Event call-backs (trs_event_func), known to the snapshot by name;
// assert_state_event is assert_state for the scheduler.
void assert_state_event(int state);
void transition_out(int value);
void trs_cassette_kickoff(int dummy);
void orch90_flush(int dummy);
void trs_cassette_update(int dummy);

// SDL's audio call-back: fills the device buffer from the sample ring.
void trs_sdl_sound_update(void* userdata, Uchar* stream, int len);
