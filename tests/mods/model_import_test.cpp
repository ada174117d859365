// Model import: which object a glTF mesh lands on, the points its vertices
// hang on, colours, indices and the exact messages, on small built documents;
// then models exported by this project coming back onto the same points, also
// after an outside glTF tool rewrote them, and the public sample models.
#include "mods/model_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "gltf/base64.h"
#include "gltf/failure.h"
#include "gltf/gltf.h"
#include "gltf/model_export.h"
#include "gltf/model_keys.h"
#include "mods/material_import.h"
#include "support/actor_model_builder.h"
#include "support/error_text.h"
#include "support/export_scene_builder.h"
#include "support/gltf_builder.h"
#include "support/image_tools.h"
#include "support/tools.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::kFloat;

// A document under construction: accessors in one buffer, nodes and meshes.
struct Doc {
    // The builder's doc holds the JSON and bin the single binary buffer; every accessor made
    // through this struct points into that one buffer, and gltf() copies both out.
    test::GltfBuilder b;

    // The element count is the float count divided by three, so nine floats give three VEC3
    // elements; a trailing remainder of one or two floats is left out of the count.
    int vec3(const std::vector<float>& xyz) {
        return b.accessor(b.floats(xyz), kFloat, "VEC3", xyz.size() / 3);
    }
    // The count is values.size() / components, so components must be nonzero; the colour cases
    // with no colour pass 0 but never reach this call.
    int accessor(const std::vector<float>& values, const char* type, std::size_t components) {
        return b.accessor(b.floats(values), kFloat, type, values.size() / components);
    }
    // Pushing onto a missing "meshes" key makes it an array first, so the first mesh of a fresh
    // Doc gets index 0; the returned index is what a node's "mesh" refers to.
    int mesh(const std::string& name, json primitives) {
        b.doc["meshes"].push_back({{"name", name}, {"primitives", std::move(primitives)}});
        return static_cast<int>(b.doc["meshes"].size() - 1);
    }
    // Returns the new node's index, used by "children" lists and by the tests that count nodes.
    int node(json n) {
        b.doc["nodes"].push_back(std::move(n));
        return static_cast<int>(b.doc["nodes"].size() - 1);
    }
    // A primitive of one triangle at the three positions.
    json triangle(const std::vector<float>& xyz) { return {{"attributes", {{"POSITION", vec3(xyz)}}}}; }
    // Each call takes a fresh snapshot of the document and buffer, so nodes or meshes added after
    // a call are not in the Gltf it returned.
    Gltf gltf() const {
        Gltf g;
        g.json = b.doc;
        g.buffers = {b.bin};
        g.path = "/nowhere";
        return g;
    }
};

// Three vertices at the origin, (1,0,0) and (0,1,0), nine floats in all, used wherever only the
// triangle's presence matters.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// A chain model of `nodes` nodes; object k has points (0,0,0), (10,20,1),
// (20,0,2) with slots 3k, 3k+1, 3k+2 and one mesh over them.
ActorModel chain(std::size_t nodes = 3) {
    // Object k's slots are 3k..3k+2, so chain(3) uses slots 0..8 and the next new point gets slot
    // 9.
    test::ChainModelOptions o;
    o.nodes = nodes;
    return test::makeChainModel(o);
}

// Keeps one scene and one log across calls, so a second call on the same Import appends to the
// earlier messages; the label "lbl" shows up in mesh names as "mod/lbl/..." and in messages as
// "mods: lbl: ...".
struct Import {
    Scene scene;
    std::vector<std::string> log;
    void operator()(ActorModel& model, const Gltf& g, std::uint16_t clip = 1) {
        importModel(&scene, scene, model, clip, g, log, "lbl");
    }
};

// Linear search over one object's points; at() throws on an object index past the list, and
// nullptr means no point of that object has the slot.
const ModelPoint* pointOfSlot(const ActorModel& model, std::uint32_t object, std::uint16_t slot) {
    for (const ModelPoint& p : model.objects.at(object))
        if (p.slot == slot)
            return &p;
    return nullptr;
}

// The pointers point into model.meshes and become invalid once that vector grows or shrinks.
std::vector<const ActorModelMesh*> meshesOf(const ActorModel& model, std::uint32_t object) {
    std::vector<const ActorModelMesh*> out;
    for (const ActorModelMesh& m : model.meshes)
        if (m.objectIndex == object)
            out.push_back(&m);
    return out;
}

