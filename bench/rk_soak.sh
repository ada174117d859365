#!/usr/bin/env bash
# The long soak of the second world's walkers, one process per pad seed and
# course on every processor, a table of each run's first failure and one of
# how often the soak's judge used each of its allowances:
#   bench/rk_soak.sh SEEDS TICKS [COURSES]
# SEEDS: a list and ranges, "1-64" or "3,9,20-24"; TICKS: ticks per run;
# COURSES: room,grid,narrow (the default: all three).
# It runs RkPlay.SoakKeepsMoversOutOfWalls of the Release test program, built
# in build/soak (TN_SOAK_BUILD names another folder; TN_SOAK_JOBS the number
# of runs at once, all processors by default). Each run's whole output is
# kept in the folder's soak-logs/COURSE-SEED.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
    echo "usage: bench/rk_soak.sh SEEDS TICKS [COURSES]" >&2
    exit 2
fi
seeds_arg=$1
ticks=$2
courses=${3:-room,grid,narrow}
case $ticks in '' | *[!0-9]*) echo "rk_soak: TICKS must be a number" >&2; exit 2 ;; esac

seeds=()
IFS=, read -r -a parts <<<"$seeds_arg"
for p in "${parts[@]}"; do
    if [[ $p =~ ^([0-9]+)-([0-9]+)$ ]]; then
        for ((s = BASH_REMATCH[1]; s <= BASH_REMATCH[2]; ++s)); do seeds+=("$s"); done
    elif [[ $p =~ ^[0-9]+$ ]]; then
        seeds+=("$p")
    else
        echo "rk_soak: bad seed list '$seeds_arg'" >&2
        exit 2
    fi
done
IFS=, read -r -a course_list <<<"$courses"
for c in "${course_list[@]}"; do
    case $c in room | grid | narrow) ;; *) echo "rk_soak: unknown course '$c'" >&2; exit 2 ;; esac
done

# shellcheck source=rk_runs.sh
. "$root/bench/rk_runs.sh"
rk_prepare soak-logs

run_one() {  # COURSE SEED
    TN_RK_PLAY_SEEDS=$2 TN_RK_PLAY_COURSES=$1 TN_RK_PLAY_TICKS=$ticks \
        "$program" --gtest_filter=RkPlay.SoakKeepsMoversOutOfWalls >"$logs/$1-$2.log" 2>&1 || true
}
export -f run_one
export program logs ticks
start=$(date +%s)
for s in "${seeds[@]}"; do
    for c in "${course_list[@]}"; do echo "$c $s"; done
done | xargs -P "${TN_SOAK_JOBS:-$(nproc)}" -n 2 bash -c 'run_one "$0" "$1"'
elapsed=$(($(date +%s) - start))

# The first failure of a run: the first "tick N actor M ..." line, shortened.
first_failure() {
    local log=$1
    if grep -q '^\[  PASSED  \] 1 test' "$log"; then
        echo clean
        return
    fi
    local line
    line=$(grep -m1 -oE 'tick [0-9]+ actor [0-9]+ [^"]*' "$log" || true)
    if [ -z "$line" ]; then
        line=$(grep -m1 -E 'Failure|error|ERROR|Sanitizer' "$log" || echo "no result (see $log)")
    fi
    echo "${line:0:90}"
}

failed=0
printf '| seed |'
for c in "${course_list[@]}"; do printf ' %s |' "$c"; done
printf '\n|---|'
for c in "${course_list[@]}"; do printf -- '---|'; done
printf '\n'
for s in "${seeds[@]}"; do
    printf '| %s |' "$s"
    for c in "${course_list[@]}"; do
        r=$(first_failure "$logs/$c-$s.log")
        [ "$r" = clean ] || failed=$((failed + 1))
        printf ' %s |' "$r"
    done
    printf '\n'
done

# The judge's allowances of each run (its "rk soak allowances" line): how
# many walker-ticks were checked and how many needed each allowance, with the
# deepest reach into a solid each allowed; a last row sums them.
causes=(rest edge touch pressed wedge partner above outside)
echo
printf '| course | seed | ticks | checks |'
for k in "${causes[@]}"; do printf ' %s |' "$k"; done
printf ' deepest pressed | deepest wedge |\n|---|---|---|---|'
for k in "${causes[@]}"; do printf -- '---|'; done
printf -- '---|---|\n'
for c in "${course_list[@]}"; do
    for s in "${seeds[@]}"; do
        grep -h -m1 '^rk soak allowances ' "$logs/$c-$s.log" || echo "rk soak allowances course=$c seed=$s ticks=? checks=?"
    done
done | awk -v list="${causes[*]}" '
    BEGIN { n = split(list, cause, " ") }
    {
        delete f
        for (i = 4; i <= NF; ++i) { split($i, kv, "="); f[kv[1]] = kv[2] }
        printf "| %s | %s | %s | %s |", f["course"], f["seed"], f["ticks"], f["checks"]
        if (f["checks"] != "?") { total["checks"] += f["checks"]; total["ticks"] += f["ticks"] }
        for (j = 1; j <= n; ++j) {
            v = (cause[j] in f) ? f[cause[j]] : "?"
            printf " %s |", v
            total[cause[j]] += v
        }
        printf " %s | %s |\n", ("pressed_max" in f) ? f["pressed_max"] : "?", ("wedge_max" in f) ? f["wedge_max"] : "?"
        if (f["pressed_max"] > deep["p"]) deep["p"] = f["pressed_max"]
        if (f["wedge_max"] > deep["w"]) deep["w"] = f["wedge_max"]
    }
    END {
        printf "| all | | %d | %d |", total["ticks"], total["checks"]
        for (j = 1; j <= n; ++j) printf " %d |", total[cause[j]]
        printf " %s | %s |\n", deep["p"] + 0, deep["w"] + 0
    }'

echo
echo "$((${#seeds[@]} * ${#course_list[@]})) runs of $ticks ticks, $failed with a failure, ${elapsed} s on $(nproc) processors; logs in $logs"
[ "$failed" -eq 0 ]
