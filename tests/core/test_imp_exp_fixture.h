// The trap tests' machine: a known CPU and memory map with the trap callers
// of trap_calls.z80 in RAM, working inside a temporary folder of its own
// that is also the host's current folder, with the hard-disk controller's
// attach hooks installed as start-up installs them. Everything the traps
// keep open is closed and every setting they change is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/snapshot.h"
#include "base/z80_state.h"
#include "bus/trs_memory.h"
#include "core/trs_imp_exp.h"
#include "core/z80.h"
#include "file_helpers.h"
#include "input/trs_sdl_keyboard.h"
#include "machine_fixture.h"
#include "storage/test_hard_image.h"
#include "storage/trs_hard.h"

#include "core/trap_calls.h"

namespace trap_test {

using Bytes = std::vector<Uchar>;

// Flag bits of the guest's open flags (BC of the open traps).
enum : Ushort {
    // The two low bits are one number, the access mode, and not separate flags. From G_CREAT on
    // each value is a bit to be ORed in, so G_RDWR | G_CREAT | G_EXCL is 0xC2.
    G_RDONLY = 0,
    G_WRONLY = 1,
    G_RDWR = 2,
    G_ACCESS3 = 3,
    G_CREAT = 0x40,
    G_EXCL = 0x80,
    G_TRUNC = 0x200,
    G_APPEND = 0x400,
};

// This is -1 in a 16-bit register: what a guest gets in DE or BC in place of a descriptor, a slot
// or a count when a trap fails.
constexpr Ushort kNone = 0xFFFF;
constexpr Uchar kZ = ZERO_MASK;

// The tests fill this by position, as in `{0, 0, count, fd, address}`, so the order of the fields
// must not change. Registers left off the end are 0.
struct Regs {
    Uchar a = 0;
    Uchar f = 0;
    Ushort bc = 0;
    Ushort de = 0;
    Ushort hl = 0;

    // The traps set Z on success and clear it on failure.
    bool z() const { return (f & kZ) != 0; }
};

// The bytes go through mem_write and so follow the memory map and bank selected at that moment.
// The caller keeps the range below 0x10000.
inline void put_bytes(int address, const Bytes& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++) mem_write(address + static_cast<int>(i), bytes[i]);
}

// Adds the zero that ends a string for the traps, so it takes one byte more than the text.
inline void put_string(int address, const std::string& text)
{
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    put_bytes(address, bytes);
}

inline Bytes get_bytes(int address, int count)
{
    Bytes bytes;
    for (int i = 0; i < count; i++) bytes.push_back(static_cast<Uchar>(mem_read(address + i)));
    return bytes;
}

// Stops at the first zero byte or at the top of the address space, whichever comes first, so a
// missing terminator cannot run past 0xFFFF.
inline std::string get_string(int address)
{
    std::string text;
    for (int at = address; at < 0x10000 && mem_read(at) != 0; at++) text += static_cast<char>(mem_read(at));
    return text;
}

// Gives the eight bytes of an offset as the seek and truncate traps use them, lowest first: 300
// becomes 2C 01 and six zeros, and -3 becomes FD and seven FF. The value is made unsigned first so
// that the shift brings in zeros.
inline Bytes offset_bytes(int64_t offset)
{
    Bytes bytes;
    uint64_t value = static_cast<uint64_t>(offset);
    for (int i = 0; i < 8; i++, value >>= 8) bytes.push_back(static_cast<Uchar>(value));
    return bytes;
}

// Unlike put_string this adds no final zero, as is right for data passed with a count.
inline Bytes text_bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string current_dir()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

inline bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The traps' snapshot share, field by field.
struct SavedDir {
    int open = 0;
    std::string pathname;
};

// The defaults describe a free slot, with -1 as its descriptor because 0 is a valid one.
// load_share fills the rest of the table with them.
struct SavedDisk {
    int fd = -1;
    int inuse = 0;
    int oflag = 0;
    int vornhard = 0;
    int vornhard_unit = 0;
    std::string filename;
};

struct Share {
    std::vector<SavedDir> dirs;
    std::vector<SavedDisk> disks;
    bool whole = false;  // exactly the 64 slots, nothing after them
};

