/*
 * Builds a .bze container in two writers: the header holds the preamble and one table entry per
 * section, and the body holds the section data padded to slots. The header is zero-filled to its
 * fixed size and checksummed, and then the body is appended after it.
 */
#include "support/bze_writer.h"

#include "data/bze.h"
#include "support/byte_writer.h"

namespace tn::test {

// Moves the file into a ByteWriter to reuse put32, then moves it back; a file too short for the
// checksum field throws std::out_of_range.
void fixBzeChecksum(std::vector<std::uint8_t>& file) {
    ByteWriter w;
    w.bytes = std::move(file);
    w.put32(kBzeChecksumOffset, static_cast<std::uint32_t>(bzeHeaderChecksum(w.bytes.data())));
    file = std::move(w.bytes);
}

std::vector<std::uint8_t> BzeWriter::write() const {
    const bool compressed = form != BzeForm::RkPlain;
    ByteWriter h;
    switch (form) {
        case BzeForm::OrlCompressed:
            h.u32(1).u32(static_cast<std::uint32_t>(sections.size()));
            break;
        case BzeForm::RkPlain:
            h.u32(0).u32(rkBudget).u32(static_cast<std::uint32_t>(sections.size()));
            break;
        case BzeForm::RkCompressed:
            // A budget below kBzeBudgetThreshold is written as the threshold, so the compressed
            // form never stores a smaller one.
            h.u32(1)
                .u32(rkBudget < kBzeBudgetThreshold ? kBzeBudgetThreshold : rkBudget)
                .u32(static_cast<std::uint32_t>(sections.size()));
            break;
    }
    ByteWriter body;
    std::vector<std::vector<std::uint8_t>> stored;
    for (const auto& s : sections) {
        std::vector<std::uint8_t> content = compressed ? lzssEncode(s.content, lzss) : s.content;
        const std::size_t start = body.size();
        body.raw(content);
        body.align(kBzeSlotUnit);
        // Each table entry keeps both the stored length and the padded slot length, which is a
        // whole number of kBzeSlotUnit.
        const std::size_t slot = body.size() - start;
        h.i32(s.id).u32(static_cast<std::uint32_t>(content.size())).u32(static_cast<std::uint32_t>(slot));
    }
    h.zeros(kBzeHeaderSize - h.size());
    // Computed only after the zero padding, so the checksum sees the header at its final size and
    // before the body is appended.
    h.put32(kBzeChecksumOffset, static_cast<std::uint32_t>(bzeHeaderChecksum(h.bytes.data())));
    h.raw(body.bytes);
    return h.bytes;
}

}  // namespace tn::test
