#include "core/trs_imp_exp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/machine.h"
#include "base/snapshot.h"
#include "base/z80_state.h"
#include "bus/trs_memory.h"
#include "core/trs.h"
#include "debugger/debug.h"
#include "gui/trs_sdl_events.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

int trs_emtsafe = 0;

namespace {

constexpr int ADDRESS_SPACE = 0x10000;
constexpr int LAST_OFFSET_ADDRESS = ADDRESS_SPACE - 8;
constexpr int NAME_SIZE = 1024;
constexpr int DIR_SLOTS = 32;
constexpr int DISK_SLOTS = 32;
constexpr Ushort NONE = 0xFFFF;

// The error numbers the traps produce themselves; guest software knows them
// by these values whatever the host's own numbering.
constexpr int ERR_BAD_DESCRIPTOR = 9;
constexpr int ERR_ACCESS = 13;
constexpr int ERR_FAULT = 14;
constexpr int ERR_TABLE_FULL = 24;
constexpr int ERR_TOO_LONG = 34;

// An open host directory; a null handle marks a free slot.
struct OpenDir {
    DIR* dir = nullptr;
    char pathname[NAME_SIZE] = {};
};

// A disk file the guest opened by name, or on a hard-disk unit's image.
struct OpenDisk {
    int fd = -1;
    int inuse = 0;
    int oflag = 0;
    int vornhard = 0;
    int vornhard_unit = 0;
    char filename[NAME_SIZE] = {};
};

OpenDir dir[DIR_SLOTS];
OpenDisk od[DISK_SLOTS];
// Per hard-disk unit, the descriptor a disk slot holds on its image; -1 none.
int vornhard_fd[HARD_UNITS] = {-1, -1, -1, -1};
// The descriptors the open trap handed to the guest and it has not closed.
std::vector<int> guest_files;

// ---- registers

Uchar& reg_a() { return z80_state.af.byte.high; }
Ushort& reg_bc() { return z80_state.bc.word; }
Ushort& reg_de() { return z80_state.de.word; }
Ushort& reg_hl() { return z80_state.hl.word; }

void set_z(bool on)
{
    if (on) {
        z80_state.af.byte.low |= ZERO_MASK;
    } else {
        z80_state.af.byte.low &= static_cast<Uchar>(~ZERO_MASK);
    }
}

void succeed()
{
    reg_a() = 0;
    set_z(true);
}

void fail(int error_number)
{
    reg_a() = static_cast<Uchar>(error_number);
    set_z(false);
}

// A from a host call's outcome: 0 is success, anything else the errno.
void report(int error_number)
{
    if (error_number) {
        fail(error_number);
    } else {
        succeed();
    }
}

// A = the value, with Z telling whether it is 0.
void report_value(Uchar value)
{
    reg_a() = value;
    set_z(value == 0);
}

// ---- guest memory, byte by byte through the map: a buffer may cross from
// RAM into video memory or another bank, which are not contiguous on the
// host. Bytes that are no plain storage read as 0xFF. Stores take the path
// of a guest's own writes, so that the display, the graphics boards and
// whatever else watches memory see them.

bool fits(int address, int size)
{
    return address + size <= ADDRESS_SPACE;
}

void copy_from_guest(int address, Uchar* out, int size)
{
    for (int i = 0; i < size; i++) {
        const Uchar* byte = mem_pointer(address + i, 0);
        out[i] = byte ? *byte : 0xFF;
    }
}

void copy_to_guest(int address, const void* in, int size)
{
    const Uchar* bytes = static_cast<const Uchar*>(in);
    for (int i = 0; i < size; i++) {
        mem_write(address + i, bytes[i]);
    }
}

// The NUL-terminated string at `address`, of at most `limit` characters.
// Returns 0, ERR_FAULT when it runs off the address space, or ENAMETOOLONG.
int guest_string(int address, size_t limit, std::string& text)
{
    text.clear();
    for (int at = address; at < ADDRESS_SPACE; at++) {
        Uchar c;
        copy_from_guest(at, &c, 1);
        if (c == 0) {
            return 0;
        }
        if (text.size() == limit) {
            return ENAMETOOLONG;
        }
        text.push_back(static_cast<char>(c));
    }
    return ERR_FAULT;
}

int guest_path(int address, std::string& path)
{
    return guest_string(address, NAME_SIZE - 1, path);
}

int64_t read_guest_offset(int address)
{
    Uchar bytes[8];
    copy_from_guest(address, bytes, 8);
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--) {
        value = value << 8 | bytes[i];
    }
    return static_cast<int64_t>(value);
}

