// libFuzzer target of WRITE TRACK: a JV1, JV3 or DMK image built from a few
// input bytes goes into drive 0, then the rest of the input is a script of
// what a FORMAT program and the rest of a guest could do meanwhile: format
// streams (runs of a byte, literal bytes, well-formed ID and data fields),
// other commands (the sector reads, READ ADDRESS, READ TRACK, type I,
// FORCE INTERRUPT), drive selects, time passing and the disk taken out.
// No write-sector command is issued, so that WRITE TRACK alone may change
// the image; afterwards every track side that was not formatted must hold
// what it held, a JV1 image (which a format does not write) and a write
// protected image must be unchanged, and a DMK header must have changed in
// its track count only.
#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "disk_fuzz_driver.h"

namespace {

// The input read from front to back, one byte for each choice, so that a
// seed can be written as a script; past the end every byte reads as 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    int word()
    {
        const int low = byte();
        return low | (byte() << 8);
    }
    int range(int low, int high) { return low + byte() % (high - low + 1); }
    bool flag() { return (byte() & 1) != 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

enum Kind { KIND_JV1, KIND_JV3, KIND_DMK };

struct Setup {
    Kind kind;
    int tracks;
    bool protect;
    // DMK
    int tracklen;
    int nsides;
    Uchar options;
};

constexpr int kDmkLengths[] = {0x0CC0, 0x1900, 0x2940, 0x0200, DMK_TKHDRSIZE + 40};

Ushort crc_of(Ushort crc, const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes) {
        crc = calc_crc1(crc, b);
    }
    return crc;
}

uint8_t fill_byte(int track, int side, int sector, int i)
{
    return static_cast<uint8_t>(i * 7 + track * 31 + side * 101 + sector * 13);
}

// Double-density sectors of 128 bytes laid out as a controller writes them,
// as many as the track holds.
void fill_dmk_track(std::vector<uint8_t>& image, size_t start, int tracklen, int track, int side, int count)
{
    int at = DMK_TKHDRSIZE + 16;
    for (int s = 0; s < count && at + 200 < tracklen; s++) {
        const int idam = at + 3;
        std::vector<uint8_t> id = {0xA1, 0xA1, 0xA1, 0xFE, static_cast<uint8_t>(track), static_cast<uint8_t>(side),
                                   static_cast<uint8_t>(s + 1), 0};
        const Ushort id_crc = crc_of(0xFFFF, id);
        id.push_back(static_cast<uint8_t>(id_crc >> 8));
        id.push_back(static_cast<uint8_t>(id_crc));
        std::vector<uint8_t> field = {0xA1, 0xA1, 0xA1, 0xFB};
        for (int i = 0; i < 128; i++) {
            field.push_back(fill_byte(track, side, s, i));
        }
        const Ushort data_crc = crc_of(0xFFFF, field);
        field.push_back(static_cast<uint8_t>(data_crc >> 8));
        field.push_back(static_cast<uint8_t>(data_crc));
        std::copy(id.begin(), id.end(), image.begin() + static_cast<long>(start) + at);
        at += static_cast<int>(id.size()) + 22;
        std::copy(field.begin(), field.end(), image.begin() + static_cast<long>(start) + at);
        at += static_cast<int>(field.size()) + 24;
        const int pointer = idam | DMK_DDEN_FLAG;
        image[start + 2 * static_cast<size_t>(s)] = static_cast<uint8_t>(pointer & 0xFF);
        image[start + 2 * static_cast<size_t>(s) + 1] = static_cast<uint8_t>(pointer >> 8);
    }
}

std::vector<uint8_t> build_image(const Setup& setup, Reader& in)
{
    std::vector<uint8_t> image;
    switch (setup.kind) {
    case KIND_JV1:
        for (int i = 0; i < setup.tracks * 2560; i++) {
            image.push_back(static_cast<uint8_t>(i * 13 + 5));
        }
        break;
    case KIND_JV3: {
        image.assign(JV3_BLOCKBYTES, 0xFF);
        image[JV3_WPBYTE] = setup.protect ? 0x00 : 0xFF;
        int entry = 0;
        for (int t = 0; t < setup.tracks; t++) {
            for (int side = 0; side < 2; side++) {
                const int count = in.range(0, 6);
                const uint8_t flags = in.byte() & 0xEB;  // density, DAM, CRC error, size
                for (int s = 0; s < count; s++, entry++) {
                    const uint8_t stored = static_cast<uint8_t>(flags | (side ? JV3_SIDE : 0));
                    image[3 * static_cast<size_t>(entry)] = static_cast<uint8_t>(t);
                    image[3 * static_cast<size_t>(entry) + 1] = static_cast<uint8_t>(s);
                    image[3 * static_cast<size_t>(entry) + 2] = stored;
                    const int size = 128 << ((stored & JV3_SIZE) ^ 1);
                    for (int i = 0; i < size; i++) {
                        image.push_back(fill_byte(t, side, s, i));
                    }
                }
            }
        }
        break;
    }
    case KIND_DMK: {
        image.assign(DMK_HDRSIZE, 0);
        image[DMK_WRITEPROT] = setup.protect ? 0xFF : 0x00;
        image[DMK_NTRACKS] = static_cast<uint8_t>(setup.tracks);
        image[DMK_TRACKLEN] = static_cast<uint8_t>(setup.tracklen & 0xFF);
        image[DMK_TRACKLEN + 1] = static_cast<uint8_t>(setup.tracklen >> 8);
        image[DMK_OPTIONS] = setup.options;
        for (int t = 0; t < setup.tracks; t++) {
            for (int side = 0; side < setup.nsides; side++) {
                const size_t start = image.size();
                image.resize(start + static_cast<size_t>(setup.tracklen), 0x4E);
                std::fill(image.begin() + static_cast<long>(start), image.begin() + static_cast<long>(start) + DMK_TKHDRSIZE, 0);
                fill_dmk_track(image, start, setup.tracklen, t, side, in.range(0, 8));
            }
        }
        break;
    }
    }
    return image;
}

// The bytes of a well-formed ID field and data field, in single or double
// density, with values from the input.
void write_sector_fields(Reader& in)
{
    const bool dd = in.flag();
    const uint8_t id[4] = {static_cast<uint8_t>(in.range(0, 40)), static_cast<uint8_t>(in.range(0, 1)),
                           in.byte(), static_cast<uint8_t>(in.range(0, 4))};
    const uint8_t mark = static_cast<uint8_t>(in.range(0xF8, 0xFB));
    auto sync = [&] {
        for (int i = 0; i < (dd ? 12 : 6); i++) {
            trs_disk_data_write(0x00);
        }
        if (dd) {
            for (int i = 0; i < 3; i++) {
                trs_disk_data_write(0xF5);
            }
        }
    };
    sync();
    trs_disk_data_write(0xFE);
    for (uint8_t b : id) {
        trs_disk_data_write(b);
    }
    trs_disk_data_write(0xF7);
    for (int i = 0; i < 22; i++) {
        trs_disk_data_write(dd ? 0x4E : 0xFF);
    }
    sync();
    trs_disk_data_write(mark);
    for (int i = 0; i < (128 << (id[3] & 3)); i++) {
        trs_disk_data_write(static_cast<uint8_t>(i & 0x7F));
    }
    trs_disk_data_write(0xF7);
}

using TrackSide = std::pair<int, int>;

// Runs the script; returns the track sides of drive 0 that WRITE TRACK was
// issued on.
std::set<TrackSide> run_script(Reader& in)
{
    std::set<TrackSide> formatted;
    static const uint8_t commands[] = {0x00, 0x10, 0x18, 0x40, 0x58, 0x60, 0x78, 0x80, 0x88, 0x90, 0xC0, 0xE0, 0xD0, 0xD8};
    for (int step = 0; step < 200 && !in.empty(); step++) {
        switch (in.range(0, 10)) {
        case 0: {
            const uint8_t cmd = static_cast<uint8_t>(0xF0 | in.range(0, 15));
            if (state.curdrive == 0) {
                formatted.insert({disk[0].phytrack, static_cast<int>(state.curside)});
            }
            trs_disk_command_write(cmd);
            break;
        }
        case 1: {
            const uint8_t value = in.byte();
            for (int n = in.word() % 7001; n > 0; n--) {
                trs_disk_data_write(value);
            }
            break;
        }
        case 2:
            for (int n = in.range(0, 64); n > 0 && !in.empty(); n--) {
                trs_disk_data_write(in.byte());
            }
            break;
        case 3:
            write_sector_fields(in);
            break;
        case 4:
            trs_disk_data_write(static_cast<uint8_t>(0xF5 + in.range(0, 10)));
            break;
        case 5:
            trs_disk_track_write(static_cast<uint8_t>(in.range(0, 40)));
            trs_disk_sector_write(in.byte());
            state.data = static_cast<uint8_t>(in.range(0, 40));
            trs_disk_command_write(commands[static_cast<size_t>(in.range(0, sizeof commands - 1))]);
            for (int n = in.word() % 1101; n > 0; n--) {
                trs_disk_data_read();
            }
            break;
        case 6:
            diskfuzz::fire_event();
            break;
        case 7:
            trs_disk_select_write(in.byte());
            break;
        case 8:
            z80_state.t_count += static_cast<unsigned int>(in.word()) * 64u;
            trs_disk_motoroff();
            break;
        case 9:
            trs_disk_remove(0);
            diskfuzz::insert(0);
            break;
        default:
            trs_disk_status_read();
            break;
        }
    }
    return formatted;
}

bool same_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t at, size_t length)
{
    if (at + length > a.size()) {
        return true;  // beyond what the image held
    }
    return at + length <= b.size() && std::equal(a.begin() + static_cast<long>(at),
                                                 a.begin() + static_cast<long>(at + length), b.begin() + static_cast<long>(at));
}

