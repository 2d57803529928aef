// libFuzzer target of the CAS tape reader and of the pulse decoder that
// records CAS tapes; the input is laid out as fuzz_cassette.h describes.
#include <cstddef>
#include <cstdint>

#include "fuzz_cassette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_cassette::run(data, size, ".cas");
}
