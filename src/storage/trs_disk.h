// The floppy disk controller (WD1771 / WD1791/93), its drive-select latch
// and the eight drives with their disk images.
//
// Usage: the memory map (Model I) and the port map (other models) reach the
// register entry points; the timer tick asks trs_disk_motoroff() whether the
// motor has stopped; the configuration and the menus insert and remove
// images by drive number. Until the controller is built, every drive is
// empty and the controller answers as one with no disk in drive 0.
#pragma once

extern int trs_disk_debug_flags;
extern int trs_disk_doubler;
extern int trs_disk_truedam;
extern int trs_disk_nocontroller;
extern float trs_disk_holewidth;

enum { NDRIVES = 8, DEFAULT_DISK_DOUBLER = 3, DEFAULT_DISK_TRUEDAM = 0 };

unsigned char trs_disk_status_read(void);
void trs_disk_command_write(unsigned char cmd);
unsigned char trs_disk_track_read(void);
void trs_disk_track_write(unsigned char data);
unsigned char trs_disk_sector_read(void);
void trs_disk_sector_write(unsigned char data);
unsigned char trs_disk_data_read(void);
void trs_disk_data_write(unsigned char data);
void trs_disk_select_write(unsigned char data);

void trs_disk_init(int poweron);
int trs_disk_motoroff(void);
void trs_disk_set_controller(int controller);
void trs_disk_debug(void);

// Event call-backs.
void trs_disk_done(int bits);
void trs_disk_firstdrq(int bits);
void trs_disk_lostdata(int cmd);

void trs_disk_insert(int drive, char* diskname);
void trs_disk_remove(int drive);
char* trs_disk_getfilename(int unit);
int trs_disk_getdisktype(int unit);
int trs_disk_getwriteprotect(int unit);
int trs_disk_getsize(int unit);
void trs_disk_setsize(int unit, int value);
void trs_disk_setstep(int unit, int value);
int trs_diskset_save(char* filename);
int trs_diskset_load(char* filename);
