// Skinned actors of second-game levels through loadRkActors.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/error.h"
#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"
#include "support/error_text.h"
#include "support/rk_level_writer.h"
#include "support/tim_writer.h"

namespace tn {
namespace {

using namespace tn::test;

// Builds a mesh block of `objects` objects with two points each, plus one textured primitive in
// group 0. For example, objects = 2 gives slots 0 to 3, indices {0, 1, 3, 0}, and 4 point slots in
// the decoded model.
std::vector<std::uint8_t> meshBlock(int objects) {
    RkActorMeshWriter w;
    for (int o = 0; o < objects; ++o) {
        // Object o owns slots 2o and 2o + 1, so no slot repeats across objects and the highest
        // slot is 2 * objects - 1.
        const auto slot = static_cast<std::uint16_t>(o * 2);
        w.objects.push_back(
            {{static_cast<std::int16_t>(o), 0, 0, slot}, {0, 1, 0, static_cast<std::uint16_t>(slot + 1)}});
    }
    RkActorPrim p;
    p.texture = 5;
    // The third index reaches the highest slot so every object's range is referenced; callers here
    // pass 1 or 2 objects.
    p.index = {0, 1, static_cast<std::uint16_t>(objects * 2 - 1), 0};
    w.groups[0] = {p};
    return w.write();
}

// A packed TOD with `frames` identical one-packet frames; the frame count is what tells the clips
// apart in the assertions (walk 3, run 2).
std::vector<std::uint8_t> clip(std::size_t frames) {
    return writePackedTod(2, std::vector<std::vector<RkPackedPacket>>(frames, {{1, 2, 0, {1}}}));
}

struct Loaded {
    Scene scene;
    std::vector<std::uint32_t> chunkAt;  // offsets of the entity chunks, in order
};

// Section 3: a TIM (id 5). Section 4 ('+'): mesh blocks. Section 6 ('J'):
// clips. The entity chunks come after all of them, so their tags are read
// after the loader has decoded sections 3, 4 and 6.
struct ActorLevel {
    RkLevelWriter w;
    // Stream offsets of the entity chunks in the order they were written, matching
    // `SceneActor::source`.
    std::vector<std::uint32_t> entities;

    // Asset entries map key to role: role 13 is a mesh, role 1 a base pose, and other roles such
    // as 40 and 41 are clips. The role becomes the clip id.
    ActorLevel() {
        const auto tim = w.add(3, writeTim(tim16Bit(2, 2, {1, 2, 3, 4})));
        const auto mesh2 = w.add(4, meshBlock(2));
        const auto mesh1 = w.add(4, meshBlock(1));
        const auto base = w.add(6, clip(1));
        const auto walk = w.add(6, clip(3));
        const auto run = w.add(6, clip(2));
        const auto extra = w.add(6, clip(1));
        RkChunkWriter& s = w.stream;
        // Registers the TIM under id 5, which is the texture the primitives of `meshBlock` name,
        // so their meshes resolve to texture index 0.
        s.levelHeader(0).timList({{tim.offset, 5}});
        s.plus();
        s.assetModel(13, 10, mesh2);
        s.assetModel(13, 20, mesh1);
        // `both` carries a mesh and a clip; its clip is replaced after the jump by a fresh
        // one-frame clip, so `extra` stays in section 6 unreferenced.
        RkChunkWriter::Asset both;
        both.model = mesh2;
        both.clip = extra;
        s.jump();
        both.clip = w.add(6, clip(1));
        s.asset(13, 14, both);  // a mesh entry with a clip: clip id 13
        s.assetClip(1, 11, base);
        s.assetClip(40, 12, walk);
        s.assetClip(40, 15, run);  // same role as key 12
        s.assetClip(41, 16, run);
        // Templates.
        s.chunk(8, {rkId(32), rkKey(11), rkKey(10), rkKey(20)});
        s.chunk(8, {rkId(36), rkKey(11)});
        s.chunk(8, {rkId(32), rkKey(20)});  // a second template of type 32: ignored
        // Template 50 carries the clip-selection tags: 0x31 picks selector 5 for slot 1, and 0x2f
        // maps selector 5 to clip 40.
        s.chunk(8, {rkId(50), rkTag(0x2f, {5, 40}), rkTag(0x31, {1, 5})});
        s.chunk(8, {rkId(41), rkKey(20)});
    }

    // The offset is taken before the chunk is written, so it is the chunk's start.
    std::uint32_t entity(std::uint8_t type, const std::vector<RkTagData>& tags) {
        entities.push_back(static_cast<std::uint32_t>(w.stream.size()));
        w.stream.chunk(type, tags);
        return entities.back();
    }

