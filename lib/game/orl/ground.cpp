// Ground queries on the heightfield: the zone of a point, the ground under a
// point, and a horizontal move through the 40-unit cells.
//
// Cell values: -128..0 floor (height offset value × step), 1..125 slope
// (-value × step, the player slides), 126 hole (no ground in this zone),
// 127 barrier. Offsets are 16-bit; y grows downward, so a negative offset is
// ground above the zone's base. A move stops before a barrier (unless it
// starts on one) and before ground more than 100 units above its start.
//
// Positions and differences are taken in 64 bits: zone corners, far points and
// long moves overflow 32 bits, and the answers equal the 32-bit ones wherever
// those did not overflow.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "game/fixed.h"
#include "game/orl/ground_cells.h"
#include "game/orl/heightfield.h"

namespace tn::game {
namespace {

using ground_detail::CellProbe;
using ground_detail::probeCell;

constexpr std::int64_t kStepUpLimit = 100;  // ground higher than this above the start blocks
constexpr int kVisitListSize = 15;

bool isHole(std::int8_t v) {
    return v == kCellHole;
}
bool isBarrier(std::int8_t v) {
    return v == kCellBarrier;
}
bool isSlope(std::int8_t v) {
    return v > 0 && v < kCellHole;
}

// The height offset of a cell: -|value| × step as a 16-bit number for floor
// and slope cells, 0 for holes and barriers.
std::int16_t heightOffset(std::int8_t v, std::int16_t step) {
    if (isHole(v) || isBarrier(v))
        return 0;
    return trunc16(-static_cast<std::int64_t>(std::abs(static_cast<int>(v))) * step);
}

bool inExtent(const HeightfieldZone& z, std::int64_t x, std::int64_t zc) {
    return z.x0 <= x && x < static_cast<std::int64_t>(z.x0) + z.width && z.z0 <= zc &&
           zc < static_cast<std::int64_t>(z.z0) + z.depth;
}

bool contains(const HeightfieldZone& z, std::int64_t x, std::int64_t y, std::int64_t zc) {
    return z.top < y && y <= z.base && inExtent(z, x, zc);
}

const HeightfieldZone* findZoneAt(const Heightfield& h, std::int64_t x, std::int64_t y, std::int64_t z,
                                  std::int32_t hint) {
    if (hint >= 0 && hint < kHeightfieldZoneIds) {
        const std::int32_t first = h.firstZone[static_cast<std::size_t>(hint)];
        if (first >= 0) {
            for (std::size_t i = static_cast<std::size_t>(first); i < h.zones.size() && h.zones[i].id == hint;
                 ++i)
                if (contains(h.zones[i], x, y, z))
                    return &h.zones[i];
        }
    }
    for (const HeightfieldZone& zone : h.zones)
        if (contains(zone, x, y, z))
            return &zone;
    return nullptr;
}

// The first unit of the next cell in the direction of a move: the low edge of
// the next cell going up, the high edge minus 1 of the previous one going down.
std::int64_t nextEntry(std::int64_t at, std::int64_t sign) {
    const std::int64_t cellStart = (at >= 0 ? at : at - (kCellSize - 1)) / kCellSize * kCellSize;
    return sign > 0 ? cellStart + kCellSize : cellStart - 1;
}

struct Visit {
    std::int8_t value = 0;
    std::uint16_t tileFlags = 0;
    const HeightfieldZone* zone = nullptr;

    std::int16_t offset() const { return heightOffset(value, zone->step); }
};

// The cells a walk has visited. Only the first entry and the last two matter
// for the answer; when the list fills up, the two most recent entries move to
// its start (so a long walk's "first entry" is a recent cell, as in the game).
class VisitList {
  public:
    void add(const Visit& v) {
        items_[n_++] = v;
        if (n_ == kVisitListSize) {
            items_[0] = items_[kVisitListSize - 2];
            items_[1] = items_[kVisitListSize - 1];
            n_ = 2;
        }
    }
    const Visit& first() const { return items_[0]; }
    const Visit& last() const { return items_[n_ - 1]; }
    // The entry before the last one, or the first when only one was visited.
    const Visit& beforeLast() const { return n_ >= 2 ? items_[n_ - 2] : items_[0]; }

