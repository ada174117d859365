// The actor-program interpreter: one program, run for one actor from its
// first command to a result, with nested calls (the ] condition) bounded by
// a per-thread depth and a per-tick command budget.
#include <fmt/format.h>

#include "game/rk/world.h"

namespace tn::game {

namespace {

// Programs nest through ] on any world of the thread; the counter is not a
// member so that a call on another world's actor is counted too.
thread_local int tScriptDepth = 0;

// Selector value that callProgram resolves to the calling actor itself without going through
// selectActor (whose case 12 also returns the actor).
constexpr std::uint32_t kSelectorSelf = 12;
// An entity-word call that carries both the parent and the child bit matches no actor, so
// callProgram returns the incoming chain value unchanged.
constexpr std::uint32_t kSelectorNoEntity = kRkSelectorParent | kRkSelectorChild;  // no actor matches
// Keeps the top three bits and the low 16 bits of a call word; that value is either 12 or is
// passed to selectActor.
constexpr std::uint32_t kSelectorMask = 0xe000ffff;

// Restores the running actor and the bank's local word on every way out.
class ScriptFrame {
  public:
    // Counts the depth first, so the counter matches the number of open frames. The caller's
    // current bank word is then written back into the caller before the callee's word is loaded,
    // so a nested call keeps the caller's changes.
    ScriptFrame(RkWorld& w, RkActor& a)
        : w_(w), actor_(a), previous_(w.scriptActor), entryWord_(w.varBank.localWord()) {
        ++tScriptDepth;
        if (previous_ != nullptr)
            previous_->localWord = w.varBank.localWord();
        w.varBank.setLocalWord(a.localWord);
        w.scriptActor = &a;
    }
    // Saves the callee's bank word into it. It then restores the previous running actor and that
    // actor's word, or the word the bank held at entry when no actor was running.
    ~ScriptFrame() {
        actor_.localWord = w_.varBank.localWord();
        w_.scriptActor = previous_;
        w_.varBank.setLocalWord(previous_ != nullptr ? previous_->localWord : entryWord_);
        --tScriptDepth;
    }
    // A copy would restore the actors twice and lower the depth twice.
    ScriptFrame(const ScriptFrame&) = delete;
    ScriptFrame& operator=(const ScriptFrame&) = delete;

