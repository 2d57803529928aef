// The disk-image tool: the commands of kalomi-disk (blank images, their
// description and write protection) over the emulator's own image code, and
// the commands on the files inside a DOS disk (dir, get, put, kill) over the
// DOS file systems of dosfs/.
#pragma once

#include <string>

// Runs a kalomi-disk command line; returns the exit status: 0 on success,
// 1 when the operation fails, 2 for a command line it cannot understand.
int disk_tool_main(int argc, char** argv);

// Shared by the tool's own files: whether the command is one of the file
// commands (disk_files.cpp), and their main, given the whole command line.
bool disk_files_command(const std::string& command);
int disk_files_main(int argc, char** argv);
// Why a change of the image at `path` is refused while a running emulator
// holds it in a drive (base/media_file.h's MediaClaim says when).
std::string disk_in_use_text(const std::string& path);
