// HUD sprites, the sliding motions, the counters and the ring menu.
//
// Every sliding element of the HUD (counters, gauges, message frames, the
// ring menu) moves one coordinate between an in-position and an
// out-position. Its speed is a signed byte and the arithmetic wraps the way
// the game's byte registers did, so the stepper keeps those truncations.
#include <algorithm>

#include "game/fixed.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

// The ring has five slots; updateRing reduces the scripted slot modulo this and its search walks
// at most this many steps.
constexpr std::int32_t kRingSlots = 5;
constexpr std::int32_t kRingSpan = 800;  // ring units per slot
// ringPosition(slot) is 4000 - 800 * slot: slot 0 gives 4000, slot 4 gives 800, slot 5 gives 0 (a
// whole turn past slot 0) and slot -1 gives 4800.
constexpr std::int32_t kRingOrigin = 4000;

// Message frame states: kFrameStart loads a preset and becomes kFrameMoving, which is stepped
// until stepMotion returns false and then becomes kFrameIdle.
constexpr std::uint8_t kFrameIdle = 32;
constexpr std::uint8_t kFrameMoving = 64;
constexpr std::uint8_t kFrameStart = 128;

// Keeps the low eight bits and reads them as a signed byte: 200 becomes -56, 140 becomes -116 and
// -129 becomes 127.
std::int8_t toByte(std::int64_t v) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v)));
}

std::int32_t ringPosition(std::int32_t slot) {
    return kRingOrigin - kRingSpan * slot;
}

}  // namespace

// Moves one coordinate of m one step toward its target and returns true when it wrote a new
// position. It returns false when neither direction flag or neither axis flag is set, or when the
// coordinate already sits on the target at zero speed; in that case it also clears kMotionMoving.
// d is the target and c the origin the motion leaves from.
bool stepMotion(HudMotion& m) {
    // 1: direction and axis.
    std::int32_t d = 0, c = 0;
    bool windUp = false, overshoot = false, movingOut = false;
    // When both direction flags are set, kMotionIn wins; likewise kMotionX wins over kMotionY
    // below.
    if (m.flags & kMotionIn) {
        d = m.inPos;
        c = m.outPos;
        windUp = (m.flags & kMotionWindUpIn) != 0;
        overshoot = (m.flags & kMotionOvershootIn) != 0;
    } else if (m.flags & kMotionOut) {
        d = m.outPos;
        c = m.inPos;
        windUp = (m.flags & kMotionWindUpOut) != 0;
        overshoot = (m.flags & kMotionOvershootOut) != 0;
        movingOut = true;
    } else {
        return false;
    }
    std::int16_t* coordinate = nullptr;
    if (m.flags & kMotionX)
        coordinate = &m.x;
    else if (m.flags & kMotionY)
        coordinate = &m.y;
    else
        return false;
    // Plain ints: a mirrored -32768 is 32768.
    std::int32_t e = *coordinate;
    std::int32_t v = m.speed;
    bool mirrored = false;
    // Negating position, target, origin and speed together lets the rest of the step assume the
    // target lies at or above e and that positive speed moves toward it; step 7 negates the result
    // back.
    auto mirror = [&] {
        e = -e;
        d = -d;
        c = -c;
        v = -v;
        mirrored = true;
    };

    bool accelerate = true;
    if (e == d) {
        // 2: on the target.
        if (v == 0) {
            m.flags &= static_cast<std::uint16_t>(~kMotionMoving);
            return false;
        }
        // On the target with a nonzero speed, mirroring makes the speed positive, and the braking
        // below then slows it back toward zero.
        if (v < 0)
            mirror();
    } else {
        // 3: the target always lies above.
        if (e > d)
            mirror();
        // 4: a start from the origin.
        if (e == c && v == 0) {
            m.flags |= kMotionMoving | kMotionShown;
            v = windUp ? toByte(-std::int32_t{m.kick}) : toByte(m.maxSpeed);
            accelerate = false;
        }
    }

    if (accelerate) {
        // 5: acceleration, braking toward the target, the speed cap.
        std::int32_t a = m.accel, k = m.brake;
        // With negative speed, brake and accel trade places when the origin lies past the target
        // or the coordinate has gone past the origin.
        if (v < 0 && (c > d || e > c))
            std::swap(a, k);
        // The sum wraps like a byte register: accel 20 with speed 120 gives 140, which wraps to
        // -116.
        std::int64_t s = toByte(std::int64_t{a} + v);
        // On an overrun, s loses the overrun's share of s times brake, in 12-bit fixed point. For
        // e = 90, d = 100, s = 20 and brake 16: the overrun is 10, (10 << 12) / 20 = 2048, times
        // 16 is 32768, >> 12 gives 8, and s becomes 12.
        if (e + s > d) {
            // e ≤ d here, so s > 0: the division is safe. In 64 bits: the
            // game's 32-bit product cannot overflow for its own values, but
            // a 65535-unit overrun with a 255 factor would.
            s -= ((((e + s - d) << 12) / s) * k) >> 12;
            s = toByte(s);
            if (e + s < d)
                s = e - d;
        }
        // Both values are read as signed bytes, so a maxSpeed above 127 caps to a negative speed.
        v = std::min<std::int32_t>(toByte(s), toByte(m.maxSpeed));
    }

    // 6.
    std::int32_t next = e + v;
    // Reaching or passing d snaps onto it and stops. With the overshoot flag set and a speed of at
    // least accel, the coordinate may pass d, and a later step mirrors and brakes it back.
    if (next >= d && !(overshoot && v >= m.accel)) {
        next = d;
        v = 0;
        // Arriving at the out-position clears kMotionShown; showCounter reads that flag to hide
        // its sprites.
        if (movingOut)
            m.flags &= static_cast<std::uint16_t>(~kMotionShown);
    }

    // 7.
    if (mirrored) {
        next = -next;
        v = -v;
    }
    // The speed is stored back as a signed byte and the coordinate truncated to 16 bits.
    m.speed = toByte(v);
    *coordinate = trunc16(next);
    return true;
}

