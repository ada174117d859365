#pragma once
// Dispatch by the moving shape's kind: the four contact passes the solver
// runs once per pass (ground polygon, body candidates, level polygons), and
// the three end-of-sweep body passes that list the bodies the shape touches.
//
// Contact pass result: 0 no contact, 1 level contact, 2 body contact (the
// partner in the sweep's `touchedBody`). Several hits in one pass report the
// category of the last step that hit (ground, then bodies, then polygons).
#include <cstdint>

#include "game/rk/rkm/collision_view.h"
#include "game/rk/rkm/records.h"
#include "game/rk/rkm/sphere.h"

namespace tn::game::rkm {

inline constexpr int kContactNone = 0;
inline constexpr int kContactLevel = 1;
inline constexpr int kContactBody = 2;

// The context's collision view, or an empty one for a world without level
// collision (its polygon list then stays empty).
const CollisionView& contextView(const SweepContext& context);

// The surface record of a polygon record (12 bytes per surface in the view).
const std::uint8_t* surfaceOf(const CollisionView& view, const std::uint8_t* polygon);
// Its code word (byte 8 of the surface record).
std::uint32_t surfaceCode(const std::uint8_t* surface);

int footContactPass(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                    BodyProxy* const* candidates, const CollisionView& view);
int capsuleContactPass(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                       BodyProxy* const* candidates, const CollisionView& view);
int sphereContactPass(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                      BodyProxy* const* candidates, const CollisionView& view);
int boxContactPass(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                   BodyProxy* const* candidates, const CollisionView& view);

// Clears what the planned-end test keeps from one of the solver's passes
// to the next; the solver calls it before its first pass of a move.
void startSolverPasses(Sweep& sweep);
// The solver's contact pass: the pass of the sweep's kind (foot probe,
// capsule, sphere, box in that order of the mode bits; none without one) on
// the list and view the sweep gathered into. Before the shape sweeps, and
// before the pushes of other bodies are limited, the gathering is widened
// when the shape would leave every sphere gathered (widenGathering), so
// that no push or motion carries it past a polygon that was never listed.
int solverContactPass(Body& body, Sweep& sweep, SweepRequest& request, PolygonList& list,
                      BodyProxy* const* candidates, CollisionView& view);
// The same pass against the level alone (no body is met).
int solverLevelPass(Body& body, Sweep& sweep, SweepRequest& request, PolygonList& list, CollisionView& view);

// End-of-sweep body passes: static overlap of the shape at `centre` with each
// candidate; a hit lists the owner in the request (at most 15, once each).
void touchBodies(SphereMover, Body& body, Sweep& sweep, SweepRequest& request, BodyProxy* const* candidates);
void touchBodies(CapsuleMover, Body& body, Sweep& sweep, SweepRequest& request, BodyProxy* const* candidates);
void touchBodies(BoxMover, Body& body, Sweep& sweep, SweepRequest& request, BodyProxy* const* candidates);

// Entry forms for the engine: the same routines under the names it calls.
int footContactPassEntry(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                         BodyProxy* const* candidates, const CollisionView& view);
int capsuleContactPassEntry(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                            BodyProxy* const* candidates, const CollisionView& view);
int sphereContactPassEntry(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                           BodyProxy* const* candidates, const CollisionView& view);
int boxContactPassEntry(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                        BodyProxy* const* candidates, const CollisionView& view);
void touchBodiesEntry(SphereMover, Body& body, Sweep& sweep, SweepRequest& request,
                      BodyProxy* const* candidates);
void touchBodiesEntry(CapsuleMover, Body& body, Sweep& sweep, SweepRequest& request,
                      BodyProxy* const* candidates);
void touchBodiesEntry(BoxMover, Body& body, Sweep& sweep, SweepRequest& request,
                      BodyProxy* const* candidates);
void collectTouchedEntry(const Body& body, const Sweep& sweep, SweepRequest& request,
                         BodyProxy* const* candidates);

}  // namespace tn::game::rkm
