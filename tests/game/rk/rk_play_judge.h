#pragma once
// The play soak's judge: whether the place a tick left a walker in is one the
// movement's own rules can leave it in. One check nothing waives: no walker's
// centre, at the end of a tick or at any contact pass of its move, lies on or
// beyond a solid's face (its sphere reaches the radius or more into it), and
// a walker leaves the course only over a wall's top, judged on the path its
// move took pass by pass. Short of that, a walker may reach into a solid by
// the rest rounding of one unit (√2 at a vertical edge) and, beyond that, only
// as far as one named cause of the movement's rules carries it, each allowed
// as narrowly as the cause goes; the verdict says which was used, so that a
// soak can count how often each is.
//
// Header only: the test folders compile their *_test.cpp files alone, and
// the judge is shared by the soak and its table test.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/v3.h"
#include "rk_play_replay.h"
#include "support/rk_play_course.h"

namespace tn::test {

// One walker's tick as the judge sees it.
struct JudgeWalker {
    std::int32_t id = 0;
    game::V3 start;  // its centre before the tick
    game::V3 end;    // and after it
    // The speed of its velocity (units a tick; the velocity is stored × 16)
    // before the tick and after.
    double speedBefore = 0, speedAfter = 0;
    double startDepth = 0;        // how far its sphere reached into a solid before the tick
    bool startedOutside = false;  // it had left the course (over a wall's top) before
    std::uint32_t flagsA = 0;     // its contact flags after the tick
    // Its centre at the start and the end of each contact pass of its move,
    // in order (RkWorld::movePassObserver); empty: the straight segment.
    std::vector<game::V3> path;
};

// The causes a walker's depth or its leaving the course may be allowed by,
// narrowest first.
enum class JudgeCause : std::size_t {
    kRest,     // the rest rounding: a unit
    kEdge,     // the rest rounding at a pillar's vertical edge: √2
    kTouch,    // the touch exchange held it where it started
    kPressed,  // a neighbour in contact: its share and one pass of pushes
    kWedge,    // squeezed between two overlapping neighbours on opposite sides
    kPartner,  // lifted over a wall by a partner the tick's motions reach
    kAbove,    // came down from above the walls' tops
    kOutside,  // had left the course (over a wall's top) before the tick
    kCount
};
inline constexpr std::array<const char*, static_cast<std::size_t>(JudgeCause::kCount)> kJudgeCauseNames = {
    "rest", "edge", "touch", "pressed", "wedge", "partner", "above", "outside"};

struct JudgeVerdict {
    bool ok = true;
    bool allowance = false;  // the walker needed an allowance (`cause`)
    JudgeCause cause = JudgeCause::kRest;
    double depth = 0;    // how far its sphere reaches into a solid at its end
    double allowed = 0;  // the depth allowed it (on the course)
    std::string fault;   // what is wrong, when not ok
};

// The face: a centre on it or beyond it (a depth of the radius or more) has
// no polygon left to push it back. Nothing waives it.
inline constexpr double kJudgeFace = kRkCourseRadius;
// The rest rounding of a lone walker: after the solver's last contact pass
// the rest of the motion is rounded away from zero per component, up to a
// unit past what the pass tested against the level.
inline constexpr double kJudgeRest = 1.0;
// Two course bodies meet at the sum of their radii: a body's radius is the
// sphere's and one (makeCourseSphere), 25 + 25.
inline constexpr double kJudgeBodiesMeet = 2.0 * (kRkCourseRadius + 1);
// The push limit: pushes out of overlapping neighbours that add up to at
// most this in a pass are not checked against the level.
inline constexpr double kJudgePushLimit = 5;
// The most contact passes the solver runs in a move.
inline constexpr int kJudgeSolverPasses = 11;
// Two neighbours squeeze a walker when their directions from it, on the
// floor, are at least 140 degrees apart. Their pushes act along those
// directions, each as deep as the neighbour overlaps; what is left of the
// two (2p·cos(θ/2) for equal pushes p at an angle θ) escapes the level's
// check while it stays within the push limit, and comes again in the next
// pass only while both still overlap, which a remainder small beside the
// pushes keeps. At 140 degrees the remainder is 0.68 of each push: pushes up
// to 7 units (the squeezes met had 4 to 9) leave less than the limit every
// pass. The squeezes of the game's rule the soak met and replayed stand at
// 180 degrees (seed 118's walker 42: walkers from +x and −x) and 142
// (seed 178's walker 5: walkers 73 at (30, 28) and 26 at (−48, −4) from
// its start, pushes of 6 and 5.7 leaving 4.5); the fault the push limit's
// kept end made at seed 197 (walker 84, 7 into the −x wall, neighbours at
// (0, +2) and (12, −11)) stands at 132.5 and is not a squeeze. A pair at a
// right angle leaves 1.41 of a push: no squeeze.
inline constexpr double kJudgeWedgeCos = -0.766044443118978;  // cos 140°

// How deep each of the two may overlap the walker: 12 units. A squeeze
// sinks a walker only through passes whose pushes stay within the push limit
// (a larger sum is checked against the level). Such a pass moves a centre at
// most 5 units, and so deepens an overlap by at most 5; with the rest's
// unit, one such pass of the walker's move and one of the neighbour's in the
// same tick leave two bodies that started it clear at most 2 × (5 + 1) = 12
// into each other. Deeper overlaps need pushes past the limit or several
// such passes in a row. The squeezes the soaks met and replayed stayed
// within the bound: seed 118's sides overlap the walker by 10 and 1 where it
// ended, seed 178's by 9 and 1.8 from where it started. Where a wall holds
// back the checked pushes, the bodies stay as deep in each other as they
// were: on the narrow course, pad seed 1470, tick 7545 (the library before
// the push limit's kept end was mended), walker 47 stood in the +x+z corner
// against both walls, 2 units from walker 97's centre (48 into it), and 97
// ended 7 into the +z wall with walker 77 overlapping it by 2 on the far
// side, 179 degrees from 47. That is a pile-up in a corner, its depth what
// the push limit's check let through, not a squeeze's remainder: the pressed
// allowance (6) judges it, and flags it.
inline constexpr double kJudgeSqueezeSide = 2 * (kJudgePushLimit + kJudgeRest);

// What a squeeze can give, and why the wedge's bound is the face: while both
// neighbours overlap the walker their pushes come again in every contact
// pass, each pass's remainder within the push limit (a larger one is checked
// against the level), and a polygon whose far side the pass's planned end
// clears pushes nothing. Eleven passes of up to 5 units could carry a centre
// 55 units, past the face (24); what stops it is the face itself, from where
// the next move whose end reaches it pushes it out
// (RkMoveWedgedTest.WalkerWedgedBetweenNeighboursSinksIntoAPillarInEveryPass:
// 11 into a pillar, the soak's walker 42 of seed 118 in the room at tick
// 4656, and 8, walker 5 of seed 178 in the room at tick 8160; the table of wedges 36 to 47 units to either
// side, none past the face). So a wedged walker may reach any depth strictly short of the face, and only a
// wedged one.
inline constexpr double kJudgeSqueezeReach = kJudgeSolverPasses * kJudgePushLimit;

class PlayJudge {
  public:
    explicit PlayJudge(const RkPlayCourseOptions& o) : options_(o), solids_(playSolids(o)) {}