// Returns the inclusive extent (size minus 1): a 16×8 texture gives {15, 7}. A sprite number past
// the texture table gives {0, 0}.
HudPoint RkWorld::hudSpriteSize(std::uint32_t sprite) const {
    if (sprite >= textureSizes.size())
        return {};
    const TextureSize& t = textureSizes[sprite];
    return {trunc16(std::int32_t{t.width} - 1), trunc16(std::int32_t{t.height} - 1)};
}

void RkWorld::setHudSprite(std::uint32_t index, std::int16_t x, std::int16_t y) {
    // The engine's entry: its callers keep the index in range, but a host bug
    // must not write past the table.
    if (index >= kHudSpriteCount)
        return;
    hudSprites[index].x = x;
    hudSprites[index].y = y;
}

// The clip offset is added to the position already stored, so setHudSprite must place the sprite
// before this call. The clip can only shrink the size, never grow it.
void RkWorld::placeHudSprite(std::uint32_t index, std::uint8_t sprite, const HudClip* clip) {
    if (index >= kHudSpriteCount)
        return;
    HudSprite& h = hudSprites[index];
    const HudPoint size = hudSpriteSize(sprite);
    h.sprite = sprite;
    h.width = size.x;
    h.height = size.y;
    if (clip != nullptr) {
        h.width = std::min<std::int16_t>(h.width, trunc16(std::int32_t{clip->width} - 1));
        h.height = std::min<std::int16_t>(h.height, trunc16(std::int32_t{clip->height} - 1));
        h.x = trunc16(std::int32_t{h.x} + clip->sourceX);
        h.y = trunc16(std::int32_t{h.y} + clip->sourceY);
        h.sourceX = clip->sourceX;
        h.sourceY = clip->sourceY;
    } else {
        h.sourceX = 0;
        h.sourceY = 0;
    }
    h.visible = 1;
}

// Idle frames are left alone. A started frame only loads its preset on this tick and is first
// stepped on the next call.
void RkWorld::runMessageFrames() {
    for (std::size_t i = 0; i < kMessageFrameCount; ++i) {
        auto& [state, preset] = messageFrameState[i];
        if (state == kFrameMoving) {
            if (!stepMotion(messageFrames[i]))
                state = kFrameIdle;
        } else if (state == kFrameStart) {
            state = kFrameMoving;
            // The whole motion, with its flags, positions and speed, is replaced by the preset;
            // the preset index wraps modulo kHudPresetCount.
            messageFrames[i] = kHudPresets[preset % kHudPresetCount];
        }
    }
}

