// The draw list: which objects get an item, where the item lies (on the
// ground, under holes, on a platform, on the object's parent), its size above
// the ground, its tilt from the corner probes, and the 40-item cap.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <tuple>

#include "support/actor_model_builder.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

constexpr std::uint16_t kChainId = 50;   // the scene's three-node model
constexpr std::uint16_t kSingleId = 51;  // the scene's one-node model
constexpr std::uint16_t kUnknownId = 52;

// A zone of 8 x 8 floor cells at the origin, with some cells changed.
std::vector<std::uint8_t> groundWith(std::vector<std::tuple<int, int, std::int8_t>> changes,
                                     std::int32_t base = 0) {
    std::vector<std::vector<std::int8_t>> cells(8, std::vector<std::int8_t>(8, 0));
    for (const auto& [row, column, v] : changes)
        cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = v;
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
    h.zones.back().base = base;
    return h.write();
}

// A level and its scene: a three-node model (node 1 hangs 100 units along x
// from node 0) and a one-node model, both in the scene's model map. The
// player draws the one-node model; actors name theirs.
class DrawLevel {
  public:
    explicit DrawLevel(std::vector<std::uint8_t> ground = groundWith({}),
                       std::array<std::int32_t, 3> start = {160, 0, 160}) {
        level_.entity(orlPlayerEntity(start, 0));
        level_.ground(ground);
        ChainModelOptions chain;
        chain.nodes = 3;
        scene_->actorModels.push_back(makeChainModel(chain));
        ChainModelOptions single;
        single.nodes = 1;
        scene_->actorModels.push_back(makeChainModel(single));
        scene_->modelIndexById = {{kChainId, 0}, {kSingleId, 1}};
    }

    // An entity (chunk 7) whose template draws scene model `modelIndex` under draw id `drawId`.
    DrawLevel& actor(std::int16_t drawId, std::uint32_t modelIndex, std::vector<OrlTag> tags) {
        SceneActor sa;
        sa.modelIndex = modelIndex;
        sa.source = static_cast<std::uint32_t>(level_.script.size());
        scene_->actors.push_back(sa);
        tags.push_back(orlDrawParam(drawId));
        level_.entity(orlEntity(0x07, std::move(tags)));
        return *this;
    }
    OrlLevelWriter& level() { return level_; }

    // The world with every pose set to its model's base pose, the actors
    // updated and in view this tick, and every actor in the update order.
    std::unique_ptr<game::OrlWorld> build() {
        auto w = buildWorld(level_, scene_.get());
        w->playerModel = &scene_->actorModels[1];
        w->playerDrawParam = kSingleId;
        w->player.pose = Pose{};
        w->player.pose.applyFrame(scene_->actorModels[1].basePose, 0);
        for (std::size_t i = 0; i < w->actors.size(); ++i) {
            game::OrlActor& a = w->actors[i];
            const std::int32_t m = w->templates[static_cast<std::size_t>(a.templateIndex)].modelIndex;
            a.pose = Pose{};
            if (m >= 0)
                a.pose.applyFrame(scene_->actorModels[static_cast<std::size_t>(m)].basePose, 0);
            a.updated = 1;
            w->updateOrder.push_back(i);
        }
        return w;
    }

  private:
    OrlLevelWriter level_;
    std::unique_ptr<Scene> scene_ = std::make_unique<Scene>();
};

std::vector<game::OrlDrawItem> playerItems(game::OrlWorld& w, std::int32_t y) {
    w.player.pos.y = y;
    return w.drawList();
}

TEST(DrawList, PlayerItemShrinksAboveTheGround) {
    // Ground at 0: 4096 + 4 × (y − 0), at least 2048.
    const struct {
        std::int32_t y;
        std::int32_t scale;
    } rows[] = {{0, 4096}, {-1, 4092}, {-256, 3072}, {-511, 2052}, {-512, 2048}, {-5000, 2048}};
    DrawLevel d;
    auto w = d.build();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.y);
        const auto items = playerItems(*w, r.y);
        ASSERT_EQ(items.size(), 1u);
        const game::OrlDrawItem& it = items[0];
        EXPECT_EQ(it.scale, r.scale);
        EXPECT_EQ(std::make_tuple(it.model, it.pos.x, it.pos.y, it.pos.z, it.index),
                  std::make_tuple(kSingleId, 160, 0, 160, -1));
        EXPECT_EQ(std::make_tuple(it.angleX, it.angle, it.angleZ), std::make_tuple(0, 0, 0));
    }
}

