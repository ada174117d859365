#pragma once
// The library's error type, and the rule each layer follows when it fails.
//
// tn::FormatError (derived from std::runtime_error) is what readers and
// decoders throw for bad data: the message is complete, starts with the
// reader's prefix ("bze: ", "lzss: ", "levelscript: ", "tim: ", "AIFF: ",
// "WAV ", "TOD at 0x…: ", "packed TOD: ", "rk section 1: ", "rk actor: ",
// "glTF: ", "glb: ", "buildOrlScene: ", the byte cursor's block labels, …)
// and gives byte offsets in hexadecimal where there are any.
//
// Beside it, each layer keeps the forms its callers rely on:
// - Files (data/file_io.h): readFile throws plain std::runtime_error
//   "cannot open <path>", "cannot size <path>" (also for anything that is not
//   a regular file) or "cannot read <path>"; writeFileAtomic returns an error
//   text, empty on success. The music stream and the Ogg Vorbis path throw
//   std::runtime_error too ("cannot open …", "cannot decode Ogg Vorbis …").
// - The level container's section accessors throw std::out_of_range for an
//   index outside the table; callers pass indices from findSection or the
//   table itself.
// - Settings never fail to load (warnings "line N: …" instead); saving
//   returns an error text, empty on success. Sound banks never throw for bad
//   data: a sound that does not parse is an empty entry. writeWav returns
//   false.
// - Scene builders throw FormatError; a TIM that fails is counted and noted in
//   the scene's notes and the build goes on.
// - glTF: the reader throws FormatError for what it checks itself; errors of
//   the JSON library (parse, type and out-of-range errors) pass through
//   unchanged, and so does std::out_of_range from the reader's table lookups
//   (accessor types, buffer indices, part numbers), and readFile's error for
//   a buffer file. The writer throws FormatError "glTF: …" for a mesh it
//   cannot write, the JSON library's type error for text that is not valid
//   UTF-8, and saveGltf returns false when the file cannot be written.
// - Mods: mod.json problems never throw (loadInfo records them, saveInfo
//   returns an error text); the mod set keeps "mod {}: …" error lines;
//   validation answers with tn::mods::Issue records; applying mods to a
//   model or level writes "mods: {}: …" lines and goes on. The preview
//   loader throws as the glTF reader does, and so do the material, model and
//   animation importers: FormatError "glTF: …" for what they check
//   themselves (negative or fractional indexes, work bounds), the JSON
//   library's errors and the standard library's (std::out_of_range "stoi"
//   for a number in a name past int, range checks of lookups) unchanged.
//   Their callers catch every std::exception and turn it into a
//   "mods: {}: …" line with the exception's own text (validation: an issue
//   "cannot read glTF: …"). Images never throw: a failure is a text.
// - The launcher's Qt-free cores (launcher/gamefiles, launcher/update) do not
//   throw across their interfaces: fallible operations return
//   std::expected<T, std::string> or an error text that is empty on success.
//
// Problems that do not stop the work are lines of text (scene notes, settings
// warnings, "mods: {}: …" import lines) or tn::mods::Issue records.
#include <stdexcept>

namespace tn {

class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tn
