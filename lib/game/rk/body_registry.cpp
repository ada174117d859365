// The body registry and the world's side of it: synchronising bodies with
// actors, the stored rotation of a body, marking hand-moved actors and
// releasing bodies.
#include "game/rk/body_registry.h"
#include "data/endian.h"

#include "game/rk/actor_flags.h"
#include "game/rk/rkm/sensing.h"

#include <algorithm>
#include <stdexcept>

#include "game/fixed.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Bits OR-ed into a body's proxy flags by markBodyMoved: one for a position change, one for an
// angle change and one for a box change. Nothing in this file clears them.
constexpr std::uint32_t kProxyMovedPosition = 0x20000000;
constexpr std::uint32_t kProxyMovedAngles = 0x40000000;
constexpr std::uint32_t kProxyMovedShape = 0x10000000;

// Little-endian store of a surface code into a block.
bool hasLiveParent(RkWorld& world, const RkActor& actor) {
    // A parent counts only while its id is non-negative, the attachment is not loose and findActor
    // still finds it. If the parent is gone, the body's matrix is built from its own angles and
    // position.
    return actor.parentId >= 0 && actor.attachLoose == 0 && world.findActor(actor.parentId) != nullptr;
}

bool hasStoredRotation(const RkActor& actor) {
    // Only modelled non-sprite actors have their stored rotation rebuilt here. Other bodies keep
    // whatever storedRotation they already hold.
    return actor.model != nullptr && !(actor.kindFlags & kRkKindSprite);
}

// Element by element: these are compared on every sync of every modelled
// body, where a library comparison of the arrays costs a call each.
template <class T, std::size_t N>
bool sameValues(const std::array<T, N>& a, const std::array<T, N>& b) {
    // The non-short-circuit &= compares all N pairs without an early exit. The result is true only
    // when every pair is equal.
    bool same = true;
    for (std::size_t i = 0; i < N; ++i)
        same &= a[i] == b[i];
    return same;
}

bool sameMatrix(const rkm::MATRIX& a, const rkm::MATRIX& b) {
    // The bitwise & combines the three rotation rows and the translation without branching, so all
    // twelve entries must match.
    return sameValues(a.m[0], b.m[0]) & sameValues(a.m[1], b.m[1]) & sameValues(a.m[2], b.m[2]) &
           sameValues(a.t, b.t);
}

// The inputs that RkWorld::buildBodyMatrix reads for this actor.
RkMatrixInputs matrixInputsOf(const RkActor& actor, bool attached) {
    // The attached branch leaves angles and scale zeroed and rotateXZ false, and the other branch
    // leaves attachYaw at 0. sameInputs compares against exactly these defaults.
    RkMatrixInputs in;
    in.valid = true;
    in.attached = attached;
    if (attached) {
        in.attachYaw = actor.attachYaw;
        in.offset = actor.attachOffset;
    } else {
        in.angles = actor.angles;
        in.scale = actor.scale;
        in.offset = {actor.position.x, actor.position.y, actor.position.z};
        in.rotateXZ = (actor.collideFlags & kRkCollideBankBeforePitch) != 0;
    }
    return in;
}

// True when `in` holds the inputs that matrixInputsOf(actor, attached)
// would give, read straight from the actor.
bool sameInputs(const RkMatrixInputs& in, const RkActor& actor, bool attached) {
    // A fresh slot's inputs are invalid, so its first refresh always builds. A switch between
    // attached and free also forces a build.
    if (!in.valid || in.attached != attached)
        return false;
    if (attached)
        return in.attachYaw == actor.attachYaw && sameValues(in.offset, actor.attachOffset) &&
               sameValues(in.angles, {}) && sameValues(in.scale, {}) && !in.rotateXZ;
    // For a free body, attachYaw must still be the 0 that matrixInputsOf left, and rotateXZ must
    // follow the bank-before-pitch flag as it is now.
    return sameValues(in.angles, actor.angles) & sameValues(in.scale, actor.scale) &
           (in.offset[0] == actor.position.x) & (in.offset[1] == actor.position.y) &
           (in.offset[2] == actor.position.z) & (in.attachYaw == 0) &
           (in.rotateXZ == ((actor.collideFlags & kRkCollideBankBeforePitch) != 0));
}

