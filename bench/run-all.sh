#!/usr/bin/env bash
# Runs every benchmark program of a release build one after the other, each
# pinned to one processor, and keeps what each printed (console and JSON) in
# one folder together with the machine's conditions at the start and end of
# each program. A summary of the medians (real and CPU time, counters) goes to
# summary.md in the same folder.
#
# usage: bench/run-all.sh [OUT_DIR]
#   TN_BENCH_BUILD     release build folder (default build/bench; configured
#                      and built here if needed)
#   TN_BENCH_CPU       processor to pin to (default 0)
#   TN_BENCH_REPS      repetitions of each benchmark (default 3; the medians
#                      are reported)
#   TN_BENCH_MIN_TIME  minimum seconds of each repetition (default 0.5)
#   TN_BENCH_ONLY      extended regex: run only the programs whose name
#                      (without "bench_") matches
#
# The peer scripts (bench/*.sh) time another tool beside ours and are run on
# their own.
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${TN_BENCH_BUILD:-$root/build/bench}")
cpu="${TN_BENCH_CPU:-0}"
reps="${TN_BENCH_REPS:-3}"
minTime="${TN_BENCH_MIN_TIME:-0.5}"
only="${TN_BENCH_ONLY:-.}"
out=$(realpath -m "${1:-$root/build/bench-runs/$(date -u +%Y%m%d-%H%M%S)}")
mkdir -p "$out"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTN_TESTS=ON >/dev/null
mapfile -t targets < <(cd "$build" && ninja -t targets all | grep -o '^bench/bench_[a-z0-9_]*' | sort -u)
targets+=(bin/tovrin-modkit)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]##*/}" >/dev/null

conditions() {
    echo "$(date -u +%H:%M:%S) load $(cut -d' ' -f1-3 /proc/loadavg)"
}
{
    echo "machine: $(grep -c '^processor' /proc/cpuinfo) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
    echo "commit: $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet || echo ' (with local changes)')"
    echo "pinned to processor $cpu, $reps repetitions of at least $minTime s, medians"
} >"$out/conditions.txt"

for target in "${targets[@]}"; do
    [[ $target == bench/* ]] || continue
    name=${target#bench/bench_}
    [[ $name =~ $only ]] || continue
    # Peers in process belong to their scripts.
    [[ $name == *_vs_* ]] && continue
    run=(taskset -c "$cpu" "$build/$target" --benchmark_repetitions="$reps"
        --benchmark_report_aggregates_only=true --benchmark_min_time="$minTime"
        --benchmark_out="$out/$name.json" --benchmark_out_format=json)
    case $name in
        launcher_viewer_*) run=(env LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a "${run[@]}") ;;
        launcher_*) run=(env QT_QPA_PLATFORM=offscreen "${run[@]}") ;;
    esac
    echo "$name: start $(conditions)" >>"$out/conditions.txt"
    echo "== $name"
    if ! "${run[@]}" >"$out/$name.txt" 2>&1; then
        echo "   failed: see $out/$name.txt"
    fi
    echo "$name: end   $(conditions)" >>"$out/conditions.txt"
done

python3 - "$out" <<'PY'
import json, pathlib, sys
out = pathlib.Path(sys.argv[1])
lines = ["# Benchmark medians", "", "```", (out / "conditions.txt").read_text().rstrip(), "```", ""]
skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
        "real_time", "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "family_index",
        "per_family_instance_index", "error_occurred", "error_message"}
for path in sorted(out.glob("*.json")):
    try:
        runs = json.loads(path.read_text())["benchmarks"]
    except (ValueError, KeyError):
        lines.append(f"## {path.stem}: no results")
        continue
    lines += [f"## {path.stem}", "", "| benchmark | real | CPU | counters |", "|---|---|---|---|"]
    shown = set()
    for b in runs:
        if b.get("aggregate_name", "median") != "median" or b["run_name"] in shown:
            continue
        if b.get("run_type") == "iteration" and any(
                r.get("aggregate_name") == "median" and r["run_name"] == b["run_name"] for r in runs):
            continue
        shown.add(b["run_name"])
        if b.get("error_occurred"):
            lines.append(f"| {b['run_name']} | | | not run: {b.get('error_message', '')} |")
            continue
        counters = ", ".join(f"{k} {v:.4g}" if isinstance(v, float) else f"{k} {v}"
                             for k, v in b.items() if k not in skip)
        unit = b.get("time_unit", "")
        lines.append(f"| {b['run_name']} | {b['real_time']:.4g} {unit} | {b['cpu_time']:.4g} {unit} | {counters} |")
    lines.append("")
(out / "summary.md").write_text("\n".join(lines))
print(out / "summary.md")
PY
