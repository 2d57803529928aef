// kalomi-disk: makes, describes and protects disk images.
#include "disktool/disk_tool.h"

int main(int argc, char** argv)
{
    return disk_tool_main(argc, argv);
}
