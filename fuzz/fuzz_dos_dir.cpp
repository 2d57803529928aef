// libFuzzer target of the LDOS-family directory reader and writer: the
// first input byte chooses a disk (a single-density JV1 disk of 35
// cylinders, or a double-density, two-sided JV3 disk of 40) whose boot
// sector names the directory's cylinder; the rest of the input becomes that
// cylinder's sectors (allocation table, hash table, entries), so that every
// byte of the directory is the fuzzer's to choose.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dos_fuzz_driver.h"
#include "storage/trs_disk.h"

namespace {

struct Layout {
    int cylinders;
    int sides;
    int sectors;  // per track
    int dir_cylinder;
    bool jv3;
};

constexpr Layout kLayouts[] = {
    {35, 1, 10, 17, false},
    {40, 2, 18, 20, true},
};

// Sector (c, side, s) of the layout: its data's offset in the image.
size_t place(const Layout& l, int c, int side, int s)
{
    const size_t index = static_cast<size_t>((c * l.sides + side) * l.sectors + s);
    return (l.jv3 ? JV3_BLOCKBYTES : 0) + index * 256;
}

std::vector<uint8_t> blank(const Layout& l)
{
    const size_t sectors = static_cast<size_t>(l.cylinders * l.sides * l.sectors);
    std::vector<uint8_t> image((l.jv3 ? JV3_BLOCKBYTES : 0) + sectors * 256, 0);
    if (l.jv3) {
        memset(image.data(), 0xFF, JV3_BLOCKBYTES);
        size_t n = 0;
        for (int c = 0; c < l.cylinders; c++) {
            for (int side = 0; side < l.sides; side++) {
                for (int s = 0; s < l.sectors; s++, n++) {
                    image[3 * n] = static_cast<uint8_t>(c);
                    image[3 * n + 1] = static_cast<uint8_t>(s);
                    // Double density, 256 bytes; the directory's sectors
                    // with the deleted-data mark.
                    image[3 * n + 2] = static_cast<uint8_t>(JV3_DENSITY | (side ? JV3_SIDE : 0) |
                                                            (c == l.dir_cylinder ? JV3_DAMDDF8 : 0));
                }
            }
        }
    }
    image[place(l, 0, 0, 0) + 2] = static_cast<uint8_t>(l.dir_cylinder);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const Layout& l = kLayouts[data[0] % (sizeof kLayouts / sizeof kLayouts[0])];
    DosImage image;
    image.bytes = blank(l);
    size_t at = 1;
    for (int lsn = 0; lsn < l.sides * l.sectors && at < size; lsn++) {
        const size_t n = std::min<size_t>(256, size - at);
        memcpy(&image.bytes[place(l, l.dir_cylinder, lsn / l.sectors, lsn % l.sectors)], data + at, n);
        at += n;
    }
    dosfuzz::exercise(image);
    return 0;
}
