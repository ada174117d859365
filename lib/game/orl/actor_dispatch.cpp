// The actor dispatch: one tick of an actor's behaviour, chosen by its type
// code. Codes are compared unsigned; a code without a behaviour of this world
// is recorded once in `unsupported` and only animates.
#include <functional>
#include <string>

#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updateActor(std::size_t index) {
    if (index >= actors.size() || actors[index].free != 0)
        return;
    const auto code = static_cast<std::uint16_t>(actors[index].type);
    switch (code) {
        case 0:
            updateStaticModel(index);
            break;
        case 2:
            updateStateActor(index);
            break;
        case 3:
        case 7:
        case 11:
        case 15:
        case 17:
        case 21:
        case 30:
        case 33:
        case 35:
            break;
        case 4:
            updateSpriteEffect(index);
            break;
        case 5:
            updatePushBlock(index);
            break;
        case 8:
            updatePendulum(index);
            break;
        case 9:
            updateAnchoredModel(index);
            break;
        case 12:
            updatePlatform(index, 0x2);
            break;
        case 13:
            updatePlatform(index, 0x8);
            break;
        case 14:
            updateEnemy(index);
            break;
        case 16:
            updateDirector(index);
            break;
        case 18:
            updatePlatform(index, 0x1);
            break;
        case 19:
            updatePlatform(index, 0x4);
            break;
        case 20:
            updateFlipbook(index);
            break;
        case 22:
            updatePlatform(index, 0x10);
            break;
        case 23:
            updatePlatform(index, 0x20);
            break;
        case 24:
            updatePlatform(index, 0x22);
            break;
        case 25:
            updatePlatform(index, 0x40);
            break;
        case 26:
            updatePlatform(index, 0x80);
            break;
        case 27:
            updatePlatform(index, 0x100);
            break;
        case 28:
            updatePlatform(index, 0x200);
            break;
        case 29:
            updatePlatform(index, 0x400);
            break;
        case 31:
            updateProjectile(index);
            break;
        case 32:
            updateMessage(index);
            break;
        case 34:
            updateAttachedSequence(index);
            break;
        case 36:
            updateCameraDirector(index);
            break;
        default:
            updateUnsupported(index);
            break;  // 1, 6, 10 and every code above 36
    }
}

std::uint32_t OrlWorld::animateActor(std::size_t, std::uint16_t, std::uint32_t) {
    return kPlayNoClip;
}

bool OrlWorld::ruleApplies(std::size_t, const OrlRuleRecord&, bool) {
    return false;
}

bool OrlWorld::isLinkedTo(std::size_t, bool) const {
    return false;
}

void OrlWorld::updateStaticModel(std::size_t) {}
void OrlWorld::updateAnchoredModel(std::size_t) {}
void OrlWorld::updateFlipbook(std::size_t) {}

void OrlWorld::updateUnsupported(std::size_t index) {
    unsupported.insert("actor type " + std::to_string(static_cast<std::uint16_t>(actors[index].type)));
}

}  // namespace tn::game
