// libFuzzer target of JV3 images: the input is a sector table and data,
// made a JV3 image by its write-protect byte, and a script of controller
// accesses run against it in drive 0.
#include "disk_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return diskfuzz::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<uint8_t> image = diskfuzz::take_image(in);
    if (image.size() < JV3_BLOCKBYTES) {
        image.resize(JV3_BLOCKBYTES, 0xFF);
    }
    uint8_t& protect = image[JV3_WPBYTE];
    if (protect != 0x00 && protect != 0xFF) {
        protect = (protect & 1) ? 0xFF : 0x00;
    }
    // Not to be taken for a DMK header.
    if (image[0] == 0x00 || image[0] == 0xFF) {
        image[12] |= 0x01;
    }
    diskfuzz::run(image, in);
    if (disk[0].file && trs_disk_getdisktype(0) != DISK_JV3) {
        abort();
    }
    return 0;
}