void write_guest_offset(int address, int64_t offset)
{
    uint64_t value = static_cast<uint64_t>(offset);
    Uchar bytes[8];
    for (Uchar& byte : bytes) {
        byte = static_cast<Uchar>(value);
        value >>= 8;
    }
    copy_to_guest(address, bytes, 8);
}

// ---- names

bool fits_name(const std::string& text)
{
    return text.size() < NAME_SIZE;
}

void set_name(char (&name)[NAME_SIZE], const char* text)
{
    snprintf(name, sizeof name, "%s", text ? text : "");
}

// ---- the guest's open flags

struct FlagBit {
    int guest;
    int host;
};

constexpr int ACCESS_MODES[4] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDONLY};
constexpr FlagBit OPEN_FLAG_BITS[] = {
    {0x40, O_CREAT},
    {0x80, O_EXCL},
    {0x200, O_TRUNC},
    {0x400, O_APPEND},
};

int host_open_flags(int guest)
{
    int flags = ACCESS_MODES[guest & 3];
    for (const FlagBit& bit : OPEN_FLAG_BITS) {
        if (guest & bit.guest) {
            flags |= bit.host;
        }
    }
    return flags;
}

// The recorded flags applied when a disk file is opened again: creating,
// refusing an existing file or truncating would spoil what the guest wrote.
// A damaged record's access mode that is none of the three reads only.
int reopen_flags(int oflag)
{
    const int access = oflag & O_ACCMODE;
    const bool known = access == O_RDONLY || access == O_WRONLY || access == O_RDWR;
    return (known ? access : O_RDONLY) | (oflag & O_APPEND);
}

// A descriptor the guest can be told in DE (0xFFFF means failure); one that
// is not is closed again.
bool fits_de(int fd)
{
    if (fd >= NONE) {
        close(fd);
        errno = EMFILE;
        return false;
    }
    return fd >= 0;
}

// ---- descriptors the guest owns

bool is_guest_file(int fd)
{
    return std::find(guest_files.begin(), guest_files.end(), fd) != guest_files.end();
}

int disk_slot_of(int fd)
{
    for (int i = 0; i < DISK_SLOTS; i++) {
        if (od[i].inuse && od[i].fd == fd) {
            return i;
        }
    }
    return -1;
}

bool is_guest_descriptor(int fd)
{
    return fd >= 0 && (is_guest_file(fd) || disk_slot_of(fd) >= 0);
}

void light_hard_led(int fd)
{
    for (int unit = 0; unit < HARD_UNITS; unit++) {
        if (vornhard_fd[unit] == fd) {
            trs_hard_led(unit, 1);
        }
    }
}

// ---- disk slots

bool valid_unit(int unit)
{
    return unit >= 0 && unit < HARD_UNITS;
}

int do_emt_closefd(int odindex)
{
    OpenDisk& slot = od[odindex];
    if (slot.vornhard) {
        for (int& fd : vornhard_fd) {
            if (fd == slot.fd) {
                fd = -1;
            }
        }
    }
    return slot.fd >= 0 ? close(slot.fd) : 0;
}

void free_disk_slot(OpenDisk& slot)
{
    slot = OpenDisk{};
}

