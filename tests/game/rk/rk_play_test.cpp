// Playing a course: generic actors wander and walk under collision while the
// players follow seeded pads. A short soak checks what must hold after every
// tick (nobody ends inside a wall or the floor, ids, serials and slot bits
// stay consistent, no actor hangs on a removed one), and the same pads give
// the same state hash in two fresh processes and after another world ran in
// this one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_play_replay.h"
#include "support/child_runs.h"
#include "support/rk_play_course.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

using tn::test::PlayBox;
using tn::test::playDeepest;
using tn::test::playDeepOnlyAtVerticalEdges;
using tn::test::playDepth;
using tn::test::playDistance;
using tn::test::playOnCourse;
using tn::test::playSolids;
using tn::test::playWallTop;

constexpr const char* kPlayChildVariable = "TN_RK_PLAY_CHILD";
constexpr const char* kPlayHashTag = "rk play hash ";
// The sanitizer build's moves cost about ten times as much; CI runs it on
// two cores. Longer soaks are run by hand with TN_RK_PLAY_TICKS.
#ifdef __SANITIZE_ADDRESS__
constexpr int kPlayTicks = 40;
#else
constexpr int kPlayTicks = 400;
#endif

int playTicks() {
    if (const char* v = std::getenv("TN_RK_PLAY_TICKS"))
        return std::max(1, std::atoi(v));
    return kPlayTicks;
}

// The pad seeds of the soaks: 1 and 7, or a comma-separated list in
// TN_RK_PLAY_SEEDS for longer runs by hand.
std::vector<std::uint32_t> playSeeds() {
    std::vector<std::uint32_t> seeds;
    if (const char* v = std::getenv("TN_RK_PLAY_SEEDS")) {
        while (*v != '\0') {
            char* end = nullptr;
            const unsigned long seed = std::strtoul(v, &end, 10);
            if (end == v)
                break;
            seeds.push_back(static_cast<std::uint32_t>(seed));
            v = *end == ',' ? end + 1 : end;
        }
    }
    if (seeds.empty())
        seeds = {1, 7};
    return seeds;
}

// What the wall check keeps of each actor from one tick to the next.
struct PlayMover {
    V3 position;
    double speed = 0;      // units per tick
    double depth = 0;      // deepest reach into a solid
    bool outside = false;  // left the course over the top of its walls
};
using PlayMovers = std::map<std::int32_t, PlayMover>;

double playSpeed(const std::array<std::int32_t, 3>& velocity) {
    // The velocity is stored × 16.
    double s = 0;
    for (std::int32_t v : velocity)
        s += static_cast<double>(v) * v;
    return std::sqrt(s) / 16.0;
}

// The deepest an actor may end inside a solid after its collision move.
// Alone, one unit of rounding: the rest of the motion after the solver's
// last contact pass is rounded away from zero per component, up to a unit
// past the time the pass tested. At a pillar's vertical edge the excess of
// x and z adds up along the edge's horizontal normal, to less than √2
// (kPlayEdgeRestDepth, allowed only while every solid the walker reaches
// into is reached at a vertical edge; the soak's walker 79 of seed 11 on
// the grid at tick 8153,
// RkMoveEdgeTest.RestRoundedAwayFromZeroCarriesTheSpherePastAPillarEdge).
// (A sphere sliding into a wall while a neighbour grazes its side meets
// the neighbour at time 0 on every solver pass and the wall never gets its
// turn; the rest of the motion left after the last pass is tested against
// the level and stops at the wall,
// RkMoveGrazeTest.WallStopsTheRestAGrazingNeighbourLeavesAfterTheLastPass.
// Before, it was taken whole, and a soak allowed the tick's motion here.)
// With a neighbour in contact (at the start or the end of the tick: the
// neighbour moves before or after it) the movement's own rules allow more,
// and each is bounded:
// - a neighbour moving into the mover has its velocity taken out of the
//   motion the solver slides (given back to the velocity afterwards only),
//   so a graze lets through the motion relative to that neighbour: up to
//   the neighbour's speed more
//   (RkMoveGrazeTest.NeighbourMovingIntoTheMoverSlidesItsRelativeMotionUpToTheWall);
// - pushes out of overlapping neighbours that stay within the push limit
//   (5 units a pass) are not checked against the level, and a polygon
//   whose far side the pass's planned end already clears gets no push out
//   of it; when a neighbour then stops the mover it keeps the depth it had
//   plus those pushes, tick after tick
//   (RkMovePressedTest.WedgedSphereKeepsTheDepthNeighboursPressedItTo). One
//   pass's worth of pushes a tick is allowed on top of the depth before;
// - neighbours in contact on opposite sides squeeze it: their pushes nearly
//   cancel, what is left stays within the push limit, and it comes again in
//   every pass of the solver while they overlap it, a unit or two each, up
//   to 11 passes of 5 units
//   (RkMoveWedgedTest.WalkerWedgedBetweenNeighboursSinksIntoAPillarInEveryPass,
//   the soak's walker 42 of seed 118 in the room at tick 4656, 11 into a
//   pillar). A wedged walker is allowed any depth short of the face.
// None of them carries the centre past a wall's face (a depth of the
// radius): from there no polygon would push it back.
// Calls `visit(b, bStart)` for each walker b that comes within `reach(b)`
// of `a` at the start or the end of its move, before or after theirs
// (bStart: where b started its own move).
template <typename Reach, typename Visit>
void forEachPlayNeighbour(const RkActor& a, const PlayMover* before, const PlayMovers& movers,
                          const std::vector<RkActor*>& actors, Reach reach, Visit visit) {
    const V3 startOf = before != nullptr ? before->position : a.position;
    for (const RkActor* b : actors) {
        if (b == &a)
            continue;
        const auto it = movers.find(b->id);
        const V3 bStart = it != movers.end() ? it->second.position : b->position;
        const double near =
            std::min({playDistance(startOf, bStart), playDistance(startOf, b->position),
                      playDistance(a.position, bStart), playDistance(a.position, b->position)});
        if (near <= reach(*b))
            visit(*b, bStart);
    }
}

