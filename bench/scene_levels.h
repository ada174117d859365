/*
 * Builds in memory the byte images of two synthetic levels, one per game, from deterministic data,
 * so repeated runs and both benchmarks see identical bytes. orlSceneLevel draws everything from
 * one mt19937 seeded with 7, shared across textures, models, props and actors in that order, so
 * adding or reordering any step changes every later asset. rkSceneLevel uses only arithmetic
 * patterns and writes chunks into the writer's stream that refer to blocks added to section 3 by
 * key or offset. Each count passes through scaled before use, while per-model sizes such as
 * primitives per model stay fixed.
 */
#pragma once
// The synthetic levels of the scene benchmarks, shared with the mod kit's
// export benchmark so that both measure the same levels. The argument is the
// size in halves (1 = x0.5, 2 = x1, 4 = x2, 8 = x4); every count scales alike.
//
// First game at x1: 320 TIMs (64 x 64, 8-bit), 60 world models, 40 props and
// 20 actor models with clips (about 46,000 primitives).
// Second game at x1: 256 TIMs, 8 octree worlds, 400 placed props of one
// model, 40 skinned actor kinds with 7 clips each and 800 placed actors.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "support/orl_level_writer.h"
#include "support/rk_level_writer.h"
#include "support/tim_writer.h"
#include "support/tod_writer.h"