// Fills the slot's stored rotation as RkWorld::buildBodyMatrix would; skips
// the work when the inputs and the stored rotation are those of the last
// build (the build is a pure function of them).
void refreshMatrix(RkWorld& world, const RkActor& actor, RkBodySlot& slot, bool attached, bool afresh) {
    // Skipping needs two things: the same inputs, and a storedRotation still equal to the one last
    // built. A body whose rotation was overwritten since then gets rebuilt. With afresh set it
    // always rebuilds.
    if (!afresh && sameInputs(slot.matrix, actor, attached) &&
        sameMatrix(slot.body.storedRotation, slot.matrix.built))
        return;
    // The inputs are captured from the actor first; the built matrix is recorded after the build,
    // so both describe the same build.
    RkMatrixInputs in = matrixInputsOf(actor, attached);
    world.buildBodyMatrix(actor, slot.body, attached);
    in.built = slot.body.storedRotation;
    slot.matrix = in;
}

}  // namespace

// One counter for the whole process, shared by every world. It starts at 0, so no world is ever
// handed generation 0, which syncBodies treats as not yet assigned.
std::atomic<std::uint64_t> RkBodyRegistry::generationCounter_{0};

RkBodyRegistry::RkBodyRegistry() {
    bodies.max_load_factor(1.0f);
    // The constructor starts from the same state as every rebuild.
    reset();
}

RkBodyRegistry& RkBodyRegistry::instance() {
    // A function-local static is built on the first call, and its initialisation is thread-safe
    // under C++11.
    static RkBodyRegistry registry;
    return registry;
}

RkBodyRegistry::Use::Use() {
    RkBodyRegistry& r = instance();
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id none{};
    // On failure, compare_exchange_strong writes the current owner into `none`. When that owner is
    // this thread, the call is a nested Use and proceeds. Any other owner throws before depth_
    // changes.
    if (!r.owner_.compare_exchange_strong(none, me) && none != me)
        throw std::logic_error("rk body registry: used by two threads at once");
    ++r.depth_;
}

RkBodyRegistry::Use::~Use() {
    RkBodyRegistry& r = instance();
    // Only the outermost Use on the thread clears the owner. A Use whose constructor threw never
    // reaches this destructor.
    if (--r.depth_ == 0)
        r.owner_.store(std::thread::id{});
}

std::uint64_t RkBodyRegistry::nextGeneration() {
    // fetch_add returns the old value, so the first call returns 0 + 1 = 1.
    return generationCounter_.fetch_add(1) + 1;
}

void RkBodyRegistry::reset() {
    world = nullptr;
    generation = 0;
    bodies.clear();
    byId.clear();
    keptBlocks.clear();
    blockCopy.clear();
    view = rkm::CollisionView{};
    hasView = false;
    // The proxy list holds at least one entry, and the body lists hold only their null terminator,
    // the shape syncBodies leaves them in.
    proxies.assign(1, rkm::BodyProxy{});
    rkm::resetProxyPool(pool, proxies);
    solidBodies.assign(1, nullptr);
    presentBodies.assign(1, nullptr);
    pairs.clear();
    // SIZE_MAX means no mover; pairOf's bounds test rejects it.
    moverPair = SIZE_MAX;
    actorIndex.clear();
    indexStamp = 0;
    currentWorld = nullptr;
    polygonList = rkm::PolygonList{};
    for (rkm::Sweep& s : sweeps)
        s = rkm::Sweep::initial();
}

void RkBodyRegistry::rebuild(const RkWorld& w) {
    // The proof of a block depends on its bytes alone: a copy proved before
    // serves any block with the same bytes.
    std::vector<ProvedBlock> kept = std::move(keptBlocks);
    // The view in use goes to the front, so the list runs latest first.
    if (hasView)
        kept.insert(kept.begin(), ProvedBlock{std::move(blockCopy), std::move(view)});
    reset();
    world = &w;
    generation = w.generation;
    // A world built without collision data has no block to view: its sweeps
    // meet no level polygons.
    if (!w.collision.block.empty() && !w.collision.polygonIndexByRef.empty()) {
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const ProvedBlock& k) {
            // With checkWithoutShortcuts set, nothing matches, so every rebuild makes and proves a
            // new view.
            return !checkWithoutShortcuts && k.bytes == w.collision.block;
        });
        if (same != kept.end()) {
            // The vector's storage moves with it, so the view stays valid;
            // its gathering marks start afresh as in a new view.
            blockCopy = std::move(same->bytes);
            view = std::move(same->view);
            std::fill(view.marks.begin(), view.marks.end(), 0);
            view.epoch = 0;
            // The reused copy is removed from the kept list; it returns as the front entry at the
            // next rebuild.
            kept.erase(same);
        } else {
            blockCopy = w.collision.block;
            view = rkm::makeCollisionView(blockCopy);
        }
        hasView = true;
    } else {
        // Without a view the block is still copied, so setSurfaceCode and setSurfaceWord have a
        // copy to write. hasView stays false.
        blockCopy = w.collision.block;
    }
    // The oldest entries are dropped from the back. Example: the previous view plus two kept
    // blocks, none reused, makes 3 entries, and the last one goes.
    if (kept.size() > kKeptBlocks)
        kept.resize(kKeptBlocks);
    keptBlocks = std::move(kept);
    // The pool size is clamped to at least 1. Example: proxyPoolSize 0 still gives one proxy.
    proxies.assign(std::max<std::size_t>(1, w.proxyPoolSize), rkm::BodyProxy{});
    rkm::resetProxyPool(pool, proxies);
}

