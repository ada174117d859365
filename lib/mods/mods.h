#pragma once
// The mod system: mod records and mod.json, the mods folder, override keys
// and the mod set with the process-wide active set.
#include "mods/info.h"
#include "mods/mod_set.h"
#include "mods/mods_folder.h"
#include "mods/override_key.h"
