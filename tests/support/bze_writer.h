#pragma once
// Writes .bze level containers of either game for fixtures: preamble, section
// table, correct header checksum and 0x800-byte slots. Compressed containers
// store every section as an LZSS stream made by lzssEncode.
#include <cstdint>
#include <vector>

#include "support/lzss_encoder.h"

namespace tn::test {

enum class BzeForm {
    OrlCompressed,  // {1, count}: the first game
    RkPlain,        // {0, budget, count}
    RkCompressed,   // {1, budget, count}, budget >= 1000
};

struct BzeWriterSection {
    std::int32_t id = 0;
    std::vector<std::uint8_t> content;  // decoded content
};

struct BzeWriter {
    BzeForm form = BzeForm::OrlCompressed;
    std::uint32_t rkBudget = 0x10000;
    LzssEncodeOptions lzss{};
    std::vector<BzeWriterSection> sections;

    BzeWriter& add(std::int32_t id, std::vector<std::uint8_t> content) {
        sections.push_back({id, std::move(content)});
        return *this;
    }
    // The whole file.
    std::vector<std::uint8_t> write() const;
};

// Recomputes and stores the header checksum of a container in place (after a
// test changed a header byte on purpose).
void fixBzeChecksum(std::vector<std::uint8_t>& file);

}  // namespace tn::test
