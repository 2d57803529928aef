// libFuzzer target of the WAV tape reader (its header check and its sample
// threshold) and of recording into an existing WAV tape; the input is laid
// out as fuzz_cassette.h describes.
#include <cstddef>
#include <cstdint>

#include "fuzz_cassette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_cassette::run(data, size, ".wav");
}
