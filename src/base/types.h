// The value types every part of the emulator shares: bytes and words of the
// emulated machine, its time in T-states, and the call-back type of the event
// scheduler.
#pragma once

#include <cstdint>

typedef unsigned char Uchar;
typedef unsigned short Ushort;

// Emulated time: a count of Z-80 T-states since power-up. Devices convert
// microseconds with z80_state.clockMHz.
typedef uint64_t tstate_t;

// The two bytes of a 16-bit register, high first in meaning whatever the
// host's byte order.
struct twobyte {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    Uchar low;
    Uchar high;
#else
    Uchar high;
    Uchar low;
#endif
};

union wordregister {
    Ushort word;
    struct twobyte byte;
};

// A device call-back run by the one-shot event scheduler; the argument is the
// one given when the event was scheduled.
typedef void (*trs_event_func)(int arg);
