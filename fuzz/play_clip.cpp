// Plays a fuzzed clip on a small fixed model: byte 0 chooses an unpacked TOD
// clip (read from the rest) or a packed clip built straight from the bytes
// (header word, then raw 16-bit fields); the last bytes drive the flag words.
// Every tick poses the model, collects draw items, reads a node point and
// blends with the previous tick.
#include <cmath>
#include <cstdint>
#include <vector>

#include "data/error.h"
#include "scene/actor_model.h"
#include "scene/tod.h"

namespace {

// Builds three objects of three points each: point p of object o sits at (10p, 5o, 1) in slot 2o +
// p, with the last flag set only on p = 2, so slots reach 6. Each mesh maps its four vertices to
// slots 2o, 2o + 1, 2o + 2 and 7, all below the eight point slots.
tn::ActorModel fixedModel() {
    tn::ActorModel m;
    m.pointSlots = 8;
    for (std::uint16_t o = 0; o < 3; ++o) {
        std::vector<tn::ModelPoint> pts;
        for (std::uint16_t p = 0; p < 3; ++p) {
            pts.push_back({static_cast<float>(p * 10), static_cast<float>(o * 5), 1.0f,
                           static_cast<std::uint16_t>(o * 2 + p), static_cast<std::uint8_t>(p == 2)});
        }
        m.objects.push_back(pts);
        tn::ActorModelMesh mesh;
        mesh.objectIndex = o;
        mesh.vertices.resize(4);
        mesh.vertexSlots = {static_cast<std::uint16_t>(o * 2), static_cast<std::uint16_t>(o * 2 + 1),
                            static_cast<std::uint16_t>(o * 2 + 2), 7};
        mesh.indices = {0, 1, 2, 0, 2, 3, 1, 2};
        m.meshes.push_back(mesh);
    }
    // Base pose: three nodes created, given objects and chained.
    m.basePose.frameStarts = {0, 9, 9};
    for (std::uint16_t k = 1; k <= 3; ++k) {
        tn::TodPacket create;
        create.objectId = k;
        create.type = tn::kTodObjectControl;
        m.basePose.packets.push_back(create);
    }
    for (std::uint16_t k = 1; k <= 3; ++k) {
        tn::TodPacket obj;
        obj.objectId = k;
        obj.type = tn::kTodObjectId;
        obj.values[0] = k;
        tn::TodPacket parent;
        parent.objectId = k;
        parent.type = tn::kTodParent;
        parent.values[0] = k - 1;
        m.basePose.packets.push_back(obj);
        m.basePose.packets.push_back(parent);
    }
    return m;
}

// Byte 0 gives the resolution (2 when empty), then little-endian 16-bit heads follow. Head 0xffff
// closes a frame; any other, e.g. 0x2305, gives object 5, type 3 and flags 2, followed by up to
// nine value words, fewer when the bytes run out.
tn::Tod packedFromBytes(const std::uint8_t* data, std::size_t size) {
    tn::Tod tod;
    tod.packed = true;
    tod.resolution = size > 0 ? data[0] : 2;
    tod.frameStarts.push_back(0);
    std::size_t i = 1;
    // The 4096-packet cap bounds the clip however long the input.
    while (i + 2 <= size && tod.packets.size() < 4096) {
        const std::uint16_t head = static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8));
        i += 2;
        if (head == 0xffff) {  // frame break
            tod.frameStarts.push_back(static_cast<std::uint32_t>(tod.packets.size()));
            continue;
        }
        tn::TodPacket p;
        p.objectId = head & 0xff;
        p.type = (head >> 8) & 0xf;
        p.flags = static_cast<std::uint8_t>(head >> 12);
        for (std::size_t k = 0; k < 9 && i + 2 <= size; ++k, i += 2) {
            p.values[k] = data[i] | (data[i + 1] << 8);
        }
        tod.packets.push_back(p);
    }
    // Closes the last frame, so frameStarts holds one entry more than the frame count, as the
    // other fuzzers require of a clip.
    tod.frameStarts.push_back(static_cast<std::uint32_t>(tod.packets.size()));
    return tod;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // Built once per process; each input works on a copy, so the pushed clip and any replaced base
    // pose do not carry into the next run.
    static const tn::ActorModel base = fixedModel();
    tn::ActorModel model = base;
    tn::Animation clip;
    clip.id = 5;
    // For size 10, the last five bytes are flag bytes and the body is bytes 1..4; above 32 bytes
    // the flag bytes stay at 16. From size 2 up, bodySize never goes below zero.
    const std::size_t control = size > 16 ? 16 : size / 2;  // flag bytes at the end
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1 - control;
    try {
        if (data[0] & 1) {
            clip.tod = packedFromBytes(body, bodySize);
        } else {
            tn::parseTod(clip.tod, body, bodySize, 0);
        }
    } catch (const tn::FormatError&) {
        return 0;
    }
    model.animations.push_back(clip);
    // Also lets the fuzzed clip serve as the base pose.
    if (data[0] & 2)
        model.basePose = model.animations[0].tod;

    tn::Pose pose, previous;
    std::vector<tn::ModelMesh> items;
    const std::uint8_t* flags = data + size - control;
    for (std::size_t tick = 0; tick < 48; ++tick) {
        std::uint16_t f = 0;
        if (tick == 0)
            f = 0x0001;
        // Odd ticks read flag byte tick / 2, e.g. byte 0x85 gives 0x805; other ticks after 0 pass
        // no flags.
        if (tick % 2 == 1 && tick / 2 < control) {
            const std::uint8_t b = flags[tick / 2];
            f = static_cast<std::uint16_t>((b & 0x7f) | ((b & 0x80) << 4));  // bit 7 is the hold bit 0x800
        }
        previous = pose;
        // Only id 5 is in the model, so every tick not divisible by 3 asks for an id the model
        // lacks.
        model.playAnimation(pose, static_cast<std::uint16_t>(tick % 3 == 0 ? 5 : 9), f);
        items.clear();
        tn::collectDrawItems(model, pose, {100, 200, 300}, {10, 20, 30}, items, {4096, 2048, 4096},
                             {0, 1024, 0});
        for (const tn::ModelMesh& item : items) {
            for (std::uint32_t i : item.indices) {
                if (i >= item.vertices.size() || std::isnan(item.vertices[i].x))
                    __builtin_trap();
            }
        }
        (void)model.nodePoint(pose, static_cast<std::int32_t>(tick % 5), {1, 2, 3}, {0, 0, 0},
                              {4096, 4096, 4096}, tick % 2 == 0, {4, 5, 6});
        // The weight cycles 0, 1/3, 2/3, 1 across ticks, covering both ends of the blend.
        const tn::Pose blended = tn::blendPoses(previous, pose, static_cast<float>(tick % 4) / 3.0f);
        (void)tn::posePoints(model, blended);
    }
    return 0;
}
