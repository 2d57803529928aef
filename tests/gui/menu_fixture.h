// A running machine for the menu tests: SDL's dummy window, a Model III
// (built-in ROM) and every media folder in a scratch folder of the test's
// own; hot keys are pushed as SDL events and the menus read the script.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <string>

#include "base/machine.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "file_helpers.h"
#include "gui/gui_script.h"
#include "gui/trs_sdl_events.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "video/trs_sdl_interface.h"

namespace gui_test {

struct MenuMachine : ::testing::Test {
    ScriptedGui gui;
    TempDir media{"menus"};
    std::string saved_dirs[6];
    char* dirs[6] = {trs_disk_dir, trs_hard_dir, trs_cass_dir, trs_disk_set_dir, trs_state_dir, trs_printer_dir};

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        for (int i = 0; i < 6; i++) {
            saved_dirs[i] = dirs[i];
            snprintf(dirs[i], 1024, "%s", media.path.c_str());
        }
        romfile[0] = romfile3[0] = romfile4p[0] = '\0';
        trs_model = MODEL_III;
        trs_gui_new_machine();
    }

    void TearDown() override
    {
        for (int drive = 0; drive < NDRIVES; drive++) {
            trs_disk_remove(drive);
        }
        for (int unit = 0; unit < HARD_UNITS; unit++) {
            trs_hard_remove(unit);
        }
        trs_cassette_remove();
        for (int i = 0; i < 6; i++) {
            snprintf(dirs[i], 1024, "%s", saved_dirs[i].c_str());
        }
        trs_sdl_cleanup();
        screen = nullptr;
        trs_model = MODEL_I;
    }

    // A hot key as the host sends it, handled by the event poll.
    static void hot_key(SDLKey sym, int mod)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = static_cast<SDLMod>(mod);
        event.key.keysym.scancode = 40;
        ASSERT_EQ(SDL_PushEvent(&event), 0);
        trs_get_event(0);
    }

    std::string file(const std::string& name) const { return media.file(name); }
    bool exists(const std::string& name) const
    {
        struct stat st;
        return stat(file(name).c_str(), &st) == 0;
    }
};

}  // namespace gui_test