    const std::vector<PlayBox>& solids() const { return solids_; }
    const RkPlayCourseOptions& options() const { return options_; }

    // The verdict on walkers[index] after a tick that moved all of `walkers`.
    JudgeVerdict judge(const std::vector<JudgeWalker>& walkers, std::size_t index) const {
        const JudgeWalker& a = walkers[index];
        JudgeVerdict v;
        v.depth = playDeepest(solids_, a.end);
        const bool inside = playOnCourse(options_, a.end);
        // Nothing waives the face: not at the end (on the course; beyond the
        // walls the solids mean nothing), nor at any pass of the move.
        if (inside && v.depth >= kJudgeFace)
            return fault(v, "centre on or beyond a face, " + depthText(v.depth) + " in");
        for (const game::V3& c : a.path)
            if (playOnCourse(options_, c) && playDeepest(solids_, c) >= kJudgeFace)
                return fault(v, "a pass's centre on or beyond a face at " + text(c));
        if (!inside)
            return judgeLeaving(walkers, a, v);
        // Nor between the passes: the centre's path from its start through
        // each pass's centre to its end never meets a solid (a pass that went
        // through a pillar between two centres clear of it). A walker that
        // had left the course may come back only over the walls, which this
        // also checks.
        if (const std::optional<std::string> through = pathThroughASolid(a))
            return fault(v, *through);
        if (v.depth <= 0)
            return v;
        v.allowance = true;
        v.allowed = kJudgeRest;
        if (v.depth <= kJudgeRest)
            return use(v, JudgeCause::kRest, kJudgeRest);
        // At a pillar's vertical edge the excess of x and z adds up along the
        // edge's horizontal normal, to less than √2, allowed only while every
        // solid the walker reaches into is reached at a vertical edge (the
        // soak's walker 79 of seed 11 on the grid at tick 8153,
        // RkMoveEdgeTest.RestRoundedAwayFromZeroCarriesTheSpherePastAPillarEdge).
        // (A sphere sliding into a wall while a neighbour grazes its side
        // meets the neighbour at time 0 on every pass and the wall never gets
        // its turn; the rest left after the last pass is tested against the
        // level and stops at the wall,
        // RkMoveGrazeTest.WallStopsTheRestAGrazingNeighbourLeavesAfterTheLastPass:
        // no allowance for it.)
        if (playDeepOnlyAtVerticalEdges(solids_, a.end) && v.depth <= kPlayEdgeRestDepth)
            return use(v, JudgeCause::kEdge, kPlayEdgeRestDepth);
        // The touch exchange (flagsA 0x40: touched a walker, 0x80: a player)
        // changes a walker's displacement after its move in one way only: a
        // mover landing on a landable body is attached to it with its motion
        // zeroed (landOnTop), and stays where it started. Everything else it
        // does sets flags and runs scripts. So a touched walker may keep the
        // depth it started the tick with, where it started, and no more.
        if ((a.flagsA & 0xc0u) && a.end.x == a.start.x && a.end.y == a.start.y && a.end.z == a.start.z &&
            v.depth <= a.startDepth)
            return use(v, JudgeCause::kTouch, a.startDepth);
        // A neighbour in contact (at the start or the end of the tick: it
        // moves before or after the walker): a neighbour moving into the
        // mover has its velocity taken out of the motion the solver slides,
        // so a graze lets through up to the neighbour's speed more
        // (RkMoveGrazeTest.NeighbourMovingIntoTheMoverSlidesItsRelativeMotionUpToTheWall);
        // pushes within the push limit are not checked against the level, and
        // a walker a neighbour then stops keeps the depth it had plus one
        // pass of them (RkMovePressedTest.WedgedSphereKeepsTheDepthNeighboursPressedItTo).
        double share = -1;
        for (std::size_t i = 0; i < walkers.size(); ++i)
            if (i != index && nearest(a, walkers[i]) <= kJudgeBodiesMeet)
                share = std::max({share, walkers[i].speedBefore, walkers[i].speedAfter});
        if (share >= 0) {
            const double pressed = std::min(kJudgeRest + share + kJudgePushLimit + a.startDepth, kJudgeFace);
            if (v.depth <= pressed && v.depth < kJudgeFace)
                return use(v, JudgeCause::kPressed, pressed);
        }
        if (wedged(walkers, index) && v.depth < std::min(a.startDepth + kJudgeSqueezeReach, kJudgeFace))
            return use(v, JudgeCause::kWedge, kJudgeFace);
        v.allowed = std::max(
            share >= 0 ? std::min(kJudgeRest + share + kJudgePushLimit + a.startDepth, kJudgeFace) : 0.0,
            playDeepOnlyAtVerticalEdges(solids_, a.end) ? kPlayEdgeRestDepth : kJudgeRest);
        return fault(v, depthText(v.depth) + " into a solid, allowed " + depthText(v.allowed));
    }

