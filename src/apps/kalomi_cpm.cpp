// kalomi-cpm: runs a CP/M program on the emulator's Z-80.
#include "core/cpm_runner.h"

int main(int argc, char** argv)
{
    return cpm_runner_main(argc, argv);
}
