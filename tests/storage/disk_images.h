// Helpers of the floppy tests: builders for small JV1, JV3 and DMK images
// laid out as the formats define them, and a controller reset to a known
// state. Image files go in a TempDir (file_helpers.h).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/z80_state.h"
#include "file_helpers.h"
#include "machine_fixture.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "video/trs_sdl_interface.h"

namespace disktest {

using Bytes = std::vector<unsigned char>;

// A disk image of the shared fixtures, made by others.
inline std::string fixture_path(const std::string& name)
{
    return KALOMI_SOURCE_DIR "/../shared/fixtures/" + name;
}

inline void skip_or_fail_without(const std::string& fixture)
{
    if (getenv("KALOMI_REQUIRE_FIXTURES")) {
        FAIL() << "fixture " << fixture << " not found";
    }
    GTEST_SKIP() << "fixture " << fixture << " not found";
}

// Whether the fixtures a test needs can be read. When one cannot, the test
// is skipped, or failed where KALOMI_REQUIRE_FIXTURES asks for every
// fixture, and the caller returns.
inline bool fixtures_present(const std::vector<std::string>& fixtures)
{
    for (const std::string& fixture : fixtures) {
        if (access(fixture.c_str(), R_OK) != 0) {
            skip_or_fail_without(fixture);
            return false;
        }
    }
    return true;
}

// The file's permission bits; 0 when it is not there.
inline mode_t mode_of(const std::string& file)
{
    struct stat st {};
    stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

inline void insert(int drive, const std::string& name)
{
    std::vector<char> writable(name.begin(), name.end());
    writable.push_back('\0');
    trs_disk_insert(drive, writable.data());
}

inline Ushort crc16(Ushort crc, const Bytes& bytes)
{
    for (unsigned char b : bytes) {
        crc = calc_crc1(crc, b);
    }
    return crc;
}

// The data a test sector holds: a pattern that differs in every byte of
// every sector, so that a misplaced byte shows.
inline Bytes pattern(int size, int track, int side, int sector, int salt)
{
    Bytes data(static_cast<size_t>(size));
    for (int i = 0; i < size; i++) {
        data[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + track * 31 + side * 101 + sector * 13 + salt);
    }
    return data;
}

// JV1: ten 256-byte sectors per track, sector s of track t at (10t + s) * 256.
inline Bytes make_jv1(int tracks, int salt)
{
    Bytes image;
    for (int t = 0; t < tracks; t++) {
        for (int s = 0; s < 10; s++) {
            Bytes data = pattern(256, t, 0, s, salt);
            image.insert(image.end(), data.begin(), data.end());
        }
    }
    return image;
}

struct Jv3Sector {
    int track;
    int sector;
    Uchar flags;  // density, DAM, side, CRC error and size code as stored
    Bytes data;
};

// Appends the bytes by resizing and copying: gcc 12's optimiser warns
// falsely about vector::insert of a range here.
inline void append(Bytes& to, const Bytes& more)
{
    if (more.empty()) {
        return;
    }
    const size_t at = to.size();
    to.resize(at + more.size());
    memcpy(&to[at], more.data(), more.size());
}

inline void append(Bytes& to, unsigned char value, int count)
{
    to.insert(to.end(), static_cast<size_t>(count), value);
}

inline int jv3_size(Uchar flags)
{
    return 128 << ((flags & JV3_SIZE) ^ 1);
}

// JV3 with one block of entries; every other entry free; the write-protect
// byte as given.
inline Bytes make_jv3(const std::vector<Jv3Sector>& sectors, Uchar protect = 0xFF)
{
    Bytes image(JV3_BLOCKBYTES, 0xFF);
    image[JV3_WPBYTE] = protect;
    for (size_t i = 0; i < sectors.size(); i++) {
        image[3 * i] = static_cast<unsigned char>(sectors[i].track);
        image[3 * i + 1] = static_cast<unsigned char>(sectors[i].sector);
        image[3 * i + 2] = sectors[i].flags;
        append(image, sectors[i].data);
    }
    return image;
}

// One sector of a DMK track as the controller formats it.
struct DmkSector {
    int track;
    int side;
    int sector;
    int size_code;  // 0-3: 128-1024 bytes
    bool double_density;
    Bytes data;
    Uchar mark = 0xFB;
    bool bad_id_crc = false;
    bool bad_data_crc = false;
};

// Builds one DMK track side: the ID pointer table, then each sector as ID,
// gap, sync and data field. Single-density bytes are written twice unless
// the image stores them once.
class DmkTrack {
public:
    DmkTrack(int tracklen, bool single_stored) : bytes_(static_cast<size_t>(tracklen), 0x4E), once_(single_stored)
    {
        std::fill(bytes_.begin(), bytes_.begin() + DMK_TKHDRSIZE, 0);
    }

    // Returns the buffer position of the sector's ID mark.
    int add(const DmkSector& s)
    {
        const bool dd = s.double_density;
        const int step = (dd || once_) ? 1 : 2;
        gap(dd ? 12 : 6, 0x00, step);
        if (dd) {
            put(0xA1, 1);
            put(0xA1, 1);
            put(0xA1, 1);
        }
        const int idam = at_;
        const Ushort preset = dd ? 0xCDB4 : 0xFFFF;
        Bytes id = {0xFE, static_cast<unsigned char>(s.track), static_cast<unsigned char>(s.side),
                    static_cast<unsigned char>(s.sector), static_cast<unsigned char>(s.size_code)};
        Ushort crc = crc16(preset, id);
        if (s.bad_id_crc) {
            crc ^= 0x0101;
        }
        id.push_back(static_cast<unsigned char>(crc >> 8));
        id.push_back(static_cast<unsigned char>(crc & 0xFF));
        for (unsigned char b : id) {
            put(b, step);
        }
        gap(dd ? 22 : 11, dd ? 0x4E : 0xFF, step);
        gap(dd ? 12 : 6, 0x00, step);
        if (dd) {
            put(0xA1, 1);
            put(0xA1, 1);
            put(0xA1, 1);
        }
        Bytes field(1 + s.data.size(), s.mark);
        std::copy(s.data.begin(), s.data.end(), field.begin() + 1);
        Ushort data_crc = crc16(preset, field);
        if (s.bad_data_crc) {
            data_crc ^= 0x8001;
        }
        field.push_back(static_cast<unsigned char>(data_crc >> 8));
        field.push_back(static_cast<unsigned char>(data_crc & 0xFF));
        for (unsigned char b : field) {
            put(b, step);
        }
        gap(dd ? 24 : 12, dd ? 0x4E : 0xFF, step);
        const int pointer = idam | (dd ? DMK_DDEN_FLAG : 0);
        bytes_[2 * pointers_] = static_cast<unsigned char>(pointer & 0xFF);
        bytes_[2 * pointers_ + 1] = static_cast<unsigned char>(pointer >> 8);
        pointers_++;
        return idam;
    }

    const Bytes& bytes() const { return bytes_; }

private:
    void put(unsigned char b, int times)
    {
        for (int i = 0; i < times; i++) {
            bytes_.at(static_cast<size_t>(at_++)) = b;
        }
    }
    void gap(int count, unsigned char b, int step)
    {
        for (int i = 0; i < count; i++) {
            put(b, step);
        }
    }

    Bytes bytes_;
    bool once_;
    int at_ = DMK_TKHDRSIZE + 16;
    int pointers_ = 0;
};

inline Bytes dmk_header(int ntracks, int tracklen, Uchar options, Uchar protect = 0x00)
{
    Bytes header(DMK_HDRSIZE, 0);
    header[0] = protect;
    header[1] = static_cast<unsigned char>(ntracks);
    header[2] = static_cast<unsigned char>(tracklen & 0xFF);
    header[3] = static_cast<unsigned char>(tracklen >> 8);
    header[4] = options;
    return header;
}

// What the blank-image creator writes: a header that holds no tracks yet.
inline Bytes dmk_blank(int tracklen, Uchar options)
{
    return dmk_header(0, tracklen, options);
}

// One sector of a track as a FORMAT program lays it down.
struct FormatSector {
    int track;
    int side;
    int sector;
    int size_code;  // 0-3: 128-1024 bytes
    Uchar mark = 0xFB;
};

// The bytes a sector's data field is formatted with: a pattern that differs
// from sector to sector and keeps clear of the controller's special values
// F5 to FE, which a format stream cannot carry as data.
inline Bytes format_fill(const FormatSector& s)
{
    Bytes data = pattern(128 << s.size_code, s.track, s.side, s.sector, 77);
    for (unsigned char& b : data) {
        if (b >= 0xF5 && b <= 0xFE) {
            b ^= 0x80;
        }
    }
    return data;
}

// The stream a single-density (FM) FORMAT writes through the data register
// for one track, IBM style: gaps of FF, 00 before each mark, the index mark
// FC, ID fields FE track side sector size F7, data fields with their mark
// and F7; then FF up to `length` bytes.
inline Bytes sd_format_stream(const std::vector<FormatSector>& sectors, size_t length = 3200)
{
    Bytes s;
    append(s, 0xFF, 16);
    append(s, 0x00, 6);
    s.push_back(0xFC);
    append(s, 0xFF, 11);
    for (const FormatSector& sec : sectors) {
        append(s, 0x00, 6);
        append(s, {0xFE, static_cast<Uchar>(sec.track), static_cast<Uchar>(sec.side), static_cast<Uchar>(sec.sector),
                   static_cast<Uchar>(sec.size_code), 0xF7});
        append(s, 0xFF, 11);
        append(s, 0x00, 6);
        s.push_back(sec.mark);
        append(s, format_fill(sec));
        s.push_back(0xF7);
        append(s, 0xFF, 12);
    }
    if (s.size() < length) {
        append(s, 0xFF, static_cast<int>(length - s.size()));
    }
    return s;
}

// The double-density (MFM) stream: gaps of 4E, sync bytes 00, the marks
// after three F5 (A1 on the disk) or, for the index mark, three F6.
inline Bytes dd_format_stream(const std::vector<FormatSector>& sectors, size_t length = 6400)
{
    Bytes s;
    append(s, 0x4E, 32);
    append(s, 0x00, 12);
    append(s, 0xF6, 3);
    s.push_back(0xFC);
    append(s, 0x4E, 32);
    for (const FormatSector& sec : sectors) {
        append(s, 0x00, 12);
        append(s, 0xF5, 3);
        append(s, {0xFE, static_cast<Uchar>(sec.track), static_cast<Uchar>(sec.side), static_cast<Uchar>(sec.sector),
                   static_cast<Uchar>(sec.size_code), 0xF7});
        append(s, 0x4E, 22);
        append(s, 0x00, 12);
        append(s, 0xF5, 3);
        s.push_back(sec.mark);
        append(s, format_fill(sec));
        s.push_back(0xF7);
        append(s, 0x4E, 16);
    }
    if (s.size() < length) {
        append(s, 0x4E, static_cast<int>(length - s.size()));
    }
    return s;
}

// The sectors of one track side with the given numbers, in that order.
inline std::vector<FormatSector> track_sectors(int track, int side, const std::vector<int>& numbers, int size_code = 1)
{
    std::vector<FormatSector> list;
    for (int n : numbers) {
        list.push_back({track, side, n, size_code});
    }
    return list;
}

// Puts the machine (the shared test set-up) and the controller in a known
// state for the model, with every drive empty and the clock at a fixed
// point of the revolution. The drive lights are off: no window is open.
inline void reset_controller(int model)
{
    trs_show_led = 0;
    reset_machine(model);
    trs_disk_close_all();
    for (int drive = 0; drive < NDRIVES; drive++) {
        trs_disk_remove(drive);
        disk[drive].emutype = DISK_NONE;
        trs_disk_setsize(drive, drive < 4 ? 5 : 8);
        trs_disk_setstep(drive, 1);
    }
    trs_disk_doubler = 3;
    trs_disk_truedam = 0;
    trs_disk_debug_flags = 0;
    z80_state.t_count = 1000;
    trs_disk_init(1);
    other_state = FDCState{};
}

// Runs the pending controller event now, as if its time had come.
inline void fire_event()
{
    if (trs_event_scheduled()) {
        if (z80_state.sched > z80_state.t_count) {
            z80_state.t_count = z80_state.sched;
        }
        trs_do_event();
    }
}

// T-states until the pending event is due; -1 when none is.
inline long long event_delay()
{
    if (!trs_event_scheduled()) {
        return -1;
    }
    return static_cast<long long>(z80_state.sched - z80_state.t_count);
}

// A Model III controller whose drive 0 takes images of the test's own.
class DriveZeroTest : public ::testing::Test {
protected:
    void SetUp() override { reset_controller(MODEL_III); }
    void TearDown() override { trs_disk_close_all(); }

    // Writes the image to a file of the test's folder, puts it in drive 0
    // and selects the drive with `select`; returns the file's name.
    std::string use(const std::string& name, const Bytes& image, unsigned char select = 0x01)
    {
        const std::string file = dir_.write(name, image);
        insert(0, file);
        EXPECT_NE(disk[0].file, nullptr);
        trs_disk_init(0);
        trs_disk_select_write(select);
        return file;
    }

    // Moves the head and the track register to `track`.
    static void go_to(int track)
    {
        disk[0].phytrack = track;
        state.track = static_cast<Uchar>(track);
    }

    TempDir dir_;
};

}  // namespace disktest
