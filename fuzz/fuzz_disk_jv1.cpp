// libFuzzer target of JV1 images: the input is an image kept JV1 by its
// first byte and its byte 8703, and a script of controller accesses run
// against it in drive 0.
#include "disk_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return diskfuzz::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<uint8_t> image = diskfuzz::take_image(in);
    for (size_t at : {size_t{0}, size_t{JV3_WPBYTE}}) {
        if (image.size() > at && (image[at] == 0x00 || image[at] == 0xFF)) {
            image[at] = 0xE5;
        }
    }
    diskfuzz::run(image, in);
    if (disk[0].file && trs_disk_getdisktype(0) != DISK_JV1) {
        abort();
    }
    return 0;
}
