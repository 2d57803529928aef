// A host clock for tests that pace the machine: it stands still until the
// pacing sleeps, and a sleep moves it on by exactly the time asked for, so
// that emulated and host time follow each other without a real wait.
#pragma once

#include <cstdint>

namespace fake_host_clock {

inline uint32_t host_ms;

inline uint32_t fake_ticks()
{
    return host_ms;
}

inline void fake_delay(uint32_t ms)
{
    host_ms += ms;
}

}  // namespace fake_host_clock
