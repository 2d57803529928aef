// The joystick's quick save and load.
#include "gui/trs_gui_state.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gui/trs_gui_toolkit.h"
#include "state/trs_state_files.h"
#include "state/trs_state_save.h"

namespace {

constexpr size_t kNameSize = 1024;
// With the dots a medium takes at most 45 characters, so "Save State? (" and ")" make a question
// of at most 59, which fits the 60 that the dialog shows and the 96 bytes of the buffer.
constexpr size_t kShownMedium = 42;

void say(const char* what, const char* name)
{
    printf("%s %s\n", what, name);
    fflush(stdout);
}

// The medium's name from its last "/", cut to 42 characters and followed
// by three dots, as the question shows it.
std::string shown_medium()
{
    // The result starts with "/" in either case: "/tapes/a.cas" and "a.cas" both give "/a.cas...".
    const char* medium = trs_state_quick_medium();
    const char* slash = strrchr(medium, '/');
    const std::string base = slash ? slash : std::string("/") + medium;
    return base.substr(0, kShownMedium) + "...";
}

}  // namespace

void trs_gui_save_or_load_single_state(int save)
{
    char name[kNameSize];
    // A non-zero result means there is no name to work with, so the call ends before any question
    // is asked.
    if (trs_state_quick_name(name, sizeof name) != 0) {
        return;
    }
    const bool exists = access(name, F_OK) == 0;
    if (save) {
        char question[96];
        snprintf(question, sizeof question, "Save State? (%s)", shown_medium().c_str());
        // The tests run from left to right: nothing is written before the answer is Yes, and
        // success is reported only when the save returned 0.
        if (trs_gui_display_question(exists ? "Overwrite State?" : question) && trs_state_save(name) == 0) {
            say("Saved the machine to", name);
        }
        return;
    }
    if (!exists) {
        trs_gui_display_message("Error", "No Saved State");
        return;
    }
    if (trs_gui_display_question("Load State?") && trs_state_load(name) == 0) {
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
