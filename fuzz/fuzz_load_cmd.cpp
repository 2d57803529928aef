// libFuzzer target of the CMD load-module reader. The first input byte picks
// the verbosity, the stop-at-transfer flag and the member selection; the
// rest is the module.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bus/load_cmd.h"

namespace {

unsigned char memory_image[0x10000];
unsigned char loadmap[0x10000];
const char* const kPdsNames[] = {"MEMBER  ", "A", "ABCDEFGHIJ", ""};

FILE* listing()
{
    static FILE* out = fopen("/dev/null", "w");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int options = data[0];
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    if (!f) {
        return 0;
    }
    const int verbosity = options & 3;
    const int stopxfer = (options >> 2) & 1;
    const int isam = (options & 0x08) ? (options >> 4) : -1;
    const char* pds = (options & 0x80) ? kPdsNames[(options >> 5) & 3] : nullptr;
    int xfer = 0;
    load_cmd(f, memory_image, (options & 0x40) ? nullptr : loadmap, verbosity,
             listing(), isam, pds, (options & 0x20) ? nullptr : &xfer, stopxfer);
    fclose(f);
    return 0;
}
