#pragma once
// The recorded per-tick state hashes of the tests' world runs (scenarios,
// soaks, replays, determinism runs of both worlds). Each run has one file,
// tests/fixtures/state_hashes/<run>.txt, with one hash a line (16 lower-case
// hex digits, tick 1 first), so that a change to what a world does shows as
// the runs, and the first tick, it changed.
//
// With TN_RECORD_STATE_HASHES=1 in the environment the runs write their
// files instead of comparing (see tests/fixtures/state_hashes/README).
// A run compares the ticks it shares with its file: a build that runs a
// shorter soak (the sanitizer build runs a tenth of the ticks) or a longer
// one by hand checks the start it has in common, and recording keeps a
// longer file whose start the run agrees with.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tn::test {

// Compares (or records) the hashes of run `run`; a file name of letters,
// digits, '.', '-' and '_'. Reports the first tick that differs. A record
// may keep one hash every `ticksPerHash` ticks (a long run's record); the
// message then names the tick of the first differing hash.
void expectRecordedHashes(std::string_view run, std::span<const std::uint64_t> hashes, int ticksPerHash = 1);

// The running test's "Suite.Name", with '/' of parameterised names made '.'.
std::string currentTestRunName();

// Collects a run's hashes tick by tick and compares them with the record
// when it goes out of scope (nothing is checked for a run of no ticks).
class RecordedRun {
  public:
    explicit RecordedRun(std::string run, int ticksPerHash = 1)
        : run_(std::move(run)), ticksPerHash_(ticksPerHash) {}
    ~RecordedRun();
    RecordedRun(const RecordedRun&) = delete;
    RecordedRun& operator=(const RecordedRun&) = delete;
    void add(std::uint64_t hash) { hashes_.push_back(hash); }
    const std::vector<std::uint64_t>& hashes() const { return hashes_; }

  private:
    std::string run_;
    int ticksPerHash_;
    std::vector<std::uint64_t> hashes_;
};

}  // namespace tn::test
