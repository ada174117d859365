#pragma once
// Validating the selected mod on a worker thread. The worker gets copies of
// the mod's Info and of the settings record (for the game roots) and loads the
// levels that the mod's files refer to on demand, each at most once per run;
// the result goes back to the window, which shows it only when it belongs to
// the newest details run.
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/settings.h"
#include "mods/info.h"
#include "mods/validate.h"
#include "scene/game_id.h"
#include "scene/scene.h"

namespace tovrin {

// What a details run hands to its validation's finished handler.
struct ModDetailsRun {
    std::string id;     // the mod that was selected when the run started
    QString header;     // the mod's heading as the run made it
    QString conflicts;  // the conflicts section as the run made it
    std::uint64_t generation = 0;
};

// The scene provider's state for one validation run.
struct ValidationContext {
    tn::Settings settings;  // a copy; only orl_root and rk_root are read
    // "<game number>/<level>" -> the built level, or null for a level that
    // could not be had (it is not tried again in this run).
    std::map<std::string, std::unique_ptr<tn::Scene>> scenes;
    int levelReads = 0;  // level files read and built in this run
};

// The run itself: validate with a fresh context, whose scenes are freed here,
// on the worker.
std::vector<tn::mods::Issue> validateModTask(tn::mods::Info info, tn::Settings settings);

// The provider that validate calls; `context` is a ValidationContext. Never
// throws.
const tn::Scene* sceneProviderThunk(void* context, tn::GameId game, const std::string& level);

// The cached scene of a level, loading it on first use; null when the game's
// root is not set, the level is missing or cannot be read, parsed or built.
const tn::Scene* loadValidationScene(ValidationContext& context, tn::GameId game, const std::string& level);

// The findings as HTML: "no problems found", or a list with one coloured
// line per finding (file and message escaped).
QString validationIssuesHtml(const std::vector<tn::mods::Issue>& issues);

}  // namespace tovrin