// Closes a slot in use and frees it; the host's errno of the close, or 0.
int close_disk_slot(int odindex)
{
    int result = do_emt_closefd(odindex) == 0 ? 0 : errno;
    free_disk_slot(od[odindex]);
    return result;
}

void close_all_disk_slots()
{
    for (int i = 0; i < DISK_SLOTS; i++) {
        if (od[i].inuse) {
            close_disk_slot(i);
        }
    }
}

int free_disk_slot_index()
{
    for (int i = 0; i < DISK_SLOTS; i++) {
        if (!od[i].inuse) {
            return i;
        }
    }
    return -1;
}

// A disk slot's file opened again by its name and recorded flags.
void reopen_disk_slot(OpenDisk& slot)
{
    slot.fd = open(slot.filename, reopen_flags(slot.oflag));
    if (slot.vornhard && slot.fd >= 0) {
        vornhard_fd[slot.vornhard_unit] = slot.fd;
    }
}

// The hard-disk unit a disk name stands for: 0 to 3, -1 for a hard-disk name
// with another unit character, -2 for any other name. All four prefixes name
// the same units whatever the model.
constexpr const char* HARD_NAME_PREFIXES[] = {"hard1-", "hard3-", "hard4-", "hard4p-"};

int hard_name_unit(const std::string& name)
{
    for (const char* prefix : HARD_NAME_PREFIXES) {
        const size_t length = strlen(prefix);
        if (name.size() == length + 1 && name.compare(0, length, prefix) == 0) {
            const int unit = name.back() - '0';
            return valid_unit(unit) ? unit : -1;
        }
    }
    return -2;
}

// The host path of a disk name: relative names lie in the disk folder.
std::string disk_host_path(const std::string& name)
{
    if (name[0] == '/' || trs_disk_dir[0] == '\0') {
        return name;
    }
    return std::string(trs_disk_dir) + "/" + name;
}

// ---- directory slots

int free_dir_slot_index()
{
    for (int i = 0; i < DIR_SLOTS; i++) {
        if (!dir[i].dir) {
            return i;
        }
    }
    return -1;
}

OpenDir* open_dir_slot(int index)
{
    return index < DIR_SLOTS && dir[index].dir ? &dir[index] : nullptr;
}

int close_dir_slot(OpenDir& slot)
{
    int result = closedir(slot.dir) == 0 ? 0 : errno;
    slot = OpenDir{};
    return result;
}

// ---- the traps

void system_trap()
{
    std::string command;
    if (int problem = guest_string(reg_hl(), ADDRESS_SPACE, command)) {
        reg_bc() = NONE;
        fail(problem);
        return;
    }
    fflush(stdout);
    errno = 0;
    const int status = system(command.c_str());
    reg_bc() = static_cast<Ushort>(status);
    report(status == -1 ? errno : 0);
}

// ---- the mouse

void mouse_read_position()
{
    int x, y;
    unsigned int buttons;
    trs_get_mouse_pos(&x, &y, &buttons);
    reg_hl() = static_cast<Ushort>(x);
    reg_de() = static_cast<Ushort>(y);
    report_value(static_cast<Uchar>(buttons));
}

void mouse_move()
{
    trs_set_mouse_pos(reg_hl(), reg_de());
    succeed();
}

void mouse_read_limits()
{
    int x, y;
    unsigned int sensitivity;
    trs_get_mouse_max(&x, &y, &sensitivity);
    reg_hl() = static_cast<Ushort>(x);
    reg_de() = static_cast<Ushort>(y);
    report_value(static_cast<Uchar>(sensitivity));
}

void mouse_set_limits()
{
    trs_set_mouse_max(reg_hl(), reg_de(), z80_state.bc.byte.low);
    succeed();
}

void mouse_read_type()
{
    reg_a() = static_cast<Uchar>(trs_get_mouse_type());
    set_z(false);
}

struct MouseFunction {
    int code;
    void (*run)();
};

constexpr MouseFunction MOUSE_FUNCTIONS[] = {
    {1, mouse_read_position},
    {2, mouse_move},
    {3, mouse_read_limits},
    {4, mouse_set_limits},
    {5, mouse_read_type},
};

