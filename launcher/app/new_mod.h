#pragma once
// "New mod…": a dialog that creates an empty mod (its folder, mod.json and
// the five layout folders) in the mods folder.
#include <QString>
#include <string>

#include "mods/info.h"

namespace tovrin {

class Launcher;

// Why `id` cannot name a new mod, or "" when it can: letters, digits, '.',
// '_' and '-' only, and no leading '.' (so never "." or "..").
std::string newModIdProblem(const std::string& id);

// Runs the dialog; the id of the mod created, or "" when none was.
std::string newModDialog(Launcher& window);

// What the dialog does with its accepted fields (`info.id` as typed, the
// other texts as filled in; `folder` is set here): the checks, the writes,
// the status message, the refresh and the new row made current. The id, or
// "" when nothing was created.
std::string createNewMod(Launcher& window, tn::mods::Info info);

}  // namespace tovrin