    // Whether walkers[index] is squeezed: two other walkers overlap it
    // (closer than the bodies meet), neither deeper than a squeeze's side
    // (kJudgeSqueezeSide), from directions on the floor at least 140
    // degrees apart, both seen from where it stood before the tick or both
    // from where it ended (each neighbour where it stood before or after
    // its own move).
    bool wedged(const std::vector<JudgeWalker>& walkers, std::size_t index) const {
        const JudgeWalker& a = walkers[index];
        struct Side {
            std::size_t who;
            double x, z;
        };
        for (const game::V3& m : {a.start, a.end}) {
            std::vector<Side> sides;
            for (std::size_t i = 0; i < walkers.size(); ++i) {
                if (i == index)
                    continue;
                for (const game::V3& n : {walkers[i].start, walkers[i].end})
                    if (const double d = playDistance(m, n);
                        d < kJudgeBodiesMeet && d >= kJudgeBodiesMeet - kJudgeSqueezeSide) {
                        const double x = n.x - m.x, z = n.z - m.z, l = std::hypot(x, z);
                        if (l > 0)
                            sides.push_back({i, x / l, z / l});
                    }
            }
            for (const Side& p : sides)
                for (const Side& q : sides)
                    if (p.who != q.who && p.x * q.x + p.z * q.z <= kJudgeWedgeCos)
                        return true;
        }
        return false;
    }