  private:
    std::array<Visit, kVisitListSize> items_{};
    int n_ = 0;
};

// A component cut by a blocked walk: the distance from the start to the last
// entry point. It lies within the move; the clamp only guards the int32 store.
std::int32_t toComponent(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

class Walk {
  public:
    Walk(const Heightfield& h, V3& start, GroundHit& hit, const HeightfieldZone* zone)
        : h_(h), start_(start), hit_(hit), hint_(hit.zone), startY_(start.y), zone_(zone) {}

    // Visits the cell at entry point (x, z): finds its zone when the point left
    // the current one, records it and tests it. Returns the step's outcome.
    enum class Step { pass, blocked, noZone };
    Step visit(std::int64_t x, std::int64_t z, bool isStart) {
        if (!inExtent(*zone_, x, z)) {
            zone_ = findZoneAt(h_, x, startY_, z, hint_);
            if (zone_ == nullptr)
                return Step::noZone;
        }
        const CellProbe p = probeCell(h_.block, *zone_, x, z);
        list_.add({p.value, p.tileFlags, zone_});
        if (isBarrier(p.value))
            return isStart ? Step::pass : Step::blocked;
        const std::int64_t ground =
            static_cast<std::int64_t>(zone_->base) + heightOffset(p.value, zone_->step);
        return ground < static_cast<std::int64_t>(startY_) - kStepUpLimit ? Step::blocked : Step::pass;
    }

    // A blocked walk: the answer describes the cell before the blocking one.
    void answerBlocked(bool diagonal) {
        const Visit& prev = list_.beforeLast();
        std::uint16_t flags = GroundHit::kFloor | GroundHit::kStopped;
        if (isHole(prev.value))
            flags = GroundHit::kHole | GroundHit::kStopped;
        else if (isSlope(prev.value))
            flags |= GroundHit::kSlope;
        if (diagonal)
            flags |= GroundHit::kCutDiagonal;
        hit_.flags = flags;
        hit_.value = list_.first().value;
        hit_.offset = hit_.endOffset = prev.offset();
        answerZone(prev, true);
    }

    // A completed walk, or one that ran out of zones.
    void answerEnd(bool ranOut, bool holesMarked) {
        const Visit& last = list_.last();
        const Visit& prev = list_.beforeLast();
        if (isHole(last.value)) {
            hit_.flags = holesMarked ? GroundHit::kHole : GroundHit::kFloor;
            hit_.endOffset = 0;
            hit_.offset = ranOut ? prev.offset() : std::int16_t{0};
        } else {
            hit_.flags = holesMarked && isHole(prev.value) ? GroundHit::kHole : GroundHit::kFloor;
            if (isSlope(last.value))
                hit_.flags |= GroundHit::kSlope;
            hit_.offset = prev.offset();
            hit_.endOffset = last.offset();
        }
        hit_.value = list_.first().value;
        answerZone(last, !ranOut);
    }

  private:
    void answerZone(const Visit& v, bool withRef) {
        start_.y = v.zone->base;
        hit_.zone = static_cast<std::int16_t>(v.zone->id);
        hit_.zoneTop = v.zone->top;
        hit_.zoneRef = withRef ? v.zone : nullptr;
        hit_.tileFlags = v.tileFlags;
    }

    const Heightfield& h_;
    V3& start_;
    GroundHit& hit_;
    const std::int32_t hint_;
    const std::int32_t startY_;
    const HeightfieldZone* zone_;
    VisitList list_;
};

// Rounded Euclidean distance. Crossing coordinates may lie far from the
// current point when a move is nearly parallel to an axis, so the squares are
// summed in double (exact below 2^53, which covers every 32-bit case).
double distance(std::int64_t ax, std::int64_t az, std::int64_t bx, std::int64_t bz) {
    const double dx = static_cast<double>(ax - bx);
    const double dz = static_cast<double>(az - bz);
    return std::nearbyint(std::sqrt(dx * dx + dz * dz));
}

}  // namespace

const HeightfieldZone* Heightfield::findZone(const V3& p, std::int32_t hint) const {
    return findZoneAt(*this, p.x, p.y, p.z, hint);
}

void Heightfield::groundAt(V3& p, GroundHit& hit) const {
    const HeightfieldZone* zone = findZone(p, hit.zone);
    if (zone == nullptr) {
        hit = GroundHit{.value = 1, .flags = GroundHit::kNoZone};
        return;
    }
    const CellProbe c = probeCell(block, *zone, p.x, p.z);
    p.y = zone->base;
    hit.tileFlags = c.tileFlags;
    hit.zone = static_cast<std::int16_t>(zone->id);
    hit.zoneRef = zone;
    hit.ground = zone->base;
    hit.value = 0;
    hit.offset = hit.endOffset = 0;
    // zoneTop keeps the value it had: only moves report it.
    if (isHole(c.value)) {
        hit.flags = GroundHit::kHole;
    } else if (isBarrier(c.value)) {
        hit.flags = GroundHit::kFloor | GroundHit::kStopped;
    } else {
        hit.value = c.value;
        hit.flags = isSlope(c.value) ? GroundHit::kFloor | GroundHit::kSlope : GroundHit::kFloor;
        hit.offset = hit.endOffset = heightOffset(c.value, zone->step);
        hit.ground = wrapAdd(zone->base, hit.offset);
    }
}

void Heightfield::move(V3& start, std::int32_t& dx, std::int32_t& dz, GroundHit& hit) const {
    const HeightfieldZone* zone = findZone(start, hit.zone);
    if (zone == nullptr) {
        hit.value = 1;
        hit.flags = GroundHit::kNoZone;
        hit.offset = hit.endOffset = 0;
        hit.tileFlags = 0;
        hit.zone = -1;
        hit.zoneRef = nullptr;
        return;
    }

    if (dx == 0 && dz == 0) {
        const CellProbe c = probeCell(block, *zone, start.x, start.z);
        hit.flags = isHole(c.value)      ? GroundHit::kHole
                    : isBarrier(c.value) ? GroundHit::kFloor | GroundHit::kStopped
                    : isSlope(c.value)   ? GroundHit::kFloor | GroundHit::kSlope
                                         : GroundHit::kFloor;
        hit.value = 0;
        hit.offset = hit.endOffset = heightOffset(c.value, zone->step);
        hit.tileFlags = c.tileFlags;
        start.y = zone->base;
        hit.zone = static_cast<std::int16_t>(zone->id);
        hit.zoneTop = zone->top;
        hit.zoneRef = zone;
        return;
    }

    Walk walk(*this, start, hit, zone);
    const std::int64_t sx0 = start.x, sz0 = start.z;

    if (dx == 0 || dz == 0) {
        // Along one axis; the other coordinate stays fixed. Cell k is entered
        // at e(k): the start, then the first unit of each next cell.
        const bool alongX = dz == 0;
        std::int32_t& component = alongX ? dx : dz;
        const std::int64_t from = alongX ? sx0 : sz0;
        const std::int64_t fixed = alongX ? sz0 : sx0;
        const std::int64_t sign = component > 0 ? 1 : -1;
        const std::int64_t length = std::abs(static_cast<std::int64_t>(component));
        std::int64_t entry = from, previous = from;
        // Each step advances at least one unit and, after the first, a whole
        // cell; the walk ends at the first entry point at or past its end.
        const std::int64_t maxVisits = length / kCellSize + 3;
        for (std::int64_t k = 0; k < maxVisits; ++k) {
            if (k > 0) {
                previous = entry;
                entry = nextEntry(entry, sign);
            }
            const Walk::Step s = alongX ? walk.visit(entry, fixed, k == 0) : walk.visit(fixed, entry, k == 0);
            if (s == Walk::Step::noZone) {
                walk.answerEnd(true, alongX);
                return;
            }
            if (s == Walk::Step::blocked) {
                component = toComponent(previous - from);
                walk.answerBlocked(false);
                return;
            }
            if ((entry - from) * sign >= length)
                break;
        }
        walk.answerEnd(false, true);
        return;
    }

    // Both components: follow the segment's crossings of the cell boundaries.
    // rx is the z change per unit of x (× 4096), rz the x change per unit of z.
    const std::int64_t mx = dx, mz = dz;
    const std::int64_t signX = mx > 0 ? 1 : -1, signZ = mz > 0 ? 1 : -1;
    const std::int64_t rx = (mz * 4096) / mx;
    const std::int64_t rz = (mx * 4096) / mz;
    std::int64_t xCrossX = nextEntry(sx0, signX);
    std::int64_t xCrossZ = sz0 + (((xCrossX - sx0) * rx) >> 12);
    std::int64_t zCrossZ = nextEntry(sz0, signZ);
    std::int64_t zCrossX = sx0 + (((zCrossZ - sz0) * rz) >> 12);
    const std::int64_t stepXz = (signX * kCellSize * rx) >> 12;
    const std::int64_t stepZx = (signZ * kCellSize * rz) >> 12;

    std::int64_t curX = sx0, curZ = sz0, prevX = sx0, prevZ = sz0;
    const auto blockedAt = [&](std::int64_t x, std::int64_t z) {
        dx = toComponent(x - sx0);
        dz = toComponent(z - sz0);
        walk.answerBlocked(true);
    };
    switch (walk.visit(sx0, sz0, true)) {
        case Walk::Step::noZone:  // not possible: the start's zone contains it
        case Walk::Step::pass:
            break;
        case Walk::Step::blocked:
            blockedAt(sx0, sz0);
            return;
    }
    const std::int64_t maxVisits = std::abs(mx) / kCellSize + std::abs(mz) / kCellSize + 4;
    for (std::int64_t k = 1; k < maxVisits; ++k) {
        bool reached = false;
        prevX = curX;
        prevZ = curZ;
        if (distance(xCrossX, xCrossZ, curX, curZ) <= distance(zCrossX, zCrossZ, curX, curZ)) {
            curX = xCrossX;
            curZ = xCrossZ;
            reached = (xCrossX - sx0) * signX >= std::abs(mx);
            xCrossX += signX * kCellSize;
            xCrossZ += stepXz;
        } else {
            curX = zCrossX;
            curZ = zCrossZ;
            reached = (zCrossZ - sz0) * signZ >= std::abs(mz);
            zCrossZ += signZ * kCellSize;
            zCrossX += stepZx;
        }
        const Walk::Step s = walk.visit(curX, curZ, false);
        if (s == Walk::Step::noZone) {
            walk.answerEnd(true, false);
            return;
        }
        if (s == Walk::Step::blocked) {
            blockedAt(prevX, prevZ);
            return;
        }
        if (reached)
            break;
    }
    walk.answerEnd(false, true);
}

}  // namespace tn::game
