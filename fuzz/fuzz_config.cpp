// libFuzzer target of the configuration reader. The input is a configuration
// file; whatever settings it produces are written out, read back and written
// again, and the two written files must be the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_helpers.h"
#include "state/trs_config.h"

namespace {

std::string temp_file(const char* stem)
{
    std::string name = make_temp_file(stem);
    if (name.empty()) {
        abort();
    }
    return name;
}

struct Files {
    std::string input = temp_file("fuzz_in");
    std::string first = temp_file("fuzz_a");
    std::string second = temp_file("fuzz_b");
    ~Files()
    {
        unlink(input.c_str());
        unlink(first.c_str());
        unlink(second.c_str());
    }
};

}  // namespace

// The many diagnostics the reader prints are dropped. The working directory
// stays the caller's: libFuzzer reads relative corpus paths and writes its
// findings there.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!freopen("/dev/null", "w", stdout)) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Files files;
    if (!write_file(files.input, data, size)) {
        abort();
    }
    if (trs_load_config_file(files.input.c_str()) != 1) {
        abort();
    }
    if (trs_write_config_file(files.first.c_str()) != 0) {
        abort();
    }
    if (trs_load_config_file(files.first.c_str()) != 1) {
        abort();
    }
    if (trs_write_config_file(files.second.c_str()) != 0) {
        abort();
    }
    if (read_file(files.first) != read_file(files.second)) {
        abort();
    }
    return 0;
}
