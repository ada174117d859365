#include "modkit/cli.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "modkit/export_command.h"
#include "modkit/output.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "mods/validate.h"

namespace tn::modkit {

namespace fs = std::filesystem;

namespace {

int usage() {
    writeErr(kUsage);
    writeErr("\n");
    return kExitUsage;
}

// export needs game, level and out; a --what outside the accepted values
// would otherwise load the level, write nothing and report success.
bool exportOptionsOk(const OptionMap& options) {
    if (!options.contains("game") || !options.contains("level") || !options.contains("out"))
        return false;
    const auto what = options.find("what");
    return what == options.end() || isExportKind(what->second);
}

}  // namespace

CliOptions parseArguments(int argc, const char* const* argv) {
    CliOptions cli;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() >= 2 && arg.starts_with("--") && i + 1 < argc) {
            cli.options.insert_or_assign(std::string(arg.substr(2)), std::string(argv[i + 1]));
            ++i;
        } else {
            cli.positionals.emplace_back(arg);
        }
    }
    return cli;
}

int runValidate(const CliOptions& cli) {
    const mods::Info info = mods::loadInfo(fs::path(cli.positionals.front()));
    // The cache owns every level loaded for the run; the scenes handed to
    // validate live until it is gone.
    LevelCache cache{{}, cli.options};
    const std::vector<mods::Issue> issues = mods::validate(info, &sceneProvider, &cache);
    bool errors = false;
    for (const mods::Issue& issue : issues) {
        printOut("{}: {}: {}", issue.error ? "error" : "warning", issue.file, issue.message);
        errors = errors || issue.error;
    }
    printOut("{}: {} issue(s)", info.id, issues.size());
    return errors ? kExitFailure : kExitOk;
}

int runNew(const CliOptions& cli) {
    const std::string& id = cli.positionals.front();
    // The id is joined onto the mods folder: it must stay one plain component.
    if (const std::string problem = mods::modNameProblem(id); !problem.empty()) {
        printErr("tovrin-modkit: invalid mod id '{}': {}", id, problem);
        return kExitFailure;
    }
    const auto value = [&](const char* name, const std::string& fallback) {
        const auto it = cli.options.find(name);
        return it != cli.options.end() ? it->second : fallback;
    };
    mods::Info info;
    info.id = id;
    info.name = value("name", id);
    info.author = value("author", "");
    info.description = value("description", "");
    info.version = value("version", "1.0");
    info.game = value("game", "both");
    const auto modsDir = cli.options.find("mods-dir");
    info.folder = (modsDir != cli.options.end() ? fs::path(modsDir->second) : mods::modsRoot()) / id;

    // A mod.json already there holds the mod's name, swaps and aliases: a new
    // skeleton must not replace it. A link there counts, even a dangling one.
    const fs::path modJson = info.folder / "mod.json";
    std::error_code ec;
    if (fs::symlink_status(modJson, ec).type() != fs::file_type::not_found && !ec) {
        printErr("tovrin-modkit: {} exists; not overwritten", modJson.native());
        return kExitFailure;
    }
    if (const std::string error = mods::saveInfo(info); !error.empty()) {
        printErr("tovrin-modkit: {}", error);
        return kExitFailure;
    }
    printOut("{}", info.folder.native());
    return kExitOk;
}

int runModkit(int argc, const char* const* argv) {
    if (argc < 2)
        return usage();
    const std::string_view command = argv[1];
    const CliOptions cli = parseArguments(argc, argv);
    int (*run)(const CliOptions&) = nullptr;
    if (command == "export") {
        if (!exportOptionsOk(cli.options))
            return usage();
        run = [](const CliOptions& c) { return runExport(c.options); };
    } else if (command == "validate" || command == "new") {
        if (cli.positionals.size() != 1)
            return usage();
        run = command == "validate" ? &runValidate : &runNew;
    } else {
        return usage();
    }
    try {
        const int status = run(cli);
        finishOut();
        return status;
    } catch (const std::exception& e) {
        printErr("tovrin-modkit: {}", e.what());
        return kExitFailure;
    }
}

}  // namespace tn::modkit