  private:
    // Where the centre's path, start → pass centres → end, meets a solid
    // (touching its face counts: a centre on the face is a fault already).
    std::optional<std::string> pathThroughASolid(const JudgeWalker& a) const {
        std::vector<game::V3> path;
        path.push_back(a.start);
        path.insert(path.end(), a.path.begin(), a.path.end());
        path.push_back(a.end);
        for (std::size_t i = 0; i + 1 < path.size(); ++i)
            for (const PlayBox& b : solids_)
                if (segmentMeetsBox(b, path[i], path[i + 1]))
                    return "the centre's path meets a solid between " + text(path[i]) + " and " +
                           text(path[i + 1]);
        return std::nullopt;
    }

    // Whether the segment from `from` to `to` meets the closed box `b`:
    // the segment clipped to each axis's slab in turn keeps some part.
    static bool segmentMeetsBox(const PlayBox& b, const game::V3& from, const game::V3& to) {
        const std::array<double, 3> p = {static_cast<double>(from.x), static_cast<double>(from.y),
                                         static_cast<double>(from.z)};
        const std::array<double, 3> d = {static_cast<double>(to.x) - from.x,
                                         static_cast<double>(to.y) - from.y,
                                         static_cast<double>(to.z) - from.z};
        double lo = 0, hi = 1;
        for (std::size_t i = 0; i < 3; ++i) {
            if (d[i] == 0) {
                if (p[i] < b.lo[i] || p[i] > b.hi[i])
                    return false;
                continue;
            }
            double t0 = (b.lo[i] - p[i]) / d[i], t1 = (b.hi[i] - p[i]) / d[i];
            if (t0 > t1)
                std::swap(t0, t1);
            lo = std::max(lo, t0);
            hi = std::min(hi, t1);
            if (lo > hi)
                return false;
        }
        return true;
    }