// The grid rounds 10.2 to 10.0, which meets the point of slot 1, while 10.3 rounds to 10.5 and
// meets nothing, so that vertex makes a new point; the third vertex lands on slot 0 at the origin.
TEST(ImportModel, VerticesFindPointsOnAHalfUnitGrid) {
    ActorModel model = chain();
    Doc d;
    // Object 0's point of slot 1 lies at (10, 20, 1).
    d.node({{"name", "part1"},
            {"mesh", d.mesh("object0", {d.triangle({10.2f, 20, 1, 10.3f, 20, 1, 0, 0, 0})})}});
    Import run;
    run(model, d.gltf());
    EXPECT_TRUE(run.log.empty());
    // chain(3) starts with three meshes; object 0's one is replaced, so the count stays three.
    ASSERT_EQ(model.meshes.size(), 3u);
    // The other objects keep their meshes, in order; the new mesh comes last.
    EXPECT_EQ(model.meshes[0].name, "object1");
    EXPECT_EQ(model.meshes[1].name, "object2");
    const ActorModelMesh& m = model.meshes[2];
    EXPECT_EQ(m.name, "mod/lbl/object0");
    EXPECT_EQ(m.objectIndex, 0u);
    // Traced: 10.2 matches slot 1, 10.3 takes the next free slot 9, the origin matches slot 0.
    EXPECT_EQ(m.vertexSlots, (std::vector<std::uint16_t>{1, 9, 0}));
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // A vertex's own coordinates stay zero here; its position is carried by the point it hangs on.
    for (const MeshVertex& v : m.vertices) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
    // One new point raises the slot count from 9 to 10.
    EXPECT_EQ(model.pointSlots, 10u);
    ASSERT_EQ(model.objects[0].size(), 4u);
    // The new point is appended after object 0's three existing points and keeps the file's exact
    // 10.3, not the rounded grid value.
    const ModelPoint& added = model.objects[0][3];
    EXPECT_EQ(added.slot, 9);
    EXPECT_EQ(added.shared, 0);
    EXPECT_FLOAT_EQ(added.x, 10.3f);
    EXPECT_FLOAT_EQ(added.y, 20.0f);
    EXPECT_FLOAT_EQ(added.z, 1.0f);

    // Two new vertices at one place get two points.
    Doc twice;
    // Both vertices at (7,7,7) get slots 10 and 11, and the origin meets object 1's first point,
    // slot 3; two new points bring the count from 10 to 12.
    twice.node(
        {{"name", "part2"}, {"mesh", twice.mesh("object1", {twice.triangle({7, 7, 7, 7, 7, 7, 0, 0, 0})})}});
    run(model, twice.gltf());
    EXPECT_EQ(model.meshes.back().vertexSlots, (std::vector<std::uint16_t>{10, 11, 3}));
    EXPECT_EQ(model.pointSlots, 12u);
}

// In these cases part1, part2 and part3 select objects 0, 1 and 2; a mesh named "objectN"
// overrides the part, and transforms apply only from the mesh node up to, but not including, the
// part or the root.
TEST(ImportModel, MeshesFindTheirObject) {
    struct Case {
        const char* what;
        json nodes;        // the mesh is mesh 0
        const char* mesh;  // its name
        int object;        // -1: skipped with the message
        Point3 first;      // where the first vertex (0, 0, 0 in the file) lands
    };
    // A root node with a 0.001 scale; the case using it expects that scale to be ignored for a
    // mesh below it.
    const json tovrin = {{"name", "tovrin"}, {"scale", {0.001, 0.001, 0.001}}, {"children", {1}}};
    const Case cases[] = {
        {"object name beats the part", {{{"name", "part5"}, {"mesh", 0}}}, "object3.001", 3, {0, 0, 0}},
        {"part node's object", {{{"name", "part2"}, {"mesh", 0}}}, "hat", 1, {0, 0, 0}},
        {"part name with suffix", {{{"name", "part3.004"}, {"mesh", 0}}}, "hat", 2, {0, 0, 0}},
        {"under no part", {{{"name", "x"}, {"mesh", 0}}}, "hat", -1, {}},
        {"object out of range", {{{"name", "part1"}, {"mesh", 0}}}, "object99", -1, {}},
        {"part beyond the pose", {{{"name", "part9"}, {"mesh", 0}}}, "hat", -1, {}},
        {"objectless name", {{{"name", "part1"}, {"mesh", 0}}}, "object", 0, {0, 0, 0}},
        // A digit outside ASCII is no digit: the part decides.
        {"non-ASCII digit", {{{"name", "part2"}, {"mesh", 0}}}, "object\xd9\xa3", 1, {0, 0, 0}},
        {"child of a part",
         {{{"name", "part3"}, {"children", {1}}, {"translation", {100, 0, 0}}},
          {{"name", "c"}, {"translation", {5, 0, 0}}, {"mesh", 0}}},
         "hat",
         2,
         {5, 0, 0}},
        {"grandchild of a part",
         {{{"name", "part3"}, {"children", {1}}},
          {{"name", "c"}, {"translation", {5, 0, 0}}, {"children", {2}}},
          {{"name", "g"}, {"scale", {2, 2, 2}}, {"translation", {0, 1, 0}}, {"mesh", 0}}},
         "hat",
         2,
         {5, 1, 0}},
        {"root mesh node: its own transform",
         {{{"name", "m"}, {"translation", {1, 2, 3}}, {"mesh", 0}}},
         "object1",
         1,
         {1, 2, 3}},
        {"under a root: the root is not applied",
         {tovrin, {{"name", "m"}, {"translation", {1, 2, 3}}, {"mesh", 0}}},
         "object1",
         1,
         {1, 2, 3}},
        {"loop without a part",
         {{{"name", "a"}, {"children", {1}}, {"mesh", 0}}, {{"name", "b"}, {"children", {0}}}},
         "hat",
         -1,
         {}},
        {"loop without a part, named object",
         {{{"name", "a"}, {"children", {1}}, {"translation", {4, 0, 0}}, {"mesh", 0}},
          {{"name", "b"}, {"children", {0}}, {"translation", {50, 0, 0}}}},
         "object1",
         1,
         {4, 0, 0}},
        {"self loop",
         {{{"name", "a"}, {"children", {0}}, {"translation", {4, 0, 0}}, {"mesh", 0}}},
         "object2",
         2,
         {4, 0, 0}},
        {"loop through a part",
         {{{"name", "part2"}, {"children", {1}}},
          {{"name", "x"}, {"children", {2}}},
          {{"name", "y"}, {"children", {0}}, {"translation", {0, 0, 6}}, {"mesh", 0}}},
         "hat",
         1,
         {0, 0, 6}},
    };
    // Every case starts from a fresh chain(5) with five objects, so "part9" and "object99" fall
    // outside them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActorModel model = chain(5);
        const ActorModel before = model;
        Doc d;
        // The nodes are set first and the single mesh is added next, so the nodes' "mesh": 0
        // refers to it.
        d.b.doc["nodes"] = c.nodes;
        d.mesh(c.mesh, {d.triangle(kTriangle)});
        Import run;
        run(model, d.gltf());
        // A skipped mesh leaves exactly one message and changes neither the mesh count nor the
        // slot count.
        if (c.object < 0) {
            EXPECT_EQ(run.log, std::vector<std::string>{fmt::format(
                                   "mods: lbl: mesh '{}' is not under a part node showing an object; skipped",
                                   c.mesh)});
            EXPECT_EQ(model.meshes.size(), before.meshes.size());
            EXPECT_EQ(model.pointSlots, before.pointSlots);
            continue;
        }
        EXPECT_TRUE(run.log.empty());
        const auto object = static_cast<std::uint32_t>(c.object);
        // Exactly one mesh on the object means its old mesh was removed and only the imported one
        // remains.
        const auto meshes = meshesOf(model, object);
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0]->name, fmt::format("mod/lbl/object{}", c.object));
        // Grandchild trace: g scales the origin to 0 and moves it to (0,1,0), then c adds (5,0,0),
        // giving (5,1,0); the part's own transform is never added.
        const ModelPoint* p = pointOfSlot(model, object, meshes[0]->vertexSlots.at(0));
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->x, c.first[0], 1e-4);
        EXPECT_NEAR(p->y, c.first[1], 1e-4);
        EXPECT_NEAR(p->z, c.first[2], 1e-4);
        // One old mesh per object goes out and one new mesh comes in, so the total is unchanged.
        EXPECT_EQ(model.meshes.size(), before.meshes.size());
    }
}

