#pragma once
// The one byte cursor of the library: a bounded view of a block with a label
// for messages. Every read checks its bounds in 64-bit arithmetic and throws
// tn::FormatError. By default the message is the bounded reader's form
//   "{label}: {n} bytes at offset 0x{offset:x} past end (0x{size:x})";
// a reader whose messages have their own wording passes a PastEnd formatter,
// which child readers (sub) inherit. Sequential reads advance the cursor; the
// ...At forms read at an absolute offset of the block and leave the cursor alone.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/endian.h"

namespace tn {

class ByteReader {
  public:
    // Formats the message of a read of n bytes at offset (relative to this
    // reader's block) that does not fit. r.base() gives the block's offset in
    // the outermost block, for readers that report absolute offsets.
    using PastEnd = std::string (*)(const ByteReader& r, std::uint64_t offset, std::uint64_t n);

    ByteReader(std::span<const std::uint8_t> bytes, std::string_view label, PastEnd pastEnd = nullptr,
               std::uint64_t base = 0)
        : bytes_(bytes), label_(label), pastEnd_(pastEnd), base_(base) {}
    ByteReader(const std::uint8_t* data, std::size_t size, std::string_view label, PastEnd pastEnd = nullptr)
        : bytes_(data, size), label_(label), pastEnd_(pastEnd) {}

    std::size_t size() const { return bytes_.size(); }
    std::size_t offset() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool atEnd() const { return pos_ >= bytes_.size(); }
    const std::string& label() const { return label_; }
    std::span<const std::uint8_t> data() const { return bytes_; }
    // Offset of this reader's first byte in the outermost block it was cut from.
    std::uint64_t base() const { return base_; }

    // Throws unless n bytes at offset lie inside the block.
    void need(std::uint64_t offset, std::uint64_t n) const {
        if (offset > bytes_.size() || bytes_.size() - offset < n)
            fail(offset, n);
    }
    bool fits(std::uint64_t offset, std::uint64_t n) const {
        return offset <= bytes_.size() && bytes_.size() - offset >= n;
    }
    // Whether n more bytes can be read at the cursor.
    bool has(std::uint64_t n) const { return fits(pos_, n); }

    void seek(std::uint64_t offset) {
        need(offset, 0);
        pos_ = static_cast<std::size_t>(offset);
    }
    void skip(std::uint64_t n) {
        need(pos_, n);
        pos_ += static_cast<std::size_t>(n);
    }

    std::uint8_t u8() { return take<1>()[0]; }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t u16() { return loadU16LE(take<2>()); }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32() { return loadU32LE(take<4>()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint16_t u16be() { return loadU16BE(take<2>()); }
    std::uint32_t u32be() { return loadU32BE(take<4>()); }

    std::span<const std::uint8_t> bytes(std::uint64_t n) {
        need(pos_, n);
        auto s = bytes_.subspan(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return s;
    }
    // A child reader over the next n bytes: same label and message form,
    // offsets relative to the child, base() absolute.
    ByteReader sub(std::uint64_t n) {
        const std::uint64_t start = base_ + pos_;
        return ByteReader(bytes(n), label_, pastEnd_, start);
    }
    // A child reader over n bytes at offset, leaving the cursor alone.
    ByteReader subAt(std::uint64_t o, std::uint64_t n) const {
        return ByteReader(bytesAt(o, n), label_, pastEnd_, base_ + o);
    }

    std::uint8_t u8At(std::uint64_t o) const { return at(o, 1)[0]; }
    std::int8_t i8At(std::uint64_t o) const { return static_cast<std::int8_t>(u8At(o)); }
    std::uint16_t u16At(std::uint64_t o) const { return loadU16LE(at(o, 2)); }
    std::int16_t i16At(std::uint64_t o) const { return static_cast<std::int16_t>(u16At(o)); }
    std::uint32_t u32At(std::uint64_t o) const { return loadU32LE(at(o, 4)); }
    std::int32_t i32At(std::uint64_t o) const { return static_cast<std::int32_t>(u32At(o)); }
    std::uint16_t u16beAt(std::uint64_t o) const { return loadU16BE(at(o, 2)); }
    std::uint32_t u32beAt(std::uint64_t o) const { return loadU32BE(at(o, 4)); }
    std::span<const std::uint8_t> bytesAt(std::uint64_t o, std::uint64_t n) const {
        return std::span<const std::uint8_t>(at(o, n), static_cast<std::size_t>(n));
    }

    [[noreturn]] void fail(std::uint64_t offset, std::uint64_t n) const;

  private:
    template <std::size_t N>
    const std::uint8_t* take() {
        const std::uint8_t* p = at(pos_, N);
        pos_ += N;
        return p;
    }
    const std::uint8_t* at(std::uint64_t o, std::uint64_t n) const {
        need(o, n);
        return bytes_.data() + o;
    }

    std::span<const std::uint8_t> bytes_;
    std::string label_;
    PastEnd pastEnd_ = nullptr;
    std::uint64_t base_ = 0;
    std::size_t pos_ = 0;
};

}  // namespace tn
