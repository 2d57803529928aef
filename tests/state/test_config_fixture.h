// Shared helpers for the configuration tests: temporary files that are
// removed after each test and a readable picture of every setting.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/trs_imp_exp.h"
#include "file_helpers.h"
#include "gui/trs_sdl_events.h"
#include "host/trs_printer.h"
#include "host/trs_uart.h"
#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"
#include "state/trs_config.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

using SettingsView = std::map<std::string, std::string>;

// Every setting the option table reaches, by name, as text, so that a failed
// comparison shows exactly which settings differ.
inline SettingsView capture_settings()
{
    SettingsView view;
    auto number = [&view](const char* name, int value) { view[name] = std::to_string(value); };
    number("scale_x", scale_x);
    number("scale_y", scale_y);
    number("resize3", resize3);
    number("resize4", resize4);
    number("fullscreen", fullscreen);
    number("trs_model", trs_model);
    number("trs_charset1", trs_charset1);
    number("trs_charset3", trs_charset3);
    number("trs_charset4", trs_charset4);
    view["romfile"] = romfile;
    view["romfile3"] = romfile3;
    view["romfile4p"] = romfile4p;
    view["trs_disk_dir"] = trs_disk_dir;
    view["trs_hard_dir"] = trs_hard_dir;
    view["trs_cass_dir"] = trs_cass_dir;
    view["trs_disk_set_dir"] = trs_disk_set_dir;
    view["trs_state_dir"] = trs_state_dir;
    view["trs_printer_dir"] = trs_printer_dir;
    view["trs_printer_command"] = trs_printer_command;
    view["trs_uart_name"] = trs_uart_name;
    number("stretch_amount", stretch_amount);
    number("window_border_width", window_border_width);
    number("grafyx_microlabs", grafyx_microlabs);
    number("trs_show_led", trs_show_led);
    number("trs_disk_doubler", trs_disk_doubler);
    std::string sizes;
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        sizes += std::to_string(trs_disk_getsize(drive)) + " ";
    }
    view["drive sizes"] = sizes;
    number("trs_disk_truedam", trs_disk_truedam);
    number("cassette_default_sample_rate", cassette_default_sample_rate);
    number("trs_uart_switches", trs_uart_switches);
    number("trs_kb_bracket_state", trs_kb_bracket_state);
    number("trs_keypad_joystick", trs_keypad_joystick);
    number("trs_joystick_num", trs_joystick_num);
    number("foreground", foreground);
    number("background", background);
    number("gui_foreground", gui_foreground);
    number("gui_background", gui_background);
    number("trs_emtsafe", trs_emtsafe);
    number("timer_overclock", timer_overclock);
    number("timer_overclock_rate", timer_overclock_rate);
    number("mousepointer", mousepointer);
    std::string map;
    for (int button = 0; button < JOY_BUTTON_MAP_SIZE; button++) {
        map += std::to_string(jbutton_map[button]) + " ";
    }
    view["jbutton_map"] = map;
    number("jaxis_mapped", jaxis_mapped);
    return view;
}

class ConfigTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const std::string& name : made_) {
            unlink(name.c_str());
        }
    }

    // A new empty file whose name ends in suffix.
    std::string temp_name(const char* suffix = ".t8c")
    {
        std::string name = make_temp_file("cfg", suffix);
        EXPECT_FALSE(name.empty());
        if (!name.empty()) {
            made_.push_back(name);
        }
        return name;
    }

    std::string temp_file(const std::string& content, const char* suffix = ".t8c")
    {
        std::string name = temp_name(suffix);
        EXPECT_TRUE(write_file(name, content));
        return name;
    }

    int load_text(const std::string& content)
    {
        return trs_load_config_file(temp_file(content).c_str());
    }

private:
    std::vector<std::string> made_;
};
