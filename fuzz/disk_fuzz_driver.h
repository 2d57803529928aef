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
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"

namespace diskfuzz {

inline std::string scratch_dir()
{
    static std::string dir = [] {
        std::string pattern = std::string(P_tmpdir) + "/kalomi_fuzz_disk_XXXXXX";
        if (!mkdtemp(pattern.data())) {
            abort();
        }
        return pattern;
    }();
    return dir;
}

inline std::string image_path()
{
    return scratch_dir() + "/image";
}

inline void write_image(const std::vector<uint8_t>& image)
{
    FILE* file = fopen(image_path().c_str(), "wb");
    if (!file) {
        abort();
    }
    if (!image.empty()) {
        fwrite(image.data(), 1, image.size(), file);
    }
    fclose(file);
}

inline std::vector<uint8_t> read_image()
{
    std::vector<uint8_t> bytes;
    FILE* file = fopen(image_path().c_str(), "rb");
    if (!file) {
        abort();
    }
    int c;
    while ((c = getc(file)) != EOF) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    fclose(file);
    return bytes;
}

inline void cleanup()
{
    trs_disk_close_all();
    unlink(image_path().c_str());
    rmdir(scratch_dir().c_str());
}

inline int initialize()
{
    if (!freopen("/dev/null", "w", stdout)) {
        abort();
    }
    scratch_dir();
    atexit(cleanup);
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