inline std::string load_name(FILE* file)
{
    char name[1024] = "";
    trs_load_filename(file, name);
    return name;
}

// Saves the traps' state to a temporary file and reads it back field by field: 32 directory slots,
// then 32 disk slots. The reads must keep the order of the saved format, because nothing in the
// file marks where a field begins.
inline Share saved_share()
{
    Share share;
    FILE* file = tmpfile();
    trs_imp_exp_save(file);
    rewind(file);
    for (int i = 0; i < 32; i++) {
        SavedDir slot;
        trs_load_int(file, &slot.open, 1);
        slot.pathname = load_name(file);
        share.dirs.push_back(slot);
    }
    for (int i = 0; i < 32; i++) {
        SavedDisk slot;
        // The five numbers are read in one go, and their order here must match the one load_share
        // writes.
        int fields[5] = {};
        trs_load_int(file, fields, 5);
        slot.fd = fields[0];
        slot.inuse = fields[1];
        slot.oflag = fields[2];
        slot.vornhard = fields[3];
        slot.vornhard_unit = fields[4];
        slot.filename = load_name(file);
        share.disks.push_back(slot);
    }
    // One more read has to meet the end of the file, so a single byte after the last slot makes
    // this false. The ferror check keeps a read error from passing for the end.
    share.whole = fgetc(file) == EOF && !ferror(file);
    fclose(file);
    return share;
}

// Writes a share with these slots first and free ones after them, cut
// short after `bytes` bytes when that is not negative, and loads it.
inline void load_share(const std::vector<SavedDir>& dirs, const std::vector<SavedDisk>& disks, long bytes = -1)
{
    FILE* file = tmpfile();
    for (size_t i = 0; i < 32; i++) {
        // Slots past the end of the list given are written as free ones, so the table has its full
        // 32 entries however few the test names.
        const SavedDir slot = i < dirs.size() ? dirs[i] : SavedDir{};
        trs_save_int(file, &slot.open, 1);
        trs_save_filename(file, slot.pathname.c_str());
    }
    for (size_t i = 0; i < 32; i++) {
        const SavedDisk slot = i < disks.size() ? disks[i] : SavedDisk{};
        const int fields[5] = {slot.fd, slot.inuse, slot.oflag, slot.vornhard, slot.vornhard_unit};
        trs_save_int(file, fields, 5);
        trs_save_filename(file, slot.filename.c_str());
    }
    if (bytes >= 0) {
        // The file is cut through its descriptor, so the bytes still in the stream's buffer must
        // be written out first. Otherwise they would reach the file after the cut and make it
        // longer again.
        fflush(file);
        EXPECT_EQ(ftruncate(fileno(file), bytes), 0);
    }
    rewind(file);
    trs_imp_exp_load(file);
    fclose(file);
}

// Whether `fd` is an open descriptor of this process.
inline bool is_open(int fd)
{
    // Asking for the descriptor's flags changes nothing about it and fails when the number is not
    // open.
    return fcntl(fd, F_GETFD) != -1;
}

// Compares device and inode, so two spellings of one path, or a link and its target, count as the
// same file. If either path is missing the answer is false.
inline bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Each test runs between SetUp, which saves the process-wide settings before changing them, and
// TearDown, which puts them back. `call` is the one way into the guest, and the guest_open helpers
// build on it. The helpers that need no folder are static, so that functions outside the fixture
// can use them too.
struct TrapTest : ::testing::Test {
    TempDir dir;
    std::string saved_cwd;
    std::string saved_disk_dir;
    int saved_stretch = 0;
    int saved_model = 0;

    void SetUp() override
    {
        saved_cwd = current_dir();
        saved_disk_dir = trs_disk_dir;
        saved_stretch = stretch_amount;
        saved_model = trs_model;
        // From here on a relative name given to a trap is looked up in the temporary folder.
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", dir.path.c_str());
        trs_emtsafe = 0;
        hard_test::power_up_controller();
        trs_hard_set_attach_hooks(trs_impexp_vornhard_attach, trs_impexp_vornhard_remove);
        use_model(MODEL_4);
    }

