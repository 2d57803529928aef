// Where the user's files live: the media root, below which the ROM images
// and the folders of disks, hard disks, tapes, saved states, disk sets,
// printer output and screenshots are found by default, and the default
// configuration file.
//
// The media root is "/roms/trs80/" wherever that folder exists, so that a
// set-up made for it keeps working. Elsewhere the user's own places of the
// XDG base directories are used: the media root is $XDG_DATA_HOME/kalomi/
// (by default ~/.local/share/kalomi/) and the configuration file
// $XDG_CONFIG_HOME/kalomi/kalomi.t8c (by default ~/.config/kalomi/); these
// folders are made when they are first needed. Without a home folder the
// classic root is used as it is.
//
// Usage: the configuration's defaults and start-up read trs_user_dirs();
// the first call decides. Tests set the places outright with
// trs_user_dirs_set(), or decide again with trs_user_dirs_choose().
#pragma once

enum { USER_DIRS_PATH_SIZE = 1024 };

constexpr const char* USER_DIRS_CLASSIC_ROOT = "/roms/trs80/";

struct TrsUserDirs {
    char media_root[USER_DIRS_PATH_SIZE];   // ends in '/'
    char config_file[USER_DIRS_PATH_SIZE];  // the default configuration file
    int per_user;                           // 1: the XDG places; 0: the classic root
};

const TrsUserDirs& trs_user_dirs(void);
// Decides again from the environment (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME)
// with `classic_root` standing for "/roms/trs80/".
void trs_user_dirs_choose(const char* classic_root);
// Uses these places (per_user 0) until the next choice.
void trs_user_dirs_set(const char* media_root, const char* config_file);
// Makes the folder `path` and any missing parents. Returns 0, or -1 with
// errno set.
int trs_make_folders(const char* path);
// Makes the folder that holds the file `path` (nothing for a bare name).
int trs_make_parent_folder(const char* path);