void RkWorld::drawCounter(std::uint32_t value, std::uint32_t layout, const HudMotion& anchor) {
    if (layout >= kHudLayoutCount)
        return;
    const HudCounterLayout& l = kHudLayouts[layout];
    const std::uint32_t n = static_cast<std::uint32_t>(l.digits < 0 ? -l.digits : l.digits);
    if (n == 0)
        return;
    const std::uint32_t first = static_cast<std::uint32_t>(l.first);
    // The digits placed, least significant first: at least one, never a
    // leading zero, at most n.
    std::array<std::uint8_t, 10> digit{};
    std::uint32_t placed = 0;
    std::uint64_t power = 1;
    // Digits are taken while value still reaches 10^placed, always at least one: 407 gives 7, 0, 4
    // (placed 3), 0 gives a single 0, and 123456 with n = 4 keeps only 3456.
    while (placed < n && placed < digit.size() && (placed == 0 || value >= power)) {
        // For 407 at placed 1: 407 % 100 / 10 = 0.
        digit[placed] = static_cast<std::uint8_t>(value % (power * 10) / power);
        ++placed;
        power *= 10;
    }
    for (std::uint32_t i = 0; i < placed; ++i) {
        HudSprite& h = hudSprites[first + i];
        const HudPoint size = hudSpriteSize(digit[i]);
        h.sprite = digit[i];
        h.visible = 1;
        h.width = size.x;
        h.height = size.y;
        h.sourceX = 0;
        h.sourceY = 0;
    }
    std::int32_t x = l.x;
    auto place = [&](std::uint32_t i) { hudOffsets[first + i] = {trunc16(x), l.y}; };
    if (l.digits > 0) {
        // Positive layouts start at the most significant digit and advance x by each digit's
        // width.
        for (std::uint32_t i = placed; i-- > 0;) {
            place(i);
            x += kHudDigitAdvance[digit[i]];
        }
    } else {
        // Negative layouts step x left by a digit's width before placing it, starting with the
        // units digit.
        for (std::uint32_t i = 0; i < placed; ++i) {
            x -= kHudDigitAdvance[digit[i]];
            place(i);
        }
    }
    for (std::uint32_t i = 0; i < placed; ++i) {
        HudSprite& h = hudSprites[first + i];
        h.x = trunc16(std::int32_t{hudOffsets[first + i].x} + anchor.x);
        h.y = trunc16(std::int32_t{hudOffsets[first + i].y} + anchor.y);
    }
    // Unused sprites are hidden, so a drop from 100 to 99 leaves no stale third digit.
    for (std::uint32_t i = placed; i < n; ++i)
        hudSprites[first + i].visible = 0;
}

// Per tick, a changed value or a short hold starts the element moving in and arms a hold of 60
// ticks, or 2 with kHudShortHold. The hold counts down only while the element is stopped and
// shown; at 0 the element is sent out. kHudHoldOff keeps the hold at 0, so the element is sent out
// on every call.
void RkWorld::showCounter(HudMotion& element, std::uint32_t slot, std::uint32_t layout, std::uint32_t value,
                          bool changed) {
    if (slot >= kHudCounterSlots || layout >= kHudLayoutCount)
        return;
    std::int16_t& hold = counterHold[slot];
    // 1.
    if (hudMode & kHudHoldOff) {
        hold = 0;
    } else if (changed || (hudMode & kHudShortHold)) {
        moveMotionIn(element);
        hold = (hudMode & kHudShortHold) ? 2 : 60;
    }
    // 2, 3.
    const bool moved = stepMotion(element);
    bool shown = (element.flags & kMotionShown) != 0;
    bool hide = false;
    // A pending hold on an element that is stopped but not shown sets hide, which skips
    // moveMotionOut and hides the icon and digits at step 5.
    if (!moved && hold != 0) {
        if (shown)
            --hold;
        else
            hide = true;
    }
    if (!hide && hold == 0)
        moveMotionOut(element);

    const HudCounterLayout& l = kHudLayouts[layout];
    const std::uint32_t n = static_cast<std::uint32_t>(l.digits < 0 ? -l.digits : l.digits);
    const std::uint32_t first = static_cast<std::uint32_t>(l.first);
    HudIcon& icon = hudIcons[slot];
    auto iconFollows = [&] {
        icon.x = trunc16(std::int32_t{element.x} + kHudSlotIconOffsets[slot].x);
        icon.y = trunc16(std::int32_t{element.y} + kHudSlotIconOffsets[slot].y);
    };
    // 4.
    if (!hide && shown) {
        if (icon.visible == 0) {
            icon.visible = 1;
            iconFollows();
            drawCounter(value, layout, element);
        } else if (changed) {
            iconFollows();
            drawCounter(value, layout, element);
        } else if (moved) {
            iconFollows();
            for (std::uint32_t i = 0; i < n; ++i) {
                HudSprite& h = hudSprites[first + i];
                if (h.visible == 0)
                    continue;
                h.x = trunc16(std::int32_t{element.x} + hudOffsets[first + i].x);
                h.y = trunc16(std::int32_t{element.y} + hudOffsets[first + i].y);
            }
        }
        return;
    }
    // 5.
    icon.visible = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        hudSprites[first + i].visible = 0;
}