bool dmk_kept(const Setup& setup, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
              const std::set<TrackSide>& formatted)
{
    if (after.size() < DMK_HDRSIZE || after[DMK_NTRACKS] < before[DMK_NTRACKS]) {
        return false;
    }
    for (int i = 0; i < DMK_HDRSIZE; i++) {
        if (i != DMK_NTRACKS && after[static_cast<size_t>(i)] != before[static_cast<size_t>(i)]) {
            return false;
        }
    }
    for (int t = 0; t < setup.tracks; t++) {
        for (int side = 0; side < setup.nsides; side++) {
            if (formatted.count({t, side})) {
                continue;
            }
            const size_t at = DMK_HDRSIZE + (static_cast<size_t>(t) * setup.nsides + side) * setup.tracklen;
            if (!same_bytes(before, after, at, static_cast<size_t>(setup.tracklen))) {
                return false;
            }
        }
    }
    return true;
}

bool jv3_kept(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
              const std::set<TrackSide>& formatted)
{
    if (after.size() <= JV3_WPBYTE || after[JV3_WPBYTE] != before[JV3_WPBYTE]) {
        return false;
    }
    size_t data = JV3_BLOCKBYTES;
    for (int i = 0; i < JV3_SECSPERBLK; i++) {
        const uint8_t* id = &before[3 * static_cast<size_t>(i)];
        const bool used = id[0] != JV3_FREE;
        const size_t size = static_cast<size_t>(128 << ((id[2] & JV3_SIZE) ^ (used ? 1 : 2)));
        if (used && !formatted.count({id[0], (id[2] & JV3_SIDE) ? 1 : 0})) {
            if (!same_bytes(before, after, 3 * static_cast<size_t>(i), 3) || !same_bytes(before, after, data, size)) {
                return false;
            }
        }
        data += size;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return diskfuzz::initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    trs_disk_close_all();
    Setup setup{};
    setup.kind = static_cast<Kind>(in.range(0, 2));
    setup.tracks = in.range(1, 6);
    setup.protect = in.range(0, 15) == 0;
    setup.tracklen = kDmkLengths[static_cast<size_t>(in.range(0, std::size(kDmkLengths) - 1))];
    setup.options = static_cast<Uchar>(in.byte() & (DMK_SSIDE_OPT | DMK_SDEN_OPT | DMK_IGNDEN_OPT));
    setup.nsides = (setup.options & DMK_SSIDE_OPT) ? 1 : 2;
    static const int models[] = {MODEL_I, MODEL_III, MODEL_4, MODEL_4P};
    trs_model = models[in.range(0, 3)];
    z80_state.clockMHz = trs_model == MODEL_I ? 1.77408f : 2.02752f;
    z80_state.t_count = 1000;
    trs_disk_truedam = in.flag();
    trs_disk_doubler = in.range(0, 3);
    trs_disk_debug_flags = in.range(0, 7) == 0 ? 0xFE : 0;
    trs_disk_setsize(0, in.flag() ? 8 : 5);

    const std::vector<uint8_t> image = build_image(setup, in);
    diskfuzz::write_image(image);
    diskfuzz::insert(0);
    trs_disk_init(1);
    trs_disk_nocontroller = 0;
    // Now and then a head near or past the last track an image can number.
    const int head = in.byte();
    disk[0].phytrack = head < 240 ? head % 8 : 250 + head % 11;
    const bool protected_image = disk[0].writeprot != 0;
    const std::set<TrackSide> formatted = run_script(in);
    trs_disk_close_all();

    const std::vector<uint8_t> after = diskfuzz::read_image();
    bool kept;
    if (protected_image || setup.kind == KIND_JV1) {
        kept = after == image;
    } else if (setup.kind == KIND_JV3) {
        kept = jv3_kept(image, after, formatted);
    } else {
        kept = dmk_kept(setup, image, after, formatted);
    }
    if (!kept) {
        abort();
    }
    return 0;
}
