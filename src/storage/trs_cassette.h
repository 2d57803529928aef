// The cassette port (tape images, motor relay), the one-bit sound port and
// the Orchestra-90 sound card.
//
// Usage: the port map calls the port operations; the configuration and the
// menus insert and remove tapes; reset calls trs_cassette_reset(). Until the
// tape and sound paths are built, no tape is inserted, output is silent and
// the input reads no signal.
#pragma once

extern int cassette_default_sample_rate;

enum { DEFAULT_SAMPLE_RATE = 44100 };

void trs_cassette_motor(int value);
void trs_cassette_out(int value);
int trs_cassette_in(void);
void trs_sound_out(int value);
void trs_orch90_out(int channels, int value);

void trs_cassette_insert(char* filename);
void trs_cassette_remove(void);
char* trs_cassette_getfilename(void);
int trs_get_cassette_length(void);
int trs_get_cassette_position(void);
void trs_set_cassette_position(int pos);
void trs_cassette_reset(void);
void trs_pause_audio(int pause);

// State machine and event call-backs. assert_state reports its result;
// assert_state_event is its form for the event scheduler.
int assert_state(int state);
void assert_state_event(int state);
void transition_out(int value);
void trs_cassette_kickoff(int dummy);
void orch90_flush(int dummy);
void trs_cassette_update(int dummy);