void mouse_trap()
{
    trs_emu_mouse = 1;
    const int code = z80_state.bc.byte.high;
    for (const MouseFunction& function : MOUSE_FUNCTIONS) {
        if (function.code == code) {
            function.run();
            return;
        }
    }
    error("undefined emt_mouse function code");
}

// ---- the disk folder

void getddir_trap()
{
    const int length = static_cast<int>(strlen(trs_disk_dir));
    if (!fits(reg_hl(), reg_bc()) || length + 1 > reg_bc()) {
        reg_bc() = NONE;
        fail(ERR_FAULT);
        return;
    }
    copy_to_guest(reg_hl(), trs_disk_dir, length + 1);
    reg_bc() = static_cast<Ushort>(length);
    succeed();
}

// "~" or "~/..." at the start stands for the user's home folder.
std::string expand_home(const std::string& name)
{
    const char* home = getenv("HOME");
    if (!home || name.empty() || name[0] != '~' || (name.size() > 1 && name[1] != '/')) {
        return name;
    }
    return std::string(home) + "/" + name.substr(1);
}

void setddir_trap()
{
    std::string name;
    if (int problem = guest_path(reg_hl(), name)) {
        fail(problem);
        return;
    }
    name = expand_home(name);
    if (!fits_name(name)) {
        fail(ENAMETOOLONG);
        return;
    }
    set_name(trs_disk_dir, name.c_str());
    succeed();
}

// ---- host files

void open_trap()
{
    std::string path;
    if (int problem = guest_path(reg_hl(), path)) {
        reg_de() = NONE;
        fail(problem);
        return;
    }
    const int fd = open(path.c_str(), host_open_flags(reg_bc()), static_cast<mode_t>(reg_de()));
    if (!fits_de(fd)) {
        reg_de() = NONE;
        fail(errno);
        return;
    }
    guest_files.push_back(fd);
    reg_de() = static_cast<Ushort>(fd);
    succeed();
}

void close_trap()
{
    const int fd = reg_de();
    auto file = std::find(guest_files.begin(), guest_files.end(), fd);
    if (file != guest_files.end()) {
        guest_files.erase(file);
        report(close(fd) == 0 ? 0 : errno);
        return;
    }
    const int slot = disk_slot_of(fd);
    report(slot >= 0 ? close_disk_slot(slot) : ERR_BAD_DESCRIPTOR);
}

// read() or write() between a guest descriptor and the guest buffer.
void transfer_trap(bool writing)
{
    const int address = reg_hl();
    const int count = reg_bc();
    const int fd = reg_de();
    if (!fits(address, count)) {
        reg_bc() = NONE;
        fail(ERR_FAULT);
        return;
    }
    if (!is_guest_descriptor(fd)) {
        reg_bc() = NONE;
        fail(ERR_BAD_DESCRIPTOR);
        return;
    }
    light_hard_led(fd);
    std::vector<Uchar> buffer(static_cast<size_t>(count));
    ssize_t done;
    if (writing) {
        copy_from_guest(address, buffer.data(), count);
        done = write(fd, buffer.data(), buffer.size());
    } else {
        done = read(fd, buffer.data(), buffer.size());
        if (done > 0) {
            copy_to_guest(address, buffer.data(), static_cast<int>(done));
        }
    }
    if (done < 0) {
        reg_bc() = NONE;
        fail(errno);
        return;
    }
    reg_bc() = static_cast<Ushort>(done);
    succeed();
}

void read_trap() { transfer_trap(false); }
void write_trap() { transfer_trap(true); }

void lseek_trap()
{
    const int address = reg_hl();
    if (address > LAST_OFFSET_ADDRESS) {
        fail(ERR_FAULT);
        return;
    }
    const int fd = reg_de();
    off_t position = -1;
    int problem = ERR_BAD_DESCRIPTOR;
    if (is_guest_descriptor(fd)) {
        position = lseek(fd, static_cast<off_t>(read_guest_offset(address)), reg_bc());
        problem = position < 0 ? errno : 0;
    }
    write_guest_offset(address, position);
    report(problem);
}

