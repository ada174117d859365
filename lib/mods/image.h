#pragma once
// Image files of mods: PNG and JPEG decoded into a Texture (8-bit RGBA, rows
// from the top). The mods code's only image decoder; it never throws for a bad
// or missing file and reports the reason as a short text instead.
//
// Images come from mods and glTF files, so they are outside input. Before any
// pixel is decoded the file must be a regular file of at most kMaxImageFileSize
// bytes, and the size its header declares must stay within kMaxImageSide on
// each side and kMaxImagePixels in all; the decoder then allocates at most
// kMaxImagePixels * 4 bytes for the result. (A header that declares more than
// 2^24 pixels on a side is not even recognised by the decoder: "unknown image
// type".)
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "data/texture.h"

namespace tn::mods {

// Largest image file read (also the most bytes a glTF image may name).
constexpr std::uint64_t kMaxImageFileSize = 64ull << 20;
// Largest width or height accepted, and the largest pixel count (256 MiB of
// RGBA): far beyond any texture of the games, small enough to decode safely.
constexpr std::int32_t kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImagePixels = 1ull << 26;
// Most decoded RGBA bytes per byte of file. Deflate expands at most 1032
// times and a 1-bit grey pixel becomes 32 bits of RGBA, so no PNG exceeds
// 33024 (JPEG stays far below); a header that promises more is refused
// before the decoder allocates for it.
constexpr std::uint64_t kMaxImageExpansion = 1ull << 16;

// Decodes a PNG or JPEG file (whatever its name says) into RGBA8. `name` is
// the file's stem; the transparency flag is set when any alpha byte is not
// 255. On failure the result has no pixels and `failure` (when not null)
// receives the reason: the decoder's short text ("can't fopen", "unknown image
// type", "bad png sig", ...), "cannot read" when it has none, "not a regular
// file", "file larger than {} bytes", "image too large: {}x{} (at most {}
// pixels a side, {} in all)" or "image too large for its file: {}x{} from {}
// bytes".
Texture loadImage(const std::filesystem::path& file, std::string* failure);

// The same from encoded bytes already in memory; the result is named `name`.
Texture decodeImage(std::span<const std::uint8_t> bytes, const std::string& name, std::string* failure);

// While alive, makes every allocation of the image decoders on this thread
// that is larger than `bytes` fail (the decoder then reports "outofmem").
// decodeImage sets it from the image's declared size, so a chunk length or a
// deflate stream that asks for more than the image needs cannot allocate it.
class ImageAllocationLimit {
  public:
    explicit ImageAllocationLimit(std::size_t bytes);
    ~ImageAllocationLimit();
    ImageAllocationLimit(const ImageAllocationLimit&) = delete;
    ImageAllocationLimit& operator=(const ImageAllocationLimit&) = delete;

  private:
    std::size_t previous_;
};

}  // namespace tn::mods
