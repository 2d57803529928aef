// The media menus: the floppy menu with its disk sets, blank floppies and
// drive options, the hard-disk menu with blank hard disks, the cassette
// menu with the tape position and blank tapes, and the browse-and-insert
// steps that the drive lines of every menu and the Alt-0 to Alt-7 keys use.
//
// Nothing a user picks goes into a drive unchecked: a file that is no
// floppy image, a path that has vanished or a hard-disk image the
// controller refuses is said in a message and the drive keeps what it
// held. New files (blank images, disk sets) replace an existing file only
// after the user has answered Yes to "Overwrite <name>?", and are written
// whole or not at all.
//
// Usage: the main menu and the hot keys call the three management menus;
// the menu loop calls the browse steps and the write-protection toggles.
#pragma once

// The creation menus' choices, kept between uses for the run.
struct FloppyCreation {
    int type;          // 0 JV1, 1 JV3 (default), 2 DMK
    int sides;         // 1 (default) or 2
    int density;       // 1 single (default), 2 double
    int eight_inch;    // 0 five inch (default), 1 eight inch
    int ignore_density;  // 0 (default) or 1
    int insert_drive;  // -1 none (default), or 0 to 7
};
struct HardCreation {
    int cylinders;     // 3 to 256 (202)
    int sectors;       // 4 to 256 (256)
    int granularity;   // 1 to 8 (8)
    int dir_sector;    // 1 to cylinders - 1 (1)
    int insert_drive;  // -1 none (default), or 0 to 3
};
struct CassetteCreation {
    int type;    // 0 CAS (default), 1 CPT, 2 WAV
    int insert;  // 0 no, 1 yes (default)
};
extern FloppyCreation floppy_creation;
extern HardCreation hard_creation;
extern CassetteCreation cassette_creation;

void trs_gui_disk_management(void);
void trs_gui_hard_management(void);
void trs_gui_cassette_management(void);

// Browses the floppy (hard-disk, tape) directory and inserts the file chosen
// into the drive (unit); a cancelled browse changes nothing.
void trs_gui_browse_floppy(int drive);
void trs_gui_browse_hard(int unit);
void trs_gui_browse_cassette(void);
// Inserts after the checks above; true when the drive holds the file.
bool trs_gui_insert_floppy(int drive, char* name);

// Switch write protection, saying so when the image has gone from its
// place or the protection could not be changed.
void trs_protect_disk_checked(int drive, int writeprot);
void trs_protect_hard_checked(int unit, int writeprot);
