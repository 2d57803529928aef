// The ROM of the emulated machine: chooses the image for the model, reads
// ROM image files (plain binary, CMD load module or Intel HEX, told apart by
// their first byte) and falls back to a small built-in ROM that explains on
// the emulated screen what is missing.
//
// A ROM file that is missing or cannot be read is named, with the reason
// and the option that sets it, on the terminal (error()) and, on the Models
// I, III and 4, in a note the built-in ROM shows below its message; the
// Model 4P's built-in boot ROM boots as the real one does.
//
// Usage: after mem_init(), call trs_rom_init(); it loads romfile (Model I),
// romfile3 (Models III and 4) or romfile4p (Model 4P) and sets trs_rom_size.
// Bytes of an image beyond the model's ROM storage are dropped.
#pragma once

constexpr const char* ROMFILE_DEFAULT = "/roms/trs80/level2.rom";
constexpr const char* ROMFILE3_DEFAULT = "/roms/trs80/model3.rom";
constexpr const char* ROMFILE4P_DEFAULT = "/roms/trs80/MODEL4P.ROM";

// ROM image file names (host paths); an empty name means none.
extern char romfile[1024];    // Model I
extern char romfile3[1024];   // Models III and 4
extern char romfile4p[1024];  // Model 4P
// 1 while a built-in ROM is in force (no ROM file could be loaded), 0 while
// a ROM file is.
extern int trs_rom_builtin;

// Where the Model I/III built-in ROM keeps the note it shows from screen
// row 10: zero-terminated text of at most three 64-column rows.
constexpr int kBuiltinRomNote = 0x100;
constexpr int kBuiltinRomNoteSize = 192;
constexpr int kBuiltinRomNoteColumns = 64;

// The built-in ROMs, assembled at build time, and their sizes in bytes.
extern const unsigned char trs_rom1[];   // Model I: names the missing ROM file
extern const int trs_rom1_size;
extern const unsigned char trs_rom3[];   // Models III and 4: the same program
extern const int trs_rom3_size;
extern const unsigned char trs_rom4p[];  // Model 4P: boots from drive 0
extern const int trs_rom4p_size;

void trs_rom_init(void);
int trs_load_rom(const char* filename);
void trs_load_compiled_rom(int size, const unsigned char* rom);

// The number of bytes of ROM storage the current model, or `model`, has.
int trs_rom_capacity(void);
int trs_rom_capacity_for(int model);
