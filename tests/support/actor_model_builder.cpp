/*
 * Builds the chain model in three passes. First, for each node it makes an object's points and a
 * matching mesh whose vertices draw on one running slot counter, so vertexSlots matches the point
 * slots and pointSlots ends as the total. Next it writes a base-pose clip with one frame that sets
 * up every node, followed by an end frame. Finally it writes a walking clip of clipFrames + 1
 * frames, stored as the model's only animation.
 */
#include "support/actor_model_builder.h"

#include "support/tod_writer.h"

namespace tn::test {

ActorModel makeChainModel(const ChainModelOptions& o) {
    ActorModel model;
    model.id = 7;
    model.basePoseId = 0;
    std::uint16_t slot = 0;
    for (std::size_t k = 0; k < o.nodes; ++k) {
        std::vector<ModelPoint> points;
        ActorModelMesh mesh;
        mesh.name = "object" + std::to_string(k);
        mesh.objectIndex = static_cast<std::uint32_t>(k);
        // Even nodes use texture 0 and odd nodes use none, so both textured and untextured meshes
        // occur.
        mesh.textureIndex = static_cast<std::int32_t>(k % 2 == 0 ? 0 : -1);
        for (std::size_t p = 0; p < o.pointsPerObject; ++p) {
            ModelPoint pt;
            pt.x = static_cast<float>(p * 10);
            pt.y = static_cast<float>(p % 2 == 0 ? 0 : 20);
            pt.z = static_cast<float>(p % 3);
            pt.slot = slot;
            points.push_back(pt);
            MeshVertex v;
            v.u = static_cast<float>(p) / static_cast<float>(o.pointsPerObject);
            v.r = v.g = v.b = 128;
            v.a = 255;
            mesh.vertices.push_back(v);
            mesh.vertexSlots.push_back(slot);
            ++slot;
        }
        // Builds a triangle fan over the object's points: 4 points give (0,1,2) and (0,2,3), and
        // fewer than 3 give no triangles.
        for (std::uint32_t p = 0; p + 2 < o.pointsPerObject; ++p) {
            mesh.indices.insert(mesh.indices.end(), {0u, p + 1, p + 2});
        }
        model.objects.push_back(std::move(points));
        model.meshes.push_back(std::move(mesh));
    }
    model.pointSlots = slot;

    TodWriter base(o.resolution);
    base.frame();
    // Control packets for all nodes come before any node's object, parent and coordinate packets.
    for (std::size_t k = 0; k < o.nodes; ++k)
        base.control(static_cast<std::uint16_t>(k + 1), false, 0);
    for (std::size_t k = 0; k < o.nodes; ++k) {
        const auto id = static_cast<std::uint16_t>(k + 1);
        base.objectNumber(id, id);
        base.parent(id, static_cast<std::uint32_t>(k));  // 0 for the first: root
        // The base pose has no rotation and a scale of 4096 on each axis, and each non-root node
        // sits link units along x from its parent.
        base.coordinate(id, std::array<std::int16_t, 3>{0, 0, 0},
                        std::array<std::int16_t, 3>{4096, 4096, 4096},
                        std::array<std::int32_t, 3>{k == 0 ? 0 : o.link, 0, 0});
    }
    base.frame();  // end frame
    model.basePose = base.tod();

    TodWriter walk(o.resolution);
    // f runs up to clipFrames inclusive, so the clip has clipFrames + 1 frames.
    for (std::uint16_t f = 0; f <= o.clipFrames; ++f) {
        walk.frame();
        for (std::size_t k = 0; k < o.nodes; ++k) {
            // Gives the angle for node k in frame f, taken modulo 4096; f = 2 and k = 1 give 144,
            // and the same value turns the node about both y and z.
            const auto a = o.turning ? static_cast<std::int16_t>((f * 64 + k * 16) % 4096) : std::int16_t{0};
            walk.coordinate(static_cast<std::uint16_t>(k + 1), std::array<std::int16_t, 3>{0, a, a},
                            std::nullopt, std::array<std::int32_t, 3>{k == 0 ? f : o.link, 0, 0});
        }
        if (o.markObject != 0)
            walk.mark(o.markObject);
    }
    Animation clip;
    clip.id = o.clipId;
    clip.tod = walk.tod();
    model.animations.push_back(std::move(clip));
    return model;
}

}  // namespace tn::test