RkBodySlot& RkBodyRegistry::createSlot(std::uint32_t id) {
    // operator[] inserts a null pointer for a new id. The slot itself lives on the heap, so map
    // rehashes never move a body.
    auto& slot = bodies[id];
    if (!slot)
        slot = std::make_unique<RkBodySlot>();
    // Ids at or above kDirectIds live only in the map, and slotFor reaches createSlot for them on
    // every call.
    if (id < kDirectIds) {
        if (id >= byId.size())
            byId.resize(std::size_t{id} + 1, nullptr);
        byId[id] = slot.get();
    }
    return *slot;
}

const RkBodyPair* RkBodyRegistry::pairOf(const rkm::Body* body) const {
    // A linear walk that returns the first pair with this body.
    for (const RkBodyPair& p : pairs)
        if (p.body == body)
            return &p;
    return nullptr;
}

const RkBodyPair* RkBodyRegistry::pairOf(const RkActor* actor) const {
    // An actor has at most one pair: the mover's is found without a walk.
    if (moverPair < pairs.size() && pairs[moverPair].actor == actor)
        return &pairs[moverPair];
    for (const RkBodyPair& p : pairs)
        if (p.actor == actor)
            return &p;
    return nullptr;
}

// The context holds raw pointers into the registry's vectors. Build it after the sync it should
// see, because a later sync or rebuild may replace that storage.
rkm::SweepContext RkBodyRegistry::context(std::int32_t frameStep, const RkVarBank* speedBank) {
    rkm::SweepContext c;
    // The view is null for a world without collision data.
    c.view = hasView ? &view : nullptr;
    c.pool = &pool;
    c.candidates = pool.candidates.data();
    c.polygons = &polygonList;
    c.solidBodies = solidBodies.data();
    c.presentBodies = presentBodies.data();
    c.wallProbes = rkm::kWallProbes.data();
    c.speedTable = speedBank;
    c.frameStep = frameStep;
    return c;
}

rkm::Body& RkWorld::bodyFor(RkActor& actor) {
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    RkBodySlot& slot = reg.slotFor(static_cast<std::uint32_t>(actor.id));
    if (hasStoredRotation(actor))
        refreshMatrix(*this, actor, slot, hasLiveParent(*this, actor), reg.checkWithoutShortcuts);
    return slot.body;
}

void RkWorld::buildBodyMatrix(const RkActor& actor, rkm::Body& body, bool attached) {
    rkm::MATRIX m = rkm::MATRIX::identity();
    // An attached body rotates only by attachYaw about y, with attachOffset as its translation.
    // Its angles, scale and bank flag are ignored.
    if (attached) {
        const std::int32_t c = cosAtAbs(actor.attachYaw), s = sinOf(actor.attachYaw);
        m.m[0][0] = m.m[2][2] = trunc16(c);
        m.m[0][2] = trunc16(s);
        m.m[2][0] = trunc16(-s);
        m.t = {trunc16(actor.attachOffset[0]), trunc16(actor.attachOffset[1]),
               trunc16(actor.attachOffset[2])};
        body.storedRotation = m;
        return;
    }
    const std::int16_t ax = actor.angles[0], ay = actor.angles[1], az = actor.angles[2];
    const std::int32_t cx = cosAtAbs(ax), sx = sinOf(ax), cy = cosAtAbs(ay), sy = sinOf(ay),
                       cz = cosAtAbs(az), sz = sinOf(az);
    // Every product is shifted on its own before it is added.
    std::array<std::array<std::int32_t, 3>, 3> e{};
    // The bank-before-pitch flag picks which of two forms the x/z rotation takes before yaw is
    // applied.
    if (actor.collideFlags & kRkCollideBankBeforePitch) {
        e[0] = {cz, -sz, 0};
        e[1] = {mul12(cx, sz), mul12(cz, cx), -sx};
        e[2] = {mul12(sx, sz), mul12(sx, cz), cx};
    } else {
        e[0] = {cz, wrapNeg(mul12(sz, cx)), wrapNeg(mul12(sz, -sx))};
        e[1] = {sz, mul12(cx, cz), mul12(-sx, cz)};
        e[2] = {0, sx, cx};
    }
    // Yaw mixes rows 0 and 2 of each column; row 1 is unchanged.
    for (std::size_t k = 0; k < 3; ++k) {
        const std::int32_t top = e[0][k], bottom = e[2][k];
        e[0][k] = wrapAdd(mul12(cy, top), mul12(sy, bottom));
        e[2][k] = wrapSub(mul12(cy, bottom), mul12(sy, top));
    }
    // Each column k is multiplied by scale[k] before it is truncated into the matrix.
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 3; ++k)
            m.m[r][k] = trunc16(mul12(e[r][k], actor.scale[k]));
    m.t = {trunc16(actor.position.x), trunc16(actor.position.y), trunc16(actor.position.z)};
    body.storedRotation = m;
}

