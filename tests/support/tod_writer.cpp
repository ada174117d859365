/*
 * Builds TOD animation clips for tests: TodWriter keeps packets per frame and serialises them in
 * bytes(), patching each frame's word count after its packets are written, while tod() feeds those
 * bytes back through parseTod. PackedTodBuilder fills a packed Tod directly, recording where each
 * frame's packets start. In both, frame() must come before the first packet.
 */
#include "support/tod_writer.h"

#include <stdexcept>

#include "support/byte_writer.h"

namespace tn::test {

TodWriter& TodWriter::frame() {
    frames_.emplace_back();
    return *this;
}

TodWriter& TodWriter::raw(std::uint16_t objectId, std::uint8_t type, std::uint8_t flags,
                          std::vector<std::uint8_t> data, std::optional<std::uint8_t> lengthWords) {
    if (frames_.empty())
        throw std::logic_error("TodWriter: packet before the first frame");
    // Type goes in the low nibble and flags in the high one: type 1 with flags 0xE stores 0xE1,
    // and flag bits above 3 are lost.
    frames_.back().push_back(
        {objectId, static_cast<std::uint8_t>((type & 0x0f) | (flags << 4)), std::move(data), lengthWords});
    return *this;
}

TodWriter& TodWriter::coordinate(std::uint16_t objectId, std::optional<std::array<std::int16_t, 3>> rotation,
                                 std::optional<std::array<std::int16_t, 3>> scale,
                                 std::optional<std::array<std::int32_t, 3>> translation,
                                 std::uint8_t extraFlags) {
    ByteWriter w;
    std::uint8_t flags = extraFlags;
    if (rotation) {
        flags |= 0x2;
        for (auto v : *rotation)
            w.i16(v);
        // Rotation and scale each take a zero pad word after their three values, so every group
        // ends on a 4-byte boundary.
        w.u16(0);
    }
    if (scale) {
        flags |= 0x4;
        for (auto v : *scale)
            w.i16(v);
        w.u16(0);
    }
    if (translation) {
        flags |= 0x8;
        for (auto v : *translation)
            w.i32(v);
    }
    return raw(objectId, kTodCoordinate, flags, std::move(w.bytes));
}

TodWriter& TodWriter::objectNumber(std::uint16_t objectId, std::uint16_t number) {
    ByteWriter w;
    w.u16(number).u16(0);
    return raw(objectId, kTodObjectId, 0, std::move(w.bytes));
}

TodWriter& TodWriter::parent(std::uint16_t objectId, std::uint32_t parentId) {
    ByteWriter w;
    w.u32(parentId);
    return raw(objectId, kTodParent, 0, std::move(w.bytes));
}

TodWriter& TodWriter::control(std::uint16_t objectId, bool kill, std::uint8_t kind) {
    // Kill goes in flag bit 0 and kind in bits 1-3; the packet has no data, so its natural length
    // is the one header word.
    return raw(objectId, kTodObjectControl, static_cast<std::uint8_t>((kill ? 1 : 0) | ((kind & 7) << 1)),
               {});
}

TodWriter& TodWriter::box(std::uint16_t objectId, std::array<std::int16_t, 6> values, std::uint16_t seventh) {
    ByteWriter w;
    for (auto v : values)
        w.i16(v);
    w.u16(seventh);
    return raw(objectId, kTodBox, 0, std::move(w.bytes));
}

TodWriter& TodWriter::mark(std::uint16_t objectId) {
    return raw(objectId, kTodMark, 0, {});
}

std::vector<std::uint8_t> TodWriter::bytes() const {
    ByteWriter w;
    // File header: byte 0x50, a zero byte, the resolution, then the frame count unless frameCount
    // overrode it.
    w.u8(0x50).u8(0).u16(resolution_).u32(frameCount_.value_or(static_cast<std::uint32_t>(frames_.size())));
    for (std::size_t f = 0; f < frames_.size(); ++f) {
        const std::size_t start = w.size();
        // A zero placeholder for the frame's word count, patched by put16 once its packets are
        // written, then the packet count and frame index.
        w.u16(0).u16(static_cast<std::uint32_t>(frames_[f].size())).u32(static_cast<std::uint32_t>(f));
        for (const Packet& p : frames_[f]) {
            const std::size_t at = w.size();
            // The natural length counts the 4-byte header: 5 data bytes give (4 + 5 + 3) / 4 = 3
            // words.
            const std::size_t natural = (4 + p.data.size() + 3) / 4;
            w.u16(p.objectId).u8(p.typeByte).u8(p.lengthWords.value_or(static_cast<std::uint8_t>(natural)));
            w.raw(p.data);
            w.align(4);
            // An explicit non-zero length cuts or zero-pads the packet to that many words.
            if (p.lengthWords && *p.lengthWords != 0)
                w.bytes.resize(at + *p.lengthWords * 4u, 0);
        }
        // The count covers the frame header too; among frameWords overrides for this frame, the
        // last one given wins.
        std::uint16_t words = static_cast<std::uint16_t>((w.size() - start) / 4);
        for (const auto& [frame, value] : frameWords_) {
            if (frame == f)
                words = value;
        }
        w.put16(start, words);
    }
    return w.bytes;
}

Tod TodWriter::tod() const {
    const std::vector<std::uint8_t> b = bytes();
    Tod t;
    parseTod(t, b.data(), b.size(), 0);
    return t;
}

PackedTodBuilder& PackedTodBuilder::frame() {
    // Each frame start is the index of the frame's first packet; tod() appends one past the last
    // packet, so frame f spans frameStarts[f] up to frameStarts[f + 1].
    tod_.frameStarts.push_back(static_cast<std::uint32_t>(tod_.packets.size()));
    return *this;
}

PackedTodBuilder& PackedTodBuilder::packet(std::uint8_t objectId, std::uint8_t type, std::uint8_t flags,
                                           std::vector<std::uint16_t> words) {
    if (tod_.frameStarts.empty())
        throw std::logic_error("PackedTodBuilder: packet before the first frame");
    if (words.size() > 9)
        throw std::logic_error("PackedTodBuilder: at most nine fields");
    TodPacket p;
    p.objectId = objectId;
    p.type = type;
    p.flags = flags;
    for (std::size_t i = 0; i < words.size(); ++i)
        p.values[i] = words[i];
    tod_.packets.push_back(p);
    return *this;
}

Tod PackedTodBuilder::tod() const {
    Tod t = tod_;
    // The closing start goes on a copy, so tod() can be called again, or after more packets,
    // without a stale end.
    t.frameStarts.push_back(static_cast<std::uint32_t>(t.packets.size()));
    return t;
}

}  // namespace tn::test
