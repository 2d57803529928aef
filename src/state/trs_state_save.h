// Snapshot files: the complete running machine saved to and restored from a
// ".t8s" file. The file is the banner "klaomi State Save File", the version
// (a u32, 1), then the shares of the display, cassette, floppy, hard disk,
// interrupts, ports, memory, keyboard, serial port, CPU and emulator traps in
// that order, each written by its device with the primitives of
// base/snapshot.h. Nothing in the file gives a length or a checksum: every
// section has the shape its own contents give it.
//
// Loading reads the whole file and checks every section's shape and values
// before anything of the running machine changes; a file that is not a
// snapshot, is of another version, ends early, goes on past its end or holds
// values no machine can be in is refused with one message and the machine
// runs on as it was. Image files named in the snapshot are reopened by name;
// one that is missing or can no longer be written is reported, and a drive
// whose image is read-only now is write protected. Saving writes a
// temporary file beside the named one and renames it into place only once
// it is complete, so that a failed save leaves no partial snapshot.
//
// Usage: trs_state_save(name) and trs_state_load(name), 0 on success and -1
// after the message has been given; a load also brings the window, the
// graphics picture, the indicators and the caption up to the loaded machine.
// Start-up loads a snapshot named on the command line; the hot keys and the
// joystick's quick save and load name their files through state/trs_state_files.
#pragma once

#include <cstddef>

#include "base/snapshot.h"

// The file's banner (without a NUL) and the one version there is.
constexpr const char* kStateBanner = "klaomi State Save File";
constexpr size_t kStateBannerLength = 22;
constexpr unsigned kStateVersion = 1;

int trs_state_save(const char* filename);
int trs_state_load(const char* filename);
