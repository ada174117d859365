#pragma once
// An effect emitter of the second game's world: where and how it emits
// particles, and three value ramps over a particle's life (spin, first and
// second value), each running start -> middle over the first `middleFrame`
// ticks and middle -> end over the rest of `totalFrames`.
#include <array>
#include <cstdint>
#include <vector>

namespace tn::game {

struct RampChannel {
    std::int16_t start = 0;
    std::int16_t middle = 0;
    std::int16_t end = 0;
    std::int8_t middleFrame = 1;
    std::int16_t firstStep = 0;
    std::int16_t secondStep = 0;
};

// One live particle of an emitter.
struct Particle {
    // A world point, or a point in the anchor part's frame when the
    // emitter's emitMode has 0x2000.
    std::array<std::int16_t, 3> position{};
    std::array<std::int16_t, 3> velocity{};  // 1/32 units per tick
    std::uint8_t tag = 0;                    // sprite frame given at creation
    std::int8_t age = 0;                     // negative: a delay before it shows
    std::int16_t size = 0;                   // advanced by the second channel
    std::int16_t secondValue = 0;            // advanced by the third channel
    std::uint8_t frameTick = 0;
    std::uint8_t frame = 0;
};

// Bits of an emitter's `emitMode` (emission, particle motion and drawing).
inline constexpr std::uint16_t kEmitFrameZero = 0x0010;        // particles always show frame 0
inline constexpr std::uint16_t kEmitLines = 0x0040;            // particles drawn as lines
inline constexpr std::uint16_t kEmitRestartAtAnchor = 0x0100;  // particles restart at the anchor part
inline constexpr std::uint16_t kEmitCarryVelocity =
    0x0200;  // particles inherit the emitting actor's velocity
inline constexpr std::uint16_t kEmitTouchesMovers = 0x0400;  // particles are tested against moving actors
inline constexpr std::uint16_t kEmitAnchorFrame = 0x2000;    // particles live in the anchor part's frame
inline constexpr std::uint16_t kEmitQuads = 0x4000;          // particles drawn as quads

inline constexpr std::size_t kRkEmitterCount = 20;
inline constexpr std::uint64_t kRkParticlePool = 120;

struct Emitter {
    std::array<std::int16_t, 3> pull{};  // added to every particle's velocity each tick
    std::uint16_t emitMode = 0x0040;
    std::array<std::int16_t, 3> origin{};        // emission origin or its offset from the anchor part
    std::array<std::int16_t, 3> turnedOrigin{};  // origin turned by the anchor part
    std::array<std::uint8_t, 3> colourA{100, 100, 255};
    std::array<std::uint8_t, 3> colourB{0, 0, 50};
    // Spin, first value (size at emission), second value.
    std::array<RampChannel, 3> channels{
        {{0, 0, 0, 1, 0, 0}, {100, 100, 100, 1, 0, 0}, {2096, 2096, 2096, 1, 0, 0}}};
    std::int16_t emitSpeed = 600;    // per 4096
    std::int16_t extraB = 100;       // velocity damping per tick, per 4096
    std::int16_t spreadAngle = 500;  // 12-bit angle
    std::uint8_t burstCount = 10;
    std::uint8_t phaseSpan = 10;
    std::uint8_t totalFrames = 40;  // particle lifetime in ticks
    std::uint8_t flagA = 0;
    std::int16_t sizeJitter = 0;
    std::int32_t owner = 0;  // actor id, -1 none
    std::int32_t emittingActor = 0;
    std::int32_t sourceActor = 0;
    std::int32_t sourcePart = 0;  // -1 none
    std::int32_t resource = -1;   // sprite resource of the particles
    std::uint8_t resourceByte = 0;
    std::uint8_t frameDelay = 1;
    std::int16_t extraA = 100;
    std::uint8_t particleMark = 0;
    std::uint8_t flagC = 255;  // follow-up emitter, 255 none
    std::int16_t passHeight = 0;
    std::vector<Particle> particles;  // oldest first
};

// Recomputes the ramp steps of the channels `mode` selects: any negative
// value all three, 0..2 one channel, anything else none. First step =
// (middle - start) / middleFrame, second = (end - middle) / (total -
// middleFrame), each 0 where its divisor is 0; signed division truncating
// toward zero, kept as 16 bits.
void computeRampSteps(Emitter& emitter, int mode);

}  // namespace tn::game
