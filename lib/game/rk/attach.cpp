// Attaching actors to carriers and the transforms that place a point of a
// posed, possibly carried actor in the world.
#include "game/rk/world.h"

namespace tn::game {

RkActor* RkWorld::carrierOf(const RkActor& actor) {
    return findActor(actor.parentId);
}

PartTransform RkWorld::partMatrix(const RkActor* actor, std::int32_t part) {
    (void)actor, (void)part;
    return {};
}

bool RkWorld::attachedMatrix(const RkActor& actor, PartTransform& out) {
    (void)actor, (void)out;
    return false;
}

PartTransform RkWorld::actorMatrix(const RkActor& actor) {
    PartTransform r;
    r.t = actor.position;
    return r;
}

V3 RkWorld::partLocalPoint(const RkActor& actor, std::int32_t part, V3 point) {
    (void)actor, (void)part;
    return point;
}

V3 RkWorld::partToWorld(const RkActor& actor, std::int32_t part, V3 point, int depth) {
    (void)actor, (void)part, (void)depth;
    return point;
}

V3 RkWorld::partPoint(const RkActor& actor, std::int32_t part) {
    (void)part;
    return actor.position;
}

V3 RkWorld::attachedPosition(const RkActor& carried, const RkActor& carrier, std::int16_t* yaw) {
    (void)carried;
    if (yaw != nullptr)
        *yaw = 0;
    return carrier.position;
}

void RkWorld::detachActor(RkActor& actor) {
    actor.parentId = -1;
    actor.parentPart = -1;
    actor.attachLoose = 0;
}

void RkWorld::attachActor(RkActor& carrier, RkActor& carried) {
    carried.parentId = carrier.id;
}

void RkWorld::attachAtPart(RkActor& carrier, RkActor& carried, bool keep) {
    (void)keep;
    attachActor(carrier, carried);
    carried.parentPart = carrier.attachPartIndex;
}

bool RkWorld::clearReleasePath(RkActor& carrier, RkActor& released) {
    (void)carrier, (void)released;
    return false;
}

}  // namespace tn::game
