#!/usr/bin/env bash
# The long state records of the second world's play courses, checked (or,
# with --record, written) in a Release build: 100 walkers on the room, the
# floor grid and the narrow-leaved grid under pad seeds 1 and 2, 10,000
# ticks, a state hash every 100 ticks (tests/fixtures/state_hashes/
# RkPlay.long.*). Run it after every change to movement; a changed record is
# named, with its cause, in the change's note.
#   bench/rk_records.sh [--record] [TICKS]
# It runs RkPlayRecords.LongRunsKeepTheirRecordedStates of the test program
# built in build/soak (TN_SOAK_BUILD names another folder), one process per
# course and seed. Each run's output is kept in the folder's records-logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
record=0
if [ "${1:-}" = --record ]; then
    record=1
    shift
fi
ticks=${1:-10000}
case $ticks in '' | *[!0-9]*) echo "usage: bench/rk_records.sh [--record] [TICKS]" >&2; exit 2 ;; esac

# shellcheck source=rk_runs.sh
. "$root/bench/rk_runs.sh"
rk_prepare records-logs

run_one() {  # COURSE SEED
    TN_RK_PLAY_COURSES=$1 TN_RK_LONG_SEEDS=$2 TN_RK_LONG_TICKS=$ticks TN_RECORD_STATE_HASHES=$record \
        "$program" --gtest_filter=RkPlayRecords.LongRunsKeepTheirRecordedStates >"$logs/$1-$2.log" 2>&1 || true
}
export -f run_one
export program logs ticks record
for c in room grid narrow; do
    for s in 1 2; do echo "$c $s"; done
done | xargs -P "${TN_SOAK_JOBS:-$(nproc)}" -n 2 bash -c 'run_one "$0" "$1"'

failed=0
for c in room grid narrow; do
    for s in 1 2; do
        log="$logs/$c-$s.log"
        if grep -q '^\[  PASSED  \] 1 test' "$log"; then
            echo "$c seed $s: $([ $record = 1 ] && echo recorded || echo same)"
        else
            failed=$((failed + 1))
            line=$(grep -m1 -oE 'differs from its record first at tick [0-9]+|no state hash record' "$log" ||
                grep -m1 -E 'Failure|ERROR|Sanitizer' "$log" || echo "no result (see $log)")
            echo "$c seed $s: $line"
        fi
    done
done
[ "$failed" -eq 0 ]