// The walkers in contact with `a`: within the two radii and 2 units.
constexpr double kPlayContact = 2.0 * tn::test::kRkCourseRadius + 2;

template <typename Visit>
void forEachPlayContact(const RkActor& a, const PlayMover* before, const PlayMovers& movers,
                        const std::vector<RkActor*>& actors, Visit visit) {
    forEachPlayNeighbour(
        a, before, movers, actors, [](const RkActor&) { return kPlayContact; }, visit);
}

// The fastest a walker moved (units a tick), before its move or after.
double playFastest(const RkActor& b, const PlayMovers& movers) {
    const auto it = movers.find(b.id);
    return std::max(playSpeed(b.velocity), it != movers.end() ? it->second.speed : 0.0);
}

// The fastest speed (units a tick) of the walkers in contact with `a`; -1
// when none was.
double playNeighbourSpeed(const RkActor& a, const PlayMover* before, const PlayMovers& movers,
                          const std::vector<RkActor*>& actors) {
    double neighbourSpeed = -1;
    forEachPlayContact(a, before, movers, actors, [&](const RkActor& b, const V3&) {
        neighbourSpeed = std::max(neighbourSpeed, playFastest(b, movers));
    });
    return neighbourSpeed;
}

// Whether two walkers in contact with `a` stand on opposite sides of it: the
// directions from its start to theirs (where each started or ended), on the
// floor, more than a right angle apart.
bool playWedged(const RkActor& a, const PlayMover* before, const PlayMovers& movers,
                const std::vector<RkActor*>& actors) {
    const V3 startOf = before != nullptr ? before->position : a.position;
    struct Side {
        std::int32_t id;
        double x, z;
    };
    std::vector<Side> sides;
    forEachPlayContact(a, before, movers, actors, [&](const RkActor& b, const V3& bStart) {
        for (const V3& at : {bStart, b.position})
            sides.push_back(
                {b.id, static_cast<double>(at.x - startOf.x), static_cast<double>(at.z - startOf.z)});
    });
    for (const Side& p : sides)
        for (const Side& q : sides)
            if (p.id != q.id && p.x * q.x + p.z * q.z < 0)
                return true;
    return false;
}

// Whether a walker could meet `a` in this tick: in contact, or near enough
// that the two's motions of the tick (the fastest each went) bring it there.
// A partner moving fast toward the mover is met from farther than contact.
bool playNeighbourWithinReach(const RkActor& a, const PlayMover* before, const PlayMovers& movers,
                              const std::vector<RkActor*>& actors) {
    const double own = std::max(playSpeed(a.velocity), before != nullptr ? before->speed : 0.0);
    bool any = false;
    forEachPlayNeighbour(
        a, before, movers, actors,
        [&](const RkActor& b) { return kPlayContact + own + playFastest(b, movers); },
        [&](const RkActor&, const V3&) { any = true; });
    return any;
}