void ftruncate_trap()
{
    const int address = reg_hl();
    if (address > LAST_OFFSET_ADDRESS) {
        fail(ERR_FAULT);
        return;
    }
    const int fd = reg_de();
    if (!is_guest_descriptor(fd)) {
        fail(ERR_BAD_DESCRIPTOR);
        return;
    }
    const off_t length = static_cast<off_t>(read_guest_offset(address));
    report(ftruncate(fd, length) == 0 ? 0 : errno);
}

// The message, a carriage return and a NUL; cut short to fit the buffer.
void strerror_trap()
{
    const int address = reg_hl();
    const int size = reg_bc();
    if (!fits(address, size)) {
        reg_bc() = NONE;
        fail(ERR_FAULT);
        return;
    }
    errno = 0;
    const char* message = strerror(reg_a());
    if (errno != 0) {
        const int problem = errno;
        reg_bc() = NONE;
        fail(problem);
        return;
    }
    std::string text(message);
    const bool whole = static_cast<int>(text.size()) + 2 <= size;
    if (!whole) {
        text.resize(static_cast<size_t>(std::max(size - 2, 0)));
    }
    text += '\r';
    const int stored = std::min(static_cast<int>(text.size()) + 1, size);
    if (stored > 0) {
        std::vector<char> bytes(text.c_str(), text.c_str() + text.size() + 1);
        bytes[static_cast<size_t>(stored) - 1] = '\0';
        copy_to_guest(address, bytes.data(), stored);
    }
    if (!whole) {
        fail(ERR_TOO_LONG);
        return;
    }
    reg_bc() = static_cast<Ushort>(text.size());
    succeed();
}

// ---- the clock

void time_trap()
{
    time_t now = time(nullptr);
    switch (reg_a()) {
    case 0:
        break;
    case 1:
        now = trs_emt_local_time(now);
        break;
    default:
        error("unsupported function code to emt_time");
        break;
    }
    const uint32_t seconds = static_cast<uint32_t>(now);
    reg_bc() = static_cast<Ushort>(seconds >> 16);
    reg_de() = static_cast<Ushort>(seconds);
}

// ---- host directories

void opendir_trap()
{
    const int index = free_dir_slot_index();
    if (index < 0) {
        reg_de() = NONE;
        fail(ERR_TABLE_FULL);
        return;
    }
    std::string path;
    int problem = guest_path(reg_hl(), path);
    DIR* handle = problem ? nullptr : opendir(path.c_str());
    if (!handle) {
        reg_de() = NONE;
        fail(problem ? problem : errno);
        return;
    }
    dir[index].dir = handle;
    set_name(dir[index].pathname, path.c_str());
    reg_de() = static_cast<Ushort>(index);
    succeed();
}

void closedir_trap()
{
    OpenDir* slot = open_dir_slot(reg_de());
    report(slot ? close_dir_slot(*slot) : ERR_BAD_DESCRIPTOR);
}

void readdir_trap()
{
    OpenDir* slot = open_dir_slot(reg_de());
    const int address = reg_hl();
    const int size = reg_bc();
    reg_bc() = NONE;
    if (!slot) {
        fail(ERR_BAD_DESCRIPTOR);
        return;
    }
    if (!fits(address, size)) {
        fail(ERR_FAULT);
        return;
    }
    errno = 0;
    const dirent* entry = readdir(slot->dir);
    if (!entry) {
        // The end of the directory sets no errno.
        fail(errno ? errno : ENOENT);
        return;
    }
    const int length = static_cast<int>(strlen(entry->d_name));
    if (length >= size) {
        fail(ERR_TOO_LONG);
        return;
    }
    copy_to_guest(address, entry->d_name, length + 1);
    reg_bc() = static_cast<Ushort>(length);
    succeed();
}

