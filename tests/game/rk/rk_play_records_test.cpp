// Long state records of the play courses: 100 walkers on each course (the
// room, the floor grid, the grid with narrow leaves) under pad seeds 1 and 2
// for 10,000 ticks, the world's state hash kept every 100 ticks. The records
// of the other runs cover a few hundred ticks; a movement change that keeps
// ordinary play as it was must keep these too, and one that changes it shows
// the course, seed and first hundred ticks it changed.
//
// The test build checks the first hash of each record (100 ticks);
// bench/rk_records.sh runs the whole 10,000 ticks in a Release build after a
// movement change (TN_RK_LONG_TICKS, TN_RK_PLAY_COURSES and TN_RK_LONG_SEEDS
// choose the runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/rk_play_course.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

constexpr int kLongTicksPerHash = 100;
constexpr int kLongTicksInTests = 100;

int longTicks() {
    if (const char* v = std::getenv("TN_RK_LONG_TICKS"))
        return std::max(1, std::atoi(v));
    return kLongTicksInTests;
}

TEST(RkPlayRecords, LongRunsKeepTheirRecordedStates) {
    for (const tn::test::RkPlayCourseKind& course : tn::test::kRkPlayCourses)
        for (const std::uint32_t seed : {1u, 2u}) {
            if (!tn::test::namedInList("TN_RK_PLAY_COURSES", course.name) ||
                !tn::test::namedInList("TN_RK_LONG_SEEDS", std::to_string(seed)))
                continue;
            SCOPED_TRACE(course.name);
            SCOPED_TRACE(seed);
            RkBodyRegistry::instance().reset();
            RkWorld w(RkWorld::Blank{});
            tn::test::RkPlayCourseOptions o = tn::test::rkPlayCourseOptions(course, seed);
            tn::test::buildRkPlayCourse(w, o);
            tn::test::RecordedRun run(
                std::string("RkPlay.long.") + course.name + ".seed" + std::to_string(seed),
                kLongTicksPerHash);
            const int ticks = longTicks();
            for (int t = 0; t < ticks; ++t) {
                w.tick(tn::test::rkCoursePad(seed, static_cast<std::uint32_t>(t)), PadInput{});
                if ((t + 1) % kLongTicksPerHash == 0)
                    run.add(tn::test::rkStateHash(w));
            }
        }
}

}  // namespace
}  // namespace tn::game
