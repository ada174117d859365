// Projectiles: a shot aims at the player's middle on its first update
// (unless its template keeps its own orientation), flies straight at
// `margin` units per tick for at most 61 ticks, and ends on the first of:
// the player's box, a shootable actor, a wall. It leaves a launch effect
// (spawn template 20) on its first update and an impact effect (template
// 19) where it ends.
#include <cmath>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/world.h"

namespace tn::game {
namespace {

constexpr std::uint16_t kLaunchEffect = 20;
constexpr std::uint16_t kImpactEffect = 19;
constexpr std::uint16_t kLifetime = 60;  // removed once older than this

constexpr std::uint32_t kOptionMatrix = 0x20;           // fly along the stored matrix
constexpr std::uint32_t kOptionNoAim = 0x20 | 0x20000;  // keep the template's orientation

constexpr std::uint32_t kShootable = 0x180;        // kindFlags of the actors a shot hits
constexpr std::uint32_t kStepReactsToShots = 0x8;  // enemy step flags B
constexpr std::uint32_t kEnemyShot = 0x2000000;
constexpr std::uint32_t kActorShot = 0x40000000;

constexpr std::uint32_t kPlayerUnhurtable = 0x1000000 | 0x2000000;

constexpr double kAngleUnitsPerRadian = 651.8986469044033;  // 2048 / pi
constexpr std::uint16_t kNodeShowsObject = 4;

}  // namespace

void OrlWorld::updateProjectile(std::size_t index) {
    if (index >= actors.size())
        return;
    const auto shot = [&]() -> OrlActor& { return actors[index]; };

    if (shot().initialised == 0) {
        OrlActor& a = shot();
        a.flags2 |= kOrlFirstUpdateDone;
        a.initialised = 1;
        const bool hasModel = a.templateIndex >= 0 &&
                              static_cast<std::size_t>(a.templateIndex) < templates.size() &&
                              templates[static_cast<std::size_t>(a.templateIndex)].modelIndex >= 0;
        if (hasModel && a.pose.nodes.empty()) {
            PoseNode root;  // identity: angles 0, unit scale, no translation
            root.flags = kNodeShowsObject;
            root.parent = -1;
            a.pose.nodes.push_back(root);
        }
        a.cullFlags |= kOrlCullKeepUpdating;
        a.age = 0;
        if ((a.optionFlags & kOptionNoAim) == 0) {
            // Aim at the player's middle. The horizontal distance of two
            // 32-bit points can pass 2^31, so it is taken in double.
            const double dx = wrapSub(player.pos.x, a.pos.x);
            const double dz = wrapSub(player.pos.z, a.pos.z);
            const double dy = wrapAdd(wrapSub(player.pos.y, a.pos.y), playerTop() >> 1);
            const double h = std::nearbyint(std::sqrt(dx * dx + dz * dz));
            const double pitch = std::nearbyint(std::atan2(dy, h) * kAngleUnitsPerRadian);
            a.angleZ = 0;
            a.angleX = trunc16(-static_cast<std::int32_t>(pitch));  // |pitch| <= 1024
        }
        spawnFromTemplate(kLaunchEffect, a.pos, a.angle);
    }

    const auto impact = [&](V3 at) {
        spawnFromTemplate(kImpactEffect, at, shot().angle);
        shot().flags |= kOrlRemove;
    };

    OrlActor& a = shot();
    if (a.age > kLifetime) {
        a.flags |= kOrlRemove;
        return;
    }

    const OrlMatrix16 m =
        (a.optionFlags & kOptionMatrix) != 0 ? a.matrix : rotationZYX(a.angleX, a.angle, a.angleZ);
    const V3 step{mul12(m[2], a.margin), mul12(m[5], a.margin), mul12(m[8], a.margin)};
    // The sweep stands for the game's projectile sweep, which reports a wall
    // in a bit of its own: here a move cut short (stopped) is the wall.
    std::int32_t mx = step.x, mz = step.z;
    V3 start = a.pos;
    GroundHit hit;
    hit.zone = a.zone;
    heightfield.move(start, mx, mz, hit);
    const V3 candidate{wrapAdd(a.pos.x, mx), wrapAdd(a.pos.y, step.y), wrapAdd(a.pos.z, mz)};

    if (inPlayerBox(candidate)) {
        a.param = 1;
        if ((player.flags & kPlayerUnhurtable) == 0 && hurtPlayer(a, nullptr) != 0 && a.param2 != 0)
            setPlayerState(static_cast<std::uint16_t>(a.param2));
        impact(shot().pos);
        return;
    }

    // Every slot in index order: a shot hits only actors handed to this
    // tick's update pass (or spawned in it).
    for (std::size_t j = 0; j < actors.size(); ++j) {
        OrlActor& other = actors[j];
        if (j == index || other.updated == 0 || other.free != 0 || (other.kindFlags & kShootable) == 0)
            continue;
        if (!other.contains(candidate.x, candidate.y, candidate.z))
            continue;
        shot().param = 1;
        other.hitBy = static_cast<std::uint16_t>(shot().tag);
        const OrlStepRecord* playing = other.type == kOrlEnemyType ? currentStep(other) : nullptr;
        if (playing != nullptr && (playing->flagsB & kStepReactsToShots) != 0) {
            other.hitValue = 1;
            other.flags |= kEnemyShot;
        } else {
            other.flags |= kActorShot;
        }
        impact(shot().pos);
        return;
    }

    a.pos = candidate;
    if ((hit.flags & GroundHit::kStopped) != 0)
        impact(candidate);
}

}  // namespace tn::game
