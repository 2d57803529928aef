// libFuzzer target of the check the menus make before a file goes into a
// floppy drive. The input is the file. Whatever the check accepts, a drive
// must take; whatever it refuses must name a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "file_helpers.h"
#include "storage/trs_disk.h"

namespace {

const TempDir& scratch()
{
    static const TempDir dir("fuzz_check");
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name = scratch().write("image", std::string(reinterpret_cast<const char*>(data), size));
    const char* problem = trs_disk_image_problem(name.c_str());
    if (problem) {
        if (!problem[0]) {
            abort();
        }
        return 0;
    }
    trs_disk_insert(0, name.data());
    if (trs_disk_getfilename(0) != name) {
        abort();
    }
    trs_disk_remove(0);
    return 0;
}
