// libFuzzer target of the disk-set reader. The input is a disk-set file;
// its names resolve in a scratch folder holding one image of each format
// (named a, b and c). Whatever drives it fills are saved as a set again,
// and loading that set must put the same files in the same drives.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_helpers.h"
#include "storage/trs_disk.h"

namespace {

// The folder the target runs in; it goes at exit, after the drives let go
// of its images.
const TempDir& scratch()
{
    static const TempDir dir("fuzz_set");
    return dir;
}

// The open image's file (0 for an empty drive); a drive with a name but no
// open file would be an error.
ino_t file_of(int drive)
{
    if (!disk[drive].file) {
        if (trs_disk_getfilename(drive)[0] && trs_disk_getdisktype(drive) != DISK_NONE) {
            abort();
        }
        return 0;
    }
    struct stat st;
    if (fstat(fileno(disk[drive].file), &st) != 0) {
        abort();
    }
    return st.st_ino;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (chdir(scratch().path.c_str()) != 0) {
        abort();
    }
    atexit(trs_disk_close_all);
    if (!freopen("/dev/null", "w", stdout)) {
        abort();
    }
    scratch().write("a", std::string(2560, '\xE5'));
    std::string jv3(JV3_BLOCKBYTES, '\xFF');
    scratch().write("b", jv3);
    std::string dmk(DMK_HDRSIZE, '\0');
    dmk[DMK_TRACKLEN + 1] = 0x19;
    scratch().write("c", dmk);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int drive = 0; drive < NDRIVES; drive++) {
        trs_disk_remove(drive);
    }
    scratch().write("in.set", std::string(reinterpret_cast<const char*>(data), size));
    char in_name[] = "in.set";
    if (trs_diskset_load(in_name) != 0) {
        abort();
    }
    ino_t loaded[NDRIVES];
    for (int drive = 0; drive < NDRIVES; drive++) {
        loaded[drive] = file_of(drive);
    }
    char out_name[] = "out.set";
    if (trs_diskset_save(out_name) != 0) {
        abort();
    }
    for (int drive = 0; drive < NDRIVES; drive++) {
        trs_disk_remove(drive);
    }
    if (trs_diskset_load(out_name) != 0) {
        abort();
    }
    for (int drive = 0; drive < NDRIVES; drive++) {
        if (loaded[drive] != file_of(drive)) {
            abort();
        }
    }
    return 0;
}
