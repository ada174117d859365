// Fuzzes the GLB container: the input is everything after the 12-byte GLB
// header (the chunks), so the fuzzer spends its time on chunks and buffers;
// the document is loaded from the same folder of buffer files as load_gltf's.
#include <cstdint>
#include <vector>

#include "gltf_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes = {0x67, 0x6C, 0x54, 0x46, 2, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), data, data + size);
    tn::fuzz::exerciseGltf(bytes);
    return 0;
}
