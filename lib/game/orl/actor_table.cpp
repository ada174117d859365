// The actor table: making an actor from its template, finding actors by tag,
// entering a template state.
#include <algorithm>

#include "game/orl/world.h"

namespace tn::game {

// Negative or out-of-range indices, including any negative link value, are never live; an index in
// range counts only while its slot's free field is 0.
bool OrlWorld::liveActor(std::int64_t index) const {
    return index >= 0 && static_cast<std::uint64_t>(index) < actors.size() &&
           actors[static_cast<std::size_t>(index)].free == 0;
}

// Accepts the player link value as well as any live actor index, so it suits a field that may
// point at either the player or an actor.
bool OrlWorld::validObject(std::int32_t object) const {
    return object == kOrlPlayerLink || liveActor(object);
}

// templates.at throws on a bad index, unlike the range-checked lookups elsewhere in this table.
// Both angle and angleY take the template's second angle.
OrlActor OrlWorld::makeActor(std::size_t templateIndex) const {
    const OrlTemplate& t = templates.at(templateIndex);
    OrlActor a;
    a.pos = t.position;
    a.angle = t.angles[1];
    a.zone = t.zone;
    a.param = t.param;
    a.tag = t.tag;
    a.templateIndex = static_cast<std::int32_t>(templateIndex);
    a.type = t.actorType;
    a.kindFlags = t.flags;
    a.optionFlags = t.options;
    a.angleX = t.angles[0];
    a.angleY = t.angles[1];
    a.angleZ = t.angles[2];
    a.scale = {t.scale[0], t.scale[1], t.scale[2]};
    // The template's six box values land in the order min X, max Y, min Z, max X, min Y, max Z.
    a.boxMinX = t.box[0];
    a.boxMaxY = t.box[1];
    a.boxMinZ = t.box[2];
    a.boxMaxX = t.box[3];
    a.boxMinY = t.box[4];
    a.boxMaxZ = t.box[5];
    a.radius = t.radius;
    // The first factor is cast to 32 bits, so the product is formed in 32 bits: a radius of 300
    // gives 90000.
    a.radiusSq = static_cast<std::uint32_t>(t.radius) * t.radius;
    a.margin = t.margin;
    a.cullFlags = t.cull[0];
    a.cullDistance = t.cull[1];
    a.param2 = t.param2;
    return a;
}

// Walks activeActors in its stored order, so with duplicate tags the earliest listed actor wins.
// Indices past the table are skipped, and actors marked for removal never match.
std::int32_t OrlWorld::findActorByTag(std::int16_t tag) const {
    for (const std::uint32_t i : activeActors) {
        if (i >= actors.size())
            continue;
        const OrlActor& a = actors[i];
        if (a.free == 0 && (a.flags & kOrlRemove) == 0 && a.tag == tag)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The state is looked up by its id, but actor.state stores its position in the template's list. An
// unknown template or state id leaves the actor untouched.
void OrlWorld::enterState(OrlActor& actor, std::int16_t stateId) const {
    if (actor.templateIndex < 0 || static_cast<std::size_t>(actor.templateIndex) >= templates.size())
        return;
    const OrlTemplate& t = templates[static_cast<std::size_t>(actor.templateIndex)];
    const auto state = std::find_if(t.states.begin(), t.states.end(),
                                    [&](const OrlStateRecord& s) { return s.id == stateId; });
    if (state == t.states.end())
        return;
    // The current step's animation is read before the step changes; 0 when the actor is on no
    // valid step.
    std::uint16_t previous = 0;
    if (actor.step >= 0 && static_cast<std::size_t>(actor.step) < t.steps.size())
        previous = t.steps[static_cast<std::size_t>(actor.step)].animId;
    actor.stepNo = 0;
    actor.state = static_cast<std::int16_t>(state - t.states.begin());
    // Step ids are unsigned, the state's list signed: a negative id names no step.
    const std::int32_t wanted = state->steps[0];
    const auto step = std::find_if(t.steps.begin(), t.steps.end(),
                                   [&](const OrlStepRecord& s) { return std::int32_t{s.id} == wanted; });
    if (step == t.steps.end()) {
        actor.step = -1;
        actor.animId = 0;
        return;
    }
    actor.step = static_cast<std::int16_t>(step - t.steps.begin());
    // Example: the old step plays clip 5 and the new step also names clip 5 with animMode bit 0x40
    // set, so animId is kept. If the bit is clear or the clip differs, animId becomes 0.
    if ((step->animMode & 0x40) == 0 || step->animId != previous)
        actor.animId = 0;  // otherwise the running animation goes on
}

}  // namespace tn::game