double playAllowedDepth(const RkActor& a, const PlayMover* before, const PlayMovers& movers,
                        const std::vector<RkActor*>& actors, const std::vector<PlayBox>& solids) {
    constexpr double kPushLimit = 5;
    double allowed = playDeepOnlyAtVerticalEdges(solids, a.position) ? tn::test::kPlayEdgeRestDepth : 1.0;
    const double neighbourSpeed = playNeighbourSpeed(a, before, movers, actors);
    constexpr double kFace = tn::test::kRkCourseRadius;
    if (neighbourSpeed >= 0)
        allowed += neighbourSpeed + kPushLimit + (before != nullptr ? before->depth : 0.0);
    if (neighbourSpeed >= 0 && playWedged(a, before, movers, actors))
        allowed = kFace;
    return std::min(allowed, kFace);
}

void checkPlayInvariants(RkWorld& w, const tn::test::RkPlayCourseOptions* options,
                         const std::vector<PlayBox>* solids, int tick, PlayMovers* movers) {
    std::set<std::int32_t> ids;
    std::set<std::uint32_t> serials;
    std::size_t slots = 0;
    const std::vector<RkActor*> actors = w.activeActors();
    PlayMovers now;
    for (RkActor* a : actors) {
        EXPECT_TRUE(ids.insert(a->id).second) << "tick " << tick << " id " << a->id;
        EXPECT_TRUE(serials.insert(a->serial).second) << "tick " << tick << " serial " << a->serial;
        if (a->slot >= 0) {
            ++slots;
            ASSERT_LT(static_cast<std::size_t>(a->slot), w.slotsUsed.size());
            EXPECT_TRUE(w.slotsUsed[static_cast<std::size_t>(a->slot)]) << "tick " << tick;
        }
        if (a->parentId >= 0) {
            EXPECT_NE(w.findActor(a->parentId), nullptr) << "tick " << tick << " parent " << a->parentId;
        }
        if (solids == nullptr || movers == nullptr)
            continue;
        // Whatever touched it, no actor leaves the course through its walls
        // or floor: its centre stays within the walls and above the floor,
        // unless it came from above the walls' tops. A partner's share of
        // its velocity, taken in each solver pass that names the partner, can
        // throw a walker that high on the floor grid, whose walls stand under
        // an open sky; it comes down on their far side. In the closed room
        // the same lift stays inside
        // (RkMoveShareTest.SinkingPartnersShareTakenTwiceLiftsAWalkerOverAWall,
        // the soak's walker 60 of seed 4 on the narrow course at tick 2899).
        const auto before = movers->find(a->id);
        const bool cameOver =
            before != movers->end() &&
            (before->second.outside ||
             before->second.position.y + tn::test::kRkCourseRadius <= playWallTop(*options));
        const bool inside = playOnCourse(*options, a->position);
        // The same shares can carry a walker that starts below the tops up
        // and over a wall within one move: allowed only with a neighbour the
        // tick's motions can bring into contact (a partner at the velocity
        // limit is met from farther than contact:
        // RkMoveOverTest.PartnerMetOnTheWayCarriesAWalkerOverAWall, the
        // soak's walker 14 of seed 13 on the grid at tick 14736) and when
        // the straight path of its centre keeps its radius (less a unit of
        // rounding) from every solid, so that no wall was passed through
        // (RkMoveOverTest.PartnersShareTakenTwiceCarriesAWalkerOverAWallInOneMove,
        // the soak's walker 19 of seed 41 on the narrow course at tick 3450).
        const bool liftedOver = !inside && !cameOver && before != movers->end() &&
                                playNeighbourWithinReach(*a, &before->second, *movers, actors) &&
                                std::all_of(solids->begin(), solids->end(), [&](const PlayBox& b) {
                                    return tn::test::playClearance(b, before->second.position, a->position) >=
                                           tn::test::kRkCourseRadius - 1.0;
                                });
        EXPECT_TRUE(inside || cameOver || liftedOver)
            << "tick " << tick << " actor " << a->id << " left the course at " << a->position.x << ","
            << a->position.y << "," << a->position.z;
        const double depth = playDeepest(*solids, a->position);
        now[a->id] = {a->position, playSpeed(a->velocity), depth, !inside};
        // An actor that touched another body this tick (flagsA 0x40, 0x80)
        // had its displacement changed by the touch exchange after its move
        // and can end a few units inside a wall; the others are placed by
        // their collision move alone.
        // (Outside, the solids beyond the walls mean nothing.)
        if (!inside || (a->flagsA & 0xc0u) || depth <= 1.0)
            continue;
        EXPECT_LE(depth, playAllowedDepth(*a, before != movers->end() ? &before->second : nullptr, *movers,
                                          actors, *solids))
            << "tick " << tick << " actor " << a->id << " at " << a->position.x << "," << a->position.y << ","
            << a->position.z;
    }
    if (movers != nullptr)
        *movers = std::move(now);
    EXPECT_EQ(static_cast<std::size_t>(std::count(w.slotsUsed.begin(), w.slotsUsed.end(), true)), slots);
}

