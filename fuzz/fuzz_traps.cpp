// libFuzzer target of the emulator traps: random registers and random guest
// memory against one trap, optionally on top of a random snapshot share.
//
// Everything happens in a scratch folder of the target's own, which is the
// host's current folder and the disk folder, with a hard-disk image on unit
// 0. Before each input the target opens, as a guest would, a file and a disk
// for reading and writing and the unit's image and the folder for reading.
// The trap then runs in safe mode unless it is write or ftruncate: those can
// only reach descriptors the guest opened, which are those scratch files,
// the scratch files a share names, or files opened read-only, while a
// command line, a change of folder or an open for writing could reach
// anything on the host.
//
// Input: byte 0 picks the trap (bits 0-4, of the 20) and whether a snapshot
// share comes first (bit 7); byte 1 the model and memory map; bytes 2-9
// A, F, BC, DE and HL (least significant byte first); byte 10, when its bit
// 7 is set, replaces DE by one of the prepared descriptors or slots (bits
// 0-1). With a share, 32 directory records of 2 bytes (open flag, name
// index) and 32 disk records of 21 bytes (five ints and a name index)
// follow, names being chosen from a fixed list of scratch names. The rest
// is stored in guest memory from HL on.
//
// Checked beyond the sanitizers: no bit of F but Z changes; the storage
// behind guest memory changes only where the trap's buffer reaches it; the
// process's standard descriptors and a file of the target's own stay open
// and untouched; the current folder and the disk folder stay as they were.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/snapshot.h"
#include "base/z80_state.h"
#include "bus/trs_io.h"
#include "bus/trs_memory.h"
#include "core/trs_imp_exp.h"
#include "core/z80.h"
#include "file_helpers.h"
#include "gui/trs_sdl_events.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"

