// Volume, pan and pitch laws: worked values, then every note and a grid of
// positions against values computed here from the laws' own steps.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>

#include "game/audio/volumes.h"
#include "game/audio/world_audio.h"

namespace tn::game {
namespace {

// Holds the two bytes of a volume pair so that gtest can compare them with the defaulted == and
// print them through the operator below.
struct Pair {
    int a;
    int b;
    bool operator==(const Pair&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pair& p) {
    return os << "(" << p.a << ", " << p.b << ")";
}

// Unpacks the packed 16-bit pair through volumeA and volumeB; side a and side b are what every
// expectation in this file compares.
Pair split(std::uint16_t pair) {
    return {volumeA(pair), volumeB(pair)};
}

// Arguments in order: emitter, eye (camera), target, range, and whether the second game's law
// applies.
Pair positional(V3 e, V3 c, V3 t, int range, bool second) {
    return split(positionalVolumes(e, c, t, range, second));
}

// The law written out step by step, in 64-bit integers throughout.
Pair referenceVolumes(V3 e, V3 c, V3 t, long long range, bool second) {
    // Differences are taken in 64 bits, so INT_MIN against INT_MAX gives 2^32 - 1 rather than a
    // wrapped small value.
    const long long dx = std::llabs(static_cast<long long>(e.x) - t.x);
    const long long dy = std::llabs(static_cast<long long>(e.y) - t.y);
    const long long dz = std::llabs(static_cast<long long>(e.z) - t.z);
    const long long hi = dx > dy ? dx : dy;
    const long long lo = dx > dy ? dy : dx;
    long long d;
    // Distance is approximated as the largest axis plus a quarter of the other two. For emitter
    // (1000, 0, 0) and target (0, 0, 1000): dx = 1000, dz = 1000, and dz < hi fails, so d = 1000 +
    // 1000 / 4 = 1250.
    if (dz < hi)
        d = hi + (dz + lo) / 4;  // all terms are non-negative: a shift by 2
    else
        d = dz + (hi + lo) / 4;
    // Because d is never negative, a range of 0 or below always gives (0, 0).
    if (d >= range)
        return {0, 0};
    // k turns radians into steps of 4096 per full turn, since 2048 / pi is about 651.8987. The
    // first game's constant is cut to five decimals, so the two games can round a bearing
    // differently.
    const double k = second ? 651.8986469230359 : 651.89865;
    // Bearings are taken from the eye with atan2(x, z), so straight along +z is 0.
    const double ae =
        std::atan2(double(static_cast<long long>(e.x) - c.x), double(static_cast<long long>(e.z) - c.z));
    const double at =
        std::atan2(double(static_cast<long long>(t.x) - c.x), double(static_cast<long long>(t.z) - c.z));
    const auto roundEven = [](double v) {
        const double f = std::floor(v);
        const double frac = v - f;
        if (frac > 0.5)
            return static_cast<long long>(f) + 1;
        if (frac < 0.5)
            return static_cast<long long>(f);
        return static_cast<long long>(f) + (static_cast<long long>(f) % 2 != 0 ? 1 : 0);
    };
    // The turn is the emitter's bearing minus the target's, wrapped into [-2048, 2048].
    long long turn = roundEven(ae * k) - roundEven(at * k);
    if (turn > 2048)
        turn -= 4096;
    else if (turn < -2048)
        turn += 4096;
    // Loudness falls linearly with distance: d = 1250 at range 4096 gives 127 - 160000 / 4096 =
    // 127 - 39 = 88.
    const long long v = 127 - (d * 128) / range;
    // Flooring is needed because turn * v is negative on the left branch.
    const auto floorShift10 = [](long long x) {  // x / 1024 rounded toward minus infinity
        return x >= 0 ? x / 1024 : -((-x + 1023) / 1024);
    };
    // A turn to the right lowers side a. Past 1024 (90 degrees) it folds back, so a point behind
    // mirrors one ahead. A turn of exactly 1024 with v = 88 gives a = 88 - 88 = 0, which is (0,
    // 88).
    if (turn >= 0) {
        if (turn > 1024)
            turn = 2048 - turn;
        return {static_cast<int>(v - floorShift10(turn * v)), static_cast<int>(v)};
    }
    // The mirror case: a turn to the left lowers side b.
    if (turn < -1024)
        turn = -2048 - turn;
    return {static_cast<int>(v), static_cast<int>(v + floorShift10(turn * v))};
}

TEST(PositionalVolumes, WorkedValues) {
    const V3 eye{0, 0, 0};
    const V3 target{0, 0, 1000};
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second game" : "first game");
        // At the target, straight ahead: full on both sides; behind it at
        // distance 2048 of 4096: half.
        EXPECT_EQ(positional(target, eye, target, 4096, second), (Pair{127, 127}));
        EXPECT_EQ(positional({0, 0, 3048}, eye, target, 4096, second), (Pair{63, 63}));
        // 90 degrees to either side silences one side: distance 1250, v = 88.
        EXPECT_EQ(positional({1000, 0, 0}, eye, target, 4096, second), (Pair{0, 88}));
        // Behind the eye at (0, 0, -1000): d = 2000 and v = 127 - 62 = 65. The bearing is 2048,
        // which folds to 0, giving (65, 65).
        EXPECT_EQ(positional({-1000, 0, 0}, eye, target, 4096, second), (Pair{88, 0}));
        // Behind the eye, the bearing folds back to straight ahead.
        EXPECT_EQ(positional({0, 0, -1000}, eye, target, 4096, second), (Pair{65, 65}));
        // At the range and beyond: out of range.
        EXPECT_EQ(positional({0, 4096, 1000}, eye, target, 4096, second), (Pair{0, 0}));
        // 4095 is still inside the range, but 4095 * 128 / 4096 floors to 127, so v is already 0.
        EXPECT_EQ(positional({0, 4095, 1000}, eye, target, 4096, second), (Pair{0, 0}));
        // d = 4000 gives v = 127 - 125 = 2.
        EXPECT_EQ(positional({0, 4000, 1000}, eye, target, 4096, second), (Pair{2, 2}));
        EXPECT_EQ(positional(target, eye, target, 0, second), (Pair{0, 0}));
        EXPECT_EQ(positional(target, eye, target, -5, second), (Pair{0, 0}));
    }
}

TEST(PositionalVolumes, ExtremePositionsDoNotOverflow) {
    const V3 lo{INT_MIN, INT_MIN, INT_MIN};
    const V3 hi{INT_MAX, INT_MAX, INT_MAX};
    // Differences of 2^32 - 1 are far, not near as a 32-bit wrap would make them.
    EXPECT_EQ(positional(lo, lo, hi, INT_MAX, false), (Pair{0, 0}));
    EXPECT_EQ(positional(hi, hi, lo, INT_MAX, true), (Pair{0, 0}));
    // Emitter at the target, the eye at the other end of the range.
    EXPECT_EQ(positional(hi, lo, hi, 4096, false), (Pair{127, 127}));
    EXPECT_EQ(positional(lo, hi, lo, 4096, true), (Pair{127, 127}));
    // A distance just inside the widest range: d * 128 needs more than 32 bits.
    const V3 t{0, 0, 0};
    const V3 e{0, INT_MAX - 1, 0};
    // d = INT_MAX - 1 gives d * 128 / INT_MAX = 127, so v = 0. At INT_MAX / 2 the quotient is 63,
    // so v = 64.
    EXPECT_EQ(positional(e, {0, 0, -100}, t, INT_MAX, false), (Pair{0, 0}));
    EXPECT_EQ(positional({0, INT_MAX / 2, 0}, {0, 0, -100}, t, INT_MAX, false), (Pair{64, 64}));
    // Mixed extremes are checked against the 64-bit reference rather than against a worked pair.
    EXPECT_EQ(
        positional({INT_MAX, 0, 0}, {INT_MIN, 0, INT_MIN}, {INT_MIN, INT_MIN, INT_MAX}, INT_MAX, true),
        referenceVolumes({INT_MAX, 0, 0}, {INT_MIN, 0, INT_MIN}, {INT_MIN, INT_MIN, INT_MAX}, INT_MAX, true));
}

// There are 41 x steps, 41 z steps, 3 heights, 2 games and 5 views, which is 50430 comparisons.
// ASSERT stops at the first mismatch so one fault cannot flood the log.
TEST(PositionalVolumes, GridMatchesTheLaw) {
    struct View {
        V3 eye;
        V3 target;
        int range;
    };
    const View views[] = {
        {{0, 0, 0}, {0, 0, 1000}, 4096},
        {{500, -300, 200}, {-700, 100, -900}, 4096},
        {{0, 0, 0}, {1, 0, 0}, 8192},
        {{-2000, 50, 3000}, {-2000, 50, 3000}, 4096},  // eye on the target
        {{123, 0, -456}, {1000, 2000, -3000}, 3000},
    };
    int checked = 0;
    for (const View& view : views) {
        for (int x = -5000; x <= 5000; x += 250) {
            for (int z = -5000; z <= 5000; z += 250) {
                for (const int y : {-1500, 0, 700}) {
                    const V3 e{view.target.x + x, view.target.y + y, view.target.z + z};
                    for (const bool second : {false, true}) {
                        const Pair got = positional(e, view.eye, view.target, view.range, second);
                        const Pair want = referenceVolumes(e, view.eye, view.target, view.range, second);
                        ASSERT_EQ(got, want) << "emitter " << e.x << "," << e.y << "," << e.z;
                        // The reference clamps nothing, so a byte above 127 would show a fault in
                        // the law's scaling.
                        ASSERT_LE(got.a, 127);
                        ASSERT_LE(got.b, 127);
                        ++checked;
                    }
                }
            }
        }
    }
    // Guards against the loops silently running zero times.
    EXPECT_GT(checked, 0);
}

// The added volume of flag 0x0200 goes to each byte of a positional pair,
// capped at 127; a sound without a position keeps (100, 100).
TEST(EmitterVolumes, AddedVolumeIsCappedAndOnlyPositional) {
    const V3 eye{0, 0, 0};
    const V3 target{0, 0, 1000};
    const V3 left{-285, 0, 1800};  // (100, 90)
    const V3 side{1000, 0, 0};     // (0, 88)
    ASSERT_EQ(positional(left, eye, target, 4096, false), (Pair{100, 90}));
    // The callback writes the emitter's position and returns false. A callback returning true, as
    // `none` does, yields the no-position pair (100, 100).
    const auto at = [](V3 p) {
        return EmitterCallback([p](int, std::uint16_t, V3& out) {
            out = p;
            return false;
        });
    };
    const EmitterCallback none = [](int, std::uint16_t, V3&) { return true; };
    WorldAudio audio(false);
    const SoundVoice voice{kVoiceActive | kVoiceStart, 5, 0, 0, 0};
    const SoundDef plain{1, 0, 0, 0, 50, 0, 0};
    const SoundDef added{1, 0, 0, kSoundAddVolume, 50, 0, 0};
    const auto pair = [&](const SoundDef& def, const EmitterCallback& cb) {
        return split(audio.emitterVolumes(voice, def, cb, eye, target));
    };
    EXPECT_EQ(pair(plain, at(left)), (Pair{100, 90}));
    // 100 + 50 and 90 + 50 are each capped at 127.
    EXPECT_EQ(pair(added, at(left)), (Pair{127, 127}));
    // 0 + 50 = 50, and 88 + 50 = 138 is capped to 127.
    EXPECT_EQ(pair(added, at(side)), (Pair{50, 127}));
    EXPECT_EQ(pair(added, none), (Pair{100, 100}));
    // Out of range the pair is (0, 0) before the addition.
    EXPECT_EQ(pair(added, at({0, 0, 6000})), (Pair{50, 50}));
}

TEST(VoiceVolumes, WorkedValues) {
    // First game: never silent.
    EXPECT_EQ(orlVoiceVolume(volumePair(100, 100), 27, 100), -657);
    // Table volume 255 caps m at 127, the same as 27.
    EXPECT_EQ(orlVoiceVolume(volumePair(100, 100), 255, 100), -657);
    EXPECT_EQ(orlVoiceVolume(volumePair(0, 0), 27, 100), -2977);
    EXPECT_EQ(orlVoiceVolume(volumePair(0, 0), 0, 0), -2977);
    EXPECT_EQ(orlVoiceVolume(volumePair(127, 127), 27, 100), -24);
    // Table volume 0 gives m = 100 and u = 78, so -147000 / 128 floors to -1149.
    EXPECT_EQ(orlVoiceVolume(volumePair(100, 100), 0, 100), -1149);
    // Second game.
    EXPECT_EQ(rkVoiceVolume(volumePair(100, 100), 127, 100), -1170);
    EXPECT_EQ(rkVoiceVolume(volumePair(100, 100), 0, 100), -3000);
    EXPECT_EQ(rkVoiceVolume(volumePair(100, 100), 127, 0), kSilentVolume);
    EXPECT_EQ(rkVoiceVolume(volumePair(0, 0), 127, 100), kSilentVolume);
    EXPECT_EQ(rkVoiceVolume(volumePair(0, 1), 127, 100), -3000);
    // Here ru reaches 3136, so the positive result is clamped to 0.
    EXPECT_EQ(rkVoiceVolume(volumePair(255, 255), 255, 1000), 0);  // capped at unattenuated
}

TEST(VoiceVolumes, TablesMatchTheLaws) {
    // The strides of 3, 7 and 9 sample the byte ranges instead of covering all of them. Integer
    // division order in the formulas below matters, since each step truncates.
    for (int a = 0; a <= 255; a += 3) {
        for (int b = 0; b <= 255; b += 7) {
            for (int tv = 0; tv <= 255; tv += 9) {
                for (const int master : {0, 1, 50, 100, 128, 200}) {
                    const auto pair = volumePair(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
                    const int avg = (a + b) / 2;
                    const int m = tv + 100 < 127 ? tv + 100 : 127;
                    const int u = avg * master / 100 * m / 128;  // non-negative: the shift is a division
                    const int orl = static_cast<int>(std::floor((u - 127) * 3000 / 128.0));
                    ASSERT_EQ(orlVoiceVolume(pair, static_cast<std::uint8_t>(tv), master), orl);
                    int rk = -10000;
                    // The second game is silent (-10000) whenever master is 0 or both bytes are 0.
                    // A single non-zero byte still averages to 0, which gives -3000 rather than
                    // silence.
                    if (master != 0 && (a != 0 || b != 0)) {
                        const int vb = tv * 100 / 127;
                        const int mv = master * 100 / 128;
                        const int ru = mv * vb / 100 * avg / 127;
                        rk = (ru - 100) * 30 < 0 ? (ru - 100) * 30 : 0;
                    }
                    ASSERT_EQ(rkVoiceVolume(pair, static_cast<std::uint8_t>(tv), master), rk)
                        << a << " " << b << " " << tv << " " << master;
                }
            }
        }
    }
}

TEST(Pan, FromThePair) {
    EXPECT_EQ(pairPan(volumePair(100, 100)), 0);
    EXPECT_EQ(pairPan(volumePair(0, 88)), -2063);
    // Mirrored pairs give magnitudes one apart (2062 against -2063, 2976 against -2977).
    EXPECT_EQ(pairPan(volumePair(88, 0)), 2062);
    EXPECT_EQ(pairPan(volumePair(127, 0)), 2976);
    EXPECT_EQ(pairPan(volumePair(0, 127)), -2977);
}

// The rate is rate * 2^(5 - note / 12): note 60 is unchanged, and each 12 notes halve or double
// it. A result outside [100, 100000] keeps the input rate.
TEST(PitchShiftRate, WorkedValues) {
    EXPECT_EQ(pitchShiftRate(22050, 60), 22050u);
    EXPECT_EQ(pitchShiftRate(22050, 72), 11025u);
    EXPECT_EQ(pitchShiftRate(22050, 48), 44100u);
    // 44100 * 32 = 1411200 is above the bound, so the input rate is returned.
    EXPECT_EQ(pitchShiftRate(44100, 0), 44100u);    // 32 x 44100 is above 100000
    EXPECT_EQ(pitchShiftRate(11025, 72), 5512u);    // 5512.5: ties go to even
    EXPECT_EQ(pitchShiftRate(11025, 84), 2756u);    // 2756.25
    // 3125 * 32 is exactly 100000, so it is kept.
    EXPECT_EQ(pitchShiftRate(3125, 0), 100000u);    // the upper bound is kept
    EXPECT_EQ(pitchShiftRate(200, 72), 100u);       // the lower bound is kept
    EXPECT_EQ(pitchShiftRate(199, 72), 100u);       // 99.5 rounds to the even 100
    // 98.5 rounds to even 98, which is below 100, so the rate stays 197.
    EXPECT_EQ(pitchShiftRate(197, 72), 197u);       // 98.5 rounds to 98, below the bound
    EXPECT_EQ(pitchShiftRate(22050, 255), 22050u);  // far below 100
    EXPECT_EQ(pitchShiftRate(0, 60), 0u);
}

TEST(PitchShiftRate, EveryNote) {
    for (const std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 4000000000u}) {
        for (int note = 0; note < 256; ++note) {
            // The constant is 1/12, so every 12 notes is one octave.
            const double exact = static_cast<double>(rate) * std::pow(2.0, 5.0 - note * 0.08333333333333333);
            const double floorPart = std::floor(exact);
            double r = exact - floorPart > 0.5 ? floorPart + 1 : floorPart;
            if (exact - floorPart == 0.5 && std::fmod(floorPart, 2.0) != 0)
                r = floorPart + 1;
            // A rounded rate outside [100, 100000] falls back to the input rate, as the worked
            // values above show.
            const std::uint32_t want = r >= 100 && r <= 100000 ? static_cast<std::uint32_t>(r) : rate;
            ASSERT_EQ(pitchShiftRate(rate, static_cast<std::uint8_t>(note)), want)
                << rate << " note " << note;
        }
    }
}

}  // namespace
}  // namespace tn::game
