#pragma once
// Writes minimal Windows executables for fixtures: the MS-DOS stub header with
// e_lfanew at 0x3c, the "PE\0\0" signature, the COFF file header (i386, one
// section, characteristics with the DLL bit 0x2000 when asked) and the start
// of a PE32 optional header, enough for `file` and our format tests.
//
//   0x00        "MZ"
//   0x3c        u32 e_lfanew
//   e_lfanew    "PE\0\0", u16 machine, u16 sections, u32 time, u32 symtab,
//               u32 symbols, u16 optional header size, u16 characteristics
//   +24         u16 optional header magic 0x10b, ... u16 subsystem at +68
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tn::test {

struct PeImage {
    bool dll = false;
    std::uint32_t lfanew = 0x80;
    std::size_t size = 0x200;  // total length; grown to hold the headers
    std::uint8_t fill = 0;     // value of the bytes no header uses

    std::vector<std::uint8_t> write() const;
};

// Only the "MZ" stub header, no PE signature: an MS-DOS program.
std::vector<std::uint8_t> mzProgram(std::size_t size);

}  // namespace tn::test
