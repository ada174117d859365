/*
 * Builds the out-of-bounds exception: a reader's PastEnd formatter words it; otherwise the default
 * names label, size and offsets.
 */
#include "data/byte_reader.h"

#include <fmt/format.h>

#include "data/error.h"

namespace tn {

void ByteReader::fail(std::uint64_t offset, std::uint64_t n) const {
    if (pastEnd_ != nullptr)
        throw FormatError(pastEnd_(*this, offset, n));
    throw FormatError(
        fmt::format("{}: {} bytes at offset 0x{:x} past end (0x{:x})", label_, n, offset, bytes_.size()));
}

}  // namespace tn
