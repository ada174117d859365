// Fuzzes the glTF reader on JSON text (.gltf files) loaded from a folder
// that holds buffer files and links leading out of it, then the accessor
// reader and node operations on whatever loads.
#include <cstdint>

#include "gltf_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tn::fuzz::exerciseGltf({data, size});
    return 0;
}