// One run of the course: the state hash after every tick, compared with the
// run's record.
std::vector<std::uint64_t> runPlayCourse(std::uint32_t seed, std::size_t actors, int ticks) {
    RkWorld w(RkWorld::Blank{});
    tn::test::RkPlayCourseOptions o;
    o.actors = actors;
    o.seed = seed;
    tn::test::buildRkPlayCourse(w, o);
    tn::test::RecordedRun run("RkPlay.pads" + std::to_string(seed) + ".actors" + std::to_string(actors));
    for (int t = 0; t < ticks; ++t)
        tn::test::tickRecorded(w, run, tn::test::rkCoursePad(seed, static_cast<std::uint32_t>(t)),
                               PadInput{});
    return run.hashes();
}

// The soak's courses: a room of single quads, the floor grid, and the floor
// grid with leaves narrower than a mover's reach.
struct PlayCourse {
    const char* name;
    bool grid;
    std::uint32_t narrowestLeaf;
};
constexpr PlayCourse kPlayCourses[] = {{"room", false, 128}, {"grid", true, 128}, {"narrow", true, 32}};

// Whether a course runs: all of them, or those named in TN_RK_PLAY_COURSES
// (comma-separated) for runs by hand.
bool playCourseChosen(const PlayCourse& course) {
    const char* v = std::getenv("TN_RK_PLAY_COURSES");
    if (v == nullptr)
        return true;
    for (std::string_view rest = v;;) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == course.name)
            return true;
        if (comma == std::string_view::npos)
            return false;
        rest.remove_prefix(comma + 1);
    }
}

void soakPlayCourse(bool checkWalls) {
    for (const PlayCourse& course : kPlayCourses)
        for (std::uint32_t seed : playSeeds()) {
            if (!playCourseChosen(course))
                continue;
            SCOPED_TRACE(course.name);
            SCOPED_TRACE(seed);
            RkBodyRegistry::instance().reset();
            RkWorld w(RkWorld::Blank{});
            tn::test::RkPlayCourseOptions o;
            o.actors = 100;
            o.seed = seed;
            o.gridFloor = course.grid;
            o.narrowestLeaf = course.narrowestLeaf;
            tn::test::buildRkPlayCourse(w, o);
            const std::vector<PlayBox> solids = playSolids(o);
            std::vector<V3> start;
            PlayMovers movers;
            for (const RkActor* a : w.activeActors()) {
                start.push_back(a->position);
                movers[a->id] = {a->position, playSpeed(a->velocity), playDeepest(solids, a->position)};
            }
            ASSERT_EQ(start.size(), 102u);
            const int ticks = playTicks();
            // Seeds given by hand have no record.
            tn::test::RecordedRun run(std::string("RkPlay.soak.") + course.name + ".seed" +
                                      std::to_string(seed));
            for (int t = 0; t < ticks; ++t) {
                const PadInput pad = tn::test::rkCoursePad(seed, static_cast<std::uint32_t>(t));
                if (std::getenv("TN_RK_PLAY_SEEDS") == nullptr)
                    tn::test::tickRecorded(w, run, pad, PadInput{});
                else
                    w.tick(pad, PadInput{});
                checkPlayInvariants(w, &o, checkWalls ? &solids : nullptr, t, &movers);
                if (::testing::Test::HasFailure())
                    return;
            }
            // The walkers did walk, and nothing was left to a later area.
            std::size_t moved = 0;
            const auto& now = w.activeActors();
            for (std::size_t i = 0; i < now.size() && i < start.size(); ++i)
                moved += (now[i]->position.x != start[i].x || now[i]->position.z != start[i].z) ? 1 : 0;
            EXPECT_GT(moved, 90u);
            for (const std::string& key : w.unsupported)
                EXPECT_EQ(key.rfind("class", 0), std::string::npos) << key;
        }
}

