// LDOS-family disks for the DOS file-system tests: the fixture disks
// LS-DOS 6.3.1 made, the same sectors in the other image formats, and
// small single-density disks laid out as LDOS lays them out.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "dosfs/dos_fs.h"
#include "dosfs/dos_image.h"
#include "storage/disk_images.h"

namespace dostest {

using disktest::Bytes;

// A disk as its sectors, whatever holds them: (cylinder, side, number) to
// data, all 256 bytes; the directory's cylinder keeps the deleted-data mark
// LDOS writes it with.
struct Sectors {
    bool dd;
    int dir_cylinder;
    std::map<std::tuple<int, int, int>, Bytes> data;
};

inline Sectors sectors_of(const DosImage& image, int dir_cylinder)
{
    Sectors s{image.sectors.empty() || image.sectors.front().dd, dir_cylinder, {}};
    for (const DosSector& sector : image.sectors) {
        Bytes data(static_cast<size_t>(sector.size));
        dos_image_read(image, sector, data.data());
        s.data.emplace(std::make_tuple(sector.cylinder, sector.side, sector.id), data);
    }
    return s;
}

inline Bytes as_jv3(const Sectors& s)
{
    std::vector<disktest::Jv3Sector> list;
    for (const auto& [where, data] : s.data) {
        const auto [c, side, id] = where;
        const bool dir = c == s.dir_cylinder;
        const Uchar mark = s.dd ? (dir ? JV3_DAMDDF8 : JV3_DAMDDFB) : (dir ? JV3_DAMSDF8 : JV3_DAMSDFB);
        list.push_back({c, id, static_cast<Uchar>((s.dd ? JV3_DENSITY : 0) | mark | (side ? JV3_SIDE : 0)), data});
    }
    return disktest::make_jv3(list);
}

// JV1: one side of single density, ten sectors a track, in order.
inline Bytes as_jv1(const Sectors& s)
{
    Bytes image;
    for (const auto& entry : s.data) {
        disktest::append(image, entry.second);
    }
    return image;
}

// DMK: single-density bytes stored twice, as a real disk's would be.
inline Bytes as_dmk(const Sectors& s)
{
    int cylinders = 0;
    int sides = 1;
    for (const auto& entry : s.data) {
        cylinders = std::max(cylinders, std::get<0>(entry.first) + 1);
        sides = std::max(sides, std::get<1>(entry.first) + 1);
    }
    const int tracklen = 0x1900;
    Bytes image = disktest::dmk_header(cylinders, tracklen, sides == 1 ? DMK_SSIDE_OPT : 0);
    for (int c = 0; c < cylinders; c++) {
        for (int side = 0; side < sides; side++) {
            disktest::DmkTrack track(tracklen, false);
            for (int id = 0; id < 64; id++) {
                auto it = s.data.find(std::make_tuple(c, side, id));
                if (it != s.data.end()) {
                    track.add({c, side, id, 1, s.dd, it->second, static_cast<Uchar>(c == s.dir_cylinder ? 0xF8 : 0xFB)});
                }
            }
            disktest::append(image, track.bytes());
        }
    }
    return image;
}

inline void put_word(Bytes& b, size_t at, int value)
{
    b[at] = static_cast<unsigned char>(value & 0xFF);
    b[at + 1] = static_cast<unsigned char>(value >> 8);
}

// An empty LDOS 5.1 data disk of single density: 35 cylinders of ten
// sectors in two granules, one side, the directory on cylinder 17.
inline Sectors ldos_single_density_disk()
{
    constexpr int kCylinders = 35;
    constexpr int kSectors = 10;
    constexpr int kDir = 17;
    Sectors s{false, kDir, {}};
    for (int c = 0; c < kCylinders; c++) {
        for (int id = 0; id < kSectors; id++) {
            s.data[std::make_tuple(c, 0, id)] = Bytes(256, 0xE5);
        }
    }
    Bytes& boot = s.data[std::make_tuple(0, 0, 0)];
    boot[0] = 0x00;
    boot[1] = 0xFE;
    boot[2] = kDir;
    Bytes gat(256, 0xFF);
    for (int c = 0; c < kCylinders; c++) {
        gat[static_cast<size_t>(c)] = 0xFC;
        gat[static_cast<size_t>(0x60 + c)] = 0xFC;
    }
    gat[0] = 0xFD;  // the boot granule
    gat[kDir] = 0xFF;
    gat[0xCB] = 0x51;
    gat[0xCC] = kCylinders - 35;
    gat[0xCD] = 0x81;  // a data disk, single density, one side, two granules a track
    put_word(gat, 0xCE, 0x42E0);
    const std::string name = "SDDATA  01/02/86";
    std::copy(name.begin(), name.end(), gat.begin() + 0xD0);
    gat[0xE0] = 0x0D;
    s.data[std::make_tuple(kDir, 0, 0)] = gat;
    Bytes hit(256, 0);
    hit[0] = dos_name_hash("BOOT", "SYS");
    hit[1] = dos_name_hash("DIR", "SYS");
    s.data[std::make_tuple(kDir, 0, 1)] = hit;
    Bytes entries(256, 0);
    auto entry = [&](size_t at, const char* field, Uchar attributes, int ern, Uchar cylinder, Uchar extent) {
        entries[at] = attributes;
        std::copy(field, field + 11, entries.begin() + static_cast<long>(at) + 5);
        put_word(entries, at + 16, 0x4296);
        put_word(entries, at + 18, 0x4296);
        put_word(entries, at + 20, ern);
        std::fill(entries.begin() + static_cast<long>(at) + 22, entries.begin() + static_cast<long>(at) + 32, 0xFF);
        entries[at + 22] = cylinder;
        entries[at + 23] = extent;
    };
    // BOOT/SYS is entry 0x00, the first of sector 2; DIR/SYS 0x01, the
    // first of sector 3.
    entry(0, "BOOT    SYS", 0x5E, 5, 0, 0x00);
    s.data[std::make_tuple(kDir, 0, 2)] = entries;
    std::fill(entries.begin(), entries.end(), 0);
    entry(0, "DIR     SYS", 0x5D, kSectors, kDir, 0x01);
    s.data[std::make_tuple(kDir, 0, 3)] = entries;
    for (int id = 4; id < kSectors; id++) {
        s.data[std::make_tuple(kDir, 0, id)] = Bytes(256, 0);
    }
    return s;
}

}  // namespace dostest
