// Fuzzes the preview loader: the input is a .gltf or .glb file (decided by
// its content), written into a private folder that also holds a small image
// and a buffer file, so relative URIs can name files that exist. Every
// failure must be one the glTF layer is meant to throw (its own error, the
// JSON library's, a range check, the file reader's); anything else escapes and
// is a finding.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "data/error.h"
#include "gltf_fuzz_common.h"
#include "mods/preview.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

const fs::path& folder() {
    static const fs::path dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "tn-fuzz-preview-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        const fs::path d = tmpl;
        static const std::uint8_t kImage[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        writeFile(d / "a.png", kImage, sizeof kImage);
        static const std::uint8_t kBuffer[16] = {0, 0, 0x80, 0x3f};
        writeFile(d / "b.bin", kBuffer, sizeof kBuffer);
        return d;
    }();
    // Registered after the path is complete, so it runs before the path's
    // destructor at exit.
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "model.gltf";
    writeFile(file, data, size);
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
