#pragma once
// The second game's fixed-point movement and collision mathematics.
#include "game/rk/rkm/body_contacts.h"
#include "game/rk/rkm/box.h"
#include "game/rk/rkm/broad_phase.h"
#include "game/rk/rkm/collision_view.h"
#include "game/rk/rkm/matrix_unit.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/rkm/polygon.h"
#include "game/rk/rkm/records.h"
#include "game/rk/rkm/segment.h"
#include "game/rk/rkm/sphere.h"