    void TearDown() override
    {
        trs_emtsafe = 0;
        // Closing comes while the attach hooks are still installed and before the controller is
        // powered up anew, so disk files are closed in the same setting in which they were opened.
        close_everything();
        hard_test::power_up_controller();
        trs_hard_set_attach_hooks(nullptr, nullptr);
        snprintf(trs_disk_dir, sizeof trs_disk_dir, "%s", saved_disk_dir.c_str());
        stretch_amount = saved_stretch;
        trs_model = saved_model;
        EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
    }

    // Disk files, directories and the plain files the guest opened.
    static void close_everything()
    {
        // The trap functions are called directly, with no guest code running, and take their
        // argument from DE in the CPU state. DE is therefore changed afterwards.
        do_emt_resetdisk();
        for (int slot = 0; slot < 32; slot++) {
            z80_state.de.word = static_cast<Ushort>(slot);
            do_emt_closedir();
        }
        // Going through every low number is harmless to the process's own files, because the close
        // trap refuses a descriptor that the guest did not open.
        for (int fd = 0; fd < 1024; fd++) {
            z80_state.de.word = static_cast<Ushort>(fd);
            do_emt_close();
        }
    }

    void use_model(int model, int map = 0)
    {
        // The reset comes first and the trap callers are copied into RAM after it, so a test that
        // changes model with this function can go on using `call`.
        reset_machine(model, map);
        hold_off_timer_ticks();
        put_bytes(trap_calls_system, Bytes(trap_calls, trap_calls + trap_calls_size));
    }

    std::string path(const std::string& name) const { return dir.path + "/" + name; }

    std::string file(const std::string& name, const std::string& contents) { return dir.write(name, contents); }

    // Runs the trap caller at `entry` with `in` and returns what it stored.
    static Regs call(int entry, const Regs& in)
    {
        // The trap caller loads its registers from these cells. A is the high byte of the AF word
        // and F the low one, as in the CPU's register pair: A 2 and F 0xBF are stored as 0x02BF.
        mem_write_word(trap_calls_in_af, in.a << 8 | in.f);
        mem_write_word(trap_calls_in_bc, in.bc);
        mem_write_word(trap_calls_in_de, in.de);
        mem_write_word(trap_calls_in_hl, in.hl);
        z80_state.pc.word = static_cast<Ushort>(entry);
        // The limit keeps a caller that never reaches its end from hanging the test. It is
        // reported as a failure, and the cells are then read all the same.
        for (int step = 0; step < 64 && z80_state.pc.word != trap_calls_done; step++) z80_run(-1);
        EXPECT_EQ(z80_state.pc.word, trap_calls_done) << "the trap caller did not finish";
        const int af = mem_read_word(trap_calls_out_af);
        return Regs{static_cast<Uchar>(af >> 8), static_cast<Uchar>(af),
                    static_cast<Ushort>(mem_read_word(trap_calls_out_bc)),
                    static_cast<Ushort>(mem_read_word(trap_calls_out_de)),
                    static_cast<Ushort>(mem_read_word(trap_calls_out_hl))};
    }

    // The path at `address`, opened through the open trap; the descriptor.
    static int guest_open(const std::string& name, Ushort flags, Ushort mode = 0644, int address = 0x6000)
    {
        // The name replaces whatever was at `address`, 0x6000 unless the test gives another place.
        put_string(address, name);
        Regs out = call(trap_calls_open, {0, 0, flags, mode, static_cast<Ushort>(address)});
        // A refused open is recorded as a failure but does not end the test, so callers that need
        // the descriptor check for -1 themselves.
        EXPECT_EQ(out.a, 0) << name << ": " << strerror(out.a);
        return out.a == 0 ? out.de : -1;
    }

    // Unlike guest_open this records no failure when the open is refused, so a test can expect one
    // and look at the registers through `result`.
    static int guest_opendisk(const std::string& name, Ushort flags, Regs* result = nullptr, int address = 0x6000)
    {
        put_string(address, name);
        Regs out = call(trap_calls_opendisk, {0, 0, flags, 0644, static_cast<Ushort>(address)});
        if (result) *result = out;
        return out.a == 0 ? out.de : -1;
    }
};

}  // namespace trap_test