void chdir_trap()
{
    std::string path;
    int problem = guest_path(reg_hl(), path);
    if (!problem && chdir(path.c_str()) != 0) {
        problem = errno;
    }
    report(problem);
}

void getcwd_trap()
{
    const int address = reg_hl();
    const int size = reg_bc();
    reg_bc() = NONE;
    if (!fits(address, size)) {
        fail(ERR_FAULT);
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    if (!getcwd(buffer.data(), static_cast<size_t>(size))) {
        fail(errno);
        return;
    }
    const int length = static_cast<int>(strlen(buffer.data()));
    copy_to_guest(address, buffer.data(), length + 1);
    reg_bc() = static_cast<Ushort>(length);
    succeed();
}

// ---- emulator controls; A and F stay as they are

struct MiscFunction {
    int code;
    void (*run)();
};

void misc_clear_hl() { reg_hl() = 0; }
void misc_nothing() {}

constexpr MiscFunction MISC_FUNCTIONS[] = {
    {0, misc_clear_hl},
    {1, [] { trs_exit(); }},
    {2, [] { trs_debug(); }},
    {3, [] { trs_reset(0); }},
    {4, misc_clear_hl},
    {5, [] { reg_hl() = static_cast<Ushort>(trs_model); }},
    {6, [] { reg_hl() = static_cast<Ushort>(trs_disk_getsize(reg_bc())); }},
    {7, [] { trs_disk_setsize(reg_bc(), reg_hl()); }},
    {10, [] { reg_hl() = static_cast<Ushort>(grafyx_get_microlabs()); }},
    {11, [] { grafyx_set_microlabs(reg_hl()); }},
    {12, [] { reg_hl() = 0; reg_bc() = 0; }},
    {13, misc_nothing},
    {14, [] { reg_hl() = static_cast<Ushort>(stretch_amount); }},
    {15, [] { stretch_amount = reg_hl(); }},
    {16, [] { reg_hl() = static_cast<Ushort>(trs_disk_doubler); }},
    {17, [] { trs_disk_doubler = reg_hl(); }},
    {18, misc_clear_hl},
    {19, misc_nothing},
    {20, [] { reg_hl() = static_cast<Ushort>(trs_disk_truedam); }},
    {21, [] { trs_disk_truedam = reg_hl(); }},
};

void misc_trap()
{
    for (const MiscFunction& function : MISC_FUNCTIONS) {
        if (function.code == reg_a()) {
            function.run();
            return;
        }
    }
    error("unsupported function code to emt_misc");
}

// ---- disk files

// The host file a disk name stands for, or the errno why there is none.
int disk_file_of(const std::string& name, int unit, char (&filename)[NAME_SIZE])
{
    if (unit >= 0) {
        set_name(filename, trs_hard_getfilename(unit));
        return 0;
    }
    if (unit == -1) {
        return ENODEV;
    }
    const std::string path = disk_host_path(name);
    if (!fits_name(path)) {
        return ENAMETOOLONG;
    }
    set_name(filename, path.c_str());
    return 0;
}

void opendisk_trap()
{
    const int flags = host_open_flags(reg_bc());
    const mode_t mode = static_cast<mode_t>(reg_de());
    reg_de() = NONE;
    std::string name;
    if (int problem = guest_path(reg_hl(), name)) {
        fail(problem);
        return;
    }
    const int index = free_disk_slot_index();
    if (index < 0) {
        fail(ERR_TABLE_FULL);
        return;
    }
    OpenDisk& slot = od[index];
    const int unit = hard_name_unit(name);
    if (int problem = disk_file_of(name, unit, slot.filename)) {
        free_disk_slot(slot);
        fail(problem);
        return;
    }
    slot.fd = open(slot.filename, flags, mode);
    if (!fits_de(slot.fd)) {
        const int open_error = errno;
        free_disk_slot(slot);
        fail(open_error);
        return;
    }
    slot.inuse = 1;
    slot.oflag = flags;
    if (unit >= 0) {
        slot.vornhard = 1;
        slot.vornhard_unit = unit;
        vornhard_fd[unit] = slot.fd;
    }
    reg_de() = static_cast<Ushort>(slot.fd);
    succeed();
}

void closedisk_trap()
{
    if (reg_de() == NONE) {
        close_all_disk_slots();
        succeed();
        return;
    }
    const int slot = disk_slot_of(reg_de());
    report(slot >= 0 ? close_disk_slot(slot) : ERR_BAD_DESCRIPTOR);
}

// ---- the trap table and safe mode

enum class Safety {
    allowed,
    blocked,
    read_only,  // allowed only for a plain read-only open (flags in BC)
};

struct Trap {
    int opcode;
    void (*run)();
    Safety safety;
};

constexpr Trap TRAPS[] = {
    {0x28, system_trap, Safety::blocked},
    {0x29, mouse_trap, Safety::allowed},
    {0x2A, getddir_trap, Safety::allowed},
    {0x2B, setddir_trap, Safety::blocked},
    {0x30, open_trap, Safety::read_only},
    {0x31, close_trap, Safety::allowed},
    {0x32, read_trap, Safety::allowed},
    {0x33, write_trap, Safety::blocked},
    {0x34, lseek_trap, Safety::allowed},
    {0x35, strerror_trap, Safety::allowed},
    {0x36, time_trap, Safety::allowed},
    {0x37, opendir_trap, Safety::allowed},
    {0x38, closedir_trap, Safety::allowed},
    {0x39, readdir_trap, Safety::allowed},
    {0x3A, chdir_trap, Safety::blocked},
    {0x3B, getcwd_trap, Safety::allowed},
    {0x3C, misc_trap, Safety::allowed},
    {0x3D, ftruncate_trap, Safety::blocked},
    {0x3E, opendisk_trap, Safety::read_only},
    {0x3F, closedisk_trap, Safety::allowed},
};

bool refused_in_safe_mode(Safety safety)
{
    if (!trs_emtsafe) {
        return false;
    }
    switch (safety) {
    case Safety::blocked:
        return true;
    case Safety::read_only:
        return host_open_flags(reg_bc()) != O_RDONLY;
    case Safety::allowed:
        break;
    }
    return false;
}

void run_trap(int opcode)
{
    for (const Trap& trap : TRAPS) {
        if (trap.opcode != opcode) {
            continue;
        }
        if (refused_in_safe_mode(trap.safety)) {
            error("potentially dangerous emulator trap blocked");
            fail(ERR_ACCESS);
            return;
        }
        trap.run();
        return;
    }
}

// ---- snapshots

void close_all_dir_slots()
{
    for (OpenDir& slot : dir) {
        if (slot.dir) {
            close_dir_slot(slot);
        }
    }
}

void load_dir_slot(FILE* file, OpenDir& slot)
{
    int open_flag = 0;
    trs_load_int(file, &open_flag, 1);
    trs_load_filename(file, slot.pathname);
    slot.dir = open_flag ? opendir(slot.pathname) : nullptr;
    if (!slot.dir) {
        slot.pathname[0] = '\0';
    }
}

// A slot as recorded; one that is not in use, or names no hard-disk unit
// where it claims one, is left free.
void load_disk_slot(FILE* file, OpenDisk& slot)
{
    int fields[5] = {-1, 0, 0, 0, 0};
    trs_load_int(file, fields, 5);
    trs_load_filename(file, slot.filename);
    slot.inuse = fields[1] != 0;
    slot.oflag = fields[2];
    slot.vornhard = fields[3] != 0;
    slot.vornhard_unit = fields[4];
    if (!slot.inuse || (slot.vornhard && !valid_unit(slot.vornhard_unit))) {
        free_disk_slot(slot);
        return;
    }
    if (!slot.vornhard) {
        slot.vornhard_unit = 0;
    }
    reopen_disk_slot(slot);
}

}  // namespace

