// Fuzzes the music stream through a temporary file: open, read to the end,
// setRange, read, rewind, read again.
//
// Input: byte 0 picks the file name (bits 0-1: "in.xa", "in.wav", "in.ogg",
// "in.XA") and the mono flag (bit 2); byte 1 the units per read (+1); bytes
// 2-3 and 4-5 the range start and length (little-endian); the rest is the
// file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/music_stream.h"

namespace {

constexpr std::size_t kControlBytes = 6;
const char* const kNames[4] = {"in.xa", "in.wav", "in.ogg", "in.XA"};

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// A folder of our own for the process's input files, removed at exit (the
// path is never destroyed, so the exit handler can still use it).
const std::filesystem::path& scratch() {
    static const std::filesystem::path* const dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tn-fuzz-music-XXXXXX").string();
        check(::mkdtemp(tmpl.data()) != nullptr);
        const auto* made = new std::filesystem::path(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return made;
    }();
    return *dir;
}

// Reads until 0 and checks every result against the unit rule; returns the
// units read in total.
std::uint64_t drain(tn::MusicStream& m, std::uint64_t units, std::vector<std::int16_t>& out) {
    out.clear();
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t before = out.size();
        const std::uint64_t n = m.read(units, out);
        const std::size_t added = out.size() - before;
        check(n <= units);
        if (n == 0) {
            check(added == 0);
            check(m.read(units, out) == 0);
            return total;
        }
        // Two samples per unit, except the last unit of a decoded mono file.
        check(added == 2 * n || (!m.streamed() && m.mono() && added == 2 * n - 1));
        total += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kControlBytes)
        return 0;
    const std::filesystem::path path = scratch() / kNames[data[0] & 3];
    const int mono = (data[0] >> 2) & 1;
    const std::uint64_t units = std::uint64_t{data[1]} + 1;
    const std::uint64_t start = data[2] | (data[3] << 8);
    const std::uint64_t length = data[4] | (data[5] << 8);
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + kControlBytes),
                static_cast<std::streamsize>(size - kControlBytes));
        check(static_cast<bool>(f));
    }
    // Opening may fail with what the readers throw; nothing may throw after it.
    std::unique_ptr<tn::MusicStream> stream;
    try {
        stream = std::make_unique<tn::MusicStream>(path, mono);
    } catch (const std::runtime_error&) {
        return 0;
    }
    tn::MusicStream& m = *stream;
    std::vector<std::int16_t> first;
    const std::uint64_t whole = drain(m, units, first);
    check(whole == m.length());
    if (m.streamed())
        check(m.length() == size - kControlBytes && m.mono() == (mono != 0));

    // A decoded stream ignores the range and stays at its end.
    m.setRange(start, length);
    check(m.rangeStart() <= m.rangeEnd() && m.rangeEnd() <= (m.streamed() ? m.length() : 0));
    std::vector<std::int16_t> ranged;
    const std::uint64_t inRange = drain(m, units, ranged);
    check(inRange == (m.streamed() ? m.rangeEnd() - m.rangeStart() : 0));

    // Rewinding restarts the decoder: the same samples again.
    m.rewind();
    std::vector<std::int16_t> again;
    drain(m, units, again);
    check(again == (m.streamed() ? ranged : first));
    return 0;
}
