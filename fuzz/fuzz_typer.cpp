// libFuzzer target of the paced typist's text reader: the input is pasted
// text (the host clipboard's, or a script's). Every character it takes
// must be one key of the matrix with a forced shift, the count of those
// left out must add up with the keys queued, and typing the keys into the
// matrix through its reads must let go of every key in the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/machine.h"
#include "base/z80_state.h"
#include "input/trs_sdl_keyboard.h"
#include "input/trs_typer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    trs_model = (data[0] & 1) ? MODEL_4P : MODEL_I;
    z80_state.clockMHz = 2.0f;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    trs_typer_stop();
    clear_key_queue();
    for (int& row : keystate) {
        row = 0;
    }
    const size_t skipped = trs_typer_type(text.c_str());
    const size_t typed = trs_typer_pending();
    if (typed + skipped > text.size()) {
        abort();
    }
    // A scan of all rows in turn, a thousand T-states apart, until the
    // typist is done: each key must come and go.
    for (int sweep = 0; trs_typer_active && sweep < 200000; sweep++) {
        for (int row = 0; row < 8; row++) {
            z80_state.t_count += 1000;
            trs_kb_mem_read(1 << row);
        }
    }
    if (trs_typer_active || trs_typer_pending() != 0) {
        abort();
    }
    for (int row = 0; row < 7; row++) {
        if (keystate[row] != 0) {
            abort();
        }
    }
    return 0;
}
