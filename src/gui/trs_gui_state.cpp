// The hot keys' and the joystick's snapshots.
#include "gui/trs_gui_state.h"

#include <unistd.h>

#include <cstdio>

#include "base/error.h"
#include "state/trs_state_files.h"
#include "state/trs_state_save.h"
#include "storage/trs_cassette.h"

namespace {

constexpr size_t kNameSize = 1024;

void say(const char* what, const char* name)
{
    printf("%s %s\n", what, name);
    fflush(stdout);
}

}  // namespace

void trs_gui_save_state_numbered(void)
{
    TrsAudioPause pause;
    char name[kNameSize] = "";
    if (trs_state_save_numbered(name, sizeof name) == 0) {
        say("Saved the machine to", name);
    }
}

void trs_gui_load_newest_state(void)
{
    TrsAudioPause pause;
    char name[kNameSize] = "";
    if (trs_state_load_newest(name, sizeof name) == 0) {
        say("Loaded the machine from", name);
    }
}

void trs_gui_save_or_load_single_state(int save)
{
    TrsAudioPause pause;
    char name[kNameSize];
    if (trs_state_quick_name(name, sizeof name) != 0) {
        return;
    }
    if (save) {
        if (trs_state_save(name) == 0) {
            say("Saved the machine to", name);
        }
        return;
    }
    if (access(name, F_OK) != 0) {
        error("no saved state %s to load", name);
        return;
    }
    if (trs_state_load(name) == 0) {
        say("Loaded the machine from", name);
    }
}

void trs_gui_save_single_state(void)
{
    trs_gui_save_or_load_single_state(1);
}

void trs_gui_load_single_state(void)
{
    trs_gui_save_or_load_single_state(0);
}
