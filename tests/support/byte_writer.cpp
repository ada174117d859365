/*
 * Stores a float's IEEE bit pattern as a little-endian u32.
 */
#include "support/byte_writer.h"

#include <bit>

namespace tn::test {

ByteWriter& ByteWriter::f32(float f) {
    return u32(std::bit_cast<std::uint32_t>(f));
}

}  // namespace tn::test