namespace tn::bench {

using namespace tn::test;

// A count of the x1 level scaled to `halves` / 2, at least one.
inline int scaled(int count, int halves) {
    // Integer arithmetic: 20 actors give 10 at halves 1 and 80 at halves 8, and a count of 1 at
    // halves 1 gives 0, which the max raises to 1.
    return std::max(1, count * halves / 2);
}

namespace orl_level {

// Model counts are scaled, but the primitives per world model, per prop and per actor object are
// used unscaled.
constexpr int kTextures = 320;
constexpr int kWorldModels = 60;
constexpr int kWorldPrims = 600;
constexpr int kProps = 40;
constexpr int kPropPrims = 250;
constexpr int kActors = 20;
constexpr int kActorObjects = 10;
constexpr int kActorPrimsPerObject = 20;

// Primitives come in groups of one random type and 1 to 8 members, the last group cut short so
// exactly count are made; vertex and texture indices stay below vertices and textures.
inline OrlPrimitiveStream randomPrims(std::mt19937& rng, int count, std::uint16_t vertices, bool cells,
                                      int textures) {
    const std::uint8_t types[] = {0x34, 0x38, 0x3c, 0x40, 0x4a, 0x4e, 0x48, 0x4c};
    OrlPrimitiveStream s;
    int made = 0;
    while (made < count) {
        const std::uint8_t type = types[rng() % std::size(types)];
        const int n = std::min<int>(1 + static_cast<int>(rng() % 8), count - made);
        std::vector<OrlPrim> group;
        for (int i = 0; i < n; ++i) {
            OrlPrim p;
            p.type = type;
            p.flags = (rng() % 4 == 0) ? 0x08 : 0;
            // Casting the shifted value to 8 bits keeps only the engine's low three bits, placed
            // in bits 5 to 7.
            p.tpage = static_cast<std::uint8_t>(rng() << 5);
            p.texture = static_cast<std::uint16_t>(rng() % static_cast<unsigned>(textures));
            for (auto& v : p.vertices)
                v = static_cast<std::uint16_t>(rng() % vertices);
            for (auto& uv : p.uv)
                uv = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
            for (auto& c : p.colours)
                c = {128, 128, 128};
            group.push_back(p);
        }
        s.group(group);
        made += n;
        // A cell closes after the group that reaches or crosses a multiple of 50: going from 47 to
        // 52 with n = 5 gives 52 % 50 = 2 < 5, and from 47 to 50 with n = 3 gives 0 < 3.
        if (cells && made % 50 < n)
            s.cell();
    }
    return s;
}

// Coordinates are whole numbers from 0 to 3999, and slots run consecutively from firstSlot, so
// actor object o takes slots 12o to 12o + 11.
inline std::vector<OrlVertex> randomVertices(std::mt19937& rng, int count, std::uint16_t firstSlot) {
    std::vector<OrlVertex> v;
    for (int i = 0; i < count; ++i)
        v.push_back({static_cast<float>(rng() % 4000), static_cast<float>(rng() % 4000),
                     static_cast<float>(rng() % 4000), static_cast<std::uint16_t>(firstSlot + i), false});
    return v;
}

}  // namespace orl_level

// The first game's level; `sounds`, when not empty, is written as its section-3
// sound bank.
inline std::vector<std::uint8_t> orlSceneLevel(int halves, const std::vector<std::uint8_t>& sounds = {}) {
    using namespace orl_level;
    const int textures = scaled(kTextures, halves);
    const int worldModels = scaled(kWorldModels, halves);
    const int props = scaled(kProps, halves);
    const int actors = scaled(kActors, halves);
    std::mt19937 rng(7);
    OrlLevelWriter w;
    // The sound bank goes into section 3 before any texture or block is added.
    if (!sounds.empty())
        w.section3.raw(sounds);
    std::vector<std::uint16_t> palette(256);
    for (auto& c : palette)
        c = static_cast<std::uint16_t>(rng() | 1);
    for (int t = 0; t < textures; ++t) {
        std::vector<std::uint8_t> indices(64 * 64);
        for (auto& i : indices)
            i = static_cast<std::uint8_t>(rng() % 32);
        w.texture(t, writeTim(tim8Bit(64, 64, indices, palette)));
    }
    for (int m = 0; m < worldModels; ++m) {
        const auto block =
            orlSingleObject(randomVertices(rng, 400, 0), randomPrims(rng, kWorldPrims, 400, true, textures));
        // World models sit 1000 units apart on x; with 60 at x1 the groups are unique, and at
        // larger sizes m % 60 makes them repeat.
        w.world({.model = w.addBlock(block.write()),
                 .position = {{m * 1000, 0, 0}},
                 .rotation = std::nullopt,
                 .scale = std::nullopt,
                 .group = static_cast<std::uint16_t>(m % 60),
                 .option = std::nullopt});
    }
    for (int p = 0; p < props; ++p) {
        // Prop keys start at 1000 and actor keys at 2000 in steps of 10, each actor using key to
        // key + 2; at x4 the 160 props end at 1159, below the actor range.
        const auto key = static_cast<std::uint16_t>(1000 + p);
        const auto block =
            orlSingleObject(randomVertices(rng, 200, 0), randomPrims(rng, kPropPrims, 200, false, textures));
        w.asset(key, 1, kOrlAssetModel, w.addBlock(block.write()));
        OrlEntity e;
        e.position = {{p * 500, 0, 100}};
        e.rotation = {{0, static_cast<std::int16_t>(p * 100), 0}};
        e.assets = {key};
        w.entity(e);
    }
    for (int a = 0; a < actors; ++a) {
        const auto key = static_cast<std::uint16_t>(2000 + 10 * a);
        OrlModelBlock model;
        TodWriter base;
        base.frame();
        TodWriter walk(4);
        for (int o = 0; o < kActorObjects; ++o) {
            OrlObject obj;
            obj.vertices = randomVertices(rng, 12, static_cast<std::uint16_t>(12 * o));
            // Vertex indices range over all 120 slots of the actor, across objects, not just the
            // object's own 12.
            obj.primitives = randomPrims(rng, kActorPrimsPerObject,
                                         static_cast<std::uint16_t>(12 * kActorObjects), false, textures);
            model.objects.push_back(obj);
            const auto id = static_cast<std::uint16_t>(o + 1);
            // Object ids are o + 1 and the parent of id o + 1 is o, so the objects form a chain:
            // id 3 hangs from id 2 and id 1 from 0.
            base.control(id, false, 0).objectNumber(id, id).parent(id, o == 0 ? 0 : o);
        }
        base.frame();
        // Eight walk frames set every object's second angle to f × 64 with a translation of 50 on
        // y.
        for (int f = 0; f < 8; ++f) {
            walk.frame();
            for (int o = 0; o < kActorObjects; ++o)
                walk.coordinate(static_cast<std::uint16_t>(o + 1),
                                std::array<std::int16_t, 3>{0, static_cast<std::int16_t>(f * 64), 0},
                                std::nullopt, std::array<std::int32_t, 3>{0, 50, 0});
        }
        w.asset(key, 7, kOrlAssetModel, w.addBlock(model.write()));
        w.asset(key + 1, 4, kOrlAssetClip, w.addBlock(base.bytes()));
        w.asset(key + 2, 9, kOrlAssetClip, w.addBlock(walk.bytes()));
        // Each actor kind is placed twice, 300 units apart on z, each entity naming the model and
        // both clips.
        for (int i = 0; i < 2; ++i) {
            OrlEntity e;
            e.type = 0x07;
            e.position = {{a * 300, 0, i * 300}};
            e.assets = {key, static_cast<std::uint16_t>(key + 1), static_cast<std::uint16_t>(key + 2)};
            w.entity(e);
        }
    }
    return w.write();
}

namespace rk_level {

// Counts of the x1 level; the others scale every count but the leaves of a
// world model (a 16-bit child reference reaches 256 KB).
constexpr int kTextures = 256;
constexpr int kWorlds = 8;
constexpr int kLeaves = 64;
constexpr int kPrimsPerLeaf = 48;
constexpr int kProps = 400;
constexpr int kActorKinds = 40;
constexpr int kActors = 800;

// Leaf l hangs under branch l / 8 at child l % 8, so kLeaves must stay at or below 64 or mids is
// indexed past its eight entries.
inline std::vector<std::uint8_t> bigOctree(int textures) {
    RkOctreeWriter w;
    // A two-level tree: the root, 8 branches, leaves under them.
    const auto root = w.branch();
    std::vector<std::size_t> mids;
    for (int i = 0; i < 8; ++i) {
        mids.push_back(w.branch());
        w.setChild(root, static_cast<unsigned>(i), mids.back());
    }
    std::vector<std::size_t> leaves;
    for (int l = 0; l < kLeaves; ++l) {
        std::vector<RkOctreePoint> points;
        for (int k = 0; k < 64; ++k) {
            points.push_back({static_cast<std::int16_t>(l * 10 + k), static_cast<std::int16_t>(k),
                              static_cast<std::int16_t>(l)});
        }
        std::vector<RkOctreePrim> prims;
        for (int q = 0; q < kPrimsPerLeaf; ++q) {
            RkOctreePrim p;
            // Every primitive carries 0x24, adds 0x08 unless q is a multiple of 3, and adds 0x02
            // when q is a multiple of 7.
            p.flagsA = static_cast<std::uint8_t>(0x24 | ((q % 3) ? 0x08 : 0) | ((q % 7 == 0) ? 0x02 : 0));
            // Texture numbers run up to textures + 7, the same range that the eight chunks with
            // tag 0x0b carry.
            p.texture = static_cast<std::uint16_t>((l * 7 + q) % (textures + 8));
            // Indices q to q + 3 reach at most 50, within the leaf's 64 points.
            p.index = {static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q + 1),
                       static_cast<std::uint8_t>(q + 2), static_cast<std::uint8_t>(q + 3)};
            p.uv = {{{0, 0}, {255, 0}, {255, 255}, {0, 255}}};
            prims.push_back(p);
        }
        leaves.push_back(w.leaf(std::move(points), std::move(prims)));
    }
    for (std::size_t l = 0; l < leaves.size(); ++l)
        w.setChild(mids[l / 8], static_cast<unsigned>(l % 8), leaves[l]);
    return w.write();
}

inline std::vector<std::uint8_t> meshBlock(int objects, int prims, std::uint16_t firstTexture) {
    RkActorMeshWriter w;
    for (int o = 0; o < objects; ++o) {
        std::vector<RkActorPoint> pts;
        for (int k = 0; k < 16; ++k)
            pts.push_back({static_cast<std::int16_t>(k), static_cast<std::int16_t>(o), 0,
                           static_cast<std::uint16_t>(o * 16 + k)});
        w.objects.push_back(pts);
    }
    for (int q = 0; q < prims; ++q) {
        RkActorPrim p;
        p.texture = static_cast<std::uint16_t>(firstTexture + q % 8);
        p.flagsB = 0x80;
        // The modulus keeps base + 3 inside the object points: with one object it is 12, so base
        // is 0 to 11 and the highest index 14 is below 16.
        const auto base = static_cast<std::uint16_t>((q * 3) % (objects * 16 - 4));
        p.index = {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                   static_cast<std::uint16_t>(base + 3)};
        // Even primitives go to group 2 and odd ones to group 3.
        w.groups[q % 2 ? 3 : 2].push_back(p);
    }
    return w.write();
}

// Frame 0 first gets one type-12 packet per node and then, like every frame, one type-1 packet per
// node; frames must be at least 1, since f[0] is always written.
inline std::vector<std::uint8_t> clipBlock(int frames, int nodes) {
    std::vector<std::vector<RkPackedPacket>> f(static_cast<std::size_t>(frames));
    for (int n = 0; n < nodes; ++n)
        f[0].push_back({0, 12, 0, {static_cast<std::uint16_t>(n + 1)}});
    for (auto& frame : f) {
        for (int n = 0; n < nodes; ++n)
            frame.push_back({static_cast<std::uint8_t>(n + 1), 1, 0xa, {1, 2, 3, 4, 5, 6}});
    }
    return writePackedTod(2, f);
}

}  // namespace rk_level

