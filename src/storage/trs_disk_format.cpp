// WRITE TRACK, the command that formats a track. Formatting is not
// supported yet: the command ends at once as not implemented, and the
// guest's FORMAT program reports the failure.
#include "storage/trs_disk.h"

void trs_disk_write_track(unsigned char cmd)
{
    trs_disk_unimpl(cmd, "write track (formatting is not supported yet)");
}
