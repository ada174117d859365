// Second-world play: ticks per second of a course (tests/support
// rk_play_course) where 2 to 256 generic actors wander and walk under
// collision and both players follow seeded pads, on floors of 1k, 5k and 20k
// triangles (no walls: see below). Every actor runs the class dispatch, the
// generic routine, its state motion and one collision move per tick. Reports
// ticks per second, the peak heap of building the course and running it, and
// any key the world left as unsupported.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "heap_peak.h"
#include "support/rk_play_course.h"

namespace {

using namespace tn::game;

void BM_RkPlayTick(benchmark::State& state) {
    const auto actors = static_cast<std::size_t>(state.range(0));
    const auto triangles = static_cast<std::size_t>(state.range(1));
    RkBodyRegistry::instance().reset();
    const std::size_t before = gLive.load();
    gPeak = before;
    RkWorld w(RkWorld::Blank{});
    tn::test::RkPlayCourseOptions o;
    // The two players count among the actors asked for.
    o.actors = actors > 2 ? actors - 2 : 0;
    o.floorTriangles = triangles;
    o.seed = 5;
    // No walls or pillars: on the 5k and 20k floors their octree would need
    // links past 16 bits in the test writer's layout.
    o.walls = false;
    o.cell = 32;
    tn::test::buildRkPlayCourse(w, o);
    std::uint32_t t = 0;
    for (auto _ : state) {
        w.tick(tn::test::rkCoursePad(o.seed, t), PadInput{});
        ++t;
    }
    state.counters["ticks"] = benchmark::Counter(static_cast<double>(t), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = static_cast<double>(gPeak.load() - before) / 1e6;
    state.counters["actors"] = static_cast<double>(w.activeActors().size());
    std::string skipped;
    for (const std::string& key : w.unsupported)
        skipped += key + " ";
    state.SetLabel(skipped.empty() ? "nothing unsupported" : "unsupported: " + skipped);
}
BENCHMARK(BM_RkPlayTick)
    ->ArgsProduct({{2, 16, 64, 100, 256}, {1000, 5000, 20000}})
    ->ArgNames({"actors", "triangles"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