void do_emt_system(void) { run_trap(0x28); }
void do_emt_mouse(void) { run_trap(0x29); }
void do_emt_getddir(void) { run_trap(0x2A); }
void do_emt_setddir(void) { run_trap(0x2B); }
void do_emt_open(void) { run_trap(0x30); }
void do_emt_close(void) { run_trap(0x31); }
void do_emt_read(void) { run_trap(0x32); }
void do_emt_write(void) { run_trap(0x33); }
void do_emt_lseek(void) { run_trap(0x34); }
void do_emt_strerror(void) { run_trap(0x35); }
void do_emt_time(void) { run_trap(0x36); }
void do_emt_opendir(void) { run_trap(0x37); }
void do_emt_closedir(void) { run_trap(0x38); }
void do_emt_readdir(void) { run_trap(0x39); }
void do_emt_chdir(void) { run_trap(0x3A); }
void do_emt_getcwd(void) { run_trap(0x3B); }
void do_emt_misc(void) { run_trap(0x3C); }
void do_emt_ftruncate(void) { run_trap(0x3D); }
void do_emt_opendisk(void) { run_trap(0x3E); }
void do_emt_closedisk(void) { run_trap(0x3F); }

void do_emt_resetdisk(void)
{
    close_all_disk_slots();
}

void trs_impexp_vornhard_attach(int drive, char* filename)
{
    if (!valid_unit(drive)) {
        return;
    }
    for (OpenDisk& slot : od) {
        if (slot.inuse && slot.vornhard && slot.vornhard_unit == drive) {
            if (slot.fd >= 0) {
                close(slot.fd);
            }
            vornhard_fd[drive] = -1;
            set_name(slot.filename, filename);
            reopen_disk_slot(slot);
        }
    }
}

