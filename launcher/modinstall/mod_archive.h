#pragma once
// Installing a mod that comes as an archive: the system's unzip (or bsdtar
// when unzip is not on the search path) unpacks it into the staging folder
// ".install" of the mods folder; what came out is checked, the mod's id is
// decided, and the mod's folder is moved into the mods folder under that id.
//
// The archiver's own listing is read first and refused when it exceeds the
// limits; while it unpacks, the staging folder is measured (listings can lie)
// and the archiver stopped once it exceeds them. Links, FIFOs and devices are
// refused; special permission bits are dropped.
#include <filesystem>
#include <string>
#include <string_view>

#include "modinstall/unpack_limits.h"

namespace tovrin {

// The whole installation of `archive` (the path as the user chose it, UTF-8)
// into `modsRoot`, archivers looked up in `pathVariable` (a PATH value);
// returns the message for the user ("Installed <folder>" on success). Never
// throws for file-system failures.
std::string installModArchive(std::string_view archive, const std::filesystem::path& modsRoot,
                              std::string_view pathVariable, const UnpackLimits& limits = {});

// The mod's id when mod.json gives none: the archive's file name up to its
// last point ("extras.pack.zip" gives "extras.pack", ".zip" gives "").
std::string archiveBaseName(std::string_view archive);

// The id with white space (ASCII and Unicode spaces, as the toolkit counts
// them) removed at both ends; bytes that are no UTF-8 stay as they are.
std::string trimModId(std::string_view id);

}  // namespace tovrin
