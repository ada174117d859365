#pragma once
// Gathering actor programs from a chunk's tags: 'M' (0x4d) opens a program,
// tags 0x4e..0x60 append commands to the open one, any other tag closes it.
#include <cstdint>
#include <map>
#include <vector>

#include "game/rk/script.h"
#include "scene/rk/section1.h"

namespace tn::game {

struct SelectorProgram;

// Programs of ids 10000 and up go to `world` (emptied when opened again);
// lower ids go to `actor` when given, else their commands are dropped.
// Nothing is linked here.
void collectPrograms(const RkChunk& chunk, std::map<std::uint16_t, ScriptProgram>* actor,
                     std::map<std::uint16_t, ScriptProgram>& world);

// Every program of the chunk in order, ids ignored, each linked.
std::vector<ScriptProgram> collectProgramList(const RkChunk& chunk);

// A point record's programs: ids up to 9999 in the reverse of the chunk's
// order, each linked; higher ids are dropped.
void collectPointPrograms(const RkChunk& chunk, std::vector<SelectorProgram>& out);

}  // namespace tn::game
