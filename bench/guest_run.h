// What the benchmarks that run a guest machine share: the LS-DOS fixture
// found with SDL's dummy video started, host clocks for the timer that also
// end a z80_run(1) once the T-state count reaches a mark (the CPU loop reads
// the clock at every timer tick), and the median of rounds.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/z80_state.h"
#include "core/z80.h"

namespace guestrun {

// t_count at which the running z80_run(1) is to return; 0: none.
inline tstate_t stop_at;

inline void stop_if_due()
{
    if (stop_at && z80_state.t_count >= stop_at && trs_continuous > 0) {
        trs_continuous = 0;
    }
}

// A clock that moves only by the sleeps asked of it: the machine runs
// unpaced, as fast as it can.
inline uint32_t unpaced_ms;

inline uint32_t unpaced_ticks()
{
    stop_if_due();
    return unpaced_ms;
}

inline void unpaced_delay(uint32_t ms)
{
    unpaced_ms += ms;
}

// SDL's own clock, with sleeps that return at once: unpaced too, while what
// the emulator does in host time (serving the window in turbo) keeps its
// real pace.
inline uint32_t host_ticks()
{
    stop_if_due();
    return SDL_GetTicks();
}

inline void no_delay(uint32_t)
{
}

// Runs the machine as the emulator does, z80_run(1), for `tstates` more
// T-states.
inline void run_tstates(tstate_t tstates)
{
    stop_at = z80_state.t_count + tstates;
    while (z80_state.t_count < stop_at) {
        z80_run(1);
    }
    stop_at = 0;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The LS-DOS master disk in `fixtures`, with SDL's dummy video started; an
// empty name, after a message that starts with `program`, when either is
// missing.
inline std::string lsdos_master_with_video(const char* program, const std::string& fixtures)
{
    const std::string master = fixtures + "/lsdos631-master.dmk";
    FILE* probe = fopen(master.c_str(), "rb");
    if (!probe) {
        fprintf(stderr, "%s: fixture %s not found\n", program, master.c_str());
        return "";
    }
    fclose(probe);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "%s: %s\n", program, SDL_GetError());
        return "";
    }
    return master;
}

}  // namespace guestrun
