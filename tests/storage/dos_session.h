// A guest operating system driven as a user would, for the tests that boot
// a DOS from a disk image: what its screen shows, time run in emulated
// seconds, and keys typed at its prompt. A host clock that moves only when
// the emulator waits lets the machine run as fast as it can.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/z80_state.h"
#include "core/z80.h"
#include "timing/fake_host_clock.h"
#include "video/trs_sdl_interface.h"

namespace dostest {

using fake_host_clock::fake_delay;
using fake_host_clock::fake_ticks;
using fake_host_clock::host_ms;

class DosSession {
public:
    // `second`: the t-states a test counts as one second of emulated time.
    explicit DosSession(tstate_t second) : second_(second) {}

    static std::string screen_text()
    {
        return std::string(reinterpret_cast<const char*>(trs_screen), sizeof trs_screen);
    }

    static void run_for(tstate_t tstates)
    {
        const tstate_t end = z80_state.t_count + tstates;
        while (z80_state.t_count < end) {
            z80_run(0);
        }
    }

    // Runs the machine until the screen shows `text` or `seconds` of
    // emulated time have passed; true if it showed.
    bool run_until(const std::string& text, int seconds) const
    {
        const tstate_t end = z80_state.t_count + static_cast<tstate_t>(seconds) * second_;
        while (z80_state.t_count < end) {
            for (int i = 0; i < 10000; i++) {
                z80_run(0);
            }
            if (screen_text().find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Types upper-case letters, digits, spaces and Return, each key held for
    // a tenth of a second, after the half second a DOS takes to settle at
    // its prompt.
    void type(const std::string& text) const
    {
        run_for(second_ / 2);
        for (char c : text) {
            const SDLKey sym =
                c == '\r' ? SDLK_RETURN : static_cast<SDLKey>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            push_key(SDL_KEYDOWN, sym, static_cast<Uint16>(c));
            run_for(second_ / 10);
            push_key(SDL_KEYUP, sym, 0);
            run_for(second_ / 10);
        }
    }

private:
    static void push_key(Uint8 type, SDLKey sym, Uint16 unicode)
    {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        event.key.keysym.unicode = type == SDL_KEYDOWN ? unicode : 0;
        event.key.keysym.scancode = static_cast<Uint8>(sym);
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }

    tstate_t second_;
};

}  // namespace dostest
