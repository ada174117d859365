#pragma once
// A playable second-world course for soak runs, determinism checks and
// benchmarks: a blank world with a floor grid of a chosen number of
// triangles, a ring of walls and pillars, both players with a stick-steered
// walking state, and generic actors (class 14) that wander and walk under
// collision. Every actor is a sphere body.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/pad_input.h"
#include "game/rk/world.h"

namespace tn::test {

struct RkPlayCourseOptions {
    std::size_t floorTriangles = 1000;  // rounded up to fill a square grid
    std::int16_t cell = 64;
    std::size_t actors = 16;  // generic actors besides the two players
    std::uint32_t seed = 1;   // the world's random state
    bool walls = true;        // four walls around the floor and pillars on it
    // The floor as a grid of `floorTriangles` triangles with solid walls
    // around it, or (false) a closed room of single quads (floor at y = the
    // half extent) with the same inner wall faces; pillars stand on either.
    bool gridFloor = true;
    // The narrowest leaf the course's octree may have (with walls). Leaves
    // wider than a mover's reach keep every wall within the gathering's
    // probe points; narrower ones leave some between them.
    std::uint32_t narrowestLeaf = 128;
};

// The y of the course's floor: 0 on a grid floor, the half extent in a room.
std::int32_t rkPlayCourseFloorY(const RkPlayCourseOptions& options);

inline constexpr std::uint16_t kRkCourseWalker = 60;  // template key of the walkers
inline constexpr std::int32_t kRkCourseRadius = 24;   // sphere radius of every actor

// Fills a world built with RkWorld::Blank. Returns the collision block given
// to the world (the walls are solid boxes, so tests can tell inside from
// outside).
std::vector<std::uint8_t> buildRkPlayCourse(game::RkWorld& world, const RkPlayCourseOptions& options);

// The half extent of the course's floor (walls stand at ± this in x and z).
std::int32_t rkPlayCourseHalf(const RkPlayCourseOptions& options);

// The soaks' and long records' courses: a room of single quads, the floor
// grid, and the floor grid with leaves narrower than a mover's reach.
struct RkPlayCourseKind {
    const char* name;
    bool grid;
    std::uint32_t narrowestLeaf;
};
inline constexpr RkPlayCourseKind kRkPlayCourses[] = {
    {"room", false, 128}, {"grid", true, 128}, {"narrow", true, 32}};

// The options of those runs: 100 walkers on course `course`, world seed
// `seed`.
RkPlayCourseOptions rkPlayCourseOptions(const RkPlayCourseKind& course, std::uint32_t seed);

// Whether `name` is in the comma-separated list that environment variable
// `variable` holds (runs by hand choose courses and seeds so); every name
// is when the variable is not set.
bool namedInList(const char* variable, std::string_view name);

// Pads of tick `tick` from a seeded sequence (stick and buttons of pad 1,
// pad 2 idle): the same seed and tick always give the same pads.
game::PadInput rkCoursePad(std::uint32_t seed, std::uint32_t tick);

}  // namespace tn::test