void trs_impexp_vornhard_remove(int drive)
{
    if (!valid_unit(drive)) {
        return;
    }
    for (OpenDisk& slot : od) {
        if (slot.inuse && slot.vornhard && slot.vornhard_unit == drive) {
            if (slot.fd >= 0) {
                close(slot.fd);
            }
            slot.fd = -1;
            vornhard_fd[drive] = -1;
        }
    }
}

void trs_imp_exp_save(FILE* file)
{
    for (const OpenDir& slot : dir) {
        const int open_flag = slot.dir ? 1 : 0;
        trs_save_int(file, &open_flag, 1);
        trs_save_filename(file, slot.pathname);
    }
    for (const OpenDisk& slot : od) {
        const int fields[5] = {slot.fd, slot.inuse, slot.oflag, slot.vornhard, slot.vornhard_unit};
        trs_save_int(file, fields, 5);
        trs_save_filename(file, slot.filename);
    }
}

void trs_imp_exp_load(FILE* file)
{
    close_all_dir_slots();
    close_all_disk_slots();
    std::fill(std::begin(vornhard_fd), std::end(vornhard_fd), -1);
    for (OpenDir& slot : dir) {
        load_dir_slot(file, slot);
    }
    for (OpenDisk& slot : od) {
        load_disk_slot(file, slot);
    }
}

time_t trs_emt_local_time(time_t utc)
{
    struct tm local, universal;
    if (!localtime_r(&utc, &local) || !gmtime_r(&utc, &universal)) {
        error("trouble computing local time in emt_time");
        return utc;
    }
    time_t value = utc + (local.tm_sec - universal.tm_sec) + 60 * (local.tm_min - universal.tm_min) +
                   3600 * (local.tm_hour - universal.tm_hour);
    const int days = local.tm_mday - universal.tm_mday;
    if (days >= -1 && days <= 1) {
        value += days * 86400;
    } else if (days >= 27 && days <= 30) {
        value -= 86400;
    } else if (days >= -30 && days <= -27) {
        value += 86400;
    } else {
        error("trouble computing local time in emt_time");
    }
    return value;
}