// Each primitive becomes its own mesh, and a node's mesh name overrides its part, so object 2 gets
// three meshes from two nodes.
TEST(ImportModel, NamedObjectsLoseTheirOldMeshes) {
    ActorModel model = chain(5);
    Doc d;
    // Mode 1 is glTF's line mode; these primitives import nothing and leave no message, yet object
    // 4 still loses its mesh.
    const int lines = d.mesh("object4", {{{"mode", 1}, {"attributes", {{"POSITION", d.vec3(kTriangle)}}}}});
    d.node({{"name", "part1"}, {"mesh", d.mesh("object2", {d.triangle(kTriangle)})}});
    d.node(
        {{"name", "part2"}, {"mesh", d.mesh("object2.001", {d.triangle(kTriangle), d.triangle(kTriangle)})}});
    d.node({{"name", "part3"}, {"mesh", lines}});
    Import run;
    run(model, d.gltf());
    // Object 2: its old mesh goes, the three new ones come in order; object 4
    // (lines only) loses its mesh and gets none.
    std::vector<std::string> names;
    // Old meshes of untouched objects stay first in their order; the new ones follow.
    for (const ActorModelMesh& m : model.meshes)
        names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"object0", "object1", "object3", "mod/lbl/object2",
                                               "mod/lbl/object2", "mod/lbl/object2"}));
    EXPECT_TRUE(run.log.empty());
}

// Traces: 0.5 grey gives 127; the object's red 100 with a 0.5 factor gives 49, not 50; 0.5 times
// 0.5 gives 63; 1.2 is limited to 255 and -0.1 to 0; a VEC3 colour takes alpha 200 from the
// object, and a VEC2 colour is ignored in favour of the object's colour.
TEST(ImportModel, VertexColoursAndFactors) {
    ActorModel base = chain();
    // chain()'s first mesh belongs to object 0, so these values become that object's colour.
    for (MeshVertex& v : base.meshes[0].vertices)
        v.r = 100, v.g = 90, v.b = 80, v.a = 200;
    const struct {
        const char* what;
        std::vector<float> colour;  // COLOR_0 of the first vertex (empty: none)
        const char* type;
        std::size_t components;
        json factor;  // baseColorFactor (null: no material)
        std::array<int, 4> rgba;
    } cases[] = {
        {"half grey, white factor", {0.5f, 0.5f, 0.5f}, "VEC3", 3, nullptr, {127, 127, 127, 200}},
        {"no colour: the object's first vertex", {}, "", 0, nullptr, {100, 90, 80, 200}},
        {"no colour, red factor 0.5", {}, "", 0, {0.5, 1, 1, 1}, {49, 90, 80, 200}},
        {"grey, red factor 0.5", {0.5f, 0.5f, 0.5f}, "VEC3", 3, {0.5, 1, 1, 1}, {63, 127, 127, 200}},
        {"limited", {1.2f, 0.5f, -0.1f, 0.5f}, "VEC4", 4, nullptr, {255, 127, 0, 127}},
        {"alpha factor", {1, 1, 1, 1}, "VEC4", 4, {1, 1, 1, 0.5}, {255, 255, 255, 127}},
        {"two components: the object's colour", {0.1f, 0.1f}, "VEC2", 2, nullptr, {100, 90, 80, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ActorModel model = base;
        Doc d;
        json prim = d.triangle(kTriangle);
        if (!c.colour.empty()) {
            std::vector<float> all;
            // The same colour goes to all three vertices; only the first vertex is checked.
            for (int k = 0; k < 3; ++k)
                all.insert(all.end(), c.colour.begin(), c.colour.end());
            prim["attributes"]["COLOR_0"] = d.accessor(all, c.type, c.components);
        }
        if (!c.factor.is_null()) {
            // One material at index 0 carries only the base colour factor; null factor cases add
            // no material at all.
            d.b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", c.factor}}}}};
            prim["material"] = 0;
        }
        d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {prim})}});
        Import run;
        run(model, d.gltf());
        // back() is the imported mesh, since it is appended after the meshes that are kept.
        const MeshVertex& v = model.meshes.back().vertices.at(0);
        EXPECT_EQ((std::array<int, 4>{v.r, v.g, v.b, v.a}), c.rgba);
    }
    // An object without vertices gives the games' neutral colour.
    ActorModel model = chain();
    // Removing the first mesh leaves object 0 without any vertex to take a colour from.
    model.meshes.erase(model.meshes.begin());
    Doc d;
    d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {d.triangle(kTriangle)})}});
    Import run;
    run(model, d.gltf());
    const MeshVertex& v = model.meshes.back().vertices.at(0);
    EXPECT_EQ((std::array<int, 4>{v.r, v.g, v.b, v.a}), (std::array<int, 4>{128, 128, 128, 255}));
}