    // A walker's end lies off the course: only over a wall's top.
    JudgeVerdict judgeLeaving(const std::vector<JudgeWalker>& walkers, const JudgeWalker& a,
                              JudgeVerdict v) const {
        // Beyond the walls the solids mean nothing: one that had left stays
        // out, and one that stood above the walls' tops (the floor grid's
        // stand under an open sky) may come down on their far side.
        if (a.startedOutside)
            return use(v, JudgeCause::kOutside, 0);
        if (a.start.y + kRkCourseRadius <= playWallTop(options_))
            return use(v, JudgeCause::kAbove, 0);
        // A partner's share of its velocity, taken in each solver pass that
        // names the partner, can carry a walker up and over a wall in one
        // move on the floor grid, whose walls stand under an open sky (in the
        // closed room the same lift stays inside)
        // (RkMoveShareTest.SinkingPartnersShareTakenTwiceLiftsAWalkerOverAWall,
        // the soak's walker 60 of seed 4 on the narrow course at tick 2899;
        // RkMoveOverTest.PartnersShareTakenTwiceCarriesAWalkerOverAWallInOneMove,
        // walker 19 of seed 41 on the narrow course at tick 3450), also a
        // partner met from farther than contact
        // (RkMoveOverTest.PartnerMetOnTheWayCarriesAWalkerOverAWall: 51.5
        // units off, met at once; walker 14 of seed 13 on the grid at tick
        // 14736). The partner must be one the distances the
        // two moved in the tick can bring into contact.
        bool partner = false;
        const double own = playDistance(a.start, a.end);
        for (const JudgeWalker& b : walkers)
            if (&b != &a && nearest(a, b) <= kJudgeBodiesMeet + own + playDistance(b.start, b.end))
                partner = true;
        if (!partner)
            return fault(v,
                         "left the course below the walls' tops with no partner in reach at " + text(a.end));
        // And the path its move took, pass by pass, keeps the radius (less
        // the rest unit, or the depth it started at) from every solid: over
        // the wall, not through it.
        std::vector<game::V3> path;
        path.push_back(a.start);
        path.insert(path.end(), a.path.begin(), a.path.end());
        path.push_back(a.end);
        const double clear = kRkCourseRadius - std::max(kJudgeRest, a.startDepth);
        for (std::size_t i = 0; i + 1 < path.size(); ++i)
            for (const PlayBox& b : solids_)
                if (playClearance(b, path[i], path[i + 1]) < clear)
                    return fault(v, "left the course through a solid between " + text(path[i]) + " and " +
                                        text(path[i + 1]));
        return use(v, JudgeCause::kPartner, 0);
    }

    // The least distance between the two walkers' centres, each where it
    // stood before or after the tick.
    static double nearest(const JudgeWalker& a, const JudgeWalker& b) {
        return std::min({playDistance(a.start, b.start), playDistance(a.start, b.end),
                         playDistance(a.end, b.start), playDistance(a.end, b.end)});
    }
    static JudgeVerdict use(JudgeVerdict v, JudgeCause c, double allowed) {
        v.allowance = true;
        v.cause = c;
        v.allowed = allowed;
        return v;
    }
    static JudgeVerdict fault(JudgeVerdict v, std::string why) {
        v.ok = false;
        v.fault = std::move(why);
        return v;
    }
    static std::string text(const game::V3& p) {
        return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
    }
    static std::string depthText(double d) {
        std::ostringstream s;
        s << d;
        return s.str();
    }

    RkPlayCourseOptions options_;
    std::vector<PlayBox> solids_;
};

// How often a run used each allowance, for the soak's line.
struct JudgeCounts {
    std::uint64_t checks = 0;
    std::array<std::uint64_t, static_cast<std::size_t>(JudgeCause::kCount)> used{};
    std::array<double, static_cast<std::size_t>(JudgeCause::kCount)> deepest{};

    void add(const JudgeVerdict& v) {
        ++checks;
        if (!v.ok || !v.allowance)
            return;
        const auto c = static_cast<std::size_t>(v.cause);
        ++used[c];
        deepest[c] = std::max(deepest[c], v.depth);
    }
    // "checks=N rest=a edge=b ... rest_max=x ...": parseable key=value pairs.
    std::string text() const {
        std::ostringstream s;
        s << "checks=" << checks;
        for (std::size_t c = 0; c < used.size(); ++c)
            s << ' ' << kJudgeCauseNames[c] << '=' << used[c];
        s.precision(3);
        for (std::size_t c = 0; c < used.size(); ++c)
            s << ' ' << kJudgeCauseNames[c] << "_max=" << deepest[c];
        return s.str();
    }
};

}  // namespace tn::test
