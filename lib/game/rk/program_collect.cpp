/*
 * Gathers script programs from a chunk's tag list. Each function makes one pass: a program tag
 * opens a program, command tags append to the open one, and any other tag closes it.
 * collectPrograms routes programs into maps by id. collectProgramList keeps every program in chunk
 * order. collectPointPrograms keeps only low ids, reverses them and puts them in front of what the
 * caller already holds.
 */
#include "game/rk/program_collect.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "game/rk/tag_fields.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

bool isCommandTag(std::uint8_t tag) {
    return tag >= kTagFirstCommand && tag <= kTagLastCommand;
}

// The opening tag's id: a value shorter than two bytes gives 0.
std::uint16_t programId(const RkTag& t) {
    return tagU16OrZero(tagBytes(t), 0);
}

ScriptCommand commandOf(const RkTag& t) {
    // Null data gives an empty operand, and operand bytes past kScriptOperandSize are dropped.
    const std::size_t n =
        t.data == nullptr ? 0
                          : static_cast<std::size_t>(std::min<std::uint64_t>(t.length, kScriptOperandSize));
    return makeCommand(letterOfTag(t.tag), std::span<const std::uint8_t>(t.data, n));
}

}  // namespace

void collectPrograms(const RkChunk& chunk, std::map<std::uint16_t, ScriptProgram>* actor,
                     std::map<std::uint16_t, ScriptProgram>& world) {
    ScriptProgram* open = nullptr;
    for (const RkTag& t : chunk.tags) {
        if (t.tag == kTagProgram) {
            const std::uint16_t id = programId(t);
            // Reset before routing, so a low id with no actor map drops its commands instead of
            // adding them to the previous program.
            open = nullptr;
            if (id >= kFirstWorldProgram)
                open = &world[id];
            else if (actor != nullptr)
                open = &(*actor)[id];
            // Reopening an id already in either map replaces its commands rather than appending to
            // them.
            if (open != nullptr)
                open->commands.clear();
        } else if (isCommandTag(t.tag)) {
            if (open != nullptr)
                open->commands.push_back(commandOf(t));
        } else {
            open = nullptr;
        }
    }
}

std::vector<ScriptProgram> collectProgramList(const RkChunk& chunk) {
    std::vector<ScriptProgram> out;
    bool open = false;
    for (const RkTag& t : chunk.tags) {
        if (t.tag == kTagProgram) {
            out.emplace_back();
            open = true;
        } else if (isCommandTag(t.tag)) {
            // Commands before the first program tag, or after a closing tag, are dropped.
            if (open)
                out.back().commands.push_back(commandOf(t));
        } else {
            open = false;
        }
    }
    for (auto& p : out)
        linkScriptJumps(p);
    return out;
}

void collectPointPrograms(const RkChunk& chunk, std::vector<SelectorProgram>& out) {
    // Each program goes in front of the earlier ones: built in chunk order,
    // then reversed as a whole.
    std::vector<SelectorProgram> found;
    bool open = false;
    for (const RkTag& t : chunk.tags) {
        if (t.tag == kTagProgram) {
            const std::uint16_t id = programId(t);
            // For example, id 9999 opens a program, while id 10000 closes the open one and its
            // commands are skipped.
            open = id < kFirstWorldProgram;
            if (open)
                found.push_back({static_cast<std::int16_t>(id), {}});
        } else if (isCommandTag(t.tag)) {
            if (open)
                found.back().program.commands.push_back(commandOf(t));
        } else {
            open = false;
        }
    }
    std::reverse(found.begin(), found.end());
    for (auto& f : found)
        linkScriptJumps(f.program);
    // With out holding [X] and found [A, B] reversed to [B, A], out becomes [B, A, X].
    out.insert(out.begin(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

}  // namespace tn::game