TEST(DrawList, PlayerItemCarriesTheVariantAndHeading) {
    DrawLevel d;
    auto w = d.build();
    w->player.drawVariant = 3;
    w->player.angle = 700;
    const auto items = w->drawList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].variant, 3);
    EXPECT_EQ(items[0].angle, 700);
}

TEST(DrawList, CameraFlagsDecideThePlayerItemAndTheGroundBelowIt) {
    DrawLevel d;
    auto w = d.build();
    w->camera.flags = 0x20;
    EXPECT_TRUE(w->drawList().empty());
    // Between the height limit (-100) and the ground: the item lies at the
    // object, full size, unless a part camera runs, which leaves it at the
    // limit.
    w->camera.flags = 0;
    w->heightLimit = -100;
    auto items = playerItems(*w, -50);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::make_tuple(items[0].pos.y, items[0].scale), std::make_tuple(-50, 4096));
    w->camera.flags = 0x100;
    items = playerItems(*w, -50);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::make_tuple(items[0].pos.y, items[0].scale), std::make_tuple(-100, 4096));
}

TEST(DrawList, HeightLimitCapsTheGround) {
    DrawLevel d;
    auto w = d.build();
    w->heightLimit = -100;
    // g = min(-100, 0) = -100; the object 200 above it: 4096 − 800.
    const auto items = playerItems(*w, -300);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::make_tuple(items[0].pos.y, items[0].scale), std::make_tuple(-100, 3296));
}

TEST(DrawList, HolesLeadToTheZoneBelow) {
    // An upper zone of holes (base -300) over a floor zone (base 0).
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(
        0, std::vector<std::vector<std::int8_t>>(8, std::vector<std::int8_t>(8, game::kCellHole))));
    h.zones.back().base = -300;
    h.zones.back().top = -1000;
    h.zones.push_back(HeightfieldZoneSpec::grid(
        1, std::vector<std::vector<std::int8_t>>(8, std::vector<std::int8_t>(8, 0))));
    h.zones.back().base = 0;
    h.zones.back().top = -300;
    DrawLevel d(h.write());
    auto w = d.build();
    w->player.zone = 0;
    const auto items = playerItems(*w, -400);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::make_tuple(items[0].pos.y, items[0].scale), std::make_tuple(0, 2496));
}

TEST(DrawList, HoleAtTheBottomOfTheIntRangeEndsTheWalk) {
    // A zone of holes whose base is the largest y there is: there is nothing
    // below, and the walk must not step past it.
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(
        0, std::vector<std::vector<std::int8_t>>(8, std::vector<std::int8_t>(8, game::kCellHole))));
    h.zones.back().base = kMax;
    h.zones.back().top = kMax - 1000;
    DrawLevel d(h.write(), {160, kMax - 10, 160});
    auto w = d.build();
    w->player.zone = 0;
    const auto items = playerItems(*w, kMax - 10);
    ASSERT_EQ(items.size(), 1u);
    // g = min(0x7fff, base) is above the object, which the item then follows.
    EXPECT_EQ(std::make_tuple(items[0].pos.y, items[0].scale), std::make_tuple(kMax - 10, 4096));
}

