#pragma once
// A collision block written by the collision writer, its view, and a polygon
// list holding every polygon of the block, one slot each from slot 1 on (slot
// 0, the ground slot, left empty), for the tests of the polygon routines.
// The slots' edge distances are worked from the writer's own edge planes and
// corners (-(e_k · V_k)), not from the code under test. Not copyable: the
// view and the slots point into it.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/rk/rkm/rkm.h"
#include "support/rk_collision_writer.h"

namespace tn::test {

struct RkPolygonScene {
    RkCollisionWriter w;
    std::vector<std::uint8_t> bytes;
    game::rkm::CollisionView view;
    game::rkm::PolygonList list;

    explicit RkPolygonScene(RkCollisionWriter writer) : w(std::move(writer)) {
        w.centreRoot();
        w.buildOctree();
        bytes = w.write();
        view = game::rkm::makeCollisionView(bytes);
        std::size_t used = 0;
        for (std::size_t i = 0; i < w.polygons.size() && i + 1 < list.slots.size(); ++i) {
            const auto& poly = w.polygons[i];
            list.slots[i + 1].polygon = bytes.data() + w.polygonOffset(i);
            list.slots[i + 1].edgeDistances = list.edgeDistances.data() + used;
            for (const auto& e : poly.edges) {
                const auto& v = w.vertices[e.vertex];
                list.edgeDistances[used++] = -(e.normal[0] * v.x + e.normal[1] * v.y + e.normal[2] * v.z);
            }
        }
    }
    RkPolygonScene(const RkPolygonScene&) = delete;
    RkPolygonScene& operator=(const RkPolygonScene&) = delete;

    const game::rkm::PolygonSlot& slot(std::size_t polygon) const { return list.slots[polygon + 1]; }
    std::int16_t slotCount() const { return static_cast<std::int16_t>(w.polygons.size() + 1); }
};

}  // namespace tn::test
