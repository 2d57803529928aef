// libFuzzer target of the image description kalomi-disk prints: the input
// is a file, its first byte choosing whether the rest goes in as it is or
// shaped into a DMK header, a JV3 block of entries or a hard-disk header, so
// that the parts of the description behind each format are reached. The
// description only reads: the file must come out as it went in.
#include "disk_fuzz_driver.h"
#include "storage/trs_hard.h"
#include "storage/trs_mkdisk.h"

namespace {

void shape_dmk(std::vector<uint8_t>& image)
{
    if (image.size() < DMK_HDRSIZE) {
        image.resize(DMK_HDRSIZE, 0);
    }
    image[DMK_WRITEPROT] = (image[DMK_WRITEPROT] & 1) ? 0xFF : 0x00;
    int tracklen = image[DMK_TRACKLEN] | (image[DMK_TRACKLEN + 1] << 8);
    tracklen = DMK_TRACKLEN_MIN + tracklen % (DMK_TRACKLEN_MAX - DMK_TRACKLEN_MIN + 1);
    image[DMK_TRACKLEN] = static_cast<uint8_t>(tracklen & 0xFF);
    image[DMK_TRACKLEN + 1] = static_cast<uint8_t>(tracklen >> 8);
    image[DMK_NTRACKS] %= 8;
    for (int i = DMK_FORMAT; i < DMK_HDRSIZE; i++) {
        image[static_cast<size_t>(i)] = 0;
    }
}

void shape_jv3(std::vector<uint8_t>& image)
{
    if (image.size() <= JV3_WPBYTE) {
        image.resize(JV3_BLOCKBYTES, 0xFF);
    }
    image[JV3_WPBYTE] = (image[JV3_WPBYTE] & 1) ? 0xFF : 0x00;
}

void shape_hard(std::vector<uint8_t>& image)
{
    if (image.size() < 3) {
        image.resize(3, 0);
    }
    image[0] = 0x56;
    image[1] = 0xCB;
    image[2] = 0x10;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return diskfuzz::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::vector<uint8_t> image(data + 1, data + size);
    switch (data[0] % 4) {
    case 1:
        shape_dmk(image);
        break;
    case 2:
        shape_jv3(image);
        break;
    case 3:
        shape_hard(image);
        break;
    default:
        break;
    }
    trs_disk_close_all();
    diskfuzz::write_image(image);
    static FILE* sink = fopen("/dev/null", "w");
    const int kind = trs_describe_image(diskfuzz::image_path().c_str(), stdout, sink);
    if (kind != IMAGE_UNUSABLE && kind != IMAGE_FLOPPY && kind != IMAGE_HARD) {
        abort();
    }
    if (diskfuzz::read_image() != image || disk[0].file || trs_hard_getfilename(0)[0]) {
        abort();
    }
    return 0;
}
