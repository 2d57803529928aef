// libFuzzer target of DMK images: the input is an image whose header is
// made a valid DMK header (its protection, track count, length and options
// come from the input), and a script of controller accesses run against it
// in drive 0.
#include "disk_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return diskfuzz::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<uint8_t> image = diskfuzz::take_image(in);
    if (image.size() < DMK_HDRSIZE) {
        image.resize(DMK_HDRSIZE, 0);
    }
    uint8_t& protect = image[DMK_WRITEPROT];
    if (protect != 0x00 && protect != 0xFF) {
        protect = (protect & 1) ? 0xFF : 0x00;
    }
    int tracklen = image[DMK_TRACKLEN] | (image[DMK_TRACKLEN + 1] << 8);
    if (tracklen < DMK_TRACKLEN_MIN || tracklen > DMK_TRACKLEN_MAX) {
        tracklen = DMK_TRACKLEN_MIN + tracklen % (DMK_TRACKLEN_MAX - DMK_TRACKLEN_MIN + 1);
    }
    image[DMK_TRACKLEN] = static_cast<uint8_t>(tracklen & 0xFF);
    image[DMK_TRACKLEN + 1] = static_cast<uint8_t>(tracklen >> 8);
    for (int i = DMK_FORMAT; i < DMK_HDRSIZE; i++) {
        image[i] = 0;
    }
    diskfuzz::run(image, in);
    if (disk[0].file && trs_disk_getdisktype(0) != DISK_DMK) {
        abort();
    }
    return 0;
}