    // Ends the stream, so each `ActorLevel` is loaded at most once. The scene is built first
    // because actor meshes resolve their textures against it.
    Scene load() {
        w.stream.end();
        const BzeFile file = w.parse();
        Scene s = buildRkScene(file, "A1", 1.0);
        loadRkActors(s, file);
        return s;
    }
};

// Of ten entities only four become actors. The template entity and the ones lacking a position,
// keys, a base pose or a mesh are skipped. The entity with keys 20, 11 has too little mesh and
// produces no model either.
TEST(RkActorLoader, ModelsActorsAndCache) {
    ActorLevel l;
    const auto a = l.entity(7, {rkPosition(-5, 6, -32768), rkAngles(1, 2, -3), rkScale(4096, -1, 2048),
                                rkId(2), rkKey(10), rkKey(11), rkKey(12), rkKey(15), rkKey(14)});
    const auto b =
        l.entity(10, {rkPosition(1, 2, 3), rkId(4), rkKey(10), rkKey(11), rkKey(12), rkKey(15), rkKey(14)});
    l.entity(99, {rkPosition(1, 2, 3), rkKey(11), rkKey(10), rkKey(12), rkKey(15), rkKey(14)});  // new order
    l.entity(7, {rkPosition(0, 0, 0), rkKey(20), rkKey(11)});  // one mesh, one object: nothing
    const auto e = l.entity(7, {rkPosition(0, 0, 0), rkKey(20), rkKey(20), rkKey(11)});  // two references
    l.entity(7, {rkKey(10), rkKey(11)});                                                 // no position
    l.entity(7, {rkPosition(0, 0, 0)});                                                  // no keys
    l.entity(7, {rkPosition(0, 0, 0), rkKey(10), rkKey(12)});                            // no base pose
    l.entity(7, {rkPosition(0, 0, 0), rkKey(11), rkKey(12)});                            // no mesh
    l.entity(8, {rkPosition(0, 0, 0), rkKey(10), rkKey(11)});  // a template, not placed
    const Scene s = l.load();

    // Template models: 32 (key 10, the first role-13 key), 41 (key 20); 36 has no mesh.
    ASSERT_EQ(s.modelIndexById.size(), 2u);
    EXPECT_EQ(s.modelIndexById.at(32), 0);
    EXPECT_EQ(s.modelIndexById.at(41), 1);
    // Two template models come first, then models for the sequences of `a`/`b`, the kind-99 entity
    // and `e`, in entity order.
    ASSERT_EQ(s.actorModels.size(), 5u);
    EXPECT_EQ(s.actorModels[0].id, 10);
    EXPECT_EQ(s.actorModels[0].basePoseId, 0);
    EXPECT_TRUE(s.actorModels[0].animations.empty());
    EXPECT_EQ(s.actorModels[1].id, 20);

    const ActorModel& m = s.actorModels[2];
    EXPECT_EQ(m.id, 10);
    EXPECT_EQ(m.basePoseId, 11);
    EXPECT_TRUE(m.basePose.packed);
    EXPECT_EQ(m.basePose.frameCount(), 1u);
    EXPECT_EQ(m.pointSlots, 4u);
    ASSERT_EQ(m.meshes.size(), 1u);
    EXPECT_EQ(m.meshes[0].textureIndex, 0);
    // Clips follow key order, and for a repeated role only the first key counts: key 12 gives 40
    // and key 14 gives 13, while key 15 is dropped.
    ASSERT_EQ(m.animations.size(), 2u);
    EXPECT_EQ(m.animations[0].id, 40);
    EXPECT_EQ(m.animations[0].tod.frameCount(), 3u);  // key 12's clip, not key 15's
    EXPECT_EQ(m.animations[1].id, 13);
    EXPECT_EQ(s.actorModels[3].id, 10);  // keys in another order: a model of its own
    EXPECT_EQ(s.actorModels[4].id, 20);

    ASSERT_EQ(s.actors.size(), 4u);
    const SceneActor& first = s.actors[0];
    EXPECT_EQ(first.modelIndex, 2u);
    EXPECT_EQ(first.position, (std::array<std::int32_t, 3>{-5, 6, -32768}));
    EXPECT_EQ(first.angles, (std::array<std::int16_t, 3>{1, 2, -3}));
    EXPECT_EQ(first.scale, (std::array<std::int32_t, 3>{4096, -1, 2048}));
    // With no selection tags the actor takes the model's first clip.
    EXPECT_EQ(first.animId, 40);
    EXPECT_EQ(first.entityId, 2);
    EXPECT_EQ(first.player, 1);
    EXPECT_EQ(first.kind, 7);
    EXPECT_EQ(first.source, a);
    const SceneActor& second = s.actors[1];
    EXPECT_EQ(second.modelIndex, 2u);  // the same key sequence shares the model
    // Missing angle and scale tags default to zero angles and a scale of 4096 on each axis.
    EXPECT_EQ(second.angles, (std::array<std::int16_t, 3>{0, 0, 0}));
    EXPECT_EQ(second.scale, (std::array<std::int32_t, 3>{4096, 4096, 4096}));
    EXPECT_EQ(second.entityId, 4);
    EXPECT_EQ(second.player, 0);
    EXPECT_EQ(second.kind, 10);
    EXPECT_EQ(second.source, b);
    EXPECT_EQ(s.actors[2].modelIndex, 3u);
    EXPECT_EQ(s.actors[2].entityId, 0);
    EXPECT_EQ(s.actors[2].kind, 99);
    EXPECT_EQ(s.actors[3].modelIndex, 4u);
    EXPECT_EQ(s.actors[3].source, e);
    EXPECT_EQ(s.actors[3].animId, 0);  // a model without clips
}

// Here keys 16 then 12 give the model clips 41 then 40, so 41 is the fallback whenever selection
// finds nothing.
TEST(RkActorLoader, ClipSelection) {
    ActorLevel l;
    // Template 50: 0x2f {5 -> 40}, 0x31 {slot 1 -> 5}.
    l.entity(7, {rkPosition(0, 0, 0), rkId(3, 50), rkKey(10), rkKey(11), rkKey(16), rkKey(12)});
    // The entity's own 0x31 moves the choice to slot 2 with selector 7, which no 0x2f entry maps.
    l.entity(7, {rkPosition(0, 0, 0), rkId(3, 50), rkKey(10), rkKey(11), rkKey(16), rkKey(12),
                 rkTag(0x31, {2, 7})});
    l.entity(7, {rkPosition(0, 0, 0), rkId(3, 50), rkKey(10), rkKey(11), rkKey(16), rkKey(12),
                 rkTag(0x31, {2, 7}), rkTag(0x2f, {7, 41})});
    // An entity's own 0x2f entry for selector 5 replaces the template's mapping to 40.
    l.entity(7, {rkPosition(0, 0, 0), rkId(3, 50), rkKey(10), rkKey(11), rkKey(16), rkKey(12),
                 rkTag(0x2f, {5, 0})});
    // Without a template the entity's own tags are used, but 99 is not among the model's clip ids.
    l.entity(7, {rkPosition(0, 0, 0), rkKey(10), rkKey(11), rkKey(16), rkKey(12), rkTag(0x2f, {5, 99}),
                 rkTag(0x31, {1, 5})});
    const Scene s = l.load();
    ASSERT_EQ(s.actors.size(), 5u);
    EXPECT_EQ(s.actors[0].animId, 40);
    EXPECT_EQ(s.actors[0].player, 1);
    EXPECT_EQ(s.actors[1].animId, 41);  // slot 2's selector 7 maps nothing: the first clip
    EXPECT_EQ(s.actors[2].animId, 41);
    EXPECT_EQ(s.actors[3].animId, 41);  // clip id 0 never selects
    EXPECT_EQ(s.actors[4].animId, 41);  // 99 is not a clip of the model
    EXPECT_EQ(s.actorModels[s.actors[0].modelIndex].animations.size(), 2u);
}

// A template id that already has an entry keeps it, and no model is built for it. That is why
// template 41's model lands at index 0.
TEST(RkActorLoader, TemplatesAlreadyMappedAreKept) {
    ActorLevel l;
    l.w.stream.end();
    const BzeFile file = l.w.parse();
    Scene s = buildRkScene(file, "A1", 1.0);
    s.modelIndexById[32] = 77;
    loadRkActors(s, file);
    EXPECT_EQ(s.modelIndexById.at(32), 77);
    EXPECT_EQ(s.modelIndexById.at(41), 0);
}

TEST(RkActorLoader, Errors) {
    {
        RkLevelWriter w;
        w.withSection1 = false;
        w.add(3, {0});
        Scene s;
        // Section 1 is required even when the level has other sections.
        EXPECT_EQ(test::errorOf([&] { loadRkActors(s, w.parse()); }), "rk actors: no section 1");
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        std::string message;
    };
    std::vector<Case> cases;
    // Section 3 in each case is 16 zero bytes followed by `meshBlock(2)`.
    const auto size = static_cast<std::uint32_t>(16 + meshBlock(2).size());  // of section 3 below
    {
        RkChunkWriter s;
        // The only section written in these cases is 3, so a reference to section 4 fails.
        s.levelHeader(0).plus().assetModel(13, 1, {4, 0, 8}).end();
        cases.push_back({"absent", s.w.bytes, "rk actors: section 4 absent"});
    }
    {
        RkChunkWriter s;
        // 0+size and size+0 both fit exactly; only the third entry, one byte long, is refused.
        s.assetModel(13, 1, {3, 0, size})
            .assetModel(13, 2, {3, size, 0})
            .assetModel(13, 3, {3, 0, size + 1})
            .end();
        cases.push_back(
            {"outside", s.w.bytes, fmt::format("rk actors: block 0x0+0x{:x} outside section 3", size + 1)});
    }
    {
        RkChunkWriter s;
        // An offset past the end is refused even with zero length.
        s.assetClip(1, 1, {3, size + 1, 0}).end();
        cases.push_back({"offset outside", s.w.bytes,
                         fmt::format("rk actors: block 0x{:x}+0x0 outside section 3", size + 1)});
    }
    {
        RkChunkWriter s;
        // The offset plus the length overflows 32 bits and is still reported as outside.
        s.assetModel(13, 1, {3, 0xffffffff, 0xffffffff}).end();
        cases.push_back({"wrap", s.w.bytes, "rk actors: block 0xffffffff+0xffffffff outside section 3"});
    }
    {
        RkChunkWriter s;
        const auto mesh = meshBlock(2);
        // The mesh at 16 is valid, but the clip covers the 16 zero bytes; the entity refers to
        // both keys.
        s.assetModel(13, 1, {3, 16, static_cast<std::uint32_t>(mesh.size())}).assetClip(1, 2, {3, 0, 16});
        s.chunk(7, {rkPosition(0, 0, 0), rkKey(1), rkKey(1), rkKey(2)}).end();
        cases.push_back({"bad clip", s.w.bytes, "packed TOD: bad header"});
    }
    // Every case gets a fresh level whose stream is replaced by the case's bytes.
    for (const Case& c : cases) {
        RkLevelWriter w;
        w.stream.w.bytes = c.stream;
        test::ByteWriter& three = w.section(3);
        three.zeros(16);
        three.raw(meshBlock(2));  // a mesh at 16 (its primitive texture is unknown here)
        Scene s;
        EXPECT_EQ(test::errorOf([&] { loadRkActors(s, w.parse()); }), c.message) << c.name;
    }
}

}  // namespace
}  // namespace tn