TEST(RkPlay, SoakWithSeededPadsKeepsTheWorldConsistent) {
    soakPlayCourse(false);
}

// Movers stay out of walls and floors, apart from what the movement's own
// rules let through (see playAllowedDepth), and none leaves the course. On
// the course with narrow leaves, walls between the gathering's probe points
// were missed before the leaves between them were walked, and spheres slid
// into the pillars within a few dozen ticks. Longer runs by hand
// (TN_RK_PLAY_TICKS, TN_RK_PLAY_SEEDS; bench/README.md has the last) once
// ended with walkers outside the course after some hundreds or thousands
// of ticks: pushes out of overlapping neighbours and the motion relative to
// a fast partner carried spheres past walls that the sweep had not gathered
// (rk_move_pressed_test.cpp, rk_move_graze_test.cpp); the sweep now gathers
// again before its shape would leave what it gathered. Later ones went
// through walls with the rest of a motion left after the solver's last pass
// (now tested against the level) or past a widened gathering full of floor
// polygons (now gathered nearest the path). Walkers in the course's corners
// ended 7 units inside a wall when a push limit took the centre back but
// left the pass's end where the pushes put it, and the wall the motion went
// into lay clear of that end (rk_move_limited_end_test.cpp).
TEST(RkPlay, SoakKeepsMoversOutOfWalls) {
    soakPlayCourse(true);
}

TEST(RkPlay, SamePadsSameHashInTwoProcessesAndAfterAnotherWorld) {
    constexpr int kTicks = 20;
    if (tn::test::isChildRun(kPlayChildVariable)) {
        tn::test::printChildHash(kPlayHashTag, tn::test::foldHashes(runPlayCourse(3, 16, kTicks)));
        return;
    }
    std::vector<std::uint64_t> here;
    const tn::test::ChildHashes children = tn::test::hashesOfTwoChildren(
        kPlayChildVariable, "RkPlay.SamePadsSameHashInTwoProcessesAndAfterAnotherWorld", kPlayHashTag, [&] {
            RkBodyRegistry::instance().reset();
            EXPECT_EQ(runPlayCourse(9, 6, 8).size(), 8u);  // another world first
            here = runPlayCourse(3, 16, kTicks);
        });
    ASSERT_EQ(children.exitCode, 0);
    EXPECT_EQ(children.first.size(), 16u);
    EXPECT_EQ(children.first, children.second);
    EXPECT_EQ(children.first, tn::test::hashText(tn::test::foldHashes(here)));
    // Other pads give another run: the hash sees the difference.
    EXPECT_NE(runPlayCourse(4, 16, kTicks), here);
}

}  // namespace
}  // namespace tn::game

