// libFuzzer target of the configuration reader. The input is a configuration
// file; whatever settings it produces are written out, read back and written
// again, and the two written files must be the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "state/trs_config.h"

namespace {

std::string make_temp(const char* pattern)
{
    std::string name = std::string(P_tmpdir) + pattern;
    int fd = mkstemp(name.data());
    if (fd < 0) {
        abort();
    }
    close(fd);
    return name;
}

std::string read_all(const std::string& name)
{
    std::string content;
    FILE* file = fopen(name.c_str(), "rb");
    if (!file) {
        return content;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        content.append(chunk, got);
    }
    fclose(file);
    return content;
}

struct Files {
    std::string input = make_temp("/kalomi_fuzz_in_XXXXXX");
    std::string first = make_temp("/kalomi_fuzz_a_XXXXXX");
    std::string second = make_temp("/kalomi_fuzz_b_XXXXXX");
    ~Files()
    {
        unlink(input.c_str());
        unlink(first.c_str());
        unlink(second.c_str());
    }
};

std::string scratch = std::string(P_tmpdir) + "/kalomi_fuzz_dir_XXXXXX";

void remove_scratch()
{
    rmdir(scratch.c_str());
}

}  // namespace

// Media named by the input resolve inside an empty scratch directory, and
// the many diagnostics the reader prints are dropped.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!mkdtemp(scratch.data()) || chdir(scratch.c_str()) != 0) {
        abort();
    }
    atexit(remove_scratch);
    if (!freopen("/dev/null", "w", stdout)) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Files files;
    FILE* input = fopen(files.input.c_str(), "wb");
    if (!input) {
        abort();
    }
    fwrite(data, 1, size, input);
    fclose(input);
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
    if (read_all(files.first) != read_all(files.second)) {
        abort();
    }
    return 0;
}
