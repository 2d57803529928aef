#include "bus/trs_rom.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/machine.h"
#include "bus/load_cmd.h"
#include "bus/load_hex.h"
#include "bus/trs_memory.h"

char romfile[1024] = "/roms/trs80/level2.rom";
char romfile3[1024] = "/roms/trs80/model3.rom";
char romfile4p[1024] = "/roms/trs80/MODEL4P.ROM";
int trs_rom_builtin = 0;

namespace {

// Models I and III keep their ROM at the start of main memory, which must
// end below the video RAM; Models 4 and 4P have 14 KB of their own (the
// store's extra byte is never mapped).
constexpr int kMainRomLimit = 0x3C00;
constexpr int kModel4RomLimit = 0x3800;
constexpr int kAddressSpace = 0x10000;

// Scratch address space and load map of the CMD reader.
std::array<unsigned char, kAddressSpace> cmd_image;
std::array<unsigned char, kAddressSpace> cmd_loadmap;

int clamp_to_capacity(int size)
{
    const int capacity = trs_rom_capacity();
    return size > capacity ? capacity : size;
}

// A CMD module is loaded into a scratch address space first, so that a
// file that turns out not to be a load module leaves the ROM untouched and
// bytes aimed above the ROM storage never reach memory; the ROM then ends
// after the highest byte that was kept.
bool load_cmd_rom(FILE* f)
{
    if (load_cmd(f, cmd_image.data(), cmd_loadmap.data(), 0, nullptr, -1,
                 nullptr, nullptr, 1) != LOAD_CMD_OK) {
        return false;
    }
    const int capacity = trs_rom_capacity();
    int highest = -1;
    for (int address = 0; address < capacity; address++) {
        if (cmd_loadmap[address]) {
            mem_write_rom(address, cmd_image[address]);
            highest = address;
        }
    }
    trs_rom_size = highest + 1;
    return true;
}

void load_binary_rom(FILE* f)
{
    const int capacity = trs_rom_capacity();
    int size = 0;
    int c;
    while (size < capacity && (c = getc(f)) != EOF) {
        mem_write_rom(size++, c);
    }
    trs_rom_size = size;
}

// Why the last trs_load_rom() failed.
const char* rom_failure = "";

struct RomChoice {
    const char* model;   // as the messages name it
    const char* option;  // the option that sets the file
};

// The note on the built-in ROM's screen: lines of 64 columns, broken
// between words, a long file name shown by its end.
std::string screen_note(const char* filename, const char* why, const RomChoice& choice)
{
    std::string path = filename;
    constexpr size_t kPathShown = 100;
    if (path.size() > kPathShown) {
        path = "..." + path.substr(path.size() - kPathShown + 3);
    }
    const std::string words = filename[0]
                                  ? "Looked for " + path + ": " + why + ". Set the ROM image with -" + choice.option +
                                        " FILE or " + choice.option + "=FILE in the configuration file."
                                  : std::string("No ROM image is set. Give one with -") + choice.option + " FILE or " +
                                        choice.option + "=FILE in the configuration file.";
    std::string note;
    std::string line;
    auto end_line = [&]() {
        note += line;
        note.append(kBuiltinRomNoteColumns - line.size(), ' ');
        line.clear();
    };
    size_t at = 0;
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) {
            end = words.size();
        }
        std::string word = words.substr(at, end - at);
        at = end + 1;
        while (!word.empty()) {
            const size_t room = kBuiltinRomNoteColumns - line.size() - (line.empty() ? 0 : 1);
            if (word.size() > room && !line.empty()) {
                end_line();
                continue;
            }
            if (!line.empty()) {
                line += ' ';
            }
            const size_t taken = std::min(word.size(), room);
            line += word.substr(0, taken);
            word.erase(0, taken);
            if (!word.empty()) {
                end_line();
            }
        }
    }
    note += line;
    return note.substr(0, kBuiltinRomNoteSize - 1);
}

