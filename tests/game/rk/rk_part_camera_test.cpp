// The camera put on an actor's camera part: the part's world position and
// forward axis through the pose chain, smoothing, the saved points, the
// actors and parts that are skipped, hostile parent chains, and the tick
// that runs the pass from its second tick on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/game_values.h"

namespace tn::game {
namespace {

using test::Xyz;
using test::xyz;

class RkPartCameraTest : public ::testing::Test {
  protected:
    void SetUp() override { RkBodyRegistry::instance().reset(); }
    void TearDown() override { RkBodyRegistry::instance().reset(); }
};

PoseNode partCamNode(std::int32_t parent, std::array<std::int32_t, 3> translation, std::uint16_t flags = 0) {
    PoseNode n;
    n.parent = parent;
    n.translation = translation;
    n.flags = flags;
    return n;
}

// A listed, present actor at (1000, 0, 2000) whose root part sits 100 above
// its position and whose camera part sits 50 ahead of the root.
RkActor& partCamActor(RkWorld& w, std::int32_t id) {
    RkActor& a = w.actors.emplace_back();
    a.id = id;
    a.serial = static_cast<std::uint32_t>(id);
    a.present = 1;
    a.actorClass = 6;  // a class whose routine does nothing: stays through ticks
    a.position = {1000, 0, 2000};
    a.pose.nodes = {partCamNode(-1, {0, -100, 0}), partCamNode(0, {0, 0, 50}, 0x40)};
    w.activeCacheOwner = nullptr;
    return a;
}

TEST_F(RkPartCameraTest, EyeAndLookFollowThePartChain) {
    using Prepare = void (*)(RkActor&);
    struct Case {
        const char* name;
        Prepare setup;
        Xyz eye, look;
    };
    const Case cases[] = {
        {"identity", [](RkActor&) {}, {1000, -100, 2050}, {1000, -100, 3250}},
        // Yaw 1024 turns +z into +x.
        {"actor yaw", [](RkActor& a) { a.angles[1] = 1024; }, {1050, -100, 2000}, {2250, -100, 2000}},
        {"part angles turn the children",
         [](RkActor& a) {
             a.pose.nodes[0].angles = {0, 1024, 0};
         },
         {1050, -100, 2000},
         {2250, -100, 2000}},
        // Scale 2: the child's offset doubles and so does the forward axis.
        {"part scale",
         [](RkActor& a) {
             a.pose.nodes[0].scale = {8192, 8192, 8192};
         },
         {1000, -100, 2100},
         {1000, -100, 4500}},
        // A part naming itself as its parent: the chain stops at 64 parts,
        // each adding its 50 units.
        {"looping chain", [](RkActor& a) { a.pose.nodes[1].parent = 1; }, {1000, 0, 5200}, {1000, 0, 6400}},
        {"parent out of range",
         [](RkActor& a) { a.pose.nodes[1].parent = 99; },
         {1000, 0, 2050},
         {1000, 0, 3250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        c.setup(partCamActor(*w, 5));
        w->cameraControl = 0x200;
        w->camSavedPivot = {7, 7, 7};
        w->partCameraPass();
        EXPECT_EQ(w->cameraControl, 0x100u);
        EXPECT_EQ(xyz(w->camEye), c.eye);
        EXPECT_EQ(xyz(w->camPivot), c.eye);
        EXPECT_EQ(xyz(w->camLookA), c.look);
        EXPECT_EQ(xyz(w->camSavedPivot), (Xyz{7, 7, 7}));
    }
}

TEST_F(RkPartCameraTest, SmoothingAndSavedPoints) {
    // Smooth: a part 800 away moves the eye by 800 >> 3 = 100; the look-at
    // point moves by (2450 − 1350 − 1200) >> 3 = −13 toward its target.
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    partCamActor(*w, 5).collideFlags = 0x40;
    w->camEye = {1000, -100, 1250};
    w->camLookA = {1000, -100, 2450};
    w->partCameraPass();
    EXPECT_EQ(xyz(w->camEye), (Xyz{1000, -100, 1350}));
    EXPECT_EQ(xyz(w->camLookA), (Xyz{1000, -100, 2463}));
    EXPECT_EQ(xyz(w->camPivot), (Xyz{1000, -100, 1350}));

    // Saved points: the next follow update starts from the part's view,
    // with the pivot 400 ahead of the eye.
    auto s = std::make_unique<RkWorld>(RkWorld::Blank{});
    partCamActor(*s, 5).collideFlags = 0x20;
    s->partCameraPass();
    EXPECT_EQ(xyz(s->camEye), (Xyz{1000, -100, 2050}));
    EXPECT_EQ(xyz(s->camSavedEye), (Xyz{1000, -100, 2050}));
    EXPECT_EQ(xyz(s->camSavedLook), (Xyz{1000, -100, 3250}));
    EXPECT_EQ(xyz(s->camPivot), (Xyz{1000, -100, 2450}));
    EXPECT_EQ(xyz(s->camSavedPivot), (Xyz{1000, -100, 2450}));
}

TEST_F(RkPartCameraTest, SkippedActorsAndPartsLeaveTheCamera) {
    using Prepare = void (*)(RkActor&);
    struct Case {
        const char* name;
        Prepare setup;
    };
    const Case cases[] = {
        {"hidden camera part", [](RkActor& a) { a.pose.nodes[1].flags = 0x8040; }},
        {"no camera part", [](RkActor& a) { a.pose.nodes[1].flags = 0x0004; }},
        {"not present", [](RkActor& a) { a.present = 0; }},
        {"finished", [](RkActor& a) { a.flagsA |= kRkFlagsAFinished; }},
        {"no pose", [](RkActor& a) { a.pose.nodes.clear(); }},
        {"state without part camera",
         [](RkActor& a) {
             a.states.resize(1);
             a.states[0].aimFlags = 0x20000;
             a.stateIndex = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        c.setup(partCamActor(*w, 5));
        w->cameraControl = 0x301;
        w->camEye = {1, 2, 3};
        w->camLookA = {4, 5, 6};
        w->camPivot = {7, 8, 9};
        w->partCameraPass();
        EXPECT_EQ(w->cameraControl, 0x001u);
        EXPECT_EQ(xyz(w->camEye), (Xyz{1, 2, 3}));
        EXPECT_EQ(xyz(w->camLookA), (Xyz{4, 5, 6}));
        EXPECT_EQ(xyz(w->camPivot), (Xyz{7, 8, 9}));
    }
}

TEST_F(RkPartCameraTest, TheLastCameraPartWins) {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    partCamActor(*w, 5);
    partCamActor(*w, 6).position = {-3000, 40, 0};
    w->partCameraPass();
    EXPECT_EQ(xyz(w->camEye), (Xyz{-3000, -60, 50}));
}

TEST_F(RkPartCameraTest, TheTickMovesTheEyeFromItsSecondTick) {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    partCamActor(*w, 5);
    w->tick(PadInput{}, PadInput{});
    // First tick: the reset behind player 0 at the origin, no part camera.
    EXPECT_EQ(w->cameraControl & 0x100u, 0u);
    EXPECT_EQ(xyz(w->camEye), (Xyz{0, 0, -100}));
    w->tick(PadInput{}, PadInput{});
    EXPECT_EQ(w->cameraControl & 0x100u, 0x100u);
    EXPECT_EQ(xyz(w->camEye), (Xyz{1000, -100, 2050}));
    EXPECT_EQ(xyz(w->camLookA), (Xyz{1000, -100, 3250}));
    // Moving the actor moves the eye on the next tick.
    w->actors.front().position.x += 500;
    w->tick(PadInput{}, PadInput{});
    EXPECT_EQ(xyz(w->camEye), (Xyz{1500, -100, 2050}));
}

}  // namespace
}  // namespace tn::game
