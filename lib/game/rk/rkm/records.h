#pragma once
// Records of the second game's movement mathematics: the body of an actor,
// the working record of one sweep, the caller's request and limits, the
// context that hands the world's data to a sweep, collision proxies, the
// polygon list and the matrix unit.
//
// Numbers: positions and offsets are world units in 16-bit members (sums
// wrap at 16 bits); angles 4096 per turn; rotation matrices 1.0 = 4096;
// normals and unit axes 1.0 = 0x4000; times 4096 = the whole step; velocity
// holds 16 × the per-tick motion. Every list has a fixed capacity: a sweep
// allocates nothing.
#include <array>
#include <cstdint>
#include <functional>

#include "game/rk/save_data.h"

namespace tn::game::rkm {

using Vec16 = std::array<std::int16_t, 3>;
using Vec32 = std::array<std::int32_t, 3>;

inline constexpr std::int32_t kUnit = 0x4000;     // 1.0 of normals and unit axes
inline constexpr std::int32_t kMatrixOne = 4096;  // 1.0 of rotation matrices
inline constexpr std::int32_t kWholeStep = 4096;  // time of the whole step

inline constexpr int kMaxCandidates = 25;
inline constexpr int kMaxTouched = 15;
inline constexpr int kPolygonSlots = 199;  // slot 0 and 198 more
inline constexpr int kEdgeDistanceStore = 700;

// Result codes of every swept test.
enum SweepResult : std::int32_t {
    kSweepHit = 1,          // contact found
    kSweepNoContact = 2,    // misses, or degenerate
    kSweepWithinReach = 4,  // already within reach at the start
    kSweepApart = 8,        // moving apart
    kSweepBeyond = 16,      // contact beyond the allowed time, or degenerate
};

// Proxy flags.
inline constexpr std::uint32_t kProxySphere = 0x1;
inline constexpr std::uint32_t kProxyCapsule = 0x2;
inline constexpr std::uint32_t kProxyBox = 0x8;
inline constexpr std::uint32_t kProxyFilterA = 0x80;  // body kindFlags 0x2000000
inline constexpr std::uint32_t kProxySphereOnly = 0x100;
inline constexpr std::uint32_t kProxyFilterB = 0x200;  // body kindFlags 0x40000000
inline constexpr std::uint32_t kProxyDisabled = 0x400;
inline constexpr std::uint32_t kProxyDirtyShape = 0x10000000;
inline constexpr std::uint32_t kProxyDirtyPosition = 0x20000000;
inline constexpr std::uint32_t kProxyDirtyAngles = 0x40000000;
inline constexpr std::uint32_t kProxyNew = 0x80000000;

// Body state bit: the body is in the running sweep's touched list.
inline constexpr std::uint32_t kBodyListed = 0x40;

// Sweep mode: the moving shape's kind, and option bits.
inline constexpr std::uint32_t kModeCapsule = 1;
inline constexpr std::uint32_t kModeSphere = 2;
inline constexpr std::uint32_t kModeBox = 4;
inline constexpr std::uint32_t kModeFootProbe = 8;
inline constexpr std::uint32_t kModeNoLevel = 0x20;
inline constexpr std::uint32_t kModeDegenerateBox = 0x100;
inline constexpr std::uint32_t kModeBoxAsSphere = 0x200;

struct MATRIX {
    std::array<std::array<std::int16_t, 3>, 3> m{};
    std::array<std::int32_t, 3> t{};

    static MATRIX identity() {
        MATRIX r;
        r.m[0][0] = r.m[1][1] = r.m[2][2] = static_cast<std::int16_t>(kMatrixOne);
        return r;
    }
};

struct BodyProxy;

struct Body {
    std::uint32_t state = 0;
    std::uint32_t kindFlags = 0;
    std::uint32_t moveFlags = 0;
    std::uint32_t collideFlags = 0;
    std::array<std::uint32_t, 3> actorFlags{};
    std::uint32_t contactFlags = 0;
    std::uint32_t contactFlags2 = 0;
    std::uint32_t resultFlags = 0;
    std::uint16_t typeWord = 0;
    std::uint16_t currentFactor = 0;
    std::int16_t gripA = 0;
    std::int16_t gripB = 0;
    std::uint16_t radius = 0;
    Vec16 push{};
    Vec16 boxLow{};
    Vec16 boxHigh{};
    Vec16 velocity{};
    std::int32_t targetValid = 0;
    BodyProxy* proxy = nullptr;
    Body* parent = nullptr;
    MATRIX storedRotation = MATRIX::identity();
    const MATRIX* attachment = nullptr;
    Vec16 angles{};
    Vec16 position{};
    const std::uint8_t* groundPolygon = nullptr;  // polygon record in the registry's block copy
    const std::uint8_t* groundSurface = nullptr;  // surface record in that copy
    std::int16_t contactWord = 0;
    std::int16_t contactWord2 = 0;
    MATRIX attachmentStore = MATRIX::identity();
};

struct BodyProxy {
    std::uint32_t flags = 0;
    Vec16 centre{};
    std::int32_t radius = 0;
    Vec16 endA{};
    Vec16 endB{};
    Vec16 axisAB{};
    std::int32_t capsuleRadius = 0;
    std::array<Vec16, 3> unitAxes{};
    Vec32 planeOffsets{};
    Vec16 boxHalf{};
    MATRIX toWorld = MATRIX::identity();
    MATRIX toLocal = MATRIX::identity();
    BodyProxy* next = nullptr;
    BodyProxy* prev = nullptr;
    Body* owner = nullptr;
};

// Scratch of the box sweep that the caller keeps in the sweep.
struct BoxSweepScratch {
    std::int32_t axis = 0;
    std::int16_t edge = 0;
};

struct Sweep {
    std::int16_t toi = 0;
    std::int16_t remaining = 0;
    std::uint32_t mode = 0;
    Vec16 halfExtent{};
    Vec32 squares{};
    Vec16 axis{};
    Vec16 centre{};
    Vec16 end{};
    Vec16 footOffset{};
    Vec16 fullMotion{};
    Vec16 motion{};
    Vec16 normal{};
    Vec16 travel{};
    Vec16 push{};
    Vec16 totalPush{};
    std::int32_t lastNormalXY = 0;
    std::int16_t lastNormalZ = 0;
    Vec16 start{};
    std::array<Vec16, 8> points{};
    std::array<Vec16, 3> boxAxes{};
    std::int32_t initialMotionXY = 0;
    std::int16_t initialMotionZ = 0;
    std::int16_t candidateCount = 0;
    std::int16_t boundRadius = 0;
    std::int16_t innerRadius = 0;
    std::int32_t bestDistance = 0;
    MATRIX rotation = MATRIX::identity();
    MATRIX inverse = MATRIX::identity();
    std::int32_t pushedEver = 0;
    std::int32_t pushed = 0;
    BoxSweepScratch boxScratch;           // sphere-against-box sweeps
    std::int16_t pointBoxAxis = 0;        // point-against-box sweeps: carried from call to call
    std::array<std::int32_t, 8> words{};  // further scratch of the pair tests
    std::int16_t polygonCount = 0;
    std::int32_t frictionDone = 0;
    std::int16_t speedLimit = 0;
    Body* body = nullptr;
    const std::uint8_t* groundSurface = nullptr;
    const std::uint8_t* contactSurface = nullptr;
    Body* touchedBody = nullptr;
    const std::uint8_t* groundPolygon = nullptr;
    // Ours, not the game's: whether a push limit of the solver's passes of
    // this move has taken the centre back, kept from one pass to the next
    // for the planned-end test (dispatch.cpp); cleared before the first.
    bool pushLimitTookCentreBack = false;

