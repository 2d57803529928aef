// Reed hard-disk images for the hard-disk tests, laid out as the blank-image
// creator lays them out, and the port sequences a guest driver uses.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/snapshot.h"
#include "file_helpers.h"
#include "storage/trs_hard.h"

namespace hard_test {

using Bytes = std::vector<Uchar>;

constexpr int kSector = 256;

// Header bytes 28 to 31 and the write-protect flag.
struct Geometry {
    int cyl_byte = 202;  // 0 means 256
    int sec_byte = 128;  // sectors per cylinder: 4 heads
    int gran = 8;
    int dcyl = 1;
    Uchar flag1 = 0;
};

inline Bytes reed_header(const Geometry& g)
{
    ReedHardHeader h{};
    h.id1 = 0x56;
    h.id2 = 0xCB;
    h.ver = 0x10;
    h.blks = 1;
    h.mb4 = 4;
    h.flag1 = g.flag1;
    h.crtr = 0x42;
    h.mm = 6;
    h.dd = 15;
    h.yy = 124;
    h.cyl = static_cast<Uchar>(g.cyl_byte);
    h.sec = static_cast<Uchar>(g.sec_byte);
    h.gran = static_cast<Uchar>(g.gran);
    h.dcyl = static_cast<Uchar>(g.dcyl);
    memcpy(h.label, "vornhard", 8);
    memcpy(h.filename, "test.hdv", 8);
    Bytes bytes(sizeof h);
    memcpy(bytes.data(), &h, sizeof h);
    int sum = 0;
    for (int i = 0; i < 32; i++) sum += bytes[i];
    bytes[3] = static_cast<Uchar>((sum & 0xFF) ^ 0x4C);
    return bytes;
}

inline off_t sector_offset(int heads, int cyl, int head, int sec)
{
    return (32 * (static_cast<off_t>(head) + static_cast<off_t>(heads) * cyl) + sec + 1) * kSector;
}

inline std::string as_text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Takes away every write permission of the file.
inline void make_read_only(const std::string& file)
{
    ASSERT_EQ(chmod(file.c_str(), 0444), 0) << file;
}

// A writable copy of a name for the C-style media calls.
struct Name {
    std::vector<char> text;
    explicit Name(const std::string& s) : text(s.begin(), s.end()) { text.push_back('\0'); }
    char* get() { return text.data(); }
};

inline void attach(int unit, const std::string& path)
{
    Name name(path);
    trs_hard_attach(unit, name.get());
}

// A controller as at power-up: no unit attached, not present, registers 0.
// Loaded from a snapshot share, the only way back to "not present".
inline void power_up_controller()
{
    for (int unit = 0; unit < HARD_UNITS; unit++) trs_hard_remove(unit);
    FILE* f = tmpfile();
    const int zero = 0;
    const Uchar bytes[5] = {};
    const Ushort cyl = 0;
    trs_save_int(f, &zero, 1);
    trs_save_uchar(f, bytes, 5);
    trs_save_uint16(f, &cyl, 1);
    trs_save_uchar(f, bytes, 4);
    trs_save_int(f, &zero, 1);
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        trs_save_int(f, &zero, 1);
        trs_save_filename(f, "");
        for (int field = 0; field < 4; field++) trs_save_int(f, &zero, 1);
    }
    rewind(f);
    trs_hard_load(f);
    fclose(f);
}

inline void enable_controller()
{
    trs_hard_out(0xC1, 0x18);
}

// Loads the task file for one sector: unit, head, cylinder, sector, count 1.
inline void select_sector(int unit, int head, int cyl, int sec)
{
    trs_hard_out(0xCE, unit << 3 | head);
    trs_hard_out(0xCC, cyl & 0xFF);
    trs_hard_out(0xCD, cyl >> 8);
    trs_hard_out(0xCB, sec);
    trs_hard_out(0xCA, 1);
}

inline Bytes read_sector_data()
{
    Bytes data(kSector);
    for (Uchar& byte : data) byte = static_cast<Uchar>(trs_hard_in(0xC8));
    return data;
}

inline void write_sector_data(const Bytes& data)
{
    for (Uchar byte : data) trs_hard_out(0xC8, byte);
}

// 256 bytes, distinct for each tag.
inline Bytes pattern(int tag)
{
    Bytes data(kSector);
    for (int i = 0; i < kSector; i++) data[i] = static_cast<Uchar>(i * 7 + tag * 13 + 1);
    return data;
}

inline Bytes file_bytes(const std::string& path, off_t offset, size_t count)
{
    Bytes bytes(count);
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t got = fd >= 0 ? pread(fd, bytes.data(), count, offset) : -1;
    if (fd >= 0) close(fd);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

}  // namespace hard_test
