/*
 * Replaces the geometry of an actor model with the triangle meshes of a glTF document. The
 * constructor poses a copy of the model with the pose clip, and run then fills the lookup tables
 * (part nodes, parents, posed points, part matrices, first mesh per texture). For each node with a
 * mesh, run walks up to its part node to get a transform into the part's frame. It picks the
 * target object from the mesh name or the part, and builds that object's grid map of existing
 * points once. Each primitive then becomes a new mesh whose vertices reuse a point slot at the
 * same grid point or add a new point. model_.meshes is swapped only at the end, so a throw partway
 * leaves the old meshes in place.
 */
#include "mods/model_import.h"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "data/ascii.h"
#include "gltf/json_numbers.h"
#include "gltf/model_parts.h"
#include "gltf/node_transforms.h"
#include "mods/import_errors.h"
#include "mods/material_import.h"

namespace tn::mods {

using detail::indexMember;
using detail::indexValue;
using nlohmann::json;

namespace {

// glTF primitive mode 4 is TRIANGLES; only an explicit other mode skips a primitive, and a
// primitive without "mode" is read as triangles.
constexpr int kModeTriangles = 4;
constexpr std::uint16_t kStartClip = 1;  // playAnimation flag word: start the clip with that id
// Point slots are stored in 16-bit fields, so a slot count above this is only reported at the end
// of run.
constexpr std::uint32_t kMaxSlot = 0xffff;
// Mid-grey, opaque colour used when the object has no existing vertex to copy a colour from; the
// other fields keep MeshVertex's defaults.
constexpr MeshVertex kNeutralVertex = [] {
    MeshVertex v;
    v.r = v.g = v.b = 128;
    v.a = 255;
    return v;
}();

// Treats m as column-major with translation in m[12..14] and the point's w as 1; e.g. identity
// with m[12]=5 maps (1,2,3) to (6,2,3).
Point3 apply(const Mat4& m, float x, float y, float z) {
    Point3 p{};
    for (std::size_t r = 0; r < 3; ++r)
        p[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    return p;
}

// A position on the grid of half a unit: (lround(2x), lround(2y), lround(2z)).
// Positions that are not numbers, or too far out for 32 bits, have no grid
// point and match nothing.
using GridKey = std::array<std::int32_t, 3>;
// Doubling before rounding groups positions within a quarter unit of the same half-unit step:
// x=1.2 gives 2.4 and key 2, x=1.3 gives 2.6 and key 3.
std::optional<GridKey> gridKey(const Point3& p) {
    GridKey k{};
    for (std::size_t i = 0; i < 3; ++i) {
        const float twice = p[i] + p[i];
        // The negated comparison is also true for NaN, so a NaN coordinate gets no key.
        if (!(std::fabs(twice) < 2147483520.0f))  // the largest float below 2^31
            return std::nullopt;
        k[i] = static_cast<std::int32_t>(std::lroundf(twice));
    }
    return k;
}

// "object" digits ("." digits)? over the whole name; -1 for any other name.
int objectNumberOfName(std::string_view name) {
    constexpr std::string_view kPrefix = "object";
    if (!name.starts_with(kPrefix))
        return -1;
    // Scans the digit run right after the prefix; "object" alone, or "object" followed directly by
    // a dot, has no digits and gives -1.
    std::size_t i = kPrefix.size();
    while (i < name.size() && isAsciiDigit(name[i]))
        ++i;
    const std::size_t digitsEnd = i;
    if (digitsEnd == kPrefix.size())
        return -1;
    // An optional dot suffix must be all digits up to the end: "object12.003" gives 12, while
    // "object12." and "object12a" give -1; the suffix never changes the number.
    if (i < name.size()) {
        if (name[i] != '.')
            return -1;
        std::size_t j = i + 1;
        while (j < name.size() && isAsciiDigit(name[j]))
            ++j;
        if (j == i + 1 || j != name.size())
            return -1;
    }
    // Past int std::stoi throws std::out_of_range.
    return std::stoi(std::string(name.substr(kPrefix.size(), digitsEnd - kPrefix.size())));
}

// Truncates toward zero after clamping to 0..255, so 127.9 becomes 127.
std::uint8_t clampByte(double v) {
    if (!(v > 0.0))  // negative or not a number
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<std::uint8_t>(v);
}

// One decoded accessor, flattened; elements() gives 0 when components is 0 and drops a trailing
// partial group, e.g. 10 values of 3 components give 3 elements.
struct Floats {
    std::vector<float> values;
    int components = 0;
    std::size_t elements() const {
        return components > 0 ? values.size() / static_cast<std::size_t>(components) : 0;
    }
};

// Holds references to the caller's scene, model, document and log for its whole life; importModel
// builds one and calls run once.
class ModelImport {
  public:
    // The pose clip is started here, before run reads pose_, so that existing points are placed as
    // the export placed them.
    ModelImport(Scene* target, const Scene& scene, ActorModel& model, std::uint16_t poseClip,
                const Gltf& document, std::vector<std::string>& log, const std::string& label)
        : target_(target), scene_(scene), model_(model), doc_(document), log_(log), label_(label) {
        model_.playAnimation(pose_, poseClip, kStartClip);
    }

    void run();

  private:
    // A failed search leaves part at -1 and toPart at identity.
    struct PartSearch {
        int part = -1;  // part number, -1 none
        Mat4 toPart = kIdentityMat4;
    };

    PartSearch searchPart(std::size_t node);
    void buildPositionMap(std::uint32_t object);
    void importPrimitive(const json& primitive, std::uint32_t object, const std::string& meshName,
                         const Mat4& toPart, const MeshVertex& defaultColour, std::size_t meshIndex,
                         std::size_t primitiveIndex);
    void charge(std::uint64_t accessor);
    const Floats& floats(std::uint64_t accessor);
    const std::vector<std::uint64_t>& indices(std::uint64_t accessor);
    std::optional<ImportedMaterial> gameMaterial(int number) const;

    Scene* target_;
    const Scene& scene_;
    ActorModel& model_;
    const Gltf& doc_;
    std::vector<std::string>& log_;
    const std::string& label_;

    Pose pose_;
    // glTF node index to part number; part N stands for pose node N-1, as run reads it.
    std::map<int, int> parts_;
    // Parent node index per node, negative for a root; searchPart also treats an index past the
    // end as no parent.
    std::vector<std::int32_t> parents_;
    std::vector<std::uint32_t> walkStamp_;       // per node: the search that last visited it
    std::map<std::size_t, Mat4> localMatrices_;  // read once per node
    // Bumped by each search, so stamps from earlier searches never match and walkStamp_ never
    // needs clearing.
    std::uint32_t walk_ = 0;
    std::vector<Point3> posed_;
    std::vector<NodeTransform> matrices_;
    // These pointers point into model_.meshes, which stays unchanged until the final swap at the
    // end of run.
    std::vector<const ActorModelMesh*> materials_;  // first mesh of each texture index, in mesh order
    // Objects whose old meshes are dropped; the result of insert tells run when an object is met
    // for the first time.
    std::set<std::uint32_t> replaced_;
    // Per object, grid key to the slot of the first existing point found there; built from old
    // meshes only.
    std::map<std::uint32_t, std::map<GridKey, std::uint16_t>> positions_;
    // New meshes wait here so that buildPositionMap and gameMaterial keep seeing only the old
    // meshes.
    std::vector<ActorModelMesh> newMeshes_;
    MaterialCache cache_;
    // Both caches decode and charge each accessor once, even when several primitives share it.
    std::map<std::uint64_t, Floats> floats_;
    std::map<std::uint64_t, std::vector<std::uint64_t>> indices_;

    // Running totals checked against the kMaxImport limits; nodeSteps_ counts over all searches,
    // not per search.
    std::uint64_t nodeSteps_ = 0;
    std::uint64_t meshNodes_ = 0;
    std::uint64_t primitives_ = 0;
    std::uint64_t vertices_ = 0;
    std::uint64_t indexCount_ = 0;
    std::uint64_t accessorValues_ = 0;
};

// The walk up from a mesh node to the part node that carries it, composing
// the local transforms on the way (child first), so that the result maps the
// mesh node's coordinates into the part's frame. The topmost ancestor (a node
// without parent) is not applied, unless it is the mesh node itself. A parent
// already met on this walk closes a loop in "children": the node naming it is
// taken as the topmost one, so every walk ends.
ModelImport::PartSearch ModelImport::searchPart(std::size_t node) {
    PartSearch r;
    ++walk_;
    std::size_t c = node;
    // No parent for a root, an out-of-range parent, or one already stamped on this walk, which
    // ends any loop in the node tree.
    const auto parentOf = [&](std::size_t n) -> std::optional<std::size_t> {
        const std::int32_t p = parents_[n];
        if (p < 0 || static_cast<std::size_t>(p) >= parents_.size() ||
            walkStamp_[static_cast<std::size_t>(p)] == walk_)
            return std::nullopt;
        return static_cast<std::size_t>(p);
    };
    for (;;) {
        if (++nodeSteps_ > kMaxImportNodeSteps)
            throw FormatError(
                fmt::format("glTF: node tree too deep to import (more than {} steps)", kMaxImportNodeSteps));
        walkStamp_[c] = walk_;
        // A part node's own local matrix is never applied; a mesh node that is itself a part keeps
        // identity.
        if (const auto it = parts_.find(static_cast<int>(c)); it != parts_.end()) {
            r.part = it->second;
            return r;
        }
        const std::optional<std::size_t> up = parentOf(c);
        // Reaching a topmost ancestor above the start ends with part -1 and leaves that ancestor's
        // matrix out.
        if (!up && c != node)
            return r;
        auto local = localMatrices_.find(c);
        if (local == localMatrices_.end())
            local = localMatrices_.emplace(c, nodeLocalMatrix(gltfElement(doc_.json, "nodes", c))).first;
        // The local matrix goes on the left, so for mesh m under node n under a part, toPart ends
        // as L(n)·L(m) and m's transform applies first.
        r.toPart = multiply(local->second, r.toPart);
        // Only a start node without a parent gets here; its own matrix is included and the search
        // ends with no part.
        if (!up)
            return r;
        c = *up;
    }
}

// Every vertex of the object's meshes, placed in the part's frame as the
// export placed it, by its grid point; the first slot at a grid point stays.
void ModelImport::buildPositionMap(std::uint32_t object) {
    // operator[] creates the entry even for an object with no meshes, so importPrimitive later
    // finds an empty map.
    auto& map = positions_[object];
    for (const ActorModelMesh& mesh : model_.meshes) {
        if (mesh.objectIndex != object)
            continue;
        const std::vector<Point3> where = objectPointMap(model_, mesh, pose_, posed_, matrices_);
        // Bounded by both lists, so a mesh with fewer slots than placed points only maps the
        // vertices it can.
        for (std::size_t k = 0; k < where.size() && k < mesh.vertexSlots.size(); ++k)
            if (const auto key = gridKey(where[k]))
                map.try_emplace(*key, mesh.vertexSlots[k]);
    }
}

// Charges an accessor's declared size before it is decoded; declarations
// that the accessor reader refuses are left to it.
void ModelImport::charge(std::uint64_t accessor) {
    const std::optional<std::uint64_t> n = declaredAccessorValues(doc_, static_cast<std::size_t>(accessor));
    if (!n)
        return;
    // Written as a subtraction so the sum cannot overflow; e.g. with 16777000 values charged, a
    // 300-value accessor throws.
    if (*n > kMaxImportAccessorValues - accessorValues_)
        throw FormatError(fmt::format("glTF: accessors too large to import (more than {} values)",
                                      kMaxImportAccessorValues));
    accessorValues_ += *n;
}

const Floats& ModelImport::floats(std::uint64_t accessor) {
    if (const auto it = floats_.find(accessor); it != floats_.end())
        return it->second;
    // Charged before decoding, so an oversize accessor throws before its values are read.
    charge(accessor);
    Floats f;
    f.values = readAccessor(doc_, static_cast<std::size_t>(accessor), f.components);
    // References into std::map stay valid on later inserts, so the pointers importPrimitive keeps
    // across several floats() calls stay valid.
    return floats_.emplace(accessor, std::move(f)).first->second;
}

const std::vector<std::uint64_t>& ModelImport::indices(std::uint64_t accessor) {
    if (const auto it = indices_.find(accessor); it != indices_.end())
        return it->second;
    charge(accessor);
    return indices_.emplace(accessor, readAccessorIndices(doc_, static_cast<std::size_t>(accessor)))
        .first->second;
}

// Material number m of a name "m{m}_tex{id}" is the m-th texture index in
// order of first use by the model's meshes, as the export numbers them.
std::optional<ImportedMaterial> ModelImport::gameMaterial(int number) const {
    // A number past the distinct textures gives no game material.
    if (number < 0 || static_cast<std::size_t>(number) >= materials_.size())
        return std::nullopt;
    const ActorModelMesh& mesh = *materials_[static_cast<std::size_t>(number)];
    ImportedMaterial m;
    m.textureIndex = mesh.textureIndex;
    m.textureLink = mesh.linkIndex;
    m.blend = mesh.blend;
    m.doubleSided = mesh.doubleSided;
    return m;
}

void ModelImport::importPrimitive(const json& primitive, std::uint32_t object, const std::string& meshName,
                                  const Mat4& toPart, const MeshVertex& defaultColour, std::size_t meshIndex,
                                  std::size_t primitiveIndex) {
    // Counted before the mode check, so skipped primitives count toward the limit too.
    if (++primitives_ > kMaxImportPrimitives)
        throw FormatError(fmt::format("glTF: more than {} primitives to import", kMaxImportPrimitives));
    const std::string what = fmt::format("mesh {} primitive {}", meshIndex, primitiveIndex);
    // A primitive that is not an object fails in at() with the library's error.
    if (primitive.is_object() && primitive.contains("mode") &&
        jsonInt(primitive.at("mode")) != kModeTriangles)
        return;

    const json& attributes = primitive.at("attributes");
    const Floats& positions = floats(indexMember(attributes, "POSITION", what + " attributes"));
    // Whole triples of POSITION values; a trailing partial triple is ignored.
    const std::size_t n = positions.values.size() / 3;
    const Floats* texcoords = nullptr;
    if (attributes.contains("TEXCOORD_0"))
        texcoords = &floats(indexMember(attributes, "TEXCOORD_0", what + " attributes"));
    const Floats* colours = nullptr;
    if (attributes.contains("COLOR_0"))
        colours = &floats(indexMember(attributes, "COLOR_0", what + " attributes"));
    const std::vector<std::uint64_t>* list = nullptr;
    if (primitive.contains("indices"))
        list = &indices(indexValue(primitive.at("indices"), what + " indices"));

    // The callback lets importMaterials resolve material numbers from "m{m}_tex{id}" names through
    // gameMaterial.
    const ImportedMaterial material = importMaterials(
        doc_, &primitive, target_, scene_, cache_,
        [this](int number, const std::string&) { return gameMaterial(number); }, log_);

    // Attributes shorter than POSITION: the vertices past their end take the
    // defaults (no texture coordinates, the object's colour).
    const auto shortAttribute = [&](const Floats* f, const char* name) {
        if (f && f->elements() < n)
            log_.push_back(fmt::format(
                "mods: {}: mesh '{}': {} has {} elements for {} vertices; the others take defaults", label_,
                shownText(meshName), name, f->elements(), n));
    };
    shortAttribute(texcoords, "TEXCOORD_0");
    shortAttribute(colours, "COLOR_0");

    // Checked before any vertex is built, so the limit throws before this mesh adds points.
    if (n > kMaxImportVertices - vertices_)
        throw FormatError(fmt::format("glTF: more than {} vertices to import", kMaxImportVertices));
    vertices_ += n;

    ActorModelMesh mesh;
    // Every new mesh of one object gets the same name.
    mesh.name = fmt::format("mod/{}/object{}", label_, object);
    mesh.objectIndex = object;
    mesh.textureIndex = material.textureIndex;
    mesh.linkIndex = material.textureLink;
    mesh.blend = material.blend;
    mesh.doubleSided = material.doubleSided;
    mesh.vertices.reserve(n);
    mesh.vertexSlots.reserve(n);

    const auto& map = positions_[object];
    // Material colour; each channel scales the vertex colour by f/255, e.g. f[0]=128 about halves
    // red.
    const std::array<std::uint8_t, 4>& f = material.colour;
    for (std::size_t k = 0; k < n; ++k) {
        const float* p = &positions.values[3 * k];
        const Point3 at = apply(toPart, p[0], p[1], p[2]);
        std::uint32_t slot = 0;
        const std::optional<GridKey> key = gridKey(at);
        // A position without a grid key never matches, so it always gets a new point.
        const auto found = key ? map.find(*key) : map.end();
        if (found != map.end()) {
            slot = found->second;
        } else {
            // New points stay out of the map: two new vertices at one place get two points.
            slot = model_.pointSlots++;
            ModelPoint point;
            point.x = at[0];
            point.y = at[1];
            point.z = at[2];
            point.slot =
                static_cast<std::uint16_t>(slot);  // past 65535 the model is not drawn right (reported)
            model_.objects[object].push_back(point);
        }

        MeshVertex v;
        // Texture coordinates with fewer than two components, or past the accessor's end, leave u
        // and v at their defaults.
        if (texcoords && texcoords->components >= 2 && k < texcoords->elements()) {
            const float* t = &texcoords->values[k * static_cast<std::size_t>(texcoords->components)];
            v.u = t[0];
            v.v = t[1];
        }
        const float* c = colours && k < colours->elements()
                             ? &colours->values[k * static_cast<std::size_t>(colours->components)]
                             : nullptr;
        if (c && colours->components >= 3) {
            // COLOR_0 is taken on a 0..1 scale: c[0]=0.5 with f[0]=255 gives 127.5, stored as 127.
            v.r = clampByte(static_cast<double>(c[0]) * 255.0 * f[0] / 255.0);
            v.g = clampByte(static_cast<double>(c[1]) * 255.0 * f[1] / 255.0);
            v.b = clampByte(static_cast<double>(c[2]) * 255.0 * f[2] / 255.0);
        } else {
            // Without per-vertex colour the object's colour is scaled by the material: 128 with
            // f=255 stays 128.
            v.r = clampByte(defaultColour.r * f[0] / 255.0);
            v.g = clampByte(defaultColour.g * f[1] / 255.0);
            v.b = clampByte(defaultColour.b * f[2] / 255.0);
        }
        // Only four-component colours carry alpha; three-component colours keep the default alpha.
        const double a = c && colours->components == 4 ? static_cast<double>(c[3]) * 255.0 : defaultColour.a;
        v.a = clampByte(a * f[3] / 255.0);
        mesh.vertices.push_back(v);
        mesh.vertexSlots.push_back(static_cast<std::uint16_t>(slot));
    }

    // Indices at or past n are dropped; the limit is checked against the list's full size.
    if (list) {
        if (list->size() > kMaxImportIndices - indexCount_)
            throw FormatError(fmt::format("glTF: more than {} indices to import", kMaxImportIndices));
        mesh.indices.reserve(list->size());
        for (const std::uint64_t i : *list)
            if (i < n)
                mesh.indices.push_back(static_cast<std::uint32_t>(i));
    } else {
        // A primitive without indices draws its vertices in order, 0 to n-1.
        if (n > kMaxImportIndices - indexCount_)
            throw FormatError(fmt::format("glTF: more than {} indices to import", kMaxImportIndices));
        for (std::size_t i = 0; i < n; ++i)
            mesh.indices.push_back(static_cast<std::uint32_t>(i));
    }
    // Trims to whole triangles, e.g. 8 kept indices become 6.
    mesh.indices.resize(mesh.indices.size() - mesh.indices.size() % 3);
    indexCount_ += mesh.indices.size();
    newMeshes_.push_back(std::move(mesh));
}

void ModelImport::run() {
    const json& doc = doc_.json;
    parts_ = findPartNodes(doc);
    parents_ = nodeParents(doc);
    // All stamps start at 0 and walk_ becomes 1 on the first search, so no node counts as visited
    // at the start.
    walkStamp_.assign(parents_.size(), 0);
    posed_ = posePoints(model_, pose_);
    matrices_ = partWorldMatrices(pose_);
    // Keeps the first mesh of each texture index in mesh order, e.g. textures 3,5,3,7 give
    // materials 0→3, 1→5, 2→7.
    for (const ActorModelMesh& mesh : model_.meshes) {
        bool listed = false;
        for (const ActorModelMesh* m : materials_)
            listed = listed || m->textureIndex == mesh.textureIndex;
        if (!listed)
            materials_.push_back(&mesh);
    }

    // Stands in for the node list when the document is not an object or has no "nodes", so the
    // loop runs zero times.
    static const json kNone = json::array();
    // Nodes that are not an array fail in at() with the library's type error.
    const json& nodes = doc.is_object() && doc.contains("nodes") ? doc.at("nodes") : kNone;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const json& node = nodes.at(i);
        if (!node.is_object() || !node.contains("mesh"))
            continue;
        if (++meshNodes_ > kMaxImportMeshNodes)
            throw FormatError(fmt::format("glTF: more than {} mesh nodes to import", kMaxImportMeshNodes));

        // A node past the parent table gets no search: no part and an identity transform.
        const PartSearch search = i < parents_.size() ? searchPart(i) : PartSearch{};
        const std::uint64_t meshIndex = indexMember(node, "mesh", fmt::format("node {}", i));
        const json& mesh = gltfElement(doc, "meshes", static_cast<std::size_t>(meshIndex));
        const std::string name = mesh.value("name", std::string());

        // A mesh name "object{i}" wins over the part; otherwise part N takes the object that pose
        // node N-1 shows.
        std::int64_t object = objectNumberOfName(name);
        if (object < 0 && search.part >= 1 && static_cast<std::size_t>(search.part) <= pose_.nodes.size())
            object = pose_.nodes[static_cast<std::size_t>(search.part - 1)].objectIndex;
        // Negative object indices from the pose and those past the model's objects are skipped
        // alike.
        if (object < 0 || static_cast<std::uint64_t>(object) >= model_.objects.size()) {
            log_.push_back(
                fmt::format("mods: {}: mesh '{}' is not under a part node showing an object; skipped", label_,
                            shownText(name)));
            continue;
        }
        const auto d = static_cast<std::uint32_t>(object);

        // The colour of the object's first existing vertex becomes the default for vertices
        // without COLOR_0.
        MeshVertex defaultColour = kNeutralVertex;
        for (const ActorModelMesh& m : model_.meshes)
            if (m.objectIndex == d && !m.vertices.empty()) {
                defaultColour = m.vertices.front();
                break;
            }
        // Built once per object, before any of its new meshes exist, so later nodes for the same
        // object share the same map.
        if (replaced_.insert(d).second)
            buildPositionMap(d);

        // The object is already marked replaced, so a mesh without primitives still removes its
        // old meshes.
        if (!mesh.contains("primitives"))
            continue;
        const json& primitives = mesh.at("primitives");
        for (std::size_t p = 0; p < primitives.size(); ++p)
            importPrimitive(primitives.at(p), d, name, search.toPart, defaultColour,
                            static_cast<std::size_t>(meshIndex), p);
    }

    if (model_.pointSlots > kMaxSlot)
        log_.push_back(
            fmt::format("mods: {}: more than 65535 vertices; the model is not drawn correctly", label_));

    // Keeps the meshes of untouched objects in their order, then appends the new meshes.
    std::vector<ActorModelMesh> kept;
    kept.reserve(model_.meshes.size() + newMeshes_.size());
    for (ActorModelMesh& m : model_.meshes)
        if (!replaced_.contains(m.objectIndex))
            kept.push_back(std::move(m));
    for (ActorModelMesh& m : newMeshes_)
        kept.push_back(std::move(m));
    model_.meshes = std::move(kept);
}

}  // namespace

// The constructor poses the model and run does the whole import; on a throw, model.meshes keeps
// its old list.
void importModel(Scene* target, const Scene& scene, ActorModel& model, std::uint16_t poseClip,
                 const Gltf& document, std::vector<std::string>& log, const std::string& label) {
    ModelImport import(target, scene, model, poseClip, document, log, label);
    import.run();
}

}  // namespace tn::mods
