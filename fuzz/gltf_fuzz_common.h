#pragma once
// Shared body of the glTF fuzz targets: write the input as a document into a
// real folder that holds buffer files, load it from there, then run every
// JSON-side operation of the glTF layer over it. The layer's normal failures
// are accepted (see readerFailure); any other exception escapes and is
// reported.
//
// The folder, made once per process under the system's temporary folder:
//   <tmp>/tovrin-fuzz-<pid>/outside.bin    a file beside the document folder
//   <tmp>/tovrin-fuzz-<pid>/doc/a.bin      48 bytes: twelve floats
//   <tmp>/tovrin-fuzz-<pid>/doc/sub/b.bin  8 bytes: four 16-bit values
//   <tmp>/tovrin-fuzz-<pid>/doc/sub/dir/   a folder
//   <tmp>/tovrin-fuzz-<pid>/doc/out.bin    a link to ../outside.bin (leads out)
//   <tmp>/tovrin-fuzz-<pid>/doc/up         a link to .. (leads out)
//   <tmp>/tovrin-fuzz-<pid>/doc/doc.gltf   the input, rewritten for each run
// so that URIs such as "a.bin", "sub/b.bin", "out.bin", "up/outside.bin",
// "sub/dir" and "../outside.bin" reach the buffer files and their confinement.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "data/error.h"
#include "gltf/gltf.h"
#include "gltf/node_transforms.h"

namespace tn::fuzz {

class FuzzFolder {
  public:
    FuzzFolder() {
        namespace fs = std::filesystem;
        root_ = fs::temp_directory_path() / ("tovrin-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        doc_ = root_ / "doc";
        fs::create_directories(doc_ / "sub" / "dir");
        write(root_ / "outside.bin", std::string(64, 'x'));
        std::string floats;
        for (int i = 0; i < 12; ++i) {
            const float f = static_cast<float>(i) * 0.5f;
            floats.append(reinterpret_cast<const char*>(&f), sizeof f);
        }
        write(doc_ / "a.bin", floats);
        write(doc_ / "sub" / "b.bin", std::string("\x01\x00\x02\x00\xff\xff\x00\x80", 8));
        fs::create_symlink("../outside.bin", doc_ / "out.bin");
        fs::create_directory_symlink("..", doc_ / "up");
    }
    ~FuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    // Writes the input as the document file and returns its path.
    std::filesystem::path document(std::span<const std::uint8_t> bytes) const {
        const auto file = doc_ / "doc.gltf";
        write(file, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return file;
    }

  private:
    static void write(const std::filesystem::path& file, const std::string& bytes) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr)
            std::abort();
        if (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, f) != 1)
            std::abort();
        std::fclose(f);
    }

    std::filesystem::path root_;
    std::filesystem::path doc_;
};

// Called from a catch-all handler: returns for the failures that the glTF
// layer is meant to throw (the JSON library's exceptions, tn::FormatError,
// std::out_of_range of its table lookups and readFile's std::runtime_error),
// rethrows everything else. The two standard types must match exactly, so
// that a filesystem_error, range_error or the like still escapes.
inline void readerFailure() {
    try {
        throw;
    } catch (const nlohmann::json::exception&) {
    } catch (const FormatError&) {
    } catch (const std::out_of_range& e) {
        if (typeid(e) != typeid(std::out_of_range))
            throw;
    } catch (const std::runtime_error& e) {
        if (typeid(e) != typeid(std::runtime_error))
            throw;
    }
}

inline void exerciseGltf(std::span<const std::uint8_t> bytes) {
    static const FuzzFolder folder;
    Gltf g;
    try {
        g = loadGltf(folder.document(bytes));
    } catch (...) {
        readerFailure();
        return;
    }
    const std::size_t n = g.json.contains("accessors") ? g.json["accessors"].size() : 0;
    for (std::size_t i = 0; i < n && i < 64; ++i) {
        try {
            int comps = 0;
            readAccessor(g, i, comps);
        } catch (...) {
            readerFailure();
        }
    }
    try {
        nodeParents(g.json);
    } catch (...) {
        readerFailure();
    }
    try {
        findPartNodes(g.json);
    } catch (...) {
        readerFailure();
    }
    if (g.json.contains("nodes") && g.json["nodes"].is_array())
        for (const auto& node : g.json["nodes"]) {
            try {
                nodeLocalMatrix(node);
            } catch (...) {
                readerFailure();
            }
        }
}

}  // namespace tn::fuzz