// Acts only when scripts have written a request that differs from hudMode. A forward or back bit
// turns the ring to the nearest available slot. kHudHoldOff newly set slides the ring from before
// slot s onto s. A short hold replacing kHudHoldOff slides it from s toward s - 1. The request is
// stored both in the variable and in hudMode, so the next call returns early until it changes
// again.
void RkWorld::updateRing() {
    std::uint8_t request = varBank.get(kVarRingRequest);
    if (request == hudMode)
        return;
    // Scripts write the selected slot; a value past the five slots counts
    // modulo five so the slot search below stays on the ring.
    const std::int32_t s = varBank.get(kVarRingSlot) % kRingSlots;
    const std::uint8_t available = save[kSaveRingSlots];
    auto isAvailable = [&](std::int32_t slot) { return (available >> slot) & 1; };
    std::int32_t start = 0, target = 0;
    bool set = false;
    if (request & (kRingForward | kRingBack)) {
        const bool back = (request & kRingBack) != 0;
        // Only the direction bit acted on is cleared, so the next call does not turn again; with
        // both bits set, back is taken and forward stays set.
        request &= static_cast<std::uint8_t>(back ? ~kRingBack : ~kRingForward);
        // The nearest available slot that way; with none the walk comes
        // round to s again, a full turn.
        std::int32_t t = s;
        bool wrapped = false;
        for (std::int32_t k = 0; k < kRingSlots; ++k) {
            if (back) {
                if (t == 0) {
                    t = kRingSlots - 1;
                    wrapped = true;
                } else {
                    --t;
                }
            } else {
                if (t == kRingSlots - 1) {
                    t = 0;
                    wrapped = true;
                } else {
                    ++t;
                }
            }
            if (isAvailable(t))
                break;
        }
        if (back) {
            start = ringPosition(s + (wrapped ? kRingSlots : 0));
            target = ringPosition(t);
        } else {
            start = ringPosition(s);
            target = ringPosition(t + (wrapped ? kRingSlots : 0));
        }
        ring.flags |= kMotionWindUpOut;
        ring.y = 0;
        request |= kRingTurned | kRingInMotion;
        varBank.set(kVarRingSlot, static_cast<std::uint8_t>(t));
        set = true;
    } else if ((request & kHudHoldOff) && !(hudMode & kHudHoldOff)) {
        // With s = 2 and no short hold, start is ringPosition(1) - 300 = 2900 and target
        // ringPosition(2) = 2400; with a short hold, start is 3200.
        start = ringPosition(s - 1) - ((hudMode & kHudShortHold) ? 0 : 300);
        target = ringPosition(s);
        ring.flags &= static_cast<std::uint16_t>(~kMotionWindUpOut);
        request |= kRingTurning | kRingInMotion;
        set = true;
    } else if ((request & kHudShortHold) && !(request & kHudHoldOff) && (hudMode & kHudHoldOff)) {
        start = ringPosition(s);
        target = ringPosition(s - 1);
        ring.flags |= kMotionWindUpOut;
        request |= kRingTurning | kRingInMotion;
        set = true;
    }
    // The motion restarts from rest at start, with start as the in-position and target as the
    // out-position.
    if (set) {
        ring.x = trunc16(start);
        ring.inPos = trunc16(start);
        ring.outPos = trunc16(target);
        ring.speed = 0;
    }
    varBank.set(kVarRingRequest, request);
    hudMode = request;
}

// While turning, the icon follows the ring's distance from the turn's start, which is outPos under
// kHudHoldOff and inPos otherwise. Once turned, it sits at ringX modulo 800 plus offset, moved
// back 800 from 401 on. For example ringX 1750 gives m = 150: offset 100 gives x = 250, and offset
// 300 gives 450, which becomes -350. In any other mode x is kept, yet the icon is still made
// visible.
void RkWorld::placeRingIcon(std::int32_t ringX, std::uint32_t icon, std::int16_t offset) {
    if (icon >= kHudIconCount)
        return;
    HudIcon& h = hudIcons[icon];
    if (hudMode & kRingTurning) {
        const std::int32_t from = (hudMode & kHudHoldOff) ? ring.outPos : ring.inPos;
        h.x = trunc16(std::int64_t{offset} + ringX - from);
    } else if (hudMode & kRingTurned) {
        const std::int32_t m = ringX % kRingSpan;
        std::int32_t x = m + offset;
        if (x >= 401)
            x -= kRingSpan;
        h.x = trunc16(x);
    } else if (hudMode & kHudHoldOff) {
        h.x = offset;
    }
    h.visible = 1;
}

}  // namespace tn::game
