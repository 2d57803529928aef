// libFuzzer target of snapshot files, loaded into a running machine.
//
// At start the target builds three machines in a scratch folder of its own
// (the host's current folder): a Model I with a tape and the HRG1B board, a
// Model III with JV1, JV3 and DMK floppies and a hard disk, a Model 4P in
// the 80 x 24 layout with the hi-res board, each with a floppy command in
// flight and a pending event, and keeps a snapshot of each.
//
// Input: one that starts with the snapshot banner is a whole file. Any other
// picks a base snapshot (byte 0) and whether the machine has a window (see
// with_window), then holds edits of it, each a 3-byte offset (least
// significant byte first, see edit_offset), a length byte and that many
// bytes to write there; a last edit that runs past the
// input cuts the file at its offset instead.
//
// Each file is loaded. A refused file must leave the machine as it was
// (saving it gives the same bytes as before); a loaded one runs for a few
// thousand instructions (in safe mode, with its media taken out first when
// the file names any outside the scratch folder, so that no guest can write
// to a host file), then saving it, loading that and saving again must give
// the same bytes twice.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/z80_state.h"
#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/trs_imp_exp.h"
#include "core/z80.h"
#include "file_helpers.h"
#include "input/trs_sdl_keyboard.h"
#include "state/trs_state_save.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

namespace {

// In memory where the host has a memory file system: every input saves a
// few snapshots, and a save waits for its file to reach the disk.
const TempDir& scratch()
{
    static const TempDir dir("fuzz_state", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : P_tmpdir);
    return dir;
}

std::vector<std::string> bases;

uint32_t host_ms;
uint32_t fake_ticks()
{
    return host_ms;
}
void fake_delay(uint32_t ms)
{
    host_ms += ms;
}

std::string jv1_image()
{
    std::string image(3 * 10 * 256, '\0');
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<char>(i * 7 + i / 256);
    }
    return image;
}

std::string jv3_image()
{
    std::string image(JV3_BLOCKBYTES, '\xFF');
    const unsigned char ids[][3] = {{0, 1, 0x00}, {0, 2, 0x80}, {1, 1, 0x01}};
    for (size_t i = 0; i < 3; i++) {
        memcpy(&image[3 * i], ids[i], 3);
    }
    return image + std::string(256, 'a') + std::string(256, 'b') + std::string(128, 'c');
}

std::string dmk_image()
{
    std::string image(DMK_HDRSIZE, '\0');
    image[1] = 2;
    image[2] = 0x00;
    image[3] = 0x19;
    image[4] = DMK_SSIDE_OPT;
    std::string track(0x1900, '\x4E');
    track.replace(0, DMK_TKHDRSIZE, DMK_TKHDRSIZE, '\0');
    return image + track + track;
}

std::string hard_image()
{
    ReedHardHeader h{};
    h.id1 = 0x56;
    h.id2 = 0xCB;
    h.ver = 0x10;
    h.cyl = 202;
    h.sec = 128;
    h.gran = 8;
    h.dcyl = 1;
    unsigned char bytes[sizeof h];
    memcpy(bytes, &h, sizeof h);
    int sum = 0;
    for (int i = 0; i < 32; i++) sum += bytes[i];
    bytes[3] = static_cast<unsigned char>((sum & 0xFF) ^ 0x4C);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes) + std::string(512, '\x5A');
}

void insert(int drive, const char* name)
{
    char writable[64];
    snprintf(writable, sizeof writable, "%s", name);
    trs_disk_insert(drive, writable);
}

void new_machine(int model)
{
    trs_model = model;
    trs_gui_new_machine();
}

// Starts a sector read on drive `select` and stops it between two bytes.
void start_read(int select, int track, int sector, unsigned char command)
{
    trs_disk_select_write(static_cast<unsigned char>(select));
    trs_disk_track_write(static_cast<unsigned char>(track));
    trs_disk_sector_write(static_cast<unsigned char>(sector));
    trs_disk_command_write(command);
    z80_state.t_count = z80_state.sched + 1;
    trs_do_event();
    for (int i = 0; i < 40; i++) {
        trs_disk_data_read();
    }
}

void keep_base(const char* name)
{
    if (trs_state_save(name) != 0) {
        abort();
    }
    bases.push_back(read_file(name));
}

void build_bases()
{
    new_machine(MODEL_I);
    char tape[] = "tape.cas";
    trs_cassette_insert(tape);
    insert(0, "a.dsk");
    for (int a = 0; a < 200; a++) {
        hrg_write_addr(a * 61, 0x3FFF);
        hrg_write_data(a);
    }
    hrg_onoff(1);
    start_read(0x01, 0, 3, 0x80);
    keep_base("base1.t8s");

    new_machine(MODEL_III);
    insert(0, "a.dsk");
    insert(1, "b.jv3");
    insert(2, "c.dmk");
    char hard[] = "unit0.hdv";
    trs_hard_attach(0, hard);
    queue_key(0x11);
    start_read(0x82, 0, 2, 0x80);
    keep_base("base3.t8s");

    new_machine(MODEL_4P);
    z80_out(0x84, 0x04);
    grafyx_write_mode(0x03);
    grafyx_write_data(0x81);
    trs_interrupt_mask_write(0x04);
    trs_nmi_mask_write(0x80);
    start_read(0x84, 0, 1, 0x80);
    keep_base("base4p.t8s");
}

