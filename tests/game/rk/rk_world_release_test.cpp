// The emitter ramp steps and the order in which a world releases what it
// holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/rk/emitter.h"
#include "game/rk/world.h"

namespace tn::game {
namespace {

// Returns both step fields as one pair, so a single EXPECT_EQ compares a whole channel and a
// failure prints both numbers.
std::pair<int, int> steps(const RampChannel& c) {
    return {c.firstStep, c.secondStep};
}

// Each case runs once for every channel index 0 to 2. Only the chosen channel may get new steps,
// and the other two must keep the steps they had before the call. For "rising then falling", the
// first step is (100 - 0) / 4 = 25 and the second is (40 - 100) / (10 - 4) = -10.
TEST(RkEmitterRamp, StepsPerChannelAndMode) {
    struct Case {
        const char* name;
        RampChannel channel;
        std::uint8_t total;
        int first, second;
    };
    // Hand-computed: (middle - start) / middleFrame, (end - middle) / (total - middleFrame).
    const std::vector<Case> cases = {
        {"rising then falling", {0, 100, 40, 4, 0, 0}, 10, 25, -10},
        {"total equals the middle frame", {0, 100, 40, 4, 0, 0}, 4, 25, 0},
        {"middle frame 0", {0, 100, 40, 0, 7, 7}, 10, 0, -6},
        {"truncates toward zero", {0, -7, 0, 2, 0, 0}, 4, -3, 3},
        {"negative middle frame", {0, 100, 0, -3, 0, 0}, 0, -33, -33},
        {"kept as 16 bits", {-32768, 32767, -32768, 1, 0, 0}, 2, -1, 1},
        {"middle frame past the total", {0, 0, 90, 50, 0, 0}, 20, 0, -3},
    };
    for (const Case& c : cases) {
        for (int channel = 0; channel < 3; ++channel) {
            Emitter e;
            e.totalFrames = c.total;
            e.channels[static_cast<std::size_t>(channel)] = c.channel;
            // Copy of all three channels taken before the call, so the untouched channels can be
            // checked against their earlier values.
            const std::array<RampChannel, 3> before = e.channels;
            computeRampSteps(e, channel);
            for (int other = 0; other < 3; ++other) {
                const RampChannel& r = e.channels[static_cast<std::size_t>(other)];
                if (other == channel) {
                    EXPECT_EQ(steps(r), std::make_pair(c.first, c.second))
                        << c.name << " channel " << channel;
                } else {
                    EXPECT_EQ(steps(r), steps(before[static_cast<std::size_t>(other)]))
                        << c.name << " untouched channel " << other;
                }
            }
        }
    }
    // Mode -1 (or any negative value) takes all three; 3 and up none. The
    // default channels (0/0/0, 100/100/100, 2096/2096/2096) ramp flat.
    Emitter all;
    // The stale steps of 9 show whether a channel was left alone. Channel 2 ramps (20 - 10) / 5 =
    // 2, then (30 - 20) / (10 - 5) = 2.
    all.channels[0] = {0, 100, 40, 4, 9, 9};
    all.channels[2] = {10, 20, 30, 5, 9, 9};
    all.totalFrames = 10;
    // The copy is taken before any steps are computed, so it still holds the stale 9s for the
    // out-of-range modes below.
    Emitter none = all;
    computeRampSteps(all, -5);
    EXPECT_EQ(steps(all.channels[0]), std::make_pair(25, -10));
    // Channel 1 keeps its default flat values, so both of its steps come out 0.
    EXPECT_EQ(steps(all.channels[1]), std::make_pair(0, 0));
    EXPECT_EQ(steps(all.channels[2]), std::make_pair(2, 2));
    // The same emitter goes through all three modes in turn, so the 9s must also survive repeated
    // calls.
    for (const int mode : {3, 4, 1000}) {
        computeRampSteps(none, mode);
        EXPECT_EQ(none.channels[0].firstStep, 9) << mode;
        EXPECT_EQ(none.channels[2].secondStep, 9) << mode;
    }
}

// A blank world builds 20 emitters; only the last one is checked field by field, along with the
// particle pool size.
TEST(RkEmitterRamp, ConstructionValues) {
    const RkWorld w{RkWorld::Blank{}};
    ASSERT_EQ(w.emitters.size(), 20u);
    const Emitter& e = w.emitters[19];
    EXPECT_EQ(e.emitMode, 0x0040);
    EXPECT_EQ(e.colourA, (std::array<std::uint8_t, 3>{100, 100, 255}));
    EXPECT_EQ(e.colourB, (std::array<std::uint8_t, 3>{0, 0, 50}));
    EXPECT_EQ(std::make_tuple(e.channels[2].start, e.channels[2].middleFrame), std::make_tuple(2096, 1));
    EXPECT_EQ(std::make_tuple(e.emitSpeed, e.extraB, e.spreadAngle), std::make_tuple(600, 100, 500));
    EXPECT_EQ(std::make_tuple(e.burstCount, e.phaseSpan, e.totalFrames), std::make_tuple(10, 10, 40));
    EXPECT_EQ(std::make_tuple(e.resource, e.frameDelay, e.extraA, e.flagC), std::make_tuple(-1, 1, 100, 255));
    EXPECT_EQ(w.particlePool, 120u);
}

// Models and banks whose deleters write their names into a shared log.
struct ReleaseLog {
    // Names are appended in the order the deleters run, which is the release order.
    std::vector<std::string> names;

    // The deleter captures this, so the log must outlive every pointer it hands out. Here it is
    // declared before the world's scope.
    std::shared_ptr<ActorModel> model(const std::string& name) {
        return std::shared_ptr<ActorModel>(new ActorModel, [this, name](ActorModel* m) {
            names.push_back(name);
            delete m;
        });
    }
    // Builds a bank from a fresh vector and a logging deleter, the same way model() builds its
    // models.
    SoundBank bank(const std::string& name) {
        return SoundBank(new std::vector<AiffSound>, [this, name](std::vector<AiffSound>* b) {
            names.push_back(name);
            delete b;
        });
    }
};

// The world's members are expected to release in reverse of their order. Actors go front to back,
// while players go from last to first.
TEST(RkWorldRelease, MembersGoInTheReverseOfTheirOrder) {
    ReleaseLog log;
    {
        // The world is on the heap, so reset() ends it at a fixed point, before the log is read.
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        w->players[0].ownModel = log.model("player 0");
        w->players[1].ownModel = log.model("player 1");
        w->actors.emplace_back().ownModel = log.model("actor front");
        w->actors.emplace_back().ownModel = log.model("actor back");
        w->audio.bank = log.bank("effects bank");
        w->audio.speech = log.bank("speech bank");
        w->actorTemplates[5].ownModel = log.model("template");
        w->variantModels[{1, 2}] = log.model("variant");
        w->kindTwelveModels[3] = log.model("kind 12");
        w.reset();
    }
    EXPECT_EQ(log.names,
              (std::vector<std::string>{"kind 12", "variant", "template", "speech bank", "effects bank",
                                        "actor front", "actor back", "player 1", "player 0"}));

    // A bank another holder keeps outlives the world.
    ReleaseLog kept;
    SoundBank held;
    {
        RkWorld w{RkWorld::Blank{}};
        w.audio.bank = kept.bank("effects bank");
        held = w.audio.bank;
    }
    EXPECT_TRUE(kept.names.empty());
    // Dropping the last holder is what finally runs the deleter.
    held.reset();
    EXPECT_EQ(kept.names, std::vector<std::string>{"effects bank"});
}

}  // namespace
}  // namespace tn::game
