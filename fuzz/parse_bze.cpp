// Fuzzes the container parser and decodes every section. The first bytes of
// the input are taken as a header; the checksum is fixed up so the fuzzer
// reaches the section table and the sections.
#include <cstdint>
#include <vector>

#include "data/bze.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= tn::kBzeHeaderSize) {
        const std::int32_t sum = tn::bzeHeaderChecksum(bytes.data());
        for (int i = 0; i < 4; ++i)
            bytes[tn::kBzeChecksumOffset + i] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(sum) >> (8 * i));
    }
    try {
        tn::BzeFile f = tn::parseBze(std::move(bytes));
        for (std::size_t i = 0; i < f.sections.size(); ++i) {
            try {
                f.sectionData(i);
            } catch (const tn::FormatError&) {
            }
        }
    } catch (const tn::FormatError&) {
    }
    return 0;
}
