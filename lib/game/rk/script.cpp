/*
 * Decodes the section-1 tag values of actor programs into state records, transitions and commands,
 * reading little-endian fields so that bytes past a short value read as 0. It also sorts command
 * letters into conditions, forceable conditions and actions. linkScriptJumps runs over a finished
 * program's commands and chains its case labels together by index.
 */
#include "game/rk/script.h"

#include <algorithm>

namespace tn::game {

namespace {

std::uint16_t u16Of(std::span<const std::uint8_t> v, std::size_t at) {
    // A field that lies past the end of its tag value reads as 0.
    std::uint16_t lo = at < v.size() ? v[at] : 0;
    std::uint16_t hi = at + 1 < v.size() ? v[at + 1] : 0;
    return static_cast<std::uint16_t>(lo | hi << 8);
}
// Each half is read on its own, so a value that ends inside the word keeps its low half: at 16 in
// an 18-byte value, bytes 16 and 17 are read and the high half is 0.
std::uint32_t u32Of(std::span<const std::uint8_t> v, std::size_t at) {
    return static_cast<std::uint32_t>(u16Of(v, at)) | static_cast<std::uint32_t>(u16Of(v, at + 2)) << 16;
}
std::int16_t i16Of(std::span<const std::uint8_t> v, std::size_t at) {
    return static_cast<std::int16_t>(u16Of(v, at));
}

}  // namespace

bool isConditionLetter(std::uint8_t letter) {
    switch (letter) {
        case 'O':
        case 'P':
        case 'Q':
        case 'R':
        case 'T':
        case 'W':
        case 'X':
        case 'Z':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '`':
            return true;
        default:
            return false;
    }
}

bool isForceableLetter(std::uint8_t letter) {
    return letter == ']' || letter == '^' || letter == '`';
}

bool isActionLetter(std::uint8_t letter) {
    return letter == 'S' || letter == 'U' || letter == 'V' || letter == 'Y' || letter == '_';
}

ScriptCommand makeCommand(std::uint8_t letter, std::span<const std::uint8_t> value) {
    ScriptCommand c;
    c.letter = letter;
    // A longer value is cut to its first 20 bytes; the operand bytes a shorter value does not
    // reach stay zero.
    std::copy_n(value.begin(), std::min(value.size(), kScriptOperandSize), c.operand.begin());
    return c;
}

RkStateRec readStateRecord(std::span<const std::uint8_t> v) {
    RkStateRec r;
    r.id = u16Of(v, 0);
    r.animation = u16Of(v, 2);
    // The three 32-bit slots keep their low halves only.
    r.animationFlags = u16Of(v, 4);
    r.param8 = u16Of(v, 8);
    r.param12 = u16Of(v, 12);
    r.motionFlags = u32Of(v, 16);
    r.stateFlags = u32Of(v, 20);
    r.aimFlags = u32Of(v, 24);
    r.speed = i16Of(v, 28);
    r.param30 = i16Of(v, 30);
    r.param32 = i16Of(v, 32);
    r.lift = i16Of(v, 34);
    r.target = i16Of(v, 36);
    r.param38 = i16Of(v, 38);
    r.turnRate = i16Of(v, 40);
    r.param42 = i16Of(v, 42);
    r.param44 = i16Of(v, 44);
    return r;
}

StateTransition readTransition(std::span<const std::uint8_t> v) {
    StateTransition t;
    t.key = u16Of(v, 0);
    for (std::size_t k = 0; k < t.next.size(); ++k)
        t.next[k] = u16Of(v, 2 + 2 * k);
    return t;
}

void linkScriptJumps(ScriptProgram& program) {
    std::int32_t openCase = -1;
    std::int32_t pendingSub = -1;
    auto& cmds = program.commands;
    // Every jump is cleared first, so linking a program again gives the same result and non-label
    // commands end at -1.
    for (auto& c : cmds)
        c.jump = -1;
    for (std::size_t i = 0; i < cmds.size(); ++i) {
        const ScriptCommand& c = cmds[i];
        if (!isConditionLetter(c.letter))
            continue;
        const std::uint16_t flags = c.flags();
        if ((flags & kCaseLabel) == 0)
            continue;
        const auto here = static_cast<std::int32_t>(i);
        if (pendingSub >= 0)
            cmds[static_cast<std::size_t>(pendingSub)].jump = here;
        // An else or start label closes the open case. With labels at 2 (start), 5 (sub) and 7
        // (else), reaching 7 sets both command 5's and command 2's jump to 7.
        if (flags & (kCaseElse | kCaseStart)) {
            if (openCase >= 0)
                cmds[static_cast<std::size_t>(openCase)].jump = here;
            pendingSub = -1;
        }
        // A label carrying the sub-case bit waits for the next label of any kind; any other label
        // becomes the open case.
        if (flags & kCaseSub)
            pendingSub = here;
        else
            openCase = here;
    }
}

}  // namespace tn::game