void RkWorld::syncBodies(RkActor* mover) {
    const RkBodyRegistry::Use use;
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    // A world gets its generation on its first sync. A new world at a destroyed world's address
    // therefore carries a different number and forces a rebuild.
    if (generation == 0)
        generation = RkBodyRegistry::nextGeneration();
    if (reg.world != this || reg.generation != generation)
        reg.rebuild(*this);
    reg.currentWorld = this;
    // The body lists and pairs are rebuilt on every sync; only slots, views and proxies survive
    // between syncs.
    reg.solidBodies.clear();
    reg.presentBodies.clear();
    reg.pairs.clear();
    reg.moverPair = SIZE_MAX;
    // A copy: nothing below changes the actor set, but the walk must not
    // depend on that.
    const std::vector<RkActor*>& active = activeActors();
    reg.order.assign(active.begin(), active.end());

    // Parents are looked up by id as findActor does (players by number, then
    // the first active actor with the id), through a table filled from the
    // walk's order the first time a sync needs it, instead of a walk of the
    // actor list per carried actor.
    if (++reg.indexStamp == 0) {
        // When the stamp wraps to 0, old entries could carry any stamp. They are cleared and the
        // count restarts at 1.
        std::fill(reg.actorIndex.begin(), reg.actorIndex.end(), RkBodyRegistry::IndexEntry{});
        reg.indexStamp = 1;
    }
    bool indexed = false;
    auto actorOf = [&](int id) -> RkActor* {
        // Ids 0 and 1, ids outside the table and the self-check mode all go through findActor.
        if (reg.checkWithoutShortcuts || id < 2 ||
            static_cast<std::uint32_t>(id) >= RkBodyRegistry::kDirectIds)
            return findActor(id);
        if (!indexed) {
            for (RkActor* x : reg.order) {
                if (x == nullptr || x->id < 2 ||
                    static_cast<std::uint32_t>(x->id) >= RkBodyRegistry::kDirectIds)
                    continue;
                const auto at = static_cast<std::size_t>(x->id);
                if (at >= reg.actorIndex.size())
                    reg.actorIndex.resize(at + 1);
                // Only the first actor in walk order claims an id, which matches findActor's first
                // active actor with that id.
                if (reg.actorIndex[at].stamp != reg.indexStamp)
                    reg.actorIndex[at] = {x, reg.indexStamp};
            }
            indexed = true;
        }
        const auto at = static_cast<std::size_t>(id);
        return at < reg.actorIndex.size() && reg.actorIndex[at].stamp == reg.indexStamp
                   ? reg.actorIndex[at].actor
                   : nullptr;
    };
    // RkWorld::bodyFor with the parent found through the table.
    auto bodyOf = [&](RkActor& a) -> rkm::Body& {
        RkBodySlot& slot = reg.slotFor(static_cast<std::uint32_t>(a.id));
        if (hasStoredRotation(a)) {
            // This is hasLiveParent's test, with the parent looked up through the table.
            const bool attached = a.parentId >= 0 && a.attachLoose == 0 && actorOf(a.parentId) != nullptr;
            refreshMatrix(*this, a, slot, attached, reg.checkWithoutShortcuts);
        }
        return slot.body;
    };

    // What every enrolment reads of the registry and the world, fetched once:
    // nothing below changes them.
    const bool hasView = reg.hasView;
    // These raw pointers hold because nothing in the walk resizes blockCopy or the world's tables.
    std::uint8_t* const blockCopy = reg.blockCopy.data();
    const std::uint8_t* const surfaces = reg.view.surfaces;
    const RkCollisionPolygon* const polygons = collision.polygons.data();
    const std::size_t polygonCount = collision.polygons.size();
    const std::size_t surfaceCount = collision.surfaces.size();
    // Room for every active actor and the mover, so that the appends below
    // never grow the lists.
    reg.pairs.reserve(reg.order.size() + 1);
    // The extra two places are for a mover outside the active list and for the null terminator.
    reg.solidBodies.reserve(reg.order.size() + 2);
    reg.presentBodies.reserve(reg.order.size() + 2);
    auto enrol = [&](RkActor& a) {
        rkm::Body& b = bodyOf(a);
        b.kindFlags = a.kindFlags;
        b.moveFlags = a.moveFlags;
        b.collideFlags = a.collideFlags;
        b.actorFlags = a.eventWords;
        b.contactFlags = a.flagsA;
        b.contactFlags2 = a.flagsB;
        b.resultFlags = a.flagsC;
        // These narrowing casts keep the low 16 bits of each value.
        b.typeWord = static_cast<std::uint16_t>(a.entityId);
        b.currentFactor = static_cast<std::uint16_t>(a.params[2]);
        b.gripA = a.params[3];
        b.gripB = a.params[4];
        b.radius = static_cast<std::uint16_t>(a.radius);
        b.push = a.push;
        b.boxLow = a.boxLow;
        b.boxHigh = a.boxHigh;
        for (std::size_t i = 0; i < 3; ++i)
            b.velocity[i] = trunc16(a.velocity[i]);
        // targetValid is set exactly when the actor has an attachment part index.
        b.targetValid = a.attachPartIndex >= 0 ? 1 : 0;
        RkActor* parent = a.parentId >= 0 ? actorOf(a.parentId) : nullptr;
        // A loose parent is still linked as b.parent; only the attachment frame below depends on
        // looseness. bodyOf also refreshes the parent's rotation.
        b.parent = parent != nullptr ? &bodyOf(*parent) : nullptr;
        // A rigidly carried body lives in its carrier's part frame; a loose
        // one keeps the last frame stored but no longer uses it.
        if (parent != nullptr && a.attachLoose == 0) {
            const PartTransform f = partMatrix(parent, a.parentPart);
            b.attachmentStore.m = f.m;
            b.attachmentStore.t = {f.t.x, f.t.y, f.t.z};
            b.attachment = &b.attachmentStore;
        } else {
            b.attachment = nullptr;
        }
        b.angles = a.angles;
        b.position = {trunc16(a.position.x), trunc16(a.position.y), trunc16(a.position.z)};
        b.groundPolygon = nullptr;
        if (hasView && a.groundPolygonIndex >= 0 &&
            static_cast<std::size_t>(a.groundPolygonIndex) < polygonCount)
            b.groundPolygon = blockCopy + polygons[static_cast<std::size_t>(a.groundPolygonIndex)].offset;
        b.groundSurface = nullptr;
        if (hasView && a.groundSurfaceIndex >= 0 &&
            static_cast<std::size_t>(a.groundSurfaceIndex) < surfaceCount)
            b.groundSurface = surfaces + kRkSurfaceSize * static_cast<std::size_t>(a.groundSurfaceIndex);
        b.contactWord = static_cast<std::int16_t>(a.contactWord);
        b.contactWord2 = static_cast<std::int16_t>(a.contactWord2);
        if (&a == mover)
            reg.moverPair = reg.pairs.size();
        reg.pairs.push_back({&a, &b});
        if (a.marked != 0)
            reg.solidBodies.push_back(&b);
        if (a.present != 0)
            reg.presentBodies.push_back(&b);
    };
    bool moverSeen = false;
    for (RkActor* a : reg.order) {
        if (a == nullptr)
            continue;
        const bool isMover = a == mover;
        moverSeen = moverSeen || isMover;
        // Actors are enrolled when they are marked, when present is exactly 1, or when they are
        // the mover. A marked actor with present 2 is enrolled and also joins presentBodies, since
        // enrol tests for any non-zero value.
        if (a->marked != 0 || a->present == 1 || isMover)
            enrol(*a);
    }
    // The mover is registered even when the active list does not hold it.
    if (mover != nullptr && !moverSeen)
        enrol(*mover);
    // Both lists end with a null, which is what the reserve above allows for.
    reg.solidBodies.push_back(nullptr);
    reg.presentBodies.push_back(nullptr);
}

