// Whole sweeps against a plain double-precision model: in an axis-aligned
// box room a sphere, an upright capsule or an unturned box that moves by m
// and slides along what it meets ends where each coordinate of c + m is
// clamped to the room less the shape's half extent on that axis. The model
// shares nothing with the fixed-point code. Then a seeded soak checks the
// invariants that hold for every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "game/rk/rkm/stage.h"
#include "support/state_hash_record.h"
#include "support/state_hasher.h"

namespace tn::game::rkm {
namespace {

using test::shapedBody;
using test::Stage;
using test::v3;

struct Shape {
    const char* name;
    std::uint32_t kind;
    int hx, hy, hz;
};
const Shape kShapes[] = {
    {"sphere", test::kSphereKind, 40, 40, 40},
    {"capsule", test::kCapsuleKind, 30, 80, 30},
    {"box", test::kBoxKind, 30, 45, 60},
};

// Agreement with the model, per axis, in world units: a travel to a contact
// is truncated and the rest of the step is rounded again after it.
constexpr double kTolerance = 2.0;

int draw(std::mt19937& rng, int lo, int hi) {
    return lo + static_cast<int>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
}

TEST(RkmReferenceSweep, SlideAndStopAgreeWithTheDoubleModel) {
    std::mt19937 rng(0x5eed);
    for (const int half : {200, 320}) {
        Stage stage(test::coarseRoom(half));
        for (const Shape& shape : kShapes) {
            const int ext[3] = {shape.hx, shape.hy, shape.hz};
            for (int n = 0; n < 150; ++n) {
                Vec16 pos{};
                Vec16 motion{};
                for (std::size_t a = 0; a < 3; ++a) {
                    pos[a] = static_cast<std::int16_t>(draw(rng, -half + ext[a] + 1, half - ext[a] - 1));
                    motion[a] = static_cast<std::int16_t>(draw(rng, -70, 70));
                }
                Body b = shapedBody(shape.kind, pos, shape.hx, shape.hy, shape.hz);
                b.radius = static_cast<std::uint16_t>(std::hypot(shape.hx, shape.hy, shape.hz) + 2);
                b.contactFlags2 = test::kNoGravity2;
                b.velocity = v3(motion[0] * 16, motion[1] * 16, motion[2] * 16);
                stage.tick(b);
                for (std::size_t a = 0; a < 3; ++a) {
                    const double lo = -half + ext[a], hi = half - ext[a];
                    const double expect = std::clamp(static_cast<double>(pos[a]) + motion[a], lo, hi);
                    EXPECT_NEAR(b.position[a], expect, kTolerance)
                        << shape.name << " room " << half << " axis " << a << " from " << pos[a] << " by "
                        << motion[a];
                }
            }
        }
    }
}

TEST(RkmReferenceSweep, SoakKeepsShapesOutOfTheWallsAndRestHonest) {
    // Chained ticks with gravity and random kicks; a shape may sink at most
    // one unit into a polygon, and the rest flag only stands when the body
    // neither moves nor has speed.
    std::mt19937 rng(0xc0ffee);
    const int half = 260;
    Stage stage(test::coarseRoom(half));
    // Every tick's body (position, velocity, contact flags, move) hashed.
    ::tn::test::RecordedRun run(::tn::test::currentTestRunName());
    for (const Shape& shape : kShapes) {
        const int ext[3] = {shape.hx, shape.hy, shape.hz};
        Body b = shapedBody(shape.kind, v3(0, 0, 0), shape.hx, shape.hy, shape.hz);
        b.radius = static_cast<std::uint16_t>(std::hypot(shape.hx, shape.hy, shape.hz) + 2);
        for (int t = 0; t < 200; ++t) {
            if (t % 7 == 0)
                b.velocity = v3(draw(rng, -90, 90) * 16, draw(rng, -90, 20) * 16, draw(rng, -90, 90) * 16);
            const SweepRequest r = stage.tick(b);
            ::tn::test::StateHasher h;
            for (std::size_t a = 0; a < 3; ++a) {
                h.add(b.position[a]);
                h.add(b.velocity[a]);
                h.add(r.moved[a]);
            }
            h.add(b.contactFlags);
            run.add(h.h);
            for (std::size_t a = 0; a < 3; ++a) {
                ASSERT_GE(b.position[a], -half + ext[a] - 1) << shape.name << " tick " << t << " axis " << a;
                ASSERT_LE(b.position[a], half - ext[a] + 1) << shape.name << " tick " << t << " axis " << a;
            }
            if (b.contactFlags & 0x100) {
                EXPECT_EQ(b.velocity, v3(0, 0, 0)) << shape.name << " tick " << t;
                EXPECT_EQ(r.moved, (Vec32{0, 0, 0})) << shape.name << " tick " << t;
            }
        }
    }
}

}  // namespace
}  // namespace tn::game::rkm
