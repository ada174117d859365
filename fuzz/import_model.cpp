// Fuzzes the model import: the input is a .gltf or .glb file (decided by its
// content), written into a private folder that also holds a small image and
// a buffer file, so relative URIs can name files that exist. It is imported
// into a model of three chained parts (the form the export writes), with a
// scene that receives its images. Only the failures the import passes on (its
// own and the glTF layer's FormatError, the JSON library's errors, the
// standard library's out_of_range) may escape, and the model must stay
// drawable: every index names a vertex, every vertex a slot, every mesh an
// object, every texture index a texture.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/error.h"
#include "gltf/gltf.h"
#include "gltf_fuzz_common.h"
#include "mods/model_import.h"
#include "run_folder.h"

namespace {

namespace fs = std::filesystem;

// A 1 x 1 opaque RGBA PNG.
const std::uint8_t kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                             0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                             0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                             0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x10, 0x50, 0x30, 0xf8,
                             0x0f, 0x00, 0x02, 0x04, 0x01, 0x60, 0x8d, 0xbc, 0xbb, 0x71, 0x00, 0x00,
                             0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

const fs::path& folder() {
    static const fs::path dir = [] {
        const fs::path d = tn::fuzz::makeRunFolder("tn-fuzz-import");
        tn::fuzz::writeFile(d / "a.png", kPng, sizeof kPng);
        tn::fuzz::writeFile(d / "17.png", kPng, sizeof kPng);
        static const std::uint8_t kBuffer[48] = {0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40};
        tn::fuzz::writeFile(d / "b.bin", kBuffer, sizeof kBuffer);
        return d;
    }();
    return dir;
}

tn::TodPacket packet(std::uint16_t object, std::uint8_t type, std::uint8_t flags,
                     std::array<std::int32_t, 9> values = {}) {
    tn::TodPacket p;
    p.objectId = object;
    p.type = type;
    p.flags = flags;
    p.values = values;
    return p;
}

// Three objects of three points, one triangle mesh each (object 1 also uses
// a point of object 0); a base pose of three chained nodes, node k showing
// object k; one clip (id 1) of one frame.
tn::ActorModel model() {
    tn::ActorModel m;
    std::uint16_t slot = 0;
    for (std::uint32_t k = 0; k < 3; ++k) {
        std::vector<tn::ModelPoint> points;
        tn::ActorModelMesh mesh;
        mesh.name = "object" + std::to_string(k);
        mesh.objectIndex = k;
        mesh.textureIndex = k == 2 ? 0 : -1;
        for (int p = 0; p < 3; ++p) {
            tn::ModelPoint pt;
            pt.x = static_cast<float>(p * 10);
            pt.y = static_cast<float>(p == 1 ? 20 : 0);
            pt.z = static_cast<float>(p);
            pt.slot = slot;
            points.push_back(pt);
            tn::MeshVertex v;
            v.r = v.g = v.b = 128;
            v.a = 255;
            mesh.vertices.push_back(v);
            mesh.vertexSlots.push_back(k == 1 && p == 0 ? 0 : slot);
            ++slot;
        }
        mesh.indices = {0, 1, 2};
        m.objects.push_back(std::move(points));
        m.meshes.push_back(std::move(mesh));
    }
    m.pointSlots = slot;
    tn::Tod& base = m.basePose;
    base.resolution = 2;
    for (std::uint16_t k = 1; k <= 3; ++k)
        base.packets.push_back(packet(k, tn::kTodObjectControl, 0));
    for (std::uint16_t k = 1; k <= 3; ++k) {
        base.packets.push_back(packet(k, tn::kTodObjectId, 0, {k}));
        base.packets.push_back(packet(k, tn::kTodParent, 0, {k - 1}));
        base.packets.push_back(
            packet(k, tn::kTodCoordinate, 0xe, {0, 256 * k, 0, 4096, 4096, 4096, k == 1 ? 0 : 100, 0, 0}));
    }
    base.frameStarts = {0, static_cast<std::uint32_t>(base.packets.size())};
    tn::Animation clip;
    clip.id = 1;
    clip.tod.resolution = 2;
    clip.tod.packets.push_back(packet(2, tn::kTodCoordinate, 0x2, {0, 0, 512}));
    clip.tod.frameStarts = {0, 1};
    m.animations.push_back(std::move(clip));
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "model.gltf";
    tn::fuzz::writeFile(file, data, size);
    tn::Gltf document;
    try {
        document = tn::loadGltf(file);
    } catch (const std::exception&) {
        return 0;  // the loader's own faults are fuzzed elsewhere
    }
    static const tn::ActorModel kModel = model();
    tn::ActorModel m = kModel;
    tn::Scene scene;
    scene.level = "L01A";
    tn::Texture t;
    t.name = "L01A/tex/17";
    t.width = t.height = 1;
    t.rgba = {1, 2, 3, 255};
    scene.textures.push_back(t);
    std::vector<std::string> log;
    try {
        tn::mods::importModel(&scene, scene, m, 1, document, log, "fuzz");
    } catch (...) {
        tn::fuzz::readerFailure();
    }
    for (const tn::ActorModelMesh& mesh : m.meshes) {
        if (mesh.objectIndex >= m.objects.size() || mesh.vertexSlots.size() != mesh.vertices.size() ||
            mesh.indices.size() % 3 != 0)
            std::abort();
        for (const std::uint32_t i : mesh.indices)
            if (i >= mesh.vertices.size())
                std::abort();
        if (mesh.textureIndex >= static_cast<std::int32_t>(scene.textures.size()))
            std::abort();
    }
    return 0;
}