// Object 0's old mesh goes, leaving two, and each of the three primitives adds one mesh, so the
// new ones sit at indices 2, 3 and 4.
TEST(ImportModel, TriangleIndicesAndTextureCoordinates) {
    ActorModel model = chain();
    Doc d;
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Seven indices: the last single index makes no whole triangle, so only 0,1,2,0,2,3 remain.
    json seven = {
        {"attributes",
         {{"POSITION", d.vec3(square)}, {"TEXCOORD_0", d.accessor({0, 1, 2, 3, 4, 5, 6, 7}, "VEC2", 2)}}},
        {"indices",
         d.b.accessor(d.b.u16s(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 1}), 5123, "SCALAR", 7)}};
    // Index 4 is past the four vertices; it alone is removed, leaving six indices, two whole
    // triangles.
    json outOfRange = {{"attributes", {{"POSITION", d.vec3(square)}}},
                       {"indices", d.b.accessor(d.b.u16s(std::vector<std::uint16_t>{0, 4, 1, 2, 3, 0, 1}),
                                                5123, "SCALAR", 7)}};
    // Without indices the vertices are taken in order as triangles; the fourth vertex of the
    // square is left over.
    json noIndices = {{"attributes", {{"POSITION", d.vec3(square)}}}};
    d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {seven, outOfRange, noIndices})}});
    Import run;
    run(model, d.gltf());
    ASSERT_EQ(model.meshes.size(), 5u);
    EXPECT_EQ(model.meshes[2].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(model.meshes[3].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 0, 1}));  // 4 dropped
    EXPECT_EQ(model.meshes[4].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // Vertex 3 reads the fourth TEXCOORD_0 pair (6, 7) unchanged.
    const MeshVertex& v = model.meshes[2].vertices[3];
    EXPECT_EQ(v.u, 6.0f);
    EXPECT_EQ(v.v, 7.0f);
    // A primitive without TEXCOORD_0 gets u = 0.
    EXPECT_EQ(model.meshes[3].vertices[3].u, 0.0f);
}

// One texture pair and two colours for three vertices: each short attribute gets one message
// naming its counts, and vertices past the end take defaults.
TEST(ImportModel, ShortAttributesAreNeverReadPastTheirEnd) {
    ActorModel model = chain();
    Doc d;
    json prim = d.triangle(kTriangle);
    prim["attributes"]["TEXCOORD_0"] = d.accessor({0.25f, 0.75f}, "VEC2", 2);
    prim["attributes"]["COLOR_0"] = d.accessor({0, 0, 0, 1, 1, 1}, "VEC3", 3);
    d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {prim})}});
    Import run;
    run(model, d.gltf());
    EXPECT_EQ(
        run.log,
        (std::vector<std::string>{
            "mods: lbl: mesh 'object0': TEXCOORD_0 has 1 elements for 3 vertices; the others take defaults",
            "mods: lbl: mesh 'object0': COLOR_0 has 2 elements for 3 vertices; the others take defaults"}));
    const auto& vs = model.meshes.back().vertices;
    EXPECT_EQ(vs[0].u, 0.25f);
    EXPECT_EQ(vs[1].u, 0.0f);
    EXPECT_EQ(vs[2].u, 0.0f);
    // The second colour (1,1,1) gives 255; the third vertex has no colour and falls back to the
    // object's.
    EXPECT_EQ(vs[1].r, 255);
    EXPECT_EQ(vs[2].r, 128);  // the object's own colour
}

// Starting at 65534, six new points (none shared, as the two triangles are separate primitives)
// bring the count to 65540, yet only one message is logged.
TEST(ImportModel, SlotCountPast65535IsReportedOnce) {
    ActorModel model = chain();
    model.pointSlots = 65534;
    Doc d;
    d.node({{"name", "part1"},
            {"mesh", d.mesh("object0", {d.triangle({5, 5, 5, 6, 6, 6, 7, 7, 7}),
                                        d.triangle({5, 5, 5, 6, 6, 6, 7, 7, 7})})}});
    Import run;
    run(model, d.gltf());
    // pointSlots is wider than 16 bits and counts on past 65535.
    EXPECT_EQ(model.pointSlots, 65540u);
    EXPECT_EQ(run.log, std::vector<std::string>{
                           "mods: lbl: more than 65535 vertices; the model is not drawn correctly"});
    EXPECT_EQ(model.meshes.back().vertexSlots, (std::vector<std::uint16_t>{1, 2, 3}));  // 65537.. in 16 bits
}

