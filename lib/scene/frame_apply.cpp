// Applying one frame of a clip to a pose: unpacked TOD clips of the first game
// and packed clips of the second, whose packets keep their raw 16-bit fields.
#include <algorithm>

#include "scene/pose.h"

namespace tn {

namespace {

// Values of PoseNode::parent below zero: -1 places a node under the root, -2 marks one whose
// parent is unset or was not found; 0 and up are node indices.
constexpr std::int32_t kParentRoot = -1;
constexpr std::int32_t kParentOwnFrame = -2;
// The object-control kind (bits 1 to 3 of the flags) that collapses or uncollapses a node instead
// of creating one.
constexpr std::uint8_t kCollapseKind = 5;

// Node bits of the kinds 0 to 4 that an object-control packet creates.
constexpr std::uint16_t kKindFlags[5] = {0x0008, 0x0040, 0x0080, 0x0100, 0x0200};

// The packet range of frame `frame`, or false when the clip has no such frame
// (clips built by mods may carry inconsistent frame starts).
bool frameRange(const Tod& tod, std::size_t frame, std::size_t& begin, std::size_t& end) {
    // The second test asks for frameStarts[frame + 1] without overflowing frame + 1; three starts
    // give frames 0 and 1. end is clamped to the packet count, and a begin past end runs no
    // packets.
    if (frame >= tod.frameStarts.size() || tod.frameStarts.size() - frame < 2)
        return false;
    begin = tod.frameStarts[frame];
    end = std::min<std::size_t>(tod.frameStarts[frame + 1], tod.packets.size());
    return true;
}

// Sets the collapsed flag, zero scale and zeroes matrix entries 0, 1, 4, 5 and 8; a coordinate
// packet or an uncollapse clears the flag again.
void collapse(PoseNode& n) {
    n.flags |= kNodeCollapsed;
    n.scale = {0, 0, 0};
    n.matrix[0] = 0.0f;
    n.matrix[1] = 0.0f;
    n.matrix[4] = 0.0f;
    n.matrix[5] = 0.0f;
    n.matrix[8] = 0.0f;
}

// Index of the first visible node with the object id, or -1.
std::int64_t findVisible(const std::vector<PoseNode>& nodes, std::uint32_t objectId) {
    // First match only: hidden nodes are skipped, so among nodes with the same object id the
    // earliest visible one wins.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].hidden == 0 && nodes[i].objectId == objectId)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

// Wrapping 32-bit addition: a looping clip of deltas may run for days.
std::int32_t addWrap(std::int32_t a, std::int32_t b) {
    // Adds in unsigned arithmetic, which wraps modulo 2^32, then converts back; INT32_MAX + 1
    // gives INT32_MIN rather than undefined overflow.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void setBox(Pose& pose, const TodPacket& p) {
    for (int i = 0; i < 7; ++i)
        pose.box[i] = static_cast<std::uint16_t>(p.values[i]);
    pose.boxSet = 1;
}

// Creation past kMaxPoseNodes is dropped silently. kind must be 0 to 4, which both callers check;
// the object index stays -1 until an object-id packet sets it.
void createUnpacked(Pose& pose, const TodPacket& p, std::uint8_t kind) {
    if (pose.nodes.size() >= kMaxPoseNodes)
        return;
    PoseNode n;
    n.objectId = p.objectId;
    n.flags = kKindFlags[kind];
    n.objectIndex = -1;
    n.parent = kParentOwnFrame;
    pose.nodes.push_back(n);
}

}  // namespace

// A frame outside the clip changes nothing, not even markedNode; otherwise markedNode is reset
// before the packets run.
void Pose::applyFrame(const Tod& tod, std::size_t frameIndex) {
    if (tod.packed) {
        applyPackedFrame(tod, frameIndex);
        return;
    }
    std::size_t begin = 0, end = 0;
    if (!frameRange(tod, frameIndex, begin, end))
        return;
    markedNode = -1;
    frameApplied = 1;

    // Object id k names the k-th node visible at the start of the frame.
    std::vector<std::size_t> visible;
    // Taken once per frame so that nodes hidden or created by this frame's packets do not shift
    // the mapping: with node 0 hidden and nodes 1 and 2 visible, id 1 names node 1 and id 2 node
    // 2.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].hidden == 0)
            visible.push_back(i);
    }

