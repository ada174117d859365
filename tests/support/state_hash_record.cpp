/*
 * Compares a run's per-tick state hashes with a fixture file under the source tree, or rewrites
 * that file when the recording variable is "1". readRecord parses the file strictly,
 * expectRecordedHashes finds the first hash that differs over the ticks both share, and
 * RecordedRun gathers hashes and calls that comparison from its destructor, so a run is checked
 * when its collector leaves scope.
 */
#include "support/state_hash_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "data/file_io.h"
#include "support/child_runs.h"
#include "support/tools.h"

namespace tn::test {
namespace {

constexpr const char* kRecordVariable = "TN_RECORD_STATE_HASHES";

// Only the exact value "1" turns recording on; "0", "true" or an empty value compare instead.
bool recording() {
    const char* v = std::getenv(kRecordVariable);
    return v != nullptr && std::string_view(v) == "1";
}

std::filesystem::path recordPath(std::string_view run) {
    return sourceDir() / "tests" / "fixtures" / "state_hashes" / (std::string(run) + ".txt");
}

// The hashes of a record file, or nothing when it is missing or not a list
// of 16-digit hex lines.
std::optional<std::vector<std::uint64_t>> readRecord(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    const std::string text = readText(path);
    std::vector<std::uint64_t> out;
    std::size_t at = 0;
    // Every line, the last included, must end in '\n' and hold exactly 16 lower-case hex digits;
    // an empty file gives an empty list, while an upper-case digit or a missing final newline
    // rejects the whole file.
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos || end - at != 16)
            return std::nullopt;
        std::uint64_t h = 0;
        for (std::size_t i = at; i < end; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return std::nullopt;
            h = h << 4 | static_cast<std::uint64_t>(digit);
        }
        out.push_back(h);
        at = end + 1;
    }
    return out;
}

bool validRunName(std::string_view run) {
    // With no '/' and no leading '.', the name stays a plain file inside the state_hashes
    // directory.
    return !run.empty() && run.front() != '.' && std::all_of(run.begin(), run.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

}  // namespace

void expectRecordedHashes(std::string_view run, std::span<const std::uint64_t> hashes, int ticksPerHash) {
    ASSERT_TRUE(validRunName(run)) << "run name " << run;
    const std::filesystem::path path = recordPath(run);
    const std::optional<std::vector<std::uint64_t>> recorded = readRecord(path);
    // Without a readable record common is 0, so firstDiff never dereferences recorded.
    const std::size_t common = recorded ? std::min(recorded->size(), hashes.size()) : 0;
    const auto firstDiff = [&] {
        std::size_t i = 0;
        while (i < common && (*recorded)[i] == hashes[i])
            ++i;
        return i;
    };
    if (recording()) {
        // A longer record that this run agrees with stays (a shorter soak of
        // the sanitizer build must not cut it).
        if (recorded && recorded->size() >= hashes.size() && firstDiff() == hashes.size())
            return;
        std::string text;
        text.reserve(hashes.size() * 17);
        for (std::uint64_t h : hashes)
            text += hashText(h) + "\n";
        const std::string error = writeFileAtomic(path, std::string_view(text));
        EXPECT_EQ(error, "") << "recording " << run;
        return;
    }
    ASSERT_TRUE(recorded.has_value()) << "no state hash record for run " << run << " (" << path.string()
                                      << "); " << kRecordVariable << "=1 writes it";
    // An empty record would agree with any run over zero shared ticks, so it fails here unless the
    // run has no hashes either.
    ASSERT_FALSE(recorded->empty() && !hashes.empty()) << "empty state hash record for run " << run;
    const std::size_t diff = firstDiff();
    // diff equals common when every shared hash agrees, even if one side is longer. With
    // ticksPerHash 10 and diff 2 the message names tick 30, the tick of the third kept hash.
    if (diff != common)
        ADD_FAILURE() << "run " << run << " differs from its record first at tick "
                      << (static_cast<std::int64_t>(diff) + 1) * ticksPerHash << ": "
                      << hashText(hashes[diff]) << " instead of " << hashText((*recorded)[diff]) << " ("
                      << path.string() << ")";
}

std::string currentTestRunName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr)
        return "no-test";
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // A '/' from a parameterised test name would make validRunName reject the run.
    std::replace(name.begin(), name.end(), '/', '.');
    return name;
}

RecordedRun::~RecordedRun() {
    // A run that added no hashes neither writes nor checks a record, even when recording.
    if (!hashes_.empty())
        expectRecordedHashes(run_, hashes_, ticksPerHash_);
}

}  // namespace tn::test
