#include "gamefiles/game_copy.h"

#include <sys/stat.h>

#include <iterator>

#include <fmt/format.h>

#include "data/paths.h"
#include "gamefiles/tree_paths.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

fs::path withSuffix(const fs::path& p, const char* suffix) {
    return fs::path(p.native() + suffix);
}

// How the copy treats one entry of the source walk.
enum class Kind { Directory, File, Skip, OutsideLink };

// The entry's type as the walk cached it, or its target's when it is a link.
// Links are followed only when their target lies in the game folder or the
// data folder; errors give Skip (an entry whose type cannot be read is not
// copied, as a dangling link is not).
Kind kindOf(const fs::directory_entry& entry, const fs::path& gameRoot, const fs::path& dataRoot) {
    std::error_code ec;
    fs::file_status st = entry.symlink_status(ec);
    if (ec)
        return Kind::Skip;
    if (fs::is_symlink(st) || st.type() == fs::file_type::unknown) {
        const bool link = fs::is_symlink(st);
        st = entry.status(ec);
        if (ec)
            return Kind::Skip;
        if (link && (fs::is_directory(st) || fs::is_regular_file(st))) {
            const fs::path target = fs::canonical(entry.path(), ec);
            if (ec)
                return Kind::Skip;
            if (!tn::isWithin(target, gameRoot) && !tn::isWithin(target, dataRoot))
                return Kind::OutsideLink;
        }
    }
    if (fs::is_directory(st))
        return Kind::Directory;
    if (fs::is_regular_file(st))
        return Kind::File;
    return Kind::Skip;
}

std::string copyFailed(std::error_code ec) {
    return fmt::format("copy failed: {}", ec.message());
}

}  // namespace

namespace {

std::string cannotMove(const fs::path& dest, std::error_code ec) {
    return fmt::format("cannot move {} into place: {}", dest.native(), ec.message());
}

}  // namespace

