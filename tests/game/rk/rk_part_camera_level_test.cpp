// The part-attached camera on a written level: an actor whose model's base
// pose makes a camera part, built through the world's constructor and
// ticked; the eye and look-at points ride the part while the actor moves,
// turns and plays a clip, and stay with the follow camera when the part is
// hidden or the actor's state turns the part camera off.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/bze.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "scene/scene.h"
#include "support/game_values.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

using test::Xyz;
using test::xyz;

constexpr std::uint16_t kPclEntity = 80;
constexpr std::uint16_t kPclState = 7;
constexpr std::uint16_t kPclTurnClip = 40;  // a clip's id is its resource kind

struct PclLevelOptions {
    bool cameraPart = true;  // false: the second part is a plain part
    bool shown = true;       // false: the base pose never shows the second part
    std::uint32_t aimFlags = 0;
};

// One object of three points under one triangle: the body the root part shows.
std::vector<std::uint8_t> pclMesh() {
    test::RkActorMeshWriter w;
    w.objects = {{{0, 0, 0, 0}, {10, 0, 0, 1}, {0, 10, 0, 2}}};
    test::RkActorPrim p;
    p.index = {0, 1, 2, 0};
    w.groups[0] = {p};
    return w.write();
}

// Base pose, one frame of packed packets {object, type, flags, values}:
//   part 0: created showing object 1 at the root, translation (0, −100, 0);
//   part 1: created as a camera part (kind 1, hidden until shown) or a plain
//           part (kind 0), hung under part 0, shown at (30, −20, 50).
std::vector<std::uint8_t> pclBasePose(const PclLevelOptions& o) {
    std::vector<test::RkPackedPacket> frame{
        {1, 12, 0, {0x0001}},
        {2, 8, static_cast<std::uint8_t>(o.cameraPart ? 2 : 0), {}},
        {2, 3, 0, {1}},
        {1, 1, 8, {0, 0xff9c, 0}},
    };
    if (o.shown)
        frame.push_back({2, 1, 8, {30, 0xffec, 50}});
    return test::writePackedTod(2, {frame});
}

// A box room with both players, and actor 80 at (1000, 0, 2000) whose model
// (resources 10 mesh, 11 base pose, 12 clip 40) turns part 1 by 512 (an
// eighth of a turn) about y in the clip's first frame. Collide flags 0x20:
// the part camera also sets the saved camera points. State 7 carries the
// given aim flags.
BzeFile pclLevel(const PclLevelOptions& o) {
    test::RkLevelWriter level;
    level.addCollision(test::rkBoxRoom(3000).write());
    const test::RkBlockRef mesh = level.add(3, pclMesh());
    const test::RkBlockRef pose = level.add(3, pclBasePose(o));
    const test::RkBlockRef turn = level.add(3, test::writePackedTod(2, {{{2, 1, 2, {0, 512, 0}}}, {}}));
    auto& s = level.stream;
    s.assetModel(13, 10, mesh);
    s.assetClip(1, 11, pose);
    s.assetClip(kPclTurnClip, 12, turn);
    s.chunk(7, {test::rkId(2), test::rkPosition(0, 0, 0)});
    s.chunk(7, {test::rkId(3), test::rkPosition(400, 0, 0)});
    s.chunk(7, {test::rkId(kPclEntity), test::rkPosition(1000, 0, 2000),
                test::rkActorFlags({.collide = 0x20}), test::rkKey(10), test::rkKey(11), test::rkKey(12),
                test::rkStateRecord({.id = kPclState, .aimFlags = o.aimFlags})});
    s.end();
    return level.parse();
}

class RkPartCameraLevelTest : public ::testing::Test {
  protected:
    void SetUp() override { RkBodyRegistry::instance().reset(); }
    void TearDown() override { RkBodyRegistry::instance().reset(); }

    // Builds the world and poses actor 80 in its base pose, as its routine
    // would before the first frame of a clip.
    std::unique_ptr<RkWorld> build(const PclLevelOptions& o) {
        auto w = std::make_unique<RkWorld>(pclLevel(o), &scene, nullptr, 0);
        actor = nullptr;
        for (RkActor& a : w->actors) {
            if (a.entityId == static_cast<std::int16_t>(kPclEntity))
                actor = &a;
        }
        if (actor == nullptr || actor->model == nullptr) {
            ADD_FAILURE() << "actor 80 missing or without a model";
            return nullptr;
        }
        actor->model->playAnimation(actor->pose, 0, 0);
        EXPECT_TRUE(w->setActorAnimation(*actor, kPclState));
        return w;
    }

    const Scene scene;
    RkActor* actor = nullptr;
};

// What a tick leaves of the camera.
struct PclShot {
    unsigned control = 0;
    Xyz eye{}, look{}, pivot{}, savedEye{}, savedLook{}, savedPivot{};
};

PclShot pclShot(const RkWorld& w) {
    return {w.cameraControl,    xyz(w.camEye),       xyz(w.camLookA),     xyz(w.camPivot),
            xyz(w.camSavedEye), xyz(w.camSavedLook), xyz(w.camSavedPivot)};
}