// Every case throws and leaves the names and slots of all meshes as they were, even when an
// earlier node was imported first.
TEST(ImportModel, MalformedDocumentsThrowAndKeepTheMeshes) {
    const struct {
        const char* what;
        std::function<void(Doc&)> build;
        test::Fails kind;
        std::string text;
    } cases[] = {
        {"no attributes",
         [](Doc& d) {
             d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {json::object()})}});
         },
         test::Fails::JsonMissing, "attributes"},
        {"no POSITION",
         [](Doc& d) {
             d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {{{"attributes", json::object()}}})}});
         },
         test::Fails::JsonMissing, "POSITION"},
        {"mesh out of range",
         [](Doc& d) {
             d.mesh("object0", json::array());
             d.node({{"name", "part1"}, {"mesh", 7}});
         },
         test::Fails::Format, "glTF: meshes index 7 out of range"},
        {"boolean mesh",
         [](Doc& d) {
             d.node({{"name", "part1"}, {"mesh", true}});
         },
         test::Fails::Format, "glTF: node 0 mesh is not a non-negative integer"},
        {"mode as text",
         [](Doc& d) {
             json p = d.triangle(kTriangle);
             p["mode"] = "4";
             d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {p})}});
         },
         test::Fails::JsonType, ""},
        {"primitive not an object",
         [](Doc& d) {
             d.node({{"name", "part1"}, {"mesh", d.mesh("object0", json::array({json::array()}))}});
         },
         test::Fails::JsonType, ""},
        {"fractional POSITION",
         [](Doc& d) {
             d.node(
                 {{"name", "part1"}, {"mesh", d.mesh("object0", {{{"attributes", {{"POSITION", 0.5}}}}})}});
         },
         test::Fails::Format, "glTF: mesh 0 primitive 0 attributes POSITION is not a non-negative integer"},
        {"object number beyond int",
         [](Doc& d) {
             // The number overflows int, so std::stoi's out_of_range comes through.
             d.node({{"name", "part1"}, {"mesh", d.mesh("object99999999999", {d.triangle(kTriangle)})}});
         },
         test::Fails::OutOfRange, "stoi"},
        {"primitives not an array",
         [](Doc& d) {
             d.node({{"name", "part1"}, {"mesh", d.mesh("object0", json::object({{"a", 1}}))}});
         },
         test::Fails::JsonType, ""},
        {"accessor past its buffer",
         [](Doc& d) {
             // The accessor claims four VEC3 elements, twelve floats, while the buffer holds only
             // nine.
             const int a = d.b.accessor(d.b.floats(kTriangle), kFloat, "VEC3", 4);
             d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {{{"attributes", {{"POSITION", a}}}}})}});
         },
         test::Fails::Format, "glTF: accessor past its buffer"},
        {"a later node fails",
         [](Doc& d) {
             d.node(
                 {{"name", "part1"}, {"mesh", d.mesh("object0", {d.triangle({9, 9, 9, 0, 0, 0, 1, 1, 1})})}});
             // Node 0 is valid and would import, but node 1's mesh index 3 fails; the meshes must
             // still match the original afterwards.
             d.node({{"name", "part2"}, {"mesh", 3}});
         },
         test::Fails::Format, "glTF: meshes index 3 out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ActorModel model = chain();
        const std::vector<ActorModelMesh> before = model.meshes;
        Doc d;
        c.build(d);
        Import run;
        // failureOf catches what the call throws, and failsAs checks both kind and text.
        EXPECT_TRUE(test::failsAs(test::failureOf([&] { run(model, d.gltf()); }), c.kind, c.text));
        ASSERT_EQ(model.meshes.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(model.meshes[i].name, before[i].name);
            EXPECT_EQ(model.meshes[i].vertexSlots, before[i].vertexSlots);
        }
    }
}

// Sum trace: walking up from each of 3000 nodes costs 1 + 2 + ... + 3000 = 4,501,500 steps, over
// the 4194304 limit.
TEST(ImportModel, WorkIsBounded) {
    // A chain of 3000 nodes, each with a mesh: the part searches together
    // would walk about 4.5 million steps.
    {
        Doc d;
        const int mesh = d.mesh("object0", json::array());
        for (int i = 0; i < 3000; ++i) {
            json n = {{"mesh", mesh}};
            if (i + 1 < 3000)
                n["children"] = {i + 1};
            d.node(n);
        }
        ActorModel model = chain();
        Import run;
        EXPECT_EQ(test::errorOf([&] { run(model, d.gltf()); }),
                  "glTF: node tree too deep to import (more than 4194304 steps)");
    }
    // One accessor of zeros reused: decoded once, but its vertices are counted per use.
    {
        Doc d;
        // Accessor buffer index -1 gives the zeros; 2^20 + 1 vertices used twice are 2^21 + 2,
        // over the 2097152 limit.
        const int zeros = d.b.accessor(-1, kFloat, "VEC3", (1u << 20) + 1);
        json prim = {{"attributes", {{"POSITION", zeros}}}};
        d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {prim, prim})}});
        ActorModel model = chain();
        Import run;
        EXPECT_EQ(test::errorOf([&] { run(model, d.gltf()); }), "glTF: more than 2097152 vertices to import");
        // The refusal leaves the three chain meshes untouched.
        EXPECT_EQ(model.meshes.size(), 3u);
    }
    // Mesh nodes and primitives are counted before their work is done.
    {
        Doc d;
        const int mesh = d.mesh("object0", json::array());
        json nodes = json::array();
        // One node more than kMaxImportMeshNodes, all sharing an empty mesh, so the refusal comes
        // from the count alone.
        for (std::uint64_t i = 0; i <= kMaxImportMeshNodes; ++i)
            nodes.push_back({{"mesh", mesh}});
        d.b.doc["nodes"] = nodes;
        ActorModel model = chain();
        Import run;
        EXPECT_EQ(test::errorOf([&] { run(model, d.gltf()); }), "glTF: more than 65536 mesh nodes to import");
    }
    {
        Doc d;
        const json prim = d.triangle(kTriangle);
        json prims = json::array();
        // One primitive more than kMaxImportPrimitives, each a valid small triangle.
        for (std::uint64_t i = 0; i <= kMaxImportPrimitives; ++i)
            prims.push_back(prim);
        d.node({{"name", "part1"}, {"mesh", d.mesh("object0", prims)}});
        ActorModel model = chain();
        Import run;
        EXPECT_EQ(test::errorOf([&] { run(model, d.gltf()); }), "glTF: more than 65536 primitives to import");
        EXPECT_EQ(model.meshes.size(), 3u);
    }
    // Accessors whose declared values pass the decoding budget are refused
    // before they are decoded: two of 2^19 + 1 MAT4 elements are 2^24 + 32 values.
    {
        Doc d;
        json prim = d.triangle(kTriangle);
        // POSITION is a small triangle, so only the declared sizes of these two unused-size
        // attributes can trigger the refusal.
        prim["attributes"]["TEXCOORD_0"] = d.b.accessor(-1, kFloat, "MAT4", (1u << 19) + 1);
        prim["attributes"]["COLOR_0"] = d.b.accessor(-1, kFloat, "MAT4", (1u << 19) + 1);
        d.node({{"name", "part1"}, {"mesh", d.mesh("object0", {prim})}});
        ActorModel model = chain();
        Import run;
        EXPECT_EQ(test::errorOf([&] { run(model, d.gltf()); }),
                  "glTF: accessors too large to import (more than 16777216 values)");
    }
}