  private:
    RkWorld& w_;
    RkActor& actor_;
    RkActor* previous_;
    std::uint16_t entryWord_;
};

}  // namespace

// Reports the counter for this thread, which is shared by every world the thread runs.
int RkWorld::scriptDepth() {
    return tScriptDepth;
}

// Ids below kFirstWorldProgram come from the actor's own programs and the rest from the world's.
// The result is null when the id is absent.
const ScriptProgram* RkWorld::findProgram(const RkActor& actor, std::uint16_t id) const {
    const auto& map = id < kFirstWorldProgram ? actor.programs : programs;
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

std::uint32_t RkWorld::runProgram(RkActor& actor, std::uint16_t id) {
    const ScriptProgram* p = findProgram(actor, id);
    return p != nullptr ? runScript(actor, *p) : kNoScript;
}

// Charges a whole walk up front. The test uses subtraction, so scriptCommands_ + entries is never
// formed. With a budget of 1000, 990 used and 20 entries, 10 < 20 fails. The counter is then
// saturated, so every later command of the tick stops too.
bool RkWorld::chargeScriptWalk(std::size_t entries) {
    if (scriptCommands_ >= kScriptBudgetPerTick || kScriptBudgetPerTick - scriptCommands_ < entries) {
        scriptCommands_ = kScriptBudgetPerTick;
        unsupported.insert("script budget");
        return false;
    }
    scriptCommands_ += entries;
    return true;
}

// The depth is checked before the frame opens, so a refused call changes no state and reads as
// false.
std::uint32_t RkWorld::runScript(RkActor& actor, const ScriptProgram& program) {
    if (tScriptDepth > kMaxScriptDepth) {
        unsupported.insert("]depth");
        return kScriptFalse;
    }
    ScriptFrame frame(*this, actor);
    return runCommands(actor, program);
}

// The clear masks are applied even when there is no event program or it is missing, so the event
// bits are consumed either way. A state result is applied to the actor before returning.
std::uint32_t RkWorld::runEventScript(RkActor& actor, std::uint32_t clearA, std::uint32_t clearB,
                                      std::uint32_t clearC) {
    std::uint32_t result = kNoScript;
    if (actor.eventProgram != 0) {
        if (const ScriptProgram* p = findProgram(actor, actor.eventProgram)) {
            result = runScript(actor, *p);
            if (isStateResult(result))
                changeState(actor, result);
        }
    }
    actor.flagsA &= ~clearA;
    actor.flagsB &= ~clearB;
    actor.flagsC &= ~clearC;
    return result;
}

std::uint32_t RkWorld::execCommand(RkActor& actor, ScriptCommand& command) {
    // The condition alone, with a true chain: the negation and force bits
    // of its flag word belong to the interpreter, which applies them only
    // inside a program. A call (]) needs a running program around it: here
    // it is an unknown condition.
    if (isConditionLetter(command.letter))
        return conditionValue(actor, command, true) ? 1u : 0u;
    // Actions go straight to runAction, and its result is returned unchanged.
    return runAction(actor, command);
}

// v is the value of the current condition chain, inCase is whether a case label is open, and
// pending is the index the open label jumps to (-1 for none).
std::uint32_t RkWorld::runCommands(RkActor& actor, const ScriptProgram& program) {
    const auto& cmds = program.commands;
    // An empty program counts as true.
    if (cmds.empty())
        return kScriptTrue;
    std::size_t i = 0;
    bool v = true;
    bool inCase = false;
    std::int32_t pending = -1;

    // Leave: continue at the pending label, or end false without one.
    auto leave = [&]() -> bool {
        // Linked jumps only lead forward (or to the label being read).
        if (pending < 0 || static_cast<std::size_t>(pending) < i)
            return false;
        // Jumping resets the chain to true and closes the case, so the label's commands start
        // fresh.
        i = static_cast<std::size_t>(pending);
        inCase = false;
        v = true;
        pending = -1;
        return true;
    };

    while (i < cmds.size()) {
        // Every visit costs one command, including labels, skipped conditions and the re-entry
        // after a jump.
        if (scriptCommands_ >= kScriptBudgetPerTick) {
            unsupported.insert("script budget");
            return kScriptFalse;
        }
        ++scriptCommands_;
        const ScriptCommand& c = cmds[i];
        if (isConditionLetter(c.letter)) {
            const std::uint16_t flags = c.flags();
            bool evaluate = false;
            bool incoming = v;
            if (flags & kCaseLabel) {
                // An else label reached with a case open and a true chain means an earlier case
                // matched, so the program ends true.
                if ((flags & kCaseElse) && inCase && v)
                    return kScriptTrue;
                if (!(flags & kCaseElse) && (flags & kCaseSub) && !v) {
                    if (!leave())
                        return kScriptFalse;
                    continue;
                }
                // Any other label opens a new case: its jump becomes pending and the chain
                // restarts true. An OR label only opens; it is not evaluated.
                pending = c.jump;
                inCase = true;
                v = true;
                incoming = true;
                evaluate = !(flags & kCondOr);
            } else if ((flags & kCondAnd) || ((flags & kCondForce) && isForceableLetter(c.letter))) {
                if (!v) {
                    if (!leave())
                        return kScriptFalse;
                    continue;
                }
                v = true;
                incoming = true;
                evaluate = !(flags & kCondOr);
            } else if (flags & kCondOr) {
                // An OR condition is evaluated only when the chain is false, with false as
                // incoming. A true chain skips it.
                evaluate = !v;
                incoming = false;
            } else {
                evaluate = true;
            }
            if (evaluate) {
                Eval e = evalCondition(actor, c, incoming);
                // Only a self-call through ] sets finish, ending this program with the callee's
                // result.
                if (e.finish)
                    return e.result;
                v = e.value;
            }
            ++i;
            continue;
        }
        if (c.letter == 'N') {
            // N ends the program with its 32-bit operand on a true chain.
            if (v)
                return c.u32At(0);
            if (!leave())
                return kScriptFalse;
            continue;
        }
        // Actions run only on a true chain; any nonzero result ends the program with it.
        if (!v) {
            if (!leave())
                return kScriptFalse;
            continue;
        }
        const std::uint32_t r = runAction(actor, c);
        if (r != 0)
            return r;
        ++i;
    }
    return v ? kScriptTrue : kScriptFalse;
}

RkWorld::Eval RkWorld::evalCondition(RkActor& actor, const ScriptCommand& c, bool incoming) {
    const std::uint16_t flags = c.flags();
    Eval e;
    if (c.letter == ']') {
        e = callProgram(actor, c, incoming);
        if (e.finish)
            return e;
    } else {
        e.value = conditionValue(actor, c, incoming);
    }
    // Force is applied before negation, so a forced condition that is also negated yields false.
    if (isForceableLetter(c.letter) && (flags & kCondForce))
        e.value = true;
    if (flags & kCondNot)
        e.value = !e.value;
    return e;
}

RkWorld::Eval RkWorld::callProgram(RkActor& actor, const ScriptCommand& c, bool incoming) {
    const std::uint16_t flags = c.flags();
    const std::uint16_t id = c.u16At(2);
    const std::uint32_t word = c.u32At(4);
    Eval e;
    // Every failed lookup below returns this, leaving the caller's chain value as it was.
    e.value = incoming;
    // Runs the program on each active actor whose low 16 entity bits match. State results are
    // applied to that actor, and any nonzero result makes the condition true.
    if (word & kRkSelectorEntity) {
        if (word & kSelectorNoEntity)
            return e;
        const auto entity = static_cast<std::uint16_t>(word);
        // Gathered before any of them runs: a callee may spawn.
        if (!chargeScriptWalk(activeActors().size()))
            return e;
        std::vector<RkActor*> targets;
        for (RkActor* a : activeActors())
            if (static_cast<std::uint16_t>(a->entityId) == entity)
                targets.push_back(a);
        for (RkActor* a : targets) {
            const ScriptProgram* p = findProgram(*a, id);
            if (p == nullptr)
                continue;
            const std::uint32_t r = runScript(*a, *p);
            if (isStateResult(r))
                changeState(*a, r);
            if (r != 0)
                e.value = true;
        }
        return e;
    }
    const std::uint32_t selector = word & kSelectorMask;
    // Selector 12 skips selectActor and targets the caller directly.
    RkActor* target = selector == kSelectorSelf ? &actor : selectActor(actor, selector);
    if (target == nullptr)
        return e;
    const ScriptProgram* p = findProgram(*target, id);
    if (p == nullptr)
        return e;
    const std::uint32_t r = runScript(*target, *p);
    const bool forced = (flags & kCondForce) != 0;
    if (target == &actor) {
        // A self-call result without the kScriptFalse bits ends the caller with that result.
        // Otherwise the condition is true unless the result is exactly kScriptFalse and the call
        // is not forced.
        if (!(r & kScriptFalse)) {
            e.finish = true;
            e.result = r;
            return e;
        }
        e.value = forced || r != kScriptFalse;
        return e;
    }
    // For another actor, a state result is applied to that actor and counts as true.
    if (isStateResult(r)) {
        changeState(*target, r);
        e.value = true;
    } else {
        e.value = forced || r != kScriptFalse;
    }
    return e;
}

}  // namespace tn::game