namespace tn {
namespace {

using namespace tn::test;

// Every distinct key sequence builds a model of its own: the block bytes that
// models decode are capped relative to the level's size.
TEST(RkActorLoaderLimits, ManyDistinctSequencesOfOneBlockAreCapped) {
    RkLevelWriter w;
    const auto tim = w.add(3, writeTim(tim16Bit(2, 2, {1, 2, 3, 4})));
    RkActorMeshWriter big;
    // Two objects with slots 1 to 3 and slot 4; the primitives use slots 1 to 3.
    big.objects = {{{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}}, {{0, 0, 0, 4}}};
    RkActorPrim p;
    p.texture = 5;
    p.index = {1, 2, 3, 0};
    p.flagsB = 0x80;
    // The 16-bit-index primitives make one block large enough that repeated decoding reaches the
    // cap quickly.
    big.groups[2].assign(2000, p);  // about 80 KB
    const auto mesh = w.add(3, big.write());
    // A base pose with one empty frame, stored in section 3 next to the mesh.
    const auto base = w.add(3, writePackedTod(2, {{}}));
    w.stream.timList({{tim.offset, 5}}).assetModel(13, 1, mesh).assetClip(1, 2, base);
    // Entity i has key 1 followed by i + 1 copies of key 2. All 200 sequences are distinct, so
    // each would decode the same mesh block into a new model.
    for (int i = 0; i < 200; ++i) {
        std::vector<RkTagData> tags = {rkPosition(0, 0, 0), rkKey(1)};
        for (int k = 0; k <= i; ++k)
            tags.push_back(rkKey(2));  // a longer sequence each time
        w.stream.chunk(7, tags);
    }
    w.stream.end();
    const BzeFile file = w.parse();
    Scene s = buildRkScene(file, "A", 1.0);
    // The cap is eight times the file size plus 1 MiB of decoded block bytes, summed over all
    // actor models.
    EXPECT_EQ(test::errorOf([&] { loadRkActors(s, file); }),
              fmt::format("rk actors: actor models need more than {} block bytes",
                          8 * file.bytes.size() + (1u << 20)));
    EXPECT_GT(s.actorModels.size(), 10u);  // what was built before stays
}

}  // namespace
}  // namespace tn
