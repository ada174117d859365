// Fuzzes the preview loader: the input is a .gltf or .glb file (decided by
// its content), written into a private folder that also holds a small image
// and a buffer file, so relative URIs can name files that exist. Every
// failure must be one the glTF layer is meant to throw (its own error, the
// JSON library's, a range check, the file reader's); anything else escapes and
// is a finding.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/error.h"
#include "gltf_fuzz_common.h"
#include "mods/preview.h"
#include "run_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path dir = [] {
        const fs::path d = tn::fuzz::makeRunFolder("tn-fuzz-preview");
        static const std::uint8_t kImage[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        tn::fuzz::writeFile(d / "a.png", kImage, sizeof kImage);
        static const std::uint8_t kBuffer[16] = {0, 0, 0x80, 0x3f};
        tn::fuzz::writeFile(d / "b.bin", kBuffer, sizeof kBuffer);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "model.gltf";
    tn::fuzz::writeFile(file, data, size);
    try {
        const tn::mods::PreviewModel model = tn::mods::loadPreview(file);
        for (const tn::mods::PreviewMesh& mesh : model.meshes)
            if (mesh.vertices.empty() || mesh.vertices.size() % 9 != 0)
                std::abort();  // the result never holds an empty or partial vertex
    } catch (...) {
        tn::fuzz::readerFailure();
    }
    return 0;
}