// --- Models exported by this project ---------------------------------------

using Triangle = std::array<std::uint16_t, 3>;

// Every object's triangles as point slots, sorted: what the model draws,
// whatever the order and sharing of vertices.
std::map<std::uint32_t, std::vector<Triangle>> trianglesByObject(const ActorModel& model) {
    // A trailing group of fewer than three indices is skipped; at() throws if an index points past
    // vertexSlots.
    std::map<std::uint32_t, std::vector<Triangle>> out;
    for (const ActorModelMesh& m : model.meshes) {
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3)
            out[m.objectIndex].push_back({m.vertexSlots.at(m.indices[i]), m.vertexSlots.at(m.indices[i + 1]),
                                          m.vertexSlots.at(m.indices[i + 2])});
        // Sorting after each mesh leaves each object's list sorted once all meshes are in, so mesh
        // order and vertex sharing do not affect the comparison.
        std::sort(out[m.objectIndex].begin(), out[m.objectIndex].end());
    }
    return out;
}

// Compares the slot count, then per point only slot and x.
void expectSamePoints(const ActorModel& got, const ActorModel& want) {
    EXPECT_EQ(got.pointSlots, want.pointSlots);
    ASSERT_EQ(got.objects.size(), want.objects.size());
    for (std::size_t o = 0; o < want.objects.size(); ++o) {
        ASSERT_EQ(got.objects[o].size(), want.objects[o].size()) << "object " << o;
        for (std::size_t p = 0; p < want.objects[o].size(); ++p) {
            EXPECT_EQ(got.objects[o][p].slot, want.objects[o][p].slot);
            EXPECT_EQ(got.objects[o][p].x, want.objects[o][p].x);
        }
    }
}

// The export scene's model 0 with meshes that the plain chain lacks: on
// object 1 one that uses a point of object 0 and shares texture 0 in another
// blend mode, and on object 2 a second mesh with the first one's material.
Scene exportScene() {
    // Built for the orl game, whose text also names the export folder models/orl.
    Scene scene = test::makeExportScene(GameId::orl);
    ActorModel& model = scene.actorModels[0];
    // A copy of mesh 1 moved to texture 0 with half blend, double-sided and link 0; slot 0 is a
    // point of object 0.
    ActorModelMesh borrowed = model.meshes[1];
    borrowed.textureIndex = 0;
    borrowed.blend = kBlendHalf;
    borrowed.doubleSided = 1;
    borrowed.linkIndex = 0;
    borrowed.vertexSlots = {0, 3, 4};
    model.meshes.push_back(borrowed);
    // A copy of mesh 2 with its slots reversed and a different red on its first vertex.
    ActorModelMesh second = model.meshes[2];
    second.vertexSlots = {8, 7, 6};
    second.vertices[0].r = 10;
    model.meshes.push_back(second);
    // Mesh 0's link 5 is what every mesh sharing its texture is expected to come back with.
    model.meshes[0].linkIndex = 5;
    return scene;
}

// Export and import both use this clip, so the pose that places points is the same on both sides.
constexpr std::uint16_t kExportClip = 3;

// Texture PNGs are written before the model so the exported file can refer to them; model 0 is
// exported under the name "k".
fs::path exportModelFile(const Scene& scene, const fs::path& out) {
    test::writeTexturePngs(scene, out);
    ModelExportContext c{"", {}, out, std::string(gameText(scene.game)), scene, 0};
    exportModel(c, scene.actorModels[0], std::vector<std::string>{"k"}, kExportClip, "scene");
    return out / "models/orl/k.gltf";
}

