// The menus' file and directory browser, and the path helpers the menus
// share.
//
// The browser lists one directory at a time, directories first (as "<"
// name ">", the parent "<..>" before the others) and then files, each group
// in alphabetical order without regard to case. Up and Down move the
// selection, Page Up and Page Down a page of 12 lines, Home and End to the
// first and last entry; a key from "0" to "z" jumps to the first entry that
// does not sort before it; Return enters a directory or chooses a file; Tab
// chooses a directory in directory mode; Escape leaves. A directory that
// cannot be read, or that has vanished, is said in a message and the
// browser stays where it can.
//
// Usage: the menus call trs_gui_file_browse(); the list lives for the run
// and is emptied after every browse.
#pragma once

#include <string>

// The list of the directory shown: filenamecount names in use of
// filenamelistsize allocated (256 at first, doubled when full).
extern char** filenamelist;
extern int filenamecount;
extern int filenamelistsize;

// Lines of the list shown at once.
enum { GUI_BROWSER_LINES = 12 };

// `filename` receives up to 1023 characters. Returns the index of the entry
// chosen, or -1 for Escape.
int trs_gui_file_browse(const char* path, char* filename, int browse_dir, const char* type);
// The same, opening with the entry named `selected` (a bare file name)
// selected when the directory holds it.
int trs_gui_file_browse_at(const char* path, char* filename, int browse_dir, const char* type, const char* selected);
// Fills the list from the directory: 0, or -1 when memory runs out. A
// directory that cannot be opened adds nothing; errno then says why.
int trs_gui_readdirectory(const char* path, int browse_dir);
void trs_gui_delete_filename_list(void);
int trs_gui_filename_cmp(const char* name1, const char* name2);
void trs_gui_quicksort(char** start, char** end, int (*sort_function)(const char*, const char*));

// Path helpers; every result buffer holds 1024 bytes.
void trs_gui_limit_string(const char* orig, char* limited, int limit);
void trs_expand_dir(const char* dir, char* expanded_dir);
void trs_remove_dir(const char* file, char* dir);
// Where a menu starts for a folder setting: the folder made absolute, with
// a "/" after it.
std::string trs_gui_start_directory(const char* setting);
// `filename` holds 1024 bytes; the extension is not added when it would not fit.
void trs_add_extension(char* filename, const char* ext);
