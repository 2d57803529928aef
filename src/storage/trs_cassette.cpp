// Cassette port with no tape and no sound output: writes are dropped and the
// input shows no signal.
#include "storage/trs_cassette.h"

#include "base/error.h"
#include "base/machine.h"

int cassette_default_sample_rate = DEFAULT_SAMPLE_RATE;

namespace {

char no_name[1] = "";

}  // namespace

void trs_cassette_motor(int)
{
}

void trs_cassette_out(int)
{
}

int trs_cassette_in(void)
{
    return 0;
}

void trs_sound_out(int)
{
}

void trs_orch90_out(int, int)
{
}

void trs_cassette_insert(char* filename)
{
    if (filename && filename[0]) {
        error("cassette images are not supported yet: %s", filename);
    }
}

void trs_cassette_remove(void)
{
}

char* trs_cassette_getfilename(void)
{
    return no_name;
}

int trs_get_cassette_length(void)
{
    return 0;
}

int trs_get_cassette_position(void)
{
    return 0;
}

void trs_set_cassette_position(int)
{
}

void trs_cassette_reset(void)
{
    assert_state(0);
}

void trs_pause_audio(int)
{
}

int assert_state(int state)
{
    return state == 0 ? 1 : -1;
}

void assert_state_event(int state)
{
    assert_state(state);
}

void transition_out(int)
{
}

void trs_cassette_kickoff(int)
{
}

void orch90_flush(int)
{
}

void trs_cassette_update(int)
{
}