TEST(ImportModel, AnExportedModelComesBackOntoItsPoints) {
    test::TempDir dir;
    Scene scene = exportScene();
    // A copy kept before importing, so results can be compared against it.
    const ActorModel original = scene.actorModels[0];
    const Gltf g = loadGltf(exportModelFile(scene, dir.path()));

    ActorModel model = original;
    std::vector<std::string> log;
    importModel(&scene, scene, model, kExportClip, g, log, "l01a/10");
    EXPECT_TRUE(log.empty());
    expectSamePoints(model, original);
    // Two textures before and after: the exported material leads back to the game's texture
    // instead of loading the PNG.
    EXPECT_EQ(scene.textures.size(), 2u);  // the game's texture is kept, no image loaded

    // New meshes come by object (the parts' order), within an object in mesh order.
    std::vector<const ActorModelMesh*> want;
    // Expected order: objects in ascending index, and within one object the original mesh order.
    for (std::uint32_t o = 0; o < original.objects.size(); ++o)
        for (const ActorModelMesh& m : original.meshes)
            if (m.objectIndex == o)
                want.push_back(&m);
    ASSERT_EQ(model.meshes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const ActorModelMesh& got = model.meshes[i];
        const ActorModelMesh& w = *want[i];
        EXPECT_EQ(got.name, fmt::format("mod/l01a/10/object{}", w.objectIndex));
        EXPECT_EQ(got.objectIndex, w.objectIndex);
        EXPECT_EQ(got.vertexSlots, w.vertexSlots);
        EXPECT_EQ(got.indices, w.indices);
        EXPECT_EQ(got.textureIndex, w.textureIndex);
        EXPECT_EQ(got.doubleSided, w.doubleSided);
        // Material number n stands for the first mesh of its texture, whose
        // link and blend every mesh of that texture takes.
        const ActorModelMesh& first =
            *std::find_if(original.meshes.begin(), original.meshes.end(),
                          [&](const ActorModelMesh& m) { return m.textureIndex == w.textureIndex; });
        EXPECT_EQ(got.linkIndex, first.linkIndex);
        EXPECT_EQ(got.blend, first.blend);
        ASSERT_EQ(got.vertices.size(), w.vertices.size());
        for (std::size_t k = 0; k < w.vertices.size(); ++k) {
            EXPECT_EQ(got.vertices[k].u, w.vertices[k].u);
            EXPECT_EQ(got.vertices[k].v, w.vertices[k].v);
            EXPECT_EQ(
                (std::array<int, 4>{got.vertices[k].r, got.vertices[k].g, got.vertices[k].b,
                                    got.vertices[k].a}),
                (std::array<int, 4>{w.vertices[k].r, w.vertices[k].g, w.vertices[k].b, w.vertices[k].a}));
        }
    }
    // The borrowed vertex of object 1 found object 0's point through the pose.
    EXPECT_EQ(model.meshes[2].vertexSlots[0], 0);
}

// Rewrites the exported file with the outside glTF tool into a GLB (images
// embedded): `command` is the tool's command, `options` follow the files.
fs::path transformed(const fs::path& in, const std::string& name, const std::string& command,
                     const std::string& options) {
    // Throws instead of skipping when the tool is missing, so the test fails loudly.
    const fs::path bin = test::npmModules() / ".bin/gltf-transform";
    if (!fs::exists(bin))
        throw std::runtime_error("gltf-transform is missing from " + test::npmModules().string());
    // The GLB is written beside the input under the form's name.
    const fs::path out = in.parent_path() / (name + ".glb");
    const test::CommandResult r = test::runCommand(
        test::shellQuote(bin.string()) + " " + command + " " + test::shellQuote(in.string()) + " " +
        test::shellQuote(out.string()) + " " + options + " >/dev/null 2>&1");
    // The tool's output is discarded, so only the exit code tells failure.
    if (r.exitCode != 0)
        throw std::runtime_error("gltf-transform " + command + " failed");
    return out;
}

// The original mesh that draws the triangle (as point slots).
const ActorModelMesh* meshDrawing(const ActorModel& model, const Triangle& t) {
    // Returns the first mesh with a triangle of the same slots in the same order, or nullptr;
    // vertexSlots is indexed without a bounds check.
    for (const ActorModelMesh& m : model.meshes)
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3)
            if (Triangle{m.vertexSlots[m.indices[i]], m.vertexSlots[m.indices[i + 1]],
                         m.vertexSlots[m.indices[i + 2]]} == t)
                return &m;
    return nullptr;
}

TEST(ImportModel, FilesRewrittenByAnOutsideToolComeBack) {
    test::TempDir dir;
    Scene scene = exportScene();
    const ActorModel original = scene.actorModels[0];
    const fs::path file = exportModelFile(scene, dir.path());
    // Computed once from the original and compared against every rewritten form.
    const auto wantTriangles = trianglesByObject(original);
    // join keeps named meshes apart: joining the object meshes of different
    // parts would merge objects, which no file can take apart again.
    const struct {
        const char* name;
        const char* command;
        const char* options;
    } forms[] = {{"copy", "copy", ""},
                 {"flatten", "flatten", ""},
                 {"join", "join", "--keepNamed true"},
                 {"weld", "weld", ""},
                 {"unweld", "unweld", ""}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        // A fresh copy per form, so textures loaded by one form do not affect the next.
        Scene target = scene;
        const Gltf g = loadGltf(transformed(file, form.name, form.command, form.options));
        ActorModel model = original;
        std::vector<std::string> log;
        importModel(&target, target, model, kExportClip, g, log, "k");
        // The streamed message is only evaluated when the check fails, that is when the log is not
        // empty, so front() is never called on an empty log.
        EXPECT_TRUE(log.empty()) << log.front();
        expectSamePoints(model, original);
        EXPECT_EQ(trianglesByObject(model), wantTriangles);
        // The GLB carries the images in buffer views: they are loaded as
        // images of the mod, with the pixels of the game's textures.
        for (const ActorModelMesh& m : model.meshes) {
            // The first triangle is enough to find the original mesh, since each imported mesh's
            // triangles come from one original mesh.
            ASSERT_GE(m.indices.size(), 3u);
            const ActorModelMesh* w =
                meshDrawing(original, {m.vertexSlots.at(m.indices[0]), m.vertexSlots.at(m.indices[1]),
                                       m.vertexSlots.at(m.indices[2])});
            ASSERT_NE(w, nullptr);
            if (w->textureIndex < 0) {
                EXPECT_EQ(m.textureIndex, -1);
                continue;
            }
            // Indices 0 and 1 are the scene's two game textures, so any image loaded from the GLB
            // comes after them.
            ASSERT_GE(m.textureIndex, 2);
            const Texture& t = target.textures.at(static_cast<std::size_t>(m.textureIndex));
            EXPECT_TRUE(t.name.starts_with("mod:" + g.path.string() + "#view")) << t.name;
            EXPECT_EQ(t.rgba, scene.textures.at(static_cast<std::size_t>(w->textureIndex)).rgba);
        }
    }
}