namespace {

struct Trap {
    void (*run)();
    bool host_changing;  // run in safe mode
    int buffer;          // 0 none, 1 HL and BC, 8 the 8 bytes at HL
};

constexpr Trap kTraps[20] = {
    {do_emt_system, true, 0},    {do_emt_mouse, false, 0},     {do_emt_getddir, false, 1},
    {do_emt_setddir, true, 0},   {do_emt_open, true, 0},       {do_emt_close, false, 0},
    {do_emt_read, false, 1},     {do_emt_write, false, 0},     {do_emt_lseek, false, 8},
    {do_emt_strerror, false, 1}, {do_emt_time, false, 0},      {do_emt_opendir, false, 0},
    {do_emt_closedir, false, 0}, {do_emt_readdir, false, 1},   {do_emt_chdir, true, 0},
    {do_emt_getcwd, false, 1},   {do_emt_misc, false, 0},      {do_emt_ftruncate, false, 0},
    {do_emt_opendisk, true, 0},  {do_emt_closedisk, false, 0},
};
constexpr int kMiscExit = 1;

struct Map {
    int model;
    int map;
};
constexpr Map kMaps[8] = {{MODEL_I, 0}, {MODEL_III, 0}, {MODEL_4, 0}, {MODEL_4, 1},
                          {MODEL_4, 2}, {MODEL_4, 3},   {MODEL_4P, 0}, {MODEL_4P, 2}};

constexpr const char* kDirNames[4] = {".", "sub", "missing", ""};
constexpr const char* kDiskNames[6] = {"rw.dsk", "a.txt", "missing", "", "unit0.hdv", "sub"};
constexpr size_t kDirRecord = 2;
constexpr size_t kDiskRecord = 21;
constexpr size_t kShareSize = 32 * kDirRecord + 32 * kDiskRecord;

// Above every descriptor a guest gets here: 32 disk slots and a few files.
constexpr int kMaxGuestFd = 256;

// In memory where the host has such a folder: the scratch files are
// rewritten for every input.
char scratch[] = "/dev/shm/kalomi-fuzz-traps-XXXXXX";
char scratch_on_disk[] = "/tmp/kalomi-fuzz-traps-XXXXXX";
char* scratch_dir = nullptr;
std::string start_dir;
std::string disk_dir;
int own_fd = -1;
const std::string kOwnContents = "the emulator's own file";
std::array<Ushort, 4> prepared;

void fail(const char* what)
{
    fprintf(stderr, "fuzz_traps: %s\n", what);
    abort();
}

void write_scratch_files()
{
    std::string image(256, '\0');
    const Uchar header[] = {0x56, 0xCB, 0x10};
    image.replace(0, 3, reinterpret_cast<const char*>(header), 3);
    image[28] = 10;   // cylinders
    image[29] = 32;   // one head
    image[30] = 8;
    image[31] = 1;
    int sum = 0;
    for (int i = 0; i < 32; i++) sum += static_cast<Uchar>(image[static_cast<size_t>(i)]);
    image[3] = static_cast<char>((sum & 0xFF) ^ 0x4C);
    image += std::string(512, '\x5A');
    if (!write_file("unit0.hdv", image) || !write_file("a.txt", "readable text") ||
        !write_file("sub/inner", "inner")) {
        fail("cannot write the scratch files");
    }
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

void remove_scratch()
{
    if (chdir("/") == 0) nftw(scratch_dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void set_registers(Uchar a, Uchar f, Ushort bc, Ushort de, Ushort hl)
{
    z80_state.af.byte.high = a;
    z80_state.af.byte.low = f;
    z80_state.bc.word = bc;
    z80_state.de.word = de;
    z80_state.hl.word = hl;
}

void put_string(int address, const char* text)
{
    for (size_t i = 0; i <= strlen(text); i++) mem_write(address + static_cast<int>(i), text[i]);
}

// Opens a name through the open trap (opener) with the guest's flags; the
// descriptor or slot in DE.
Ushort open_as_guest(void (*opener)(), const char* name, Ushort flags)
{
    put_string(0x6000, name);
    set_registers(0, 0, flags, 0644, 0x6000);
    opener();
    return z80_state.de.word;
}

void close_everything()
{
    do_emt_resetdisk();
    for (int slot = 0; slot < 32; slot++) {
        z80_state.de.word = static_cast<Ushort>(slot);
        do_emt_closedir();
    }
    for (int fd = 0; fd < kMaxGuestFd; fd++) {
        z80_state.de.word = static_cast<Ushort>(fd);
        do_emt_close();
    }
}

void prepare(const Map& map)
{
    trs_emtsafe = 0;
    close_everything();
    write_scratch_files();
    trs_model = map.model;
    romin = 0;
    mem_init();
    if (map.model >= MODEL_4) z80_out(0x84, map.map);
    prepared[0] = open_as_guest(do_emt_open, "rw.txt", 0x242);
    prepared[1] = open_as_guest(do_emt_opendisk, "rw.dsk", 0x242);
    prepared[2] = open_as_guest(do_emt_opendisk, "hard4-0", 0);
    prepared[3] = open_as_guest(do_emt_opendir, ".", 0);
}

int32_t read_int(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// A share built from the records, with names only from the scratch list.
void load_share(const uint8_t* records)
{
    char* buffer = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    if (!out) fail("open_memstream");
    for (int i = 0; i < 32; i++, records += kDirRecord) {
        const int open_flag = records[0] & 1;
        trs_save_int(out, &open_flag, 1);
        trs_save_filename(out, kDirNames[records[1] % 4]);
    }
    for (int i = 0; i < 32; i++, records += kDiskRecord) {
        int fields[5];
        for (int k = 0; k < 5; k++) fields[k] = read_int(records + 4 * k);
        trs_save_int(out, fields, 5);
        trs_save_filename(out, kDiskNames[records[20] % 6]);
    }
    fclose(out);
    FILE* in = fmemopen(buffer, length, "rb");
    if (!in) fail("fmemopen");
    trs_imp_exp_load(in);
    fclose(in);
    free(buffer);
}

struct Settings {
    int stretch = stretch_amount;
    int doubler = trs_disk_doubler;
    int truedam = trs_disk_truedam;
    int microlabs = grafyx_get_microlabs();
    int sizes[8] = {};
    int mouse[6] = {mouse_x_size, mouse_y_size, mouse_sens, mouse_old_style, mouse_last_x, mouse_last_y};

    Settings()
    {
        for (int d = 0; d < 8; d++) sizes[d] = trs_disk_getsize(d);
    }
    void restore() const
    {
        stretch_amount = stretch;
        trs_disk_doubler = doubler;
        trs_disk_truedam = truedam;
        grafyx_set_microlabs(microlabs);
        for (int d = 0; d < 8; d++) trs_disk_setsize(d, sizes[d]);
        mouse_x_size = mouse[0];
        mouse_y_size = mouse[1];
        mouse_sens = mouse[2];
        mouse_old_style = mouse[3];
        mouse_last_x = mouse[4];
        mouse_last_y = mouse[5];
    }
};

// The storage behind guest memory, copied whole: comparing it before and
// after a trap finds every byte the trap stored.
struct Storage {
    Uchar ram[MEMORY_SIZE];
    Uchar rom[ROM_4_SIZE];
    Uchar video[VIDEO_4_SIZE];

    void take()
    {
        memcpy(ram, memory, sizeof ram);
        memcpy(rom, rom_4, sizeof rom);
        memcpy(video, video_4, sizeof video);
    }
};
Storage before;

// The copy of the storage behind `now` (a byte of memory, rom_4 or video_4).
Uchar* copy_of(const Uchar* now)
{
    if (now >= memory && now < memory + MEMORY_SIZE) return before.ram + (now - memory);
    if (now >= rom_4 && now < rom_4 + ROM_4_SIZE) return before.rom + (now - rom_4);
    if (now >= video_4 && now < video_4 + VIDEO_4_SIZE) return before.video + (now - video_4);
    fail("a guest address reaches storage outside guest memory");
    return nullptr;
}

// Whether the trap stored nowhere but where a guest store to an address in
// [first, end) goes: those bytes are taken over, the rest must match.
bool changed_only_inside(int first, int end)
{
    for (int a = first; a < end && end <= 0x10000; a++) {
        if (const Uchar* now = mem_pointer(a, 1)) *copy_of(now) = *now;
    }
    return memcmp(before.ram, memory, MEMORY_SIZE) == 0 && memcmp(before.rom, rom_4, ROM_4_SIZE) == 0 &&
           memcmp(before.video, video_4, VIDEO_4_SIZE) == 0;
}

std::string current_dir()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

void check_host_untouched()
{
    for (int fd : {0, 1, 2, own_fd}) {
        if (fcntl(fd, F_GETFD) == -1) fail("a descriptor that is not the guest's was closed");
    }
    char buffer[64] = {};
    const ssize_t got = pread(own_fd, buffer, sizeof buffer, 0);
    if (got != static_cast<ssize_t>(kOwnContents.size()) || kOwnContents != buffer) {
        fail("the emulator's own file changed");
    }
    if (lseek(own_fd, 0, SEEK_CUR) != 0) fail("the emulator's own file moved");
    if (current_dir() != scratch_dir) fail("the host folder changed");
    if (disk_dir != trs_disk_dir) fail("the disk folder changed");
}

}  // namespace

// Inputs run inside the scratch folder; libFuzzer writes what it finds to
// the folder it was started in, unless told otherwise.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    start_dir = current_dir();
    static std::vector<char*> args(*argv, *argv + *argc);
    static std::string prefix = "-artifact_prefix=" + start_dir + "/";
    const bool has_prefix = std::any_of(args.begin(), args.end(),
                                        [](const char* arg) { return strncmp(arg, "-artifact_prefix=", 17) == 0; });
    if (!has_prefix) {
        args.push_back(&prefix[0]);
        args.push_back(nullptr);
        *argc += 1;
        *argv = args.data();
    }

    scratch_dir = mkdtemp(scratch) ? scratch : mkdtemp(scratch_on_disk);
    if (!scratch_dir || chdir(scratch_dir) != 0 || mkdir("sub", 0755) != 0) fail("no scratch folder");
    atexit(remove_scratch);
    // Error reports go to standard output; keep the fuzzer's own readable,
    // and let nothing wait for a terminal.
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "r", stdin)) fail("freopen");
    write_scratch_files();
    if (!write_file("own.img", kOwnContents)) fail("own.img");
    own_fd = open("own.img", O_RDWR);
    if (own_fd < 0) fail("own.img");
    snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", scratch_dir);
    disk_dir = trs_disk_dir;
    std::string unit0 = std::string(scratch_dir) + "/unit0.hdv";
    trs_hard_set_attach_hooks(trs_impexp_vornhard_attach, trs_impexp_vornhard_remove);
    trs_hard_attach(0, &unit0[0]);
    trs_timer_init();
    if (chdir(start_dir.c_str()) != 0) fail("cannot go back");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 11) return 0;
    const Trap& trap = kTraps[(data[0] & 0x1F) % 20];
    const bool with_share = data[0] & 0x80;
    const Map& map = kMaps[data[1] % 8];
    const Uchar a = data[2];
    const Uchar f = data[3];
    const Ushort bc = static_cast<Ushort>(data[4] | data[5] << 8);
    Ushort de = static_cast<Ushort>(data[6] | data[7] << 8);
    const Ushort hl = static_cast<Ushort>(data[8] | data[9] << 8);
    size_t used = 11;
    if (trap.run == do_emt_misc && a == kMiscExit) return 0;
    if (with_share && size < used + kShareSize) return 0;

    const Settings settings;
    if (chdir(scratch_dir) != 0) fail("no scratch folder");
    prepare(map);
    if (data[10] & 0x80) de = prepared[data[10] & 3];
    if (with_share) {
        load_share(data + used);
        used += kShareSize;
    }
    for (size_t i = used; i < size && i - used < 0x10000; i++) mem_write(hl + static_cast<int>(i - used), data[i]);

    before.take();
    set_registers(a, f, bc, de, hl);
    trs_emtsafe = trap.host_changing ? 1 : 0;
    trap.run();
    trs_emtsafe = 0;

    if ((z80_state.af.byte.low & ~ZERO_MASK) != (f & ~ZERO_MASK)) fail("a flag other than Z changed");
    const int end = trap.buffer == 8 ? hl + 8 : trap.buffer == 1 ? hl + bc : hl;
    if (!changed_only_inside(hl, end)) fail("guest memory outside the trap's buffer changed");
    check_host_untouched();
    settings.restore();
    if (chdir(start_dir.c_str()) != 0) fail("cannot go back");
    return 0;
}