namespace tn::game {
namespace {

// A sphere sliding diagonally along the foot of a pillar on the course's
// floor grid: the pillar's +x face (x = 232, z -552..-504 on the course of
// 1000 triangles) holds it, tick after tick, with leaves wider than the
// mover's reach and with leaves 64 wide (narrowest 32), where the face lies
// between the gathering's probe points (before the leaves between them
// were walked, the sphere ended 16 units inside).
TEST(RkPlay, SphereSlidingAlongAPillarFootStaysOutside) {
    struct Slide {
        V3 start;
        std::array<int, 3> step;
    };
    const Slide slides[] = {
        {{258, -24, -538}, {-16, 0, -16}}, {{258, -24, -538}, {-12, 0, -12}}, {{258, -24, -498}, {-8, 0, 8}}};
    const PlayBox pillar{{184, -400, -552}, {232, 0, -504}};
    for (const std::uint32_t leaf : {128u, 32u}) {
        SCOPED_TRACE(leaf);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        tn::test::RkPlayCourseOptions o;
        o.actors = 0;
        o.narrowestLeaf = leaf;
        tn::test::buildRkPlayCourse(w, o);
        w.frameStep = 2;
        w.players[1].position = {0, -24, 0};
        RkActor& p = w.players[0];
        RkStateRec follow;
        follow.stateFlags = 0x20000;  // the sweep follows the step at once
        follow.param30 = 4096;
        for (const Slide& s : slides) {
            p.position = s.start;
            p.velocity = {};
            p.flagsA = 0;
            std::vector<RkActor*> touched;
            for (int t = 0; t < 20; ++t) {
                const RkMoveResult r = w.move(p, s.step, touched, &follow, {});
                p.position = {p.position.x + r.moved.x, p.position.y + r.moved.y, p.position.z + r.moved.z};
                EXPECT_LE(playDepth(pillar, p.position, tn::test::kRkCourseRadius), 1.0)
                    << "from " << s.start.z << " step " << s.step[0] << " tick " << t << " at "
                    << p.position.x << "," << p.position.z;
                EXPECT_LE(p.position.y, -24) << "tick " << t;  // never into the floor
            }
        }
    }
}

// The player standing on the bare room's floor (a room of six quads whose
// octree root is an inner node) walks on it without sinking.
TEST(RkPlay, PlayerStandsOnTheBareRoomFloor) {
    RkBodyRegistry::instance().reset();
    RkWorld w(RkWorld::Blank{});
    tn::test::RkPlayCourseOptions o;
    o.actors = 1;
    o.gridFloor = false;
    o.walls = false;
    tn::test::buildRkPlayCourse(w, o);
    const std::int32_t standing = tn::test::rkPlayCourseFloorY(o) - tn::test::kRkCourseRadius;  // 736 - 24
    ASSERT_EQ(standing, 712);
    PadInput right;
    right.analog = 1;
    right.stickX = 255;
    right.stickY = 127;
    for (int t = 0; t < 20; ++t) {
        w.tick(right, PadInput{});
        for (const RkActor* a : w.activeActors()) {
            EXPECT_EQ(a->position.y, standing) << "tick " << t << " actor " << a->id;
            if (t > 0) {
                EXPECT_TRUE(a->flagsA & 0x2) << "tick " << t << " actor " << a->id;  // on a level floor
            }
        }
    }
    EXPECT_NE(w.players[0].position.x, -40);  // it did walk
}

// The player standing on the bare room's floor walks where the stick
// points and turns toward that heading. The camera is scripted: the follow
// camera would swing behind the turning player and move the heading the
// stick asks for.
TEST(RkPlay, PlayerWalksAndTurnsByThePad) {
    RkBodyRegistry::instance().reset();
    RkWorld w(RkWorld::Blank{});
    tn::test::RkPlayCourseOptions o;
    o.actors = 0;
    o.gridFloor = false;
    o.walls = false;
    tn::test::buildRkPlayCourse(w, o);
    // The camera looks along +z (heading 0); the stick held full right asks
    // for heading 0 + atan2(127, 0) = 1024, that is +x. A scripted camera
    // (eye at cameraPointA, looking at cameraPointB) stays there instead of
    // swinging behind the turning player.
    w.cameraPointA = {0, 0, -1000};
    w.cameraPointB = {0, 0, 0};
    w.cameraControl = 0x0c00;
    RkActor& p = w.players[0];
    // The other player waits behind, out of the way of the walk.
    w.players[1].position.z = -300;
    const V3 start = p.position;
    const std::int32_t standing = tn::test::rkPlayCourseFloorY(o) - tn::test::kRkCourseRadius;
    ASSERT_EQ(start.y, standing);
    PadInput right;
    right.analog = 1;
    right.stickX = 255;
    right.stickY = 127;
    std::vector<std::int16_t> yaws;
    for (int t = 0; t < 30; ++t) {
        w.tick(right, PadInput{});
        yaws.push_back(p.angles[1]);
    }
    // The yaw turns toward 1024 a quarter of the rest at a time, never past it.
    EXPECT_GT(yaws[1], yaws[0]);
    for (std::size_t i = 1; i < yaws.size(); ++i)
        EXPECT_GE(yaws[i], yaws[i - 1]);
    EXPECT_NEAR(yaws.back(), 1024, 8);
    // Walked mostly along +x, on the room's floor.
    EXPECT_EQ(p.position.y, standing);
    EXPECT_TRUE(p.flagsA & 0x2);  // standing on a level floor
    EXPECT_GT(p.position.x - start.x, 40);
    EXPECT_LT(std::abs(p.position.z - start.z), (p.position.x - start.x) / 2);

    // Stick released: the walk stops (speed only while steering).
    for (int t = 0; t < 10; ++t)
        w.tick(PadInput{}, PadInput{});
    const V3 stopped = p.position;
    w.tick(PadInput{}, PadInput{});
    EXPECT_EQ(p.position.x, stopped.x);
    EXPECT_EQ(p.position.y, standing);
    EXPECT_EQ(p.position.z, stopped.z);
}

}  // namespace
}  // namespace tn::game
