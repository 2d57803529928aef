// The CP/M runner: a CP/M .COM program on the emulated Z-80 with all RAM
// mapped (Model 4, map 3), through the same CPU loop, memory map and port map
// as the emulator. BDOS console output goes to standard output.
#pragma once

// Runs the command line of kalomi-cpm ("[-limit TSTATES] FILE.com", or
// --help); returns the exit status: 0 when the program returned to 0x0000
// (or for --help), 1 when it could not be loaded or ran out of T-states, 2
// for a bad command line.
int cpm_runner_main(int argc, char** argv);
