// libFuzzer target of the floppy's share of a snapshot. The input is read
// as the share; the drives it names resolve in a scratch folder holding a
// JV3 image named "a". The controller is then driven a little, and saving
// the share and loading that again must give the same bytes once more.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/machine.h"
#include "base/z80_state.h"
#include "file_helpers.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"

namespace {

// The folder the target runs in; it goes at exit, after the drives let go
// of its images.
const TempDir& scratch()
{
    static const TempDir dir("fuzz_snap");
    return dir;
}

void save_to(const char* name)
{
    FILE* file = fopen(name, "wb");
    if (!file) {
        abort();
    }
    trs_disk_save(file);
    fclose(file);
}

void load_from(const char* name)
{
    FILE* file = fopen(name, "rb");
    if (!file) {
        abort();
    }
    trs_disk_load(file);
    fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (chdir(scratch().path.c_str()) != 0) {
        abort();
    }
    atexit(trs_disk_close_all);
    if (!freopen("/dev/null", "w", stdout)) {
        abort();
    }
    std::string jv3(JV3_BLOCKBYTES, '\xFF');
    jv3[0] = 0;
    jv3[1] = 1;
    jv3[2] = 0;
    jv3 += std::string(256, '\x5A');
    scratch().write("a", jv3);
    trs_model = MODEL_III;
    z80_state.clockMHz = 2.02752f;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scratch().write("in", std::string(reinterpret_cast<const char*>(data), size));
    load_from("in");
    for (unsigned char cmd : {0x80, 0xC0, 0xE0, 0x90, 0x14}) {
        trs_disk_select_write(0x81);
        trs_disk_command_write(cmd);
        for (int guard = 0; guard < 3 && trs_event_scheduled(); guard++) {
            z80_state.t_count = z80_state.sched;
            trs_do_event();
            for (int i = 0; i < 1100 && state.bytecount > 0; i++) {
                trs_disk_data_read();
            }
        }
        trs_disk_command_write(0xD0);
    }
    save_to("first");
    load_from("first");
    save_to("second");
    if (read_file("first") != read_file("second")) {
        abort();
    }
    trs_disk_close_all();
    return 0;
}
