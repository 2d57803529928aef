// The disk-image tool: the commands of kalomi-disk (blank images, their
// description and write protection) over the emulator's own image code.
#pragma once

// Runs a kalomi-disk command line; returns the exit status: 0 on success,
// 1 when the operation fails, 2 for a command line it cannot understand.
int disk_tool_main(int argc, char** argv);
