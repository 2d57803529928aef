// The shared driver of the floppy image fuzz targets: the input holds an
// image (its length first) and a script of register accesses, time steps
// and disk swaps that a guest could make. The image goes into drive 0 as a file and the script
// runs against it; an image that protects itself must come out unchanged.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/z80_state.h"
#include "file_helpers.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"

namespace diskfuzz {

inline const TempDir& scratch()
{
    static const TempDir dir("fuzz_disk");
    return dir;
}

inline std::string image_path()
{
    return scratch().file("image");
}

inline void write_image(const std::vector<uint8_t>& image)
{
    if (!write_bytes(image_path(), image)) {
        abort();
    }
}

// The image file as the controller left it, which must still be there.
inline std::vector<uint8_t> read_image()
{
    if (access(image_path().c_str(), F_OK) != 0) {
        abort();
    }
    return read_bytes(image_path());
}

// The scratch folder goes at exit, after the drives let go of the image.
inline int initialize()
{
    if (!freopen("/dev/null", "w", stdout)) {
        abort();
    }
    scratch();
    atexit(trs_disk_close_all);
    return 0;
}

inline void fire_event()
{
    if (trs_event_scheduled()) {
        if (z80_state.sched > z80_state.t_count) {
            z80_state.t_count = z80_state.sched;
        }
        trs_do_event();
    }
}

inline void insert(int drive)
{
    std::string name = image_path();
    trs_disk_insert(drive, name.data());
}

// The image at the front of the input: a four-byte little-endian length,
// then that many bytes (cut to what the input holds).
inline std::vector<uint8_t> take_image(FuzzedDataProvider& in)
{
    const std::vector<uint8_t> length = in.ConsumeBytes<uint8_t>(4);
    uint64_t wanted = 0;
    for (size_t i = 0; i < length.size(); i++) {
        wanted |= static_cast<uint64_t>(length[i]) << (8 * i);
    }
    return in.ConsumeBytes<uint8_t>(static_cast<size_t>(wanted % (in.remaining_bytes() + 1)));
}

// Runs the rest of the input as a guest's accesses to the controller.
inline void run_script(FuzzedDataProvider& in)
{
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; step++) {
        switch (in.ConsumeIntegralInRange(0, 11)) {
        case 0:
            trs_disk_select_write(in.ConsumeIntegral<uint8_t>());
            break;
        case 1:
            trs_disk_command_write(in.ConsumeIntegral<uint8_t>());
            break;
        case 2:
            trs_disk_track_write(in.ConsumeIntegral<uint8_t>());
            break;
        case 3:
            trs_disk_sector_write(in.ConsumeIntegral<uint8_t>());
            break;
        case 4:
            for (int n = in.ConsumeIntegralInRange(0, 1030); n > 0; n--) {
                trs_disk_data_write(static_cast<unsigned char>(n));
            }
            break;
        case 5:
            // Enough for the longest sector, or (rarely) a whole 8-inch track.
            for (int n = in.ConsumeIntegralInRange(0, in.ConsumeBool() ? 10500 : 1030); n > 0; n--) {
                trs_disk_data_read();
            }
            break;
        case 6:
            trs_disk_status_read();
            trs_disk_track_read();
            trs_disk_sector_read();
            break;
        case 7:
            fire_event();
            break;
        case 8:
            z80_state.t_count += in.ConsumeIntegral<uint16_t>() * 64u;
            trs_disk_motoroff();
            break;
        case 9:
            trs_disk_truedam = in.ConsumeBool();
            trs_disk_doubler = in.ConsumeIntegralInRange(0, 3);
            trs_disk_setsize(0, in.ConsumeBool() ? 8 : 5);
            break;
        case 10:
            insert(in.ConsumeIntegralInRange(0, 1));
            break;
        default:
            trs_disk_remove(in.ConsumeIntegralInRange(0, 1));
            break;
        }
    }
}

// Recognises and inserts `image`, runs the script, and checks that an image
// carrying its own write-protect flag was left as it was.
inline void run(const std::vector<uint8_t>& image, FuzzedDataProvider& in)
{
    trs_disk_close_all();
    static const int models[] = {MODEL_I, MODEL_III, MODEL_4, MODEL_4P};
    trs_model = models[in.ConsumeIntegralInRange(0, 3)];
    z80_state.clockMHz = trs_model == MODEL_I ? 1.77408f : 2.02752f;
    z80_state.t_count = 1000;
    // Every trace but the one line per register access.
    trs_disk_debug_flags = in.ConsumeIntegralInRange(0, 7) == 0 ? 0xFE : 0;
    write_image(image);
    insert(0);
    trs_disk_init(1);
    const bool protected_image = disk[0].file && disk[0].writeprot;
    run_script(in);
    trs_disk_close_all();
    if (protected_image && read_image() != image) {
        abort();
    }
}

}  // namespace diskfuzz