// --- Sample models of other tools --------------------------------------------

const char* const kSamples[] = {"Box",          "BoxAnimated",  "BoxTextured",           "MultipleScenes",
                                "RiggedSimple", "SimpleMeshes", "TriangleWithoutIndices"};

// Each sample lives in its own folder as <name>/<name>.gltf.
fs::path samplePath(const std::string& model) {
    return test::gltfSamplesDir() / model / (model + ".gltf");
}

// Imports the document with node i renamed part{i % 3 + 1} into the chain
// model and compares with the independent expectation.
void expectSampleImport(Gltf g, const json& want, Scene& scene) {
    // g is taken by value, so renaming nodes here leaves the caller's document untouched; node i
    // becomes part1, part2 or part3 in turn.
    json& nodes = g.json["nodes"];
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i]["name"] = fmt::format("part{}", i % 3 + 1);
    ActorModel model = chain();
    const ActorModel before = model;
    std::vector<std::string> log;
    importModel(&scene, scene, model, 1, g, log, "s");
    EXPECT_TRUE(log.empty()) << log.front();

    // Imported meshes are picked out by the "mod/s/" prefix from the label "s".
    std::vector<const ActorModelMesh*> added;
    for (const ActorModelMesh& m : model.meshes)
        if (m.name.starts_with("mod/s/"))
            added.push_back(&m);
    const json& meshes = want["meshes"];
    ASSERT_EQ(added.size(), meshes.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i]->objectIndex, meshes[i]["object"].get<std::uint32_t>());
        EXPECT_EQ(added[i]->vertexSlots, meshes[i]["slots"].get<std::vector<std::uint16_t>>()) << i;
        EXPECT_EQ(added[i]->indices, meshes[i]["indices"].get<std::vector<std::uint32_t>>()) << i;
    }
    // New points, object by object in the order they were made.
    const json& points = want["points"];
    // Each object's count before the import; new points are read from there onwards in the order
    // the expectation lists them.
    std::vector<std::size_t> seen(model.objects.size());
    for (std::size_t o = 0; o < model.objects.size(); ++o)
        seen[o] = before.objects[o].size();
    for (const json& p : points) {
        const auto o = p[0].get<std::size_t>();
        ASSERT_LT(seen[o], model.objects[o].size());
        const ModelPoint& got = model.objects[o][seen[o]++];
        EXPECT_FLOAT_EQ(got.x, p[1].get<float>());
        EXPECT_FLOAT_EQ(got.y, p[2].get<float>());
        EXPECT_FLOAT_EQ(got.z, p[3].get<float>());
    }
    // Every new point must be accounted for: no object may have points beyond those listed.
    for (std::size_t o = 0; o < model.objects.size(); ++o)
        EXPECT_EQ(seen[o], model.objects[o].size());
    // Each new point takes one new slot.
    EXPECT_EQ(model.pointSlots, before.pointSlots + points.size());
}

// A Python script computes the expected meshes and points from the sample files, independently of
// the import code.
TEST(ImportModel, SampleModelsWithPartNamesImport) {
    test::requireTool("python3");
    std::string cmd =
        "python3 " + test::shellQuote((test::sourceDir() / "tests/support/model_import_expect.py").string());
    for (const char* model : kSamples)
        cmd += " " + test::shellQuote(samplePath(model).string());
    const test::CommandResult r = test::runCommand(cmd);
    ASSERT_EQ(r.exitCode, 0);
    const json want = json::parse(r.out);
    // One entry per sample, in kSamples order.
    ASSERT_EQ(want.size(), std::size(kSamples));

    test::TempDir dir;
    std::vector<fs::path> files;
    for (const char* model : kSamples)
        files.push_back(samplePath(model));
    // Writes the GLB forms of the samples into dir; each sample is then imported from both the
    // .gltf and the .glb with the same expectation.
    test::gltfPipelineForms(dir.path(), files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(kSamples[i]);
        Scene embedded;
        expectSampleImport(loadGltf(files[i]), want[i], embedded);
        Scene glb;
        expectSampleImport(loadGltf(dir / (std::string(kSamples[i]) + ".glb")), want[i], glb);
        // The two forms of a sample must give as many textures.
        EXPECT_EQ(glb.textures.size(), embedded.textures.size());
    }

    // The textured box's image (a data: URI in the file) becomes one texture
    // with the pixels that ImageMagick decodes from it.
    Scene scene;
    const Gltf g = loadGltf(samplePath("BoxTextured"));
    // BoxTextured is the third sample, so its expectation is want[2].
    expectSampleImport(g, want[2], scene);
    ASSERT_EQ(scene.textures.size(), 1u);
    const std::string uri = g.json["images"][0]["uri"];
    // The base64 text after the first comma is decoded into a PNG for ImageMagick to read.
    test::writeBytes(dir / "image.png", base64Decode(uri.substr(uri.find(',') + 1)));
    EXPECT_EQ(scene.textures[0].rgba, test::magickRgba(dir / "image.png"));
    // The name is "mod:" followed by the URI's first 256 characters and its total length.
    EXPECT_EQ(scene.textures[0].name, fmt::format("mod:{}{}", uri.substr(0, 256), uri.size()));
}

}  // namespace
}  // namespace tn::mods
