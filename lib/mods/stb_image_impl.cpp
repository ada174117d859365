// The one translation unit that compiles stb_image and stb_image_write (Debian
// ships them as headers with the implementation inside). Every other file
// includes the headers plainly and gets the declarations only.
//
// Only the formats that mods may use are compiled in: PNG and JPEG for
// reading, PNG for writing. Everything works on memory: the library reads and
// writes files itself (tn::readFile, tn::writeFileAtomic), so neither stb part
// ever opens a path.

// Everything the implementations include, first, so the copy macro below
// reaches only their own code.
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mods/image.h"

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// A backstop behind the checks of decodeImage, which refuse images beyond
// kMaxImageSide with their own message before the decoder runs. It must stay
// above that side: a header past it fails as an unknown image.
#define STBI_MAX_DIMENSIONS (1 << 24)

namespace tn::mods {

namespace {
// Largest single allocation the decoders may make on this thread; set by
// ImageAllocationLimit.
thread_local std::size_t allocationCap = SIZE_MAX;

// The JPEG decoder allocates its state without clearing it and reads the
// Huffman tables of any slot a scan names, defined or not: with garbage in an
// undefined slot its symbol lookup indexes far outside the table. Cleared
// memory makes such a slot decode zeros, inside its arrays.
void* imageAlloc(std::size_t size) {
    return size > allocationCap ? nullptr : std::calloc(1, size);
}
// The PNG decoder grows its buffers to what chunk headers and the deflate
// stream ask for, not to what the file holds: a chunk length of 1 GiB or a
// stream that inflates without end would otherwise be allocated.
void* imageRealloc(void* p, std::size_t size) {
    return size > allocationCap ? nullptr : std::realloc(p, size);
}
}  // namespace

ImageAllocationLimit::ImageAllocationLimit(std::size_t bytes) : previous_(allocationCap) {
    allocationCap = bytes;
}
ImageAllocationLimit::~ImageAllocationLimit() {
    allocationCap = previous_;
}

}  // namespace tn::mods

#define STBI_MALLOC(size) tn::mods::imageAlloc(size)
#define STBI_REALLOC(p, size) tn::mods::imageRealloc(p, size)
#define STBI_FREE(p) std::free(p)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION

namespace {
// An empty IDAT chunk (legal PNG) makes the decoder copy zero bytes to a
// buffer it has not allocated yet; memcpy with a null pointer is undefined
// even for zero bytes, so every copy of the decoders skips empty ones.
inline void* copyBytes(void* to, const void* from, std::size_t n) {
    return n == 0 ? to : std::memcpy(to, from, n);
}
}  // namespace
#define memcpy(to, from, n) copyBytes(to, from, n)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop
#undef memcpy

static_assert(STBI_MAX_DIMENSIONS > tn::mods::kMaxImageSide);