    // A sweep record at program start: all zero, identity matrices.
    static Sweep initial() { return Sweep{}; }
};

struct SweepRequest {
    Vec32 step{};
    std::uint32_t zero = 0;
    Body* primary = nullptr;
    std::array<Body*, kMaxTouched> touched{};
    Vec32 moved{};
    std::int16_t touchedCount = 0;
    std::uint32_t events = 0;
    std::uint32_t ceilingEvents = 0;  // 0x800000 ceiling hit
    std::uint32_t moveEvents = 0;
    std::int32_t lastNormalXY = 0;
    std::int16_t lastNormalZ = 0;
    Vec16 drift{};
};

struct SweepLimits {
    std::int16_t speed = 0;
    std::int16_t horizontalLimit = 0;
    std::uint32_t limitFlags = 0;
    std::uint32_t limitFlags2 = 0;
    std::uint32_t limitFlags3 = 0;
};

// One slot of the polygon list: a level polygon record (in the collision
// view's block) and its edge distances (in the list's store).
struct PolygonSlot {
    const std::uint8_t* polygon = nullptr;
    const std::int32_t* edgeDistances = nullptr;
};

// What the gatherings into one polygon list covered: the spheres gathered
// (every polygon that reaches one of them is listed unless `full`), the
// counts that the gathering's limits apply to, and the body gathered for.
// A sweep whose shape would leave every sphere gathers again and appends.
struct GatherCover {
    static constexpr int kSpheres = 8;
    std::array<Vec16, kSpheres> centres{};
    std::array<std::int16_t, kSpheres> radii{};
    int spheres = 0;
    int marked = 0;   // polygons examined (the mark limit)
    int further = 0;  // slots used from 1 on
    bool groundIn = false;
    std::size_t stored = 0;  // edge distances stored
    bool full = false;       // a limit stopped a gathering: nothing more is listed
    // A gathering's octree walk stopped at its node or leaf cap: the leaves
    // it did not reach were never examined, so its sphere is not recorded.
    bool capped = false;
    std::uint32_t firstEpoch = 0;  // marks from this epoch on were made by these gatherings
    const Body* body = nullptr;
    // A gathering that kept the polygons nearest a path (its limits left
    // others out) covers its sphere only within `partialReach` of that path.
    bool partial = false;
    Vec16 partialCentre{};
    std::int16_t partialRadius = 0;
    std::array<Vec16, 2> partialPath{};
    std::int32_t partialReach = 0;
};

struct PolygonList {
    std::array<PolygonSlot, kPolygonSlots> slots{};
    std::array<std::int32_t, kEdgeDistanceStore> edgeDistances{};
    std::array<Vec16, 2> ledgeOffsets{};
    GatherCover cover;
};

struct CollisionView;
struct ProxyPool;

struct SweepContext {
    CollisionView* view = nullptr;
    ProxyPool* pool = nullptr;         // the registry's proxies, free list and candidates
    BodyProxy** candidates = nullptr;  // kMaxCandidates entries
    PolygonList* polygons = nullptr;
    std::int32_t moduleWord = 0;
    Body* const* solidBodies = nullptr;                       // null-terminated
    Body* const* presentBodies = nullptr;                     // null-terminated
    const std::array<std::int16_t, 4>* wallProbes = nullptr;  // six entries
    const RkVarBank* speedTable = nullptr;  // speed values, read through the bank's bounded accessor
    std::int32_t frameStep = 0;
    std::int32_t zero = 0;
    std::function<void(Body&, const Sweep&)> callback;
    // Called with the sweep at the start and the end of each of the solver's
    // contact passes, when set (tools and tests follow the shape's path with
    // it); nothing in the sweep reads it.
    std::function<void(const Sweep&)> passObserver;
};

}  // namespace tn::game::rkm
