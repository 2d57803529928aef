// libFuzzer target of the Intel HEX reader storing into the ROM. The first
// input byte picks the model (and so the ROM storage); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bus/load_hex.h"
#include "bus/trs_memory.h"
#include "core/trs.h"

namespace {

constexpr int kModels[] = {MODEL_I, MODEL_III, MODEL_4, MODEL_4P};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int model = kModels[data[0] & 3];
    if (trs_model != model) {
        trs_model = model;
        mem_init();
    }
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    if (!f) {
        return 0;
    }
    load_hex(f);
    fclose(f);
    return 0;
}
