// libFuzzer target of the hard-disk image checks and sector access, and of
// the controller's snapshot share.
//
// Input: byte 0 picks the kind. Even: bytes 1-2 give the length n of a
// port script (least significant byte first), then come n script bytes and
// the image file; the image is attached to unit 0 and the script run on the
// enabled controller. Odd: the rest is a snapshot share, loaded, and then
// a script that never writes the data port runs, so that images named in
// it are only ever read.
//
// Script: pairs of bytes (operation, value). The operation's low 4 bits
// pick the port, bit 4 a write of the value instead of a read, bit 5 doing
// it 256 times (a whole sector through the data port).
//
// Checked: an image that is protected or not a usable image is never
// changed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "storage/trs_hard.h"

namespace {

constexpr int kPorts[16] = {0xC0, 0xC1, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD,
                            0xCE, 0xCF, 0xC2, 0xC8, 0xC8, 0xCF, 0xCE, 0xC8};
constexpr int kDataPort = 0xC8;

// The image file, in a scratch folder of the target's own.
std::string image_name()
{
    static const TempDir dir("fuzz_hard");
    return dir.file("image.hdv");
}

void run_script(const uint8_t* script, size_t size, bool may_write_data)
{
    for (size_t i = 0; i + 1 < size; i += 2) {
        const int port = kPorts[script[i] & 0x0F];
        const bool write = script[i] & 0x10;
        const int times = (script[i] & 0x20) ? 256 : 1;
        if (write && port == kDataPort && !may_write_data) continue;
        for (int t = 0; t < times; t++) {
            if (write) {
                trs_hard_out(port, script[i + 1]);
            } else {
                trs_hard_in(port);
            }
        }
    }
}

// Whether the controller may write to an image with these contents.
bool writable_image(const std::vector<uint8_t>& image)
{
    if (image.size() < sizeof(ReedHardHeader)) return false;
    ReedHardHeader header;
    memcpy(&header, image.data(), sizeof header);
    const int sectors = header.sec ? header.sec : 256;
    const bool geometry = sectors % 32 == 0 && sectors / 32 >= 1 && sectors / 32 <= 8;
    return header.id1 == 0x56 && header.id2 == 0xCB && header.ver == 0x10 && geometry && !(header.flag1 & 0x80);
}

void fuzz_image(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    const size_t script_size = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    const uint8_t* script = data + 2;
    const std::vector<uint8_t> image(script + script_size, data + size);
    std::string name = image_name();
    if (!write_bytes(name, image)) abort();

    trs_hard_attach(0, name.data());
    trs_hard_out(0xC1, 0x18);
    run_script(script, script_size, true);
    trs_hard_remove(0);
    if (!writable_image(image) && read_bytes(name) != image) {
        fprintf(stderr, "a protected or unusable image was changed\n");
        abort();
    }
}

void fuzz_snapshot(const uint8_t* data, size_t size)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return;
    trs_hard_load(f);
    const long used = ftell(f);
    fclose(f);
    if (used >= 0 && static_cast<size_t>(used) < size) {
        run_script(data + used, size - static_cast<size_t>(used), false);
    }
    for (int unit = 0; unit < HARD_UNITS; unit++) trs_hard_remove(unit);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    image_name();
    // The controller reports to standard output; keep the fuzzer's own
    // output readable.
    if (!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] & 1) {
        fuzz_snapshot(data + 1, size - 1);
    } else {
        fuzz_image(data + 1, size - 1);
    }
    return 0;
}