TEST_F(RkPartCameraLevelTest, TheEyeRidesTheWrittenCameraPart) {
    auto w = build({});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(actor->pose.nodes.size(), 2u);
    ASSERT_EQ(actor->pose.nodes[1].flags, 0x40);

    // First tick: the follow camera's reset only.
    w->tick(PadInput{}, PadInput{});
    EXPECT_EQ(w->cameraControl & 0x100u, 0u);

    struct Step {
        const char* name;
        void (*move)(RkActor&);
        Xyz eye, look, pivot;
    };
    // Eye = position + root translation + the camera part's translation,
    // both turned by the actor's yaw; look = eye + (1200 × F) >> 12 and, with
    // collide flag 0x20, pivot = eye + (400 × F) >> 12, F being the third
    // column of actor × root × part rotation.
    const Step steps[] = {
        // Unturned: F = (0, 0, 4096).
        // eye = (1000 + 30, 0 − 100 − 20, 2000 + 50).
        {"unturned", [](RkActor&) {}, {1030, -120, 2050}, {1030, -120, 3250}, {1030, -120, 2450}},
        // Yaw 1024 maps (x, y, z) to (z, y, −x): the part's (30, −20, 50)
        // becomes (50, −20, −30), and F = (4096, 0, 0).
        {"moved and turned",
         [](RkActor& a) {
             a.position = {-500, 40, 300};
             a.angles[1] = 1024;
         },
         {-450, -80, 270},
         {750, -80, 270},
         {-50, -80, 270}},
        // The clip turns the part by 512 about y: cos 512 = sin 512 = 2896
        // (4096 × cos(π/4) truncated), so F = (2896, 0, −2896); the eye stays
        // (the part's own rotation does not move its origin). 1200 × 2896 >> 12
        // = 848 and 1200 × −2896 >> 12 = −849 (the shift rounds down); 400 ×
        // ±2896 >> 12 = 282 and −283.
        {"part turned by its clip",
         [](RkActor& a) { EXPECT_EQ(a.model->playAnimation(a.pose, kPclTurnClip, 1), 512u); },
         {-450, -80, 270},
         {398, -80, -579},
         {-168, -80, -13}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.move(*actor);
        w->tick(PadInput{}, PadInput{});
        const PclShot shot = pclShot(*w);
        EXPECT_EQ(shot.control & 0x100u, 0x100u);
        EXPECT_EQ(shot.eye, s.eye);
        EXPECT_EQ(shot.look, s.look);
        EXPECT_EQ(shot.pivot, s.pivot);
        EXPECT_EQ(shot.savedEye, s.eye);
        EXPECT_EQ(shot.savedLook, s.look);
        EXPECT_EQ(shot.savedPivot, s.pivot);
    }
}

// The same ticks and hand moves as above on a world whose actor has a part
// camera that does not act, against a world whose model has no camera part
// at all: the cameras must stay identical, i.e. with the follow camera.
TEST_F(RkPartCameraLevelTest, AHiddenPartOrAnOffStateLeavesTheFollowCamera) {
    struct Run {
        std::vector<PclShot> shots;
        std::vector<std::uint16_t> partFlags;
    };
    const auto run = [&](const PclLevelOptions& o) {
        Run r;
        RkBodyRegistry::instance().reset();
        auto w = build(o);
        if (w == nullptr)
            return r;
        for (const PoseNode& n : actor->pose.nodes)
            r.partFlags.push_back(n.flags);
        for (int tick = 0; tick < 4; ++tick) {
            if (tick == 2) {
                actor->position = {-500, 40, 300};
                actor->angles[1] = 1024;
            }
            w->tick(PadInput{}, PadInput{});
            r.shots.push_back(pclShot(*w));
        }
        return r;
    };
    const Run plain = run({.cameraPart = false});
    EXPECT_EQ(plain.partFlags, (std::vector<std::uint16_t>{0x4, 0x8}));
    const std::vector<PclShot>& follow = plain.shots;
    ASSERT_EQ(follow.size(), 4u);

    struct Case {
        const char* name;
        PclLevelOptions options;
        std::uint16_t partFlags;
    };
    const Case cases[] = {
        {"camera part never shown", {.shown = false}, 0x8040},
        {"state turns the part camera off", {.aimFlags = 0x20000}, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run r = run(c.options);
        const std::vector<PclShot>& shots = r.shots;
        ASSERT_EQ(shots.size(), follow.size());
        EXPECT_EQ(r.partFlags, (std::vector<std::uint16_t>{0x4, c.partFlags}));
        for (std::size_t t = 0; t < shots.size(); ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(shots[t].control & 0x100u, 0u);
            EXPECT_EQ(shots[t].eye, follow[t].eye);
            EXPECT_EQ(shots[t].look, follow[t].look);
            EXPECT_EQ(shots[t].pivot, follow[t].pivot);
            EXPECT_EQ(shots[t].savedEye, follow[t].savedEye);
            EXPECT_EQ(shots[t].savedLook, follow[t].savedLook);
            EXPECT_EQ(shots[t].savedPivot, follow[t].savedPivot);
            // Not vacuous: the follow camera is nowhere near the part.
            EXPECT_NE(shots[t].eye, (Xyz{1030, -120, 2050}));
            EXPECT_NE(shots[t].eye, (Xyz{-450, -80, 270}));
        }
    }
}

}  // namespace
}  // namespace tn::game
