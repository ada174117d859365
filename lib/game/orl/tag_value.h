#pragma once
// Little-endian reads inside one level-script tag value. The parser sizes every
// value from its chunk type's table, so a read past the end only happens for a
// field the table does not give; such a read yields 0, as the world's records
// define for a missing field.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tn::game::orl {

class TagValue {
  public:
    explicit TagValue(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t u8(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
    // A field counts only when all its bytes are there.
    std::uint16_t u16(std::size_t at) const {
        if (!has(at, 2))
            return 0;
        return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const {
        if (!has(at, 4))
            return 0;
        return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    bool has(std::size_t at, std::size_t n) const { return at <= bytes_.size() && bytes_.size() - at >= n; }

  private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace tn::game::orl
