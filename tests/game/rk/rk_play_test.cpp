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
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_play_judge.h"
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

// The soak's record of a run: each walker as the last tick left it, the
// paths of this tick's moves (pass by pass), the judge and its counts.
struct PlaySoakState {
    explicit PlaySoakState(const tn::test::RkPlayCourseOptions& o) : judge(o) {}
    tn::test::PlayJudge judge;
    PlayMovers movers;
    std::map<std::int32_t, std::vector<V3>> paths;
    tn::test::JudgeCounts counts;
};

void checkPlayInvariants(RkWorld& w, int tick, PlaySoakState* soak) {
    std::set<std::int32_t> ids;
    std::set<std::uint32_t> serials;
    std::size_t slots = 0;
    const std::vector<RkActor*> actors = w.activeActors();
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
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(w.slotsUsed.begin(), w.slotsUsed.end(), true)), slots);
    if (soak == nullptr)
        return;
    // Every walker judged against the walls, the floor and the pillars (see
    // rk_play_judge.h): no centre on or beyond a face, whatever touched it;
    // off the course only over a wall's top, on the path its move took; any
    // depth past the rest rounding only as far as a named cause carries it.
    std::vector<tn::test::JudgeWalker> walkers;
    walkers.reserve(actors.size());
    for (const RkActor* a : actors) {
        tn::test::JudgeWalker j;
        j.id = a->id;
        j.end = a->position;
        j.speedAfter = playSpeed(a->velocity);
        j.flagsA = a->flagsA;
        if (const auto before = soak->movers.find(a->id); before != soak->movers.end()) {
            j.start = before->second.position;
            j.speedBefore = before->second.speed;
            j.startDepth = before->second.depth;
            j.startedOutside = before->second.outside;
        } else {
            j.start = a->position;
            j.startDepth = playDeepest(soak->judge.solids(), a->position);
        }
        if (const auto path = soak->paths.find(a->id); path != soak->paths.end())
            j.path = std::move(path->second);
        walkers.push_back(std::move(j));
    }
    soak->paths.clear();
    PlayMovers now;
    for (std::size_t i = 0; i < walkers.size(); ++i) {
        const tn::test::JudgeVerdict v = soak->judge.judge(walkers, i);
        soak->counts.add(v);
        const tn::test::JudgeWalker& j = walkers[i];
        EXPECT_TRUE(v.ok) << "tick " << tick << " actor " << j.id << " at " << j.end.x << "," << j.end.y
                          << "," << j.end.z << ": " << v.fault << " (from " << j.start.x << "," << j.start.y
                          << "," << j.start.z << ", flagsA 0x" << std::hex << j.flagsA << std::dec << ")";
        const bool outside = !playOnCourse(soak->judge.options(), j.end);
        now[j.id] = {j.end, j.speedAfter, v.depth, outside};
    }
    soak->movers = std::move(now);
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

void soakPlayCourse(bool checkWalls) {
    for (const tn::test::RkPlayCourseKind& course : tn::test::kRkPlayCourses)
        for (std::uint32_t seed : playSeeds()) {
            if (!tn::test::namedInList("TN_RK_PLAY_COURSES", course.name))
                continue;
            SCOPED_TRACE(course.name);
            SCOPED_TRACE(seed);
            RkBodyRegistry::instance().reset();
            RkWorld w(RkWorld::Blank{});
            const tn::test::RkPlayCourseOptions o = tn::test::rkPlayCourseOptions(course, seed);
            tn::test::buildRkPlayCourse(w, o);
            PlaySoakState soak(o);
            std::vector<V3> start;
            for (const RkActor* a : w.activeActors()) {
                start.push_back(a->position);
                soak.movers[a->id] = {a->position, playSpeed(a->velocity),
                                      playDeepest(soak.judge.solids(), a->position),
                                      !playOnCourse(o, a->position)};
            }
            ASSERT_EQ(start.size(), 102u);
            if (checkWalls)
                w.movePassObserver = [&w, &soak](const V3& c) {
                    soak.paths[w.movePassActor != nullptr ? w.movePassActor->id : -1].push_back(c);
                };
            const int ticks = playTicks();
            // Seeds given by hand have no record.
            tn::test::RecordedRun run(std::string("RkPlay.soak.") + course.name + ".seed" +
                                      std::to_string(seed));
            int t = 0;
            for (; t < ticks; ++t) {
                const PadInput pad = tn::test::rkCoursePad(seed, static_cast<std::uint32_t>(t));
                if (std::getenv("TN_RK_PLAY_SEEDS") == nullptr)
                    tn::test::tickRecorded(w, run, pad, PadInput{});
                else
                    w.tick(pad, PadInput{});
                checkPlayInvariants(w, t, checkWalls ? &soak : nullptr);
                if (::testing::Test::HasFailure())
                    break;
            }
            // How often each of the judge's allowances was used: one line a
            // run, which bench/rk_soak.sh tables.
            if (checkWalls)
                std::printf("rk soak allowances course=%s seed=%u ticks=%d %s\n", course.name, seed, t,
                            soak.counts.text().c_str());
            if (::testing::Test::HasFailure())
                return;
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
// rules let through (the judge, rk_play_judge.h), and none leaves the course. On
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