void RkWorld::markBodyMoved(RkActor& actor, V3 oldPosition, std::int16_t ax, std::int16_t ay, std::int16_t az,
                            const std::array<std::int16_t, 6>& oldBox, bool forcePosition) {
    const RkBodyRegistry::Use use;
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    // A registry built for another world or generation holds no body of this actor, so nothing is
    // marked.
    if (reg.world != this || reg.generation != generation)
        return;
    const auto it = reg.bodies.find(static_cast<std::uint32_t>(actor.id));
    if (it == reg.bodies.end() || it->second->body.proxy == nullptr)
        return;
    rkm::Body& body = it->second->body;
    const bool attached = hasLiveParent(*this, actor);
    if (hasStoredRotation(actor))
        refreshMatrix(*this, actor, *it->second, attached, reg.checkWithoutShortcuts);
    // Positions are compared after trunc16, the form bodies store. A change that trunc16 maps to
    // the same value sets no bit.
    const bool moved = trunc16(actor.position.x) != trunc16(oldPosition.x) ||
                       trunc16(actor.position.y) != trunc16(oldPosition.y) ||
                       trunc16(actor.position.z) != trunc16(oldPosition.z);
    std::uint32_t& flags = body.proxy->flags;
    // A rigidly attached body is flagged when forcePosition is set, even if it did not move.
    if (moved || (attached && forcePosition))
        flags |= kProxyMovedPosition;
    if (actor.angles[0] != ax || actor.angles[1] != ay || actor.angles[2] != az)
        flags |= kProxyMovedAngles;
    const std::array<std::int16_t, 6> box = {actor.boxLow[0],  actor.boxLow[1],  actor.boxLow[2],
                                             actor.boxHigh[0], actor.boxHigh[1], actor.boxHigh[2]};
    // The box is compared as six values, lows then highs, matching the order of oldBox.
    if (box != oldBox)
        flags |= kProxyMovedShape;
}