// Where an edit goes. Most of a snapshot is memory and board bytes that any
// value suits; the top two bits of the offset aim it: 0x or 10 anywhere, 11
// into the interrupt and port sections or, with bit 21, into the last
// sections (keyboard, serial port, CPU, traps) and the memory map's
// selectors before them. The bases name no trap slots and no serial device,
// so those sections lie at a fixed distance from the end.
constexpr size_t kTailBytes = 56 + (2 + 8) + 86 + 32 * (4 + 2) + 32 * (20 + 2);
constexpr size_t kMemoryBytes = 131073 + 8 + 14337 + 2049 + 4 + 8 + 8;
constexpr size_t kInterruptAndPortBytes = 27 + 16;

size_t edit_offset(size_t value, size_t size)
{
    const size_t aimed = (value >> 22) == 3 ? value & 0x3FFFFF : SIZE_MAX;
    if (aimed == SIZE_MAX || size < kTailBytes + kMemoryBytes + kInterruptAndPortBytes) {
        return value % size;
    }
    if (aimed & 0x200000) {
        return size - 1 - aimed % (kTailBytes + 64);
    }
    return size - kTailBytes - kMemoryBytes - kInterruptAndPortBytes + aimed % kInterruptAndPortBytes;
}

std::string input_file(const uint8_t* data, size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    if (size >= kStateBannerLength && memcmp(data, kStateBanner, kStateBannerLength) == 0) {
        return raw;
    }
    if (size == 0) {
        return bases[0];
    }
    std::string file = bases[data[0] % bases.size()];
    size_t at = 1;
    while (at < size) {
        if (at + 4 > size) {
            break;
        }
        const size_t offset = edit_offset(data[at] | data[at + 1] << 8 | data[at + 2] << 16, file.size());
        const size_t length = data[at + 3];
        at += 4;
        if (at + length > size) {
            file.resize(offset);
            break;
        }
        file.replace(offset, std::min(length, file.size() - offset), raw, at, length);
        at += length;
    }
    return file;
}

bool bare(const char* name)
{
    return strchr(name, '/') == nullptr;
}

// Media named outside the scratch folder are taken out before the guest
// runs; loading only opened them.
void keep_media_inside()
{
    bool inside = bare(trs_cassette_getfilename());
    for (int drive = 0; drive < NDRIVES; drive++) {
        inside = inside && bare(trs_disk_getfilename(drive));
    }
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        inside = inside && bare(trs_hard_getfilename(unit));
    }
    if (!inside) {
        trs_disk_close_all();
        for (int drive = 0; drive < NDRIVES; drive++) {
            trs_disk_remove(drive);
        }
        for (int unit = 0; unit < HARD_UNITS; unit++) {
            trs_hard_remove(unit);
        }
        trs_cassette_remove();
    }
}

void run_a_little()
{
    const tstate_t end = z80_state.t_count + 20000;
    for (int i = 0; i < 5000 && z80_state.t_count < end; i++) {
        z80_run(0);
    }
}

// Most inputs load without a window, which a load would re-create and redraw
// whole at a large cost; one in 64 (a first byte of FCh or more) has one.
void with_window(bool wanted)
{
    if (wanted && !screen) {
        trs_screen_init();
    } else if (!wanted && screen) {
        trs_sdl_cleanup();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (chdir(scratch().path.c_str()) != 0) {
        abort();
    }
    if (!freopen("/dev/null", "w", stdout)) {
        abort();
    }
    scratch().write("a.dsk", jv1_image());
    scratch().write("b.jv3", jv3_image());
    scratch().write("c.dmk", dmk_image());
    scratch().write("unit0.hdv", hard_image());
    scratch().write("tape.cas", std::string(256, '\x55') + "\xA5" + std::string(64, 'T'));
    trs_timer_set_host_clock(fake_ticks, fake_delay);
    trs_emtsafe = 1;
    romfile[0] = romfile3[0] = romfile4p[0] = '\0';
    build_bases();
    trs_sdl_cleanup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scratch().write("in.t8s", input_file(data, size));
    with_window(size > 0 && (data[0] & 0xFC) == 0xFC);
    if (trs_state_save("before.t8s") != 0) {
        abort();
    }
    if (trs_state_load("in.t8s") != 0) {
        if (trs_state_save("after.t8s") != 0 || read_file("after.t8s") != read_file("before.t8s")) {
            abort();
        }
        return 0;
    }
    keep_media_inside();
    trs_emtsafe = 1;
    run_a_little();
    if (trs_state_save("first.t8s") != 0 || trs_state_load("first.t8s") != 0 || trs_state_save("second.t8s") != 0) {
        abort();
    }
    if (read_file("first.t8s") != read_file("second.t8s")) {
        abort();
    }
    return 0;
}
