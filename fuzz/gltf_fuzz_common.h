#pragma once
// Shared body of the glTF fuzz targets: load a document from bytes, then run
// every JSON-side operation of the glTF layer over it.
#include <cstdint>
#include <exception>
#include <span>

#include "gltf/gltf.h"
#include "gltf/node_transforms.h"

namespace tn::fuzz {

inline void exerciseGltf(std::span<const std::uint8_t> bytes) {
    Gltf g;
    try {
        // A folder that does not exist: relative buffer files are never found.
        g = loadGltfBytes(bytes, "/nonexistent/tovrin-fuzz");
    } catch (const std::exception&) {
        return;
    }
    try {
        const std::size_t n = g.json.contains("accessors") ? g.json["accessors"].size() : 0;
        for (std::size_t i = 0; i < n && i < 64; ++i) {
            try {
                int comps = 0;
                readAccessor(g, i, comps);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    try {
        nodeParents(g.json);
    } catch (const std::exception&) {
    }
    try {
        findPartNodes(g.json);
    } catch (const std::exception&) {
    }
    try {
        if (g.json.contains("nodes") && g.json["nodes"].is_array())
            for (const auto& node : g.json["nodes"])
                nodeLocalMatrix(node);
    } catch (const std::exception&) {
    }
}

}  // namespace tn::fuzz
