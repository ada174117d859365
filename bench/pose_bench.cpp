// One game tick of posing for 200 instances of a 20-node model: playAnimation,
// the node matrices, the posed points and the draw items of every instance.
#include <benchmark/benchmark.h>

#include <vector>

#include "scene/actor_model.h"
#include "support/actor_model_builder.h"

namespace {

constexpr std::size_t kInstances = 200;

void BM_PoseTick(benchmark::State& state) {
    tn::test::ChainModelOptions o;
    o.nodes = 20;
    o.pointsPerObject = 8;
    o.clipFrames = 30;
    o.resolution = 2;
    const tn::ActorModel model = tn::test::makeChainModel(o);
    std::vector<tn::Pose> poses(kInstances);
    for (std::size_t i = 0; i < kInstances; ++i) {
        // Instance i gets i % 30 extra calls after starting the clip, so instance 0 gets none and
        // instance 45 gets 15, and the instances do not all pose the same frame.
        model.playAnimation(poses[i], o.clipId, tn::kPoseLoopMark);
        for (std::size_t k = 0; k < i % 30; ++k)
            model.playAnimation(poses[i], 0, 0);  // spread the phases
    }
    std::vector<tn::NodeTransform> matrices;
    std::vector<tn::Point3> points;
    std::vector<tn::ModelMesh> items;
    std::size_t drawn = 0;
    for (auto _ : state) {
        // Only the draw items are cleared, so `drawn` counts one tick's items over all 200
        // instances; the matrices and points vectors are passed again for every instance.
        items.clear();
        for (std::size_t i = 0; i < kInstances; ++i) {
            tn::Pose& pose = poses[i];
            model.playAnimation(pose, 0, 0);
            // Each instance sits 50 units further along x (instance 3 at x = 150), and its second
            // rotation component grows by 20 per instance.
            const tn::game::V3 at{static_cast<std::int32_t>(i * 50), 0, 0};
            pose.nodeMatrices(tn::NodeTransform{}, matrices);
            model.posePoints(pose, tn::NodeTransform{}, points, matrices);
            tn::collectDrawItems(model, pose, at, {0, static_cast<std::int16_t>(i * 20), 0}, items);
        }
        drawn = items.size();
        benchmark::DoNotOptimize(items.data());
        benchmark::ClobberMemory();
    }
    state.counters["items"] = static_cast<double>(drawn);
    // The iteration-invariant rate multiplies 200 by the iterations and divides by the elapsed
    // time.
    state.counters["instances/s"] =
        benchmark::Counter(static_cast<double>(kInstances), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PoseTick)->Unit(benchmark::kMicrosecond);

}  // namespace