// The second game's level (compressed sections); `sounds`, when not empty,
// leads its section 3 as the sound bank.
inline std::vector<std::uint8_t> rkSceneLevel(int halves, const std::vector<std::uint8_t>& sounds = {}) {
    using namespace rk_level;
    const int textures = scaled(kTextures, halves);
    const int worlds = scaled(kWorlds, halves);
    const int props = scaled(kProps, halves);
    const int actorKinds = scaled(kActorKinds, halves);
    const int actors = scaled(kActors, halves);
    {
        RkLevelWriter w;
        w.form = BzeForm::RkCompressed;
        if (!sounds.empty())
            w.section(3).raw(sounds);
        RkChunkWriter& s = w.stream;
        s.levelHeader(1);
        // Each pair holds a texture's offset from the section-3 reference and its index t.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> tims;
        for (int t = 0; t < textures; ++t) {
            std::vector<std::uint16_t> palette(256);
            for (int c = 0; c < 256; ++c)
                palette[c] = static_cast<std::uint16_t>(c * 97 + t);
            std::vector<std::uint8_t> pixels(64 * 64);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<std::uint8_t>(i * 31 + t);
            const auto ref = w.add(3, writeTim(tim8Bit(64, 64, pixels, palette)));
            tims.emplace_back(ref.offset, static_cast<std::uint32_t>(t));
        }
        s.timList(tims);
        const auto seq = w.add(3, writeSpriteSequence({{0, 0x64, 0, 1}, {0, 0x64, 0, 2}, {0, 0x64, 0, 3}}));
        s.assetSprite(23, 1000, seq);
        for (int k = 0; k < 8; ++k)
            s.chunk(7, {rkTagBytes(0x13, {0}), rkKey(1000),
                        rkTag(0x0b, {static_cast<std::uint16_t>(textures + k)})});
        // Each world adds its own copy of the octree block, so x1 writes eight identical blocks;
        // positions m × 1000 reach 31000 at x4, inside 16 bits.
        for (int m = 0; m < worlds; ++m)
            s.chunk(0x20, {rkRef(0x24, w.add(3, bigOctree(textures))),
                           rkPosition(static_cast<std::int16_t>(m * 1000), 0, 0)});
        // One prop model under key 2000 is shared by every placed prop.
        const auto prop = w.add(3, meshBlock(1, 64, 10));
        s.assetModel(13, 2000, prop);
        for (int p = 0; p < props; ++p) {
            s.chunk(7, {rkPosition(static_cast<std::int16_t>(p * 30), 0, static_cast<std::int16_t>(p)),
                        rkAngles(0, static_cast<std::int16_t>(p * 40), 0), rkKey(2000)});
        }
        // Each kind gets a 12-object model at key, a one-frame clip at key + 1 and six 40-frame
        // clips at key + 2 to key + 7 under slots 40 to 45, all with 12 nodes, one per mesh
        // object.
        for (int a = 0; a < actorKinds; ++a) {
            const auto key = static_cast<std::uint16_t>(3000 + 10 * a);
            s.assetModel(13, key, w.add(3, meshBlock(12, 400, static_cast<std::uint16_t>(a))));
            s.assetClip(1, static_cast<std::uint16_t>(key + 1), w.add(3, clipBlock(1, 12)));
            for (int c = 0; c < 6; ++c)
                s.assetClip(static_cast<std::int16_t>(40 + c), static_cast<std::uint16_t>(key + 2 + c),
                            w.add(3, clipBlock(40, 12)));
        }
        for (int i = 0; i < actors; ++i) {
            // Actors cycle through the kinds, and each names all eight keys of its kind, with ids
            // starting at 10.
            const auto key = static_cast<std::uint16_t>(3000 + 10 * (i % actorKinds));
            s.chunk(10,
                    {rkPosition(static_cast<std::int16_t>(i), 0, 0), rkId(static_cast<std::uint16_t>(i + 10)),
                     rkKey(key), rkKey(static_cast<std::uint16_t>(key + 1)),
                     rkKey(static_cast<std::uint16_t>(key + 2)), rkKey(static_cast<std::uint16_t>(key + 3)),
                     rkKey(static_cast<std::uint16_t>(key + 4)), rkKey(static_cast<std::uint16_t>(key + 5)),
                     rkKey(static_cast<std::uint16_t>(key + 6)), rkKey(static_cast<std::uint16_t>(key + 7))});
        }
        s.end();
        return w.write();
    }
}

}  // namespace tn::bench