TEST(DrawList, CornerProbesTiltTheItem) {
    // The player's box reaches 30 units each way: from (160, 160) its corners
    // lie in cells (row 3, column 3) = o, (3, 4) = m and (4, 3) = l.
    // angleX = atan2(60 (l − o), −3600), angleZ = atan2(60 (m − o), −3600).
    const struct {
        const char* name;
        std::vector<std::tuple<int, int, std::int8_t>> cells;
        std::int16_t angleX, angle, angleZ;
    } rows[] = {
        {"flat", {}, 0, 0, 0},
        {"m 30 above", {{3, 4, -30}}, 2048, 0, -1746},
        {"l 20 above", {{4, 3, -20}}, -1838, 0, 2048},
        {"m 34 above", {{3, 4, -34}}, 2048, 0, -1712},
        {"m 40 above: a step, taken as flat", {{3, 4, -40}}, 0, 0, 0},
        {"m a barrier: flat", {{3, 4, game::kCellBarrier}}, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        DrawLevel d(groundWith(r.cells));
        auto w = d.build();
        w->player.angle = 100;
        w->player.box = {-30, 0, -30, 30, -100, 30};
        const auto items = w->drawList();
        ASSERT_EQ(items.size(), 1u);
        const bool flat = r.angleX == 0 && r.angleZ == 0;
        EXPECT_EQ(std::make_tuple(items[0].angleX, items[0].angle, items[0].angleZ),
                  std::make_tuple(r.angleX, flat ? std::int16_t{100} : r.angle, r.angleZ));
        EXPECT_EQ(items[0].pos.y, 0);
    }
}

TEST(DrawList, ItemOnAPlatformActor) {
    // A walk-on platform of class 2 at y -200, box -60..60 across, its box
    // top at -80 (so it is found when -200 − 80 + 40 = -240 lies between the
    // object and the ground). The player stands 100 above it at the same x
    // and z: y = -200 + (-80 × 4096) / 4097 = -279 (truncated), scale
    // 4096 − 4 × (-279 + 300) = 4012, the platform's angles.
    const struct {
        const char* name;
        std::uint32_t kind;
        std::uint8_t classByte;
        std::int32_t dx;
        std::int16_t margin;
        bool onPlatform;
    } rows[] = {
        {"walk-on", 0x8, 2, 0, 0, true},
        {"kind 0x1 excludes it", 0x9, 2, 0, 0, false},
        {"another class", 0x8, 3, 0, 0, false},
        {"no platform kind", 0x2, 2, 0, 0, false},
        {"beside the box", 0x8, 2, 100, 0, false},
        {"beside the box, within the margin", 0x8, 2, 100, 50, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        DrawLevel d;
        d.actor(
            0, 1,
            {orlPosition(160, -200, 160), orlAngles(0, 300, 0), orlFlags(r.kind), orlClassByte(r.classByte),
             orlBoxLow(-60, 0, -60), orlBoxHigh(60, -80, 60, 90), orlMargin(r.margin)});
        auto w = d.build();
        w->player.pos = {160 + r.dx, -300, 160};
        const auto items = w->drawList();
        ASSERT_EQ(items.size(), 1u);  // the platform has draw id 0: no item
        const game::OrlDrawItem& it = items[0];
        if (r.onPlatform) {
            EXPECT_EQ(std::make_tuple(it.pos.y, it.scale, it.angleX, it.angle, it.angleZ),
                      std::make_tuple(-279, 4012, 0, 300, 0));
        } else {
            // On the ground 300 below: 4096 − 1200.
            EXPECT_EQ(std::make_tuple(it.pos.y, it.scale, it.angle), std::make_tuple(0, 2896, 0));
        }
    }
}

TEST(DrawList, ItemOnTheParentWalkOnActor) {
    // The player's platform is a walk-on actor: the item keeps the player's
    // y and takes the platform's angles.
    DrawLevel d;
    d.actor(0, 1, {orlPosition(160, -200, 160), orlAngles(10, 20, 30), orlFlags(0x8)});
    auto w = d.build();
    w->player.pos = {160, -280, 160};
    w->player.platform = 0;
    auto items = w->drawList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(
        std::make_tuple(items[0].pos.y, items[0].scale, items[0].angleX, items[0].angle, items[0].angleZ),
        std::make_tuple(-280, 4096, 10, 20, 30));
    // A freed platform slot is no parent.
    w->actors[0].free = 1;
    items = w->drawList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::make_tuple(items[0].pos.y, items[0].angle), std::make_tuple(0, 0));
}

TEST(DrawList, WhichActorsGetAnItem) {
    DrawLevel d;
    const auto at = [](std::int32_t x) { return orlPosition(x, 0, 160); };
    d.actor(kChainId, 0, {at(40)})                    // 0: drawn, at its node 1
        .actor(kSingleId, 1, {at(80)})                // 1: drawn, at its position
        .actor(kUnknownId, 1, {at(120)})              // 2: id not in the model map
        .actor(0, 1, {at(160)})                       // 3: draw id 0
        .actor(kSingleId, 1, {at(200), orlClass(7)})  // 4: type 7
        .actor(kSingleId, 1, {at(240)})               // 5: not updated
        .actor(kSingleId, 1, {at(280)})               // 6: out of view
        .actor(kSingleId, 1, {at(300)})               // 7: free
        .actor(kSingleId, 1, {at(310)});              // 8: drawn
    auto w = d.build();
    w->camera.flags = 0x20;  // no player item
    w->actors[5].updated = 0;
    w->actors[6].inView = 0;
    w->actors[7].free = 1;
    const auto items = w->drawList();
    std::vector<std::tuple<std::int32_t, std::uint16_t, std::int32_t>> got;
    for (const auto& it : items)
        got.emplace_back(it.index, it.model, it.pos.x);
    const std::vector<std::tuple<std::int32_t, std::uint16_t, std::int32_t>> want = {
        {0, kChainId, 140}, {1, kSingleId, 80}, {8, kSingleId, 310}};
    EXPECT_EQ(got, want);
    for (const auto& it : items)
        EXPECT_EQ(it.variant, 0);
}

TEST(DrawList, AnimationBoxOrTheActorsOwnBoxTilts) {
    // The actor's own box reaches 30 units each way, over a corner 30 above;
    // an animation box that stays in the centre cell sees flat ground.
    DrawLevel d(groundWith({{3, 4, -30}}));
    d.actor(kSingleId, 1, {orlPosition(160, 0, 160), orlBoxLow(-30, 0, -30), orlBoxHigh(30, -100, 30, 50)});
    auto w = d.build();
    w->camera.flags = 0x20;
    auto items = w->drawList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::make_tuple(items[0].angleX, items[0].angleZ), std::make_tuple(2048, -1746));
    w->actors[0].pose.box = {1, 0, 1, 5, 0xff9c, 5, 20};  // 1..5: inside cell (4, 4)
    items = w->drawList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::make_tuple(items[0].angleX, items[0].angleZ), std::make_tuple(0, 0));
}

