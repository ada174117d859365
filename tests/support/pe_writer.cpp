/*
 * Builds the bytes of a minimal PE file. A buffer of `fill` bytes, at least as long as the
 * headers, gets the MZ signature, e_lfanew, the PE signature, the COFF header and the first
 * optional-header fields written over it at fixed offsets.
 */
#include "support/pe_writer.h"

#include <algorithm>

#include "support/byte_writer.h"

namespace tn::test {

namespace {
constexpr std::size_t kLfanewOffset = 0x3c;
constexpr std::size_t kOptionalHeaderSize = 0xe0;
constexpr std::uint32_t kMachineI386 = 0x14c;
constexpr std::uint32_t kExecutableImage = 0x0102;  // executable, 32-bit machine
constexpr std::uint32_t kDllFlag = 0x2000;
constexpr std::uint32_t kPe32Magic = 0x10b;
constexpr std::size_t kSubsystemOffset = 68;
constexpr std::uint32_t kSubsystemGui = 2;
}  // namespace

std::vector<std::uint8_t> PeImage::write() const {
    ByteWriter w;
    // The last field written is the two-byte subsystem at lfanew + 24 + 68; with the default
    // lfanew 0x80 that ends at byte 222, inside the default 0x200.
    const std::size_t headersEnd = std::size_t{lfanew} + 24 + kSubsystemOffset + 2;
    w.bytes.assign(std::max(size, headersEnd), fill);
    w.put8(0, 'M');
    w.put8(1, 'Z');
    w.put32(kLfanewOffset, lfanew);
    w.put8(lfanew, 'P');
    w.put8(lfanew + 1, 'E');
    w.put16(lfanew + 2, 0);
    w.put16(lfanew + 4, kMachineI386);
    w.put16(lfanew + 6, 1);
    w.put32(lfanew + 8, 0);
    w.put32(lfanew + 12, 0);
    w.put32(lfanew + 16, 0);
    w.put16(lfanew + 20, kOptionalHeaderSize);
    w.put16(lfanew + 22, kExecutableImage | (dll ? kDllFlag : 0));
    w.put16(lfanew + 24, kPe32Magic);
    w.put16(lfanew + 24 + kSubsystemOffset, kSubsystemGui);
    return w.bytes;
}

std::vector<std::uint8_t> mzProgram(std::size_t size) {
    // At least two bytes so the signature fits; sizes 0 and 1 give just "MZ".
    std::vector<std::uint8_t> b(std::max<std::size_t>(size, 2), 0);
    b[0] = 'M';
    b[1] = 'Z';
    return b;
}

}  // namespace tn::test
