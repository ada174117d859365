// Fuzzes the content tests of the game-folder inventory. The input is a whole
// file. The scan sees a file in two ways: whole (level containers) or as its
// first 2048 bytes plus the 24 bytes at the PE header offset (every other
// file, digested as it streams past): both must name the same format, and the
// PE offset must only exist for an "MZ" file of at least 64 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "gamefiles/file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrin;
    const std::span<const std::uint8_t> whole(data, size);
    const std::string format = contentFormat(whole);

    FileSample sample;
    sample.size = size;
    sample.head = whole.first(std::min(size, kFormatHeadSize));
    const auto pe = peHeaderOffset(sample.head, sample.size);
    if (pe && (size < kMzMinSize || data[0] != 'M' || data[1] != 'Z'))
        std::abort();
    if (pe && *pe < size)
        sample.peHeader =
            whole.subspan(static_cast<std::size_t>(*pe),
                          std::min<std::size_t>(kPeHeaderSpan, size - static_cast<std::size_t>(*pe)));
    if (contentFormat(sample) != format)
        std::abort();

    static const char* const kKnown[] = {"",    "exe-pe", "dll-pe", "exe-mz", "bmp", "wav", "avi",
                                         "mp4", "cab",    "cab-is", "pdf",    "ttf", "bze"};
    if (std::find(std::begin(kKnown), std::end(kKnown), format) == std::end(kKnown))
        std::abort();
    // Every named format needs at least two bytes to be recognised.
    if (!format.empty() && size < 2)
        std::abort();
    return 0;
}