TEST(DrawList, AtMostFortyItems) {
    // Directly: 39 items take one more; 40 take none.
    DrawLevel d;
    auto w = d.build();
    game::OrlDrawSource s;
    s.model = kSingleId;
    s.object = &w->player;
    s.pos = w->player.pos;
    s.actorModel = w->playerModel;
    s.pose = &w->player.pose;
    for (const std::size_t before : {std::size_t{39}, std::size_t{40}}) {
        std::vector<game::OrlDrawItem> list(before);
        w->addDrawItem(list, s);
        EXPECT_EQ(list.size(), std::size_t{40}) << before;
    }
    // Through the list: the player and 45 actors give 40 items, the player first.
    DrawLevel many;
    for (int i = 0; i < 45; ++i)
        many.actor(kSingleId, 1, {orlPosition(10 * i, 0, 100)});
    auto m = many.build();
    const auto items = m->drawList();
    ASSERT_EQ(items.size(), 40u);
    EXPECT_EQ(items[0].index, -1);
    EXPECT_EQ(items[39].index, 38);
}

TEST(DrawList, NothingWithoutASceneOrAPose) {
    auto bare = buildWorld(worldLevel());
    EXPECT_TRUE(bare->drawList().empty());
    DrawLevel d;
    auto w = d.build();
    w->player.pose = Pose{};
    EXPECT_TRUE(w->drawList().empty());
}

}  // namespace
}  // namespace tn::test