std::string putBackInterruptedSwap(const fs::path& dest) {
    const fs::path old = withSuffix(dest, ".old");
    std::error_code ec;
    const fs::file_status current = fs::symlink_status(dest, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return cannotMove(dest, ec);
    if (fs::exists(current))
        return {};
    const fs::file_status previous = fs::symlink_status(old, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return cannotMove(dest, ec);
    if (!fs::exists(previous))
        return {};
    fs::rename(old, dest, ec);
    return ec ? cannotMove(dest, ec) : std::string();
}

std::string moveIntoPlace(const fs::path& staging, const fs::path& dest) {
    auto failed = [&](std::error_code ec) { return cannotMove(dest, ec); };
    // "<dest>.old" is removed below: first make sure it is not the only copy.
    if (std::string err = putBackInterruptedSwap(dest); !err.empty())
        return err;
    const fs::path old = withSuffix(dest, ".old");
    std::error_code ec;
    fs::remove_all(old, ec);

    // Without a staging folder the swap could only lose the current content.
    const fs::file_status staged = fs::symlink_status(staging, ec);
    if (ec)
        return failed(ec);
    if (!fs::exists(staged))
        return failed(std::make_error_code(std::errc::no_such_file_or_directory));

    const fs::file_status current = fs::status(dest, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return failed(ec);
    const bool hadDest = fs::exists(current);
    if (hadDest) {
        fs::rename(dest, old, ec);
        if (ec)
            return failed(ec);
    }
    fs::rename(staging, dest, ec);
    if (ec) {
        // Put the previous content back where it was.
        std::error_code back;
        if (hadDest)
            fs::rename(old, dest, back);
        return failed(ec);
    }
    fs::remove_all(old, ec);
    return {};
}

std::string copyGameData(const InstallReport& report, const fs::path& dest, const CopyProgress& progress,
                         const std::atomic<bool>& cancel, std::vector<std::string>* notes) {
    if (report.datasName.empty())
        return "source has no Datas/ directory";
    const fs::path named = report.folder / report.datasName;
    std::error_code ec;
    const fs::path source = fs::canonical(named, ec);
    if (ec)
        return fmt::format("cannot open {}", named.native());
    const fs::path game = fs::canonical(report.folder, ec);
    if (ec)
        return fmt::format("cannot open {}", report.folder.native());

    const fs::path staging = withSuffix(dest, ".partial");
    // The swap moves the destination to ".old" and removes it, and every copy
    // first clears ".partial": none of the three may be, hold or lie inside the
    // game folder or the data folder. The data folder is checked on its own
    // because "Datas" may be a link to a folder outside the game folder.
    const fs::path sides[] = {dest, staging, withSuffix(dest, ".old")};
    fs::path full[std::size(sides)];
    for (std::size_t i = 0; i < std::size(sides); ++i) {
        full[i] = fs::weakly_canonical(sides[i], ec);
        if (ec)
            return copyFailed(ec);
    }
    auto inside = [&](const fs::path& p) { return tn::isWithin(p, game) || tn::isWithin(p, source); };
    auto holds = [&](const fs::path& p) { return tn::isWithin(game, p) || tn::isWithin(source, p); };
    if (inside(full[0]))
        return "destination is inside the original install";
    for (const fs::path& p : full)
        if (holds(p))
            return kInstallInsideDestination;
    for (const fs::path& p : full)
        if (inside(p))
            return "destination is inside the original install";

    // Size pass, so that the progress total is known before the first byte.
    std::uint64_t total = 0;
    {
        fs::recursive_directory_iterator it(source, ec);
        if (ec)
            return copyFailed(ec);
        for (const fs::recursive_directory_iterator end; it != end;) {
            if (kindOf(*it, game, source) == Kind::File) {
                std::error_code sizeEc;
                const std::uintmax_t size = fs::file_size(it->path(), sizeEc);
                if (!sizeEc)
                    total += size;
            }
            it.increment(ec);
            if (ec)
                return copyFailed(ec);
        }
    }

    const OpenTree sourceTree(source);
    const OpenTree gameTree(game);
    if (!sourceTree.ok())
        return copyFailed(sourceTree.error());
    const OpenTree* const trees[] = {&sourceTree, &gameTree};

    fs::remove_all(staging, ec);
    const fs::path target = staging / "Datas";
    auto fail = [&](std::string message) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return message;
    };

    std::uint64_t done = 0;
    std::uint64_t staged = 0;
    fs::recursive_directory_iterator it(source, ec);
    if (ec)
        return fail(copyFailed(ec));
    for (const fs::recursive_directory_iterator end; it != end;) {
        if (cancel.load())
            return fail("cancelled");
        const fs::directory_entry& entry = *it;
        const fs::path to = target / entry.path().lexically_relative(source);
        switch (kindOf(entry, game, source)) {
            case Kind::Directory:
                fs::create_directories(to, ec);
                if (ec)
                    return fail(copyFailed(ec));
                ++staged;
                break;
            case Kind::File: {
                fs::create_directories(to.parent_path(), ec);
                if (ec)
                    return fail(copyFailed(ec));
                // Opened below the checked roots, never through a link
                // swapped in since the entry was judged; the copy is writable
                // by its owner (disc files are often read-only).
                std::uint64_t size = 0;
                ec = copyTreeFile(trees, entry.path(), to, S_IWUSR, &size);
                if (ec)
                    return fail(copyFailed(ec));
                done += size;
                ++staged;
                if (progress)
                    progress(done, total);
                break;
            }
            case Kind::OutsideLink:
                if (notes)
                    notes->push_back(
                        fmt::format("skipped {}: symbolic link to a place outside the game folder",
                                    entry.path().native()));
                break;
            case Kind::Skip:
                break;
        }
        it.increment(ec);
        if (ec)
            return fail(copyFailed(ec));
    }
    // A source with nothing to copy must not replace an existing copy.
    if (staged == 0)
        return fail(kEmptySource);
    return moveIntoPlace(staging, dest);
}

}  // namespace tovrin
