// Driving the menus from a test: the key reader's events come from a
// script of key presses and joystick events; once the script is used up,
// every further read answers Escape (the source reports no event), so a
// menu that wants more keys than the test gave unwinds instead of waiting.
// The menu screen is read back from the video module's menu buffers.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/trs_gui_toolkit.h"
#include "video/trs_sdl_interface.h"

namespace gui_test {

inline std::deque<SDL_Event> script;
// Reads past the end of the script.
inline int overruns;
inline std::vector<Uint32> delays;
// The menu screen as it stood at each key read: what every dialog showed.
inline std::vector<std::string> seen;

inline std::string whole_screen()
{
    std::string all;
    for (int at = 0; at < GUI_COLUMNS * GUI_ROWS; at++) {
        const int c = trs_gui_screen[at];
        all += c >= 0x80 ? '#' : static_cast<char>(c);
        if (at % GUI_COLUMNS == GUI_COLUMNS - 1) {
            all += '\n';
        }
    }
    return all;
}

// Called at every key read, to look at the machine while a menu is open.
inline std::function<void()> on_read;

inline int scripted_event(SDL_Event* event)
{
    seen.push_back(whole_screen());
    if (on_read) {
        on_read();
    }
    if (script.empty()) {
        overruns++;
        return 0;
    }
    *event = script.front();
    script.pop_front();
    return 1;
}

inline void scripted_delay(Uint32 ms)
{
    delays.push_back(ms);
}

inline SDL_Event key_event(int key, int mod = KMOD_NONE)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    const bool printable = key >= 32 && key <= 126;
    event.key.keysym.sym = static_cast<SDLKey>(printable && key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key);
    event.key.keysym.unicode = static_cast<Uint16>(printable ? key : 0);
    event.key.keysym.mod = static_cast<SDLMod>(mod);
    return event;
}

// Menu keys in order: GUI_KEY_* symbols and printable characters.
inline void keys(std::initializer_list<int> sequence)
{
    for (int key : sequence) {
        script.push_back(key_event(key));
    }
}

inline void type(const std::string& text)
{
    for (char c : text) {
        script.push_back(key_event(static_cast<unsigned char>(c)));
    }
}

inline void push(const SDL_Event& event)
{
    script.push_back(event);
}

inline SDL_Event button_event(Uint8 type, Uint8 which, Uint8 button)
{
    SDL_Event event{};
    event.type = type;
    event.jbutton.which = which;
    event.jbutton.button = button;
    event.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

// Row `row` of the menu screen as text (block graphics as '#').
inline std::string row_text(int row)
{
    std::string text;
    for (int column = 0; column < GUI_COLUMNS; column++) {
        const int c = trs_gui_screen[row * GUI_COLUMNS + column];
        text += c >= 0x80 ? '#' : static_cast<char>(c);
    }
    return text;
}

// The inverted cells of a row as text, the others as spaces.
inline std::string inverted_text(int row)
{
    std::string text;
    for (int column = 0; column < GUI_COLUMNS; column++) {
        const int at = row * GUI_COLUMNS + column;
        text += trs_gui_screen_invert[at] ? static_cast<char>(trs_gui_screen[at]) : ' ';
    }
    return text;
}

// The trimmed text of the inverted cells of the whole screen.
inline std::string selected_text()
{
    std::string all;
    for (int row = 0; row < GUI_ROWS; row++) {
        std::string line = inverted_text(row);
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            all += line.substr(first, line.find_last_not_of(' ') - first + 1);
        }
    }
    return all;
}

inline bool screen_shows(const std::string& text)
{
    for (int row = 0; row < GUI_ROWS; row++) {
        if (row_text(row).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// True when some key read saw the text on the screen.
inline bool was_shown(const std::string& text)
{
    for (const std::string& screen_text : seen) {
        if (screen_text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Installs the script for the test's life and empties it afterwards.
struct ScriptedGui {
    TrsGuiEventSource saved_wait = trs_gui_event_source;
    TrsGuiEventSource saved_poll = trs_gui_poll_source;
    void (*saved_delay)(Uint32) = trs_gui_delay;

    // A window a test before left behind may be gone with SDL: the menu
    // screen is then kept without one.
    ScriptedGui()
    {
        if (screen) {
            trs_sdl_cleanup();
        }
        screen_chars = 1024;
        row_chars = 64;
        col_chars = 16;
        script.clear();
        overruns = 0;
        delays.clear();
        seen.clear();
        on_read = nullptr;
        trs_gui_event_source = scripted_event;
        trs_gui_poll_source = scripted_event;
        trs_gui_delay = scripted_delay;
    }
    ~ScriptedGui()
    {
        trs_gui_event_source = saved_wait;
        trs_gui_poll_source = saved_poll;
        trs_gui_delay = saved_delay;
        script.clear();
        on_read = nullptr;
    }
    ScriptedGui(const ScriptedGui&) = delete;
    ScriptedGui& operator=(const ScriptedGui&) = delete;
};

}  // namespace gui_test
