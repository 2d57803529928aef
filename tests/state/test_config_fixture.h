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

// The value a row of the settings table holds, read from its storage.
inline std::string setting_value(const ConfigSetting& setting)
{
    switch (setting.kind) {
    case SETTING_FILE:
    case SETTING_TEXT:
        return setting.text;
    case SETTING_MEDIUM: {
        std::string names;
        for (int drive = 0; drive < setting.units; drive++) {
            const char* name = setting.medium->name(drive);
            names += std::string(name ? name : "") + "|";
        }
        return names;
    }
    case SETTING_SIZE_MAP:
    case SETTING_BUTTON_MAP: {
        std::string entries;
        for (int entry = 0; entry < setting.size; entry++) {
            entries += std::to_string(setting.number[entry]) + " ";
        }
        return entries;
    }
    default:
        return std::to_string(*setting.number);
    }
}

// Every setting of the table by its key, as text, so that a failed
// comparison shows exactly which settings differ; and what the settings
// drive beside their own storage: the window height and the drive sizes.
inline SettingsView capture_settings()
{
    SettingsView view;
    for (const ConfigSetting& setting : trs_settings) {
        view[setting.key] = setting_value(setting);
    }
    view["scale_y"] = std::to_string(scale_y);
    std::string sizes;
    for (int drive = 0; drive < CONFIG_DRIVES; drive++) {
        sizes += std::to_string(trs_disk_getsize(drive)) + " ";
    }
    view["drive sizes"] = sizes;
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