void RkWorld::releaseBody(RkActor& actor) {
    const RkBodyRegistry::Use use;
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    if (reg.world != this || reg.generation != generation)
        return;
    const auto it = reg.bodies.find(static_cast<std::uint32_t>(actor.id));
    if (it == reg.bodies.end())
        return;
    // The slot stays in the map; only its proxy goes back to the pool.
    rkm::releaseProxy(it->second->body, reg.pool);
}

void RkWorld::setSurfaceCode(std::size_t index, std::uint32_t code) {
    const RkBodyRegistry::Use use;
    if (index >= collision.surfaces.size())
        return;
    collision.surfaces[index].code = code;
    const std::size_t at =
        std::size_t{collision.surfaceTableOffset} + kRkSurfaceSize * index + kRkSurfaceCodeAt;
    // Writing the test as size - at rather than at + 4 cannot overflow. Example: size 100 and at
    // 97 leave 3 bytes, so nothing is written.
    if (at <= collision.block.size() && collision.block.size() - at >= 4)
        storeU32LE(collision.block.data() + at, code);
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    if (reg.world == this && reg.generation == generation && at <= reg.blockCopy.size() &&
        reg.blockCopy.size() - at >= 4)
        storeU32LE(reg.blockCopy.data() + at, code);
}

void RkWorld::setSurfaceWord(std::size_t index, std::size_t word, std::uint16_t value) {
    const RkBodyRegistry::Use use;
    if (index >= collision.surfaces.size() || word >= collision.surfaces[index].words.size())
        return;
    collision.surfaces[index].words[word] = value;
    // Words are 16-bit little-endian values, 2 bytes apart from the start of the surface record.
    // Word 3 of surface 1 is at offset + kRkSurfaceSize + 6.
    const std::size_t at = std::size_t{collision.surfaceTableOffset} + kRkSurfaceSize * index + 2 * word;
    auto put = [at, value](std::vector<std::uint8_t>& block) {
        if (at <= block.size() && block.size() - at >= 2)
            storeU16LE(block.data() + at, value);
    };
    put(collision.block);
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    // As in setSurfaceCode, the copy changes only when the registry belongs to this world and
    // generation.
    if (reg.world == this && reg.generation == generation)
        put(reg.blockCopy);
}

}  // namespace tn::game