    for (std::size_t k = begin; k < end; ++k) {
        const TodPacket& p = tod.packets[k];
        std::int64_t j = -1;
        // With nothing visible at frame start, only nodes added earlier in this frame and not
        // hidden can match, by their stored objectId.
        if (visible.empty()) {
            j = findVisible(nodes, p.objectId);
        } else if (p.objectId >= 1 && p.objectId <= visible.size()) {
            j = static_cast<std::int64_t>(visible[p.objectId - 1u]);
        }
        const std::uint8_t kind = (p.flags >> 1) & 7;

        // An unmatched packet still acts for object control and box: bit 0 with a kind other than
        // 5 hides the first visible node with that object id, bit 0 clear with kind 0 to 4 creates
        // a node.
        if (j < 0) {
            if (p.type == kTodObjectControl) {
                if (p.flags & 1) {
                    if (kind != kCollapseKind) {
                        const std::int64_t h = findVisible(nodes, p.objectId);
                        if (h >= 0)
                            nodes[static_cast<std::size_t>(h)].hidden = 1;
                    }
                } else if (kind <= 4) {
                    createUnpacked(*this, p, kind);
                }
            } else if (p.type == kTodBox) {
                setBox(*this, p);
            }
            continue;
        }

        PoseNode& n = nodes[static_cast<std::size_t>(j)];
        switch (p.type) {
            case kTodCoordinate: {
                // The collapse clears even for an owner-set node, whose transform the packet
                // otherwise leaves alone.
                n.flags &= static_cast<std::uint16_t>(~kNodeCollapsed);
                if (n.flags & kNodeOwnerSet)
                    break;
                bool changed = false;
                // Flag bits 0x2, 0x4 and 0x8 select angles (values 0-2), scale (3-5) and
                // translation (6-8); the matrix is rebuilt only when angles or scale changed.
                if (p.flags & 0x2) {
                    n.angles = {p.values[0], p.values[1], p.values[2]};
                    changed = true;
                }
                if (p.flags & 0x4) {
                    n.scale = {p.values[3], p.values[4], p.values[5]};
                    changed = true;
                }
                if (changed)
                    n.matrix = rotationScaleMatrix(n.angles, n.scale);
                if (p.flags & 0x8)
                    n.translation = {p.values[6], p.values[7], p.values[8]};
                break;
            }
            case kTodObjectId: {
                // The value is 1-based: 0 gives index -1 and kNodeNoObject. The flags are replaced
                // whole, so kind bits and the collapsed flag go too.
                const std::int32_t v = p.values[0];
                n.objectIndex = addWrap(v, -1);
                n.flags = v >= 1 ? kNodeObject : kNodeNoObject;
                break;
            }
            case kTodParent: {
                // 0 and 0xffff mean the root; other values are looked up by stored object id among
                // visible nodes, not through the frame-start snapshot, and a miss leaves the node
                // in its own frame.
                const std::uint32_t v = static_cast<std::uint32_t>(p.values[0]);
                if (v == 0 || v == 0xffff) {
                    n.parent = kParentRoot;
                } else {
                    const std::int64_t q = findVisible(nodes, v);
                    n.parent = q >= 0 ? static_cast<std::int32_t>(q) : kParentOwnFrame;
                }
                break;
            }
            case kTodObjectControl:
                // Bit 0 set: kind 5 collapses this node, any other kind hides the first visible
                // node with the packet's object id. Bit 0 clear: kinds 0 to 4 create a node, kind
                // 5 uncollapses this one.
                if (p.flags & 1) {
                    if (kind == kCollapseKind) {
                        collapse(n);
                    } else {
                        const std::int64_t h = findVisible(nodes, p.objectId);
                        if (h >= 0)
                            nodes[static_cast<std::size_t>(h)].hidden = 1;
                    }
                } else if (kind <= 4) {
                    // push_back can reallocate nodes, so the reference n may dangle after this
                    // call.
                    createUnpacked(*this, p, kind);  // may move the nodes: n is not used after
                } else if (kind == kCollapseKind) {
                    n.flags &= static_cast<std::uint16_t>(~kNodeCollapsed);
                }
                break;
            case kTodBox:
                setBox(*this, p);
                break;
            case kTodMark:
                // The node index is truncated to 16 bits.
                markedNode = static_cast<std::int16_t>(j);
                frameApplied = 1;
                break;
            default:
                break;
        }
    }
}

namespace {

// Raw 16-bit field k of a packed packet, and byte k of its little-endian byte stream.
std::uint16_t word(const TodPacket& p, std::size_t k) {
    // Fields past the packet's values read as 0, so short packets yield zeros instead of reading
    // out of range.
    return k < p.values.size() ? static_cast<std::uint16_t>(p.values[k]) : 0;
}
// Little-endian: for word 0x1234, byte 0 is 0x34 and byte 1 is 0x12.
std::uint8_t byteAt(const TodPacket& p, std::size_t k) {
    const std::uint16_t w = word(p, k / 2);
    return static_cast<std::uint8_t>(k % 2 == 0 ? (w & 0xff) : (w >> 8));
}
// Sign extension: 0xff gives -1, 0x8000 gives -32768.
std::int32_t s8(std::uint8_t b) {
    return static_cast<std::int8_t>(b);
}
std::int32_t s16(std::uint16_t w) {
    return static_cast<std::int16_t>(w);
}

// Object and parent from W0: object b0 (0 none), parent W0 >> 8 (0 or 0xff root).
void assignFromW0(PoseNode& n, const TodPacket& p) {
    // Example: W0 = 0x0305 gives object index 4 and parent node 2. The flags are replaced whole.
    const std::uint8_t o = byteAt(p, 0);
    n.objectIndex = static_cast<std::int32_t>(o) - 1;
    n.flags = o >= 1 ? kNodeObject : kNodeNoObject;
    const std::uint16_t parent = static_cast<std::uint16_t>(word(p, 0) >> 8);
    // Only 8 bits remain after the shift, so 0xff rather than 0xffff means the root; other values
    // are 1-based node indices.
    n.parent = (parent == 0 || parent == 0xff) ? kParentRoot : static_cast<std::int32_t>(parent) - 1;
}

// Short translation: x = s8(low byte of Wc), z = s8(high byte of Wc), y = s16(Wc+1).
void shortTranslation(PoseNode& n, const TodPacket& p, std::size_t c) {
    // Example: Wc = 0x02fe and W(c+1) = 0xfff0 give x = -2, y = -16, z = 2.
    n.translation = {s8(byteAt(p, 2 * c)), s16(word(p, c + 1)), s8(byteAt(p, 2 * c + 1))};
}

// Types 1 (set what is present) and 13 (set everything, defaults for what is absent).
void setParts(PoseNode& n, const TodPacket& p, bool everything) {
    // Parts are read in the order angles, scale, translation, and the word cursor c moves only
    // past parts present; flags 0x6 read angles from W0-W2 and scale from W3-W5. A full
    // translation (0x8) wins over the short one (0x1).
    n.flags &= static_cast<std::uint16_t>(~kNodeCollapsed);
    std::size_t c = 0;
    // Type 13 always rebuilds the matrix, since it may have reset angles and scale to defaults.
    bool changed = everything;
    if (p.flags & 0x2) {
        n.angles = {s16(word(p, 0)), s16(word(p, 1)), s16(word(p, 2))};
        c = 3;
        changed = true;
    } else if (everything) {
        n.angles = {0, 0, 0};
    }
    if (p.flags & 0x4) {
        n.scale = {s16(word(p, c)), s16(word(p, c + 1)), s16(word(p, c + 2))};
        c += 3;
        changed = true;
    } else if (everything) {
        n.scale = kUnitScale;
    }
    if (changed)
        n.computeMatrix();
    if (p.flags & 0x8) {
        n.translation = {s16(word(p, c)), s16(word(p, c + 1)), s16(word(p, c + 2))};
    } else if (p.flags & 0x1) {
        shortTranslation(n, p, c);
    } else if (everything) {
        n.translation = {0, 0, 0};
    }
}

}  // namespace

// Unlike applyFrame, object id k names node k - 1 directly, with no visible-node snapshot, and
// markedNode and frameApplied are left unchanged.
void Pose::applyPackedFrame(const Tod& tod, std::size_t frameIndex) {
    std::size_t begin = 0, end = 0;
    if (!frameRange(tod, frameIndex, begin, end))
        return;

    for (std::size_t k = begin; k < end; ++k) {
        const TodPacket& p = tod.packets[k];
        // Node objectId - 1; looked up anew per packet since kills erase nodes.
        auto node = [&]() -> PoseNode* {
            if (p.objectId >= 1 && p.objectId <= nodes.size())
                return &nodes[p.objectId - 1u];
            return nullptr;
        };
        // Not masked to three bits, so kind can reach 127; kinds above 4 that create a node get
        // flag 0x0008.
        const std::uint8_t kind = static_cast<std::uint8_t>(p.flags >> 1);

        // Types 8 and 12 control nodes; type 12 also assigns object and parent from W0 to the node
        // it leaves in place.
        if (p.type == 8 || p.type == 12) {
            const bool assign = p.type == 12;
            // 0xb is bit 0 with kind 5: a collapse, not a removal.
            if (p.flags == 0xb) {
                if (PoseNode* n = node()) {
                    collapse(*n);
                    if (assign)
                        assignFromW0(*n, p);
                }
            } else if (p.flags & 1) {
                // Erasing shifts later nodes down by one, so the assignment goes to the node that
                // moved into that index, if any.
                if (node()) {
                    nodes.erase(nodes.begin() + (p.objectId - 1));
                }
                if (assign) {
                    if (PoseNode* n = node())
                        assignFromW0(*n, p);
                }
            } else if (kind == kCollapseKind) {
                // Kind 5 without bit 0 uncollapses the target, but the assignment goes to the last
                // node, not to the target.
                if (PoseNode* n = node())
                    n->flags &= static_cast<std::uint16_t>(~kNodeCollapsed);
                if (assign && !nodes.empty())
                    assignFromW0(nodes.back(), p);
            } else if (nodes.size() < kMaxPoseNodes) {
                // Created collapsed under the root, with object id 0; past kMaxPoseNodes nothing
                // is created.
                PoseNode n;
                n.objectId = 0;
                n.flags =
                    static_cast<std::uint16_t>(kNodeCollapsed | (kind <= 4 ? kKindFlags[kind] : 0x0008));
                n.objectIndex = -1;
                n.parent = kParentRoot;
                nodes.push_back(n);
                if (assign)
                    assignFromW0(nodes.back(), p);
            }
            continue;
        }
        if (p.type == kTodBox) {
            // Bit 0: bytes 0-5 are signed deltas to box[0..5], wrapping at 16 bits, and box[6] is
            // taken whole from W3. Otherwise W0-W6 are set absolutely.
            if (p.flags & 1) {
                for (std::size_t i = 0; i < 6; ++i) {
                    box[i] =
                        static_cast<std::uint16_t>(box[i] + static_cast<std::uint16_t>(s8(byteAt(p, i))));
                }
                box[6] = word(p, 3);
            } else {
                for (std::size_t i = 0; i < 7; ++i)
                    box[i] = word(p, i);
            }
            boxSet = 1;
            continue;
        }
        // Every remaining type needs an existing target node; packets naming none are skipped.
        PoseNode* n = node();
        if (!n)
            continue;
        switch (p.type) {
            case 1:
                setParts(*n, p, false);
                break;
            case 13:
                setParts(*n, p, true);
                break;
            case 11: {
                // Deltas are signed bytes packed back to back with a byte cursor: flags 0xe read
                // angles from bytes 0-2, scale from 3-5, translation from 6-8.
                n->flags &= static_cast<std::uint16_t>(~kNodeCollapsed);
                std::size_t c = 0;
                bool changed = false;
                if (p.flags & 0x2) {
                    for (std::size_t i = 0; i < 3; ++i)
                        n->angles[i] = addWrap(n->angles[i], s8(byteAt(p, c + i)));
                    c = 3;
                    changed = true;
                }
                if (p.flags & 0x4) {
                    for (std::size_t i = 0; i < 3; ++i)
                        n->scale[i] = addWrap(n->scale[i], s8(byteAt(p, c + i)));
                    c += 3;
                    changed = true;
                }
                if (changed)
                    n->computeMatrix();
                if (p.flags & 0x8) {
                    for (std::size_t i = 0; i < 3; ++i) {
                        n->translation[i] = addWrap(n->translation[i], s8(byteAt(p, c + i)));
                    }
                }
                break;
            }
            case 4:
            case 7:
            case 14: {
                // Two 12-bit angles come from the low bits of W0 and W1; the third joins the flags
                // byte with the top nibbles of W0 and W1. Flags 0x01, W0 = 0xA123, W1 = 0xB456
                // give 0x123, 0x456 and 0x1AB. Type 4 also uncollapses and resets the scale; types
                // 4 and 7 take a short translation from W2 and W3.
                const std::uint16_t w0 = word(p, 0), w1 = word(p, 1);
                if (p.type == 4) {
                    n->flags &= static_cast<std::uint16_t>(~kNodeCollapsed);
                    n->scale = kUnitScale;
                }
                n->angles[0] = w0 & 0xfff;
                n->angles[1] = w1 & 0xfff;
                n->angles[2] =
                    (static_cast<std::int32_t>(p.flags) << 8) | (((w0 >> 12) & 0xf) << 4) | (w1 >> 12);
                n->computeMatrix();
                if (p.type != 14)
                    shortTranslation(*n, p, 2);
                break;
            }
            case 3: {
                const std::uint16_t v = word(p, 0);
                // A full 16-bit value here: 0 or 0xffff means the root, others are 1-based node
                // indices.
                n->parent = (v == 0 || v == 0xffff) ? kParentRoot : static_cast<std::int32_t>(v) - 1;
                break;
            }
            default:
                break;  // 0, 2, 5, 6, 10, 15
        }
    }
}

}  // namespace tn
