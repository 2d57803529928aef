// libFuzzer target of the sector layer under the DOS file systems and of
// the DOS recognition on top of it: the input is a whole image file (JV1,
// JV3 or DMK, as the emulator's drives would recognise it), mounted, listed,
// read and changed in memory as kalomi-disk's commands would.
#include <cstddef>
#include <cstdint>

#include "dos_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DosImage image;
    image.bytes.assign(data, data + size);
    dosfuzz::exercise(image);
    return 0;
}
