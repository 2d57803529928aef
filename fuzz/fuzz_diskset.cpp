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

#include "storage/trs_disk.h"

namespace {

std::string scratch = std::string(P_tmpdir) + "/kalomi_fuzz_set_XXXXXX";
const char* const kFiles[] = {"a", "b", "c", "in.set", "out.set"};

void write_file(const char* name, const std::string& content)
{
    FILE* file = fopen(name, "wb");
    if (!file) {
        abort();
    }
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
}

void remove_scratch()
{
    trs_disk_close_all();
    for (const char* name : kFiles) {
        unlink((scratch + "/" + name).c_str());
    }
    rmdir(scratch.c_str());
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
    if (!mkdtemp(scratch.data()) || chdir(scratch.c_str()) != 0) {
        abort();
    }
    atexit(remove_scratch);
    if (!freopen("/dev/null", "w", stdout)) {
        abort();
    }
    write_file("a", std::string(2560, '\xE5'));
    std::string jv3(JV3_BLOCKBYTES, '\xFF');
    write_file("b", jv3);
    std::string dmk(DMK_HDRSIZE, '\0');
    dmk[DMK_TRACKLEN + 1] = 0x19;
    write_file("c", dmk);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int drive = 0; drive < NDRIVES; drive++) {
        trs_disk_remove(drive);
    }
    write_file("in.set", std::string(reinterpret_cast<const char*>(data), size));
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