void write_note(const std::string& note)
{
    for (int i = 0; i < kBuiltinRomNoteSize; i++) {
        const int c = i < static_cast<int>(note.size()) ? static_cast<unsigned char>(note[i]) : 0;
        mem_write_rom(kBuiltinRomNote + i, c);
    }
}

// The Model 4P's built-in ROM boots a disk as the real one does, so there
// the missing file is only said on the terminal.
void load_rom_or_builtin(const char* filename, int size,
                         const unsigned char* builtin, const RomChoice& choice, bool builtin_runs)
{
    if (filename[0] && trs_load_rom(filename) == 0) {
        return;
    }
    const char* why = filename[0] ? rom_failure : "no ROM image is set";
    if (builtin_runs) {
        if (filename[0]) {
            error("Model %s boot ROM %s: %s; using the built-in boot ROM (-%s FILE sets another)", choice.model,
                  filename, why, choice.option);
        }
    } else if (filename[0]) {
        error("Model %s ROM %s: %s; give the ROM image with -%s FILE or %s=FILE in the configuration file",
              choice.model, filename, why, choice.option, choice.option);
    } else {
        error("no Model %s ROM image is set; give one with -%s FILE or %s=FILE in the configuration file",
              choice.model, choice.option, choice.option);
    }
    if (size > 0) {
        trs_load_compiled_rom(size, builtin);
        if (!builtin_runs && size >= kBuiltinRomNote + kBuiltinRomNoteSize) {
            write_note(screen_note(filename, why, choice));
        }
    }
}

// Tells the formats apart by the first byte: ':' starts Intel HEX, 1 or 5
// a CMD load module (a load block or a module header); anything else, and
// a would-be load module that does not read as one, is a plain image.
int load_rom_file(FILE* f)
{
    const int first = getc(f);
    if (first == EOF && ferror(f)) {
        rom_failure = strerror(errno);  // e.g. a directory
        return -1;
    }
    if (first == ':') {
        rewind(f);
        const int size = load_hex(f);
        trs_rom_size = size < 0 ? 0 : size;
        rom_failure = "not a valid Intel HEX file (a checksum is wrong)";
        return size < 0 ? -1 : 0;
    }
    if (first == 1 || first == 5) {
        rewind(f);
        if (load_cmd_rom(f)) {
            return 0;
        }
    }
    rewind(f);
    load_binary_rom(f);
    return 0;
}

}  // namespace

int trs_rom_capacity(void)
{
    return trs_rom_capacity_for(trs_model);
}

int trs_rom_capacity_for(int model)
{
    return model >= MODEL_4 ? kModel4RomLimit : kMainRomLimit;
}

int trs_load_rom(const char* filename)
{
    FILE* f = fopen(filename, "rb");
    if (!f) {
        rom_failure = strerror(errno);
        return -1;
    }
    const int result = load_rom_file(f);
    fclose(f);
    return result;
}

void trs_load_compiled_rom(int size, const unsigned char* rom)
{
    trs_rom_builtin = 1;
    size = clamp_to_capacity(size);
    for (int address = 0; address < size; address++) {
        mem_write_rom(address, rom[address]);
    }
    trs_rom_size = size;
}

void trs_rom_init(void)
{
    trs_rom_builtin = 0;
    switch (trs_model) {
    case MODEL_I:
        load_rom_or_builtin(romfile, trs_rom1_size, trs_rom1, {"I", "romfile"}, false);
        break;
    case MODEL_III:
        load_rom_or_builtin(romfile3, trs_rom3_size, trs_rom3, {"III", "romfile3"}, false);
        break;
    case MODEL_4:
        load_rom_or_builtin(romfile3, trs_rom3_size, trs_rom3, {"4 (a Model III ROM)", "romfile3"}, false);
        break;
    case MODEL_4P:
        load_rom_or_builtin(romfile4p, trs_rom4p_size, trs_rom4p, {"4P", "romfile4p"}, true);
        break;
    default:
        break;
    }
}
